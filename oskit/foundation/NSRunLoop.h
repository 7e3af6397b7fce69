// The run loop: one per thread, serving blocks posted from any thread, timers and sources (a display
// link, URL connections) in modes. The main thread's loop is the one the application runs; on the
// virtual host clock it never waits on time but jumps from deadline to deadline.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace oskit
{
class NSTimer;
class NSRunLoop;

extern const std::string NSDefaultRunLoopMode;
// Items added in the common modes run in the default mode and in UITrackingRunLoopMode.
extern const std::string NSRunLoopCommonModes;
extern const std::string UITrackingRunLoopMode;

// Something a run loop serves each turn: performed when signalled or when its fire date has come.
// Added and removed on the run loop's own thread; signal() may come from any thread. A source removes
// itself from its loop when destroyed.
class NSRunLoopSource
{
public:
    static constexpr double kDistantFuture = std::numeric_limits<double>::infinity();

    virtual ~NSRunLoopSource();

    // Host-clock seconds at which the source wants to be performed without a signal.
    virtual double nextFireDate() const { return kDistantFuture; }
    virtual void perform() = 0;

    // Marks the source for the next turn of its loop and wakes the loop.
    void signal();

private:
    friend class NSRunLoop;
    std::atomic<bool> _signalled{false};
    std::atomic<NSRunLoop*> _loop{nullptr};
};

class NSThread
{
public:
    // Whether the caller runs on the process's main thread (the one that ran the static initialisers).
    static bool isMainThread();
    // Blocks the calling thread for `seconds`. On the virtual host clock nothing real passes: the clock
    // is moved on by the interval instead, so a waiting retry costs a test no time.
    static void sleepForTimeInterval(double seconds);
};

class NSRunLoop
{
public:
    // The calling thread's loop, made on first use.
    static NSRunLoop* currentRunLoop();
    // The process's main thread's loop, from any thread.
    static NSRunLoop* mainRunLoop();
    bool isMainRunLoop() const;

    // Runs `block` on this loop's thread at its next turn, in any mode. Any thread.
    void performBlock(std::function<void()> block);

    // The loop keeps the timer until it is invalidated. Loop thread only.
    void addTimer(const std::shared_ptr<NSTimer>& timer, const std::string& mode);
    // Loop thread only. Adding a source that belongs to another loop moves it here.
    void addSource(NSRunLoopSource* source, const std::string& mode);
    void removeSource(NSRunLoopSource* source, const std::string& mode);
    void removeSource(NSRunLoopSource* source); // from every mode

    // One turn in `mode`: posted blocks, due timers, signalled or due sources. When nothing was due it
    // waits for work (a block, a signal, a deadline) until `beforeDate` (host-clock seconds), then
    // serves what came. On the virtual clock it never waits. True when anything ran.
    bool runMode(const std::string& mode, double beforeDate);
    // Turns in the default mode until the host clock reaches `date` or stop() is called. On the
    // virtual clock the clock is moved from each deadline to the next and finally to `date`.
    void runUntilDate(double date);
    // Turns until stop(). On the virtual clock it jumps to each deadline and, with none left, waits
    // for a posted block or a signal.
    void run();
    // Ends the current run() or runUntilDate() after its turn. Any thread.
    void stop();

    // How the loop sleeps when nothing is due: `wait` (on the loop's thread) blocks for up to the given
    // seconds (infinity: until woken; 0: a look that never blocks, made after every busy turn) and
    // returns early when something arrives; `interrupt` (any thread) ends a wait in progress. For a main loop
    // that must sleep in the window system's own wait to hear its events; without one the loop sleeps on its
    // condition variable. Loop thread only; empty functions take the condition variable back.
    void setIdleWait(std::function<void(double seconds)> wait, std::function<void()> interrupt);

    // Earliest host-clock date at which a timer or source of `mode` is due (infinity if none).
    double nextDeadline(const std::string& mode) const;
    bool hasPendingBlocks() const;

    NSRunLoop(const NSRunLoop&) = delete;
    NSRunLoop& operator=(const NSRunLoop&) = delete;
    ~NSRunLoop();

private:
    friend class NSRunLoopSource;
    explicit NSRunLoop(std::thread::id owner);

    struct TimerEntry
    {
        std::shared_ptr<NSTimer> timer;
        std::string mode;
    };
    struct SourceEntry
    {
        NSRunLoopSource* source;
        std::string mode;
    };

    static bool modeMatches(const std::string& itemMode, const std::string& runMode);
    void wake();
    // Serves what is due now; true when anything ran.
    bool serve(const std::string& mode);
    bool runBlocks();
    bool fireTimers(const std::string& mode);
    bool performSources(const std::string& mode);
    void waitForWork(const std::string& mode, double until);
    // The idle wait's look without waiting, after a turn that had work.
    void lookForIdleWork();
    // The shared body of run() and runUntilDate().
    void runLoop(const std::string& mode, double date);
    void forgetSource(NSRunLoopSource* source);

    const std::thread::id _owner;
    mutable std::mutex _mutex;
    std::condition_variable _wakeup;
    std::deque<std::function<void()>> _blocks;
    bool _woken = false;
    std::atomic<bool> _stopped{false};
    std::function<void(double)> _idleWait;
    std::function<void()> _idleInterrupt;
    // The loop sleeps in _idleWait: a wake must interrupt it (guarded by _mutex).
    bool _inIdleWait = false;

    std::vector<TimerEntry> _timers;
    std::vector<SourceEntry> _sources;
};
} // namespace oskit
