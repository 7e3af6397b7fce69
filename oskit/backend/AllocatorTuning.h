// glibc's allocator tuned for a software GL driver: Mesa allocates and frees large buffers every frame,
// and with the default thresholds glibc hands them back to the kernel each time (page faults every
// frame). Call first thing in main, before any GL driver loads.
#pragma once

namespace oskit
{
struct AllocatorTuning
{
    // Free memory at the top of the heap kept before trimming (1 GiB).
    static constexpr int kTrimThreshold = 1 << 30;
    // Extra memory asked of the kernel with each heap growth (64 MiB).
    static constexpr int kTopPad = 64 << 20;
    // Allocations from this size up are served by mmap: glibc's maximum (32 MiB on 64-bit), so the
    // driver's per-frame buffers come from the heap.
    static constexpr int kMmapThreshold = 32 << 20;

    // Applies the three settings; false when glibc refuses one.
    static bool apply();
};
} // namespace oskit
