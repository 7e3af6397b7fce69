// Run loops: posted blocks, timers and sources, served in turns, on the real or the virtual clock.
#include "oskit/foundation/NSRunLoop.h"

#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSTimer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace oskit
{
// Serves posted blocks, due timers and sources in turns, each turn filtered by a mode string.
// runLoop repeats the turns until its end date or a stop: on the real clock it goes through
// runMode, which sleeps in waitForWork between turns, and on the virtual clock it moves time
// straight to the next deadline. The mutex covers the block queue, the wake flag and the idle
// hooks. The timer and source lists are used without it, so they belong to the thread that runs
// the loop.
const std::string NSDefaultRunLoopMode = "kCFRunLoopDefaultMode";
const std::string NSRunLoopCommonModes = "kCFRunLoopCommonModes";
const std::string UITrackingRunLoopMode = "UITrackingRunLoopMode";

namespace
{
// Static initialisers run on the main thread before main().
const std::thread::id s_mainThread = std::this_thread::get_id();
} // namespace

bool NSThread::isMainThread()
{
    return std::this_thread::get_id() == s_mainThread;
}

void NSThread::sleepForTimeInterval(double seconds)
{
    // Written as a negated test so that NaN returns here too, along with zero and negative values.
    if (!(seconds > 0.0))
    {
        return;
    }
    if (HostClock::isVirtual())
    {
        HostClock::advance(seconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The loop keeps raw pointers to its sources, so a dying source takes its own entries out. This
// edits the list without the mutex and therefore belongs on the loop's thread.
NSRunLoopSource::~NSRunLoopSource()
{
    if (NSRunLoop* loop = _loop.load())
    {
        loop->forgetSource(this);
    }
}

void NSRunLoopSource::signal()
{
    // The flag is set before _loop is read, while addSource sets _loop before it reads the flag.
    // Whichever order the two threads run in, at least one of them sees the other's write and
    // wakes the loop.
    _signalled.store(true);
    if (NSRunLoop* loop = _loop.load())
    {
        loop->wake();
    }
}

NSRunLoop::NSRunLoop(std::thread::id owner) : _owner(owner) {}

// Clears the back pointers, so a source that outlives the loop does not call into it from signal
// or its destructor.
NSRunLoop::~NSRunLoop()
{
    for (const SourceEntry& entry : _sources)
    {
        entry.source->_loop.store(nullptr);
    }
}

NSRunLoop* NSRunLoop::mainRunLoop()
{
    // Lives for the whole process, like the main thread.
    static NSRunLoop* const loop = new NSRunLoop(s_mainThread);
    return loop;
}

NSRunLoop* NSRunLoop::currentRunLoop()
{
    if (NSThread::isMainThread())
    {
        return mainRunLoop();
    }
    // One loop per thread, created on first use and destroyed when the thread exits, so the
    // returned pointer must not be kept beyond that.
    thread_local std::unique_ptr<NSRunLoop> loop(new NSRunLoop(std::this_thread::get_id()));
    return loop.get();
}

bool NSRunLoop::isMainRunLoop() const
{
    return _owner == s_mainThread;
}

// The match is one-way: an item in the common modes is served in a default or tracking run, but an
// item in the default mode stays idle while the loop runs in the tracking mode.
bool NSRunLoop::modeMatches(const std::string& itemMode, const std::string& runMode)
{
    if (itemMode == runMode)
    {
        return true;
    }
    return itemMode == NSRunLoopCommonModes &&
           (runMode == NSDefaultRunLoopMode || runMode == UITrackingRunLoopMode);
}

void NSRunLoop::wake()
{
    std::function<void()> interrupt;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Stays set until waitForWork clears it, so a wake that arrives while the loop is busy
        // makes the next wait return at once.
        _woken = true;
        if (_inIdleWait)
        {
            interrupt = _idleInterrupt;
        }
    }
    _wakeup.notify_all();
    if (interrupt)
    {
        // Called on a copy after the mutex is released, so the hook may call back into the loop
        // without deadlocking.
        interrupt();
    }
}

void NSRunLoop::performBlock(std::function<void()> block)
{
    if (!block)
    {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _blocks.push_back(std::move(block));
    }
    wake();
}

void NSRunLoop::setIdleWait(std::function<void(double seconds)> wait, std::function<void()> interrupt)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _idleWait = std::move(wait);
    _idleInterrupt = std::move(interrupt);
}

bool NSRunLoop::hasPendingBlocks() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return !_blocks.empty();
}

// A timer may be registered once per mode. Invalid timers and repeats of the same pair are
// ignored.
void NSRunLoop::addTimer(const std::shared_ptr<NSTimer>& timer, const std::string& mode)
{
    if (!timer || !timer->isValid())
    {
        return;
    }
    for (const TimerEntry& entry : _timers)
    {
        if (entry.timer == timer && entry.mode == mode)
        {
            return;
        }
    }
    _timers.push_back({timer, mode});
}

void NSRunLoop::addSource(NSRunLoopSource* source, const std::string& mode)
{
    if (source == nullptr)
    {
        return;
    }
    // A source has a single _loop pointer, so joining this loop first removes it from the previous
    // one, in every mode.
    NSRunLoop* previous = source->_loop.load();
    if (previous != nullptr && previous != this)
    {
        previous->forgetSource(source);
    }
    for (const SourceEntry& entry : _sources)
    {
        if (entry.source == source && entry.mode == mode)
        {
            return;
        }
    }
    _sources.push_back({source, mode});
    source->_loop.store(this);
    if (source->_signalled.load())
    {
        wake();
    }
}

void NSRunLoop::removeSource(NSRunLoopSource* source, const std::string& mode)
{
    _sources.erase(std::remove_if(_sources.begin(), _sources.end(),
                                  [&](const SourceEntry& entry)
                                  { return entry.source == source && entry.mode == mode; }),
                   _sources.end());
    // The back pointer must survive while the source is still registered here under another mode,
    // or signal would no longer wake the loop.
    const bool stillHere = std::any_of(_sources.begin(), _sources.end(),
                                       [&](const SourceEntry& entry) { return entry.source == source; });
    if (!stillHere && source != nullptr && source->_loop.load() == this)
    {
        source->_loop.store(nullptr);
    }
}

void NSRunLoop::removeSource(NSRunLoopSource* source)
{
    forgetSource(source);
}

void NSRunLoop::forgetSource(NSRunLoopSource* source)
{
    _sources.erase(std::remove_if(_sources.begin(), _sources.end(),
                                  [&](const SourceEntry& entry) { return entry.source == source; }),
                   _sources.end());
    if (source != nullptr && source->_loop.load() == this)
    {
        source->_loop.store(nullptr);
    }
}

// Earliest date at which a timer or source in this mode needs service, or kDistantFuture when
// there is none. Posted blocks are not considered, so callers check for them separately.
double NSRunLoop::nextDeadline(const std::string& mode) const
{
    double deadline = NSRunLoopSource::kDistantFuture;
    for (const TimerEntry& entry : _timers)
    {
        if (entry.timer->isValid() && modeMatches(entry.mode, mode))
        {
            deadline = std::min(deadline, entry.timer->fireDate());
        }
    }
    for (const SourceEntry& entry : _sources)
    {
        if (modeMatches(entry.mode, mode))
        {
            // A signalled source counts as overdue, which keeps waitForWork from sleeping.
            const double date = entry.source->_signalled.load() ? -NSRunLoopSource::kDistantFuture
                                                                : entry.source->nextFireDate();
            deadline = std::min(deadline, date);
        }
    }
    return deadline;
}

bool NSRunLoop::runBlocks()
{
    std::deque<std::function<void()>> blocks;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Taking the whole queue lets blocks run without the mutex, so they can post more. Those
        // new blocks wait for the next turn, which keeps a block that reposts itself from starving
        // timers and sources.
        blocks.swap(_blocks);
    }
    for (auto& block : blocks)
    {
        block();
    }
    return !blocks.empty();
}

