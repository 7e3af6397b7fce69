// The atomic write: what it leaves in the folder (leftovers of killed writes are cleared, nothing of
// anyone else is touched) and a failed flush of the folder.
#include "oskit/foundation/FileSystem.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using kite::test::TempDirectory;

namespace
{
std::vector<std::string> folderEntries(const TempDirectory& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The pid of a process that has ended and been reaped.
pid_t endedProcess()
{
    pid_t child = fork();
    if (child == 0)
    {
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

bool write(const std::string& path, const std::string& text)
{
    return oskit::fs::writeFileAtomically(path, text.data(), text.size());
}
} // namespace

TEST(AtomicWriteTest, NextWriteInTheFolderClearsWhatKilledWritesLeftAndNothingElse)
{
    TempDirectory dir;
    const pid_t ended = endedProcess();
    ASSERT_GT(ended, 0);
    const std::string self = std::to_string(getpid());
    const std::string suffix = ".partial-write-";
    const std::vector<std::string> leftovers = {
        "settings.plist" + suffix + std::to_string(ended) + "-0",
        "other.plist" + suffix + std::to_string(ended) + "-17",
        // This process's pid, no write of it in progress: a writer before a restart that reused the pid.
        "settings.plist" + suffix + self + "-999999",
    };
    const std::vector<std::string> kept = {
        // A live writer (the test runner's parent, or init) may still finish its write.
        "settings.plist" + suffix + std::to_string(getppid()) + "-3",
        // Not the writer's pattern.
        "notes" + suffix + "x-1",
        "notes" + suffix + std::to_string(ended),
        suffix + std::to_string(ended) + "-1",
        "notes.txt",
    };
    for (const std::string& name : leftovers)
    {
        kite::test::writeFile(dir / name, "torn");
    }
    for (const std::string& name : kept)
    {
        kite::test::writeFile(dir / name, "mine");
    }

    ASSERT_TRUE(write(dir / "settings.plist", "whole"));
    std::vector<std::string> expected = kept;
    expected.push_back("settings.plist");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folderEntries(dir), expected);
    EXPECT_EQ(kite::test::readFile(dir / "settings.plist"), "whole");
}

TEST(AtomicWriteTest, FailedFolderFlushIsReportedWithTheNewFileInPlace)
{
    TempDirectory dir;
    ASSERT_TRUE(write(dir / "f", "old"));
    oskit::fs::failNext(oskit::fs::Op::SyncFolder, 1, EIO);
    errno = 0;
    EXPECT_FALSE(write(dir / "f", "new"));
    EXPECT_EQ(errno, EIO);
    oskit::fs::clearFailures();
    EXPECT_EQ(kite::test::readFile(dir / "f"), "new");
    EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"f"});
}

// A bounded read trusts nothing the file reports: files of /proc report 0 bytes and fail or never end,
// a fifo would block, a folder has nothing to read.
TEST(BoundedReadTest, EndsAtTheLimitOrTheFirstFailureAndNeverBlocks)
{
    TempDirectory dir;
    const std::string small = dir.path() + "/small";
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_TRUE(oskit::fs::writeFileAtomically(small, "0123456789", 10));
    ASSERT_TRUE(oskit::fs::writeFileAtomically(dir.path() + "/empty", "", 0));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    using oskit::fs::ReadResult;
    struct Case
    {
        std::string path;
        std::size_t limit;
        ReadResult result;
        std::size_t bytes;
    };
    const std::vector<Case> cases = {
        {small, 10, ReadResult::Read, 10},
        {small, 9, ReadResult::TooLarge, 0},
        {dir.path() + "/empty", 10, ReadResult::Read, 0},
        {dir.path() + "/missing", 10, ReadResult::NotFound, 0},
        {dir.path(), 10, ReadResult::NotFound, 0},
        {fifo, 10, ReadResult::NotFound, 0},
        {"/dev/zero", 10, ReadResult::NotFound, 0},
        // Reported as regular files of 0 bytes.
        {"/proc/self/mem", 1 << 20, ReadResult::Failed, 0},
        {"/proc/self/pagemap", 1 << 20, ReadResult::TooLarge, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        std::vector<std::uint8_t> bytes{1, 2, 3};
        EXPECT_EQ(oskit::fs::readFile(c.path, c.limit, bytes), c.result);
        EXPECT_EQ(bytes.size(), c.bytes);
    }
}
