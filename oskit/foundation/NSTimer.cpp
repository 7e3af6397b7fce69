// Timers: creation, firing and the missed-firing rule of repeating timers.
#include "oskit/foundation/NSTimer.h"

#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSRunLoop.h"

#include <cmath>

namespace oskit
{
namespace
{
// Works out when a timer next comes due on the host clock and runs its block, either through a
// direct fire() or through fireFromRunLoop(), which reschedules a repeating timer first.
constexpr double kMinimumInterval = 0.0001;
}

// _fireDate reads _interval, which is already set because it is declared first.
NSTimer::NSTimer(double interval, bool repeats, Block block)
    : _interval(interval > 0.0 ? interval : kMinimumInterval), _fireDate(HostClock::now() + _interval),
      _repeats(repeats), _block(std::move(block))
{
}

std::shared_ptr<NSTimer> NSTimer::timerWithTimeInterval(double interval, bool repeats, Block block)
{
    return std::make_shared<NSTimer>(interval, repeats, std::move(block));
}

std::shared_ptr<NSTimer> NSTimer::scheduledTimerWithTimeInterval(double interval, bool repeats, Block block)
{
    auto timer = timerWithTimeInterval(interval, repeats, std::move(block));
    NSRunLoop::currentRunLoop()->addTimer(timer, NSDefaultRunLoopMode);
    return timer;
}

void NSTimer::fire()
{
    if (!_valid)
    {
        return;
    }
    // The block may drop the last outside reference to this timer.
    auto keepAlive = shared_from_this();
    if (_block)
    {
        _block(*this);
    }
    if (!_repeats)
    {
        invalidate();
    }
}

void NSTimer::invalidate()
{
    _valid = false;
}

void NSTimer::fireFromRunLoop(double now)
{
    if (_repeats)
    {
        // With interval 1, date 10 and now 12.5, missed is 2 and the date becomes 13, still on the
        // original grid. The date moves before the block runs, so a date set by the block is kept.
        const double missed = std::floor((now - _fireDate) / _interval);
        _fireDate += (missed + 1.0) * _interval;
    }
    fire();
}
} // namespace oskit
