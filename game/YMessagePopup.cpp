// The message popup.
#include "game/YMessagePopup.h"

#include "app/NativeHelper.h"
#include "game/DialogParts.h"
#include "game/GameNodes.h"
#include "game/ReportParams.h"
#include "game/YGame.h"
#include "game/YLabel.h"
#include "game/YScene.h"
#include "kite/director/Director.h"
#include "kite/core/Log.h"
#include "kite/core/files/FileUtils.h"
#include "kite/core/files/UserDefault.h"
#include "kite/platform/ios/Application.h"
#include "kite/scene/Layer.h"
#include "kite/scene/actions/ActionInstant.h"
#include "kite/scene/actions/ActionInterval.h"
#include "kite/scene/sprites/Sprite.h"
#include "kite/widgets/ImageView.h"
#include "kite/widgets/Scale9Sprite.h"

#include <new>

namespace
{
// Builds a message panel from stored settings, slides it in and out, and follows its link after it
// has closed. init places the panel below the screen; show and hide then move it by equal
// distances up and down, and popupShown keeps either move from running twice in a row. A click
// only records the sender's name and starts the hide, whose last step calls finishHiding. onClosed
// reads the recorded name to decide whether the link is to be followed.
const kite::Color3B kPanelColor(37, 143, 217);
const kite::Color3B kButtonColor(130, 186, 61);
const char* const kOpenSound = "sounds/SideBar_Open.mp3";
const char* const kCloseSound = "sounds/SideBar_Close.mp3";
constexpr float kSlideSeconds = 0.25f;
constexpr float kPause = 0.05f;

// Searching backwards from position 0 can match only at the very start, so the rest of the text is
// never scanned.
bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}
} // namespace

// Returns an autoreleased popup, or null when allocation or init fails; a half-built object is
// deleted here.
YMessagePopup* YMessagePopup::create(YScene* owner)
{
    auto* popup = new (std::nothrow) YMessagePopup();
    if (popup != nullptr && popup->init(owner))
    {
        popup->autorelease();
        return popup;
    }
    delete popup;
    return nullptr;
}

// Rejects an empty name, either kind of slash, ".." anywhere and an embedded zero byte, at which a
// C string would end. "gift.png" passes; "a/gift.png" and even "a..b.png" do not.
bool YMessagePopup::isPlainFileName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find("..") == std::string::npos && name.find('\0') == std::string::npos;
}

bool YMessagePopup::init(YScene* owner)
{
    if (!initWithScene(owner, kSlideUpMode))
    {
        return false;
    }
    kite::UserDefault* settings = kite::UserDefault::getInstance();
    const auto onClick = [this](kite::Ref* sender) { onButtonClicked(sender); };

    popupPanel = kite::ui::Scale9Sprite::createFromFile("message_popup_rect.png");
    if (popupPanel == nullptr)
    {
        kite::log("YMessagePopup: the panel image \"message_popup_rect.png\" is missing; the panel shows no "
                  "picture");
        // The rest of init adds its parts to the panel, so it gets a plain sprite rather than
        // staying null.
        popupPanel = kite::ui::Scale9Sprite::createDefault();
    }
    popupPanel->setColor(kPanelColor);
    popupPanel->setPreferredSize(kite::Size(780.0f, 320.0f));
    // The slide adds kTravel to y, so the panel comes to rest at -400 + 770 = 370, and hide takes
    // it back to -400.
    popupPanel->setPosition(kite::Vec2(400.0f, -400.0f));
    addChild(popupPanel);

    kite::ui::ImageView* close = DialogParts::addButton(popupPanel, "message_popup_close.png",
                                                        kite::ui::Widget::TextureSource::LOCAL_FILE, "",
                                                        kite::Vec2(727.0f, 272.0f), onClick);
    close->setScale(0.6f);

    // The name comes from remote parameters: only a plain file of the icon folder is shown.
    const std::string iconName = settings->getStringForKey("cmImageLink");
    // Turns true only once a sprite is in place, so an empty, refused or missing icon gets the
    // same layout as no icon at all.
    bool withIcon = false;
    if (!iconName.empty())
    {
        const std::string path = kIconFolder + iconName;
        if (!isPlainFileName(iconName))
        {
            kite::log("YMessagePopup: the icon \"%s\" is not a plain file name; no icon", iconName.c_str());
        }
        else if (kite::FileUtils::getInstance()->isFileExist(path))
        {
            kite::Sprite* icon = GameNodes::spriteFromFile(path);
            icon->setScale(1.5f * kite::Director::getInstance()->getContentScaleFactor());
            icon->setPosition(kite::Vec2(150.0f, 160.0f));
            popupPanel->addChild(icon);
            withIcon = true;
        }
    }

    // Without an icon the title and button sit at 390, the middle of the 780-wide panel. With one
    // at x = 150 they move right to 500 and the title's lines narrow to 510, so at its widest the
    // title spans 245 to 755 and stays inside the panel.
    const float titleX = withIcon ? 500.0f : 390.0f;
    YLabel* title = YLabel::create(settings->getStringForKey("cmTitleText"), "MuseoSans900.ttf", 40.0f);
    title->setPosition(kite::Vec2(titleX, 195.0f));
    // Has to follow create, which centres the text on both axes.
    title->setAlignment(withIcon ? kite::TextHAlignment::LEFT : kite::TextHAlignment::CENTER,
                        kite::TextVAlignment::CENTER);
    title->setMaxLineWidth(withIcon ? 510.0f : 650.0f);
    popupPanel->addChild(title);

    // The string "click" is the one onClosed compares with the sender's name; change both
    // together.
    kite::ui::ImageView* button = DialogParts::addButton(popupPanel, "message_popup_btn.png",
                                                         kite::ui::Widget::TextureSource::LOCAL_FILE, "click",
                                                         kite::Vec2(titleX, 84.0f), onClick);
    button->setColor(kButtonColor);
    YLabel* buttonLabel =
        YLabel::create(settings->getStringForKey("cmButtonText"), "MuseoSans900.ttf", 42.0f);
    buttonLabel->setPosition(button->getPosition());
    popupPanel->addChild(buttonLabel);

    // Sent from init, so repeated calls of show do not report the popup again.
    NativeHelper::trackEvent(
        "cmShown", ReportParams::strings({{"cmDeepLinkShown", settings->getStringForKey("cmButtonLink")},
                                          {"cmShownTimestamp", NativeHelper::getUTCTimestamp()}}));
    return true;
}

