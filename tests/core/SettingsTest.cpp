// The settings store: values of every kind persist across a restart, and entries of the legacy
// "UserDefault.xml" move into it as their keys are used, without losing a value on the way.
#include "kite/core/files/FileUtils.h"
#include "kite/core/files/UserDefault.h"
#include "oskit/foundation/FileSystem.h"
#include "oskit/foundation/NSPropertyListSerialization.h"
#include "oskit/foundation/NSUserDefaults.h"
#include "tests/support/FileSandboxTest.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using kite::Data;
using kite::UserDefault;
using kite::test::exists;
using kite::test::readFile;

namespace
{
// Runs UserDefault against real files in a scratch folder and checks both what it returns and what
// it leaves on disk. Two files carry the state: the settings file kept by the shared
// NSUserDefaults, and the legacy XML file, which tests write by hand and read back as text. Both
// objects are process-wide, so the fixture resets them around a test, and restart() drops both to
// force a reload. Failures are brought about by making one file operation fail, by writing damaged
// content or, in the last test, by killing a forked writer between the stages of its saves.
class SettingsTest : public kite::test::FileSandboxTest
{
protected:
    void SetUp() override
    {
        // The sandbox has to stand first, because the paths asked for below are worked out from
        // its folders.
        FileSandboxTest::SetUp();
        oskit::NSUserDefaults::resetStandardUserDefaults();
        store = UserDefault::getInstance();
        // The legacy path is computed once per process (in the first test's folder); later tests reuse it.
        legacyPath = UserDefault::getXMLFilePath();
        // The path outlives a single test, so a file left by an earlier one could feed its entries
        // into this test.
        std::remove(legacyPath.c_str());
    }
    void TearDown() override
    {
        // An injected failure that the test did not use up could otherwise hit a file operation of
        // the next test.
        oskit::fs::clearFailures();
        std::remove(legacyPath.c_str());
        // The legacy file lives in the first test's scratch folder (under data/Caches), which writes
        // may have brought back: remove the folders again, up to that scratch folder, if empty.
        std::error_code ignored;
        std::filesystem::path folder = std::filesystem::path(legacyPath).parent_path();
        // Three passes cover Caches, data and the scratch folder above them. remove() takes only
        // an empty folder, and its error_code form reports a full or missing one without throwing.
        for (int level = 0; level < 3; ++level, folder = folder.parent_path())
        {
            std::filesystem::remove(folder, ignored);
        }
        UserDefault::destroyInstance();
        oskit::NSUserDefaults::resetStandardUserDefaults();
        FileSandboxTest::TearDown();
    }
    // A new process: nothing in memory, everything read back from the disk.
    UserDefault* restart()
    {
        UserDefault::destroyInstance();
        oskit::NSUserDefaults::resetStandardUserDefaults();
        // Re-points the member too, because the old pointer is dead once destroyInstance() has
        // run. Tests may go on with either the member or the returned pointer.
        return store = UserDefault::getInstance();
    }
    void writeLegacy(const std::string& entries)
    {
        // The entries go in as they are, without escaping, so callers pass finished XML such as
        // &amp;.
        kite::test::writeFile(legacyPath, "<?xml version=\"1.0\" encoding=\"utf-8\"?><userDefaultRoot>" +
                                              entries + "</userDefaultRoot>");
    }
    std::string legacy() { return readFile(legacyPath); }

    UserDefault* store = nullptr;
    std::string legacyPath;
};

Data bytes(const std::string& text)
{
    Data data;
    data.copyBytes(reinterpret_cast<const unsigned char*>(text.data()), static_cast<ssize_t>(text.size()));
    return data;
}

std::string text(const Data& data)
{
    // The length comes from getSize(), so zero bytes inside the data are kept. Null data reads as
    // an empty string, which a caller cannot tell from data of length zero.
    return data.isNull() ? std::string()
                         : std::string(reinterpret_cast<const char*>(data.getBytes()),
                                       static_cast<size_t>(data.getSize()));
}
} // namespace

