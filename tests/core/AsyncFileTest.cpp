// Asynchronous file operations: work runs on the file worker in request order and results come back
// through the scheduler, never inside the requesting call; stopping the pool drops unstarted work.
#include "kite/director/Director.h"
#include "kite/core/files/FileUtils.h"
#include "kite/core/Scheduler.h"
#include "kite/core/files/WorkerPool.h"
#include "tests/support/FileSandboxTest.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using kite::Data;
using kite::FileUtils;
using kite::WorkerPool;

namespace
{
// Gives each test a sandbox containing bundle/hello.txt, plus the shared file utilities and
// scheduler. Tests queue requests, call deliver() to let the worker finish and to run the
// callbacks on the test's own thread, and then check what the callbacks stored in local variables.
class AsyncFileTest : public kite::test::FileSandboxTest
{
protected:
    void SetUp() override
    {
        FileSandboxTest::SetUp();
        kite::test::writeFile(dir / "bundle/hello.txt", "hello");
        fu = FileUtils::getInstance();
        scheduler = kite::Director::getInstance()->getScheduler();
    }
    void TearDown() override
    {
        // The pool is stopped first, so no worker is still posting results while the director and
        // its scheduler are taken down.
        WorkerPool::destroyInstance();
        kite::Director::destroyInstanceForTests();
        FileSandboxTest::TearDown();
    }

    // Waits until the file worker has finished everything queued so far (a marker task queued behind
    // it has run, so their results are posted), then runs one scheduler tick to deliver them.
    void deliver()
    {
        std::promise<void> reached;
        std::future<void> done = reached.get_future();
        WorkerPool::getInstance()->enqueue(WorkerPool::TaskType::Io, nullptr, nullptr,
                                           [&reached]() { reached.set_value(); });
        done.wait();
        // A zero time step is enough to deliver posted results.
        scheduler->update(0.0f);
    }

    FileUtils* fu = nullptr;
    kite::Scheduler* scheduler = nullptr;
};
} // namespace

TEST_F(AsyncFileTest, WritesRunInRequestOrderAndCallBackInThatOrderAfterTheCallReturns)
{
    std::string path = dir / "out.txt";
    std::vector<std::string> calls;
    fu->writeStringToFile("first", path, [&](bool ok) { calls.push_back(ok ? "first ok" : "first failed"); });
    // Writing empty Data counts as a success. All three writes share one path, so the final
    // content "third" shows that the last request also ran last.
    fu->writeDataToFile(Data(), path, [&](bool ok) { calls.push_back(ok ? "second ok" : "second failed"); });
    fu->writeStringToFile("third", path, [&](bool ok) { calls.push_back(ok ? "third ok" : "third failed"); });
    EXPECT_TRUE(calls.empty()) << "callbacks only run in a scheduler tick";
    deliver();
    EXPECT_EQ(calls, (std::vector<std::string>{"first ok", "second ok", "third ok"}));
    EXPECT_EQ(kite::test::readFile(path), "third");
}

TEST_F(AsyncFileTest, ReadsAndQueriesDeliverTheBlockingResults)
{
    // The starting values differ from the expected results, so a callback that never ran is
    // noticed. An untouched Data could look the same as a null result, which is why that callback
    // also sets a flag.
    std::string text = "unset";
    Data data;
    bool dataCalled = false;
    std::string missingText = "unset";
    int64_t relativeSize = 99, absoluteSize = 99, helloSize = 0;
    bool exists = false, missingExists = true;
    fu->getStringFromFile("hello.txt", [&](std::string t) { text = std::move(t); });
    fu->getStringFromFile("missing.txt", [&](std::string t) { missingText = std::move(t); });
    fu->getDataFromFile("missing.txt",
                        [&](Data d)
                        {
                            data = std::move(d);
                            dataCalled = true;
                        });
    fu->getFileSize("missing.txt", [&](int64_t s) { relativeSize = s; });
    fu->getFileSize(dir / "missing.txt", [&](int64_t s) { absoluteSize = s; });
    fu->getFileSize("hello.txt", [&](int64_t s) { helloSize = s; });
    fu->isFileExist("hello.txt", [&](bool e) { exists = e; });
    fu->isFileExist("missing.txt", [&](bool e) { missingExists = e; });
    deliver();
    EXPECT_EQ(text, "hello");
    EXPECT_EQ(missingText, "");
    EXPECT_TRUE(dataCalled);
    EXPECT_TRUE(data.isNull());
    // A missing file gives 0 when named by a relative path but -1 when named by an absolute one,
    // and callers that test for absence have to allow for both.
    EXPECT_EQ(relativeSize, 0);
    EXPECT_EQ(absoluteSize, -1);
    EXPECT_EQ(helloSize, 5);
    EXPECT_TRUE(exists);
    EXPECT_FALSE(missingExists);
}