void YMessagePopup::show()
{
    // The slide is relative: a second show while open would lift the panel another 770 units.
    if (popupShown)
    {
        return;
    }
    game->playEffect(kOpenSound);
    owner->setInputEnabled(false);
    popupShown = true;
    // The panel is at rest 0.05 + 0.25 = 0.30 seconds after show; the dimming runs beside it on
    // the layer, with its own duration.
    popupPanel->runAction(kite::Sequence::create(
        kite::DelayTime::create(kPause), kite::MoveBy::create(kSlideSeconds, kite::Vec2(0.0f, kTravel))));
    popupLayer->runAction(kite::FadeTo::create(kFadeSeconds, kDimmedOpacity));
}

void YMessagePopup::hide()
{
    // The flag drops before the slide starts, so a second click or back key during the slide
    // neither moves the panel further nor queues finishHiding again.
    if (!popupShown)
    {
        return;
    }
    game->playEffect(kCloseSound);
    popupShown = false;
    // The popup stays in the layer, below the screen, until the next dialog clears it.
    auto* closed = kite::CallFunc::create([this] { finishHiding(false); });
    // The callback stands last in the sequence, so finishHiding waits for the slide and the pause,
    // 0.30 seconds in all.
    popupPanel->runAction(
        kite::Sequence::create(kite::MoveBy::create(kSlideSeconds, kite::Vec2(0.0f, -kTravel)),
                               kite::DelayTime::create(kPause), closed));
    popupLayer->runAction(kite::FadeTo::create(kFadeSeconds, 0));
}

void YMessagePopup::onButtonClicked(kite::Ref* sender)
{
    // Stored before hide because onClosed reads it later. The sender must be a node, as the cast
    // is unchecked. A back key calls hide directly and leaves the name as it was, empty on a new
    // popup, so no link is followed.
    clickedName = static_cast<kite::Node*>(sender)->getName();
    hide();
}

void YMessagePopup::onClosed()
{
    if (clickedName != "click")
    {
        return;
    }
    // Read afresh from the settings, so a value changed while the popup was open is the one
    // reported and followed.
    const std::string link = kite::UserDefault::getInstance()->getStringForKey("cmButtonLink");
    // Reported before the link is examined, so a click counts even when the link is then refused.
    NativeHelper::trackEvent("cmButtonClick",
                             ReportParams::strings({{"cmDeepLinkClicked", link},
                                                    {"cmClickTimestamp", NativeHelper::getUTCTimestamp()}}));
    // Three outcomes: a full web prefix goes to the system, another text starting with "http",
    // such as "httpx:", is logged and dropped, and everything else, an empty link included, goes
    // to handleDeepLink.
    if (startsWith(link, "http"))
    {
        // The link comes from remote parameters: only web pages go to the system, never another scheme
        // that merely begins with the same letters.
        if (!startsWith(link, "http://") && !startsWith(link, "https://"))
        {
            kite::log("YMessagePopup: \"%s\" is not a web address; not opened", link.c_str());
            return;
        }
        kite::Application* application = kite::Application::getInstance();
        if (application == nullptr)
        {
            kite::log("YMessagePopup: no application to open \"%s\"", link.c_str());
            return;
        }
        application->openURL(link);
        return;
    }
    NativeHelper::handleDeepLink(link);
}
