// One full frame headless at 400 x 640: the director's main loop over 1,000 textured quads, drawn by
// llvmpipe and presented through the headless backend, with glibc's default allocator settings and with
// the program's (mallopt). Each setting runs in a fresh child process, since mallopt cannot be undone.
// Reported: median ms per frame over 300 frames after 60 warm-up frames.
#include <benchmark/benchmark.h>

#include "bench/HeadlessFrame.h"
#include "kite/scene/Scene.h"
#include "oskit/backend/AllocatorTuning.h"

namespace
{
// 1,000 white 20 x 20 quads, drawn straight from visit: the field has no transform of its own to work out.
class QuadField : public kite::bench::QuadBatch
{
public:
    QuadField() : QuadBatch(makeQuads(), 32, 200, kite::BlendFunc::ALPHA_PREMULTIPLIED) {}
    void visit(kite::Renderer* renderer, const kite::Mat4& transform, uint32_t flags) override
    {
        draw(renderer, transform, flags);
    }

private:
    static std::vector<kite::V3F_C4B_T2F_Quad> makeQuads()
    {
        std::vector<kite::V3F_C4B_T2F_Quad> quads;
        for (int i = 0; i < 1000; ++i)
        {
            quads.push_back(square(static_cast<float>((i * 37) % 780), static_cast<float>((i * 53) % 1260),
                                   20, kite::Color4B(255, 255, 255, 255)));
        }
        return quads;
    }
};

// Runs in the child: the median frame time in ms.
double measureFrames(bool tuned)
{
    if (tuned)
    {
        oskit::AllocatorTuning::apply();
    }
    const kite::bench::HeadlessDirector headless;
    kite::Director* director = headless.director();
    kite::Scene* scene = kite::Scene::create();
    auto* field = new QuadField();
    scene->addChild(field);
    field->release();
    director->runWithScene(scene);
    return kite::bench::medianFrameMs(60, 300,
                                      [director]
                                      {
                                          director->mainLoopWithDelta(1.0f / 60.0f);
                                          glFinish();
                                      });
}

void BM_FullFrame1000Quads(benchmark::State& state)
{
    const bool tuned = state.range(0) == 1;
    double median = 0;
    for (auto _ : state)
    {
        median = kite::bench::inChild([tuned] { return measureFrames(tuned); });
        if (median < 0)
        {
            state.SkipWithError("the measuring child failed");
            return;
        }
        state.SetIterationTime(median / 1000.0);
    }
    state.counters["median_ms_per_frame"] = median;
    state.SetLabel(tuned ? "mallopt" : "default allocator");
}
BENCHMARK(BM_FullFrame1000Quads)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
} // namespace
