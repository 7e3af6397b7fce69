// The downloader against the loopback server: how many transfers run at once, statuses, destinations,
// resume data, timeouts, refused URLs, and what its log lines may show.
#include "kite/network/Downloader.h"
#include "oskit/foundation/FileSystem.h"
#include "oskit/foundation/NSError.h"
#include "oskit/foundation/NSPropertyListSerialization.h"
#include "tests/support/FileSandboxTest.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunLoopWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>

using kite::network::Downloader;
using kite::network::DownloaderHints;
using kite::network::DownloadTask;
using kite::test::LoopbackServer;
using kite::test::runMainLoopUntil;
using kite::test::ServerReply;

namespace
{
struct Outcome
{
    bool done = false;
    int code = 1;
    int internal = 0;
    std::string message;
    std::vector<unsigned char> data;
};

class DownloaderTest : public kite::test::FileSandboxTest
{
protected:
    std::unique_ptr<Downloader> makeDownloader(const DownloaderHints& hints = DownloaderHints())
    {
        auto downloader = std::make_unique<Downloader>(hints);
        downloader->onDataDone = [this](const DownloadTask& task, std::vector<unsigned char>& data)
        {
            Outcome& outcome = outcomes[task.identifier];
            outcome.done = true;
            outcome.code = 0;
            outcome.data = data;
            ++finished;
        };
        downloader->onFileDone = [this](const DownloadTask& task)
        {
            outcomes[task.identifier].done = true;
            outcomes[task.identifier].code = 0;
            ++finished;
        };
        downloader->onError =
            [this](const DownloadTask& task, int code, int internal, const std::string& message)
        {
            Outcome& outcome = outcomes[task.identifier];
            outcome.done = true;
            outcome.code = code;
            outcome.internal = internal;
            outcome.message = message;
            ++finished;
        };
        downloader->onProgress = [this](const DownloadTask& task, int64_t, int64_t total, int64_t)
        { progress[task.identifier] = total; };
        return downloader;
    }

    bool waitFor(const std::string& identifier, double limit = 10)
    {
        return runMainLoopUntil([&] { return outcomes[identifier].done; }, limit);
    }

    std::string documents(const std::string& relative) const { return dir / ("data/Documents/" + relative); }

    LoopbackServer server;
    std::map<std::string, Outcome> outcomes;
    std::map<std::string, int64_t> progress;
    int finished = 0;
};

TEST_F(DownloaderTest, NeverRunsMoreThanTheMaximumWhateverOrderTransfersEndIn)
{
    server.route("/held", ServerReply{.size = 64 * 1024, .holdAfter = 1024});
    auto downloader = makeDownloader();
    constexpr int kTasks = 9;
    for (int i = 0; i < kTasks; ++i)
    {
        downloader->createDownloadFileTask(server.url("/held"), "held/" + std::to_string(i) + ".bin",
                                           std::to_string(i));
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return server.heldRequests() == 6; }));
    EXPECT_EQ(server.requestCount("/held"), 6);

    // Each release lets one transfer end (whichever the server picks); one waiting task takes its place.
    for (int ended = 1; ended <= kTasks; ++ended)
    {
        server.releaseOne();
        const int stillHeld = std::min(6, kTasks - ended);
        ASSERT_TRUE(runMainLoopUntil([&] { return finished == ended && server.heldRequests() == stillHeld; }))
            << "after " << ended << " ended: " << finished << " finished, " << server.heldRequests()
            << " held";
    }
    EXPECT_EQ(server.requestCount("/held"), kTasks);
    EXPECT_EQ(server.maxActiveRequests(), 6);
    for (int i = 0; i < kTasks; ++i)
    {
        EXPECT_EQ(outcomes[std::to_string(i)].code, 0);
        EXPECT_EQ(std::filesystem::file_size(documents("held/" + std::to_string(i) + ".bin")), 64u * 1024u);
    }
}

TEST_F(DownloaderTest, AnErrorStatusFailsFileAndDataTasksAndWritesNothing)
{
    auto downloader = makeDownloader();
    downloader->createDownloadFileTask(server.url("/missing"), "missing.bin", "file");
    downloader->createDownloadDataTask(server.url("/missing"), "data");
    ASSERT_TRUE(waitFor("file") && waitFor("data"));

    const std::string message =
        "Downloader: Failed to download " + server.url("/missing") + " with status code (404)";
    for (const char* identifier : {"file", "data"})
    {
        SCOPED_TRACE(identifier);
        EXPECT_EQ(outcomes[identifier].code, DownloadTask::kTransferFailed);
        EXPECT_EQ(outcomes[identifier].internal, 0);
        EXPECT_EQ(outcomes[identifier].message, message);
    }
    EXPECT_FALSE(kite::test::exists(documents("missing.bin")));
}

