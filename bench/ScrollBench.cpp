// The list view's per-frame CPU cost, GL stubbed: one frame of a 1,000-item vertical list coasting after
// a flick, its scroll bar showing (the scheduler's tick and the scene's render passes); and the closest-item
// search over the same list, with the number of distances it evaluates against its ceil(log2 n) + 2 bound
// (a search past the bound is an error).
#include "bench/StubGL.h"
#include "kite/core/Configuration.h"
#include "kite/director/Director.h"
#include "kite/core/Scheduler.h"
#include "kite/core/base/AutoreleasePool.h"
#include "kite/renderer/Renderer.h"
#include "kite/scene/Scene.h"
#include "kite/widgets/ListView.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace
{
constexpr int kItems = 1000;
constexpr float kFrame = 1.0f / 60.0f;
// A flick this fast coasts for fourth-root(50,000 / 5) = 10 s, 35,000 units down the 100,000-unit list.
constexpr float kFlickVelocity = 50000.0f;

// The list, with the flick's coasting start reachable from outside.
class CoastingList : public kite::ui::ListView
{
public:
    static CoastingList* create()
    {
        auto* list = new CoastingList();
        list->init();
        list->autorelease();
        return list;
    }
    void flick()
    {
        jumpToTop();
        const kite::Vec2 velocity(0.0f, kFlickVelocity);
        startAttenuatingAutoScroll(velocity * 0.7f, velocity);
    }
};

// Built once and kept for the process: the director's end would end it.
struct ListScene
{
    kite::Director* director = nullptr;
    kite::Renderer* renderer = nullptr;
    kite::Scene* scene = nullptr;
    CoastingList* list = nullptr;

    ListScene()
    {
        kite::bench::installStubGL();
        // Textures get names and a size limit, so the scroll bar's pictures load.
        kite::bench::nameStubTextures();
        kite::Configuration::Overrides overrides;
        overrides.maxTextureSize = 4096;
        kite::Configuration::setOverrides(overrides);
        kite::Configuration::getInstance()->gatherGPUInfo();
        director = kite::Director::getInstance();
        renderer = director->getRenderer();
        renderer->initGLView();
        scene = kite::Scene::create();
        scene->retain();
        list = CoastingList::create();
        list->setContentSize(kite::Size(800, 1280));
        list->setItemsMargin(4);
        for (int i = 0; i < kItems; ++i)
        {
            kite::ui::Layout* item = kite::ui::Layout::create();
            item->setContentSize(kite::Size(760, 96));
            item->setBackgroundColorType(kite::ui::Layout::BackgroundColorType::SOLID);
            list->addChild(item);
        }
        scene->addChild(list);
        scene->onEnter();
        scene->onEnterTransitionDidFinish();
        list->jumpToTop();
        scene->render(renderer, kite::Mat4::IDENTITY, nullptr);
        kite::PoolManager::getInstance()->getCurrentPool()->clear();
    }

    void frame()
    {
        director->getScheduler()->update(kFrame);
        scene->render(renderer, kite::Mat4::IDENTITY, nullptr);
    }
};

ListScene& listScene()
{
    static ListScene* built = new ListScene();
    return *built;
}

void BM_CoastingFrame(benchmark::State& state)
{
    ListScene& s = listScene();
    s.list->flick();
    long long coasts = 1;
    for (auto _ : state)
    {
        if (!s.list->isAutoScrolling())
        {
            state.PauseTiming();
            s.list->flick();
            ++coasts;
            state.ResumeTiming();
        }
        s.frame();
    }
    state.counters["items"] = kItems;
    // Each coast lasts about 10 s: some 600 frames.
    state.counters["frames/coast"] = static_cast<double>(state.iterations()) / static_cast<double>(coasts);
    if (s.list->getVerticalScrollBar() == nullptr)
    {
        state.SkipWithError("the list has no scroll bar");
    }
}
BENCHMARK(BM_CoastingFrame)->Unit(benchmark::kMicrosecond);

void BM_ClosestItemSearch(benchmark::State& state)
{
    ListScene& s = listScene();
    const auto& items = s.list->getItems();
    const kite::Vec2 anchor(0.5f, 0.5f);
    long long distances = 0;
    long long searches = 0;
    int worst = 0;
    float target = 0.0f;
    for (auto _ : state)
    {
        int counted = 0;
        const kite::Vec2 point(400.0f, target);
        const ssize_t index = kite::ui::findClosestIndexByHalving(
            items.size(),
            [&](ssize_t i)
            {
                ++counted;
                return (point - s.list->calculateItemPositionWithAnchor(items.at(i), anchor)).length();
            });
        benchmark::DoNotOptimize(index);
        distances += counted;
        worst = std::max(worst, counted);
        ++searches;
        target = std::fmod(target + 977.0f, 100000.0f);
    }
    const int bound = static_cast<int>(std::ceil(std::log2(static_cast<double>(kItems)))) + 2;
    state.counters["distances/search"] = static_cast<double>(distances) / static_cast<double>(searches);
    state.counters["worst"] = worst;
    state.counters["bound"] = bound;
    if (worst > bound)
    {
        state.SkipWithError(("a search evaluated " + std::to_string(worst) +
                             " distances, past its bound of " + std::to_string(bound))
                                .c_str());
    }
}
BENCHMARK(BM_ClosestItemSearch)->Unit(benchmark::kNanosecond);
} // namespace
