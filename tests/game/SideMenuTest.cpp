// The side menu, played from the menu button of the coin bank and of the completed scene: it slides in
// over the dimmed screen and out again, the sound switch acts in place, and every other item acts only
// once the menu has slid out; its panel and items sit where their anchors put them on every screen.
#include "game/SideMenu.h"
#include "app/NativeHelper.h"
#include "game/DailyRewardsDialog.h"
#include "game/DataSettingsDialog.h"
#include "game/HelpDialog.h"
#include "game/ServiceSettings.h"
#include "game/YLabel.h"
#include "kite/scene/Layer.h"
#include "kite/widgets/ImageView.h"
#include "kite/widgets/Layout.h"
#include "tests/game/AroundGameSupport.h"
#include "tests/support/GameRecorders.h"

#include <gtest/gtest.h>

namespace kite::test
{
namespace
{
const char* const kOpen = "sounds/SideBar_Open.mp3";
const char* const kClose = "sounds/SideBar_Close.mp3";
const char* const kClick = "sounds/Click.mp3";

// Tests reach the menu as a player does, through the button in the scene's bar, and then read its
// position, the popup layer and the recorded sounds, codes and bridge calls. Sliding takes stepped
// time, so each wait decides whether the menu is seen moving or at rest.
class SideMenuTest : public AroundGameTest
{
protected:
    // Taps the scene's menu button and lets the menu slide all the way in.
    SideMenu* openMenu()
    {
        // The step below is a little longer than the third of a second the slide takes, so the
        // menu is at rest when it is returned. EXPECT is used because a function returning a
        // pointer cannot use ASSERT.
        EXPECT_TRUE(tapNode("nav/menu"));
        SideMenu* menu = openDialog<SideMenu>();
        stepSeconds(0.35);
        return menu;
    }

    // The menu's own close button (the outside catcher shares its name).
    static Node* closeButton(SideMenu* menu)
    {
        // Looks only among the panel's direct children and returns null if none fits, so a close
        // button moved into another container would no longer be found.
        for (Node* child : menu->getMenuPanel()->getChildren())
        {
            if (child->getName() == "close" && dynamic_cast<ui::ImageView*>(child) != nullptr)
            {
                return child;
            }
        }
        return nullptr;
    }

    // Works out the point at the moment of the call from where the node is then. It has to be
    // called after the slide, or the tap would land where the item used to be.
    void tapCentreOf(Node* node)
    {
        const Size size = node->getContentSize();
        tapAt(node->convertToWorldSpace(Vec2(size.width / 2.0f, size.height / 2.0f)));
    }

