// The rating dialog.
#include "game/RateAppDialog.h"

#include "app/NativeHelper.h"
#include "game/DialogParts.h"
#include "game/GameNodes.h"
#include "game/YGame.h"
#include "kite/scene/sprites/Sprite.h"

#include <new>

namespace
{
// Fills the menu dialog's panel with text, a row of stars and a rate button, then acts on taps by
// the sender's node name. create hands out an autoreleased dialog only after init has succeeded;
// otherwise it returns null.
constexpr int kStars = 5;
} // namespace

RateAppDialog* RateAppDialog::create(YScene* owner)
{
    auto* dialog = new (std::nothrow) RateAppDialog();
    if (dialog != nullptr && dialog->init(owner))
    {
        dialog->autorelease();
        return dialog;
    }
    delete dialog;
    return nullptr;
}

bool RateAppDialog::init(YScene* owner)
{
    // The base builds first, because everything below is added to its panel.
    if (!initMenuDialog(owner))
    {
        return false;
    }
    const float w = static_cast<float>(kPanelWidth);
    const float h = static_cast<float>(kPanelHeight);
    const auto onClick = clickHandler();
    DialogParts::addLabel(panel, "Enjoying\nthe Game?", "MuseoSans1000.ttf", 70.0f,
                          kite::Vec2(w / 2.0f, 0.82f * h));
    for (int i = 0; i < kStars; ++i)
    {
        // Four full stars and a faded fifth: the one the player is asked to fill.
        kite::Sprite* star = GameNodes::spriteFromFile(i < kStars - 1 ? "star.png" : "star_fade.png");
        // The centres start at w/2 - 200 and step by 100, so five stars end at w/2 + 200 and the
        // row is centred. Another kStars needs another start offset.
        star->setPosition(kite::Vec2(w / 2.0f - 200.0f + 100.0f * static_cast<float>(i), 0.58f * h));
        panel->addChild(star);
    }
    DialogParts::addLabel(panel, "Please consider giving\nus a 5 star rating!", "MuseoSans1000.ttf", 46.0f,
                          kite::Vec2(w / 2.0f, 0.35f * h));
    DialogParts::addButton(panel, "rate_button.png", kite::ui::Widget::TextureSource::LOCAL_FILE, "rate",
                           kite::Vec2(w / 2.0f, 0.16f * h), onClick);
    return true;
}

void RateAppDialog::onButtonClicked(kite::Ref* sender)
{
    const std::string& name = static_cast<kite::Node*>(sender)->getName();
    if (name == "close")
    {
        hide();
    }
    else if (name == "rate")
    {
        // The name must match the one given to addButton in init. This branch does not call hide.
        game->playEffect("sounds/Click.mp3");
        NativeHelper::rateApp("MENU");
    }
}