bool NSRunLoop::fireTimers(const std::string& mode)
{
    const double now = HostClock::now();
    // Callbacks may add or remove timers, so firing works from this list, whose shared pointers
    // also keep the timers alive. A timer registered in several matching modes is listed once.
    std::vector<std::shared_ptr<NSTimer>> due;
    for (const TimerEntry& entry : _timers)
    {
        if (entry.timer->isValid() && modeMatches(entry.mode, mode) && entry.timer->fireDate() <= now &&
            std::find(due.begin(), due.end(), entry.timer) == due.end())
        {
            due.push_back(entry.timer);
        }
    }
    // Earliest date first, with ties in registration order: at time 5, timers due at 3, 1 and 3
    // fire as second, first, third.
    std::stable_sort(due.begin(), due.end(),
                     [](const auto& a, const auto& b) { return a->fireDate() < b->fireDate(); });
    for (const auto& timer : due)
    {
        // An earlier block may have invalidated or moved it.
        if (timer->isValid() && timer->fireDate() <= now)
        {
            timer->fireFromRunLoop(now);
        }
    }
    _timers.erase(std::remove_if(_timers.begin(), _timers.end(),
                                 [](const TimerEntry& entry) { return !entry.timer->isValid(); }),
                  _timers.end());
    // Reports that something was due, even if an earlier callback invalidated it before its turn.
    return !due.empty();
}

