// Slide transitions through the director's switch: life-cycle calls and when, events dropped mid-slide,
// drawing order, positions, and half-way goldens of both slides.
#include "kite/director/Director.h"
#include "kite/core/events/EventCustom.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventListenerCustom.h"
#include "kite/core/events/EventListenerTouch.h"
#include "kite/scene/Camera.h"
#include "kite/scene/Layer.h"
#include "kite/scene/TransitionScene.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace kite
{
namespace
{
using test::Log;
using RecordingScene = test::Recording<Scene>;

using MakeTransition = std::function<TransitionScene*(float, Scene*)>;

struct SlideCase
{
    const char* name;
    MakeTransition make;
    // Where the incoming scene starts; each scene moves by minus that.
    float inStartX;
    bool inSceneOnTop;
};

const SlideCase kSlideInL{
    "SlideInL", [](float duration, Scene* scene) { return TransitionSlideInL::create(duration, scene); },
    -799.5f, false};
const SlideCase kSlideInR{
    "SlideInR", [](float duration, Scene* scene) { return TransitionSlideInR::create(duration, scene); },
    799.5f, true};

class TransitionTest : public test::SceneGLTest
{
protected:
    RecordingScene* recordingScene(const std::string& name)
    {
        return test::makeNode<RecordingScene>(&log, name);
    }

    // Steps until the incoming scene runs on its own; answers how many frames that took.
    int stepUntilRunning(Scene* scene)
    {
        int frames = 0;
        while (director->getRunningScene() != scene && frames < 100)
        {
            driver().step();
            ++frames;
        }
        return frames;
    }

    // The life-cycle calls logged so far, without the draws.
    Log lifeCycle() const
    {
        Log calls;
        for (const std::string& entry : log)
        {
            if (entry.size() < 5 || entry.compare(entry.size() - 5, 5, ".draw") != 0)
            {
                calls.push_back(entry);
            }
        }
        return calls;
    }

    Log log;
};

class Slides : public TransitionTest, public ::testing::WithParamInterface<SlideCase>
{
};

TEST_P(Slides, TheIncomingSceneEntersAtTheStartAndTheOutgoingOneExitsAtTheEnd)
{
    const SlideCase& c = GetParam();
    RecordingScene* a = recordingScene("a");
    runScene(a);
    RecordingScene* b = recordingScene("b"); // made after the frame, whose end frees what nothing holds
    log.clear();

    TransitionScene* transition = c.make(0.3f, b);
    ASSERT_NE(transition, nullptr);
    EXPECT_EQ(transition->isInSceneOnTop(), c.inSceneOnTop);
    director->replaceScene(transition);
    driver().step();
    // The outgoing scene gets no exit yet, the incoming one enters at once and starts at its edge.
    EXPECT_EQ(director->getRunningScene(), transition);
    EXPECT_EQ(lifeCycle(), (Log{"a.start", "b.enter"}));
    EXPECT_EQ(b->getPosition(), Vec2(c.inStartX, 0));

    log.clear();
    driver().step(9);
    // Half-way both have moved the same eased distance.
    EXPECT_EQ(b->getPositionX() - a->getPositionX(), c.inStartX);
    EXPECT_GT(std::fabs(a->getPositionX()), 0.0f);
    EXPECT_LT(std::fabs(a->getPositionX()), 799.5f);
    EXPECT_TRUE(lifeCycle().empty());

    a->retain(); // to look at it after the director lets go
    const int frames = stepUntilRunning(b);
    // 0.3 s of frames, the tick that asks for the incoming scene and the switch.
    EXPECT_LE(frames, 12);
    EXPECT_EQ(lifeCycle(), (Log{"a.exit", "b.finish", "a.cleanup"}));
    EXPECT_EQ(b->getPosition(), Vec2(0, 0));
    EXPECT_EQ(b->getScale(), 1.0f);
    EXPECT_EQ(b->getRotation(), 0.0f);
    EXPECT_TRUE(b->isVisible());
    EXPECT_TRUE(b->isRunning());
    EXPECT_EQ(a->getPosition(), Vec2(0, 0));
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(a->isRunning());
    EXPECT_EQ(a->getReferenceCount(), 1u); // only the test's
    a->release();

    log.clear();
    driver().step(3);
    EXPECT_TRUE(lifeCycle().empty());
}

TEST_P(Slides, DrawBothScenesInTheirOrderThroughTheTransitionsCamera)
{
    const SlideCase& c = GetParam();
    Scene* a = runScene();
    Scene* b = Scene::create();
    a->addChild(test::makeNode<test::RecordingNode>(&log, "a"));
    b->addChild(test::makeNode<test::RecordingNode>(&log, "b"));
    director->replaceScene(c.make(0.3f, b));
    driver().step();
    log.clear();
    driver().step();
    EXPECT_EQ(log, c.inSceneOnTop ? (Log{"a.draw", "b.draw"}) : (Log{"b.draw", "a.draw"}));
}

TEST_P(Slides, WithNoRunningSceneTheOutgoingSceneIsAnEmptySceneEnteredAtOnce)
{
    const SlideCase& c = GetParam();
    RecordingScene* b = recordingScene("b");
    TransitionScene* transition = c.make(0.3f, b);
    ASSERT_NE(transition, nullptr);
    Scene* out = transition->getOutScene();
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->isRunning());
    EXPECT_EQ(out->getChildrenCount(), 1); // its default camera
    director->runWithScene(transition);
    stepUntilRunning(b);
    EXPECT_EQ(lifeCycle(), (Log{"b.enter", "b.finish"}));
}

TEST_P(Slides, EventsSentWhileASlideRunsReachNoListener)
{
    const SlideCase& c = GetParam();
    runScene();
    Log heard;
    director->getEventDispatcher()->addCustomEventListener("custom_event",
                                                           [&](EventCustom*) { heard.push_back("custom"); });
    Scene* b = Scene::create();
    Node* button = Node::create();
    b->addChild(button);
    auto* touch = EventListenerTouchOneByOne::create();
    touch->onTouchBegan = [&](Touch*, Event*)
    {
        heard.push_back("touch");
        return true;
    };
    director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(touch, button);

    director->replaceScene(c.make(0.3f, b));
    driver().step(5);
    EventCustom notification("custom_event");
    director->getEventDispatcher()->dispatchEvent(&notification);
    tap();
    EXPECT_TRUE(heard.empty());

    stepUntilRunning(b);
    director->getEventDispatcher()->dispatchEvent(&notification);
    tap(2);
    EXPECT_EQ(heard, (Log{"custom", "touch"}));
}

INSTANTIATE_TEST_SUITE_P(BothSides, Slides, ::testing::Values(kSlideInL, kSlideInR),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransitionTest, PushingATransitionKeepsTheOutgoingSceneUncleanedOnTheStack)
{
    RecordingScene* a = recordingScene("a");
    runScene(a);
    RecordingScene* b = recordingScene("b"); // made after the frame, whose end frees what nothing holds
    log.clear();
    director->pushScene(TransitionSlideInR::create(0.3f, b));
    stepUntilRunning(b);
    EXPECT_EQ(lifeCycle(), (Log{"a.start", "b.enter", "a.exit", "b.finish"}));
    EXPECT_EQ(a->getReferenceCount(), 1u); // held by the scene stack
}

TEST_F(TransitionTest, ANullOrAlreadyRunningIncomingSceneMakesNoTransition)
{
    Scene* a = runScene();
    EXPECT_EQ(TransitionSlideInL::create(0.3f, nullptr), nullptr);
    EXPECT_EQ(TransitionSlideInR::create(0.3f, a), nullptr);
}

// Two scenes with a band that reaches past their right edge: where the scenes overlap, the band
// shows which scene is drawn on top.
Scene* bandedScene(const Color4B& fill, const Color4B& band)
{
    Scene* scene = Scene::create();
    scene->addChild(LayerColor::createWithColor(fill));
    LayerGradient* gradient = LayerGradient::create();
    gradient->initWithColors(Color4B(255, 255, 255, 200), Color4B(fill.r, fill.g, fill.b, 0), Vec2(0, 1));
    gradient->setContentSize(Size(800, 400));
    scene->addChild(gradient);
    LayerColor* strip = LayerColor::createWithColorAndSize(band, 960, 160);
    strip->setPosition(Vec2(0, 640));
    scene->addChild(strip);
    return scene;
}

class SlideGoldens : public TransitionTest, public ::testing::WithParamInterface<SlideCase>
{
};

TEST_P(SlideGoldens, HalfWayBothScenesShowSideBySide)
{
    const SlideCase& c = GetParam();
    runScene(bandedScene(Color4B(30, 60, 160, 255), Color4B(250, 210, 40, 255)));
    Scene* b = bandedScene(Color4B(170, 40, 60, 255), Color4B(60, 220, 120, 255));
    director->replaceScene(c.make(0.3f, b));
    driver().step(10); // the switch, then half of the 0.3 s
    EXPECT_TRUE(frameMatchesGolden(std::string("transition_") + c.name + "_half_way"));
}

INSTANTIATE_TEST_SUITE_P(BothSides, SlideGoldens, ::testing::Values(kSlideInL, kSlideInR),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
} // namespace kite
