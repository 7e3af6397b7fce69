// Scheduler tick cost: 10,000 per-frame updates and 10,000 repeating timers on distinct targets.
#include "kite/core/Scheduler.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
void BM_SchedulerTick(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    auto* scheduler = new kite::Scheduler();
    std::vector<int> updateTargets(count);
    std::vector<int> timerTargets(count);
    long long calls = 0;
    for (int i = 0; i < count; ++i)
    {
        // Spread over the three priority lists, as nodes and systems would be.
        scheduler->schedulePerFrame([&calls](float) { ++calls; }, &updateTargets[i], (i % 3) - 1, false);
        // Intervals below, at and above the tick, so some timers fire and catch up every tick.
        const float interval = 0.008f * static_cast<float>(1 + i % 4);
        scheduler->scheduleCallback([&calls](float) { ++calls; }, &timerTargets[i], interval,
                                    kite::Timer::REPEAT_FOREVER, 0.0f, false, "tick");
    }
    scheduler->update(1.0f / 60); // starts the timers
    for (auto _ : state)
    {
        scheduler->update(1.0f / 60);
    }
    benchmark::DoNotOptimize(calls);
    state.counters["callbacks/tick"] =
        benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
    scheduler->release();
}
BENCHMARK(BM_SchedulerTick)->Arg(10000)->Unit(benchmark::kMicrosecond);
} // namespace