TEST_F(DownloaderTest, DestinationsLandInDocumentsOrAreRefusedBeforeAnythingIsSent)
{
    server.route("/file", ServerReply{.body = "fresh"});
    kite::test::writeFile(documents("level/pack.bin"), "old");
    std::filesystem::create_directories(documents("folder"));
    struct Case
    {
        std::string destination;
        int code;
        std::string landsAt;
    };
    const std::vector<Case> cases = {
        {"level/pack.bin", DownloadTask::kNoError, documents("level/pack.bin")},
        {dir / "elsewhere/out.bin", DownloadTask::kNoError, dir / "elsewhere/out.bin"},
        {"file://" + (dir / "url.bin"), DownloadTask::kFileOperationFailed, ""},
        {"../escape.bin", DownloadTask::kFileOperationFailed, ""},
        {"level/../../escape.bin", DownloadTask::kFileOperationFailed, ""},
        {"folder", DownloadTask::kFileOperationFailed, ""},
    };
    auto downloader = makeDownloader();
    for (const Case& c : cases)
    {
        downloader->createDownloadFileTask(server.url("/file"), c.destination, c.destination);
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.destination);
        ASSERT_TRUE(waitFor(c.destination));
        EXPECT_EQ(outcomes[c.destination].code, c.code) << outcomes[c.destination].message;
        if (!c.landsAt.empty())
        {
            EXPECT_EQ(kite::test::readFile(c.landsAt), "fresh");
        }
    }
    EXPECT_EQ(server.requestCount("/file"), 2);
    EXPECT_FALSE(kite::test::exists(dir / "url.bin"));
    EXPECT_FALSE(kite::test::exists(dir / "data/escape.bin"));
    EXPECT_FALSE(kite::test::exists(dir / "escape.bin"));
    EXPECT_TRUE(std::filesystem::is_directory(documents("folder")));
}

TEST_F(DownloaderTest, AFileThatCannotBePutInPlaceKeepsTheOldOne)
{
    server.route("/file", ServerReply{.body = "fresh"});
    kite::test::writeFile(documents("keep.bin"), "old");
    auto downloader = makeDownloader();
    oskit::fs::failNext(oskit::fs::Op::Rename, 1, EACCES);
    downloader->createDownloadFileTask(server.url("/file"), "keep.bin", "keep");
    ASSERT_TRUE(waitFor("keep"));

    EXPECT_EQ(outcomes["keep"].code, DownloadTask::kFileOperationFailed);
    EXPECT_EQ(outcomes["keep"].internal, oskit::NSFileWriteNoPermissionError);
    EXPECT_EQ(kite::test::readFile(documents("keep.bin")), "old");
    for (const auto& entry : std::filesystem::directory_iterator(documents("")))
    {
        EXPECT_EQ(entry.path().filename(), "keep.bin") << "left behind";
    }
}

TEST_F(DownloaderTest, ADataTaskWhoseProgressNeverTransfersStillDeliversEveryByte)
{
    constexpr int64_t kSize = 300 * 1000 + 7;
    server.route("/chunks", ServerReply{.size = kSize, .chunked = true, .writeSize = 7000});
    auto downloader = makeDownloader();
    downloader->createDownloadDataTask(server.url("/chunks"), "chunks");
    ASSERT_TRUE(waitFor("chunks"));

    ASSERT_EQ(outcomes["chunks"].code, 0) << outcomes["chunks"].message;
    const std::string expected = LoopbackServer::pattern(0, kSize);
    EXPECT_EQ(std::string(outcomes["chunks"].data.begin(), outcomes["chunks"].data.end()), expected);
    EXPECT_EQ(progress["chunks"], kSize);
}

class DownloaderResumeTest : public DownloaderTest
{
protected:
    static constexpr int64_t kSize = 2 * 1024 * 1024;
    static constexpr int64_t kCut = 512 * 1024;

