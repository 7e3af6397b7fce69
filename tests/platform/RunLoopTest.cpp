// The run loop, timers, the main queues and the notification centre: order, modes, virtual time, and
// wake-ups from other threads.
#include "oskit/backend/Backend.h"
#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSNotificationCenter.h"
#include "oskit/foundation/NSOperationQueue.h"
#include "oskit/foundation/NSRunLoop.h"
#include "oskit/foundation/NSTimer.h"
#include "oskit/uikit/UIApplication.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using oskit::HostClock;
using oskit::NSDefaultRunLoopMode;
using oskit::NSRunLoop;
using oskit::NSTimer;

namespace
{
// Runs each test on the virtual clock, so waits of a second take no real time and dates can be
// checked exactly. The clock setting is shared by the whole process, so it is put back afterwards
// for the tests that need real time.
class VirtualTimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HostClock::setVirtual(true);
        // Taken after the switch, so that later dates are offsets on the same clock the loop
        // reads.
        start = HostClock::now();
    }
    void TearDown() override { HostClock::setVirtual(false); }
    NSRunLoop& loop() { return *NSRunLoop::currentRunLoop(); }
    double start = 0;
};

// A source that is due once at most: performing it moves its date to the distant future. Built
// without a date it is never due by time, so only a signal can make the loop run it.
class CountingSource : public oskit::NSRunLoopSource
{
public:
    explicit CountingSource(double fireDate = kDistantFuture) : _fireDate(fireDate) {}
    double nextFireDate() const override { return _fireDate; }
    void perform() override
    {
        ++performed;
        // Without this the date would stay in the past and the source would be due again on every
        // following pass.
        _fireDate = kDistantFuture;
        if (onPerform)
        {
            onPerform();
        }
    }
    int performed = 0;
    std::function<void()> onPerform;

private:
    double _fireDate;
};

TEST(HostClockTest, VirtualTimeStandsStillAndOnlyMovesForward)
{
    HostClock::setVirtual(true);
    const double t0 = HostClock::now();
    EXPECT_EQ(HostClock::now(), t0);
    HostClock::advance(0.5);
    EXPECT_NEAR(HostClock::now(), t0 + 0.5, 1e-6);
    // A target in the past is ignored rather than turning the clock back, and so is the negative
    // step below.
    HostClock::advanceTo(t0);
    EXPECT_NEAR(HostClock::now(), t0 + 0.5, 1e-6);
    HostClock::advance(-3);
    EXPECT_NEAR(HostClock::now(), t0 + 0.5, 1e-6);
    HostClock::setVirtual(false);
    // Real time, too, must not lie before a moment already read from the virtual clock.
    EXPECT_GE(HostClock::now(), t0);
}

TEST_F(VirtualTimeTest, TimersFireInDateOrderAndRepeatingOnesKeepTheirPeriod)
{
    std::vector<std::string> fired;
    // Scheduled before the ticking timer though it fires later, so the order checked below comes
    // from the dates and not from the order of scheduling.
    auto once =
        NSTimer::scheduledTimerWithTimeInterval(0.25, false, [&](NSTimer&) { fired.push_back("once"); });
    auto tick =
        NSTimer::scheduledTimerWithTimeInterval(0.1, true, [&](NSTimer&) { fired.push_back("tick"); });
    // The dates up to 0.35 are 0.1, 0.2, 0.25 and 0.3, which gives tick, tick, once, tick; the
    // next tick at 0.4 lies beyond the end.
    loop().runUntilDate(start + 0.35);

    EXPECT_EQ(fired, (std::vector<std::string>{"tick", "tick", "once", "tick"}));
    EXPECT_FALSE(once->isValid());
    EXPECT_TRUE(tick->isValid());
    // The clock ends at the date asked for, not at the last firing at 0.3.
    EXPECT_NEAR(HostClock::now(), start + 0.35, 1e-6);
    tick->invalidate();
    // The dates from 0.4 to 1 pass with no further firing, so the count stays at four.
    loop().runUntilDate(start + 1);
    EXPECT_EQ(fired.size(), 4u);
}

