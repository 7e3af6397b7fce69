// The screens around the game as the player sees them at 800 x 1280: the coin bank, the completed scene,
// the side menu open, and each dialog fully shown (the daily rewards waiting, due and expired; the claim,
// help, data-settings and rating dialogs; the message popup with and without its icon).
#include "game/ClaimCoinsDialog.h"
#include "game/DailyRewardsDialog.h"
#include "game/YGame.h"
#include "tests/game/AroundGameSupport.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace kite::test
{
namespace
{
struct Screen
{
    const char* golden;
    std::function<void(class AroundGameGoldenTest&)> play;
};

void PrintTo(const Screen& screen, std::ostream* out)
{
    *out << screen.golden;
}

class AroundGameGoldenTest : public AroundGameTest, public ::testing::WithParamInterface<Screen>
{
public:
    // The design screen itself, at half its size in pixels.
    int frameWidth() const override { return 400; }
    int frameHeight() const override { return 640; }
    // The test's data folder stands before the bundle, with one icon in its "popup_icons".
    std::string fixtureFolder() const override { return dataFolder() + "/"; }

    void SetUp() override
    {
        std::filesystem::create_directories(dataFolder() + "/popup_icons");
        std::filesystem::copy_file(std::string(KITE_SOURCE_DIR) + "/resources/textures/star.png",
                                   dataFolder() + "/popup_icons/gift.png");
        AroundGameTest::SetUp();
        if (!HasFatalFailure())
        {
            setWallClock(1.7e9);
            // Some progress, so the bar shows a level and part of it.
            setSetting("pos", 37);
            setSetting("coins", 1250);
        }
    }

    void bank() { runCoinsScene(); }
    void completed()
    {
        runCompletedScene();
        stepSeconds(0.1);
    }
    void menu()
    {
        bank();
        tapNode("nav/menu");
        stepSeconds(0.5);
    }
    void claim()
    {
        setSetting(ClaimCoinsDialog::kPendingCoinsKey, 50);
        bank();
        stepSeconds(0.6);
    }
    void code(const char* name)
    {
        deliverBridgeReport(name);
        stepSeconds(0.6);
    }
    // Daily rewards with the next reward due at the given offset from now.
    void rewards(int dueIn, int lastClaimed)
    {
        setSetting(DailyRewardsDialog::kScheduledTimeKey, 1700000000 + dueIn);
        setSetting(DailyRewardsDialog::kScheduledDayKey, lastClaimed + 1);
        setSetting(DailyRewardsDialog::kLastClaimedKey, lastClaimed);
        bank();
        code("EVENT_DAILY_REWARDS_DIALOG");
    }
    void popup(const char* icon)
    {
        settings()->setStringForKey("cmImageLink", icon);
        settings()->setStringForKey("cmTitleText", "Five new movie packs are waiting for you");
        settings()->setStringForKey("cmButtonText", "Play now");
        settings()->setStringForKey("cmButtonLink", "qblt://share");
        bank();
        code("EVENT_SHOW_MESSAGE_POPUP");
    }
};

TEST_P(AroundGameGoldenTest, LooksAsDrawn)
{
    GetParam().play(*this);
    EXPECT_TRUE(frameMatchesGolden(GetParam().golden, GoldenTolerance::text()));
}

INSTANTIATE_TEST_SUITE_P(
    Screens, AroundGameGoldenTest,
    ::testing::Values(
        Screen{"game_coin_bank", [](AroundGameGoldenTest& t) { t.bank(); }},
        Screen{"game_completed_scene", [](AroundGameGoldenTest& t) { t.completed(); }},
        Screen{"game_side_menu_open", [](AroundGameGoldenTest& t) { t.menu(); }},
        Screen{"game_daily_rewards_waiting",
               [](AroundGameGoldenTest& t) { t.rewards(9 * 3600 + 5 * 60, 2); }},
        Screen{"game_daily_rewards_due", [](AroundGameGoldenTest& t) { t.rewards(-60, 2); }},
        Screen{"game_daily_rewards_expired", [](AroundGameGoldenTest& t) { t.rewards(-86400 - 60, 2); }},
        Screen{"game_claim_coins", [](AroundGameGoldenTest& t) { t.claim(); }},
        Screen{"game_help", [](AroundGameGoldenTest& t) { t.bank(), t.code("EVENT_HELP_DIALOG"); }},
        Screen{"game_data_settings",
               [](AroundGameGoldenTest& t) { t.bank(), t.code("EVENT_DATA_SETTINGS"); }},
        Screen{"game_rate", [](AroundGameGoldenTest& t) { t.bank(), t.code("EVENT_RATE_APP"); }},
        Screen{"game_popup_with_icon", [](AroundGameGoldenTest& t) { t.popup("gift.png"); }},
        Screen{"game_popup_without_icon", [](AroundGameGoldenTest& t) { t.popup(""); }}),
    [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.golden); });
} // namespace
} // namespace kite::test
