// The scheduler: timer firing, catch-up and re-arming, per-frame priorities, changes made from
// inside a tick, and functions posted from other threads.
#include "kite/core/Scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

namespace kite
{
namespace
{
// Gives each test its own Scheduler and drives it by hand through tick(), so time is exactly the
// sum of the deltas passed in. The callbacks mostly capture locals of the test body by reference,
// so the scheduler must not be ticked once the body has returned; TearDown() only releases it.
class SchedulerTest : public ::testing::Test
{
protected:
    void SetUp() override { scheduler = new Scheduler(); }
    void TearDown() override { scheduler->release(); }

    // Runs whole updates of the same length. For a new timer the first of them only starts it, so
    // n ticks give a zero-interval timer n - 1 firings.
    void tick(float dt, int times = 1)
    {
        for (int i = 0; i < times; ++i)
        {
            scheduler->update(dt);
        }
    }

    Scheduler* scheduler = nullptr;
    // The targets serve only as identities: the scheduler gets their addresses as keys and their
    // values are never read.
    int targetA = 0;
    int targetB = 0;
    int targetC = 0;
    int targetD = 0;
};

// One timer call: the index of the tick it came in and the delta the callback was given.
struct Firing
{
    int tick;
    float argument;
};

TEST_F(SchedulerTest, DelayedRepeatingTimerFiresRepeatPlusOneTimesThenCancelsItself)
{
    std::vector<Firing> firings;
    int tickIndex = 0;
    // Interval 1 s, repeat 2, delay 0.5 s. The repeat count excludes the first firing, so three
    // calls are expected, the first after the delay alone.
    scheduler->scheduleCallback(
        [&](float dt) {
            firings.push_back({tickIndex, dt});
        },
        &targetA, 1.0f, 2, 0.5f, false, "t");
    // Tick 0 only starts the timer; from there 0.25 s per tick.
    for (tickIndex = 0; tickIndex <= 16; ++tickIndex)
    {
        // A fourth firing would fall on tick 14, so running on to tick 16 shows that the timer has
        // really stopped. Steps of 0.25 s add up exactly in binary floating point, so no firing
        // slips by a tick.
        tick(0.25f);
    }
    ASSERT_EQ(firings.size(), 3u);
    EXPECT_EQ(firings[0].tick, 2); // 0.5 s after start
    EXPECT_FLOAT_EQ(firings[0].argument, 0.5f);
    EXPECT_EQ(firings[1].tick, 6); // 1.5 s
    EXPECT_FLOAT_EQ(firings[1].argument, 1.0f);
    EXPECT_EQ(firings[2].tick, 10); // 2.5 s
    EXPECT_FLOAT_EQ(firings[2].argument, 1.0f);
}

TEST_F(SchedulerTest, ZeroIntervalTimerFiresOncePerTickWithTheTicksDelta)
{
    std::vector<float> arguments;
    scheduler->scheduleCallback([&](float dt) { arguments.push_back(dt); }, &targetA, 0.0f,
                                Timer::REPEAT_FOREVER, 0.0f, false, "every");
    tick(0.5f);
    tick(0.25f);
    tick(0.125f);
    // The 0.5 s of the first tick is missing because that tick only started the timer. With no
    // interval to report, the argument is the delta of the current tick.
    EXPECT_EQ(arguments, (std::vector<float>{0.25f, 0.125f}));
}

TEST_F(SchedulerTest, LongTickCatchesUpWholeIntervalsWithTheIntervalAsArgument)
{
    std::vector<float> arguments;
    scheduler->scheduleCallback([&](float dt) { arguments.push_back(dt); }, &targetA, 0.1f,
                                Timer::REPEAT_FOREVER, 0.0f, false, "catch");
    tick(1.0f); // starts it
    // 0.35 s holds three whole intervals of 0.1 s, so the callback runs three times within one
    // update, each time with 0.1 and not 0.35.
    tick(0.35f);
    EXPECT_EQ(arguments, (std::vector<float>{0.1f, 0.1f, 0.1f}));
    // About 0.05 s carried over: another 0.06 s completes the fourth interval.
    tick(0.06f);
    EXPECT_EQ(arguments.size(), 4u);
}

TEST_F(SchedulerTest, SchedulingALiveKeyAgainReArmsItAndKeepsTheFirstCallback)
{
    int first = 0;
    int second = 0;
    // Repeat 0 means a single firing.
    scheduler->scheduleCallback([&](float) { ++first; }, &targetA, 1.0f, 0, 0.0f, false, "k");
    tick(0.0f);
    tick(0.9f);
    // Re-armed: starts again from scratch, 0.9 s are lost.
    scheduler->scheduleCallback([&](float) { ++second; }, &targetA, 1.0f, 0, 0.0f, false, "k");
    // The starting tick does not count its own 0.2 s. If it did, or if the earlier 0.9 s were
    // kept, the timer would fire before the full second is reached two lines below.
    tick(0.2f); // starts
    tick(0.9f);
    EXPECT_EQ(first, 0);
    tick(0.1f);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);

