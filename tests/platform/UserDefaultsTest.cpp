// User defaults: persistence across a restart, Foundation's cross-type reads, damaged files and failed
// saves, and the automatic flushes.
#include "oskit/foundation/FileSystem.h"
#include "oskit/foundation/NSBundle.h"
#include "oskit/foundation/NSFileManager.h"
#include "oskit/foundation/NSUserDefaults.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

using oskit::NSNumber;
using oskit::NSObject;
using oskit::NSUserDefaults;

namespace
{
// Runs the settings store against a temporary data folder, changing values through its setters and
// then checking them in memory, in the file, or after a simulated restart. The store is one shared
// object behind standardUserDefaults(), so the fixture points the data directory at its own folder
// before dropping that object, and undoes both after the test. A value read after restart() must
// therefore have come from the file. Two plain tests at the end cover the standard directories and
// bundle lookups, which also rest on process-wide paths and so put them back.
class UserDefaultsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        oskit::setDataDirectory(dir.path());
        NSUserDefaults::resetStandardUserDefaults();
    }
    void TearDown() override
    {
        // An injected file failure that a test did not use up would otherwise hit the next test's
        // file operations.
        oskit::fs::clearFailures();
        NSUserDefaults::resetStandardUserDefaults();
        oskit::setDataDirectory("");
    }
    // What a new process would see: the in-memory store is dropped and the file read again.
    NSUserDefaults& restart()
    {
        NSUserDefaults::resetStandardUserDefaults();
        return NSUserDefaults::standardUserDefaults();
    }

    // googletest builds a new fixture for each test, so no settings file carries over. As a member
    // it outlives TearDown(), which still runs with the folder in place.
    kite::test::TempDirectory dir;
};
} // namespace

TEST_F(UserDefaultsTest, EveryKindSurvivesARestartAfterSynchronize)
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(defaults.filePath().rfind(dir.path(), 0), 0u) << "the file lives in the data folder";
    defaults.setBool(true, "bool");
    // Below the 32-bit minimum of -2147483648, so a save or read through a 32-bit integer would
    // change it.
    defaults.setInteger(-9000000000LL, "integer");
    // Neither 0.1f nor 0.1 is exact in binary, and the reads below compare with plain equality, so
    // the file must hold enough digits to restore the same bits.
    defaults.setFloat(0.1f, "float");
    defaults.setDouble(0.1, "double");
    defaults.setObject(NSObject("text"), "string");
    // The leading zero byte would end the data at once if it were handled as a C string.
    defaults.setObject(NSObject(oskit::NSData{0, 1, 2}), "data");
    ASSERT_TRUE(defaults.synchronize());

    NSUserDefaults& again = restart();
    EXPECT_TRUE(again.boolForKey("bool"));
    EXPECT_EQ(again.integerForKey("integer"), -9000000000LL);
    EXPECT_EQ(again.floatForKey("float"), 0.1f);
    EXPECT_EQ(again.doubleForKey("double"), 0.1);
    EXPECT_EQ(again.stringForKey("string"), "text");
    EXPECT_EQ(again.dataForKey("data"), (oskit::NSData{0, 1, 2}));
}

TEST_F(UserDefaultsTest, WhitespaceKeysAndValuesSurviveARestart)
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    // An empty key is a valid key, distinct from the blank ones below.
    defaults.setObject(NSObject(" "), "");
    defaults.setObject(NSObject("\n"), " ");
    defaults.setObject(NSObject("\t \r\n"), "\t");
    ASSERT_TRUE(defaults.synchronize());

    NSUserDefaults& again = restart();
    // Trimming on load would fold the three keys into one, so the count is checked before the
    // values.
    EXPECT_EQ(again.dictionaryRepresentation().size(), 3u);
    EXPECT_EQ(again.stringForKey(""), " ");
    EXPECT_EQ(again.stringForKey(" "), "\n");
    EXPECT_EQ(again.stringForKey("\t"), "\t \r\n");
}

TEST_F(UserDefaultsTest, BackgroundAndPeriodicHooksSaveWithoutAnExplicitSynchronize)
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setInteger(1, "a");
    defaults.applicationDidEnterBackground();
    EXPECT_EQ(restart().integerForKey("a"), 1);

    // Fetched again because restart() dropped the store that the earlier reference named.
    NSUserDefaults& periodic = NSUserDefaults::standardUserDefaults();
    periodic.setAutoSaveInterval(5.0);
    periodic.setInteger(2, "a");
    periodic.periodicFlush(100.0); // notes when the change was first seen
    // Only 4.9 s after the change was noted at 100.0, short of the 5 s interval, so it stays
    // unsaved. At 105.0 the interval is exactly reached, which is enough to save.
    periodic.periodicFlush(104.9);
    EXPECT_TRUE(periodic.hasUnsavedChanges());
    periodic.periodicFlush(105.0);
    EXPECT_FALSE(periodic.hasUnsavedChanges());
    EXPECT_EQ(restart().integerForKey("a"), 2);
}

