// One tap through the GL view over a grid of 200 image-view buttons, the one hit asked last, against the
// same tap over 200 plain listeners that claim nothing, in one run.
#include "bench/HeadlessFrame.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventListenerTouch.h"
#include "kite/scene/Scene.h"
#include "kite/widgets/ImageView.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace
{
constexpr int kColumns = 10;
constexpr int kRows = 20;
constexpr float kWidth = 80.0f;
constexpr float kHeight = 64.0f;

// Both grids, built once (the benchmark library calls each function several times while it settles on
// an iteration count); the one measured is the running scene, the other's listeners wait paused.
struct TapScenes
{
    kite::bench::HeadlessDirector headless;
    kite::GLView* view = nullptr;
    kite::Scene* widgets = nullptr;
    kite::Scene* plain = nullptr;
    long long clicks = 0;
    long long offered = 0;

    TapScenes()
    {
        kite::Director* director = headless.director();
        view = director->getOpenGLView();
        widgets = kite::Scene::create();
        widgets->retain();
        plain = kite::Scene::create();
        plain->retain();
        for (int i = 0; i < kColumns * kRows; ++i)
        {
            const kite::Vec2 centre(kWidth * (static_cast<float>(i % kColumns) + 0.5f),
                                    kHeight * (static_cast<float>(i / kColumns) + 0.5f));
            // The game's buttons are image views sized to their place.
            kite::ui::ImageView* button = kite::ui::ImageView::create("textures/message_popup_btn.png");
            button->ignoreContentAdaptWithSize(false);
            button->setContentSize(kite::Size(kWidth - 4.0f, kHeight - 4.0f));
            button->setPosition(centre);
            button->setTouchEnabled(true);
            button->setClickCallback([this](kite::Ref*) { ++clicks; });
            widgets->addChild(button);

            kite::Node* node = kite::Node::create();
            node->setPosition(centre);
            auto* listener = kite::EventListenerTouchOneByOne::create();
            listener->onTouchBegan = [this](kite::Touch*, kite::Event*)
            {
                ++offered;
                return false;
            };
            director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, node);
            plain->addChild(node);
        }
        director->runWithScene(widgets);
        director->mainLoopWithDelta(1.0f / 60.0f);
    }

    void run(kite::Scene* scene)
    {
        kite::Director* director = headless.director();
        if (director->getRunningScene() != scene)
        {
            director->replaceScene(scene);
            director->mainLoopWithDelta(1.0f / 60.0f);
        }
    }

    // The first button added is asked last (front first): the whole grid is offered the touch.
    void tap()
    {
        intptr_t id = 1;
        float x = kWidth * 0.5f / 2.0f; // frame pixels: half the design
        float y = (1280.0f - kHeight * 0.5f) / 2.0f;
        view->handleTouchesBegin(1, &id, &x, &y);
        view->handleTouchesEnd(1, &id, &x, &y);
    }
};

// The director's end would end the process; the benchmark process simply exits.
TapScenes& scenes()
{
    static TapScenes* built = new TapScenes();
    return *built;
}

void BM_TapOverWidgetGrid(benchmark::State& state)
{
    TapScenes& s = scenes();
    s.run(s.widgets);
    const long long before = s.clicks;
    for (auto _ : state)
    {
        s.tap();
    }
    if (s.clicks - before != static_cast<long long>(state.iterations()))
    {
        state.SkipWithError("not every tap clicked the button");
    }
}
BENCHMARK(BM_TapOverWidgetGrid)->Unit(benchmark::kMicrosecond);

void BM_TapOverPlainListeners(benchmark::State& state)
{
    TapScenes& s = scenes();
    s.run(s.plain);
    for (auto _ : state)
    {
        s.tap();
    }
    benchmark::DoNotOptimize(s.offered);
}
BENCHMARK(BM_TapOverPlainListeners)->Unit(benchmark::kMicrosecond);
} // namespace
