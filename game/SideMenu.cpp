// The side menu.
#include "game/SideMenu.h"

#include "app/NativeHelper.h"
#include "game/GameNodes.h"
#include "game/NavBar.h"
#include "game/YGame.h"
#include "game/YLabel.h"
#include "game/YScene.h"
#include "kite/scene/Layer.h"
#include "kite/scene/actions/ActionInstant.h"
#include "kite/scene/actions/ActionInterval.h"
#include "kite/scene/sprites/Sprite.h"
#include "kite/widgets/ImageView.h"
#include "kite/widgets/Layout.h"

#include <algorithm>
#include <new>
#include <vector>

namespace
{
// Builds a panel beside the screen's right edge, slides it in and out, and carries out the chosen
// item after the slide. init creates the items, whose node names tell the tap handler what was
// chosen. The handler switches the sound on the spot; for other names it stores the name in
// selectedItem and calls hide. When the slide ends, onClosed reads the stored name, acts on it and
// takes the menu off its parent. menuShown keeps show and hide from running twice in a row.
const kite::Color4B kMenuColor(36, 36, 36, 255);
constexpr float kScreenWidth = 800.0f;
constexpr float kItemWidth = 360.0f;
constexpr float kItemHeight = 80.0f;
constexpr int kShadowPieces = 6;
const char* const kOpenSound = "sounds/SideBar_Open.mp3";
const char* const kCloseSound = "sounds/SideBar_Close.mp3";
const char* const kClickSound = "sounds/Click.mp3";

// One row of the menu. The name becomes the item's node name and is compared again in
// onButtonClicked and onClosed, so a renamed entry needs the same change there.
struct MenuEntry
{
    const char* name;
    const char* icon;
    const char* title;
};

// The items below the sound switch's place; the switch's icon and title follow the setting.
const MenuEntry kCoinBank{SideMenu::kCoinBankItem, "coin_bank.png", "Coin Bank"};
const MenuEntry kMoreApps{"more_apps", "more_apps.png", "More Apps"};
// Both sound entries share the name "sound", so the tap handler recognises the item in either
// state.
const MenuEntry kSoundOn{"sound", "sound_on.png", "Sound Enabled"};
const MenuEntry kSoundOff{"sound", "sound_off.png", "Sound Disabled"};
const MenuEntry kLaterItems[] = {
    {"help", "menu_help.png", "Help"},
    {"invite", "invite_friends.png", "Invite Friends"},
    {"share", "share.png", "Share"},
    {"daily_rewards", "daily_rewards.png", "Daily Rewards"},
    {"data_settings", "data_settings.png", "Data Settings"},
};
} // namespace

SideMenu* SideMenu::create(YScene* owner)
{
    auto* menu = new (std::nothrow) SideMenu();
    if (menu != nullptr && menu->init(owner))
    {
        menu->autorelease();
        return menu;
    }
    delete menu;
    return nullptr;
}