TEST_F(UserDefaultsTest, ChangesReachTheDiskWhenTheProcessExitsWithoutSynchronize)
{
    // The child works on its own copy of memory, so the parent can learn the value only from the
    // file.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        NSUserDefaults::standardUserDefaults().setInteger(77, "coins");
        // std::exit runs exit handlers and static destructors, which _exit would skip, but does
        // not destroy the fixture. It also keeps the child from running on into the parent's
        // checks.
        std::exit(0);
    }
    int status = 0;
    // Waiting first ensures the child has finished writing before the file is read; WIFEXITED then
    // rules out death by a signal.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(restart().integerForKey("coins"), 77);
}

TEST_F(UserDefaultsTest, CrossTypeReadsFollowFoundation)
{
    NSUserDefaults& d = NSUserDefaults::standardUserDefaults();
    d.setObject(NSObject("12abc"), "numericText");
    d.setObject(NSObject("YES"), "yesText");
    d.setObject(NSObject("TRUE"), "trueText");
    d.setObject(NSObject("no"), "noText");
    d.setObject(NSObject("yesterday"), "yesPrefix");
    d.setObject(NSObject("2.75"), "realText");
    d.setObject(NSNumber::numberWithDouble(3.9), "real");
    d.setObject(NSNumber::numberWithInt(7), "seven");
    d.setObject(NSObject(oskit::NSData{1}), "blob");

    // Leading digits count and the rest is ignored: "12abc" reads as 12, and being non-zero it is
    // also true as a bool.
    EXPECT_EQ(d.integerForKey("numericText"), 12);
    EXPECT_TRUE(d.boolForKey("numericText"));
    EXPECT_TRUE(d.boolForKey("yesText"));
    EXPECT_TRUE(d.boolForKey("trueText"));
    EXPECT_FALSE(d.boolForKey("noText"));
    // The whole word has to match; starting with "yes" is not enough.
    EXPECT_FALSE(d.boolForKey("yesPrefix"));
    EXPECT_EQ(d.integerForKey("realText"), 2);
    EXPECT_EQ(d.doubleForKey("realText"), 2.75);
    // Fractions are cut off, not rounded: 3.9 gives 3, as the text "2.75" gives 2 above.
    EXPECT_EQ(d.integerForKey("real"), 3);
    EXPECT_EQ(d.stringForKey("seven"), "7");
    // Numbers turn into text, but data converts to neither text nor number, and a number does not
    // convert to data.
    EXPECT_FALSE(d.stringForKey("blob"));
    EXPECT_FALSE(d.dataForKey("seven"));
    EXPECT_EQ(d.integerForKey("blob"), 0);
    EXPECT_FALSE(d.boolForKey("missing"));
    EXPECT_FALSE(d.objectForKey("missing"));
}

TEST_F(UserDefaultsTest, DamagedFileIsKeptAsideAndTheStoreStartsEmpty)
{
    std::string path = NSUserDefaults::standardUserDefaults().filePath();
    // Cut off inside the integer element. The key and a digit are readable, yet the checks below
    // expect no partial value to be salvaged.
    kite::test::writeFile(path, "<plist><dict><key>coins</key><integer>5");
    ::testing::internal::CaptureStderr();
    NSUserDefaults& defaults = restart();
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("damaged settings file"), std::string::npos) << log;
    EXPECT_FALSE(defaults.objectForKey("coins"));
    EXPECT_EQ(kite::test::readFile(path + ".damaged"), "<plist><dict><key>coins</key><integer>5");

    // The damaged file must not block later saves to the same path.
    defaults.setInteger(3, "coins");
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(restart().integerForKey("coins"), 3);
}

TEST_F(UserDefaultsTest, EveryDamagedFileIsKeptUpToABoundThatKeepsTheFirstAndTheNewest)
{
    // Each launch finds the settings damaged again, after the player saved something new.
    const std::string path = NSUserDefaults::standardUserDefaults().filePath();
    // The launch number ends the text, so a copy's content tells which launch it came from.
    auto damaged = [](int launch)
    { return "<plist><dict><key>coins</key><integer>" + std::to_string(launch); };
    // The first copy has no number: 1 gives ".damaged", 2 gives ".damaged.2".
    auto copy = [&](int number)
    { return path + ".damaged" + (number == 1 ? "" : "." + std::to_string(number)); };
    auto kept = [&]
    {
        std::vector<std::string> copies;
        // Stops at the first missing number, so a gap in the numbering would shorten the list and
        // fail the comparison.
        for (int number = 1; kite::test::exists(copy(number)); ++number)
        {
            copies.push_back(kite::test::readFile(copy(number)));
        }
        return copies;
    };
    for (int launch = 1; launch <= 10; ++launch)
    {
        // A good save comes first, so each round damages a file that the store had just written in
        // full.
        NSUserDefaults::standardUserDefaults().setInteger(launch, "coins");
        ASSERT_TRUE(NSUserDefaults::standardUserDefaults().synchronize());
        kite::test::writeFile(path, damaged(launch));
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(restart().objectForKey("coins")) << launch;
        ::testing::internal::GetCapturedStderr();
        if (launch == 2)
        {
            EXPECT_EQ(kept(), (std::vector<std::string>{damaged(1), damaged(2)}));
        }
    }
    // Ten damaged files leave eight copies: the first keeps its place, the seven newest (4 to 10)
    // follow in order, and 2 and 3 are gone.
    const std::vector<std::string> expected = {damaged(1), damaged(4), damaged(5), damaged(6),
                                               damaged(7), damaged(8), damaged(9), damaged(10)};
    EXPECT_EQ(kept(), expected);
}

