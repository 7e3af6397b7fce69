// File access: name resolution over search paths and resolution directories, reads, atomic writes, value
// maps and vectors as property lists, zip members, and directory operations.
#include "kite/core/files/FileUtils.h"
#include "kite/platform/ios/FileUtilsApple.h"
#include "oskit/foundation/FileSystem.h"
#include "oskit/foundation/NSBundle.h"
#include "oskit/foundation/NSFileManager.h"
#include "tests/support/FileSandboxTest.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using kite::Data;
using kite::FileUtils;
using kite::Value;
using kite::ValueMap;
using kite::ValueVector;
using kite::test::readFile;
using kite::test::writeFile;

namespace
{
// Checks how file names become full paths and what reads, writes and directory calls do with them,
// using a bundle folder and a data folder in a temporary sandbox. A relative name goes through the
// lookup dictionary, then through search paths and resolution directories, and a hit is kept in a
// cache. Names with a leading slash skip that search. One shared object holds the paths, the
// dictionary and the cache, so a test that changes files behind its back has to purge the cache.
// Write errors are produced by making the next file operation of a given kind fail.
class FileUtilsTest : public kite::test::FileSandboxTest
{
protected:
    void SetUp() override
    {
        FileSandboxTest::SetUp();
        fu = FileUtils::getInstance();
        // Fatal on purpose: after a fatal failure in SetUp the test body is skipped, so no test
        // runs with a null pointer.
        ASSERT_NE(fu, nullptr);
    }

    FileUtils* fu = nullptr;
};

// A zip built in-process; `lie` rewrites the recorded size or checksum of the member after the fact.
enum class Lie
{
    None,
    // The recorded size is 10 bytes more than the member really holds, so a full read comes up
    // short.
    Size,
    // The content is intact but its recorded checksum has one bit flipped.
    Checksum,
    // Claims 3 GiB for a few dozen bytes, which is more than a signed 32-bit size can hold.
    HugeSize,
};

// Returns void because the ASSERT macros need it. A failure leaves this function alone, and the
// calling test goes on with whatever archive is on disk.
void makeZip(const std::string& path, const std::string& member, const std::string& content,
             Lie lie = Lie::None)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    zip_fileinfo info{};
    // Stored raw, so the sizes and checksum written at close are exactly what we say.
    ASSERT_EQ(
        zipOpenNewFileInZip2_64(zip, member.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1, 1),
        ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())), ZIP_OK);
    // A raw member gets its size and checksum from the closing call, so both are computed here and
    // can then be falsified.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()));
    ZPOS64_T size = content.size();
    if (lie == Lie::Size)
    {
        size += 10;
    }
    else if (lie == Lie::Checksum)
    {
        // Flipping a single bit guarantees a different value, whatever the content is.
        crc ^= 1;
    }
    else if (lie == Lie::HugeSize)
    {
        size = 3ull << 30;
    }
    ASSERT_EQ(zipCloseFileInZipRaw64(zip, size, crc), ZIP_OK);
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}
} // namespace

// ---- resolution ------------------------------------------------------------------------------------

TEST_F(FileUtilsTest, LaunchSearchPathsLeaveTheRootLast)
{
    fu->setSearchPaths({"sprite_frames", "textures"});
    // Each path gets a trailing slash so that names can be appended directly, and the empty entry
    // stands for the root. The original list keeps the strings just as they were given.
    EXPECT_EQ(fu->getSearchPaths(), (std::vector<std::string>{"sprite_frames/", "textures/", ""}));
    EXPECT_EQ(fu->getOriginalSearchPaths(), (std::vector<std::string>{"sprite_frames", "textures"}));
    fu->setSearchPaths({});
    // An empty list still leaves the root, so plain names can be found without any search path.
    EXPECT_EQ(fu->getSearchPaths(), (std::vector<std::string>{""}));
    // The root given explicitly is not added a second time.
    fu->setSearchPaths({"a", ""});
    EXPECT_EQ(fu->getSearchPaths(), (std::vector<std::string>{"a/", ""}));
}

