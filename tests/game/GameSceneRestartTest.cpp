// Progress, coins and the tutorial's mark outlive the process: a fresh process reads them back after the app
// ended as the platform ends it within 2 s of a solve (before the game's own deferred flush), and after a
// kill once that flush has run.
#include "oskit/foundation/NSUserDefaults.h"
#include "tests/game/GameSceneSupport.h"
#include "tests/game/NextLaunch.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace kite::test
{
namespace
{
class GameSceneRestartTest : public GameSceneTest, public ::testing::WithParamInterface<bool>
{
protected:
    std::vector<std::string> nextLaunchReads(const std::vector<std::string>& keys)
    {
        return test::nextLaunchReads(dataFolder(), keys);
    }
};

TEST_P(GameSceneRestartTest, ProgressCoinsAndTheTutorialMarkAreReadBack)
{
    const bool endsWithinTwoSeconds = GetParam();
    startGame(0, false);
    ASSERT_TRUE(tapNode("skip"));
    stepFrames(1);
    tapLetters("JAWS");
    ASSERT_TRUE(stepUntil([this] { return !timesRaised("EVENT_CHECK_KEY_STATUS").empty(); }, 60));
    const double solved = driver().now();
    stepSeconds(0.6);
    ASSERT_TRUE(tapNode("continue"));
    stepSeconds(0.5);
    ASSERT_EQ(game()->getQuestion(), 1);
    if (endsWithinTwoSeconds)
    {
        ASSERT_LT(driver().now() - solved, 2.0);
        ASSERT_TRUE(oskit::NSUserDefaults::standardUserDefaults().hasUnsavedChanges());
        // What the platform does on the way out of the app.
        oskit::NSUserDefaults::standardUserDefaults().applicationWillTerminate();
    }
    else
    {
        stepSeconds(2.5);
    }
    // The process goes: what was not on the disk is gone.
    oskit::NSUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(nextLaunchReads({"int:pos", "int:coins", "bool:tut_shown"}),
              (std::vector<std::string>{"pos=1", "coins=31", "tut_shown=true"}));
}

// The program itself, played by a script through its GL view: the tutorial skipped, the first question
// solved, and the back key pressed as soon as the coin has landed.
TEST_F(GameSceneRestartTest, TheProgramEndedByTheBackKeyJustAfterASolveKeepsIt)
{
    GameProcess program;
    std::string error;
    ASSERT_TRUE(program.start(KITE_GAME_PLAY_CHILD, {dataFolder()}, &error)) << error;
    EXPECT_EQ(program.waitForLine("solved"), "solved unsaved=1") << "the change was on the disk already";
    const int status = program.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    oskit::NSUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(nextLaunchReads({"int:pos", "int:coins", "bool:tut_shown"}),
              (std::vector<std::string>{"pos=1", "coins=31", "tut_shown=true"}));
}

INSTANTIATE_TEST_SUITE_P(Endings, GameSceneRestartTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("AppEndsWithinTwoSeconds")
                                               : std::string("KilledAfterTheFlush");
                         });
} // namespace
} // namespace kite::test
