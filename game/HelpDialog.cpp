// The help dialog.
#include "game/HelpDialog.h"

#include "app/NativeHelper.h"
#include "game/DialogParts.h"
#include "game/GameNodes.h"
#include "game/ServiceSettings.h"
#include "kite/scene/sprites/Sprite.h"

#include <new>

namespace
{
// Builds the help panel and, if the player picks the send button, opens the support mail after the
// panel has gone. create() allocates and runs init(), which lays out title, icon, text and button
// from top to bottom. A click records the sender's name in clickedName and starts the closing;
// onClosed() reads that name.
const char* const kInvitation =
    "If you are experiencing a\nproblem or have a suggestion,\nwe'd love to hear from you!";
} // namespace

HelpDialog* HelpDialog::create(YScene* owner)
{
    auto* dialog = new (std::nothrow) HelpDialog();
    // The short circuit keeps init() off a failed allocation. Both failures share the exit below,
    // since deleting null does nothing.
    if (dialog != nullptr && dialog->init(owner))
    {
        dialog->autorelease();
        return dialog;
    }
    delete dialog;
    return nullptr;
}

bool HelpDialog::init(YScene* owner)
{
    if (!initMenuDialog(owner))
    {
        return false;
    }
    const float w = static_cast<float>(kPanelWidth);
    const float h = static_cast<float>(kPanelHeight);
    const auto onClick = clickHandler();
    DialogParts::addLabel(panel, "Help", "MuseoSans1000.ttf", 90.0f, kite::Vec2(w / 2.0f, 0.88f * h));
    kite::Sprite* icon = GameNodes::spriteFromFile("help_icon.png");
    icon->setPosition(kite::Vec2(w / 2.0f, 0.62f * h));
    panel->addChild(icon);
    // The address sits below the invitation, under the send button's picture.
    DialogParts::addLabel(panel, std::string(kInvitation) + "\n\n\n\n\n" + ServiceSettings::supportEmail(),
                          "MuseoSans900.ttf", 38.0f, kite::Vec2(w / 2.0f, 0.24f * h));
    DialogParts::addButton(panel, "send_email.png", kite::ui::Widget::TextureSource::LOCAL_FILE, "send",
                           kite::Vec2(w / 2.0f, 0.19f * h), onClick);
    return true;
}

void HelpDialog::onButtonClicked(kite::Ref* sender)
{
    // The name has to be stored before hide(), because onClosed() has no sender to ask.
    clickedName = static_cast<kite::Node*>(sender)->getName();
    hide();
}

void HelpDialog::onClosed()
{
    if (clickedName == "send")
    {
        NativeHelper::sendHelpMail();
    }
}