TEST_F(SettingsTest, EveryKindPersistsAcrossARestart)
{
    store->setBoolForKey("sound", true);
    store->setIntegerForKey("coins", -42);
    store->setFloatForKey("volume", 0.75f);
    store->setDoubleForKey("time", 1234.5678);
    store->setStringForKey("name", "kite \xE2\x98\x83");
    // The length 3 is needed: the literal starts with a zero byte, and a string built without a
    // length would end there and be empty.
    store->setDataForKey("blob", bytes(std::string("\0\x01\xFF", 3)));
    store->flush();

    UserDefault* again = restart();
    EXPECT_TRUE(again->getBoolForKey("sound", false));
    EXPECT_EQ(again->getIntegerForKey("coins", 0), -42);
    EXPECT_EQ(again->getFloatForKey("volume", 0), 0.75f);
    EXPECT_EQ(again->getDoubleForKey("time", 0), 1234.5678);
    EXPECT_EQ(again->getStringForKey("name", ""), "kite \xE2\x98\x83");
    EXPECT_EQ(text(again->getDataForKey("blob")), std::string("\0\x01\xFF", 3));
}

TEST_F(SettingsTest, UnknownKeysGiveTheDefaultAndDeletedKeysReturnToIt)
{
    // The same key is read first as an integer and then as a string. Had the first read stored its
    // default, the second could return that instead of "dflt".
    EXPECT_EQ(store->getIntegerForKey("missing", 7), 7);
    EXPECT_EQ(store->getStringForKey("missing", "dflt"), "dflt");
    EXPECT_EQ(text(store->getDataForKey("missing", bytes("d"))), "d");
    store->setIntegerForKey("k", 3);
    EXPECT_EQ(store->getIntegerForKey("k", 7), 3);
    store->deleteValueForKey("k");
    EXPECT_EQ(store->getIntegerForKey("k", 7), 7);
    // The deletion has to hold after a reload as well, not only in memory.
    EXPECT_EQ(restart()->getIntegerForKey("k", 7), 7);
}

TEST_F(SettingsTest, NullKeysGiveTheDefaultAndStoreNothing)
{
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(store->getIntegerForKey(nullptr, 4), 4);
    EXPECT_EQ(store->getStringForKey(nullptr, "d"), "d");
    store->setIntegerForKey(nullptr, 1);
    store->deleteValueForKey(nullptr);
    ::testing::internal::GetCapturedStderr();
    // The whole dictionary is checked, since a value could also have landed under some other key,
    // such as an empty one.
    EXPECT_TRUE(oskit::NSUserDefaults::standardUserDefaults().dictionaryRepresentation().empty());
}

TEST_F(SettingsTest, BackgroundFlushSavesWithoutAnExplicitFlush)
{
    store->setIntegerForKey("pos", 12);
    // Calls the background handler directly, in place of the app really being sent to the
    // background.
    oskit::NSUserDefaults::standardUserDefaults().applicationDidEnterBackground();
    EXPECT_EQ(restart()->getIntegerForKey("pos", 0), 12);
}

TEST_F(SettingsTest, LegacyEntriesMoveOverOneByOneAndTheEmptyFileIsDeleted)
{
    writeLegacy("<a>true</a><b>12</b>");
    EXPECT_TRUE(store->getBoolForKey("a", false));
    // Reading a key is what moves it: a has left the file, while b, not asked for yet, is still
    // there.
    EXPECT_EQ(legacy().find("<a>"), std::string::npos);
    EXPECT_NE(legacy().find("<b>12</b>"), std::string::npos);
    EXPECT_EQ(store->getIntegerForKey("b", 0), 12);
    EXPECT_TRUE(exists(legacyPath)) << "an empty root is only noticed by the next lookup";
    // Neither entry has this name. The lookup opens the file, finds the root without children and
    // deletes it.
    EXPECT_EQ(store->getIntegerForKey("other", 5), 5);
    EXPECT_FALSE(exists(legacyPath));

    // With the legacy file gone, both values can now come only from the settings file.
    UserDefault* again = restart();
    EXPECT_TRUE(again->getBoolForKey("a", false));
    EXPECT_EQ(again->getIntegerForKey("b", 0), 12);
}

