// The service record on disk: one JSON object per line, and a process killed while it writes leaves
// only whole lines behind.
#include "oskit/services/ServiceEventLog.h"
#include "oskit/foundation/NSFileManager.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace kite::test
{
namespace
{
// One record written by a fresh process, as the next launch would write it.
::testing::AssertionResult recordFromNextLaunch(const std::string& dataPath, const std::string& name)
{
    const pid_t child = fork();
    if (child < 0)
    {
        return ::testing::AssertionFailure() << "fork failed";
    }
    if (child == 0)
    {
        oskit::setDataDirectory(dataPath);
        oskit::ServiceEventLog::record("analytics", "logEvent", {{"name", name}});
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        return ::testing::AssertionFailure() << "the recording process failed";
    }
    return ::testing::AssertionSuccess();
}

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

    // The kill may have cut the line being written; the next launch's first record leaves whole lines.
    ASSERT_TRUE(recordFromNextLaunch(data.path(), "next launch"));

    const std::string content = readFile(file);
    ASSERT_FALSE(content.empty());
    EXPECT_EQ(content.back(), '\n');
    std::istringstream lines(content);
    std::string line;
    std::vector<std::string> names;
    while (std::getline(lines, line))
    {
        rapidjson::Document document;
        document.Parse(line.c_str(), line.size());
        ASSERT_FALSE(document.HasParseError()) << "line " << names.size();
        ASSERT_TRUE(document.IsObject());
        names.emplace_back(document["fields"]["name"].GetString());
    }
    ASSERT_GT(names.size(), 100u);
    EXPECT_EQ(names.back(), "next launch");
    for (size_t i = 0; i + 1 < names.size(); ++i)
    {
        ASSERT_EQ(names[i], "e\"\\\n\t" + std::to_string(i));
    }
}

// A line cut anywhere, even before its first line break, goes as a whole at the next record.
TEST(ServiceEventLogTest, TheNextRecordCutsATornLine)
{
    TempDirectory data;
    const std::string file = data.path() + "/services/events.jsonl";
    std::filesystem::create_directories(data.path() + "/services");
    const std::string longTorn = "{\"service\":\"x\"" + std::string(9000, ' ');
    for (const std::string& before :
         {std::string("{\"a\":1}\n{\"tor"), std::string("{\"tor"), longTorn, "{\"a\":1}\n" + longTorn})
    {
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << before;
        }
        ASSERT_TRUE(recordFromNextLaunch(data.path(), "n"));
        const std::string kept =
            before.substr(0, before.rfind('\n') == std::string::npos ? 0 : before.rfind('\n') + 1);
        EXPECT_EQ(readFile(file),
                  kept + "{\"service\":\"analytics\",\"event\":\"logEvent\",\"fields\":{\"name\":\"n\"}}\n");
    }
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
// Bytes that are not UTF-8, in a value or a key, reach the file as U+FFFD, so every line stays JSON that a
// reader checking the encoding takes; valid text is kept as it is.
TEST(ServiceEventLogTest, BytesThatAreNotUtf8AreWrittenAsReplacementCharacters)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::string written;
    };
    const std::string replacement = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"a stray continuation byte", "a\x80z", "a" + replacement + "z"},
        {"a sequence cut short", "a\xE2\x82", "a" + replacement + replacement},
        {"an overlong slash", "\xC0\xAF", replacement + replacement},
        {"a surrogate", "\xED\xA0\x80", replacement + replacement + replacement},
        {"past U+10FFFF", "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
        {"valid text", "caf\xC3\xA9 \xF0\x9F\x8E\xAC", "caf\xC3\xA9 \xF0\x9F\x8E\xAC"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempDirectory data;
        oskit::setDataDirectory(data.path());
        oskit::ServiceEventLog::record("analytics", "logEvent", {{"name", c.text}, {c.text, "key"}});
        oskit::setDataDirectory("");
        const std::string line = readFile(data.path() + "/services/events.jsonl");
        rapidjson::Document document;
        document.Parse<rapidjson::kParseValidateEncodingFlag>(line.c_str(), line.size());
        ASSERT_FALSE(document.HasParseError()) << line;
        const rapidjson::Value& fields = document["fields"];
        EXPECT_EQ(std::string(fields["name"].GetString()), c.written);
        EXPECT_TRUE(fields.HasMember(c.written.c_str()));
    }
    oskit::ServiceEventLog::clear();
}
} // namespace
} // namespace kite::test
