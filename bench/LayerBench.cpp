// A frame of 1,000 colour layers against an empty scene and 1,000 quads in one draw: whole headless frames
// (llvmpipe, presented) and the engine's own share (GL stubbed); median ms per frame, each in a child.
#include <benchmark/benchmark.h>

#include "bench/HeadlessFrame.h"
#include "bench/StubGL.h"
#include "kite/core/base/AutoreleasePool.h"
#include "kite/scene/Layer.h"
#include "kite/scene/Scene.h"
#include "oskit/backend/AllocatorTuning.h"

namespace
{
constexpr int kCount = 1000;
constexpr int kWarmUp = 60;
constexpr int kMeasured = 300;

enum Content
{
    EMPTY = 0,
    COLOUR_LAYERS = 1,
    BATCHED_QUADS = 2,
};

const char* const kContentNames[] = {"empty scene", "1,000 colour layers", "1,000 quads in one draw"};

// Where the i-th of the thousand lies: spread over the 800 x 1280 design.
kite::Vec2 place(int i)
{
    return kite::Vec2(static_cast<float>((i * 37) % 760), static_cast<float>((i * 53) % 1240));
}

// 1,000 translucent 40 x 40 squares as one quad command: the renderer's cheapest way to fill the same
// area.
std::vector<kite::V3F_C4B_T2F_Quad> translucentSquares()
{
    std::vector<kite::V3F_C4B_T2F_Quad> quads;
    for (int i = 0; i < kCount; ++i)
    {
        const kite::Vec2 p = place(i);
        quads.push_back(kite::bench::QuadBatch::square(p.x, p.y, 40, kite::Color4B(200, 120, 40, 200)));
    }
    return quads;
}

kite::Scene* makeScene(Content content)
{
    kite::Scene* scene = kite::Scene::create();
    if (content == COLOUR_LAYERS)
    {
        for (int i = 0; i < kCount; ++i)
        {
            kite::LayerColor* layer =
                kite::LayerColor::createWithColorAndSize(kite::Color4B(40, 120 + i % 100, 200, 200), 40, 40);
            layer->setPosition(place(i));
            scene->addChild(layer);
        }
    }
    else if (content == BATCHED_QUADS)
    {
        auto* field = new kite::bench::QuadBatch(translucentSquares(), 2, 255,
                                                 kite::BlendFunc::ALPHA_NON_PREMULTIPLIED);
        scene->addChild(field);
        field->release();
    }
    return scene;
}

// In the child: a whole frame through the director at 400 x 640, llvmpipe and the headless present, with
// the program's allocator settings (which, like the stubbed GL below, cannot be undone: hence children).
double measureFullFrame(Content content)
{
    oskit::AllocatorTuning::apply();
    const kite::bench::HeadlessDirector headless;
    kite::Director* director = headless.director();
    director->runWithScene(makeScene(content));
    return kite::bench::medianFrameMs(kWarmUp, kMeasured,
                                      [director]
                                      {
                                          director->mainLoopWithDelta(1.0f / 60.0f);
                                          glFinish();
                                      });
}

// In the child: the scene's render passes (visit, queue, sort, execute) with every GL call stubbed.
double measureEngineOnly(Content content)
{
    kite::bench::installStubGL();
    kite::Director* director = kite::Director::getInstance();
    kite::Renderer* renderer = director->getRenderer();
    renderer->initGLView();
    kite::Scene* scene = makeScene(content);
    scene->retain();
    scene->onEnter();
    scene->onEnterTransitionDidFinish();
    kite::PoolManager::getInstance()->getCurrentPool()->clear();
    return kite::bench::medianFrameMs(kWarmUp, kMeasured,
                                      [&] { scene->render(renderer, kite::Mat4::IDENTITY, nullptr); });
}

void report(benchmark::State& state, double median)
{
    const auto content = static_cast<Content>(state.range(0));
    if (median < 0)
    {
        state.SkipWithError("the measuring child failed");
        return;
    }
    state.SetIterationTime(median / 1000.0);
    state.counters["median_ms_per_frame"] = median;
    state.SetLabel(kContentNames[content]);
}

void BM_FullFrameHeadless(benchmark::State& state)
{
    const auto content = static_cast<Content>(state.range(0));
    for (auto _ : state)
    {
        report(state, kite::bench::inChild([content] { return measureFullFrame(content); }));
    }
}
BENCHMARK(BM_FullFrameHeadless)
    ->Arg(EMPTY)
    ->Arg(COLOUR_LAYERS)
    ->Arg(BATCHED_QUADS)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_EngineOnly(benchmark::State& state)
{
    const auto content = static_cast<Content>(state.range(0));
    for (auto _ : state)
    {
        report(state, kite::bench::inChild([content] { return measureEngineOnly(content); }));
    }
}
BENCHMARK(BM_EngineOnly)
    ->Arg(EMPTY)
    ->Arg(COLOUR_LAYERS)
    ->Arg(BATCHED_QUADS)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMicrosecond);
} // namespace
