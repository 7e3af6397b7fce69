// Host time: the monotonic clock that the run loop, timers and the display link read. Headless runs and
// tests switch it to virtual time, which stands still until it is advanced, so frames and timers come
// out the same on every machine.
#pragma once

namespace oskit
{
class HostClock
{
public:
    // Seconds on a monotonic clock (real or virtual).
    static double now();

    // Entering virtual time starts it at the current real reading, so time never runs backwards;
    // leaving it goes back to the real clock.
    static void setVirtual(bool enabled);
    static bool isVirtual();

    // Moves virtual time forward (never back). Ignored on the real clock.
    static void advance(double seconds);
    // Moves virtual time forward to `seconds` if that is later than now. Ignored on the real clock.
    static void advanceTo(double seconds);
};
} // namespace oskit