TEST_F(SettingsTest, LegacyValuesConvertLikeTheOldStore)
{
    writeLegacy("<cap>True</cap><f>2.5</f><d>0.125</d><s>hello &amp; bye</s><blob>QUJD</blob><empty></empty>"
                "<part>12abc</part>");
    // The default is true, so a false result proves that the entry was read and not passed over.
    EXPECT_FALSE(store->getBoolForKey("cap", true)) << "only the exact text true is true";
    EXPECT_EQ(store->getFloatForKey("f", 0), 2.5f);
    EXPECT_EQ(store->getDoubleForKey("d", 0), 0.125);
    EXPECT_EQ(store->getStringForKey("s", ""), "hello & bye");
    EXPECT_EQ(text(store->getDataForKey("blob")), "ABC");
    // This restart also replaces the instance behind store, so the reads below go through the new
    // one.
    EXPECT_EQ(text(restart()->getDataForKey("blob")), "ABC") << "now stored as data";
    // An empty element counts as no value, so the default 9 comes back and not 0.
    EXPECT_EQ(store->getIntegerForKey("empty", 9), 9);
    EXPECT_EQ(legacy().find("<empty"), std::string::npos) << "an empty element is removed";
    EXPECT_EQ(store->getIntegerForKey("part", 0), 12) << "a leading number is read as the C library reads it";
}

TEST_F(SettingsTest, LegacyEntryLeavesTheFileOnlyOnceItsValueIsSaved)
{
    writeLegacy("<coins>12</coins>");
    // A save writes a temporary file and renames it into place, so this makes the save fail at the
    // step that would publish it.
    oskit::fs::failNext(oskit::fs::Op::Rename);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(store->getIntegerForKey("coins", 0), 12);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("cannot save"), std::string::npos) << log;
    // The entry has to stay, because after the failed save the legacy file holds the only copy on
    // disk.
    EXPECT_NE(legacy().find("<coins>12</coins>"), std::string::npos);

    // A restart before anything was saved still finds the value; this time it moves over.
    EXPECT_EQ(restart()->getIntegerForKey("coins", 0), 12);
    EXPECT_EQ(legacy().find("<coins>"), std::string::npos);
    // The legacy entry is gone by now, so this 12 comes from the settings file.
    EXPECT_EQ(restart()->getIntegerForKey("coins", 0), 12);
}

TEST_F(SettingsTest, IntegerReadsOfValuesBeyondTheRangeSaturate)
{
    struct Case
    {
        oskit::NSObject stored;
        int expected;
    };
    // Casting a double such as 1e20 to int is undefined in C++, and cutting 1LL << 40 down to 32
    // bits would give 0, so the read has to clamp. NaN has no nearest limit and gives 0, while
    // -7.9 loses its fraction towards zero and gives -7. Numbers held as text follow the same
    // limits.
    const Case cases[] = {
        {oskit::NSNumber::numberWithDouble(1e20), INT_MAX},
        {oskit::NSNumber::numberWithDouble(-1e20), INT_MIN},
        {oskit::NSNumber::numberWithFloat(3e9f), INT_MAX},
        {oskit::NSNumber::numberWithDouble(std::nan("")), 0},
        {oskit::NSNumber::numberWithDouble(-7.9), -7},
        {oskit::NSNumber::numberWithLongLong(1LL << 40), INT_MAX},
        {oskit::NSNumber::numberWithLongLong(-(1LL << 40)), INT_MIN},
        {oskit::NSObject("1e20"), INT_MAX},
        {oskit::NSObject("-99999999999"), INT_MIN},
    };
    oskit::NSUserDefaults& defaults = oskit::NSUserDefaults::standardUserDefaults();
    for (const Case& c : cases)
    {
        // Written past UserDefault, so that the stored kind is exactly the one in the table and
        // not one picked by a setter.
        defaults.setObject(c.stored, "n");
        // The default 5 is not among the expected values, so a read that fell back to it would
        // show up.
        EXPECT_EQ(store->getIntegerForKey("n", 5), c.expected)
            << c.stored.number().stringValue() << c.stored.string();
    }
}

