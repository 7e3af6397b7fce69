// kite::experimental::NSTimerWrapper: a one-shot timer on the current run loop that calls a function once.
#pragma once

#include <functional>
#include <memory>

namespace oskit
{
class NSTimer;
}

namespace kite::experimental
{
class NSTimerWrapper : public std::enable_shared_from_this<NSTimerWrapper>
{
public:
    // A wrapper whose timer fires `seconds` from now on the current run loop (default mode). The run loop
    // keeps the wrapper until the timer has fired.
    static std::shared_ptr<NSTimerWrapper> initWithTimeInterval(double seconds,
                                                                std::function<void()> callback);

    // Calls the callback if it has not run yet, then forgets it.
    void onTimeoutCallback(oskit::NSTimer& timer);

    explicit NSTimerWrapper(std::function<void()> callback) : _timeoutCallback(std::move(callback)) {}

private:
    std::function<void()> _timeoutCallback;
};
} // namespace kite::experimental