    // Exhausted and gone: scheduling the key again makes a new timer with the new callback.
    scheduler->scheduleCallback([&](float) { ++second; }, &targetA, 0.5f, 0, 0.0f, false, "k");
    tick(0.0f);
    tick(0.5f);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST_F(SchedulerTest, TimersOfATargetShareThePausedFlagOfItsFirstTimer)
{
    int fired = 0;
    scheduler->scheduleCallback([](float) {}, &targetA, 1.0f, Timer::REPEAT_FOREVER, 0.0f, false, "running");
    // Asks to be paused, but the target already has a running timer and its flag decides. So this
    // timer starts on the first tick and fires on the next two.
    scheduler->scheduleCallback([&](float) { ++fired; }, &targetA, 0.0f, Timer::REPEAT_FOREVER, 0.0f, true,
                                "late");
    tick(0.1f, 3);
    EXPECT_EQ(fired, 2);

    // Paused timers keep their elapsed time and go on where they stopped.
    std::vector<float> arguments;
    scheduler->scheduleCallback([&](float dt) { arguments.push_back(dt); }, &targetB, 1.0f,
                                Timer::REPEAT_FOREVER, 0.0f, false, "p");
    tick(0.0f);
    tick(0.6f);
    scheduler->pauseTarget(&targetB);
    // Would complete several intervals if the paused time counted. Instead the timer stays at 0.6
    // s and the 0.4 s after resuming completes the first one.
    tick(5.0f);
    scheduler->resumeTarget(&targetB);
    EXPECT_TRUE(arguments.empty());
    tick(0.4f);
    EXPECT_EQ(arguments.size(), 1u);
}

// The updates are scheduled out of priority order on purpose of the check: the lower number runs
// earlier, and targetD, added after priorities 0 and 3, must still land directly behind the first
// -5 entry.
TEST_F(SchedulerTest, PerFrameUpdatesRunByPriorityAndEqualPrioritiesInSchedulingOrder)
{
    std::vector<std::string> calls;
    int system = 0;
    scheduler->schedulePerFrame([&](float) { calls.push_back("-5 first"); }, &targetA, -5, false);
    scheduler->schedulePerFrame([&](float) { calls.push_back("0"); }, &targetB, 0, false);
    scheduler->schedulePerFrame([&](float) { calls.push_back("3"); }, &targetC, 3, false);
    scheduler->schedulePerFrame([&](float) { calls.push_back("-5 second"); }, &targetD, -5, false);
    scheduler->schedulePerFrame([&](float) { calls.push_back("system"); }, &system,
                                Scheduler::PRIORITY_SYSTEM, false);
    tick(0.1f);
    EXPECT_EQ(calls, (std::vector<std::string>{"system", "-5 first", "-5 second", "0", "3"}));

    // The system update survives removal of everything above it.
    calls.clear();
    // The limit is the lowest non-system priority, so all four updates from -5 to 3 go and only
    // the system one stays.
    scheduler->unscheduleAllWithMinPriority(Scheduler::PRIORITY_NON_SYSTEM_MIN);
    tick(0.1f);
    EXPECT_EQ(calls, (std::vector<std::string>{"system"}));
}

TEST_F(SchedulerTest, RescheduledUpdateWithTheSamePriorityKeepsItsStateAndCallback)
{
    int first = 0;
    int second = 0;
    scheduler->schedulePerFrame([&](float) { ++first; }, &targetA, 0, false);
    // Same target and same priority: both the new callback and the paused flag are dropped, so the
    // next tick still calls the first callback.
    scheduler->schedulePerFrame([&](float) { ++second; }, &targetA, 0, true);
    tick(0.1f);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);

