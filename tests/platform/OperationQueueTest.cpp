// The program's own operation queues: their operations run in order on another thread, waits end when the
// work is done, and a queue's end waits for what was added; sleeps on the virtual clock move it instead.
#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSOperationQueue.h"
#include "oskit/foundation/NSRunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace oskit;

namespace
{
struct RecordingOperation : NSOperation
{
    RecordingOperation(std::vector<int>& log, std::mutex& mutex, int id) : log(log), mutex(mutex), id(id) {}
    void main() override
    {
        EXPECT_FALSE(NSThread::isMainThread());
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back(id);
    }
    std::vector<int>& log;
    std::mutex& mutex;
    int id;
};
} // namespace

TEST(OperationQueueTest, OperationsRunInOrderAwayFromTheMainThreadAndWaitsEndWhenTheyAreDone)
{
    std::vector<int> log;
    std::mutex mutex;
    std::vector<std::shared_ptr<RecordingOperation>> operations;
    {
        NSOperationQueue queue;
        for (int i = 0; i < 5; ++i)
        {
            operations.push_back(std::make_shared<RecordingOperation>(log, mutex, i));
            queue.addOperation(operations.back());
        }
        queue.addOperationWithBlock(
            [&]
            {
                std::lock_guard<std::mutex> lock(mutex);
                log.push_back(5);
            });
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(queue.operationCount(), 0);
        for (const auto& operation : operations)
        {
            EXPECT_TRUE(operation->isFinished());
        }
        EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 3, 4, 5}));

        // Added work still runs when the queue ends right after.
        queue.addOperationWithBlock(
            [&]
            {
                std::lock_guard<std::mutex> lock(mutex);
                log.push_back(6);
            });
    }
    EXPECT_EQ(log.back(), 6);
}

TEST(OperationQueueTest, ASleepOnTheVirtualClockMovesTheClockInsteadOfWaiting)
{
    HostClock::setVirtual(true);
    const double before = HostClock::now();
    const auto realBefore = std::chrono::steady_clock::now();
    NSThread::sleepForTimeInterval(30.0);
    EXPECT_NEAR(HostClock::now() - before, 30.0, 1e-6);
    EXPECT_LT(std::chrono::steady_clock::now() - realBefore, std::chrono::seconds(5));
    NSThread::sleepForTimeInterval(-1.0);
    EXPECT_NEAR(HostClock::now() - before, 30.0, 1e-6);
    HostClock::setVirtual(false);
}
