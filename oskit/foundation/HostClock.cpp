// The real clock is steady_clock; virtual time is a nanosecond count moved only by advance().
#include "oskit/foundation/HostClock.h"

#include <atomic>
#include <chrono>
#include <cmath>

namespace oskit
{
namespace
{
std::atomic<bool> s_virtual{false};
std::atomic<long long> s_virtualNanos{0};

long long realNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long long toNanos(double seconds)
{
    if (!(seconds > 0.0))
    {
        return 0;
    }
    // Far beyond any run's length; keeps the sum below the type's end.
    constexpr double kMaxSeconds = 1.0e9;
    return static_cast<long long>(std::llround(std::fmin(seconds, kMaxSeconds) * 1e9));
}
} // namespace

double HostClock::now()
{
    const long long nanos = s_virtual.load(std::memory_order_acquire) ? s_virtualNanos.load() : realNanos();
    return static_cast<double>(nanos) * 1e-9;
}

void HostClock::setVirtual(bool enabled)
{
    if (enabled && !s_virtual.load())
    {
        s_virtualNanos.store(realNanos());
    }
    s_virtual.store(enabled, std::memory_order_release);
}

bool HostClock::isVirtual()
{
    return s_virtual.load(std::memory_order_acquire);
}

void HostClock::advance(double seconds)
{
    if (isVirtual())
    {
        s_virtualNanos.fetch_add(toNanos(seconds));
    }
}

void HostClock::advanceTo(double seconds)
{
    if (!isVirtual())
    {
        return;
    }
    // Rounded up, so that now() afterwards reads at least `seconds`: a deadline reached by advancing to
    // it must count as due.
    long long target = toNanos(seconds);
    while (static_cast<double>(target) * 1e-9 < seconds)
    {
        ++target;
    }
    long long current = s_virtualNanos.load();
    while (target > current && !s_virtualNanos.compare_exchange_weak(current, target))
    {
    }
}
} // namespace oskit