    // A first downloader gets part of the file and is destroyed; its resume data is left next to the
    // destination.
    void interrupt(const std::string& path, const std::string& destination)
    {
        server.route(path, ServerReply{.size = kSize, .stallAfter = kCut, .etag = "\"v1\"", .ranges = true});
        auto first = makeDownloader();
        first->createDownloadFileTask(server.url(path), destination, "first");
        ASSERT_TRUE(runMainLoopUntil([&] { return progress["first"] >= kCut; }));
        first.reset();
        ASSERT_TRUE(runMainLoopUntil([&] { return kite::test::exists(documents(destination + ".tmp")); }));
        EXPECT_FALSE(outcomes["first"].done) << "no callback after the downloader is gone";
    }

    // After an interrupted first try at "/big", a second downloader asks for it again, now served whole
    // under `etag`; task "second".
    std::unique_ptr<Downloader> retryBig(const std::string& etag)
    {
        interrupt("/big", "big.bin");
        server.route("/big", ServerReply{.size = kSize, .etag = etag, .ranges = true});
        auto second = makeDownloader();
        second->createDownloadFileTask(server.url("/big"), "big.bin", "second");
        return second;
    }

    // Where the session keeps the partial files of its downloads.
    std::string partials(const std::string& name) const
    {
        return dir / ("data/Caches/oskit-downloads/" + name);
    }

    oskit::NSDictionary resumeData(const std::string& destination) const
    {
        auto plist = oskit::NSPropertyListSerialization::propertyListWithContentsOfFile(
            documents(destination + ".tmp"));
        return plist && plist->isDictionary() ? plist->dictionary() : oskit::NSDictionary();
    }

    void writeResumeData(const std::string& destination, const oskit::NSDictionary& blob)
    {
        kite::test::writeFile(
            documents(destination + ".tmp"),
            *oskit::NSPropertyListSerialization::dataWithPropertyList(oskit::NSObject(blob)));
    }

    static void age(const std::string& path, int hours)
    {
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::hours(hours));
    }
};

TEST_F(DownloaderResumeTest, DestroyingTheDownloaderLeavesResumeDataBeforeItReturns)
{
    server.route("/big", ServerReply{.size = kSize, .stallAfter = kCut, .etag = "\"v1\"", .ranges = true});
    auto first = makeDownloader();
    first->createDownloadFileTask(server.url("/big"), "big.bin", "first");
    ASSERT_TRUE(runMainLoopUntil([&] { return progress["first"] >= kCut; }));
    first.reset();

    // Nothing turns the main loop from here on, as in a program that ends now.
    ASSERT_TRUE(kite::test::exists(documents("big.bin.tmp")));
    const oskit::NSDictionary blob = resumeData("big.bin");
    ASSERT_EQ(blob.count("file"), 1u);
    ASSERT_EQ(blob.count("offset"), 1u);
    const int64_t offset = blob.at("offset").number().longLongValue();
    EXPECT_GE(offset, kCut);
    EXPECT_EQ(kite::test::readFile(partials(blob.at("file").string())), LoopbackServer::pattern(0, offset));
}

TEST_F(DownloaderResumeTest, AResumedTaskStillWaitingForASlotKeepsItsPartialFileThroughTeardown)
{
    interrupt("/big", "big.bin");
    const std::string partial = partials(resumeData("big.bin").at("file").string());
    server.route("/held", ServerReply{.size = 1000, .holdAfter = 10});
    DownloaderHints oneAtATime;
    oneAtATime.countOfMaxProcessingTasks = 1;
    auto second = makeDownloader(oneAtATime);
    second->createDownloadFileTask(server.url("/held"), "held.bin", "held");
    ASSERT_TRUE(runMainLoopUntil([&] { return server.heldRequests() == 1; }));
    second->createDownloadFileTask(server.url("/big"), "big.bin", "waiting");
    second.reset();

    EXPECT_EQ(resumeData("big.bin").at("file").string(), partial.substr(partial.rfind('/') + 1));
    ASSERT_TRUE(kite::test::exists(partial));
    server.route("/big", ServerReply{.size = kSize, .etag = "\"v1\"", .ranges = true});
    auto third = makeDownloader();
    third->createDownloadFileTask(server.url("/big"), "big.bin", "third");
    ASSERT_TRUE(waitFor("third"));
    ASSERT_EQ(outcomes["third"].code, 0) << outcomes["third"].message;
    EXPECT_EQ(server.requests().back().header("range"), "bytes=" + std::to_string(kCut) + "-");
    EXPECT_EQ(kite::test::readFile(documents("big.bin")), LoopbackServer::pattern(0, kSize));
}