TEST_F(FileUtilsTest, ResolutionOrderKeepsOrAddsTheEmptyEntry)
{
    fu->setResolutionOrder({"hd"});
    // The empty entry stands for files outside any resolution directory. It is appended when the
    // caller leaves it out.
    EXPECT_EQ(fu->getResolutionOrder(), (std::vector<std::string>{"hd/", ""}));
    fu->setResolutionOrder({"hd", "", "sd"});
    // Given explicitly, the empty entry keeps its place: here plain files are tried before those
    // in "sd/".
    EXPECT_EQ(fu->getResolutionOrder(), (std::vector<std::string>{"hd/", "", "sd/"}));
    // The flag puts the new directory in front, so it is tried before the ones already there.
    fu->addResolutionOrder("xl", true);
    EXPECT_EQ(fu->getResolutionOrder().front(), "xl/");
}

TEST_F(FileUtilsTest, CandidatesGoSearchPathOuterResolutionInner)
{
    // For "x.png" the candidates are A/hd/x.png, A/x.png, B/hd/x.png, B/x.png and then the same
    // pair under the root. A plain file in an earlier search path therefore beats an "hd" one in a
    // later path, as the second case shows.
    fu->setSearchPaths({"A", "B"});
    fu->setResolutionOrder({"hd"});
    struct Case
    {
        std::vector<std::string> present;
        // When the name has a folder, the resolution directory goes between folder and file:
        // "ui/b.png" is looked for as A/ui/hd/b.png, not as A/hd/ui/b.png.
        std::string request;
        // Relative to the bundle; an empty string means that no candidate exists.
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"A/hd/x.png", "A/x.png", "B/hd/x.png", "B/x.png"}, "x.png", "A/hd/x.png"},
        {{"A/x.png", "B/hd/x.png"}, "x.png", "A/x.png"},
        {{"B/hd/x.png", "B/x.png"}, "x.png", "B/hd/x.png"},
        {{"B/x.png"}, "x.png", "B/x.png"},
        {{"A/ui/b.png", "A/ui/hd/b.png"}, "ui/b.png", "A/ui/hd/b.png"},
        {{"x.png"}, "x.png", "x.png"}, // the root comes last
        {{}, "x.png", ""},
    };
    for (const auto& c : cases)
    {
        // Empties the bundle so that files of an earlier case cannot satisfy this one.
        std::filesystem::remove_all(bundle(""));
        std::filesystem::create_directories(bundle(""));
        for (const auto& file : c.present)
        {
            writeFile(bundle(file), file);
        }
        // The requests repeat the same names, so without this a cached path from an earlier case
        // would be returned for files that are gone.
        fu->purgeSearchCache();
        // An empty result must stay empty, since bundle("") would name the bundle folder itself.
        std::string expected = c.expected.empty() ? "" : bundle(c.expected);
        EXPECT_EQ(fu->fullPathForFilename(c.request), expected) << c.request << " with " << c.present.size();
    }
}

TEST_F(FileUtilsTest, CachedPathsOutliveTheFileUntilTheCacheIsEmptied)
{
    writeFile(bundle("a.png"), "a");
    std::string found = fu->fullPathForFilename("a.png");
    ASSERT_EQ(found, bundle("a.png"));
    // From here on the answers come from the cache alone. The path is returned although nothing is
    // there any more, so a cached path does not prove that the file exists.
    std::filesystem::remove(bundle("a.png"));
    EXPECT_EQ(fu->fullPathForFilename("a.png"), found);
    fu->addResolutionOrder("hd");
    EXPECT_EQ(fu->fullPathForFilename("a.png"), found) << "adding a resolution keeps the cache";
    // Setting an order may empty the cache, but setting the one already in force must not.
    fu->setResolutionOrder(fu->getResolutionOrder());
    EXPECT_EQ(fu->fullPathForFilename("a.png"), found) << "the same order keeps the cache";
    EXPECT_EQ(fu->getFullPathCache().at("a.png"), found);
    fu->purgeSearchCache();
    EXPECT_EQ(fu->fullPathForFilename("a.png"), "");
    // A missing name is searched again each time, so a file that appears later is found.
    writeFile(bundle("a.png"), "a");
    EXPECT_EQ(fu->fullPathForFilename("a.png"), found);
}

TEST_F(FileUtilsTest, EmptyAndAbsoluteNamesAreNotSearched)
{
    EXPECT_EQ(fu->fullPathForFilename(""), "");
    // An absolute name is returned as it came, whether or not the file exists. Callers that need
    // to know must use isFileExist, which does look at the disk.
    EXPECT_EQ(fu->fullPathForFilename("/no/such/file"), "/no/such/file");
    EXPECT_FALSE(fu->isAbsolutePath(""));
    EXPECT_TRUE(fu->isAbsolutePath("/x"));
    EXPECT_FALSE(fu->isFileExist("/no/such/file"));
    EXPECT_FALSE(fu->isFileExist(""));
}