    // Another priority replaces the update.
    scheduler->schedulePerFrame([&](float) { ++second; }, &targetA, 2, false);
    tick(0.1f);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST_F(SchedulerTest, TimerThatUnschedulesItselfSurvivesItsCallbackAndTheNextTimerStillFires)
{
    std::vector<std::string> calls;
    std::string name = "self"; // read after the unschedule: the timer must still be alive
    scheduler->scheduleCallback(
        [&, name](float)
        {
            scheduler->unscheduleByKey("self", &targetA);
            calls.push_back(name);
        },
        &targetA, 0.0f, Timer::REPEAT_FOREVER, 0.0f, false, "self");
    scheduler->scheduleCallback([&](float) { calls.push_back("next"); }, &targetA, 0.0f,
                                Timer::REPEAT_FOREVER, 0.0f, false, "next");
    tick(0.1f, 3);
    // The first tick starts both timers. In the second, self removes itself and next must not be
    // skipped although the list shrank during the walk; the third has only next.
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "next", "next"}));
}

// After its callback the exhausted timer still has to be retired. That must apply to the old timer
// itself and not to whatever now holds the key, or the replacement would be cancelled before it
// fires.
TEST_F(SchedulerTest, OneShotTimerThatReplacesItselfInItsCallbackKeepsTheReplacement)
{
    int firstFirings = 0;
    int replacementFirings = 0;
    scheduler->scheduleCallback(
        [&](float)
        {
            ++firstFirings;
            scheduler->unscheduleByKey("once", &targetA);
            scheduler->scheduleCallback([&](float) { ++replacementFirings; }, &targetA, 0.0f, 0, 0.0f, false,
                                        "once");
        },
        &targetA, 0.0f, 0, 0.0f, false, "once");
    tick(0.1f, 4);
    EXPECT_EQ(firstFirings, 1);
    EXPECT_EQ(replacementFirings, 1);
}

TEST_F(SchedulerTest, TimerReArmedFromItsOwnCallbackRestartsWithTheNewInterval)
{
    std::vector<int> firingTicks;
    int tickIndex = 0;
    scheduler->scheduleCallback(
        [&](float)
        {
            firingTicks.push_back(tickIndex);
            // Re-arms on the first firing only; doing it on each one would restart the timer again
            // and again.
            if (firingTicks.size() == 1)
            {
                // The key is alive, so only the interval and the other settings are taken. The
                // empty callback is ignored and the original one goes on recording.
                scheduler->scheduleCallback([](float) {}, &targetA, 2.0f, Timer::REPEAT_FOREVER, 0.0f, false,
                                            "t");
            }
        },
        &targetA, 1.0f, Timer::REPEAT_FOREVER, 0.0f, false, "t");
    // 0.5 s per tick: the first firing at 1 s, then the re-armed timer starts at the next tick
    // and fires every 2 s from there.
    for (tickIndex = 0; tickIndex <= 11; ++tickIndex)
    {
        tick(0.5f);
    }
    // Tick 0 starts the timer and tick 2 reaches 1 s. Tick 3 starts it again, and 2 s at 0.5 s per
    // tick puts the next firings on 7 and 11.
    EXPECT_EQ(firingTicks, (std::vector<int>{2, 7, 11}));
}

TEST_F(SchedulerTest, UpdateRemovedDuringATickIsNotCalledAgain)
{
    std::vector<std::string> calls;
    scheduler->schedulePerFrame(
        [&](float)
        {
            calls.push_back("a");
            // Removes an entry the walk has not reached yet, so b must be skipped in this very
            // tick while c behind it still runs. On the second tick the target is unknown and the
            // call does nothing.
            scheduler->unscheduleUpdate(&targetB);
        },
        &targetA, 0, false);
    scheduler->schedulePerFrame([&](float) { calls.push_back("b"); }, &targetB, 0, false);
    scheduler->schedulePerFrame([&](float) { calls.push_back("c"); }, &targetC, 0, false);
    tick(0.1f, 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "c", "a", "c"}));
}