TEST_F(DownloaderResumeTest, ASessionStartSweepsThePartialFilesNoResumeDataWillUse)
{
    interrupt("/big", "big.bin");
    server.route("/big", ServerReply{.size = kSize, .etag = "\"v1\"", .ranges = true});
    const std::string fresh = resumeData("big.bin").at("file").string();

    // Resume data for another destination whose partial file has not been touched for two days.
    server.route("/stale", ServerReply{.size = 1000, .etag = "\"v1\"", .ranges = true});
    oskit::NSDictionary stale = resumeData("big.bin");
    stale["url"] = server.url("/stale");
    stale["file"] = "download-00000000000000b1.part";
    stale["offset"] = oskit::NSNumber::numberWithLongLong(100);
    writeResumeData("stale.bin", stale);
    kite::test::writeFile(partials("download-00000000000000b1.part"), LoopbackServer::pattern(0, 200));
    age(partials("download-00000000000000b1.part"), 48);

    struct Case
    {
        std::string name;
        int hoursOld;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"download-00000000000000a1.part", 48, false},
        {"download-00000000000000a2.part", 25, false},
        {"download-00000000000000a3.part", 23, true},
        {"download-00000000000000a4.part", 0, true},
        {"notes.txt", 48, true}, // not a partial file's name: not the session's
    };
    for (const Case& c : cases)
    {
        kite::test::writeFile(partials(c.name), "partial");
        age(partials(c.name), c.hoursOld);
    }

    auto second = makeDownloader();
    second->createDownloadFileTask(server.url("/big"), "big.bin", "second");
    second->createDownloadFileTask(server.url("/stale"), "stale.bin", "stale");
    ASSERT_TRUE(waitFor("second") && waitFor("stale"));

    ASSERT_EQ(outcomes["second"].code, 0) << outcomes["second"].message;
    ASSERT_EQ(outcomes["stale"].code, 0) << outcomes["stale"].message;
    int resumedBig = 0;
    for (const kite::test::ServerRequest& request : server.requests())
    {
        resumedBig +=
            request.path == "/big" && request.header("range") == "bytes=" + std::to_string(kCut) + "-";
        if (request.path == "/stale")
        {
            EXPECT_EQ(request.header("range"), "") << "the stale one starts over";
        }
    }
    EXPECT_EQ(resumedBig, 1) << "the fresh one goes on";
    EXPECT_EQ(kite::test::readFile(documents("big.bin")), LoopbackServer::pattern(0, kSize));
    EXPECT_EQ(kite::test::readFile(documents("stale.bin")), LoopbackServer::pattern(0, 1000));
    EXPECT_FALSE(kite::test::exists(partials(fresh))) << "put in place";
    EXPECT_FALSE(kite::test::exists(partials("download-00000000000000b1.part")));
    for (const Case& c : cases)
    {
        EXPECT_EQ(kite::test::exists(partials(c.name)), c.kept) << c.name;
    }
}

TEST_F(DownloaderResumeTest, AResumedTaskWaitsOnlyAsLongAsTheHintsSayWhateverItsResumeDataHolds)
{
    struct Case
    {
        std::string name;
        std::string key;
        oskit::NSObject value;
        bool resumed;
    };
    const std::vector<Case> cases = {
        {"an endless timeout", "timeout", oskit::NSNumber::numberWithDouble(1e300), true},
        {"a negative timeout", "timeout", oskit::NSNumber::numberWithDouble(-1), true},
        {"a long timeout", "timeout", oskit::NSNumber::numberWithLongLong(1000000), true},
        {"a validator with a line break", "validator", "\"v1\"\r\nX-Injected: 1", false},
        {"a validator with a control character", "validator", "\"v1\"\x01", false},
    };
    DownloaderHints hints;
    hints.timeoutInSeconds = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        outcomes.clear();
        progress.clear();
        interrupt("/big", "big.bin");
        oskit::NSDictionary blob = resumeData("big.bin");
        blob[c.key] = c.value;
        writeResumeData("big.bin", blob);

        // The server goes silent again after its next kCut bytes.
        auto second = makeDownloader(hints);
        second->createDownloadFileTask(server.url("/big"), "big.bin", "second");
        ASSERT_TRUE(waitFor("second"));

        EXPECT_EQ(outcomes["second"].code, DownloadTask::kTransferFailed);
        EXPECT_EQ(outcomes["second"].internal, oskit::NSURLErrorTimedOut);
        const kite::test::ServerRequest last = server.requests().back();
        EXPECT_EQ(last.header("range").empty(), !c.resumed);
        EXPECT_EQ(last.header("x-injected"), "");
    }
}