TEST_F(FileUtilsTest, LookupDictionaryRedirectsAndIsCachedUnderTheRequestedName)
{
    writeFile(bundle("b.png"), "b");
    // "a.png" itself is not in the bundle, so the only way to an answer is the redirection to
    // "b.png".
    fu->setFilenameLookup(ValueMap{{"a.png", Value("b.png")}});
    EXPECT_EQ(fu->fullPathForFilename("a.png"), bundle("b.png"));
    // The key is the name the caller asked for, so a repeated request does not need the dictionary
    // again.
    EXPECT_EQ(fu->getFullPathCache().count("a.png"), 1u);
    // Takes the folder of the second argument, "fonts/", and adds the looked-up name. No search is
    // made: fonts/b.png does not exist in the bundle.
    EXPECT_EQ(fu->fullPathFromRelativeFile("a.png", "fonts/title.fnt"), "fonts/b.png");
    // "title.fnt" has no folder, so nothing is put in front, and "c.png" has no dictionary entry,
    // so it stays as it is.
    EXPECT_EQ(fu->fullPathFromRelativeFile("c.png", "title.fnt"), "c.png");
}

TEST_F(FileUtilsTest, LookupFileInstallsOnlyVersionOne)
{
    auto lookupFile = [](int version)
    {
        return "<plist><dict><key>metadata</key><dict><key>version</key><integer>" + std::to_string(version) +
               "</integer></dict><key>filenames</key><dict><key>a.png</key><string>b.png</string></dict></"
               "dict></plist>";
    };
    writeFile(bundle("b.png"), "b");
    writeFile(bundle("v2.plist"), lookupFile(2));
    writeFile(bundle("v1.plist"), lookupFile(1));
    // Here "metadata" is a string where a dictionary is expected, so there is no version to read
    // and the file must be turned down without a crash.
    writeFile(bundle("broken.plist"), "<plist><dict><key>metadata</key><string>x</string></dict></plist>");
    // The refused files are loaded first. If either had been installed, "a.png" would already be
    // redirected at the first check.
    fu->loadFilenameLookupFile("v2.plist");
    fu->loadFilenameLookupFile("broken.plist");
    EXPECT_EQ(fu->lookupFilename("a.png"), "a.png");
    fu->loadFilenameLookupFile("v1.plist");
    EXPECT_EQ(fu->lookupFilename("a.png"), "b.png");
}

TEST_F(FileUtilsTest, BundleDirectoriesAreFoundThroughTheSearchPaths)
{
    std::filesystem::create_directories(bundle("textures/ui/hd"));
    std::filesystem::create_directories(bundle("fonts"));
    // "ui" can be found only through this search path, while "fonts" is found through the root
    // that is added at the end.
    fu->setSearchPaths({"textures"});
    fu->setResolutionOrder({"hd"});
    EXPECT_TRUE(fu->isDirectoryExist("fonts"));
    EXPECT_TRUE(fu->isDirectoryExist("ui"));
    EXPECT_TRUE(fu->isDirectoryExist("ui")) << "answered again from the cache";
    EXPECT_FALSE(fu->isDirectoryExist("missing"));
    // The resolution directory below the folder is part of the result, because textures/ui/hd
    // exists and "hd/" is tried before the plain folder. The result ends in a slash.
    EXPECT_EQ(fu->fullPathForDirectory("ui"), bundle("textures/ui/hd/"));
    EXPECT_TRUE(fu->isDirectoryExist(bundle("fonts")));
    EXPECT_FALSE(fu->isDirectoryExist(bundle("missing")));

    // A cached folder is tested again by isDirectoryExist, but not by fullPathForDirectory.
    std::filesystem::remove_all(bundle("textures/ui"));
    EXPECT_FALSE(fu->isDirectoryExist("ui"));
    EXPECT_EQ(fu->fullPathForDirectory("ui"), bundle("textures/ui/hd/"));
}

// ---- reading ---------------------------------------------------------------------------------------

