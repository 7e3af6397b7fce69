// The game scene, headless at 400 x 640 (the 800 x 1280 design), in five states: idle on a question, with
// its 20 keys moving, through the celebration and the coin flight (question after question), with the hint
// dialog open, and in a tutorial step (its stencil hole and bobbing arrows). For each: the engine's CPU per
// frame with every GL call stubbed (median ms), and whole frames drawn by llvmpipe (median ms, with
// glFinish) with their draw calls; for the idle scene also the heap allocations per frame. Each run is a
// child process of its own (stubbed GL and the allocator settings cannot be undone).
#include <benchmark/benchmark.h>

#include "bench/CountingAllocator.h"
#include "bench/HeadlessFrame.h"
#include "bench/StubGL.h"
#include "game/GameScene.h"
#include "game/HintDialog.h"
#include "game/Key.h"
#include "game/LaunchPreloads.h"
#include "game/LevelHelper.h"
#include "kite/core/files/FileUtils.h"
#include "kite/core/files/UserDefault.h"
#include "kite/renderer/Renderer.h"
#include "kite/scene/actions/ActionInterval.h"
#include "oskit/backend/AllocatorTuning.h"
#include "oskit/foundation/NSFileManager.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
constexpr float kStep = 1.0f / 60.0f;
constexpr int kWarmUp = 60;
constexpr int kMeasured = 300;

enum State
{
    IDLE = 0,
    KEYS_MOVING = 1,
    CELEBRATION = 2,
    HINT_DIALOG = 3,
    TUTORIAL = 4,
};

const char* const kStateNames[] = {"idle", "20 keys moving", "celebration and coin flight",
                                   "hint dialog open", "tutorial step"};

enum Measure
{
    CPU_MS = 0,
    LLVMPIPE_MS = 1,
    DRAW_CALLS = 2,
    ALLOCATIONS = 3,
};

void step(kite::Director* director)
{
    director->mainLoopWithDelta(kStep);
}

// The game on the bundle's list in a fresh data folder, at question 0, in the state asked for.
GameScene* startGame(kite::Director* director, State state)
{
    char folder[] = "/tmp/kite-gamescene-bench-XXXXXX";
    if (mkdtemp(folder) != nullptr)
    {
        oskit::setDataDirectory(folder);
    }
    director->setContentScaleFactor(2.0f);
    kite::FileUtils::getInstance()->setSearchPaths({"sprite_frames", "textures"});
    LaunchPreloads::loadImages();
    LaunchPreloads::loadSheets();
    kite::UserDefault::getInstance()->setBoolForKey(GameScene::kTutorialShownKey, state != TUTORIAL);
    GameScene* scene = GameScene::create(GameScene::kSavedPosition);
    director->runWithScene(scene);
    step(director);
    if (state == KEYS_MOVING)
    {
        for (Key* key : scene->getKeys())
        {
            key->runAction(kite::RepeatForever::create(
                kite::Sequence::create(kite::MoveBy::create(0.2f, kite::Vec2(0.0f, 300.0f)),
                                       kite::MoveBy::create(0.2f, kite::Vec2(0.0f, -300.0f)))));
        }
    }
    else if (state == HINT_DIALOG)
    {
        HintDialog::create(scene, "solve")->show();
        for (int i = 0; i < 30; ++i)
        {
            step(director);
        }
    }
    return scene;
}

// One frame of the state: the celebration runs its whole round (the check's celebration, continue after
// 0.6 s, the coin's flight and the next question's loading) over and over.
void frame(kite::Director* director, GameScene* scene, State state, int& tick)
{
    if (state == CELEBRATION)
    {
        const int phase = tick % 70;
        if (phase == 0)
        {
            scene->showYouAreCorrect();
        }
        else if (phase == 40)
        {
            scene->onContinueClicked(nullptr);
        }
        ++tick;
    }
    step(director);
}

double measure(State state, Measure what)
{
    oskit::AllocatorTuning::apply();
    const kite::bench::HeadlessDirector headless;
    kite::Director* director = headless.director();
    GameScene* scene = startGame(director, state);
    static std::vector<unsigned char> mapped(static_cast<size_t>(kite::Renderer::VBO_SIZE) *
                                             sizeof(kite::V3F_C4B_T2F));
    if (what != LLVMPIPE_MS && what != DRAW_CALLS)
    {
        kite::bench::installStubGL(mapped.data());
    }
    int tick = 0;
    for (int i = 0; i < kWarmUp; ++i)
    {
        frame(director, scene, state, tick);
    }
    if (what == DRAW_CALLS)
    {
        frame(director, scene, state, tick);
        return static_cast<double>(director->getRenderer()->getDrawnBatches());
    }
    if (what == ALLOCATIONS)
    {
        const uint64_t before = kite::bench::allocationCount();
        for (int i = 0; i < kMeasured; ++i)
        {
            frame(director, scene, state, tick);
        }
        return static_cast<double>(kite::bench::allocationCount() - before) / kMeasured;
    }
    return kite::bench::medianFrameMs(0, kMeasured,
                                      [&]
                                      {
                                          frame(director, scene, state, tick);
                                          if (what == LLVMPIPE_MS)
                                          {
                                              glFinish();
                                          }
                                      });
}

void BM_GameScene(benchmark::State& bench)
{
    const auto state = static_cast<State>(bench.range(0));
    double cpu = 0;
    double llvmpipe = 0;
    double draws = 0;
    for (auto _ : bench)
    {
        cpu = kite::bench::inChild([state] { return measure(state, CPU_MS); });
        llvmpipe = kite::bench::inChild([state] { return measure(state, LLVMPIPE_MS); });
        draws = kite::bench::inChild([state] { return measure(state, DRAW_CALLS); });
        if (cpu < 0 || llvmpipe < 0 || draws < 0)
        {
            bench.SkipWithError("a measuring child failed");
            return;
        }
        bench.SetIterationTime(cpu / 1000.0);
    }
    bench.counters["cpu_median_ms"] = cpu;
    bench.counters["llvmpipe_median_ms"] = llvmpipe;
    bench.counters["draw_calls"] = draws;
    if (state == IDLE)
    {
        bench.counters["allocations_per_frame"] =
            kite::bench::inChild([] { return measure(IDLE, ALLOCATIONS); });
    }
    bench.SetLabel(kStateNames[state]);
}
BENCHMARK(BM_GameScene)
    ->DenseRange(IDLE, TUTORIAL)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
} // namespace