TEST_F(DownloaderTest, DestinationNamesOfTheLongestLegalLengthsAreWritten)
{
    server.route("/file", ServerReply{.body = "fresh"});
    auto downloader = makeDownloader();
    for (const size_t length : {240u, 255u})
    {
        const std::string name = std::string(length - 4, 'n') + ".bin";
        downloader->createDownloadFileTask(server.url("/file"), "long/" + name, name);
        ASSERT_TRUE(waitFor(name));
        EXPECT_EQ(outcomes[name].code, 0) << length << ": " << outcomes[name].message;
        EXPECT_EQ(kite::test::readFile(documents("long/" + name)), "fresh") << length;
    }
    for (const auto& entry : std::filesystem::directory_iterator(documents("long")))
    {
        EXPECT_EQ(entry.path().filename().string().size() >= 240, true) << "left behind: " << entry.path();
    }
}

TEST_F(DownloaderResumeTest, TheNextTaskForTheDestinationContinuesWithARangeAndEndsByteIdentical)
{
    auto second = retryBig("\"v1\"");
    ASSERT_TRUE(waitFor("second"));

    ASSERT_EQ(outcomes["second"].code, 0) << outcomes["second"].message;
    const kite::test::ServerRequest last = server.requests().back();
    EXPECT_EQ(last.header("range"), "bytes=" + std::to_string(kCut) + "-");
    EXPECT_EQ(last.header("if-range"), "\"v1\"");
    EXPECT_EQ(kite::test::readFile(documents("big.bin")), LoopbackServer::pattern(0, kSize));
    EXPECT_FALSE(kite::test::exists(documents("big.bin.tmp")));
}

TEST_F(DownloaderResumeTest, AChangedEntityTagStartsTheFileAgain)
{
    auto second = retryBig("\"v2\"");
    ASSERT_TRUE(waitFor("second"));

    ASSERT_EQ(outcomes["second"].code, 0) << outcomes["second"].message;
    EXPECT_EQ(server.requests().back().header("if-range"), "\"v1\"");
    EXPECT_EQ(kite::test::readFile(documents("big.bin")), LoopbackServer::pattern(0, kSize));
}

TEST_F(DownloaderResumeTest, ResumeDataIsTakenOnlyWhenItIsOursAndForTheSameURL)
{
    interrupt("/a", "shared.bin");
    server.route("/b", ServerReply{.size = 1000, .etag = "\"v1\"", .ranges = true});
    const std::string oversized(70 * 1024, 'x');
    struct Case
    {
        std::string name;
        std::string resumeFile; // empty: keep what the interrupted download left
    };
    const std::vector<Case> cases = {
        {"another URL", ""}, {"junk", "not resume data"}, {"oversized", oversized}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (!c.resumeFile.empty())
        {
            kite::test::writeFile(documents("shared.bin.tmp"), c.resumeFile);
        }
        auto downloader = makeDownloader();
        downloader->createDownloadFileTask(server.url("/b"), "shared.bin", c.name);
        ASSERT_TRUE(waitFor(c.name));
        EXPECT_EQ(outcomes[c.name].code, 0) << outcomes[c.name].message;
        EXPECT_EQ(server.requests().back().header("range"), "");
        EXPECT_EQ(kite::test::readFile(documents("shared.bin")), LoopbackServer::pattern(0, 1000));
    }
}

TEST_F(DownloaderTest, ADownloaderMayBeDestroyedFromItsOwnCallback)
{
    server.route("/quick", ServerReply{.body = "quick"});
    server.route("/held", ServerReply{.size = 1000, .holdAfter = 10, .etag = "\"h\""});
    auto downloader = makeDownloader();
    std::string seen;
    downloader->onDataDone = [&](const DownloadTask& task, std::vector<unsigned char>&)
    {
        std::string* out = &seen; // this closure goes with the downloader: only locals are used after
        downloader.reset();
        *out = task.identifier; // the task outlives the downloader's own tables through the call
    };
    downloader->createDownloadFileTask(server.url("/held"), "held.bin", "held");
    ASSERT_TRUE(runMainLoopUntil([&] { return progress["held"] == 10; }));
    downloader->createDownloadDataTask(server.url("/quick"), "quick");
    ASSERT_TRUE(runMainLoopUntil([&] { return !downloader; }));
    EXPECT_EQ(seen, "quick");
    ASSERT_TRUE(runMainLoopUntil([&] { return kite::test::exists(documents("held.bin.tmp")); }));
    EXPECT_FALSE(outcomes["held"].done);
}