TEST_F(FileUtilsTest, ReadStatusesNameWhatWentWrong)
{
    writeFile(bundle("empty.txt"), "");
    std::filesystem::create_directories(bundle("folder"));
    std::string text;
    // An empty file is a successful read with an empty result, so the status and not the length
    // tells success from failure.
    EXPECT_EQ(fu->getContents("empty.txt", &text), FileUtils::ReadStatus::Ok);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(fu->getContents(bundle("folder"), &text), FileUtils::ReadStatus::NotRegularFile);
    EXPECT_EQ(fu->getContents("nowhere.txt", &text), FileUtils::ReadStatus::NoFile);
    EXPECT_EQ(fu->getContents("", &text), FileUtils::ReadStatus::NoFile);
    // An absolute name skips the search and fails when the file is read, hence ReadError. A
    // relative name that no search path can supply gives NoFile.
    EXPECT_EQ(fu->getContents("/no/such/file", &text), FileUtils::ReadStatus::ReadError);
}

TEST_F(FileUtilsTest, SocketsAndPipesAreNotRegularFiles)
{
    const std::string socketPath = dir / "s";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // Zeroed so that the path copied in below is followed by a terminating zero.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, which leaves one byte of sun_path for that zero. A long temporary path stops
    // the test here instead of overrunning the array.
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    // Binding is what creates the socket's entry in the folder; nothing ever connects to it.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Opening a pipe for reading normally blocks until a writer appears. The file type has to be
    // found out without such an open, or the test would hang.
    ASSERT_EQ(::mkfifo((dir / "p").c_str(), 0600), 0);

    for (const char* name : {"s", "p"})
    {
        std::string text;
        EXPECT_EQ(fu->getContents(dir / name, &text), FileUtils::ReadStatus::NotRegularFile) << name;
    }
    ::close(listener);
}

TEST_F(FileUtilsTest, WholeFileReadsKeepEveryByte)
{
    // The length is given explicitly because a string built from the literal alone would end at
    // the zero byte.
    writeFile(bundle("zero.bin"), std::string("a\0b", 3));
    EXPECT_EQ(fu->getStringFromFile("zero.bin"), std::string("a\0b", 3));
    Data data = fu->getDataFromFile("zero.bin");
    ASSERT_EQ(data.getSize(), 3);
    EXPECT_EQ(data.getBytes()[2], 'b');
    EXPECT_EQ(fu->getStringFromFile("missing"), "");
    EXPECT_TRUE(fu->getDataFromFile("missing").isNull());

    // Starts with a value that no result here can have, which proves that a failed read sets the
    // size to 0 and does not leave it alone.
    ssize_t size = 99;
    EXPECT_EQ(fu->getFileData("missing", "rb", &size), nullptr);
    EXPECT_EQ(size, 0);
    unsigned char* bytes = fu->getFileData("zero.bin", "rb", &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 3);
    // The buffer belongs to the caller and is released with free, not delete.
    free(bytes);
}

TEST_F(FileUtilsTest, ZipMembersAreReadWholeAndChecked)
{
    const std::string content = "member content that is long enough to matter";
    struct Case
    {
        Lie lie;
        std::string member;
        bool readable;
    };
    // The intact archive is read once with the right name and once in other case. The other three
    // members have the right name but a false record, and each must give no data at all rather
    // than a part of it.
    const std::vector<Case> cases = {
        {Lie::None, "dir/m.txt", true},      {Lie::None, "DIR/M.TXT", false}, // names are case-sensitive
        {Lie::Size, "dir/m.txt", false},     {Lie::Checksum, "dir/m.txt", false},
        {Lie::HugeSize, "dir/m.txt", false},
    };
    for (const auto& c : cases)
    {
        std::string zipPath = dir / "archive.zip";
        std::filesystem::remove(zipPath);
        makeZip(zipPath, "dir/m.txt", content, c.lie);
        // Reset on each round, so a size of 0 after a failure was written by that call.
        ssize_t size = 99;
        unsigned char* bytes = fu->getFileDataFromZip(zipPath, c.member, &size);
        if (c.readable)
        {
            ASSERT_NE(bytes, nullptr);
            // The length comes from the returned size, as the buffer is not treated as a
            // zero-terminated string.
            EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(size)), content);
        }
        else
        {
            EXPECT_EQ(bytes, nullptr) << static_cast<int>(c.lie) << " " << c.member;
            EXPECT_EQ(size, 0);
        }
        // Covers both branches, because freeing a null pointer does nothing.
        free(bytes);
    }
    ssize_t size = 1;
    EXPECT_EQ(fu->getFileDataFromZip(dir / "missing.zip", "x", &size), nullptr);
    EXPECT_EQ(fu->getFileDataFromZip("", "x", &size), nullptr);
}

