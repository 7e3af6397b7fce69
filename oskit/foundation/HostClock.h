// The host's monotonic clock in seconds. Tests may switch it to virtual time, which stands still until
// advanced, so timers and run loops can be stepped without waiting.
#pragma once

namespace oskit
{
class HostClock
{
public:
    // Seconds on the monotonic clock (or the virtual one while it is on).
    static double now();
    // Turning virtual time on starts it at the real clock's current reading.
    static void setVirtual(bool enabled);
    static bool isVirtual();
    // Moves virtual time forward; negative steps and calls on the real clock do nothing.
    static void advance(double seconds);
    // Moves virtual time forward to at least `seconds`; never backwards.
    static void advanceTo(double seconds);
};
} // namespace oskit
