// The GL view base: the five resolution policies, viewport and scissor conversions, and platform
// touches turned into touch events in design coordinates in at most fifteen slots.
#include "kite/core/GLView.h"
#include "kite/director/Director.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventListenerTouch.h"
#include "kite/core/events/Touch.h"
#include "kite/renderer/GLFunctions.h"
#include "kite/scene/Camera.h"
#include "tests/support/DirectorDriver.h"

#include <gtest/gtest.h>

#include <vector>

namespace kite
{
namespace
{
// The base class supplies the platform, the director and view(). The helpers push raw platform ids
// into that view, and a recording listener turns what the dispatcher delivers into short strings.
// A test that reads events has to call listen() before its first touch, because nothing is
// recorded until a listener is registered.
class GLViewTest : public test::DirectorGLTest
{
protected:
    // Gives a view with its own frame size, so a test can pick any screen shape. Callers set the
    // design themselves and do not release the pointer.
    GLViewImpl* makeView(float frameWidth, float frameHeight)
    {
        auto* other = platform().createGLView(frameWidth, frameHeight);
        return other;
    }

    // A listener that claims every touch and records what it sees, in view coordinates.
    void listen()
    {
        auto* listener = EventListenerAllAtOnceRecorder();
        Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
    }

    // Builds a new listener whose four callbacks share one recorder and differ only in the phase
    // letter. An entry is that letter followed by the values of Touch::getId(), which are slot
    // numbers and not platform ids: three first touches give "b012". The callbacks capture this,
    // so they may run only while the fixture lives.
    EventListenerTouchAllAtOnce* EventListenerAllAtOnceRecorder()
    {
        auto* listener = EventListenerTouchAllAtOnce::create();
        auto record = [this](char phase)
        {
            return [this, phase](const std::vector<Touch*>& touches, Event*)
            {
                std::string entry(1, phase);
                for (Touch* touch : touches)
                {
                    // Ids are joined without a separator, so slots 10 to 14 read as "1011121314".
                    entry += std::to_string(touch->getId());
                    seenTouches.push_back(touch);
                }
                events.push_back(entry);
            };
        };
        listener->onTouchesBegan = record('b');
        listener->onTouchesMoved = record('m');
        listener->onTouchesEnded = record('e');
        listener->onTouchesCancelled = record('c');
        return listener;
    }

    // All ids get the same position, which is enough for tests about slots. The coordinate arrays
    // are sized from ids because the view receives one count for all three arrays.
    void begin(std::vector<intptr_t> ids, float x = 0.0f, float y = 0.0f)
    {
        std::vector<float> xs(ids.size(), x);
        std::vector<float> ys(ids.size(), y);
        view()->handleTouchesBegin(int(ids.size()), ids.data(), xs.data(), ys.data());
    }
    void move(std::vector<intptr_t> ids, float x = 0.0f, float y = 0.0f)
    {
        std::vector<float> xs(ids.size(), x);
        std::vector<float> ys(ids.size(), y);
        view()->handleTouchesMove(int(ids.size()), ids.data(), xs.data(), ys.data());
    }
    // Sends position 0, 0 for the touches, so a test using this helper cannot check where a touch
    // ended.
    void end(std::vector<intptr_t> ids)
    {
        std::vector<float> xs(ids.size(), 0.0f);
        std::vector<float> ys(ids.size(), 0.0f);
        view()->handleTouchesEnd(int(ids.size()), ids.data(), xs.data(), ys.data());
    }
    void cancel(std::vector<intptr_t> ids)
    {
        std::vector<float> xs(ids.size(), 0.0f);
        std::vector<float> ys(ids.size(), 0.0f);
        view()->handleTouchesCancel(int(ids.size()), ids.data(), xs.data(), ys.data());
    }