// ---- writing ---------------------------------------------------------------------------------------

TEST_F(FileUtilsTest, WritesReplaceTheFileOrReportFailureAndKeepTheOldOne)
{
    std::string path = dir / "out.txt";
    // Data without bytes is not an error: it produces an empty file.
    EXPECT_TRUE(fu->writeDataToFile(Data(), path));
    EXPECT_TRUE(kite::test::exists(path));
    EXPECT_EQ(readFile(path), "");
    EXPECT_TRUE(fu->writeStringToFile("old", path));
    // Writing does not create folders on the way; the parent has to exist already.
    EXPECT_FALSE(fu->writeStringToFile("x", dir / "no/such/dir/out.txt"));

    for (oskit::fs::Op op :
         {oskit::fs::Op::Open, oskit::fs::Op::Write, oskit::fs::Op::Sync, oskit::fs::Op::Rename})
    {
        // Lets one step of the write fail as if the disk were full. The new text goes to a
        // temporary file that replaces the target by a rename, so a failure at any of the four
        // steps leaves "old" in place.
        oskit::fs::failNext(op, 1, ENOSPC);
        EXPECT_FALSE(fu->writeStringToFile("new", path)) << static_cast<int>(op);
        EXPECT_EQ(readFile(path), "old");
    }
    // Each injected failure is used up by the write it hit, so this one goes through.
    EXPECT_TRUE(fu->writeStringToFile("new", path));
    EXPECT_EQ(readFile(path), "new");
    // Temporary files carry this marker in their names. The loop runs after four failed writes and
    // several good ones, so it also shows that the failures cleaned up after themselves.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    {
        EXPECT_EQ(entry.path().string().find(".partial-write-"), std::string::npos)
            << "temporary file left: " << entry.path();
    }
}

TEST_F(FileUtilsTest, ValueMapRoundTripsAndTheCallersMapKeepsItsNullEntries)
{
    // None values appear at the top level, inside a vector and inside a map within that vector, so
    // dropping them has to work at each depth.
    ValueMap map{
        {"int", Value(7)},
        {"bool", Value(true)},
        {"double", Value(2.5)},
        {"float", Value(0.25f)},
        {"text", Value("hi")},
        {"none", Value()},
        {"nested",
         Value(ValueVector{Value(1), Value(), Value(ValueMap{{"deep", Value()}, {"k", Value("v")}})})},
    };
    std::string path = dir / "map.plist";
    ASSERT_TRUE(fu->writeValueMapToFile(map, path));
    // The none entries are left out of what is written, not erased from the map that was passed
    // in.
    EXPECT_EQ(map.count("none"), 1u);
    EXPECT_EQ(map.at("nested").asValueVector().size(), 3u);

    ValueMap back = fu->getValueMapFromFile(path);
    EXPECT_EQ(back.count("none"), 0u);
    EXPECT_EQ(back.at("int"), Value(7));
    // A bool must come back as a bool and not as the integer 1.
    EXPECT_EQ(back.at("bool").getType(), Value::Type::BOOLEAN);
    EXPECT_EQ(back.at("double"), Value(2.5));
    // 0.25 has an exact binary form, so equality is a fair test after the trip through text.
    EXPECT_EQ(back.at("float").asFloat(), 0.25f);
    EXPECT_EQ(back.at("text"), Value("hi"));
    const ValueVector& nested = back.at("nested").asValueVector();
    // Three elements went in and the none one was dropped, so the map that was at index 2 is now
    // at index 1. Positions in nested vectors do not survive if they hold none values.
    ASSERT_EQ(nested.size(), 2u);
    EXPECT_EQ(nested[1].asValueMap().count("deep"), 0u);
    EXPECT_EQ(nested[1].asValueMap().at("k"), Value("v"));
    EXPECT_TRUE(fu->writeToFile(ValueMap{{"a", Value(1)}}, path));
}