TEST_F(SchedulerTest, UpdatesAddedDuringATickRunInItOnlyWhereTheWalkHasNotPassed)
{
    std::vector<std::string> calls;
    scheduler->schedulePerFrame(
        [&](float)
        {
            calls.push_back("last zero");
            // Appended behind the last entry of the list being walked: first called next tick.
            scheduler->schedulePerFrame([&](float) { calls.push_back("new zero"); }, &targetB, 0, false);
            // In a list not walked yet: called in this tick.
            scheduler->schedulePerFrame([&](float) { calls.push_back("new positive"); }, &targetC, 5, false);
        },
        &targetA, 0, false);
    tick(0.1f);
    EXPECT_EQ(calls, (std::vector<std::string>{"last zero", "new positive"}));
    calls.clear();
    tick(0.1f);
    // The second tick schedules both updates again, but with unchanged priorities, so the existing
    // entries stay and each name appears once.
    EXPECT_EQ(calls, (std::vector<std::string>{"last zero", "new zero", "new positive"}));
}

TEST_F(SchedulerTest, UnschedulingAllOfTheTickingTargetRemovesItsRecordUnlessANewTimerArrives)
{
    int cleared = 0;
    int other = 0;
    scheduler->scheduleCallback(
        [&](float)
        {
            ++cleared;
            // Removes the timer being run together with its sibling, so other, which would be next
            // in the same tick, must never fire.
            scheduler->unscheduleAllForTarget(&targetA);
        },
        &targetA, 0.0f, Timer::REPEAT_FOREVER, 0.0f, false, "clear");
    scheduler->scheduleCallback([&](float) { ++other; }, &targetA, 0.0f, Timer::REPEAT_FOREVER, 0.0f, false,
                                "other");
    tick(0.1f, 3);
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(other, 0);

    int replacement = 0;
    scheduler->scheduleCallback(
        [&](float)
        {
            scheduler->unscheduleAllForTarget(&targetB);
            // Adds a timer to the target whose timers were all just removed. The target's record
            // must then survive the end of the tick, or the replacement would vanish with it.
            scheduler->scheduleCallback([&](float) { ++replacement; }, &targetB, 0.0f, Timer::REPEAT_FOREVER,
                                        0.0f, false, "replacement");
        },
        &targetB, 0.0f, Timer::REPEAT_FOREVER, 0.0f, false, "swap");
    tick(0.1f, 4); // starts "swap", fires it, starts the replacement, fires it
    EXPECT_EQ(replacement, 1);
    tick(0.1f);
    EXPECT_EQ(replacement, 2);
}

TEST_F(SchedulerTest, SelectorTimersFireOnTheirTargetAndUnscheduleBySelector)
{
    // Selector timers call a member function on the target, so here the target has to be a real
    // object and not just an address.
    struct Counter : Ref
    {
        int count = 0;
        void onTick(float) { ++count; }
    };
    auto* counter = new Counter();
    scheduler->scheduleSelectorForever(KITE_SCHEDULE_SELECTOR(Counter::onTick), counter, 0.0f, false);
    tick(0.1f, 3);
    EXPECT_EQ(counter->count, 2);
    // The member function identifies the timer, as the key string does for callbacks. It goes
    // before counter is released, so no later tick calls into a deleted object.
    scheduler->unscheduleSelector(KITE_SCHEDULE_SELECTOR(Counter::onTick), counter);
    tick(0.1f, 3);
    EXPECT_EQ(counter->count, 2);
    counter->release();
}

TEST_F(SchedulerTest, PostedFunctionsRunAfterTimersAndOnesPostedWhileRunningWaitATick)
{
    std::vector<std::string> calls;
    scheduler->scheduleCallback([&](float) { calls.push_back("timer"); }, &targetA, 0.0f,
                                Timer::REPEAT_FOREVER, 0.0f, false, "t");
    tick(0.1f);
    std::thread worker(
        [&]
        {
            scheduler->queueFunctionForEngineThread(
                [&]
                {
                    calls.push_back("posted");
                    // Posted from inside a running posted function: the scheduler must accept it
                    // without blocking, and it joins the batch of the next tick instead of
                    // extending the current one.
                    scheduler->queueFunctionForEngineThread([&] { calls.push_back("chained"); });
                });
        });
    // Joining first guarantees that the function is queued before the tick, so the expected order
    // does not depend on thread timing.
    worker.join();
    tick(0.1f);
    EXPECT_EQ(calls, (std::vector<std::string>{"timer", "posted"}));
    tick(0.1f);
    EXPECT_EQ(calls, (std::vector<std::string>{"timer", "posted", "timer", "chained"}));
}