TEST_F(VirtualTimeTest, ARepeatingTimerSkipsTheFiringsItMissed)
{
    int fired = 0;
    auto timer = NSTimer::scheduledTimerWithTimeInterval(0.1, true, [&](NSTimer&) { ++fired; });
    // Moves the clock without running the loop, so the firings at 0.1, 0.2 and 0.3 are all overdue
    // when it next looks.
    HostClock::advance(0.35);
    // With the present as its limit, the call handles what is already due and does not wait.
    loop().runMode(NSDefaultRunLoopMode, HostClock::now());
    EXPECT_EQ(fired, 1);
    // The next date stays on the original grid: 0.4, not 0.35 + 0.1 = 0.45.
    EXPECT_NEAR(timer->fireDate(), start + 0.4, 1e-9);
    // The block refers to a local of this test, so the timer must not stay active in a loop that
    // outlives it.
    timer->invalidate();
    loop().runMode(NSDefaultRunLoopMode, HostClock::now());
}

TEST_F(VirtualTimeTest, ATimerInvalidatedFromItsOwnBlockFiresNoMoreAndModesKeepTimersApart)
{
    int fired = 0;
    int tracking = 0;
    int common = 0;
    // Fires at 0.1 and 0.2, and the second firing ends it from inside its own block, while the
    // loop is still calling it. The seven or so later dates before 1 must bring nothing.
    NSTimer::scheduledTimerWithTimeInterval(0.1, true,
                                            [&](NSTimer& self)
                                            {
                                                if (++fired == 2)
                                                {
                                                    self.invalidate();
                                                }
                                            });
    // Added to the tracking mode alone, so running the default mode passes its date without firing
    // it. The timer below, in the common modes, does fire there.
    loop().addTimer(NSTimer::timerWithTimeInterval(0.1, false, [&](NSTimer&) { ++tracking; }),
                    oskit::UITrackingRunLoopMode);
    loop().addTimer(NSTimer::timerWithTimeInterval(0.1, false, [&](NSTimer&) { ++common; }),
                    oskit::NSRunLoopCommonModes);
    loop().runUntilDate(start + 1);
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(common, 1);
    EXPECT_EQ(tracking, 0);
    // The tracking timer has been overdue since 0.1 and fires at once when its mode is first run.
    loop().runMode(oskit::UITrackingRunLoopMode, HostClock::now());
    EXPECT_EQ(tracking, 1);
}

TEST_F(VirtualTimeTest, SourcesRunWhenDueOrSignalledAndMayRemoveEachOther)
{
    CountingSource due(start + 0.2);
    CountingSource signalled;
    // On the heap, unlike the other two, so that it can be destroyed while the loop is going
    // through its sources.
    auto* removable = new CountingSource();
    due.onPerform = [&]
    {
        // Removal comes before the delete, since the loop was given the bare pointer and must not
        // meet it again in this pass or a later one.
        loop().removeSource(removable);
        delete removable;
        removable = nullptr;
    };
    loop().addSource(&due, NSDefaultRunLoopMode);
    loop().addSource(&signalled, NSDefaultRunLoopMode);
    loop().addSource(removable, NSDefaultRunLoopMode);
    removable->signal();

    // `signalled` has neither a date nor a signal yet, so it must not run although it is in the
    // same mode as the others.
    loop().runUntilDate(start + 0.5);
    EXPECT_EQ(due.performed, 1);
    EXPECT_EQ(signalled.performed, 0);
    EXPECT_EQ(removable, nullptr);

    // Joined at once, so the signal is complete before the loop looks for it; the source still
    // performs on this thread.
    std::thread([&] { signalled.signal(); }).join();
    loop().runMode(NSDefaultRunLoopMode, HostClock::now());
    EXPECT_EQ(signalled.performed, 1);
    // Both sources live on this function's stack while the loop lives on, so they must be taken
    // out before the test returns.
    loop().removeSource(&due);
    loop().removeSource(&signalled);
}

// Both ways of posting to the main thread must share one order: three dispatched blocks, then an
// operation on the main queue, which records 3 and stops the loop.
TEST(RunLoopTest, BlocksFromOtherThreadsRunOnTheMainThreadInOrderAndWakeAWaitingLoop)
{
    NSRunLoop* main = NSRunLoop::mainRunLoop();
    ASSERT_EQ(NSRunLoop::currentRunLoop(), main);
    std::vector<int> order;
    std::vector<bool> onMain;
    std::thread worker(
        [&]
        {
            EXPECT_NE(NSRunLoop::currentRunLoop(), main);
            EXPECT_EQ(oskit::NSOperationQueue::currentQueue(), nullptr);
            for (int i = 0; i < 3; ++i)
            {
                // `i` is captured by value because the loop changes it before the block runs. The
                // vectors can be captured by reference, as `run` below does not return until the
                // last block stops it, and they need no lock because the main thread alone touches
                // them.
                oskit::dispatch_async(oskit::dispatch_get_main_queue(),
                                      [&, i]
                                      {
                                          order.push_back(i);
                                          onMain.push_back(oskit::NSThread::isMainThread());
                                      });
            }
            oskit::NSOperationQueue::mainQueue()->addOperationWithBlock(
                [&]
                {
                    order.push_back(3);
                    main->stop();
                });
        });
    // Real time: the loop sleeps until the worker's blocks wake it; stop() from the last one ends it.
    main->run();
    worker.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(onMain, (std::vector<bool>{true, true, true}));
}

