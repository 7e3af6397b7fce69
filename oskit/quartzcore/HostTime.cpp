// Host time over the run loop's clock.
#include "oskit/quartzcore/HostTime.h"

#include "oskit/foundation/HostClock.h"

#include <cmath>

namespace oskit
{
// Both clocks read HostClock, so ticks divided by 1e9 match the media time.
std::uint64_t mach_absolute_time()
{
    const double seconds = HostClock::now();
    // Negative time would wrap to a huge unsigned value; 1.5 seconds gives 1500000000.
    return seconds <= 0 ? 0 : static_cast<std::uint64_t>(std::llround(seconds * 1e9));
}

int mach_timebase_info(mach_timebase_info_data_t* info)
{
    if (info == nullptr)
    {
        return 1;
    }
    info->numer = 1;
    info->denom = 1;
    return 0;
}

double CACurrentMediaTime()
{
    return HostClock::now();
}
} // namespace oskit
