// The daily rewards over a five-day cycle, played on the wall clock from the coin bank: the first launch
// schedules day 1 two minutes ahead, the dialog counts down and pays a due reward (the coins are the
// player's at the claim; the sprites only show them landing), and a reward left for a day expires.
#include "game/DailyRewardsDialog.h"
#include "game/SideMenu.h"
#include "game/YGame.h"
#include "game/YLabel.h"
#include "kite/core/base/Utils.h"
#include "kite/scene/Layer.h"
#include "oskit/foundation/NSUserDefaults.h"
#include "tests/game/AroundGameSupport.h"

#include <gtest/gtest.h>

namespace kite::test
{
namespace
{
// Runs the reward dialog inside a coin bank scene with two clocks: the wall clock, moved by hand,
// decides what is due, while stepped frames drive the animations and the dialog's refresh. The
// state under test is three stored settings (due time, scheduled day, last claimed day), which the
// launch scheduling, an opening dialog and a claim rewrite. Each test calls the launch scheduling
// or writes the settings first, then opens the dialog and compares labels, icons, balance and
// recorded bridge calls with them.
constexpr double kLaunch = 1.7e9;
const char* const kWaiting = "Come back later to\nget more coins";

class DailyRewardsTest : public AroundGameTest
{
protected:
    void SetUp() override
    {
        AroundGameTest::SetUp();
        setWallClock(kLaunch);
    }

    // Opens the dialog the way the notification does while the app is active, and lets it pop in.
    DailyRewardsDialog* openRewards()
    {
        deliverBridgeReport("EVENT_DAILY_REWARDS_DIALOG");
        stepSeconds(0.5);
        return openDialog<DailyRewardsDialog>();
    }

    // Moves the wall clock and lets the dialog's one-second refresh see it.
    void wait(double seconds)
    {
        // The wall clock has to move first, so that the refresh falling within the 1.05 s of
        // frames reads the new time. The exact countdown texts also rely on stepped frames leaving
        // the wall clock where it is.
        advanceWallClock(seconds);
        stepSeconds(1.05);
    }

    // Counts the day icons showing their completed frame. Each icon must show exactly one of its
    // two frames, so an icon with neither or both fails here instead of being miscounted.
    int completedIcons(DailyRewardsDialog* dialog) const
    {
        int completed = 0;
        for (int day = 1; day <= 5; ++day)
        {
            const bool done =
                showsFrame(dialog->getDayIcons().at(day - 1), "day_completed" + std::to_string(day) + ".png");
            const bool plain =
                showsFrame(dialog->getDayIcons().at(day - 1), "day" + std::to_string(day) + ".png");
            EXPECT_NE(done, plain) << "day " << day;
            completed += done ? 1 : 0;
        }
        return completed;
    }

    std::string claimText(DailyRewardsDialog* dialog) const { return dialog->getClaimLabel()->getString(); }

    // Delays in seconds, as the bridge received them, of the reminders requested since the
    // recorded calls were last cleared, oldest first.
    std::vector<std::string> notifications() const
    {
        std::vector<std::string> delays;
        for (const auto& call : callsNamed("scheduleDailyRewardNotification"))
        {
            delays.push_back(call.arguments.at(0));
        }
        return delays;
    }

