// Display links as run-loop sources on the host clock.
#include "oskit/quartzcore/CADisplayLink.h"

#include "oskit/backend/Backend.h"
#include "oskit/foundation/HostClock.h"

#include <cmath>
#include <limits>

namespace oskit
{
// Runs an action in step with the display's refresh, using a next-fire time on the host clock.
// Adding the link to its first run loop sets that time; from then on the loop can read it through
// nextFireDate, and perform fires once it has passed and moves it forward. Run loops are held as
// raw pointers, so each must outlive the link or its invalidation.
std::shared_ptr<CADisplayLink> CADisplayLink::displayLinkWithTarget(Action action)
{
    return std::shared_ptr<CADisplayLink>(new CADisplayLink(std::move(action)));
}

CADisplayLink::~CADisplayLink()
{
    for (const auto& [runLoop, mode] : _runLoops)
    {
        runLoop->removeSource(this, mode);
    }
}

double CADisplayLink::duration() const
{
    const Backend* backend = Backend::current();
    return backend != nullptr ? backend->refreshInterval() : 1.0 / 60.0;
}

void CADisplayLink::addToRunLoop(NSRunLoop* runLoop, const std::string& mode)
{
    if (!_valid || runLoop == nullptr)
    {
        return;
    }
    // Only the first run loop sets the phase; adding another loop or mode keeps the schedule
    // already running.
    if (_runLoops.empty())
    {
        _nextFire = HostClock::now() + duration() * _frameInterval;
    }
    _runLoops.emplace_back(runLoop, mode);
    runLoop->addSource(this, mode);
}

void CADisplayLink::invalidate()
{
    if (!_valid)
    {
        return;
    }
    _valid = false;
    // The list is emptied before any run loop is called, so the destructor has nothing left to
    // remove.
    const auto runLoops = std::move(_runLoops);
    _runLoops.clear();
    for (const auto& [runLoop, mode] : runLoops)
    {
        runLoop->removeSource(this, mode);
    }
}

void CADisplayLink::setFrameInterval(int interval)
{
    _frameInterval = interval < 1 ? 1 : interval;
}

void CADisplayLink::setPaused(bool paused)
{
    if (_paused && !paused)
    {
        // Restarting the schedule keeps the paused time from counting as missed refreshes.
        _nextFire = HostClock::now() + duration() * _frameInterval;
    }
    _paused = paused;
    signal();
}

bool CADisplayLink::displayRefreshes()
{
    const Backend* backend = Backend::current();
    return backend == nullptr || backend->isScreenShowing();
}

double CADisplayLink::nextFireDate() const
{
    if (!_valid || _paused || _runLoops.empty() || !displayRefreshes())
    {
        return std::numeric_limits<double>::infinity();
    }
    return _nextFire;
}

void CADisplayLink::perform()
{
    if (!_valid || _paused || !displayRefreshes())
    {
        return;
    }
    const double now = HostClock::now();
    if (now < _nextFire)
    {
        return;
    }
    // The call stands for the latest refresh due; refreshes missed while late are skipped, not made up
    // in a burst.
    const double step = duration() * _frameInterval;
    // With _nextFire 10.0, a step of 0.5 and now 11.2, missed is 2, the time stamp 11.0 and the
    // next call due at 11.5.
    const double missed = std::floor((now - _nextFire) / step);
    _timestamp = _nextFire + missed * step;
    _nextFire = _timestamp + step;
    // The action may invalidate or drop the last reference to this link.
    const std::shared_ptr<CADisplayLink> self = shared_from_this();
    _action(*this);
}
} // namespace oskit
