// kite::experimental::NSTimerWrapper over the platform's run-loop timers.
#include "kite/audio/NSTimerWrapper.h"

#include "oskit/foundation/NSRunLoop.h"
#include "oskit/foundation/NSTimer.h"

namespace kite::experimental
{
std::shared_ptr<NSTimerWrapper> NSTimerWrapper::initWithTimeInterval(double seconds,
                                                                     std::function<void()> callback)
{
    auto wrapper = std::make_shared<NSTimerWrapper>(std::move(callback));
    // The timer holds its target, as a timer does on the device; it lets go once it has fired.
    auto timer = oskit::NSTimer::timerWithTimeInterval(
        seconds, false, [wrapper](oskit::NSTimer& fired) { wrapper->onTimeoutCallback(fired); });
    oskit::NSRunLoop::currentRunLoop()->addTimer(timer, oskit::NSDefaultRunLoopMode);
    return wrapper;
}

void NSTimerWrapper::onTimeoutCallback(oskit::NSTimer& /*timer*/)
{
    if (_timeoutCallback)
    {
        std::function<void()> callback = std::move(_timeoutCallback);
        _timeoutCallback = nullptr;
        callback();
    }
}
} // namespace kite::experimental
