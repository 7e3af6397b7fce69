// Claims and the sound switch outlive the process that made them: a claim is on the disk with its coins
// when the process is killed half a second later, before the game's deferred flush; the sound switch
// when the app ends as the platform ends it, or is killed after the flush. A fresh process reads them.
#include "game/ClaimCoinsDialog.h"
#include "game/DailyRewardsDialog.h"
#include "game/SideMenu.h"
#include "oskit/foundation/NSUserDefaults.h"
#include "tests/game/AroundGameSupport.h"
#include "tests/game/NextLaunch.h"

#include <gtest/gtest.h>

namespace kite::test
{
namespace
{
class ClaimRestartTest : public AroundGameTest
{
protected:
    // The process ends at once, without saving: what was not on the disk is gone.
    static void killProcess() { oskit::NSUserDefaults::resetStandardUserDefaults(); }

    std::vector<std::string> nextLaunchReads(const std::vector<std::string>& keys)
    {
        return test::nextLaunchReads(dataFolder(), keys);
    }
};

TEST_F(ClaimRestartTest, ClaimedCoinsSurviveAKillHalfASecondLater)
{
    setSetting(ClaimCoinsDialog::kPendingCoinsKey, 50);
    runCoinsScene();
    stepSeconds(0.5);
    ASSERT_TRUE(tapNode("claim"));
    stepSeconds(0.5);
    killProcess();
    EXPECT_EQ(nextLaunchReads({"int:coins", "int:pending_coins"}),
              (std::vector<std::string>{"coins=80", "pending_coins=0"}));
}

TEST_F(ClaimRestartTest, ADailyClaimSurvivesAKillHalfASecondLaterWithItsSchedule)
{
    setWallClock(1.7e9);
    DailyRewardsDialog::scheduleAtLaunch();
    runCoinsScene();
    advanceWallClock(130);
    deliverBridgeReport("EVENT_DAILY_REWARDS_DIALOG");
    stepSeconds(0.5);
    ASSERT_TRUE(tapNode("claim"));
    stepSeconds(0.5);
    killProcess();
    EXPECT_EQ(nextLaunchReads({"int:coins", "int:nextRewardScheduledTime", "int:nextRewardScheduledDay",
                               "int:lastClaimedForDay"}),
              (std::vector<std::string>{"coins=40",
                                        "nextRewardScheduledTime=" + std::to_string(1700000000 + 130 + 86400),
                                        "nextRewardScheduledDay=2", "lastClaimedForDay=1"}));
}

TEST_F(ClaimRestartTest, TheSoundSwitchSurvivesTheEndOfTheApp)
{
    for (bool endsAtOnce : {true, false})
    {
        SCOPED_TRACE(endsAtOnce ? "terminated within 2 s" : "killed after the flush");
        runCoinsScene();
        ASSERT_TRUE(tapNode("nav/menu"));
        stepSeconds(0.35);
        const bool wasOn = YGame::getInstance()->isSoundEnabled();
        ASSERT_TRUE(tapNode("sound"));
        if (endsAtOnce)
        {
            stepSeconds(0.5);
            // What the platform does on the way out of the app.
            oskit::NSUserDefaults::standardUserDefaults().applicationWillTerminate();
        }
        else
        {
            stepSeconds(2.5);
        }
        killProcess();
        EXPECT_EQ(nextLaunchReads({"bool:sound"}),
                  (std::vector<std::string>{std::string("sound=") + (wasOn ? "false" : "true")}));
        resetGameState();
    }
}
} // namespace
} // namespace kite::test