// Every step depends on the one before it: the rename needs the written file, and the listings
// need the tree that the last request removes. Queuing them all before a single deliver()
// therefore also checks the request order.
TEST_F(AsyncFileTest, DirectoryOperationsAndListings)
{
    std::string tree = dir / "tree";
    std::vector<bool> results;
    std::vector<std::vector<std::string>> listings;
    fu->createDirectory(tree + "/a/b", [&](bool ok) { results.push_back(ok); });
    fu->isDirectoryExist(tree + "/a/b", [&](bool ok) { results.push_back(ok); });
    fu->writeStringToFile("x", tree + "/a/x", [&](bool ok) { results.push_back(ok); });
    fu->renameFile(tree + "/a/", "x", "y", [&](bool ok) { results.push_back(ok); });
    fu->listFilesRecursivelyAsync(tree, [&](std::vector<std::string> files) { listings.push_back(files); });
    fu->listFilesRecursivelyAsync(tree, [&](std::vector<std::string> files) { listings.push_back(files); });
    fu->removeDirectory(tree, [&](bool ok) { results.push_back(ok); });
    deliver();
    // The five entries are create, exists, write, rename and remove; the listings are collected
    // separately.
    EXPECT_EQ(results, (std::vector<bool>{true, true, true, true, true}));
    ASSERT_EQ(listings.size(), 2u);
    EXPECT_EQ(listings[0].size(), 3u) << "a/, a/b/ and a/y";
    EXPECT_EQ(listings[1], listings[0]) << "each listing holds only its own walk";
    EXPECT_FALSE(kite::test::exists(tree));
}

TEST_F(AsyncFileTest, StoppingThePoolDropsUnstartedWorkAndTheNextCallStartsAFreshPool)
{
    // Holds the worker busy so the write below stays queued.
    std::promise<void> gate;
    // A shared future can be copied into the task, whereas a plain future can only be moved.
    std::shared_future<void> open = gate.get_future().share();
    WorkerPool::getInstance()->enqueue(WorkerPool::TaskType::Io, nullptr, nullptr, [open]() { open.wait(); });

    // The callback owns a sentinel whose destruction tells us the queued work was thrown away.
    std::promise<void> discarded;
    std::future<void> discardedSeen = discarded.get_future();
    // The custom deleter runs when the last reference goes, and so turns the destruction of the
    // queued callback into a signal.
    auto sentinel = std::shared_ptr<int>(new int(0),
                                         [&discarded](int* p)
                                         {
                                             delete p;
                                             discarded.set_value();
                                         });
    bool called = false;
    fu->writeStringToFile("never", dir / "never.txt", [&called, sentinel](bool) { called = true; });
    // Drops the test's own reference, leaving the callback as the owner. Without this the deleter
    // could not run while the test waits for it.
    sentinel.reset();

    // Stopping runs on a thread of its own because the worker is still held at the gate, and this
    // thread has to stay free to open it.
    std::thread stopper([]() { WorkerPool::destroyInstance(); });
    discardedSeen.wait();
    // The gate opens only after the write has been seen discarded, so the worker cannot get to
    // that write first.
    gate.set_value();
    stopper.join();

    // A tick here would deliver the result of the dropped write if one had been posted.
    scheduler->update(0.0f);
    EXPECT_FALSE(called);
    EXPECT_FALSE(kite::test::exists(dir / "never.txt"));

    bool later = false;
    // No explicit restart is needed: the request itself brings up a new pool after the old one was
    // destroyed.
    fu->writeStringToFile("later", dir / "later.txt", [&later](bool ok) { later = ok; });
    deliver();
    EXPECT_TRUE(later);
}
