// Shared pieces of the game's dialogs.
#include "game/DialogParts.h"

#include "game/YLabel.h"
#include "kite/widgets/ImageView.h"

namespace DialogParts
{
// Builds the image buttons and labels that dialogs have in common. Each function adds the new node
// to its parent and also returns it, so a caller can adjust it but must not add it again. A
// button's name is what click handlers go by, and addCloseButton fixes it to "close".
kite::ui::ImageView* addButton(kite::Node* parent, const std::string& image,
                               kite::ui::Widget::TextureSource source, const std::string& name,
                               const kite::Vec2& position, const kite::ui::Widget::ClickCallback& onClick)
{
    auto* button = kite::ui::ImageView::create(image, source);
    button->setName(name);
    button->setPosition(position);
    button->setTouchEnabled(true);
    button->setClickCallback(onClick);
    parent->addChild(button);
    return button;
}

kite::ui::ImageView* addCloseButton(kite::Node* panel, const kite::ui::Widget::ClickCallback& onClick)
{
    const kite::Size& size = panel->getContentSize();
    // The panel needs its final size before this call: at 700 by 930 the button lands at (640,
    // 870).
    return addButton(panel, "dialog_close.png", kite::ui::Widget::TextureSource::LOCAL_FILE, "close",
                     kite::Vec2(size.width - 60.0f, size.height - 60.0f), onClick);
}

YLabel* addLabel(kite::Node* parent, const std::string& text, const std::string& font, float size,
                 const kite::Vec2& position, const kite::Color3B& color)
{
    YLabel* label = YLabel::create(text, font, size);
    label->setTextColorOpaque(color);
    label->setPosition(position);
    parent->addChild(label);
    return label;
}
} // namespace DialogParts
