// The engine log: whole lines on standard output, bounded retries on formatting errors, and
// console forwarding only through a director that already exists.
#include "kite/core/Log.h"

#include "kite/core/Console.h"
#include "kite/director/Director.h"
#include "tests/support/DirectorDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace kite
{
namespace
{
// Neither format string ends in a newline, so the ones in the expected text are added by log()
// itself, one per call.
TEST(Log, WritesTheFormattedLineWithOneNewline)
{
    ::testing::internal::CaptureStdout();
    log("plain text, 100%% sure");
    log("%d apples and %s", 3, "pears");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "plain text, 100% sure\n3 apples and pears\n");
}

TEST(Log, LinesLongerThanTheFirstBufferAreWrittenWhole)
{
    const std::string longText(40000, 'x');
    ::testing::internal::CaptureStdout();
    // Comparing the whole string of 40,002 characters plus newline catches a cut as well as a line
    // split in two.
    log("<%s>", longText.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "<" + longText + ">\n");
}

// The bound matters because a larger buffer never cures this error: a loop that only grew the
// buffer would not end.
TEST(Log, FormattingErrorsAreRetriedABoundedNumberOfTimes)
{
    // A wide character the C locale cannot encode: vsnprintf fails at every buffer size.
    const wchar_t unencodable[] = {wchar_t(0x4e2d), 0};
    ::testing::internal::CaptureStdout();
    log("%ls", unencodable);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("formatting failed"), std::string::npos);
    EXPECT_EQ(out.back(), '\n');
}

TEST(Log, LoggingWithoutADirectorNeverCreatesOne)
{
    // A director left by an earlier test would hide the result, so it is removed first.
    test::destroyDirectorForTests();
    ::testing::internal::CaptureStdout();
    std::thread worker([] { log("from a worker"); });
    worker.join();
    log("from the main thread");
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(Director::getInstanceIfExists(), nullptr);
}

// Adds nothing to the fixture; it only gives these tests their own suite name.
class LogToConsole : public test::DirectorGLTest
{
};

TEST_F(LogToConsole, LinesReachTheConsoleOnlyWhileForwardingIsOn)
{
    Console* console = Director::getInstance()->getConsole();
    ::testing::internal::CaptureStdout();
    log("before");
    console->setForwardingLog(true);
    std::thread worker([] { log("worker %d", 1); });
    // Joining before the next log() fixes the order of the two forwarded lines, which the
    // comparison depends on.
    worker.join();
    log("main");
    console->setForwardingLog(false);
    log("after");
    ::testing::internal::GetCapturedStdout();
    // Lines are queued with their newline. "before" and "after" fall outside the forwarding window
    // and must be absent.
    const std::list<std::string> lines = console->takePendingLogLines();
    EXPECT_EQ(lines, (std::list<std::string>{"worker 1\n", "main\n"}));
}
} // namespace
} // namespace kite
