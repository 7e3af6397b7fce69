// A counting allocator for benchmarks that must show they allocate nothing per frame: the C
// allocator's entry points (which operator new also goes through) are replaced by ones that count
// and forward to glibc's own. Include it in exactly one source file of a benchmark executable.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

extern "C"
{
    void* __libc_malloc(size_t size);
    void* __libc_calloc(size_t count, size_t size);
    void* __libc_realloc(void* pointer, size_t size);
    void* __libc_memalign(size_t alignment, size_t size);
}

namespace kite::bench
{
inline std::atomic<uint64_t> g_allocations{0};

// Heap allocations made so far by this process.
inline uint64_t allocationCount()
{
    return g_allocations.load(std::memory_order_relaxed);
}
} // namespace kite::bench

extern "C"
{
    void* malloc(size_t size)
    {
        kite::bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
        return __libc_malloc(size);
    }

    void* calloc(size_t count, size_t size)
    {
        kite::bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
        return __libc_calloc(count, size);
    }

    void* realloc(void* pointer, size_t size)
    {
        kite::bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
        return __libc_realloc(pointer, size);
    }

    void* aligned_alloc(size_t alignment, size_t size)
    {
        kite::bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** out, size_t alignment, size_t size)
    {
        kite::bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
        void* pointer = __libc_memalign(alignment, size);
        if (pointer == nullptr)
        {
            return ENOMEM;
        }
        *out = pointer;
        return 0;
    }
}