bool SideMenu::init(YScene* owner)
{
    if (!initWithScene(owner, kSlideMode))
    {
        return false;
    }
    const float height = layerSize.height;
    menuSize = kite::Size(kWidth, height);
    const int ratioClass = game->getScreenRatioClass();
    const float navHeight = NavBar::height(height, ratioClass);
    const auto onClick = [this](kite::Ref* sender) { onButtonClicked(sender); };

    menuPanel = kite::LayerColor::createWithColorAndSize(kMenuColor, kWidth, height);
    menuPanel->setIgnoreAnchorPointForPosition(false);
    menuPanel->setAnchorPoint(kite::Vec2(0.0f, 1.0f));
    // The panel hangs by its top left corner just past the right edge. show moves it 400 to the
    // left, so it then covers x from 400 to 800.
    menuPanel->setPosition(kite::Vec2(kScreenWidth, height));
    addChild(menuPanel);

    auto* close =
        kite::ui::ImageView::create("menu_close.png", kite::ui::Widget::TextureSource::SPRITE_FRAME);
    close->setName("close");
    // The position is in the panel's coordinates: height - navHeight is the bar's lower edge, and
    // itemY counts up from there.
    close->setPosition(kite::Vec2(180.0f, height - navHeight + NavBar::itemY(height, ratioClass)));
    close->setTouchEnabled(true);
    close->setClickCallback(onClick);
    menuPanel->addChild(close);

    // The items fill 95 % of the room between the bar and the bottom band, scaled down on short screens
    // and spread a little on tall ones.
    const float room = (height - navHeight - 0.12f * height) * 0.95f;
    // A room of 600 keeps the height of 750 and gets the scale 0.8, so it is filled exactly. A
    // room of 780 gives 750 + 24 = 774 unscaled, and from 812.5 upwards the height stays at 800.
    const float containerHeight = room <= 750.0f ? 750.0f : std::min(800.0f, 750.0f + 0.8f * (room - 750.0f));
    itemsContainer = kite::LayerColor::createWithColorAndSize(kMenuColor, 370.0f, containerHeight);
    itemsContainer->setIgnoreAnchorPointForPosition(false);
    itemsContainer->setAnchorPoint(kite::Vec2(0.0f, 1.0f));
    itemsContainer->setScale(room <= 750.0f ? room / 750.0f : 1.0f);
    itemsContainer->setPosition(kite::Vec2(15.0f, height - navHeight));
    menuPanel->addChild(itemsContainer);

    const bool soundOn = game->isSoundEnabled();
    // The sound entry is third, and its first look comes from the current setting; later changes
    // are made by toggleSound.
    std::vector<MenuEntry> entries{kCoinBank, kMoreApps, soundOn ? kSoundOn : kSoundOff};
    entries.insert(entries.end(), std::begin(kLaterItems), std::end(kLaterItems));
    for (size_t i = 0; i < entries.size(); ++i)
    {
        kite::ui::Layout* item = createMenuItem(entries[i].icon, entries[i].title, entries[i].name);
        // Each top edge lies 11 % of the container below the one before. At 750 that is a step of
        // 82.5 for items 80 high, and the eighth item spans 172.5 down to 92.5, still inside the
        // container.
        item->setPosition(kite::Vec2(5.0f, containerHeight * (1.0f - 0.11f * static_cast<float>(i))));
        itemsContainer->addChild(item);
    }

    // Taps on the dimmed screen left of the panel close the menu.
    auto* outside = kite::ui::Layout::create();
    outside->setContentSize(menuSize);
    // The bottom right corner sits on the panel's bottom left corner, so the catcher covers the
    // 400 units left of the panel and moves with it.
    outside->setAnchorPoint(kite::Vec2(1.0f, 0.0f));
    outside->setPosition(kite::Vec2::ZERO);
    // Sharing the name of the close icon gives both the same handling: no branch of onClosed
    // matches it, so the menu just leaves.
    outside->setName("close");
    outside->setTouchEnabled(true);
    outside->setClickCallback(onClick);
    menuPanel->addChild(outside);

    for (int i = 0; i < kShadowPieces; ++i)
    {
        kite::Sprite* shadow = GameNodes::spriteFromFrame("menu_shadow.png");
        shadow->setAnchorPoint(kite::Vec2(1.0f, 0.0f));
        // The pieces stack upwards in steps of 400 along the panel's left edge and overlap it by 2
        // units.
        shadow->setPosition(kite::Vec2(2.0f, kWidth * static_cast<float>(i)));
        menuPanel->addChild(shadow);
    }
    return true;
}

kite::ui::Layout* SideMenu::createMenuItem(const std::string& iconFrame, const std::string& title,
                                           const std::string& name)
{
    auto* item = kite::ui::Layout::create();
    item->setContentSize(kite::Size(kItemWidth, kItemHeight));
    item->setAnchorPoint(kite::Vec2(0.0f, 1.0f));
    item->setTouchEnabled(true);
    item->setName(name);
    item->setClickCallback([this](kite::Ref* sender) { onButtonClicked(sender); });

    kite::Sprite* icon = GameNodes::spriteFromFrame(iconFrame);
    icon->setPosition(kite::Vec2(40.0f, 40.0f));
    // toggleSound finds the icon and the label by these child names.
    icon->setName("icon");
    item->addChild(icon);

    YLabel* label = YLabel::create(title, "MuseoSans900.ttf", 30.0f);
    label->setAnchorPoint(kite::Vec2(0.0f, 0.5f));
    label->setPosition(kite::Vec2(80.0f, 40.0f));
    label->setName("title");
    item->addChild(label);
    return item;
}