// Ends when interrupted (bounded, so a missing interrupt fails instead of hanging).
class Interruptible
{
public:
    // Returns true once interrupted and false after 30 seconds. The flag is what is tested, so an
    // interrupt that arrives before the wait begins is not lost and a spurious wake-up does not
    // end it.
    bool waitForInterrupt()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _changed.wait_for(lock, std::chrono::seconds(30), [this] { return _interrupted; });
    }
    // The flag is set under the lock, so a waiter cannot miss it between testing it and going to
    // sleep. It is never cleared: after one interrupt, later waits return at once.
    void interrupt()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _interrupted = true;
        }
        _changed.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _interrupted = false;
};

// A loop given an idle wait sleeps in it until its next deadline; a block posted from another thread
// interrupts that wait and runs.
TEST(RunLoopTest, AnIdleWaitLastsUntilTheNextDeadlineAndOtherThreadsInterruptIt)
{
    NSRunLoop* main = NSRunLoop::mainRunLoop();
    // A wake-up left over from an earlier test of the process (a stop wakes the loop it ends) is
    // taken first, so the wait below is the one the timer bounds.
    main->runMode(NSDefaultRunLoopMode, HostClock::now());
    // Due well before the 10 seconds the loop is given, so the length of the wait shows which of
    // the two bounds it.
    auto timer = NSTimer::scheduledTimerWithTimeInterval(0.5, false, [](NSTimer&) {});
    Interruptible interruptible;
    std::vector<double> asked;
    std::thread poster;
    bool ran = false;
    // The first function is the wait itself and the second is called to break it off. Here the
    // wait really blocks until interrupted, so the test can go on only if the posted block causes
    // the interrupt.
    main->setIdleWait(
        [&](double seconds)
        {
            if (seconds <= 0)
            {
                return; // the look at the start of a turn
            }
            asked.push_back(seconds);
            // Started from inside the wait, so the block is certain to arrive while the loop is
            // idle and not before.
            poster = std::thread([&] { main->performBlock([&] { ran = true; }); });
            EXPECT_TRUE(interruptible.waitForInterrupt()) << "the posted block interrupts the wait";
        },
        [&] { interruptible.interrupt(); });
    main->runMode(NSDefaultRunLoopMode, HostClock::now() + 10);
    poster.join();
    // Both functions refer to locals of this test, so the loop must let go of them before it
    // returns.
    main->setIdleWait(nullptr, nullptr);
    timer->invalidate();

    ASSERT_EQ(asked.size(), 1u);
    // A little real time passes between scheduling the timer and the wait, so the length is
    // slightly under 0.5 and only a range can be checked.
    EXPECT_GT(asked[0], 0.4);
    EXPECT_LE(asked[0], 0.5) << "until the timer, not longer";
    EXPECT_TRUE(ran);
}

// A backend that can wait for its input: nothing polls it while nothing happens, so the main loop's
// sleep lasts until its next deadline, not one poll interval.
class WaitingBackend : public oskit::Backend
{
public:
    const char* name() const override { return "waiting"; }
    bool open(const oskit::BackendScreenRequest&, std::string*) override { return true; }
    std::unique_ptr<oskit::BackendGLContext> createContext(std::string*) override { return nullptr; }
    void* getProcAddress(const char*) const override { return nullptr; }
    void pumpEvents(oskit::BackendEventSink&) override { ++pumps; }
    // About 4 milliseconds. A loop that polled at this rate would ask for waits far below the half
    // second the test demands, so the two behaviours are easy to tell apart.
    double inputPollInterval() const override { return 1.0 / 240.0; }
    bool present(oskit::BackendGLContext&, unsigned, int, int) override { return true; }
    bool usesVirtualClock() const override { return false; }
    double refreshInterval() const override { return 1.0 / 60.0; }
    bool waitsForInput() const override { return true; }
    // Never sleeps: it records how long the loop wanted to wait and returns at once. Input marked
    // as arrived is reported once through `wakeInput`, even when the loop only looks with zero
    // seconds; such looks are not recorded.
    void waitForInput(double seconds) override
    {
        if (inputArrived)
        {
            inputArrived = false;
            wakeInput();
        }
        if (seconds > 0 && waits != nullptr)
        {
            waits->push_back(seconds);
        }
    }

