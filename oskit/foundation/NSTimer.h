// Timers of the run loop: one-shot or repeating blocks fired at their date by the run loop they are on.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace oskit
{
class NSRunLoop;

class NSTimer : public std::enable_shared_from_this<NSTimer>
{
public:
    using Block = std::function<void(NSTimer&)>;

    // Use the factories; public for make_shared.
    NSTimer(double interval, bool repeats, Block block);

    // A timer on no run loop yet (add it with NSRunLoop::addTimer).
    static std::shared_ptr<NSTimer> timerWithTimeInterval(double interval, bool repeats, Block block);
    // A timer already on the current thread's run loop in the default mode.
    static std::shared_ptr<NSTimer> scheduledTimerWithTimeInterval(double interval, bool repeats, Block block);

    // Runs the block now; a one-shot timer is invalidated by it, a repeating one keeps its date.
    void fire();
    void invalidate();
    bool isValid() const { return _valid.load(); }
    double fireDate() const { return _fireDate; }
    double timeInterval() const { return _interval; }

private:
    friend class NSRunLoop;
    // A repeating timer that missed firings skips them and moves to its next date after `now`.
    void fireFromRunLoop(double now);

    double _interval;
    double _fireDate;
    bool _repeats;
    Block _block;
    std::atomic<bool> _valid{true};
};
} // namespace oskit
