// Scheduler and timers: the per-frame update lists and the per-target timer table are uthash and
// utlist structures keyed by target address, iterated in insertion order so a tick never sorts.
#include "kite/core/Scheduler.h"

#include "kite/core/Log.h"
#include "kite/core/base/RefArray.h"

#include <cstdlib>
#include <uthash.h>
#include <utlist.h>

namespace kite
{
// Drives per-frame callbacks and interval timers from one update call per tick. Each target has at
// most one per-frame entry, kept in a negative, zero or positive priority list, and one timer
// record holding all its timers; both are found by hashing the target's address. A tick walks the
// three lists, then the timer records, then runs functions queued by other code. Callbacks may
// schedule and unschedule freely during a tick, so entries, timers and records in use are only
// marked or retained when removed, and freed once the walk has moved past them.
struct SchedulerListEntry
{
    // The utlist macros expect these two names. The head's prev points at the tail, which lets
    // DL_APPEND work without a walk.
    SchedulerListEntry* prev = nullptr;
    SchedulerListEntry* next = nullptr;
    SchedulerFunc callback;
    void* target = nullptr;
    int priority = 0;
    bool paused = false;
    // Set when the entry is removed during a tick; it is then out of its list but still allocated.
    bool markedForDeletion = false;
};

// Finds a target's entry without walking the lists. Plain data, so it can come from calloc and go
// back through free, unlike the list entry, whose callback needs new and delete.
struct SchedulerUpdateRecord
{
    // The address of the list head, since removing the first entry has to change the head itself.
    SchedulerListEntry** list;
    SchedulerListEntry* entry;
    void* target;
    UT_hash_handle hh;
};

// All timers of one target, of both kinds, in scheduling order. It is also allocated with calloc,
// so a new record starts with no array and no current timer.
struct SchedulerTimerRecord
{
    RefArray* timers;
    // A bare address used as the hash key; the record takes no reference on the target.
    void* target;
    // The position of the tick loop, kept here so that removeTimerAt can correct it while the loop
    // is running.
    int timerIndex;
    // Non-null only while that timer's update is on the stack; this is how removal knows that it
    // must not destroy the timer.
    Timer* currentTimer;
    bool paused;
    UT_hash_handle hh;
};

// Timer

void Timer::setupTimerWithInterval(float seconds, uint32_t repeat, float delay)
{
    // The value -1 means "not started yet", and update tests for exactly this value. Live timers
    // are re-armed through this method too, so it resets every counter.
    _elapsed = -1.0f;
    _interval = seconds;
    _delay = delay;
    _useDelay = _delay > 0.0f;
    _repeat = repeat;
    _runForever = _repeat == REPEAT_FOREVER;
    _timesExecuted = 0;
}

void Timer::update(float dt)
{
    // The tick that schedules a timer only starts it; its time is not counted.
    if (_elapsed == -1.0f)
    {
        _elapsed = 0.0f;
        _timesExecuted = 0;
        return;
    }

    _elapsed += dt;

    if (_useDelay)
    {
        if (_elapsed < _delay)
        {
            return;
        }
        // Counted before the trigger, so a firing that looks at its own timer sees this run
        // included.
        _timesExecuted += 1;
        trigger(_delay);
        // If the firing re-armed the timer, subtracting the delay here would destroy the -1 that
        // marks a fresh start.
        if (_aborted || _elapsed == -1.0f)
        {
            return;
        }
        // Time beyond the delay is carried into the interval loop below, so one tick can fire both
        // the delay and one or more intervals.
        _elapsed -= _delay;
        _useDelay = false;
        if (isExhausted())
        {
            cancel();
            return;
        }
    }

    // Catch up: a long tick fires the timer once per whole interval, each time with the interval.
    const float interval = (_interval > 0.0f) ? _interval : _elapsed;
    // With an interval of 0.5 and 1.25 elapsed, this fires twice with 0.5 and keeps 0.25 for the
    // next tick. With an interval of zero the whole elapsed time counts as one interval, so the
    // timer fires once per tick.
    while (_elapsed >= interval && !_aborted)
    {
        _timesExecuted += 1;
        trigger(interval);
        // A timer its own firing unscheduled is gone already: cancelling by key or selector now
        // would remove the timer that firing may have scheduled in its place. One its firing
        // re-armed starts afresh at the next tick, like any newly scheduled timer.
        if (_aborted || _elapsed == -1.0f)
        {
            break;
        }
        _elapsed -= interval;
        if (isExhausted())
        {
            cancel();
            break;
        }
        // Needed for a zero interval and a tick of zero length: 0 >= 0 would otherwise hold
        // forever.
        if (_elapsed <= 0.0f)
        {
            break;
        }
    }
}

bool TimerTargetSelector::initWithSelector(Scheduler* scheduler, SEL_SCHEDULE selector, Ref* target,
                                           float seconds, uint32_t repeat, float delay)
{
    _scheduler = scheduler;
    _target = target;
    _selector = selector;
    setupTimerWithInterval(seconds, repeat, delay);
    return true;
}

void TimerTargetSelector::trigger(float dt)
{
    if (_target && _selector)
    {
        (_target->*_selector)(dt);
    }
}

void TimerTargetSelector::cancel()
{
    // Removal goes through the scheduler by selector and target, the first match being taken.
    // During a tick the scheduler retains this timer, so update can still return through it.
    _scheduler->unscheduleSelector(_selector, _target);
}

bool TimerTargetCallback::initWithCallback(Scheduler* scheduler, const SchedulerFunc& callback,
                                           void* target, const std::string& key, float seconds,
                                           uint32_t repeat, float delay)
{
    _scheduler = scheduler;
    _target = target;
    _callback = callback;
    _key = key;
    setupTimerWithInterval(seconds, repeat, delay);
    return true;
}

void TimerTargetCallback::trigger(float dt)
{
    if (_callback)
    {
        // The callback may unschedule its own key. The timer, and with it the function now
        // running, is kept alive until the tick releases it.
        _callback(dt);
    }
}

void TimerTargetCallback::cancel()
{
    _scheduler->unscheduleByKey(_key, _target);
}

// Scheduler

Scheduler::Scheduler()
{
    _functionsToPerform.reserve(30);
}

Scheduler::~Scheduler()
{
    // Clears the lists and records first, because removals made while a tick is under way add to
    // the vector freed below.
    unscheduleAll();
    for (SchedulerListEntry* entry : _updateDeleteVector)
    {
        delete entry;
    }
    _updateDeleteVector.clear();
}

void Scheduler::removeHashElement(SchedulerTimerRecord* element)
{
    if (element)
    {
        // The timers go before the record, and the record leaves the hash before its memory is
        // freed, since the hash links are stored inside it.
        refArrayFree(&element->timers);
        HASH_DEL(_hashForTimers, element);
        std::free(element);
    }
}

namespace
{
// The index of the first timer of kind T in the record that matches, or -1.
template <class T, class Match> int64_t findTimer(const SchedulerTimerRecord* element, Match match)
{
    // The first match wins, and timers are appended, so the oldest matching timer is found. The
    // cast skips timers of the other kind, which share the same array.
    for (int64_t i = 0; i < element->timers->count; ++i)
    {
        auto* timer = dynamic_cast<T*>(element->timers->items[i]);
        if (timer && match(timer))
        {
            return i;
        }
    }
    return -1;
}
} // namespace

SchedulerTimerRecord* Scheduler::findTimerRecord(void* target) const
{
    SchedulerTimerRecord* element = nullptr;
    HASH_FIND_PTR(_hashForTimers, &target, element);
    return element;
}

SchedulerTimerRecord* Scheduler::timerRecordFor(void* target, bool paused)
{
    SchedulerTimerRecord* element = findTimerRecord(target);
    if (!element)
    {
        element = static_cast<SchedulerTimerRecord*>(std::calloc(1, sizeof(SchedulerTimerRecord)));
        if (!element)
        {
            std::exit(-1);
        }
        // Has to precede the hash insertion, which reads the key from this field.
        element->target = target;
        HASH_ADD_PTR(_hashForTimers, target, element);
        // A target's timers share one paused flag: it is taken only when the record is new.
        element->paused = paused;
    }
    if (element->timers == nullptr)
    {
        element->timers = refArrayCreate(10);
    }
    return element;
}

void Scheduler::scheduleCallback(const SchedulerFunc& callback, void* target, float interval,
                                 uint32_t repeat, float delay, bool paused, const std::string& key)
{
    if (target == nullptr || key.empty())
    {
        log("Scheduler::scheduleCallback: a timer needs a target and a key; ignored");
        return;
    }
    SchedulerTimerRecord* element = timerRecordFor(target, paused);
    // A live timer with the key is re-armed; its callback stays.
    const int64_t live =
        findTimer<TimerTargetCallback>(element, [&key](const TimerTargetCallback* timer)
                                       { return !timer->isExhausted() && timer->getKey() == key; });
    // An exhausted timer does not match, so a new one is appended behind it. When the old one then
    // cancels itself, the first match by key is still the old one, and the new timer stays.
    if (live >= 0)
    {
        static_cast<Timer*>(element->timers->items[live])->setupTimerWithInterval(interval, repeat, delay);
        return;
    }
    refArrayEnsureExtraCapacity(element->timers, 1);
    auto* timer = new TimerTargetCallback();
    timer->initWithCallback(this, callback, target, key, interval, repeat, delay);
    refArrayAppend(element->timers, timer);
    // Gives up the reference from new, leaving the array as the owner.
    timer->release();
}

void Scheduler::scheduleSelector(SEL_SCHEDULE selector, Ref* target, float interval, uint32_t repeat,
                                 float delay, bool paused)
{
    if (target == nullptr || selector == nullptr)
    {
        log("Scheduler::scheduleSelector: a timer needs a target and a selector; ignored");
        return;
    }
    SchedulerTimerRecord* element = timerRecordFor(target, paused);
    const int64_t live =
        findTimer<TimerTargetSelector>(element, [selector](const TimerTargetSelector* timer)
                                       { return !timer->isExhausted() && timer->getSelector() == selector; });
    // Same rule as for keyed timers: a live match only gets new timing, and its place in the order
    // does not change.
    if (live >= 0)
    {
        static_cast<Timer*>(element->timers->items[live])->setupTimerWithInterval(interval, repeat, delay);
        return;
    }
    refArrayEnsureExtraCapacity(element->timers, 1);
    auto* timer = new TimerTargetSelector();
    timer->initWithSelector(this, selector, target, interval, repeat, delay);
    refArrayAppend(element->timers, timer);
    timer->release();
}

bool Scheduler::isScheduled(SEL_SCHEDULE selector, Ref* target) const
{
    if (target == nullptr || selector == nullptr)
    {
        return false;
    }
    const SchedulerTimerRecord* element = findTimerRecord(target);
    if (!element || !element->timers)
    {
        return false;
    }
    // A paused target does not matter here: its timers still count as scheduled.
    return findTimer<TimerTargetSelector>(element,
                                          [selector](const TimerTargetSelector* timer) {
                                              return !timer->isAborted() && !timer->isExhausted() &&
                                                     timer->getSelector() == selector;
                                          }) >= 0;
}

void Scheduler::scheduleSelectorForever(SEL_SCHEDULE selector, Ref* target, float interval, bool paused)
{
    scheduleSelector(selector, target, interval, Timer::REPEAT_FOREVER, 0.0f, paused);
}

// The index must be valid for the record. The record may be freed before this returns, so callers
// must not touch it afterwards.
void Scheduler::removeTimerAt(SchedulerTimerRecord* element, int64_t index)
{
    auto* timer = static_cast<Timer*>(element->timers->items[index]);
    if (timer == element->currentTimer && !timer->isAborted())
    {
        // Being ticked right now: survive until the firing returns; the tick drops this reference.
        timer->retain();
        timer->setAborted();
    }
    refArrayRemoveAt(element->timers, index, true);
    // Keeps the record's tick loop on the timer that moved into the freed slot.
    if (element->timerIndex >= index)
    {
        // If timer 0 goes while timer 2 is ticking, the index drops to 1 and the loop's increment
        // returns it to 2, where the former timer 3 now sits. If timer 0 removes itself, the index
        // becomes -1 and then 0, which is why it is signed.
        element->timerIndex--;
    }
    if (element->timers->count == 0)
    {
        if (_currentTarget == element)
        {
            // The tick still needs this record to reach the next one, so it is only flagged and
            // update removes it.
            _currentTargetSalvaged = true;
        }
        else
        {
            removeHashElement(element);
        }
    }
}

void Scheduler::unscheduleByKey(const std::string& key, void* target)
{
    if (target == nullptr || key.empty())
    {
        return;
    }
    SchedulerTimerRecord* element = findTimerRecord(target);
    if (!element || !element->timers)
    {
        return;
    }
    const int64_t index = findTimer<TimerTargetCallback>(element, [&key](const TimerTargetCallback* timer)
                                                         { return timer->getKey() == key; });
    if (index >= 0)
    {
        removeTimerAt(element, index);
    }
}

void Scheduler::unscheduleSelector(SEL_SCHEDULE selector, Ref* target)
{
    if (target == nullptr || selector == nullptr)
    {
        return;
    }
    SchedulerTimerRecord* element = findTimerRecord(target);
    if (!element || !element->timers)
    {
        return;
    }
    const int64_t index = findTimer<TimerTargetSelector>(element, [selector](const TimerTargetSelector* timer)
                                                         { return timer->getSelector() == selector; });
    if (index >= 0)
    {
        removeTimerAt(element, index);
    }
}

// Expects a target without an entry; schedulePerFrame makes sure of that. The list must be the one
// matching the sign of the priority.
void Scheduler::addUpdateEntry(SchedulerListEntry** list, const SchedulerFunc& callback, void* target,
                               int priority, bool paused)
{
    auto* entry = new SchedulerListEntry();
    entry->callback = callback;
    entry->target = target;
    entry->priority = priority;
    entry->paused = paused;

    // Before the first entry of greater priority, so equal priorities keep their scheduling order;
    // the zero list holds one priority and is simply appended to.
    SchedulerListEntry* successor = nullptr;
    // Lists run in ascending order: adding 3 to 1, 3, 5 stops at 5 and gives 1, 3, 3, 5.
    if (priority != 0)
    {
        for (SchedulerListEntry* e = *list; e; e = e->next)
        {
            if (priority < e->priority)
            {
                successor = e;
                break;
            }
        }
    }
    if (successor)
    {
        DL_PREPEND_ELEM(*list, successor, entry);
    }
    else
    {
        DL_APPEND(*list, entry);
    }

    auto* record = static_cast<SchedulerUpdateRecord*>(std::calloc(1, sizeof(SchedulerUpdateRecord)));
    if (!record)
    {
        std::exit(-1);
    }
    record->target = target;
    record->list = list;
    record->entry = entry;
    HASH_ADD_PTR(_hashForUpdates, target, record);
}

void Scheduler::schedulePerFrame(const SchedulerFunc& callback, void* target, int priority, bool paused)
{
    if (target == nullptr)
    {
        return;
    }
    if (SchedulerUpdateRecord* record = findUpdateRecord(target))
    {
        // The same priority again changes nothing: the existing callback and paused flag stay.
        if (record->entry->priority == priority)
        {
            return;
        }
        // A different priority may belong in another list, so the entry is dropped and built anew
        // with the new callback and flag.
        unscheduleUpdate(target);
    }

    // A tick runs the negative list first, then zero, then positive, so the choice of list is
    // itself part of the ordering.
    SchedulerListEntry** list =
        priority < 0 ? &_updatesNegList : (priority == 0 ? &_updates0List : &_updatesPosList);
    addUpdateEntry(list, callback, target, priority, paused);
}

SchedulerUpdateRecord* Scheduler::findUpdateRecord(void* target) const
{
    SchedulerUpdateRecord* record = nullptr;
    HASH_FIND_PTR(_hashForUpdates, &target, record);
    return record;
}

void Scheduler::removeUpdateRecord(SchedulerUpdateRecord* record)
{
    // DL_DELETE leaves the removed entry's own links untouched, so a walk standing on it can still
    // move on from there.
    DL_DELETE(*record->list, record->entry);
    if (_updateHashLocked)
    {
        // The walk may still hold this entry as a successor: keep it until the tick ends.
        record->entry->markedForDeletion = true;
        _updateDeleteVector.push_back(record->entry);
    }
    else
    {
        delete record->entry;
    }
    HASH_DEL(_hashForUpdates, record);
    std::free(record);
}

void Scheduler::unscheduleUpdate(void* target)
{
    if (target == nullptr)
    {
        return;
    }
    if (SchedulerUpdateRecord* record = findUpdateRecord(target))
    {
        removeUpdateRecord(record);
    }
}

void Scheduler::unscheduleAllForTarget(void* target)
{
    if (target == nullptr)
    {
        return;
    }
    if (SchedulerTimerRecord* element = findTimerRecord(target))
    {
        // The array is about to drop its references. The extra one keeps a timer alive while its
        // update is on the stack, and the tick releases it. One already aborted has that reference
        // and must not get a second.
        if (element->currentTimer && refArrayContains(element->timers, element->currentTimer) &&
            !element->currentTimer->isAborted())
        {
            element->currentTimer->retain();
            element->currentTimer->setAborted();
        }
        refArrayRemoveAll(element->timers);
        if (_currentTarget == element)
        {
            _currentTargetSalvaged = true;
        }
        else
        {
            removeHashElement(element);
        }
    }
    unscheduleUpdate(target);
}

void Scheduler::unscheduleAll()
{
    unscheduleAllWithMinPriority(PRIORITY_SYSTEM);
}

void Scheduler::unscheduleAllWithMinPriority(int minPriority)
{
    // All timers go whatever the minimum is; the priority only chooses among the per-frame updates
    // that remain after that.
    for (SchedulerTimerRecord* element = _hashForTimers; element != nullptr;)
    {
        // Read first, because the call below may free the record.
        auto* next = static_cast<SchedulerTimerRecord*>(element->hh.next);
        unscheduleAllForTarget(element->target);
        element = next;
    }

    SchedulerListEntry* entry = nullptr;
    SchedulerListEntry* tmp = nullptr;
    // A negative minimum reaches into all three lists, zero spares the negative list, and a
    // positive one touches only the positive list.
    if (minPriority < 0)
    {
        DL_FOREACH_SAFE(_updatesNegList, entry, tmp)
        {
            if (entry->priority >= minPriority)
            {
                unscheduleUpdate(entry->target);
            }
        }
    }
    if (minPriority <= 0)
    {
        DL_FOREACH_SAFE(_updates0List, entry, tmp)
        {
            unscheduleUpdate(entry->target);
        }
    }
    DL_FOREACH_SAFE(_updatesPosList, entry, tmp)
    {
        if (entry->priority >= minPriority)
        {
            unscheduleUpdate(entry->target);
        }
    }
}

void Scheduler::pauseTarget(void* target)
{
    setTargetPaused(target, true);
}

void Scheduler::resumeTarget(void* target)
{
    setTargetPaused(target, false);
}

void Scheduler::setTargetPaused(void* target, bool paused)
{
    if (target == nullptr)
    {
        return;
    }
    // A target without timers or update is not remembered as paused.
    if (SchedulerTimerRecord* element = findTimerRecord(target))
    {
        element->paused = paused;
    }
    if (SchedulerUpdateRecord* record = findUpdateRecord(target))
    {
        record->entry->paused = paused;
    }
}

void Scheduler::queueFunctionForEngineThread(std::function<void()> function)
{
    std::lock_guard<std::mutex> lock(_performMutex);
    // The push and the flag change under one lock, so the engine thread cannot clear the flag
    // between them and leave the function waiting unseen.
    _functionsToPerform.push_back(std::move(function));
    _hasFunctionsToPerform.store(true, std::memory_order_release);
}

void Scheduler::update(float dt)
{
    // While this is set, removed update entries are parked in the delete vector. That covers the
    // timer phase too, since timers may also unschedule updates.
    _updateHashLocked = true;
    // Scales both updates and timers: at a time scale of 0.5, a tick of 0.02 counts as 0.01.
    dt *= _timeScale;

    // Per-frame updates: the successor is read before each call; entries removed meanwhile are
    // marked and skipped, and freed only once the tick is over.
    SchedulerListEntry* entry = nullptr;
    SchedulerListEntry* tmp = nullptr;
    DL_FOREACH_SAFE(_updatesNegList, entry, tmp)
    {
        if (!entry->paused && !entry->markedForDeletion)
        {
            entry->callback(dt);
        }
    }
    DL_FOREACH_SAFE(_updates0List, entry, tmp)
    {
        if (!entry->paused && !entry->markedForDeletion)
        {
            entry->callback(dt);
        }
    }
    DL_FOREACH_SAFE(_updatesPosList, entry, tmp)
    {
        if (!entry->paused && !entry->markedForDeletion)
        {
            entry->callback(dt);
        }
    }

    // Timers, in the order their targets were first scheduled. A record that loses its last timer
    // during its own tick is only salvaged, and removed once its tick is over.
    for (SchedulerTimerRecord* element = _hashForTimers; element != nullptr;)
    {
        _currentTarget = element;
        _currentTargetSalvaged = false;
        // Tested once per record, so a timer that pauses its own target takes effect for the
        // target's other timers from the next tick.
        if (!element->paused)
        {
            // The count is read again on each pass. A timer added by a firing can therefore be
            // reached in this same tick, where its first update only starts it.
            for (element->timerIndex = 0; element->timerIndex < element->timers->count; ++element->timerIndex)
            {
                element->currentTimer = static_cast<Timer*>(element->timers->items[element->timerIndex]);
                element->currentTimer->update(dt);
                if (element->currentTimer->isAborted())
                {
                    // Drops the reference taken when the timer was removed during its own firing;
                    // this may destroy it, so the pointer is cleared next.
                    element->currentTimer->release();
                }
                element->currentTimer = nullptr;
            }
        }
        // Read after the timers ran, so records they added or removed are accounted for, and
        // before this record may be freed.
        element = static_cast<SchedulerTimerRecord*>(element->hh.next);
        // The count is checked again because a firing may remove all timers and then schedule a
        // new one; the record is then still in use.
        if (_currentTargetSalvaged && _currentTarget->timers->count == 0)
        {
            removeHashElement(_currentTarget);
        }
    }

    for (SchedulerListEntry* deleted : _updateDeleteVector)
    {
        delete deleted;
    }
    _updateDeleteVector.clear();

    _updateHashLocked = false;
    // With no current target, later removals free an emptied record at once instead of flagging it
    // for a tick that is over.
    _currentTarget = nullptr;

    // Runs after the clean-up, so queued functions may schedule and unschedule as they would
    // outside a tick.
    runQueuedFunctions();
}

void Scheduler::runQueuedFunctions()
{
    // Taken out under the lock, run without it, so one may post another (which then waits for the
    // next tick). The flag spares the lock on idle ticks.
    if (_hasFunctionsToPerform.load(std::memory_order_acquire))
    {
        std::vector<std::function<void()>> functions;
        {
            std::lock_guard<std::mutex> lock(_performMutex);
            functions.swap(_functionsToPerform);
            // Cleared while the lock is still held; a push that follows sets it again and is not
            // lost.
            _hasFunctionsToPerform.store(false, std::memory_order_relaxed);
        }
        for (const auto& function : functions)
        {
            function();
        }
    }
}
} // namespace kite
