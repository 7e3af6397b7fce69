// Touch dispatch cost: one touch (began, then ended) offered to 1,000 single-touch listeners on
// 1,000 nodes of the running scene, none of which claims it.
#include "kite/director/Director.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventListenerTouch.h"
#include "kite/core/events/EventTouch.h"
#include "kite/core/events/Touch.h"
#include "kite/renderer/GLFunctions.h"
#include "kite/scene/Camera.h"
#include "kite/scene/Scene.h"
#include "oskit/eagl/HeadlessGLContext.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace
{
// The scene and its listeners, built once: the benchmark library calls the benchmark function
// several times while it settles on an iteration count.
struct TouchScene
{
    std::unique_ptr<oskit::HeadlessGLContext> context;
    std::string error;
    kite::EventDispatcher* dispatcher = nullptr;
    kite::EventTouch beganEvent;
    kite::EventTouch endedEvent;
    long long began = 0;

    explicit TouchScene(int listenerCount)
    {
        context = oskit::HeadlessGLContext::create(64, 64, &error);
        if (!context)
        {
            return;
        }
        kite::gl::loadExtensions(oskit::HeadlessGLContext::getProcAddress);
        kite::Director* director = kite::Director::getInstance();
        dispatcher = director->getEventDispatcher();
        dispatcher->setEnabled(true);
        kite::Scene* scene = kite::Scene::create();
        director->runWithScene(scene);
        director->mainLoopWithDelta(1.0f / 60);

        for (int i = 0; i < listenerCount; ++i)
        {
            kite::Node* node = kite::Node::create();
            scene->addChildWithZOrder(node, i % 7 - 3);
            auto* listener = kite::EventListenerTouchOneByOne::create();
            listener->onTouchBegan = [this](kite::Touch*, kite::Event*)
            {
                ++began;
                return false;
            };
            dispatcher->addEventListenerWithSceneGraphPriority(listener, node);
        }

        // Held by the events for the life of the process, as a view slot would hold it.
        auto* touch = new kite::Touch();
        touch->setPointInView(0, 10.0f, 10.0f);
        beganEvent.setEventCode(kite::EventTouch::EventCode::BEGAN);
        beganEvent.addTouch(touch);
        endedEvent.setEventCode(kite::EventTouch::EventCode::ENDED);
        endedEvent.addTouch(touch);
        dispatcher->dispatchEvent(&beganEvent); // sorts once
    }
};

void BM_TouchDispatch(benchmark::State& state)
{
    // The director's end would end the process; the benchmark process simply exits.
    static TouchScene* touchScene = new TouchScene(1000);
    if (!touchScene->dispatcher)
    {
        state.SkipWithError(touchScene->error.c_str());
        return;
    }
    for (auto _ : state)
    {
        touchScene->dispatcher->dispatchEvent(&touchScene->beganEvent);
        touchScene->dispatcher->dispatchEvent(&touchScene->endedEvent);
    }
    benchmark::DoNotOptimize(touchScene->began);
}
BENCHMARK(BM_TouchDispatch)->Unit(benchmark::kMicrosecond);
} // namespace
