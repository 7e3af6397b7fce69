// The game label.
#include "game/YLabel.h"

#include "kite/core/Log.h"
#include "kite/scene/text/TTFConfig.h"

#include <new>

// Builds a label whose text is centred both ways. The new node is handed to the autorelease pool,
// so a caller that keeps it must add it to a parent or retain it. A font that fails to load hides
// the node but does not make this null.
YLabel* YLabel::create(const std::string& text, const std::string& fontFile, float size)
{
    auto* label = new (std::nothrow) YLabel();
    if (label == nullptr)
    {
        return nullptr;
    }
    label->initWithFont(text, fontFile, size);
    label->autorelease();
    return label;
}

bool YLabel::initWithFont(const std::string& text, const std::string& fontFile, float size)
{
    const kite::TTFConfig config("fonts/" + fontFile, size, kite::GlyphCollection::DYNAMIC, nullptr, false, 0,
                                 false, false, false, false);
    if (!setTTFConfig(config))
    {
        // Without its font the label would fall back to another face; the screen keeps the place empty.
        kite::log("YLabel: the font \"fonts/%s\" cannot be loaded; the label \"%s\" stays empty",
                  fontFile.c_str(), text.c_str());
        setVisible(false);
    }
    setString(text);
    // Each call sets one axis and passes the other's current value through, so the pair centres
    // both.
    setAlignment(kite::TextHAlignment::CENTER, getVerticalAlignment());
    setAlignment(getHorizontalAlignment(), kite::TextVAlignment::CENTER);
    return true;
}

void YLabel::setTextColorOpaque(const kite::Color3B& color)
{
    setTextColor(kite::Color4B(color.r, color.g, color.b, 255));
}
