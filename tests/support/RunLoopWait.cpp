// Turning the main run loop until a condition holds.
#include "tests/support/RunLoopWait.h"

#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSRunLoop.h"

#include <chrono>

namespace kite::test
{
// Turns the main run loop in short slices, testing the condition before the deadline, so one that
// already holds succeeds without a turn. The limit uses the steady clock because HostClock can be
// virtual.
bool runMainLoopUntil(const std::function<bool()>& condition, double limitSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    oskit::NSRunLoop* loop = oskit::NSRunLoop::mainRunLoop();
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            return false;
        }
        loop->runMode(oskit::NSDefaultRunLoopMode, oskit::HostClock::now() + 0.05);
    }
    return true;
}
} // namespace kite::test
