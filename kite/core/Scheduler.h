// The engine's clock-driven dispatcher: per-frame updates by priority, timers, and functions
// posted from other threads to run on the engine thread.
#pragma once

#include "kite/core/base/Ref.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kite
{
class Scheduler;

using SchedulerFunc = std::function<void(float)>;
// A member function of a target that takes the frame's delta time.
using SEL_SCHEDULE = void (Ref::*)(float);

#define KITE_SCHEDULE_SELECTOR(_SELECTOR) static_cast<kite::SEL_SCHEDULE>(&_SELECTOR)

// One firing schedule: an interval, a repeat count and an initial delay.
class Timer : public Ref
{
public:
    // The repeat count that never runs out. One below the largest value on purpose: the largest
    // unsigned value would make "times executed > repeat" unreachable only by accident.
    static constexpr uint32_t REPEAT_FOREVER = 0xFFFFFFFEu;

    void setupTimerWithInterval(float seconds, uint32_t repeat, float delay);
    void update(float dt);
    virtual void trigger(float dt) = 0;
    virtual void cancel() = 0;

    float getInterval() const { return _interval; }
    void setInterval(float interval) { _interval = interval; }
    bool isAborted() const { return _aborted; }
    void setAborted() { _aborted = true; }
    bool isExhausted() const { return !_runForever && _timesExecuted > _repeat; }
    uint32_t getTimesExecuted() const { return _timesExecuted; }

protected:
    Timer() = default;

    Scheduler* _scheduler = nullptr;
    float _elapsed = -1.0f;
    bool _runForever = false;
    bool _useDelay = false;
    uint32_t _timesExecuted = 0;
    uint32_t _repeat = 0;
    float _delay = 0.0f;
    float _interval = 0.0f;
    bool _aborted = false;
};

class TimerTargetSelector : public Timer
{
public:
    TimerTargetSelector() = default;
    bool initWithSelector(Scheduler* scheduler, SEL_SCHEDULE selector, Ref* target, float seconds,
                          uint32_t repeat, float delay);
    SEL_SCHEDULE getSelector() const { return _selector; }
    void trigger(float dt) override;
    void cancel() override;

protected:
    Ref* _target = nullptr;
    SEL_SCHEDULE _selector = nullptr;
};

class TimerTargetCallback : public Timer
{
public:
    TimerTargetCallback() = default;
    bool initWithCallback(Scheduler* scheduler, const SchedulerFunc& callback, void* target,
                          const std::string& key, float seconds, uint32_t repeat, float delay);
    const SchedulerFunc& getCallback() const { return _callback; }
    const std::string& getKey() const { return _key; }
    void trigger(float dt) override;
    void cancel() override;

protected:
    void* _target = nullptr;
    SchedulerFunc _callback;
    std::string _key;
};

struct SchedulerListEntry;
struct SchedulerUpdateRecord;
struct SchedulerTimerRecord;

class Scheduler : public Ref
{
public:
    // The priority of the action manager's update: it runs before every other per-frame update.
    static constexpr int PRIORITY_SYSTEM = INT32_MIN;
    // The lowest priority a non-system per-frame update should use.
    static constexpr int PRIORITY_NON_SYSTEM_MIN = PRIORITY_SYSTEM + 1;

    Scheduler();
    ~Scheduler() override;

    float getTimeScale() const { return _timeScale; }
    void setTimeScale(float timeScale) { _timeScale = timeScale; }

    // One tick: per-frame updates, then timers, then the functions posted from other threads.
    void update(float dt);

    void scheduleCallback(const SchedulerFunc& callback, void* target, float interval, uint32_t repeat,
                          float delay, bool paused, const std::string& key);
    void scheduleSelector(SEL_SCHEDULE selector, Ref* target, float interval, uint32_t repeat, float delay,
                          bool paused);
    void scheduleSelectorForever(SEL_SCHEDULE selector, Ref* target, float interval, bool paused);

    // Calls target->update(dt) every tick; used for nodes and the action manager.
    template <class T> void scheduleUpdate(T* target, int priority, bool paused)
    {
        schedulePerFrame([target](float dt) { target->update(dt); }, target, priority, paused);
    }
    void schedulePerFrame(const SchedulerFunc& callback, void* target, int priority, bool paused);

    // Whether the selector has a live timer for the target (one that will fire again).
    bool isScheduled(SEL_SCHEDULE selector, Ref* target) const;

    void unscheduleByKey(const std::string& key, void* target);
    void unscheduleSelector(SEL_SCHEDULE selector, Ref* target);
    void unscheduleUpdate(void* target);
    void unscheduleAllForTarget(void* target);
    void unscheduleAll();
    void unscheduleAllWithMinPriority(int minPriority);

    void pauseTarget(void* target);
    void resumeTarget(void* target);

    // The only entry into engine state from other threads: the function runs on the engine
    // thread at the end of the next tick, after every update and timer of that tick.
    void queueFunctionForEngineThread(std::function<void()> function);
    // Runs what has been queued so far, on the engine thread: the end of every tick does it, and the
    // director does it on the frames that do not tick (paused or stopped), so queued work still runs.
    void runQueuedFunctions();

private:
    SchedulerTimerRecord* findTimerRecord(void* target) const;
    // The target's record, made (with its timer array) when it has none.
    SchedulerTimerRecord* timerRecordFor(void* target, bool paused);
    // Removes the timer at the index; a record left empty goes, or is salvaged while it is ticked.
    void removeTimerAt(SchedulerTimerRecord* element, int64_t index);
    void removeHashElement(SchedulerTimerRecord* element);
    SchedulerUpdateRecord* findUpdateRecord(void* target) const;
    // Unlinks the entry at once; inside a tick it is freed only when the tick ends.
    void removeUpdateRecord(SchedulerUpdateRecord* record);
    void setTargetPaused(void* target, bool paused);
    void addUpdateEntry(SchedulerListEntry** list, const SchedulerFunc& callback, void* target,
                        int priority, bool paused);

    float _timeScale = 1.0f;
    SchedulerListEntry* _updatesNegList = nullptr;
    SchedulerListEntry* _updates0List = nullptr;
    SchedulerListEntry* _updatesPosList = nullptr;
    SchedulerUpdateRecord* _hashForUpdates = nullptr;
    std::vector<SchedulerListEntry*> _updateDeleteVector;
    SchedulerTimerRecord* _hashForTimers = nullptr;
    SchedulerTimerRecord* _currentTarget = nullptr;
    bool _currentTargetSalvaged = false;
    bool _updateHashLocked = false;

    std::vector<std::function<void()>> _functionsToPerform;
    // Lets the tick skip the lock in the common case without reading the vector unlocked.
    std::atomic<bool> _hasFunctionsToPerform{false};
    std::mutex _performMutex;
};
} // namespace kite
