// A whole first session from process start, headless, as the program launches (tests/game/
// LaunchSessionChild.cpp): splash, tutorial, the first answer, the coin bank and back, a daily reward
// 125 s later; the next launch reads all of it back and reports no new player.
#include "tests/support/GameProcess.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace kite::test
{
namespace
{
std::string joined(const GameProcess& process)
{
    std::string text;
    for (const std::string& line : process.output())
    {
        text += line + "\n";
    }
    return text;
}

TEST(LaunchSessionTest, AFirstSessionFromTheSplashToADailyRewardIsKeptByTheNextLaunch)
{
    TempDirectory data;
    std::string cohort;
    {
        GameProcess first;
        std::string error;
        ASSERT_TRUE(first.start(KITE_LAUNCH_SESSION_CHILD, {"play", data.path()}, &error)) << error;
        EXPECT_EQ(first.waitForLine("splash"), "splash");
        EXPECT_EQ(first.waitForLine("tutorial"), "tutorial") << joined(first);
        // One coin for the answer, and the next question.
        const std::string answered = first.waitForLine("answered");
        EXPECT_EQ(answered.substr(0, std::string("answered coins=31 pos=1 tut=1 claimed=0").size()),
                  "answered coins=31 pos=1 tut=1 claimed=0")
            << joined(first);
        EXPECT_EQ(first.waitForLine("back in the game"), "back in the game") << joined(first);
        const std::string done = first.waitForLine("done");
        ASSERT_FALSE(done.empty()) << joined(first);
        // Ten coins for the first day's reward; the new player reported once.
        EXPECT_EQ(done.substr(0, std::string("done coins=41 pos=1 tut=1 claimed=1").size()),
                  "done coins=41 pos=1 tut=1 claimed=1")
            << joined(first);
        EXPECT_NE(done.find("new_player=1"), std::string::npos) << done;
        cohort = done.substr(done.find("cohort="), std::string("cohort=N").size());
        EXPECT_NE(cohort, "cohort=0");
        const int status = first.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << joined(first);
    }

    GameProcess next;
    std::string error;
    ASSERT_TRUE(next.start(KITE_LAUNCH_SESSION_CHILD, {"report", data.path()}, &error)) << error;
    const std::string done = next.waitForLine("done");
    EXPECT_EQ(done, "done coins=41 pos=1 tut=1 claimed=1 " + cohort + " new_player=0") << joined(next);
    next.wait();
}
} // namespace
} // namespace kite::test
