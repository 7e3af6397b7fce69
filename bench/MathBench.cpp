// Per-frame matrix work: the product of two transforms and transforming a batch of points.
#include <benchmark/benchmark.h>

#include <vector>

#include "kite/core/math/Mat4.h"

namespace
{
// The seed sets both the rotation and the translation, so different seeds give different matrices:
// 0.4 puts the translation at (4, -0.4, 2).
kite::Mat4 sampleTransform(float seed)
{
    kite::Mat4 m;
    kite::Quaternion q;
    q.fromAxisAngle(kite::Vec3(0.3f, 0.5f, 1.0f), seed);
    kite::Mat4::createRotation(q, &m);
    // Elements 12 to 14 hold the translation.
    m.m[12] = seed * 10.0f;
    m.m[13] = -seed;
    m.m[14] = 2.0f;
    return m;
}

void BM_Mat4Multiply(benchmark::State& state)
{
    const kite::Mat4 a = sampleTransform(0.4f);
    const kite::Mat4 b = sampleTransform(1.1f);
    kite::Mat4 result;
    for (auto _ : state)
    {
        kite::Mat4::multiplyMatrices(a, b, &result);
        // Together with the clobber below, this makes the compiler store the product in each
        // iteration instead of dropping it.
        benchmark::DoNotOptimize(result.m);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Mat4Multiply);

void BM_TransformPoints(benchmark::State& state)
{
    const kite::Mat4 m = sampleTransform(0.7f);
    std::vector<kite::Vec3> points(10000);
    for (size_t i = 0; i < points.size(); ++i)
    {
        // Rows of 800 points: point 1650 lies at (50, 2).
        points[i].set(static_cast<float>(i % 800), static_cast<float>(i / 800), 0.0f);
    }
    // Sized up front so the timed loop never allocates.
    std::vector<kite::Vec3> out(points.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < points.size(); ++i)
        {
            // w = 1 makes the translation apply to the point.
            m.transformVectorXYZW(points[i].x, points[i].y, points[i].z, 1.0f, &out[i]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
}
BENCHMARK(BM_TransformPoints);
} // namespace