    int scheduledTime() const { return setting(DailyRewardsDialog::kScheduledTimeKey); }
    int scheduledDay() const { return setting(DailyRewardsDialog::kScheduledDayKey); }
    int lastClaimed() const { return setting(DailyRewardsDialog::kLastClaimedKey); }
    // Whole seconds, cut down the same way as the stored due time, so the two can be compared
    // exactly.
    int now() const { return static_cast<int>(getTimeInMilliseconds() / 1000); }
};

TEST_F(DailyRewardsTest, FiveDaysPayTenToThirtyAndTheCycleStartsAgain)
{
    DailyRewardsDialog::scheduleAtLaunch();
    EXPECT_EQ(scheduledTime(), static_cast<int>(kLaunch) + 120);
    EXPECT_EQ(scheduledDay(), 1);
    EXPECT_EQ(lastClaimed(), 0);
    EXPECT_EQ(notifications(), (std::vector<std::string>{"120"}));

    CoinsScene* scene = runCoinsScene();
    // The first time through the side menu.
    ASSERT_TRUE(tapNode("nav/menu"));
    stepSeconds(0.35);
    ASSERT_TRUE(tapNode("daily_rewards"));
    stepSeconds(0.9);
    DailyRewardsDialog* dialog = openDialog<DailyRewardsDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(claimText(dialog), "00:02:00");
    EXPECT_EQ(dialog->getStatusLabel()->getString(), kWaiting);
    EXPECT_EQ(dialog->getAmountLabel()->getString(), "10");
    wait(60);
    EXPECT_EQ(claimText(dialog), "00:01:00");
    // 60 + 65 = 125 s after the launch, so the 120 s delay is over by 5 s.
    wait(65);
    EXPECT_EQ(claimText(dialog), "Claim");
    EXPECT_EQ(dialog->getStatusLabel()->getString(), "Claim coins now");

    const int amounts[] = {10, 15, 20, 25, 30};
    // Expected balance, starting from the 30 coins the game begins with; the claims take it to 40,
    // 55, 75, 100 and 130.
    int coins = 30;
    for (int day = 1; day <= 5; ++day)
    {
        SCOPED_TRACE(day);
        if (day > 1)
        {
            // The last claim set the due time exactly 86400 s ahead, so this lands on the very
            // second the reward falls due.
            advanceWallClock(86400);
            dialog = openRewards();
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(completedIcons(dialog), day - 1);
            ASSERT_EQ(claimText(dialog), "Claim");
        }
        EXPECT_EQ(dialog->getAmountLabel()->getString(), std::to_string(amounts[day - 1]));
        // Drops what opening the dialog recorded, so the single event and the single reminder
        // checked below belong to this claim.
        NativeHelper::clearRecordedCalls();
        ASSERT_TRUE(tapNode("claim"));
        // The balance is credited at once; the label counts it up as the coins land.
        EXPECT_EQ(scene->getNavBar().coinsLabel->getString(), std::to_string(coins));
        // Raised only after the label check above, which still expects the balance from before the
        // claim.
        coins += amounts[day - 1];
        EXPECT_EQ(YGame::getInstance()->getCoins(), coins);
        EXPECT_EQ(scheduledTime(), now() + 86400);
        EXPECT_EQ(lastClaimed(), day);
        // Day 5 wraps the schedule to day 1 while the last claimed day stays 5; that pair marks a
        // finished cycle.
        EXPECT_EQ(scheduledDay(), day < 5 ? day + 1 : 1);
        // A claim must reach the disk at once; if it waited for a later save, ending the process
        // could lose it.
        EXPECT_FALSE(oskit::NSUserDefaults::standardUserDefaults().hasUnsavedChanges());
        ASSERT_EQ(callsNamed("trackEvent").size(), 1u);
        EXPECT_EQ(
            callsNamed("trackEvent")[0].arguments,
            (std::vector<std::string>{"dailyRewardClaimed", "{\"dayClaimed\":" + std::to_string(day) + "}"}));
        EXPECT_EQ(notifications(), (std::vector<std::string>{"86400"}));
        // Long enough for the coins to land and the dialog to close itself, which gives the scene
        // its input back.
        stepSeconds(3.5);
        EXPECT_EQ(scene->getNavBar().coinsLabel->getString(), std::to_string(coins));
        EXPECT_EQ(scene->getPopupLayer()->getChildrenCount(), 0u);
        EXPECT_TRUE(scene->isInputEnabled());
    }

    // After day 5 every day shows done, until the next cycle's first claim.
    advanceWallClock(3600);
    dialog = openRewards();
    EXPECT_EQ(completedIcons(dialog), 5);
    EXPECT_EQ(dialog->getAmountLabel()->getString(), "10");
    // One hour of the new day's wait is gone: 86400 - 3600 = 82800 s, or 23 hours.
    EXPECT_EQ(claimText(dialog), "23:00:00");
    wait(86400 - 3600);
    ASSERT_TRUE(tapNode("claim"));
    // The first claim of the new cycle overwrites the 5, which is why only one icon is completed
    // when the dialog opens again.
    EXPECT_EQ(lastClaimed(), 1);
    stepSeconds(3.0);
    dialog = openRewards();
    EXPECT_EQ(completedIcons(dialog), 1);
}

TEST_F(DailyRewardsTest, ARewardLeftForADayExpiresOnceAndTheCycleRestarts)
{
    DailyRewardsDialog::scheduleAtLaunch();
    // Written after the launch scheduling, which on a first run stores day 1 and no claim and
    // would overwrite these values.
    setSetting(DailyRewardsDialog::kLastClaimedKey, 2);
    setSetting(DailyRewardsDialog::kScheduledDayKey, 3);
    runCoinsScene();
    // The reward fell due at 120 s and can be claimed for 86400 s; this is 30 s beyond that.
    advanceWallClock(120 + 86400 + 30);
    DailyRewardsDialog* dialog = openRewards();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(claimText(dialog), "Expired!");
    EXPECT_EQ(completedIcons(dialog), 0);
    // Opening the dialog has already restarted the cycle, before any tap: a new due time a day
    // ahead, day 1 and no claimed days.
    EXPECT_EQ(scheduledTime(), now() + 86400);
    EXPECT_EQ(scheduledDay(), 1);
    EXPECT_EQ(lastClaimed(), 0);
    // "Expired!" is no claim.
    const int coins = YGame::getInstance()->getCoins();
    ASSERT_TRUE(tapNode("claim"));
    EXPECT_EQ(YGame::getInstance()->getCoins(), coins);

    // "Expired!" stays only until the next refresh. The wall clock has not moved since the
    // restart, so the countdown begins at the full 24 hours.
    stepSeconds(1.05);
    EXPECT_EQ(claimText(dialog), "24:00:00");
    EXPECT_EQ(dialog->getStatusLabel()->getString(), kWaiting);
    EXPECT_EQ(dialog->getAmountLabel()->getString(), "10");
    wait(5);
    EXPECT_EQ(claimText(dialog), "23:59:55");
}

TEST_F(DailyRewardsTest, TheLaunchReschedulesOnlyAFirstRunOrAnExpiredReward)
{
    DailyRewardsDialog::scheduleAtLaunch();
    // 86399 s after the due time is the last second of the claim period, so a launch then must
    // leave the schedule and the reminder alone.
    advanceWallClock(120 + 86399);
    DailyRewardsDialog::scheduleAtLaunch();
    EXPECT_EQ(notifications(), (std::vector<std::string>{"120"}));
    EXPECT_EQ(scheduledTime(), static_cast<int>(kLaunch) + 120);

    // The 86400th second already counts as expired, so the limit itself is outside the claim
    // period.
    advanceWallClock(1);
    setSetting(DailyRewardsDialog::kLastClaimedKey, 4);
    DailyRewardsDialog::scheduleAtLaunch();
    EXPECT_EQ(notifications(), (std::vector<std::string>{"120", "86400"}));
    EXPECT_EQ(scheduledTime(), now() + 86400);
    EXPECT_EQ(scheduledDay(), 1);
    EXPECT_EQ(lastClaimed(), 0);
}

// A tap on "close" while a reward is due acts as the claim. The balance rises at the tap, and the
// dialog stays until the last coin has landed.
TEST_F(DailyRewardsTest, CloseWhileClaimShowsPaysFirstAndClosesAfterTheLastCoin)
{
    DailyRewardsDialog::scheduleAtLaunch();
    CoinsScene* scene = runCoinsScene();
    advanceWallClock(130);
    DailyRewardsDialog* dialog = openRewards();
    ASSERT_EQ(claimText(dialog), "Claim");
    clearSoundsPlayed();

    ASSERT_TRUE(tapNode("close"));
    EXPECT_EQ(YGame::getInstance()->getCoins(), 40);
    EXPECT_TRUE(dialog->isCoinFlightRunning());
    EXPECT_EQ(scene->getNavBar().coinsLabel->getString(), "30")
        << "the label counts the coins up as they land";
    // The ten coins land over about 1.6 s; closing meanwhile does nothing.
    stepSeconds(0.6);
    EXPECT_EQ(scene->getNavBar().coinsLabel->getString(), "31") << "one coin has landed";
    // The tap still reaches the button, but it must neither pay a second time nor take the dialog
    // away under the flying coins.
    ASSERT_TRUE(tapNode("close"));
    stepSeconds(0.9);
    // About 1.5 s into the flight the dialog is still in the popup layer, as the last coin has yet
    // to land.
    EXPECT_EQ(dialog->getParent(), scene->getPopupLayer());
    EXPECT_EQ(YGame::getInstance()->getCoins(), 40);
    stepSeconds(0.2);
    EXPECT_EQ(timesPlayed("sounds/Coin_Plus.mp3"), 10);
    EXPECT_EQ(scene->getNavBar().coinsLabel->getString(), "40");
    stepSeconds(0.5);
    EXPECT_EQ(scene->getPopupLayer()->getChildrenCount(), 0u);
    EXPECT_EQ(lastClaimed(), 1);
}

// The number of sprites is capped at 20, but the payment is not: day 5 still adds all 30 coins,
// taking the balance from 30 to 60.
TEST_F(DailyRewardsTest, ThirtyCoinsFlyTwentySprites)
{
    DailyRewardsDialog::scheduleAtLaunch();
    setSetting(DailyRewardsDialog::kScheduledDayKey, 5);
    setSetting(DailyRewardsDialog::kLastClaimedKey, 4);
    CoinsScene* scene = runCoinsScene();
    advanceWallClock(130);
    openRewards();
    ASSERT_TRUE(tapNode("claim"));
    // Counted right after the tap, before any frames are stepped here, so that no sprite has had
    // time to land.
    size_t sprites = 0;
    for (Node* child : scene->getPopupLayer()->getChildren())
    {
        sprites += dynamic_cast<Sprite*>(child) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(sprites, 20u);
    EXPECT_EQ(YGame::getInstance()->getCoins(), 60);
}

// Stored days outside the range the game uses (1 to 5 scheduled, 0 to 5 claimed) must read as day
// 1 with nothing claimed, and a claim then writes valid values again.
TEST_F(DailyRewardsTest, DaysTheGameNeverWritesCountAsTheCycleStart)
{
    struct Damage
    {
        int day;
        int lastClaimed;
    };
    // 0 and 6 lie just outside the scheduled days, 7 and -1 outside the claimed ones; the last
    // pair is far off on both sides.
    for (const Damage& damage : {Damage{0, 7}, Damage{6, -1}, Damage{-5, 99}})
    {
        SCOPED_TRACE(std::to_string(damage.day) + " " + std::to_string(damage.lastClaimed));
        // Each round starts from fresh state, or the previous round's claim would leave its coins
        // and days behind.
        resetGameState();
        setSetting("coins", 30);
        // Ten seconds overdue: claimable at once and far from expiring.
        setSetting(DailyRewardsDialog::kScheduledTimeKey, now() - 10);
        setSetting(DailyRewardsDialog::kScheduledDayKey, damage.day);
        setSetting(DailyRewardsDialog::kLastClaimedKey, damage.lastClaimed);
        runCoinsScene();
        DailyRewardsDialog* dialog = openRewards();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(completedIcons(dialog), 0);
        EXPECT_EQ(dialog->getAmountLabel()->getString(), "10");
        ASSERT_TRUE(tapNode("claim"));
        EXPECT_EQ(YGame::getInstance()->getCoins(), 40);
        EXPECT_EQ(lastClaimed(), 1);
        EXPECT_EQ(scheduledDay(), 2);
        stepSeconds(3.0);
    }
}
} // namespace
} // namespace kite::test
