// Coins, position and sound outlive the process that changed them, even when it ends before the game's
// own deferred flush: through the back key (which ends the director) and by SIGTERM. The next process
// reads them back.
#include "tests/support/GameProcess.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <sys/wait.h>

namespace kite::test
{
namespace
{
struct Ending
{
    const char* mode;
    // The raw wait status the ending leaves: the exit code, or the signal.
    bool bySignal;
};

void PrintTo(const Ending& ending, std::ostream* out)
{
    *out << ending.mode;
}

class RestartTest : public testing::TestWithParam<Ending>
{
protected:
    // Runs the restart child in the mode over the test's data folder.
    bool start(GameProcess& process, const std::string& mode)
    {
        std::string error;
        const bool started = process.start(KITE_GAME_RESTART_CHILD, {mode, _data.path()}, &error);
        EXPECT_TRUE(started) << error;
        return started;
    }

    static std::string joined(const GameProcess& process)
    {
        std::string text;
        for (const std::string& line : process.output())
        {
            text += line + "\n";
        }
        return text;
    }

    TempDirectory _data;
};

TEST_P(RestartTest, ChangesMadeJustBeforeTheEndAreReadBackByTheNextProcess)
{
    {
        GameProcess first;
        ASSERT_TRUE(start(first, GetParam().mode));
        EXPECT_EQ(first.waitForLine("unsaved="), "unsaved=1") << "the change was on the disk already";
        ASSERT_EQ(first.waitForLine("changed"), "changed") << joined(first);
        if (GetParam().bySignal)
        {
            first.signal(SIGTERM);
        }
        const int status = first.wait();
        if (GetParam().bySignal)
        {
            ASSERT_TRUE(WIFSIGNALED(status)) << joined(first);
            EXPECT_EQ(WTERMSIG(status), SIGTERM);
        }
        else
        {
            ASSERT_TRUE(WIFEXITED(status)) << joined(first);
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
    }

    GameProcess next;
    ASSERT_TRUE(start(next, "report"));
    EXPECT_EQ(next.waitForLine("coins="), "coins=42 pos=2 sound=0");
    const int status = next.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << joined(next);
}

TEST_F(RestartTest, AFreshInstallReadsTheDefaults)
{
    GameProcess process;
    ASSERT_TRUE(start(process, "report"));
    EXPECT_EQ(process.waitForLine("coins="), "coins=30 pos=0 sound=1");
    process.wait();
}

INSTANTIATE_TEST_SUITE_P(Endings, RestartTest, testing::Values(Ending{"back", false}, Ending{"wait", true}),
                         [](const testing::TestParamInfo<Ending>& info)
                         { return info.param.bySignal ? std::string("SigTerm") : std::string("BackKey"); });
} // namespace
} // namespace kite::test
