// mallopt settings for per-frame driver allocations.
#include "oskit/backend/AllocatorTuning.h"

#include <malloc.h>

namespace oskit
{
bool AllocatorTuning::apply()
{
    bool applied = mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
    applied = mallopt(M_TOP_PAD, kTopPad) == 1 && applied;
    applied = mallopt(M_MMAP_THRESHOLD, kMmapThreshold) == 1 && applied;
    return applied;
}
} // namespace oskit