    // Belongs to the test, which keeps it alive longer than the backend; null means that waits are
    // not recorded.
    std::vector<double>* waits = nullptr;
    bool inputArrived = false;
    int pumps = 0;
};

TEST(RunLoopTest, AnApplicationWhoseBackendWaitsForInputSleepsUntilItsNextDeadline)
{
    class Shell : public oskit::UIApplicationDelegate
    {
    };
    std::vector<double> waits;
    auto backend = std::make_unique<WaitingBackend>();
    backend->waits = &waits;
    ASSERT_NE(oskit::UIApplication::launch(std::make_unique<Shell>(), std::move(backend), nullptr), nullptr);
    NSRunLoop* main = NSRunLoop::mainRunLoop();
    // A turn may end without asking for a real wait, so up to five are tried, stopping at the
    // first that does.
    for (int turn = 0; turn < 5 && waits.empty(); ++turn)
    {
        main->runMode(NSDefaultRunLoopMode, HostClock::now() + 10);
    }
    // Comes before the assertion, which leaves the test when it fails and would otherwise leave
    // the application running for later tests.
    oskit::UIApplication::tearDown();
    ASSERT_FALSE(waits.empty());
    // The next deadline is the check for unsaved settings, a second away.
    EXPECT_GT(waits.front(), 0.5);
}

// Input that came while the loop was busy elsewhere (a long frame, a test's own code) is taken in the
// next turn itself, even when that turn is the last before the loop's date.
TEST(RunLoopTest, InputThatCameBetweenTurnsIsTakenInTheNextTurn)
{
    class Shell : public oskit::UIApplicationDelegate
    {
    };
    auto made = std::make_unique<WaitingBackend>();
    // Taken before ownership moves into `launch`, and valid only until `tearDown`; that is why the
    // last count is copied out first.
    WaitingBackend* backend = made.get();
    ASSERT_NE(oskit::UIApplication::launch(std::make_unique<Shell>(), std::move(made), nullptr), nullptr);
    NSRunLoop* main = NSRunLoop::mainRunLoop();
    // Lets one turn pass before counting, so that pumping done at the start is not taken for the
    // input's.
    main->runMode(NSDefaultRunLoopMode, HostClock::now() + 10);
    const int pumps = backend->pumps;
    backend->inputArrived = true;
    main->performBlock([] {}); // the turn has other work too
    main->runMode(NSDefaultRunLoopMode, HostClock::now() + 10);
    const int pumpsAfter = backend->pumps;
    oskit::UIApplication::tearDown();
    // Exactly one more: none would mean the input waited for another turn, and two that it was
    // handled twice.
    EXPECT_EQ(pumpsAfter, pumps + 1);
}

TEST(NotificationCenterTest, ObserversMatchNameAndSenderAndRemovedOnesAreNotCalledAgain)
{
    auto& center = oskit::NSNotificationCenter::defaultCenter();
    int sender = 0;
    int other = 0;
    std::vector<std::string> calls;
    const char* a = "a";
    const char* b = "b";
    // Observers are told apart by pointer. This one accepts any sender and runs first, and its
    // block removes both registrations of `b` while the post is still under way.
    center.addObserver(a, "ping", nullptr,
                       [&](const oskit::NSNotification& n)
                       {
                           calls.push_back("a:" + n.name + ":" + n.userInfo.at("k").string());
                           center.removeObserver(b); // mid-post: b is not called for this one either
                       });
    center.addObserver(b, "ping", &sender, [&](const oskit::NSNotification&) { calls.push_back("b"); });
    center.addObserver(b, "", nullptr,
                       [&](const oskit::NSNotification& n) { calls.push_back("b-any:" + n.name); });

    center.postNotificationName("ping", &sender, {{"k", oskit::NSObject("v")}});
    center.postNotificationName("pong", &other);
    // After this nobody is left: `b` went during the first post, so neither "pong" nor the second
    // "ping" is recorded and the first call stays the only one.
    center.removeObserver(a, "ping", nullptr);
    center.postNotificationName("ping", &sender, {{"k", oskit::NSObject("w")}});
    EXPECT_EQ(calls, (std::vector<std::string>{"a:ping:v"}));
}
} // namespace
