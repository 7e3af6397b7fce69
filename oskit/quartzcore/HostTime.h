// Host time: the monotonic tick counter and its time base, and the media time in seconds. Both follow
// the run loop's host clock, so a virtual clock moves them too.
#pragma once

#include <cstdint>

namespace oskit
{
struct mach_timebase_info_data_t
{
    std::uint32_t numer;
    std::uint32_t denom;
};

// Ticks of the host clock; here one tick is one nanosecond.
std::uint64_t mach_absolute_time();
// Fills the ticks-to-nanoseconds ratio (1/1 here); 0 on success.
int mach_timebase_info(mach_timebase_info_data_t* info);
// The host clock in seconds.
double CACurrentMediaTime();
} // namespace oskit
