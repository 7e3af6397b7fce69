// The service record on disk: one JSON object per line, and a process killed while it writes leaves
// only whole lines behind.
#include "oskit/foundation/NSFileManager.h"
#include "oskit/services/ServiceEventLog.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <csignal>
#include <filesystem>
#include <sched.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace kite::test
{
namespace
{
TEST(ServiceEventLogTest, AProcessKilledWhileRecordingLeavesOnlyWholeLines)
{
    TempDirectory data;
    const std::string file = data.path() + "/services/events.jsonl";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        oskit::setDataDirectory(data.path());
        // Long lines with every kind of character to escape, as fast as the child can write them.
        const std::string text(3000, 'x');
        for (long i = 0;; ++i)
        {
            oskit::ServiceEventLog::record("analytics", "logEvent",
                                           {{"name", "e\"\\\n\t" + std::to_string(i)}, {"padding", text}});
        }
    }
    std::error_code error;
    while (std::filesystem::file_size(file, error) < 2 * 1024 * 1024 || error)
    {
        sched_yield();
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::string content = readFile(file);
    ASSERT_FALSE(content.empty());
    EXPECT_EQ(content.back(), '\n');
    std::istringstream lines(content);
    std::string line;
    long count = 0;
    while (std::getline(lines, line))
    {
        rapidjson::Document document;
        document.Parse(line.c_str(), line.size());
        ASSERT_FALSE(document.HasParseError()) << "line " << count;
        ASSERT_TRUE(document.IsObject());
        EXPECT_EQ(document["fields"]["name"].GetString(), "e\"\\\n\t" + std::to_string(count));
        ++count;
    }
    EXPECT_GT(count, 100);
}

TEST(ServiceEventLogTest, EachEventIsKeptInMemoryAndWrittenAsOneLine)
{
    TempDirectory data;
    oskit::setDataDirectory(data.path());
    oskit::ServiceEventLog::clear();
    oskit::ServiceEventLog::record("ads", "adLoaded", {{"format", "banner"}});
    oskit::ServiceEventLog::record("push", "setDelegate");
    oskit::setDataDirectory("");
    ASSERT_EQ(oskit::ServiceEventLog::events().size(), 2u);
    EXPECT_EQ(oskit::ServiceEventLog::events()[0].field("format"), "banner");
    EXPECT_EQ(readFile(data.path() + "/services/events.jsonl"),
              "{\"service\":\"ads\",\"event\":\"adLoaded\",\"fields\":{\"format\":\"banner\"}}\n"
              "{\"service\":\"push\",\"event\":\"setDelegate\",\"fields\":{}}\n");
    oskit::ServiceEventLog::clear();
}
} // namespace
} // namespace kite::test
