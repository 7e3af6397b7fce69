// Layers: the input listeners a layer registers and replaces, the colour layer's corners and blend,
// the gradient's corner colours as a table, and a golden of colour and gradient layers.
#include "kite/scene/Layer.h"
#include "kite/director/Director.h"
#include "kite/core/events/EventAcceleration.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventKeyboard.h"
#include "kite/core/events/EventListenerTouch.h"
#include "kite/platform/ios/Device.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/scene/Scene.h"
#include "oskit/coremotion/CMMotionManager.h"
#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSRunLoop.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kite
{
namespace
{
using test::Log;

// Checks layers at two levels: which input events reach a layer's handlers, and which corners,
// colours and pixels the colour and gradient layers produce. The input tests add a `ProbeLayer` to
// a running scene, send taps, key events or scripted accelerometer samples, and compare its log
// with the expected order. The colour tests read the corner arrays directly and need no frame,
// apart from one golden. The clock is virtual in these tests, so accelerometer samples arrive as
// `runLoopFor` moves time forward, and `TearDown` puts back the device state that tests share.
class LayerTest : public test::SceneGLTest
{
protected:
    void SetUp() override
    {
        test::SceneGLTest::SetUp();
        oskit::HostClock::setVirtual(true);
    }
    // The accelerometer, its script and the clock are static state that outlives the fixture, so
    // they are put back here, before the base class tears down.
    void TearDown() override
    {
        Device::setAccelerometerEnabled(false);
        Device::setAccelerometerInterval(0.02f); // the device's own rate, for the next test
        oskit::CMAccelerometerScript::reset();
        oskit::HostClock::setVirtual(false);
        test::SceneGLTest::TearDown();
    }

    // Runs the main run loop for `seconds` of virtual time: the accelerometer's samples arrive there.
    void runLoopFor(double seconds)
    {
        // The end is measured from the clock's present value, so consecutive calls continue where
        // the last one stopped.
        oskit::NSRunLoop::currentRunLoop()->runUntilDate(oskit::HostClock::now() + seconds);
    }
};

// A layer whose handlers log what reaches them.
class ProbeLayer : public Layer
{
public:
    static ProbeLayer* create(Log* log, const std::string& name)
    {
        return test::makeNode<ProbeLayer>(log, name);
    }
    ProbeLayer(Log* log, std::string name) : _log(log), _name(std::move(name)) {}

    // Exposes the inherited listener so that tests can check its kind, and whether a setter kept
    // it or replaced it.
    EventListener* touchListener() const { return _touchListener; }

    bool onTouchBegan(Touch*, Event*) override
    {
        _log->push_back(_name + ".began");
        // Claims the touch. Without this the layer would not get `onTouchEnded`, and a swallowing
        // listener would not hold the touch back from layers below.
        return true;
    }
    void onTouchEnded(Touch*, Event*) override { _log->push_back(_name + ".ended"); }
    void onTouchesBegan(const std::vector<Touch*>& touches, Event*) override
    {
        // Logs the number of touches, which is 1 for a tap. The matching ended handler is not
        // overridden, so in this mode a tap leaves a single entry.
        _log->push_back(_name + ".touchesBegan " + std::to_string(touches.size()));
    }
    void onAcceleration(Acceleration* acceleration, Event*) override
    {
        // Cut to an integer to keep the text free of float formatting: a sample with x = 3 logs 3.
        _log->push_back(_name + ".acceleration " + std::to_string(int(acceleration->x)));
    }
    void onKeyPressed(EventKeyboard::KeyCode key, Event*) override
    {
        _log->push_back(_name + ".pressed " + std::to_string(int(key)));
    }
    void onKeyReleased(EventKeyboard::KeyCode key, Event*) override
    {
        _log->push_back(_name + ".released " + std::to_string(int(key)));
    }

private:
    Log* _log;
    std::string _name;
};

TEST_F(LayerTest, TouchModesRegisterOneListenerOfTheirKindAndHandlersAreTheLayersOwn)
{
    Log log;
    Scene* scene = runScene();
    ProbeLayer* layer = ProbeLayer::create(&log, "layer");
    scene->addChild(layer);

    layer->setTouchMode(Layer::TouchMode::ONE_BY_ONE); // touch off: nothing registered
    EXPECT_EQ(layer->touchListener(), nullptr);
    layer->setTouchEnabled(true);
    EventListener* listener = layer->touchListener();
    // A fatal check, because the next line casts the pointer without testing it.
    ASSERT_NE(dynamic_cast<EventListenerTouchOneByOne*>(listener), nullptr);
    EXPECT_TRUE(static_cast<EventListenerTouchOneByOne*>(listener)->isSwallowTouches());
    layer->setTouchMode(Layer::TouchMode::ONE_BY_ONE); // unchanged: the same listener
    EXPECT_EQ(layer->touchListener(), listener);
    tap();
    EXPECT_EQ(log, (Log{"layer.began", "layer.ended"}));

    log.clear();
    // Changing the mode while touch is on swaps the listener at once; there is no need to turn
    // touch off and on again.
    layer->setTouchMode(Layer::TouchMode::ALL_AT_ONCE);
    EXPECT_NE(dynamic_cast<EventListenerTouchAllAtOnce*>(layer->touchListener()), nullptr);
    tap();
    EXPECT_EQ(log, (Log{"layer.touchesBegan 1"}));

    log.clear();
    layer->setTouchEnabled(false);
    EXPECT_EQ(layer->touchListener(), nullptr);
    tap();
    EXPECT_TRUE(log.empty());
}

TEST_F(LayerTest, TurningSwallowingOffReplacesTheListenerByOneThatLetsTouchesThrough)
{
    Log log;
    Scene* scene = runScene();
    ProbeLayer* below = ProbeLayer::create(&log, "below");
    ProbeLayer* above = ProbeLayer::create(&log, "above");
    scene->addChildWithZOrder(below, 0);
    scene->addChildWithZOrder(above, 1);
    // The mode goes first, so that enabling touch registers a listener of the final kind straight
    // away.
    for (ProbeLayer* layer : {below, above})
    {
        layer->setTouchMode(Layer::TouchMode::ONE_BY_ONE);
        layer->setTouchEnabled(true);
    }
    tap(1);
    // `above` has the higher z order and is asked first; it claims and swallows the touch, so
    // `below` logs nothing.
    EXPECT_EQ(log, (Log{"above.began", "above.ended"}));

    log.clear();
    // Kept for comparing addresses; it must not be used as a listener once the setter has replaced
    // it.
    EventListener* swallowing = above->touchListener();
    above->setSwallowsTouches(false);
    EXPECT_NE(above->touchListener(), swallowing);
    tap(2);
    // Each phase runs through both layers, front to back, before the next one starts: both begans,
    // then both endeds.
    EXPECT_EQ(log, (Log{"above.began", "below.began", "above.ended", "below.ended"}));
}

TEST_F(LayerTest, ALayerOutsideTheRunningSceneHearsNothingUntilItEnters)
{
    Log log;
    Scene* scene = runScene();
    ProbeLayer* layer = ProbeLayer::create(&log, "layer");
    // No touch mode is chosen, so the layer uses its default, all at once, which is why
    // `touchesBegan` is expected further down.
    layer->setTouchEnabled(true);
    layer->setKeyboardEnabled(true);
    tap();
    EXPECT_TRUE(log.empty());

    scene->addChild(layer);
    tap();
    // The flag says whether the key went down (true) or up (false). The press event is dispatched
    // a second time below, after the keyboard is turned off.
    EventKeyboard press(EventKeyboard::KeyCode::KEY_BACK, true);
    EventKeyboard release(EventKeyboard::KeyCode::KEY_BACK, false);
    director->getEventDispatcher()->dispatchEvent(&press);
    director->getEventDispatcher()->dispatchEvent(&release);
    // `KEY_BACK` has the value 6, which the handlers log as a plain number.
    EXPECT_EQ(log, (Log{"layer.touchesBegan 1", "layer.pressed 6", "layer.released 6"}));

    log.clear();
    layer->setKeyboardEnabled(false);
    director->getEventDispatcher()->dispatchEvent(&press);
    EXPECT_TRUE(log.empty());
}

TEST_F(LayerTest, TheAccelerometerReachesARunningLayerAndItsIntervalOnlyWhileEnabled)
{
    Log log;
    Scene* scene = runScene();
    ProbeLayer* layer = ProbeLayer::create(&log, "layer");
    scene->addChild(layer);
    // One scripted sample is enough: it is delivered again at each tick, so five ticks log it five
    // times.
    oskit::CMAccelerometerScript::setSamples({{3, 0, 0}});

    // Disabled: the interval goes nowhere, so the device keeps its 50 samples a second.
    layer->setAccelerometerInterval(0.5);
    layer->setAccelerometerEnabled(true);
    EXPECT_TRUE(layer->isAccelerometerEnabled());
    // At 0.02 seconds a sample, ticks fall at 0.02 to 0.10, which makes five. The extra 0.01 keeps
    // the end of the run away from a tick, where rounding could change the count.
    runLoopFor(0.11);
    EXPECT_EQ(log.size(), 5u);
    EXPECT_EQ(log.front(), "layer.acceleration 3");

    // Enabled and running: ten a second.
    log.clear();
    layer->setAccelerometerInterval(0.1);
    // Five ticks again, now 0.1 apart, with half an interval to spare. At the old rate this span
    // would have given about 27.
    runLoopFor(0.55);
    EXPECT_EQ(log.size(), 5u);

    log.clear();
    layer->setAccelerometerEnabled(false);
    // Long enough for several samples at the current interval, so an empty log means that delivery
    // has stopped.
    runLoopFor(0.5);
    EXPECT_TRUE(log.empty());
}

TEST_F(LayerTest, AColourLayerCoversItsSizeInItsColourAndBlendsByAlpha)
{
    LayerColor* layer = LayerColor::createWithColorAndSize(Color4B(255, 0, 0, 128), 100, 50);
    // The corners run bottom left, bottom right, top left, top right, and the colour array uses
    // the same order.
    const Vec2* corners = layer->getSquareVertices();
    EXPECT_EQ(corners[0], Vec2(0, 0));
    EXPECT_EQ(corners[1], Vec2(100, 0));
    EXPECT_EQ(corners[2], Vec2(0, 50));
    EXPECT_EQ(corners[3], Vec2(100, 50));
    EXPECT_EQ(layer->getOpacity(), 128);
    EXPECT_EQ(layer->getColor(), Color3B(255, 0, 0));
    for (int i = 0; i < 4; ++i)
    {
        // The alpha is 128 / 255, about 0.502, and red stays at 1: the colour is not multiplied by
        // its alpha, which fits the non-premultiplied blend checked next.
        EXPECT_EQ(layer->getSquareColors()[i], Color4F(1, 0, 0, 128 / 255.0f));
    }
    EXPECT_EQ(layer->getBlendFunc(), BlendFunc::ALPHA_NON_PREMULTIPLIED);
    EXPECT_EQ(layer->getGLProgram(),
              GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP)
                  ->getGLProgram());
    EXPECT_EQ(layer->getDescription(), "<LayerColor | Tag = -1>");

    layer->setContentSize(Size(30, 40));
    // Resizing moves the corners as well; the last one, top right, equals the new size.
    EXPECT_EQ(layer->getSquareVertices()[3], Vec2(30, 40));

    // Without a size: the window, in transparent black for the plain create.
    LayerColor* plain = LayerColor::create();
    EXPECT_EQ(plain->getContentSize(), Size(800, 1280));
    EXPECT_EQ(plain->getSquareColors()[0], Color4F(0, 0, 0, 0));
    EXPECT_EQ(LayerColor::createWithColor(Color4B(1, 2, 3, 4))->getContentSize(), Size(800, 1280));
    EXPECT_EQ(Layer::create()->getDescription(), "<Layer | Tag = -1>");
    EXPECT_EQ(Layer::create()->getContentSize(), Size(800, 1280));
}

// One gradient with its expected corners. A corner's alpha is the mix of the two opacities by its
// share `f`, scaled by the layer's opacity; the zero vector is the exception and ignores both
// colour opacities.
struct GradientCase
{
    const char* name;
    // Points from the start colour towards the end colour. Its length does not matter:
    // `longVector` expects the same corners as `down`.
    Vec2 along;
    uint8_t startOpacity;
    uint8_t endOpacity;
    uint8_t layerOpacity;
    // How much of the start colour each corner takes: bottom left, bottom right, top left, top right.
    float f[4];
    // Each corner's alpha.
    float alpha[4];
};

class GradientCorners : public LayerTest, public ::testing::WithParamInterface<GradientCase>
{
};

// Red at the start, blue at the end: a corner's red is its share of the start colour.
TEST_P(GradientCorners, BlendFromStartToEndAlongTheCompressedVector)
{
    const GradientCase& c = GetParam();
    LayerGradient* gradient = LayerGradient::create();
    ASSERT_TRUE(gradient->initWithColors(Color4B(255, 0, 0, c.startOpacity), Color4B(0, 0, 255, c.endOpacity),
                                         c.along));
    // Set on top of the two colours' own opacities, so a row can tell the layer's fade from the
    // gradient's.
    gradient->setOpacity(c.layerOpacity);
    for (int i = 0; i < 4; ++i)
    {
        const Color4F& corner = gradient->getSquareColors()[i];
        EXPECT_NEAR(corner.r, c.f[i], 1e-6f) << "corner " << i;
        EXPECT_NEAR(corner.g, 0.0f, 1e-6f) << "corner " << i;
        // Blue is what red leaves over, so the two add up to 1 at each corner and a wrong share
        // shows in both.
        EXPECT_NEAR(corner.b, 1.0f - c.f[i], 1e-6f) << "corner " << i;
        EXPECT_NEAR(corner.a, c.alpha[i], 1e-6f) << "corner " << i;
    }
}

// For the vector (2, 1), divide by 2 + 1 to get (2/3, 1/3). Going right costs 2/3 of the start
// colour and going up costs 1/3: bottom right keeps 1/3, top left 2/3, top right nothing.
const float kThird = 1.0f / 3.0f;
// An opacity of 128 as a fraction, about 0.502 and not exactly a half, which matters at a
// tolerance of 1e-6.
const float kHalf = 128.0f / 255.0f;

// In the `layerOpacity` row the top corners have the start opacity 255 scaled by 128 / 255, giving
// `kHalf`, while the bottom ones have the end opacity 0 and stay at 0.
INSTANTIATE_TEST_SUITE_P(
    Vectors, GradientCorners,
    ::testing::Values(
        // No direction: every corner in the plain start colour at the layer's opacity.
        GradientCase{"zero", {0, 0}, 255, 255, 255, {1, 1, 1, 1}, {1, 1, 1, 1}},
        GradientCase{"down", {0, -1}, 255, 255, 255, {0, 0, 1, 1}, {1, 1, 1, 1}},
        GradientCase{"up", {0, 1}, 255, 255, 255, {1, 1, 0, 0}, {1, 1, 1, 1}},
        GradientCase{"right", {1, 0}, 255, 255, 255, {1, 0, 1, 0}, {1, 1, 1, 1}},
        GradientCase{"diagonal", {1, 1}, 255, 255, 255, {1, 0.5f, 0.5f, 0}, {1, 1, 1, 1}},
        // Stretched so the far corners still reach the full colours; uncompressed they would not.
        GradientCase{"steep", {2, 1}, 255, 255, 255, {1, kThird, 2 * kThird, 0}, {1, 1, 1, 1}},
        GradientCase{"longVector", {0, -10}, 255, 255, 255, {0, 0, 1, 1}, {1, 1, 1, 1}},
        GradientCase{"fadeOut", {0, -1}, 255, 0, 255, {0, 0, 1, 1}, {0, 0, 1, 1}},
        GradientCase{"layerOpacity", {0, -1}, 255, 0, 128, {0, 0, 1, 1}, {0, 0, kHalf, kHalf}},
        GradientCase{"zeroWithOpacity", {0, 0}, 0, 0, 128, {1, 1, 1, 1}, {kHalf, kHalf, kHalf, kHalf}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LayerTest, GradientSettersRecolourAndDefaultsRunBlackDownwards)
{
    LayerGradient* gradient = LayerGradient::create();
    EXPECT_EQ(gradient->getAlongVector(), Vec2(0, -1));
    EXPECT_EQ(gradient->getEndColor(), Color3B::BLACK);
    EXPECT_EQ(gradient->getColor(), Color3B::BLACK);
    EXPECT_EQ(gradient->getDescription(), "<LayerGradient | Tag = -1>");

    gradient->setStartColor(Color3B(255, 0, 0));
    gradient->setEndColor(Color3B(0, 0, 255));
    // The default vector points down, so the bottom left corner has the end colour and the top
    // right one the start colour. Turning the vector upwards below swaps the two.
    EXPECT_EQ(gradient->getSquareColors()[0], Color4F(0, 0, 1, 1));
    EXPECT_EQ(gradient->getSquareColors()[3], Color4F(1, 0, 0, 1));
    gradient->setAlongVector(Vec2(0, 1));
    EXPECT_EQ(gradient->getSquareColors()[0], Color4F(1, 0, 0, 1));
    EXPECT_EQ(gradient->getSquareColors()[3], Color4F(0, 0, 1, 1));
}

TEST_F(LayerTest, ColourAndGradientLayersDrawThroughTheDefaultCamera)
{
    Scene* scene = runScene();
    scene->addChild(LayerColor::createWithColor(Color4B(24, 24, 40, 255)));

    LayerGradient* sky = LayerGradient::create();
    sky->initWithColors(Color4B(250, 200, 60, 255), Color4B(40, 90, 200, 255), Vec2(0, -1));
    sky->setContentSize(Size(800, 480));
    sky->setPosition(Vec2(0, 800));
    scene->addChild(sky);

    LayerGradient* diagonal = LayerGradient::create();
    // The end colour has opacity 0, so the square fades out towards its top right corner and shows
    // the layers behind it.
    diagonal->initWithColors(Color4B(255, 255, 255, 255), Color4B(200, 0, 80, 0), Vec2(1, 1));
    diagonal->setContentSize(Size(360, 360));
    diagonal->setPosition(Vec2(40, 360));
    scene->addChild(diagonal);

    // Translucent, turned about its centre, with a scaled child: the corners follow the transforms.
    LayerColor* turned = LayerColor::createWithColorAndSize(Color4B(0, 220, 140, 160), 240, 160);
    // Makes the position refer to the anchor point instead of the bottom left corner, so the layer
    // is centred on (600, 440) and spans x 480 to 720 before it is turned.
    turned->setIgnoreAnchorPointForPosition(false);
    turned->setPosition(Vec2(600, 440));
    turned->setRotation(30);
    scene->addChild(turned);
    LayerColor* child = LayerColor::createWithColorAndSize(Color4B(255, 255, 255, 255), 80, 80);
    child->setScale(0.5f);
    child->setPosition(Vec2(20, 20));
    turned->addChild(child);

    LayerColor* faded = LayerColor::createWithColorAndSize(Color4B(255, 80, 0, 255), 640, 120);
    faded->setPosition(Vec2(80, 120));
    // Replaces the opacity of 255 given at creation, so the bar is drawn with an alpha of 96 /
    // 255, about 0.38.
    faded->setOpacity(96);
    scene->addChild(faded);

    driver().step();
    EXPECT_TRUE(frameMatchesGolden("layers_colour_and_gradient"));
    // A matching picture can still hide a rejected GL call, so the error flag is checked as well.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
} // namespace
} // namespace kite