TEST_F(UserDefaultsTest, FailedSaveIsReportedKeepsTheOldFileAndIsRetried)
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setInteger(1, "coins");
    ASSERT_TRUE(defaults.synchronize());
    std::string before = kite::test::readFile(defaults.filePath());

    defaults.setInteger(2, "coins");
    // Fails one rename only, so the second synchronize() below can succeed without clearing
    // anything.
    oskit::fs::failNext(oskit::fs::Op::Rename);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot save"), std::string::npos);
    EXPECT_EQ(kite::test::readFile(defaults.filePath()), before);
    // The change must stay marked as unsaved, or the retry would have nothing to write and the
    // restart would still read 1.
    EXPECT_TRUE(defaults.hasUnsavedChanges());

    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(restart().integerForKey("coins"), 2);
}

TEST_F(UserDefaultsTest, SettingNullRemovesTheKey)
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setInteger(4, "k");
    defaults.setObject(NSObject(), "k");
    EXPECT_FALSE(defaults.objectForKey("k"));
    // Set again so that removeObjectForKey() has a key to remove; the restart then shows that the
    // removal reached the file too.
    defaults.setInteger(4, "k");
    defaults.removeObjectForKey("k");
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_FALSE(restart().objectForKey("k"));
}

TEST(StandardDirectoriesTest, FollowTheDataFolderAndExist)
{
    kite::test::TempDirectory dir;
    // The trailing slash must not double up in the results, which are expected with a single one.
    oskit::setDataDirectory(dir.path() + "/");
    using oskit::NSSearchPathDirectory;
    auto documents = oskit::NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory::NSDocumentDirectory,
                                                                oskit::NSUserDomainMask, true);
    auto caches = oskit::NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory::NSCachesDirectory,
                                                             oskit::NSUserDomainMask, true);
    // Restored before the assertions, since a failing ASSERT leaves the test at once and would
    // skip it.
    oskit::setDataDirectory("");
    ASSERT_EQ(documents.size(), 1u);
    ASSERT_EQ(caches.size(), 1u);
    EXPECT_EQ(documents[0], dir.path() + "/Documents");
    EXPECT_EQ(caches[0], dir.path() + "/Caches");
    bool isDirectory = false;
    // The test creates no Documents folder itself, so it has to exist as a result of the calls
    // above.
    EXPECT_TRUE(oskit::NSFileManager::defaultManager().fileExistsAtPath(documents[0], &isDirectory));
    EXPECT_TRUE(isDirectory);
}

TEST(BundleTest, FindsResourcesAndRefusesNamesThatClimbOut)
{
    kite::test::TempDirectory dir;
    kite::test::writeFile(dir / "bundle/fonts/a.ttf", "font");
    kite::test::writeFile(dir / "secret.txt", "secret");
    oskit::NSBundle::setMainBundlePath(dir / "bundle");
    oskit::NSBundle& bundle = oskit::NSBundle::mainBundle();
    EXPECT_EQ(bundle.pathForResource("a.ttf", "", "fonts/"), dir / "bundle/fonts/a.ttf");
    // Name and extension may come joined or apart, and the folder with or without its slash; both
    // forms give the same path.
    EXPECT_EQ(bundle.pathForResource("a", "ttf", "fonts"), dir / "bundle/fonts/a.ttf");
    EXPECT_EQ(bundle.pathForResource("b.ttf", "", "fonts/"), "");
    // This file does exist one level above the bundle, so the empty result is a refusal and not a
    // failed search.
    EXPECT_EQ(bundle.pathForResource("secret.txt", "", "../"), "");
    EXPECT_EQ(bundle.pathForResource("../secret.txt", "", "fonts/"), "");
    // Climbing is allowed while the result stays inside the bundle, and the path comes back with
    // its ".." left in.
    EXPECT_EQ(bundle.pathForResource("../fonts/a.ttf", "", "fonts/"), dir / "bundle/fonts/../fonts/a.ttf");
    EXPECT_NE(bundle.pathForDirectory("fonts/"), "");
    EXPECT_EQ(bundle.pathForDirectory("fonts/a.ttf"), "");
    oskit::NSBundle::setMainBundlePath("");
}
