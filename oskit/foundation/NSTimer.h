// A timer that fires its block on the run loop it was added to, once or repeatedly.
#pragma once

#include <functional>
#include <memory>

namespace oskit
{
class NSRunLoop;

class NSTimer : public std::enable_shared_from_this<NSTimer>
{
public:
    using Block = std::function<void(NSTimer& timer)>;

    // A timer that first fires `interval` seconds from now; add it to a run loop to start it. An
    // interval of zero or less is taken as 0.1 ms, as on the device.
    static std::shared_ptr<NSTimer> timerWithTimeInterval(double interval, bool repeats, Block block);
    // The same, added to the current thread's run loop in the default mode.
    static std::shared_ptr<NSTimer> scheduledTimerWithTimeInterval(double interval, bool repeats,
                                                                   Block block);

    // Runs the block now. A non-repeating timer is invalidated by it; a repeating one keeps its
    // schedule.
    void fire();
    // Stops the timer for good; its run loop lets go of it. Callable from its own block.
    void invalidate();
    bool isValid() const { return _valid; }

    // Host-clock seconds of the next firing (see HostClock).
    double fireDate() const { return _fireDate; }
    void setFireDate(double date) { _fireDate = date; }
    double timeInterval() const { return _interval; }
    bool repeats() const { return _repeats; }

    NSTimer(double interval, bool repeats, Block block);

private:
    friend class NSRunLoop;
    // Called by the run loop when the fire date has passed. A repeating timer moves to its next date
    // after now, skipping the firings it missed, as on the device.
    void fireFromRunLoop(double now);

    double _interval;
    double _fireDate;
    bool _repeats;
    bool _valid = true;
    Block _block;
};
} // namespace oskit