// The map writer drops none elements in nested vectors, but writing a vector with one at its top
// level fails. The return value has to show that, and it has to show a failed rename as well.
TEST_F(FileUtilsTest, ValueVectorWriteReportsItsRealResult)
{
    std::string path = dir / "list.plist";
    ASSERT_TRUE(fu->writeValueVectorToFile(ValueVector{Value(1), Value("two")}, path));
    EXPECT_EQ(fu->getValueVectorFromFile(path), (ValueVector{Value(1), Value("two")}));
    // A none element cannot be written: the write fails and the old file stays.
    EXPECT_FALSE(fu->writeValueVectorToFile(ValueVector{Value(1), Value()}, path));
    EXPECT_EQ(fu->getValueVectorFromFile(path).size(), 2u);
    oskit::fs::failNext(oskit::fs::Op::Rename);
    EXPECT_FALSE(fu->writeValueVectorToFile(ValueVector{Value(3)}, path));
}

TEST_F(FileUtilsTest, PropertyListConversionsPickValueKinds)
{
    // The integer is 2^32 + 1. Cut to the low 32 bits it becomes 1, which is what the check below
    // expects.
    const std::string plist = "<plist><dict><key>b</key><true/><key>i</key><integer>4294967297</integer>"
                              "<key>r</key><real>1.5</real><key>d</key><data>AAE=</data>"
                              "<key>a</key><array><string>x</string></array></dict></plist>";
    ValueMap map = fu->getValueMapFromData(plist.data(), static_cast<int>(plist.size()));
    EXPECT_EQ(map.at("b").getType(), Value::Type::BOOLEAN);
    EXPECT_EQ(map.at("i"), Value(1)) << "64-bit numbers are cut to int";
    EXPECT_EQ(map.at("r").getType(), Value::Type::DOUBLE);
    // The key is still in the map: an unsupported kind becomes a none value and does not remove
    // the entry.
    EXPECT_TRUE(map.at("d").isNull()) << "data has no value kind";
    EXPECT_EQ(map.at("a").asValueVector().at(0), Value("x"));

    const std::string array = "<plist><array><integer>1</integer></array></plist>";
    // Well-formed, but the top level is an array and not a dictionary, so the map reader gives an
    // empty map. The cut-off text below gives the same result, and callers cannot tell the two
    // apart.
    EXPECT_TRUE(fu->getValueMapFromData(array.data(), static_cast<int>(array.size())).empty());
    const std::string broken = "<plist><dict><key>a</key>";
    EXPECT_TRUE(fu->getValueMapFromData(broken.data(), static_cast<int>(broken.size())).empty());
    EXPECT_TRUE(fu->getValueVectorFromFile("missing.plist").empty());
}

// ---- files and directories -------------------------------------------------------------------------

TEST_F(FileUtilsTest, FileExtensionIsLowerCasedFromTheLastDot)
{
    EXPECT_EQ(fu->getFileExtension("Image.PNG"), ".png");
    EXPECT_EQ(fu->getFileExtension("noext"), "");
    // The search for the last dot does not stop at a slash, so a dot in a folder name counts when
    // the file has none.
    EXPECT_EQ(fu->getFileExtension("data.old/readme"), ".old/readme");
}

TEST_F(FileUtilsTest, SizesRenamesAndRemovals)
{
    writeFile(bundle("five.txt"), "12345");
    EXPECT_EQ(fu->getFileSize("five.txt"), 5);
    // A name that cannot be resolved counts as size 0, whereas an absolute path that does not
    // exist gives -1.
    EXPECT_EQ(fu->getFileSize("missing.txt"), 0);
    EXPECT_EQ(fu->getFileSize(dir / "missing.txt"), -1);

    std::filesystem::create_directories(dir / "a");
    writeFile(dir / "a/x", "x");
    writeFile(dir / "ax", "ax");
    // The three-argument form simply puts the folder string in front of both names, so the folder
    // has to end in a slash.
    EXPECT_TRUE(fu->renameFile(dir / "a/", "x", "y"));
    EXPECT_TRUE(kite::test::exists(dir / "a/y"));
    EXPECT_TRUE(fu->renameFile(dir / "a", "x", "y")) << "joined without a slash: ax becomes ay";
    EXPECT_TRUE(kite::test::exists(dir / "ay"));
    // The form with two arguments takes full paths, and it must report the failed rename instead
    // of hiding it.
    oskit::fs::failNext(oskit::fs::Op::Rename);
    EXPECT_FALSE(fu->renameFile(dir / "ay", dir / "az"));

    EXPECT_TRUE(fu->removeFile(dir / "ay"));
    // Nothing is left to remove, and that counts as a failure, not as success.
    EXPECT_FALSE(fu->removeFile(dir / "ay"));
}