TEST_F(DownloaderTest, AnIdleServerTimesOutButASlowSteadyOneDoesNot)
{
    server.route("/silent", ServerReply{.size = 1000, .stallAfter = 0});
    server.route("/slow", ServerReply{.size = 8 * 1000, .writeSize = 1000, .writeInterval = 0.25});
    DownloaderHints hints;
    hints.timeoutInSeconds = 1;
    auto downloader = makeDownloader(hints);
    downloader->createDownloadDataTask(server.url("/silent"), "silent");
    downloader->createDownloadDataTask(server.url("/slow"), "slow");
    ASSERT_TRUE(waitFor("silent") && waitFor("slow"));

    EXPECT_EQ(outcomes["silent"].code, DownloadTask::kTransferFailed);
    EXPECT_EQ(outcomes["silent"].internal, oskit::NSURLErrorTimedOut);
    EXPECT_EQ(outcomes["silent"].message, "The request timed out.");
    EXPECT_EQ(outcomes["slow"].code, 0) << outcomes["slow"].message;
    EXPECT_EQ(outcomes["slow"].data.size(), 8u * 1000u);
}

TEST_F(DownloaderTest, TextThatIsNotAWebURLFailsWithoutSendingAnything)
{
    const std::string port = std::to_string(server.port());
    const std::vector<std::pair<std::string, int>> cases = {
        {"not a url", oskit::NSURLErrorBadURL},
        {"ftp://127.0.0.1:" + port + "/file", oskit::NSURLErrorUnsupportedURL},
        {"file:///etc/hosts", oskit::NSURLErrorUnsupportedURL},
        {"gopher://127.0.0.1:" + port + "/", oskit::NSURLErrorUnsupportedURL},
        {"http://", oskit::NSURLErrorBadURL},
        {"127.0.0.1:" + port + "/file", oskit::NSURLErrorBadURL},
        {"relative/path", oskit::NSURLErrorUnsupportedURL},
    };
    auto downloader = makeDownloader();
    for (const auto& [text, code] : cases)
    {
        downloader->createDownloadDataTask(text, "data " + text);
        downloader->createDownloadFileTask(text, "refused.bin", "file " + text);
    }
    for (const auto& [text, code] : cases)
    {
        for (const std::string& identifier : {"data " + text, "file " + text})
        {
            SCOPED_TRACE(identifier);
            ASSERT_TRUE(waitFor(identifier));
            EXPECT_EQ(outcomes[identifier].code, DownloadTask::kTransferFailed);
            EXPECT_EQ(outcomes[identifier].internal, code);
        }
    }
    EXPECT_EQ(server.connections(), 0);
    EXPECT_FALSE(kite::test::exists(documents("refused.bin")));
}

TEST_F(DownloaderResumeTest, LogLinesAndMessagesShowNoCredentialsOrQuery)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::string secretPath = "/big?token=secret-query";
    server.route("/big", ServerReply{.size = kSize, .stallAfter = kCut, .etag = "\"v1\"", .ranges = true});
    const std::string url =
        "http://user:secret-password@127.0.0.1:" + std::to_string(server.port()) + secretPath;
    {
        auto first = makeDownloader();
        first->createDownloadFileTask(url, "big.bin", "first");
        ASSERT_TRUE(runMainLoopUntil([&] { return progress["first"] >= kCut; }));
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return kite::test::exists(documents("big.bin.tmp")); }));
    server.route("/big", ServerReply{.size = kSize, .etag = "\"v1\"", .ranges = true});
    auto second = makeDownloader();
    second->createDownloadFileTask(url, "big.bin", "second");
    second->createDownloadDataTask("http://user:secret-password@127.0.0.1:" + std::to_string(server.port()) +
                                       "/missing?token=secret-query",
                                   "missing");
    ASSERT_TRUE(waitFor("second") && waitFor("missing"));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(outcomes["second"].code, 0);
    EXPECT_NE(err.find("resuming http://127.0.0.1:" + std::to_string(server.port()) + "/big at byte"),
              std::string::npos)
        << err;
    EXPECT_EQ(outcomes["missing"].message,
              "Downloader: Failed to download http://127.0.0.1:" + std::to_string(server.port()) +
                  "/missing with status code (404)");
    for (const std::string& text : {out, err, outcomes["missing"].message})
    {
        EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    }
    for (const kite::test::ServerRequest& request : server.requests())
    {
        EXPECT_EQ(request.header("authorization"), "") << "credentials are never sent unasked";
    }
}
} // namespace