    Node* item(SideMenu* menu, const std::string& name)
    {
        // Only direct children of the items container are searched, and a name that is not there
        // gives null.
        return menu->getItemsContainer()->getChildByName(name);
    }
};

TEST_F(SideMenuTest, SlidesInFourHundredUnitsInAThirdOfASecondOverTheDimmedScene)
{
    CoinsScene* scene = runCoinsScene();
    clearSoundsPlayed();
    ASSERT_TRUE(tapNode("nav/menu"));
    SideMenu* menu = openDialog<SideMenu>();
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(scene->isInputEnabled());
    // At 800 the panel's left edge is on the right edge of the screen, so the menu is out of
    // sight. Sliding in moves it 400 units to the middle.
    EXPECT_FLOAT_EQ(menu->getMenuPanel()->getPositionX(), 800.0f);

    stepSeconds(0.15);
    // Halfway through, only a range is checked, so the test does not depend on the exact curve of
    // the movement. The dimming has to run along with the slide.
    EXPECT_GT(menu->getMenuPanel()->getPositionX(), 400.0f);
    EXPECT_LT(menu->getMenuPanel()->getPositionX(), 800.0f);
    EXPECT_GT(scene->getPopupLayer()->getOpacity(), 0);
    EXPECT_LT(scene->getPopupLayer()->getOpacity(), 180);

    stepSeconds(0.2);
    EXPECT_FLOAT_EQ(menu->getMenuPanel()->getPositionX(), 400.0f);
    EXPECT_EQ(scene->getPopupLayer()->getOpacity(), 180);
    EXPECT_EQ(soundsPlayed(), (std::vector<std::string>{kOpen}));
}

TEST_F(SideMenuTest, ASecondShowAndAHideWhileHiddenChangeNothing)
{
    CoinsScene* scene = runCoinsScene();
    SideMenu* menu = openMenu();
    clearSoundsPlayed();
    // The menu is already in. A slide that started over would play the opening sound again, and
    // the empty sound list rules that out.
    menu->show();
    stepSeconds(0.35);
    EXPECT_FLOAT_EQ(menu->getMenuPanel()->getPositionX(), 400.0f);
    EXPECT_TRUE(soundsPlayed().empty());

    SideMenu* hidden = SideMenu::create(scene);
    // This menu was never shown, so hide() must neither slide it nor remove it from the layer, and
    // must make no sound.
    hidden->hide();
    stepSeconds(0.5);
    EXPECT_EQ(hidden->getParent(), scene->getPopupLayer());
    EXPECT_FLOAT_EQ(hidden->getMenuPanel()->getPositionX(), 800.0f);
    EXPECT_TRUE(soundsPlayed().empty());
    // The scene's input is still off from the first menu. A hide that does nothing must not give
    // it back.
    EXPECT_FALSE(scene->isInputEnabled());
}

TEST_F(SideMenuTest, TheAreaLeftOfThePanelAndTheCloseButtonCloseIt)
{
    // Each way of closing gets a scene of its own, so the second round does not depend on what the
    // first left behind.
    for (bool outside : {true, false})
    {
        SCOPED_TRACE(outside ? "left of the panel" : "close button");
        CoinsScene* scene = runCoinsScene();
        SideMenu* menu = openMenu();
        clearSoundsPlayed();
        if (outside)
        {
            // An x of 200 is left of the panel, whose edge rests at 400, so the tap lands on the
            // catcher and not on an item.
            tapAt(Vec2(200.0f, 700.0f));
        }
        else
        {
            tapCentreOf(closeButton(menu));
        }
        stepSeconds(0.25);
        // A quarter of a second after the tap the menu is still on its way out and still in the
        // layer. After 0.45 s in all it is gone and the scene has its input back.
        EXPECT_GT(menu->getMenuPanel()->getPositionX(), 400.0f);
        EXPECT_EQ(menu->getParent(), scene->getPopupLayer());
        stepSeconds(0.2);
        EXPECT_EQ(scene->getPopupLayer()->getChildrenCount(), 0u);
        EXPECT_EQ(scene->getPopupLayer()->getOpacity(), 0);
        EXPECT_TRUE(scene->isInputEnabled());
        EXPECT_EQ(soundsPlayed(), (std::vector<std::string>{kClose}));
    }
}

TEST_F(SideMenuTest, TheSoundSwitchChangesInPlaceAndSilencesTheGame)
{
    runCoinsScene();
    SideMenu* menu = openMenu();
    Node* sound = item(menu, "sound");
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(static_cast<YLabel*>(sound->getChildByName("title"))->getString(), "Sound Enabled");
    EXPECT_TRUE(showsFrame(sound->getChildByName("icon"), "sound_on.png"));
    clearSoundsPlayed();

    tapCentreOf(sound);
    stepSeconds(0.5);
    EXPECT_EQ(static_cast<YLabel*>(sound->getChildByName("title"))->getString(), "Sound Disabled");
    EXPECT_TRUE(showsFrame(sound->getChildByName("icon"), "sound_off.png"));
    // The fallback is the opposite of the expected value, so the check passes only if the switch
    // stored its new state. The check after switching back does the same with false.
    EXPECT_FALSE(settings()->getBoolForKey("sound", true));
    EXPECT_TRUE(menu->isMenuShown());
    EXPECT_FLOAT_EQ(menu->getMenuPanel()->getPositionX(), 400.0f);
    EXPECT_EQ(callsNamed("trackEvent").back().arguments, (std::vector<std::string>{"soundToggle", "{}"}));

    // Silent from here: neither the switch's click nor the menu's slide-out is heard.
    tapCentreOf(closeButton(menu));
    stepSeconds(0.5);
    EXPECT_TRUE(soundsPlayed().empty());

    // A newly opened menu has to take its title and icon from the stored setting, not from the
    // menu that was closed.
    menu = openMenu();
    sound = item(menu, "sound");
    EXPECT_EQ(static_cast<YLabel*>(sound->getChildByName("title"))->getString(), "Sound Disabled");
    tapCentreOf(sound);
    EXPECT_EQ(static_cast<YLabel*>(sound->getChildByName("title"))->getString(), "Sound Enabled");
    EXPECT_TRUE(showsFrame(sound->getChildByName("icon"), "sound_on.png"));
    EXPECT_TRUE(settings()->getBoolForKey("sound", false));
    // The list goes back to the clearing before the first tap, yet holds one click. Switching off,
    // closing and reopening were silent, and the click of switching on is heard because the sound
    // is already back by then.
    EXPECT_EQ(soundsPlayed(), (std::vector<std::string>{kClick}));
}

struct ItemCase
{
    const char* item;
    // What the item leads to once the menu has slid out: a game event code, a bridge call or a page.
    const char* code;
    // Null here, as in code, means that the item takes no such route, and the matching check is
    // skipped.
    const char* bridgeCall;
    const char* bridgeArgument;
    bool opensDeveloperPage;
};

TEST_F(SideMenuTest, EveryOtherItemSlidesTheMenuOutFirstAndThenActs)
{
    const ItemCase cases[] = {
        {"coin_bank", "EVENT_SHOW_STORE", nullptr, nullptr, false},
        {"more_apps", "EVENT_MORE_APPS", nullptr, nullptr, true},
        {"invite", nullptr, "inviteFriends", "MENU", false},
        {"share", nullptr, "shareApp", "MENU_SHARE", false},
        {"daily_rewards", "EVENT_DAILY_REWARDS_DIALOG", nullptr, nullptr, false},
        {"help", "EVENT_HELP_DIALOG", nullptr, nullptr, false},
        {"data_settings", "EVENT_DATA_SETTINGS", nullptr, nullptr, false},
    };
    recordGameEvents();
    for (const ItemCase& c : cases)
    {
        SCOPED_TRACE(c.item);
        CoinsScene* scene = runCoinsScene();
        SideMenu* menu = openMenu();
        // The records are emptied after the menu has opened, so whatever opening it reported
        // cannot be mistaken for the item's action.
        gameEvents.clear();
        NativeHelper::clearRecordedCalls();
        RecordingApplication::instance().openedURLs.clear();

        tapCentreOf(item(menu, c.item));
        stepSeconds(0.25);
        // At 0.25 s the menu is still sliding and nothing may have happened yet. Acting now could
        // open a dialog in the layer the menu is still using.
        EXPECT_TRUE(gameEvents.empty());
        EXPECT_TRUE(callsNamed(c.bridgeCall ? c.bridgeCall : "none").empty());
        stepSeconds(0.2);

        if (c.code != nullptr)
        {
            EXPECT_EQ(gameEvents, (std::vector<std::string>{c.code}));
        }
        if (c.bridgeCall != nullptr)
        {
            ASSERT_EQ(callsNamed(c.bridgeCall).size(), 1u);
            EXPECT_EQ(callsNamed(c.bridgeCall)[0].arguments[0], c.bridgeArgument);
        }
        // Compared for every item, so an item that should open no page fails if it opens one.
        EXPECT_EQ(RecordingApplication::instance().openedURLs,
                  c.opensDeveloperPage ? std::vector<std::string>{ServiceSettings::developerPageURL()}
                                       : std::vector<std::string>{});
        // The menu is gone: by itself, or replaced by the dialog its item opened.
        EXPECT_EQ(openDialog<SideMenu>(), nullptr);
        EXPECT_LE(scene->getPopupLayer()->getChildrenCount(), 1u);
    }
}

TEST_F(SideMenuTest, OnTheCompletedSceneHelpDailyRewardsAndDataSettingsOpen)
{
    // Stores a scheduled time for the daily rewards before any scene is made.
    setSetting(DailyRewardsDialog::kScheduledTimeKey, 1);
    for (const char* name : {"help", "daily_rewards", "data_settings"})
    {
        SCOPED_TRACE(name);
        GameCompletedScene* scene = runCompletedScene();
        SideMenu* menu = openMenu();
        tapCentreOf(item(menu, name));
        stepSeconds(0.45);
        // From here to the end of the loop body this string hides the fixture's item() function,
        // so the tap that needs the function has to come before it.
        const std::string item = name;
        // Each line compares presence with expectation, so it also fails when the wrong dialog
        // opens.
        EXPECT_EQ(openDialog<HelpDialog>() != nullptr, item == "help");
        EXPECT_EQ(openDialog<DailyRewardsDialog>() != nullptr, item == "daily_rewards");
        EXPECT_EQ(openDialog<DataSettingsDialog>() != nullptr, item == "data_settings");
        EXPECT_EQ(scene->getPopupLayer()->getChildrenCount(), 1u);
        stepSeconds(0.5);
        // The menu gives the input back when it goes, but here a dialog has followed it. The scene
        // must stay locked while that dialog is open.
        EXPECT_FALSE(scene->isInputEnabled());
    }
}

TEST_F(SideMenuTest, AMenuWhoseDialogTheSceneDeclinesStillGoesAndLeavesTheScreenFree)
{
    // A scene that opens nothing for the code (as the game scene does during its tutorial).
    RecordingScene* scene = RecordingScene::create();
    runScene(scene);
    SideMenu* menu = SideMenu::create(scene);
    menu->show();
    stepSeconds(0.35);
    tapCentreOf(item(menu, "help"));
    stepSeconds(0.45);
    // The scene received the code and opened nothing, so no dialog takes over from the menu. The
    // menu then has to clear the layer and free the input itself.
    EXPECT_EQ(scene->log, (std::vector<std::string>{"scene EVENT_HELP_DIALOG"}));
    EXPECT_EQ(scene->getPopupLayer()->getChildrenCount(), 0u);
    EXPECT_TRUE(scene->isInputEnabled());
}

// The menu on three screens: 4:3 (class 1), 16:9 (class 4) and the tallest (class 5).
struct MenuScreen
{
    int frameWidth;
    int frameHeight;
    float visibleHeight;
    // A tenth of the visible height on the first two screens (106.7 of 1067) and 0.12 of it on the
    // tallest (207.96 of 1733).
    float navHeight;
    // Half the bar's height below the top on the first two screens, as in 1422 - 71.1 = 1350.9. On
    // the tallest it is 0.67 of the bar: 1733 - 139.3332 = 1593.6668.
    float closeY;
    float containerHeight;
};

class SideMenuLayoutTest : public SideMenuTest, public ::testing::WithParamInterface<MenuScreen>
{
protected:
    // The frame's shape sets the visible height, and with it the bar and the container that the
    // test measures.
    int frameWidth() const override { return GetParam().frameWidth; }
    int frameHeight() const override { return GetParam().frameHeight; }
};

TEST_P(SideMenuLayoutTest, TheItemsHangBelowTheBarInTheSlidInPanel)
{
    const MenuScreen& screen = GetParam();
    runCoinsScene();
    ASSERT_NEAR(visibleSize().height, screen.visibleHeight, 0.01f);
    SideMenu* menu = openMenu();
    // The lower edge of the bar, from which the container and all the items hang: 1422 - 142.2 =
    // 1279.8 on the second screen.
    const float top = screen.visibleHeight - screen.navHeight;

    EXPECT_NEAR(closeButton(menu)->getParent()->convertToWorldSpace(closeButton(menu)->getPosition()).y,
                screen.closeY, 0.01f);
    LayerColor* container = menu->getItemsContainer();
    EXPECT_NEAR(container->getContentSize().height, screen.containerHeight, 0.01f);
    EXPECT_FLOAT_EQ(container->getScale(), 1.0f);
    const Vec2 containerTop = container->convertToWorldSpace(Vec2(0.0f, container->getContentSize().height));
    // 15 units inside the panel, whose left edge rests at 400. The items start 5 units further in,
    // at 420.
    EXPECT_NEAR(containerTop.x, 415.0f, 0.01f);
    EXPECT_NEAR(containerTop.y, top, 0.01f);

    const char* names[] = {"coin_bank", "more_apps", "sound",         "help",
                           "invite",    "share",     "daily_rewards", "data_settings"};
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(names[i]);
        Node* entry = item(menu, names[i]);
        ASSERT_NE(entry, nullptr);
        // Items are 80 units high, so this local point is the top left corner of the entry.
        const Vec2 topLeft = entry->convertToWorldSpace(Vec2(0.0f, 80.0f));
        EXPECT_NEAR(topLeft.x, 420.0f, 0.01f);
        // Each item starts 0.11 of the container's height below the one before. In a container of
        // 800 that is 88 units, which leaves 8 between entries; in the smallest it is about 86.
        // The order of names is therefore the order on screen.
        EXPECT_NEAR(topLeft.y, top - 0.11f * static_cast<float>(i) * screen.containerHeight, 0.05f);
    }
    // The catcher covers the whole screen left of the panel.
    Node* panel = menu->getMenuPanel();
    // Checked in world units, so it includes the slide: the panel's left edge is at mid-screen and
    // its foot on the lower edge of the screen.
    const Vec2 panelBottomLeft = panel->convertToWorldSpace(Vec2::ZERO);
    EXPECT_NEAR(panelBottomLeft.x, 400.0f, 0.01f);
    EXPECT_NEAR(panelBottomLeft.y, 0.0f, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(Screens, SideMenuLayoutTest,
                         ::testing::Values(MenuScreen{600, 800, 1067.0f, 106.7f, 1013.65f, 782.5176f},
                                           MenuScreen{400, 711, 1422.0f, 142.2f, 1350.9f, 800.0f},
                                           MenuScreen{320, 693, 1733.0f, 207.96f, 1593.6668f, 800.0f}));
} // namespace
} // namespace kite::test