TEST_F(FileUtilsTest, CreateDirectoryMakesMissingParents)
{
    std::string base = dir.path();
    std::filesystem::create_directories(base + "/p/a");
    // Here /p/a exists while b and c do not, so both are created in one call. The trailing slash
    // must not count as one more level.
    EXPECT_TRUE(fu->createDirectory(base + "/p/a/b/c/"));
    EXPECT_TRUE(std::filesystem::is_directory(base + "/p/a/b/c"));
    EXPECT_TRUE(fu->createDirectory(base + "/p/a/b/c/")) << "an existing folder is a success";

    // A plain file sits where the folder "b" would be needed, so the path cannot be completed.
    writeFile(base + "/q/a/b", "plain file");
    EXPECT_FALSE(fu->createDirectory(base + "/q/a/b/c/"));
    oskit::fs::failNext(oskit::fs::Op::CreateDirectory);
    EXPECT_FALSE(fu->createDirectory(base + "/r/s"));
}

TEST_F(FileUtilsTest, ListingsFollowTheWalk)
{
    std::string d = dir / "D";
    writeFile(d + "/f", "f");
    writeFile(d + "/d/g", "g");
    // The doubled slash at the end is reduced to one in the results. Folders are listed with a
    // trailing slash, and the entries "." and ".." are included.
    std::vector<std::string> flat = fu->listFiles(d + "//");
    // The file system gives no fixed order, so the list is sorted before it is compared. "../"
    // comes before "./" because a dot sorts before a slash.
    std::sort(flat.begin(), flat.end());
    EXPECT_EQ(flat, (std::vector<std::string>{d + "/../", d + "/./", d + "/d/", d + "/f"}));

    // The recursive form appends to the caller's vector, so what was there before stays in front.
    std::vector<std::string> deep{"kept"};
    fu->listFilesRecursively(d, &deep);
    // "kept", the folder d/, the file g in it and the file f. Unlike the flat listing, this one
    // leaves out "." and "..".
    ASSERT_EQ(deep.size(), 4u);
    EXPECT_EQ(deep[0], "kept");
    auto dirAt = std::find(deep.begin(), deep.end(), d + "/d/");
    ASSERT_NE(dirAt, deep.end());
    EXPECT_EQ(*(dirAt + 1), d + "/d/g") << "a folder's entries follow it directly";
    EXPECT_TRUE(fu->listFiles(dir / "missing").empty());

    std::filesystem::create_directories(bundle("fonts"));
    writeFile(bundle("fonts/a.ttf"), "a");
    // A relative folder name is resolved through the search paths first, and the entries come back
    // as full paths.
    std::vector<std::string> fonts = fu->listFiles("fonts");
    EXPECT_NE(std::find(fonts.begin(), fonts.end(), bundle("fonts/a.ttf")), fonts.end());
}