    std::vector<std::string> events;
    // Plain pointers stored without retain(), one entry per touch and callback. A touch may be
    // destroyed once it ends, so read through them before calling end() or cancel().
    std::vector<Touch*> seenTouches;
};

// One table row: a frame size and a policy, then the results expected for a design of 800 x 1280.
// The viewport is in frame pixels, the visible rectangle in design units.
struct PolicyCase
{
    // Becomes part of the generated test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    ResolutionPolicy policy;
    float frameWidth, frameHeight;
    float scaleX, scaleY;
    Rect viewport;
    Size visibleSize;
    Vec2 visibleOrigin;
};

class ResolutionPolicies : public GLViewTest, public ::testing::WithParamInterface<PolicyCase>
{
};

TEST_P(ResolutionPolicies, GiveTheirScalesViewportAndVisibleRectangle)
{
    const PolicyCase& c = GetParam();
    GLViewImpl* other = makeView(c.frameWidth, c.frameHeight);
    other->setDesignResolutionSize(800, 1280, c.policy);
    EXPECT_FLOAT_EQ(other->getScaleX(), c.scaleX);
    EXPECT_FLOAT_EQ(other->getScaleY(), c.scaleY);
    const Rect& viewport = other->getViewPortRect();
    // The viewport needs an absolute tolerance: floats near 2532 are about 0.00024 apart, which is
    // far coarser than the few units in the last place EXPECT_FLOAT_EQ would allow for a small
    // origin such as -0.525.
    EXPECT_NEAR(viewport.origin.x, c.viewport.origin.x, 1e-3f);
    EXPECT_NEAR(viewport.origin.y, c.viewport.origin.y, 1e-3f);
    EXPECT_NEAR(viewport.size.width, c.viewport.size.width, 1e-2f);
    EXPECT_NEAR(viewport.size.height, c.viewport.size.height, 1e-2f);
    EXPECT_FLOAT_EQ(other->getVisibleSize().width, c.visibleSize.width);
    EXPECT_FLOAT_EQ(other->getVisibleSize().height, c.visibleSize.height);
    EXPECT_FLOAT_EQ(other->getVisibleOrigin().x, c.visibleOrigin.x);
    EXPECT_FLOAT_EQ(other->getVisibleOrigin().y, c.visibleOrigin.y);
    // The director's window follows the design resolution.
    EXPECT_EQ(Director::getInstance()->getWinSize().height, other->getDesignResolutionSize().height);
}

// The numbers follow from the frame divided by 800 x 1280. FIXED_WIDTH: 1170 / 800 = 1.4625, and
// 2532 / 1.4625 = 1731.3 is rounded up to 1732, so the viewport is 2533.05 high and starts at
// -0.525. SHOW_ALL takes the smaller of 1.25 and 0.78125 and centres 625 pixels at 187.5.
// NO_BORDER takes the larger, so 300 of 1600 pixels are cut off below, which is 240 design units.
// FIXED_HEIGHT widens the design to 1000 / 0.78125 = 1280.
INSTANTIATE_TEST_SUITE_P(
    Table, ResolutionPolicies,
    ::testing::Values(PolicyCase{"FixedWidthPhone", ResolutionPolicy::FIXED_WIDTH, 1170, 2532, 1.4625f,
                                 1.4625f, Rect(0, -0.525f, 1170, 2533.05f), Size(800, 1732), Vec2(0, 0)},
                      PolicyCase{"ShowAllSquare", ResolutionPolicy::SHOW_ALL, 1000, 1000, 0.78125f, 0.78125f,
                                 Rect(187.5f, 0, 625, 1000), Size(800, 1280), Vec2(0, 0)},
                      PolicyCase{"NoBorderSquare", ResolutionPolicy::NO_BORDER, 1000, 1000, 1.25f, 1.25f,
                                 Rect(0, -300, 1000, 1600), Size(800, 800), Vec2(0, 240)},
                      PolicyCase{"ExactFitSquare", ResolutionPolicy::EXACT_FIT, 1000, 1000, 1.25f, 0.78125f,
                                 Rect(0, 0, 1000, 1000), Size(800, 1280), Vec2(0, 0)},
                      PolicyCase{"FixedHeightSquare", ResolutionPolicy::FIXED_HEIGHT, 1000, 1000, 0.78125f,
                                 0.78125f, Rect(0, 0, 1000, 1000), Size(1280, 1280), Vec2(0, 0)}),
    [](const ::testing::TestParamInfo<PolicyCase>& info) { return std::string(info.param.name); });

TEST_F(GLViewTest, FrameSizeDefinesTheDesignUntilOneIsSetAndZeroDesignsAreIgnored)
{
    GLViewImpl* other = makeView(640, 960);
    EXPECT_EQ(other->getDesignResolutionSize().width, 640);
    EXPECT_EQ(other->getDesignResolutionSize().height, 960);
    other->setDesignResolutionSize(320, 480, ResolutionPolicy::SHOW_ALL);
    // One zero dimension is enough to have the whole call ignored: the policy stays SHOW_ALL as
    // well, and the scale remains 640 / 320 = 2.
    other->setDesignResolutionSize(0, 100, ResolutionPolicy::EXACT_FIT);
    EXPECT_EQ(other->getDesignResolutionSize().width, 320);
    EXPECT_EQ(other->getResolutionPolicy(), ResolutionPolicy::SHOW_ALL);
    EXPECT_FLOAT_EQ(other->getScaleX(), 2.0f);
}

TEST_F(GLViewTest, ViewportAndScissorConvertBetweenDesignUnitsAndPixels)
{
    view()->setFrameSize(1000, 1000);
    view()->setDesignResolutionSize(800, 1280, ResolutionPolicy::SHOW_ALL);
    // The full design rectangle must land on the centred SHOW_ALL viewport: 0 * 0.78125 + 187.5 on
    // the left, 800 * 0.78125 = 625 wide.
    view()->setViewPortInPoints(0, 0, 800, 1280);
    const Viewport& viewport = Camera::getDefaultViewport();
    EXPECT_FLOAT_EQ(viewport._left, 187.5f);
    EXPECT_FLOAT_EQ(viewport._bottom, 0.0f);
    EXPECT_FLOAT_EQ(viewport._width, 625.0f);
    EXPECT_FLOAT_EQ(viewport._height, 1000.0f);

    // The test switches the scissor through GL directly, so isScissorEnabled() has to report GL's
    // own state.
    glEnable(GL_SCISSOR_TEST);
    EXPECT_TRUE(view()->isScissorEnabled());
    view()->setScissorInPoints(64, 128, 256, 512);
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 237); // 64 * 0.78125 + 187.5, truncated
    EXPECT_EQ(box[1], 100);
    EXPECT_EQ(box[2], 200);
    EXPECT_EQ(box[3], 400);
    // The way back starts from the truncated box, so x does not return as 64 but as 49.5 / 0.78125
    // = 63.36. The other values were whole pixels and survive unchanged.
    const Rect back = view()->getScissorRect();
    EXPECT_FLOAT_EQ(back.origin.x, (237 - 187.5f) / 0.78125f);
    EXPECT_FLOAT_EQ(back.origin.y, 128.0f);
    EXPECT_FLOAT_EQ(back.size.width, 256.0f);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_FALSE(view()->isScissorEnabled());
}

TEST_F(GLViewTest, TouchPositionsBecomeDesignCoordinatesAndTheFirstUpdateSetsEveryPoint)
{
    view()->setFrameSize(1170, 2532);
    view()->setDesignResolutionSize(800, 1280, ResolutionPolicy::FIXED_WIDTH);
    Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(
        EventListenerAllAtOnceRecorder(), 1);
    // The centre of the frame: 585 / 1.4625 = 400 and (1266 + 0.525) / 1.4625 = 866. The
    // viewport's -0.525 origin has to be taken off before dividing, or y would come out near
    // 865.64.
    begin({1}, 585, 1266);
    ASSERT_EQ(seenTouches.size(), 1u);
    Touch* touch = seenTouches[0];
    EXPECT_FLOAT_EQ(touch->getLocationInView().x, 400.0f);
    EXPECT_NEAR(touch->getLocationInView().y, 866.0f, 1e-3f);
    // A new touch has no history, so start and previous must equal the current point; otherwise
    // its first delta would be measured from some unrelated position.
    EXPECT_EQ(touch->getStartLocationInView(), touch->getLocationInView());
    EXPECT_EQ(touch->getPreviousLocationInView(), touch->getLocationInView());

    // Moves by 2 and 5 design units, expressed in pixels. The previous point becomes the old
    // position while the start point stays put.
    move({1}, 585 + 2 * 1.4625f, 1266 + 5 * 1.4625f);
    EXPECT_NEAR(touch->getLocationInView().x, 402.0f, 1e-3f);
    EXPECT_NEAR(touch->getPreviousLocationInView().y, 866.0f, 1e-3f);
    EXPECT_NEAR(touch->getStartLocationInView().y, 866.0f, 1e-3f);
    // GL coordinates count from the bottom: 1732 - 871.
    EXPECT_NEAR(touch->getLocation().y, 1732.0f - 871.0f, 1e-2f);
    end({1});
}

TEST_F(GLViewTest, FifteenSlotsAtMostAndTheSixteenthTouchIsIgnoredForItsWholeLife)
{
    listen();
    std::vector<intptr_t> first(10);
    std::vector<intptr_t> second(6);
    for (int i = 0; i < 10; ++i)
    {
        first[i] = 1000 + i;
    }
    for (int i = 0; i < 6; ++i)
    {
        second[i] = 2000 + i;
    }
    // Ten touches fill slots 0 to 9. Of the next six, five take 10 to 14 and the last, id 2005,
    // finds no slot and is missing from the "b" entry.
    begin(first);
    begin(second);
    EXPECT_EQ(events, (std::vector<std::string>{"b0123456789", "b1011121314"}));
    events.clear();
    // An id that never got a slot stays unknown, so its move and end raise no callback at all.
    move({2005});
    end({2005});
    EXPECT_TRUE(events.empty());
    end(first);
    end({2000, 2001, 2002, 2003, 2004});
}

TEST_F(GLViewTest, FreedSlotsAreReusedAndOnlyTrackedTouchesAreReported)
{
    listen();
    begin({1, 2, 3});
    // Frees slot 0 while 1 and 2 stay taken. Id 4 then gets slot 0, the lowest free one, and not
    // slot 3.
    end({1});
    begin({4, 2}); // 2 is already tracked: it does not begin again
    move({9, 3, 8});
    // Reported in the order the ids were passed, not in slot order: ids 2, 3 and 4 sit in slots 1,
    // 2 and 0, hence "c120".
    cancel({2, 3, 4});
    EXPECT_EQ(events, (std::vector<std::string>{"b012", "e0", "b0", "m2", "c120"}));
    begin({5});
    EXPECT_EQ(events.back(), "b0");
    end({5});
}

TEST_F(GLViewTest, EndedTouchIsDestroyedUnlessAListenerKeepsIt)
{
    Touch* kept = nullptr;
    auto* listener = EventListenerTouchOneByOne::create();
    // Returning true claims the touch, which is what makes the ended callback arrive for it.
    listener->onTouchBegan = [](Touch*, Event*) { return true; };
    listener->onTouchEnded = [&](Touch* touch, Event*)
    {
        if (!kept)
        {
            kept = touch;
            kept->retain();
        }
    };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
    begin({1});
    end({1});
    ASSERT_NE(kept, nullptr);
    // Only the reference taken in onTouchEnded is left: the view and the dispatcher have let go,
    // so without that retain() the touch would be gone.
    EXPECT_EQ(kept->getReferenceCount(), 1u);
    kept->release();
}

// Uses plain TEST because the getter is static and needs neither a director nor a view.
TEST(GLContextAttrs, DefaultToEightBitColourDepth24Stencil8AndNoMultisampling)
{
    const GLContextAttrs attrs = GLView::getGLContextAttrs();
    EXPECT_EQ(attrs.redBits, 8);
    EXPECT_EQ(attrs.greenBits, 8);
    EXPECT_EQ(attrs.blueBits, 8);
    EXPECT_EQ(attrs.alphaBits, 8);
    EXPECT_EQ(attrs.depthBits, 24);
    EXPECT_EQ(attrs.stencilBits, 8);
    EXPECT_EQ(attrs.multisamplingCount, 0);
}
} // namespace
} // namespace kite