bool NSRunLoop::performSources(const std::string& mode)
{
    const double now = HostClock::now();
    std::vector<NSRunLoopSource*> sources;
    for (const SourceEntry& entry : _sources)
    {
        if (modeMatches(entry.mode, mode) &&
            std::find(sources.begin(), sources.end(), entry.source) == sources.end())
        {
            sources.push_back(entry.source);
        }
    }
    bool performed = false;
    for (NSRunLoopSource* source : sources)
    {
        // An earlier source may have removed (or destroyed) this one.
        const bool registered = std::any_of(_sources.begin(), _sources.end(),
                                            [&](const SourceEntry& entry) { return entry.source == source; });
        if (!registered)
        {
            continue;
        }
        // Cleared before perform, so a signal raised during perform is kept for the next turn.
        const bool signalled = source->_signalled.exchange(false);
        if (signalled || source->nextFireDate() <= now)
        {
            source->perform();
            performed = true;
        }
    }
    return performed;
}

bool NSRunLoop::serve(const std::string& mode)
{
    bool ran = runBlocks();
    // The call stands to the left of the ||, so it runs even when blocks have already done work.
    // The other order would skip timers and sources.
    ran = fireTimers(mode) || ran;
    ran = performSources(mode) || ran;
    return ran;
}

void NSRunLoop::lookForIdleWork()
{
    std::function<void(double)> wait;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        wait = _idleWait;
    }
    // A loop too busy to wait still hears its window system once a turn.
    if (wait)
    {
        wait(0.0);
    }
}

// Sleeps until the deadline, a wake, a posted block or a stop, and serves nothing itself. A
// deadline already past returns without sleeping.
void NSRunLoop::waitForWork(const std::string& mode, double until)
{
    const double deadline = std::min(until, nextDeadline(mode));
    std::unique_lock<std::mutex> lock(_mutex);
    const auto ready = [this] { return _woken || !_blocks.empty() || _stopped.load(); };
    if (_idleWait && _idleInterrupt)
    {
        // Whatever wakes the loop from here on interrupts the wait (see wake), so nothing is lost
        // between this test and the wait.
        if (!ready())
        {
            const double seconds = deadline - HostClock::now();
            if (seconds > 0)
            {
                // Set before the mutex is released, so wake knows it must call the interrupt hook.
                // The condition variable cannot end this kind of wait.
                _inIdleWait = true;
                const std::function<void(double)> wait = _idleWait;
                lock.unlock();
                wait(seconds);
                lock.lock();
                _inIdleWait = false;
            }
        }
        _woken = false;
        return;
    }
    if (std::isinf(deadline) && deadline > 0)
    {
        // An infinite duration cannot be converted to the clock's ticks, so this case waits
        // without a timeout.
        _wakeup.wait(lock, ready);
    }
    else
    {
        const double seconds = deadline - HostClock::now();
        if (seconds > 0)
        {
            _wakeup.wait_for(lock, std::chrono::duration<double>(seconds), ready);
        }
    }
    _woken = false;
}

// Runs one turn, and if nothing was ready, waits on the real clock and tries once more. On the
// virtual clock it returns false at once, leaving time to the caller.
bool NSRunLoop::runMode(const std::string& mode, double beforeDate)
{
    // What arrived while the last turn was busy is served in this one, before anything it draws.
    if (!HostClock::isVirtual())
    {
        lookForIdleWork();
    }
    if (serve(mode))
    {
        return true;
    }
    if (HostClock::isVirtual())
    {
        return false;
    }
    waitForWork(mode, beforeDate);
    return serve(mode);
}

void NSRunLoop::runLoop(const std::string& mode, double date)
{
    // Cleared on entry and again on exit, so a stop ends the innermost run in progress and an
    // outer run carries on.
    _stopped.store(false);
    while (!_stopped.load())
    {
        if (!HostClock::isVirtual())
        {
            if (HostClock::now() >= date)
            {
                break;
            }
            runMode(mode, date);
            continue;
        }
        const bool ran = serve(mode);
        // Blocks posted during the turn run before virtual time moves. After a stop, the loop
        // condition ends the run.
        if (_stopped.load() || hasPendingBlocks())
        {
            continue;
        }
        const double now = HostClock::now();
        double next = nextDeadline(mode);
        if (next <= now && ran)
        {
            continue; // more came due while serving
        }
        if (next <= now || next > date)
        {
            // A source that stays due without moving would spin; time goes on to the end instead.
            next = date;
        }
        if (next <= now)
        {
            break;
        }
        if (std::isinf(next))
        {
            waitForWork(mode, next); // only another thread can bring work now
            continue;
        }
        // With the clock at 10, a one-shot timer at 12 and an end date of 15, time goes to 12, the
        // timer fires, then time goes to 15. Work due exactly at 15 is still served before the
        // loop breaks.
        HostClock::advanceTo(next);
    }
    _stopped.store(false);
}

void NSRunLoop::runUntilDate(double date)
{
    runLoop(NSDefaultRunLoopMode, date);
}

void NSRunLoop::run()
{
    runLoop(NSDefaultRunLoopMode, NSRunLoopSource::kDistantFuture);
}

void NSRunLoop::stop()
{
    // Set before the wake, so a waiting thread finds it when it rechecks. The turn under way
    // finishes first.
    _stopped.store(true);
    wake();
}
} // namespace oskit