TEST_F(FileUtilsTest, RecursiveListingNeverDescendsIntoAFolderItIsAlreadyIn)
{
    // Each tree is listed once per path that reaches an entry without going round a cycle.
    struct Case
    {
        const char* name;
        std::vector<const char*> files;
        std::vector<std::pair<const char*, const char*>> links; // link, target
        // Relative to the tree's root and written in sorted order, because the real listing is
        // sorted before the comparison.
        std::vector<const char*> listed;
    };
    // In the last case x/y leads to z and z/back leads to x. Starting in x, the walk enters y,
    // lists x/y/back/ and stops, since that folder is x again. Starting in z, it enters back,
    // lists z/back/y/ and stops for the same reason. A link to a sibling is not a cycle, so its
    // content is listed under both names.
    const std::vector<Case> cases = {
        {"a link to its own folder", {"f"}, {{"self", "."}}, {"f", "self/"}},
        {"two links to its own folder", {"f"}, {{"a", "."}, {"b", "."}}, {"a/", "b/", "f"}},
        {"a link to the parent", {"sub/g"}, {{"sub/up", ".."}}, {"sub/", "sub/g", "sub/up/"}},
        {"a link to a sibling", {"a/g"}, {{"b", "a"}}, {"a/", "a/g", "b/", "b/g"}},
        {"a chain of links that comes back",
         {"x/f"},
         {{"x/y", "../z"}, {"z/back", "../x"}},
         {"x/", "x/f", "x/y/", "x/y/back/", "z/", "z/back/", "z/back/f", "z/back/y/"}},
    };
    for (const Case& c : cases)
    {
        // The distance from the first case gives the index, so the trees are called tree-0, tree-1
        // and so on and cannot mix.
        const std::string root = dir / ("tree-" + std::to_string(&c - cases.data()));
        std::filesystem::create_directories(root);
        for (const char* file : c.files)
        {
            writeFile(root + "/" + file, "x");
        }
        for (const auto& [link, target] : c.links)
        {
            // A link may sit in a folder that no file has created, such as z in the last case.
            std::filesystem::create_directories(std::filesystem::path(root + "/" + link).parent_path());
            // A relative target counts from the folder that holds the link, so "../z" in x/y means
            // z in the root.
            std::filesystem::create_directory_symlink(target, root + "/" + link);
        }
        std::vector<std::string> listed;
        fu->listFilesRecursively(root, &listed);
        std::sort(listed.begin(), listed.end());
        std::vector<std::string> expected;
        for (const char* entry : c.listed)
        {
            expected.push_back(root + "/" + entry);
        }
        // A failure stops here: before the cycle was known, a later tree would never finish listing.
        ASSERT_EQ(listed, expected) << c.name;
    }
}

TEST_F(FileUtilsTest, RemoveDirectoryRemovesTheTreeOrReportsTheEntryThatStayed)
{
    std::string d = dir / "tree";
    writeFile(d + "/a/b/c.txt", "c");
    writeFile(d + "/d.txt", "d");
    EXPECT_TRUE(fu->removeDirectory(d));
    EXPECT_FALSE(kite::test::exists(d));
    // The first call removed the tree, so there is no folder left to act on and the answer is
    // false.
    EXPECT_FALSE(fu->removeDirectory(d));
    EXPECT_FALSE(fu->removeDirectory(""));

    writeFile(d + "/stuck.txt", "s");
    // The folder's content is removed before the folder, so the injected failure hits stuck.txt,
    // the only entry.
    oskit::fs::failNext(oskit::fs::Op::Remove);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(fu->removeDirectory(d));
    std::string log = ::testing::internal::GetCapturedStdout();
    // The log has to name the file that stayed, not just the folder that was asked for.
    EXPECT_NE(log.find("Fail to remove: " + d + "/stuck.txt"), std::string::npos) << log;
    EXPECT_TRUE(kite::test::exists(d + "/stuck.txt"));
}

// Full paths are told from names by their leading "/": folders given relative to the working folder
// must still produce paths that read back without being searched for again.
TEST_F(FileUtilsTest, RelativeBundleAndDataFoldersStillGiveFullPaths)
{
    const auto cwd = std::filesystem::current_path();
    writeFile(bundle("a.txt"), "a");
    // The same folders as before, now written relative to the working folder. What changes is the
    // form of the paths, not the place they lead to.
    oskit::NSBundle::setMainBundlePath(std::filesystem::relative(bundle(""), cwd).string());
    oskit::setDataDirectory(std::filesystem::relative(dir / "data", cwd).string());

    std::string found = fu->fullPathForFilename("a.txt");
    ASSERT_TRUE(fu->isAbsolutePath(found)) << found;
    EXPECT_EQ(fu->getStringFromFile(found), "a");

    std::string writable = fu->getWritablePath();
    ASSERT_TRUE(fu->isAbsolutePath(writable)) << writable;
    // The writable path ends in a slash, so a file name can be added to it directly.
    ASSERT_TRUE(fu->writeStringToFile("n", writable + "n.txt"));
    EXPECT_EQ(fu->getStringFromFile(writable + "n.txt"), "n");
}

TEST_F(FileUtilsTest, WritablePathIsTheDocumentsFolderUnlessSet)
{
    EXPECT_EQ(fu->getWritablePath(), dir / "data/Documents/");
    // The folder is not created first: the setter takes the path as given, and the getter returns
    // it unchanged.
    fu->setWritablePath(dir / "elsewhere/");
    EXPECT_EQ(fu->getWritablePath(), dir / "elsewhere/");
}