TEST_F(SettingsTest, LegacyValueThatIsNotANumberStaysInTheFile)
{
    writeLegacy("<coins>lots</coins><ratio>n/a</ratio>");
    // A write to an unrelated key must not disturb the two legacy entries.
    store->setIntegerForKey("other", 1);
    ::testing::internal::CaptureStderr();
    // "lots" has no leading number. The default 3 comes back instead of the 0 a plain C conversion
    // would give, which would look like a real value.
    EXPECT_EQ(store->getIntegerForKey("coins", 3), 3);
    EXPECT_EQ(store->getDoubleForKey("ratio", 0.5), 0.5);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("is not a number"), std::string::npos) << log;
    EXPECT_NE(legacy().find("<coins>lots</coins>"), std::string::npos);
    EXPECT_NE(legacy().find("<ratio>n/a</ratio>"), std::string::npos);
    // The text is still there for a reader of the right kind.
    EXPECT_EQ(store->getStringForKey("coins", ""), "lots");
}

TEST_F(SettingsTest, SettingAKeyDropsItsLegacyEntryAndDeletingLeavesTheLegacyEntry)
{
    writeLegacy("<coins>10</coins><pos>4</pos>");
    // The entry has to go with the write: an old 10 left in the file could later replace the newer
    // 99.
    store->setIntegerForKey("coins", 99);
    EXPECT_EQ(legacy().find("<coins>"), std::string::npos);
    EXPECT_EQ(store->getIntegerForKey("coins", 0), 99);

    store->setIntegerForKey("pos", 5);
    // Puts the entry back by hand, since setting pos has just removed it.
    writeLegacy("<pos>4</pos>");
    // Deletes only the saved 5. The entry in the file is untouched, so the next read takes the 4
    // from there.
    store->deleteValueForKey("pos");
    EXPECT_NE(legacy().find("<pos>4</pos>"), std::string::npos);
    EXPECT_EQ(store->getIntegerForKey("pos", 0), 4) << "the legacy value moves over again";
}

TEST_F(SettingsTest, UndecodableLegacyDataStaysAndTheDefaultIsReturned)
{
    // A single base64 digit carries six bits, too few for one byte, so this text cannot be
    // decoded.
    writeLegacy("<blob>Q===</blob>");
    EXPECT_EQ(text(store->getDataForKey("blob", bytes("fallback"))), "fallback");
    EXPECT_NE(legacy().find("<blob>Q===</blob>"), std::string::npos);
}

TEST_F(SettingsTest, DamagedLegacyFilesAreLoggedAndLeftAlone)
{
    store->setIntegerForKey("coins", 8);
    struct Case
    {
        std::string content;
        const char* message;
    };
    const std::vector<Case> cases = {{"", "can not read xml file"}, {"just text", "read root node error"}};
    for (const auto& c : cases)
    {
        kite::test::writeFile(legacyPath, c.content);
        ::testing::internal::CaptureStderr();
        // The legacy file is opened even though coins is already saved. Its damage costs a log
        // line, and the saved 8 still comes back.
        EXPECT_EQ(store->getIntegerForKey("coins", 0), 8);
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        EXPECT_EQ(legacy(), c.content);
    }
}