TEST_F(SchedulerTest, FunctionsPostedFromManyThreadsWhileTickingAllRunInTheirThreadsOrder)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    // Written and read on the ticking thread alone, since the posted functions run inside
    // update(); the workers only queue them, so no lock is needed.
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> started{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
    {
        workers.emplace_back(
            [&, t]
            {
                started.fetch_add(1);
                for (int i = 0; i < kPerThread; ++i)
                {
                    // t and i are copied because the function may run long after the loop has
                    // moved on.
                    scheduler->queueFunctionForEngineThread([&seen, t, i] { seen[t].push_back(i); });
                }
            });
    }
    // Tick while the workers post, until every function has run.
    auto total = [&]
    {
        size_t n = 0;
        for (const auto& v : seen)
        {
            n += v.size();
        }
        return n;
    };
    // Ends after all 4 * 500 = 2000 functions have run. A lost function would keep the loop going
    // forever, so it would show as a hang and not as a failed check.
    while (started.load() < kThreads || total() < size_t(kThreads * kPerThread))
    {
        tick(0.016f);
    }
    for (auto& worker : workers)
    {
        worker.join();
    }
    for (const auto& v : seen)
    {
        ASSERT_EQ(v.size(), size_t(kPerThread));
        for (int i = 0; i < kPerThread; ++i)
        {
            // Within one thread the order of posting is kept; how the threads interleave is left
            // open.
            EXPECT_EQ(v[i], i);
        }
    }
}

TEST_F(SchedulerTest, TimeScaleScalesTheDeltaEveryCallbackSees)
{
    std::vector<float> updates;
    std::vector<float> timers;
    scheduler->setTimeScale(0.5f);
    scheduler->schedulePerFrame([&](float dt) { updates.push_back(dt); }, &targetA, 0, false);
    scheduler->scheduleCallback([&](float dt) { timers.push_back(dt); }, &targetB, 0.0f,
                                Timer::REPEAT_FOREVER, 0.0f, false, "t");
    tick(0.2f, 2);
    EXPECT_EQ(updates, (std::vector<float>{0.1f, 0.1f}));
    // One entry fewer than the per-frame update, which already runs on the first tick while the
    // timer only starts there. Both see 0.2 * 0.5 = 0.1.
    EXPECT_EQ(timers, (std::vector<float>{0.1f}));
}

TEST_F(SchedulerTest, NullTargetsEmptyKeysAndUnknownTimersAreIgnored)
{
    int ignoredFirings = 0;
    int kept = 0;
    int updates = 0;
    auto ignored = [&](float) { ++ignoredFirings; };
    // A live timer on targetA gives the unknown removals below something they could wrongly take
    // away; the update on targetC does the same for unscheduleUpdate().
    scheduler->scheduleCallback([&](float) { ++kept; }, &targetA, 0.0f, Timer::REPEAT_FOREVER, 0.0f, false,
                                "kept");
    scheduler->schedulePerFrame([&](float) { ++updates; }, &targetC, 0, false);

    scheduler->scheduleCallback(ignored, nullptr, 0.0f, Timer::REPEAT_FOREVER, 0.0f, false, "k");
    scheduler->scheduleCallback(ignored, &targetA, 0.0f, Timer::REPEAT_FOREVER, 0.0f, false, "");
    scheduler->unscheduleByKey("k", nullptr);
    scheduler->unscheduleByKey("", &targetA);
    scheduler->unscheduleByKey("missing", &targetA);
    scheduler->unscheduleUpdate(nullptr);
    scheduler->unscheduleUpdate(&targetB);
    tick(0.1f, 4);

    // Nothing was scheduled for the refused calls, and the unknown removals took nothing away.
    EXPECT_EQ(ignoredFirings, 0);
    EXPECT_EQ(kept, 3); // the first tick only starts a timer
    EXPECT_EQ(updates, 4);
}
} // namespace
} // namespace kite