void SideMenu::show()
{
    // The slide is relative, so a second run would push the panel another 400 to the left.
    if (menuShown)
    {
        return;
    }
    game->playEffect(kOpenSound);
    owner->setInputEnabled(false);
    menuShown = true;
    menuPanel->runAction(kite::MoveBy::create(kSlideSeconds, kite::Vec2(-kWidth, 0.0f)));
    popupLayer->runAction(kite::FadeTo::create(kSlideSeconds, kDimmedOpacity));
}

void SideMenu::hide()
{
    if (!menuShown)
    {
        return;
    }
    game->playEffect(kCloseSound);
    // The flag drops when the slide starts, not when it ends, so a further call during the slide
    // does not move the panel again.
    menuShown = false;
    // The menu removes itself in onClosed, once the chosen item has acted.
    auto* closed = kite::CallFunc::create([this] { finishHiding(false); });
    // The callback comes 0.4 seconds after the call: 0.3 for the slide and 0.1 of rest. Only then
    // does the chosen item act.
    menuPanel->runAction(kite::Sequence::create(kite::MoveBy::create(kSlideSeconds, kite::Vec2(kWidth, 0.0f)),
                                                kite::DelayTime::create(0.1f), closed));
    popupLayer->runAction(kite::FadeTo::create(kSlideSeconds, 0));
}

void SideMenu::onButtonClicked(kite::Ref* sender)
{
    auto* item = static_cast<kite::Node*>(sender);
    if (item->getName() == "sound")
    {
        toggleSound(item);
        return;
    }
    // The choice is stored before hide, which takes no argument; onClosed reads it after the
    // slide.
    selectedItem = item->getName();
    hide();
}

void SideMenu::toggleSound(kite::Node* item)
{
    const bool nowOn = !game->isSoundEnabled();
    game->setSoundEnabled(nowOn);
    const MenuEntry& entry = nowOn ? kSoundOn : kSoundOff;
    // A missing child or one of another type gives null, and that part keeps its look while the
    // setting still changes.
    if (auto* title = dynamic_cast<YLabel*>(item->getChildByName("title")))
    {
        title->setString(entry.title);
    }
    if (auto* icon = dynamic_cast<kite::Sprite*>(item->getChildByName("icon")))
    {
        icon->setSpriteFrameByName(entry.icon);
    }
    // The setting has changed by now and playEffect obeys it, so switching on clicks and switching
    // off is silent.
    game->playEffect(kClickSound);
    NativeHelper::trackEvent("soundToggle", "{}");
}

void SideMenu::onClosed()
{
    // The events below run their listeners before returning, and these may clear the menu. The
    // local copy keeps the comparisons independent of the member.
    const std::string item = selectedItem;
    if (item == kCoinBankItem)
    {
        game->dispatchGameEvent(GameEvent::SHOW_STORE);
    }
    else if (item == "more_apps")
    {
        game->dispatchGameEvent(GameEvent::MORE_APPS);
    }
    else if (item == "invite")
    {
        NativeHelper::inviteFriends("MENU");
    }
    else if (item == "share")
    {
        NativeHelper::shareApp("MENU_SHARE");
    }
    else if (item == "daily_rewards")
    {
        game->dispatchGameEvent(GameEvent::DAILY_REWARDS_DIALOG);
    }
    else if (item == "help")
    {
        game->dispatchGameEvent(GameEvent::HELP_DIALOG);
    }
    else if (item == "data_settings")
    {
        game->dispatchGameEvent(GameEvent::DATA_SETTINGS);
    }
    // The dialog items' dialogs clear the layer and the menu with it. When the scene opened none (it
    // may decline, as the game scene does during its tutorial), the menu goes all the same: left behind
    // off-screen, its outside catcher would keep taking taps on the right half of the screen.
    if (getParent() != nullptr)
    {
        removeFromParentAndCleanup(true);
    }
}
