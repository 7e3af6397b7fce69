// Run loops: one per thread, serving blocks posted from any thread, timers and sources in turns, in
// modes. The main run loop belongs to the thread that ran the static initialisers.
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
class NSRunLoop;
class NSTimer;

extern const std::string NSDefaultRunLoopMode;
// Items added in the common modes are served in the default and the tracking modes.
extern const std::string NSRunLoopCommonModes;
extern const std::string UITrackingRunLoopMode;

class NSThread
{
public:
    static bool isMainThread();
};

// Something a run loop serves each turn when it is signalled (from any thread) or its date has come.
class NSRunLoopSource
{
public:
    static constexpr double kDistantFuture = std::numeric_limits<double>::infinity();

    NSRunLoopSource() = default;
    NSRunLoopSource(const NSRunLoopSource&) = delete;
    NSRunLoopSource& operator=(const NSRunLoopSource&) = delete;
    // Leaves the run loop it is on (on that loop's thread).
    virtual ~NSRunLoopSource();

    // Any thread: the source is performed at its loop's next turn, and a waiting loop wakes up.
    void signal();

    // The next date (HostClock seconds) at which the source wants to be performed without a signal.
    virtual double nextFireDate() const { return kDistantFuture; }
    // On the loop's thread.
    virtual void perform() = 0;

private:
    friend class NSRunLoop;
    std::atomic<NSRunLoop*> _loop{nullptr};
    std::atomic<bool> _signalled{false};
};

class NSRunLoop
{
public:
    static NSRunLoop* mainRunLoop();
    // The calling thread's run loop, made on first use.
    static NSRunLoop* currentRunLoop();
    ~NSRunLoop();

    bool isMainRunLoop() const;

    // Any thread: the block runs on this loop's thread at its next turn, in the order posted.
    void performBlock(std::function<void()> block);
    bool hasPendingBlocks() const;

    // Timers and sources are added and removed on the loop's own thread.
    void addTimer(const std::shared_ptr<NSTimer>& timer, const std::string& mode);
    void addSource(NSRunLoopSource* source, const std::string& mode);
    void removeSource(NSRunLoopSource* source, const std::string& mode);
    // Removes the source from every mode.
    void removeSource(NSRunLoopSource* source);

    // One turn in the mode: serves what is ready; when nothing was, waits (real time) until something
    // comes or `beforeDate`, and serves that. Answers whether anything was served. On virtual time it
    // never waits.
    bool runMode(const std::string& mode, double beforeDate);
    // Turns in the default mode until the date (on virtual time, advancing the clock from deadline to
    // deadline) or until stop().
    void runUntilDate(double date);
    void run();
    // Any thread: ends the current runUntilDate or run.
    void stop();
    // Any thread: a waiting loop looks at its work again.
    void wake();

private:
    friend class NSRunLoopSource;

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

    explicit NSRunLoop(std::thread::id owner);

    static bool modeMatches(const std::string& itemMode, const std::string& runMode);
    void forgetSource(NSRunLoopSource* source);
    double nextDeadline(const std::string& mode) const;
    bool runBlocks();
    bool fireTimers(const std::string& mode);
    bool performSources(const std::string& mode);
    bool serve(const std::string& mode);
    void waitForWork(const std::string& mode, double until);
    void runLoop(const std::string& mode, double date);

    std::thread::id _owner;
    mutable std::mutex _mutex;
    std::condition_variable _wakeup;
    bool _woken = false;
    std::deque<std::function<void()>> _blocks;
    std::atomic<bool> _stopped{false};
    std::vector<TimerEntry> _timers;
    std::vector<SourceEntry> _sources;
};
} // namespace oskit