TEST_F(SettingsTest, DamagedSettingsFileGivesDefaultsAndIsKept)
{
    store->setIntegerForKey("coins", 8);
    store->flush();
    std::string path = oskit::NSUserDefaults::standardUserDefaults().filePath();
    std::string content = readFile(path);
    // Half of the content stands for a write that was cut short.
    kite::test::writeFile(path, content.substr(0, content.size() / 2));
    ::testing::internal::CaptureStderr();
    // The default 1 differs from the saved 8, so the result shows that nothing was taken from the
    // damaged half.
    EXPECT_EQ(restart()->getIntegerForKey("coins", 1), 1);
    ::testing::internal::GetCapturedStderr();
    // The unreadable file is set aside under a second name, so a later save to the usual path does
    // not cost its content.
    EXPECT_EQ(readFile(path + ".damaged"), content.substr(0, content.size() / 2));
}

TEST_F(SettingsTest, FailedFlushKeepsTheSavedValuesAndSavesLater)
{
    store->setIntegerForKey("coins", 1);
    store->flush();
    store->setIntegerForKey("coins", 2);
    oskit::fs::failNext(oskit::fs::Op::Write);
    ::testing::internal::CaptureStderr();
    store->flush();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot save"), std::string::npos);
    // The failed flush must leave the change pending. Had it been taken as saved, this call would
    // have nothing to write and the restart would read 1.
    oskit::NSUserDefaults::standardUserDefaults().applicationWillTerminate();
    EXPECT_EQ(restart()->getIntegerForKey("coins", 0), 2);
}

// ---- crash safety ------------------------------------------------------------------------------------

namespace
{
// The pipe ends of a writer child: it reports every stage of its writes and waits to be let on.
int g_toParent = -1;
// Both ends are set in the forked child only, so the parent's copies stay at -1.
int g_fromParent = -1;

// Sends the stage as one byte, then blocks in read() until the parent answers, so the child stands
// still at a known stage. If the parent is gone, read() returns 0 and the child ends. _exit()
// skips the exit handlers and stream buffers copied from the parent by fork().
void reportStageAndWait(oskit::fs::WriteStage stage)
{
    const char code = static_cast<char>(stage);
    char go = 0;
    if (::write(g_toParent, &code, 1) != 1 || ::read(g_fromParent, &go, 1) != 1)
    {
        _exit(3);
    }
}

std::string textFor(int counter)
{
    // textFor(27) is 3000 times the letter b followed by 27. The letter changes from one counter
    // to the next and the number closes the text, so a shortened or mixed file does not compare
    // equal.
    return std::string(3000, static_cast<char>('a' + counter % 26)) + std::to_string(counter);
}

// The child: a new process as far as the settings go, saving one value after another until killed.
[[noreturn]] void runSettingsWriter()
{
    // fork() copied the parent's singletons. Dropping them makes the child load what the previous
    // child left on disk.
    UserDefault::destroyInstance();
    oskit::NSUserDefaults::resetStandardUserDefaults();
    // Installed before the first flush, so that the parent can count the stages from the very
    // first one.
    oskit::fs::setWriteStageHook(reportStageAndWait);
    UserDefault* store = UserDefault::getInstance();
    // Goes on from the counter on disk. Without a file the read gives -1, so the first value saved
    // is 0.
    for (int counter = store->getIntegerForKey("counter", -1) + 1; counter < 100000; ++counter)
    {
        // Both values go out in one flush, so a whole file holds a counter and a text that belong
        // together.
        store->setIntegerForKey("counter", counter);
        store->setStringForKey("text", textFor(counter));
        store->flush();
    }
    // Reached only if nobody kills the child. The parent then finds the pipe closed and records a
    // failure.
    _exit(2);
}

size_t temporaryFilesBeside(const std::string& path)
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
    {
        // The comparison is a bool, so a matching name adds 1 and another name adds 0.
        count += entry.path().filename().string().find(".partial-write-") != std::string::npos;
    }
    return count;
}
} // namespace

