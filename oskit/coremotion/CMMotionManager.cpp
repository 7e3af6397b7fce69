// The scripted accelerometer: the process-wide script and the motion manager's sampling timer.
#include "oskit/coremotion/CMMotionManager.h"

#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSOperationQueue.h"
#include "oskit/foundation/NSRunLoop.h"
#include "oskit/foundation/NSTimer.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace oskit
{
namespace
{
// Plays a process-wide list of accelerometer samples to motion managers. A repeating timer on the
// run loop of the starting thread calls sample(), which takes the next reading, stamps it with the
// host clock and queues a block that calls the handler. The script has a mutex, so one thread may
// fill it while another samples; a manager's own fields have none. Each start makes a new Updates
// object, whose lifetime decides whether queued blocks still deliver.
constexpr double kFastestInterval = 0.01;
constexpr CMAcceleration kFaceUp{0.0, 0.0, -1.0};

struct Script
{
    std::mutex mutex;
    std::deque<CMAcceleration> pending;
    CMAcceleration last = kFaceUp;
};

Script& script()
{
    static Script instance;
    return instance;
}
} // namespace

void CMAccelerometerScript::setSamples(std::vector<CMAcceleration> samples)
{
    Script& s = script();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Replaces what is pending but keeps the last reading, which goes on repeating if the new list
    // is empty.
    s.pending.assign(samples.begin(), samples.end());
}

void CMAccelerometerScript::append(const CMAcceleration& sample)
{
    Script& s = script();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.pending.push_back(sample);
}

void CMAccelerometerScript::reset()
{
    Script& s = script();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.pending.clear();
    s.last = kFaceUp;
}

CMAcceleration CMAccelerometerScript::next()
{
    Script& s = script();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.pending.empty())
    {
        s.last = s.pending.front();
        s.pending.pop_front();
    }
    return s.last;
}

CMMotionManager::CMMotionManager() = default;

CMMotionManager::~CMMotionManager()
{
    stopAccelerometerUpdates();
}

void CMMotionManager::setAccelerometerUpdateInterval(double interval)
{
    _interval = std::max(interval, kFastestInterval);
    if (_updates)
    {
        // A running timer keeps its old interval, so it is replaced; _updates stays, and samples
        // already queued still arrive.
        startTimer();
    }
}

void CMMotionManager::startAccelerometerUpdatesToQueue(NSOperationQueue* queue,
                                                       CMAccelerometerHandler handler)
{
    // Stopping comes before the argument check, so a null queue or handler also ends updates that
    // were running.
    stopAccelerometerUpdates();
    if (queue == nullptr || !handler)
    {
        return;
    }
    _updates = std::make_shared<Updates>();
    _updates->queue = queue;
    _updates->handler = std::move(handler);
    startTimer();
}

void CMMotionManager::stopAccelerometerUpdates()
{
    if (_timer)
    {
        _timer->invalidate();
        _timer.reset();
    }
    _updates.reset();
}

void CMMotionManager::startTimer()
{
    if (_timer)
    {
        _timer->invalidate();
    }
    // The timer's block holds a bare pointer to the manager, so the timer must be invalidated
    // before the manager goes; the destructor does this.
    _timer = NSTimer::timerWithTimeInterval(_interval, true, [this](NSTimer&) { sample(); });
    NSRunLoop::currentRunLoop()->addTimer(_timer, NSRunLoopCommonModes);
}

void CMMotionManager::sample()
{
    _data.acceleration = CMAccelerometerScript::next();
    _data.timestamp = HostClock::now();
    _hasData = true;
    // The block holds the updates weakly: once they stop, a sample still in the queue is dropped.
    std::weak_ptr<Updates> updates = _updates;
    const CMAccelerometerData data = _data;
    _updates->queue->addOperationWithBlock(
        [updates, data]
        {
            // Holding the updates during the call keeps the handler alive even if it stops them
            // itself.
            if (std::shared_ptr<Updates> live = updates.lock())
            {
                live->handler(data);
            }
        });
}
} // namespace oskit