// A writer is killed at 50 points spread over its writes, each point one stage further on: after k / 7
// whole writes, at stage k % 7 of the next (from before it starts to after the folder is flushed). After
// every kill the file reads back whole, with the values of the last write that reached its rename.
TEST_F(SettingsTest, SettingsFileStaysWholeWhenTheWriterIsKilledAtAnyPoint)
{
    constexpr int kKills = 50;
    const std::string path = oskit::NSUserDefaults::standardUserDefaults().filePath();
    int onDisk = -1; // the counter of the last write renamed into place; -1: no file yet
    for (int kill = 0; kill < kKills; ++kill)
    {
        int toParent[2];
        int fromParent[2];
        ASSERT_EQ(::pipe(toParent), 0);
        ASSERT_EQ(::pipe(fromParent), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            ::close(toParent[0]);
            ::close(fromParent[1]);
            // The child has just closed the parent's ends. With its own copy of the write end of
            // the second pipe still open, its read() would never see the end if the parent
            // stopped.
            g_toParent = toParent[1];
            g_fromParent = fromParent[0];
            runSettingsWriter();
        }
        ::close(toParent[1]);
        ::close(fromParent[0]);
        for (int event = 0;; ++event)
        {
            char stage = 0;
            if (::read(toParent[0], &stage, 1) != 1)
            {
                ADD_FAILURE() << "the writer ended before kill " << kill;
                break;
            }
            // The report comes after the rename, so the new file counts even if the child is
            // killed at this stage. Saved counters rise by one from 0, so counting renames gives
            // the value on disk.
            if (stage == static_cast<char>(oskit::fs::WriteStage::Renamed))
            {
                ++onDisk;
            }
            // Events count from 0. With seven stages to a write, kill 9 lets nine reports pass and
            // strikes at the tenth: one whole write, then the third stage of the next. No answer
            // is sent, so the child is still waiting in the hook when the signal arrives.
            if (event == kill)
            {
                ::kill(child, SIGKILL);
                break;
            }
            // The value of the byte does not matter, since the hook checks only that one arrived.
            const char go = 1;
            ASSERT_EQ(::write(fromParent[1], &go, 1), 1);
        }
        int status = 0;
        // The child must be gone before the file is examined. Waiting also collects its exit
        // state, which has to show the signal and not an exit of its own.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(toParent[0]);
        ::close(fromParent[1]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "kill " << kill;

        // Until the first rename the content exists only under a temporary name, so the real path
        // must still be free.
        if (onDisk < 0)
        {
            EXPECT_FALSE(exists(path)) << "kill " << kill;
            continue;
        }
        std::string error;
        // Parsed directly and not through the store, which answers a damaged file with defaults
        // and would hide the damage.
        auto saved = oskit::NSPropertyListSerialization::propertyListWithContentsOfFile(path, &error);
        ASSERT_TRUE(saved && saved->isDictionary()) << "kill " << kill << ": " << error;
        const oskit::NSObject* counter = saved->objectForKey("counter");
        const oskit::NSObject* text = saved->objectForKey("text");
        ASSERT_TRUE(counter && text) << "kill " << kill;
        EXPECT_EQ(counter->number().intValue(), onDisk) << "kill " << kill;
        EXPECT_EQ(text->string(), textFor(onDisk)) << "kill " << kill;
        // At most the killed write's own temporary file: the next write clears it.
        EXPECT_LE(temporaryFilesBeside(path), 1u) << "kill " << kill;
    }
    // Guards against a run in which hardly any write got as far as its rename.
    EXPECT_GT(onDisk, 5);

    UserDefault* again = restart();
    EXPECT_EQ(again->getIntegerForKey("counter", -1), onDisk);
    // After all the kills an ordinary save must still work and leave no temporary file behind.
    again->setIntegerForKey("counter", onDisk + 1);
    again->flush();
    EXPECT_EQ(temporaryFilesBeside(path), 0u);
}
