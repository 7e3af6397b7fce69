// The scroll view through real touches: following the finger, bouncing, release velocity and coasting,
// braking past the edge, taking over a child's touch, the events and their order, jumps and scrolls,
// and clones.
#include "kite/widgets/ScrollView.h"
#include "kite/platform/ios/Device.h"
#include "kite/scene/actions/TweenFunction.h"
#include "kite/scene/sprites/Sprite.h"
#include "kite/widgets/ScrollViewBar.h"
#include "tests/widgets/ScrollTestSupport.h"
#include "tests/widgets/WidgetRegistration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace kite
{
namespace
{
using test::Log;
using ui::ScrollView;

// The centre of the 400 x 400 view, whose lower left corner is at (200, 400), in design points.
const Vec2 kCentre(400, 600);

class ScrollViewTest : public test::ScrollSceneTest
{
protected:
    ScrollView* makeView(Size inner, bool bounce = false,
                         ScrollView::Direction direction = ScrollView::Direction::VERTICAL)
    {
        ScrollView* view = makeScrollView(Size(400, 400), inner, direction);
        view->setBounceEnabled(bounce);
        logScrollEvents(view);
        return view;
    }

    // Steps frames until the view stops auto-scrolling; answers the frames taken.
    int framesUntilStill(ScrollView* view, int limit = 1000)
    {
        int frames = 0;
        while (view->isAutoScrolling() && frames < limit)
        {
            driver().step();
            ++frames;
        }
        return frames;
    }

    static int count(const Log& log, const std::string& entry)
    {
        return static_cast<int>(std::count(log.begin(), log.end(), entry));
    }
};

TEST_F(ScrollViewTest, TheScrollFamilyIsMadeByClassNameThroughTheObjectFactory)
{
    if (test::registryMayBeEmptied())
    {
        GTEST_SKIP() << "an earlier test of this process may have emptied the registry";
    }
    test::expectMadeByClassName(scene, {"ScrollView", "ListView", "PageView"});
}

TEST_F(ScrollViewTest, AContainerAsTallAsTheViewDoesNotMove)
{
    const std::vector<Vec2> drags = {Vec2(0, -100), Vec2(0, 100), Vec2(100, 0)};
    for (const Vec2& move : drags)
    {
        SCOPED_TRACE(std::to_string(move.x) + "," + std::to_string(move.y));
        ScrollView* view = makeView(Size(400, 400));
        log.clear();
        drag(kCentre, kCentre + move, 4, 0.02);
        driver().step(5);
        EXPECT_EQ(view->getInnerContainerPosition(), Vec2(0, 0));
        EXPECT_EQ(count(log, "scrolling"), 0);
        EXPECT_EQ(count(log, "moved"), 0);
        view->removeFromParent();
    }
}

TEST_F(ScrollViewTest, ADragFollowsTheFingerAndGathersEdgeEvents)
{
    ScrollView* view = makeView(Size(400, 1200));
    ASSERT_EQ(view->getInnerContainerPosition(), Vec2(0, -800));
    drag(kCentre, kCentre + Vec2(0, 90), 3, 0.2);
    EXPECT_NEAR(view->getInnerContainerPosition().y, -710.0f, 0.01f);
    // Without bouncing the container stops at the boundary however far the finger goes.
    log.clear();
    drag(kCentre, kCentre + Vec2(0, -150), 3, 0.2);
    EXPECT_EQ(view->getInnerContainerPosition(), Vec2(0, -800));
    // The third move finds the container at its edge: nothing moves and nothing is raised.
    EXPECT_EQ(log, (Log{"moved", "began", "scrolling", "moved", "scrolling", "to-top", "ended"}));
}

TEST_F(ScrollViewTest, WithBouncingADragOutOfBoundaryFollowsAtHalfSpeedAndReturnsInOneSecond)
{
    ScrollView* view = makeView(Size(400, 1200), true);
    drag(kCentre, kCentre + Vec2(0, -120), 3, 0.2, false);
    // The first move leaves the boundary at full speed; the others are halved.
    EXPECT_NEAR(view->getInnerContainerPosition().y, -880.0f, 0.01f);
    EXPECT_EQ(count(log, "bounce-top"), 3);
    touchUp(kCentre.x, kCentre.y - 120);
    const float released = view->getInnerContainerPosition().y;
    ASSERT_TRUE(view->isAutoScrolling());

    log.clear();
    const float step = driver().stepSize();
    for (int frame = 1; frame <= 59; ++frame)
    {
        driver().step();
        const float expected = released + (-800.0f - released) * tweenQuinticEaseOut(frame * step);
        ASSERT_NEAR(view->getInnerContainerPosition().y, expected, 0.01f) << "frame " << frame;
    }
    // Out every frame but the last: a bounce event with every move while out.
    EXPECT_GE(count(log, "bounce-top"), 50);
    framesUntilStill(view, 5);
    EXPECT_EQ(view->getInnerContainerPosition(), Vec2(0, -800));
    EXPECT_FALSE(view->isAutoScrolling());
}

TEST_F(ScrollViewTest, AFlickCoastsAndASlowDragStopsDead)
{
    struct Case
    {
        double interval;
        bool coasts;
    };
    for (const Case& c : {Case{0.02, true}, Case{0.1, true}, Case{0.125, false}, Case{0.2, false}})
    {
        SCOPED_TRACE(c.interval);
        ScrollView* view = makeView(Size(400, 6000));
        const float start = view->getInnerContainerPosition().y;
        // Five moves of 20 upwards; the release adds a sixth of no time, so the last four moves count.
        drag(kCentre, kCentre + Vec2(0, 100), 5, c.interval);
        const float released = view->getInnerContainerPosition().y;
        EXPECT_NEAR(released, start + 100.0f, 0.01f);
        EXPECT_EQ(view->isAutoScrolling(), c.coasts);
        if (c.coasts)
        {
            const float velocity = 80.0f / static_cast<float>(4 * c.interval);
            const float duration = std::sqrt(std::sqrt(velocity / 5.0f));
            const int frames = framesUntilStill(view);
            EXPECT_NEAR(view->getInnerContainerPosition().y, released + 0.7f * velocity, 0.1f);
            // The eased curve is within the stop epsilon of its end a little before its time is up.
            EXPECT_LE(frames, std::ceil(duration * 60.0f) + 1);
            EXPECT_GE(frames, 0.9f * duration * 60.0f);
        }
        else
        {
            driver().step(10);
            EXPECT_EQ(view->getInnerContainerPosition().y, released);
        }
        view->removeFromParent();
    }
}

TEST_F(ScrollViewTest, CoastingPastTheEdgeBrakesAndBouncesBackOrStopsAtTheEdge)
{
    for (bool bounce : {true, false})
    {
        SCOPED_TRACE(bounce ? "bouncing" : "not bouncing");
        ScrollView* view = makeView(Size(400, 600), bounce);
        // 200 of room below; the flick would coast 700.
        drag(kCentre, kCentre + Vec2(0, 100), 5, 0.02);
        ASSERT_TRUE(view->isAutoScrolling());
        log.clear();
        int frames = 0;
        while (count(log, "auto-ended") == 0 && frames < 400)
        {
            driver().step();
            ++frames;
        }
        ASSERT_EQ(count(log, "auto-ended"), 1);
        if (bounce)
        {
            // Braked: it stops just past the edge long before the coasting's 3.8 s, and its last move
            // starts a bounce back of 1 s.
            const float past = view->getInnerContainerPosition().y;
            EXPECT_GT(past, 0.0f);
            EXPECT_LT(past, 40.0f);
            EXPECT_LT(frames, 120);
            EXPECT_TRUE(view->isAutoScrolling());
            const int back = framesUntilStill(view);
            EXPECT_GE(back, 50);
            EXPECT_LE(back, 61);
            EXPECT_EQ(view->getInnerContainerPosition(), Vec2(0, 0));
        }
        else
        {
            EXPECT_EQ(view->getInnerContainerPosition(), Vec2(0, 0));
            EXPECT_FALSE(view->isAutoScrolling());
            EXPECT_EQ(log.back(), "moved");
        }
        view->removeFromParent();
    }
}

TEST_F(ScrollViewTest, AButtonInsideClicksUnlessTheFingerMovesFarEnoughToScroll)
{
    // The cancel distance in design points: inches to pixels by the density, to points by the view's scale.
    const float threshold = 0.04375f * static_cast<float>(Device::getDPI()) / view()->getScaleY();
    struct Case
    {
        float move;
        bool clicks;
    };
    for (const Case& c : {Case{0.8f * threshold, true}, Case{1.2f * threshold, false}})
    {
        SCOPED_TRACE(c.move);
        ScrollView* scroll = makeView(Size(400, 1200));
        ui::Widget* button = loggingWidget("button", 200, 1100, 200, 100, scroll);
        ASSERT_EQ(button->getParent(), scroll->getInnerContainer());
        log.clear();
        const Vec2 onButton(400, 700);
        drag(onButton, onButton + Vec2(0, c.move), 1, 0.05);
        EXPECT_EQ(count(log, "button.click"), c.clicks ? 1 : 0);
        EXPECT_EQ(count(log, "scrolling"), c.clicks ? 0 : 1);
        EXPECT_NEAR(scroll->getInnerContainerPosition().y, c.clicks ? -800.0f : -800.0f + c.move, 0.01f);
        scroll->removeFromParent();
    }
}

TEST_F(ScrollViewTest, EventsOfAMoveAReleaseAndAnAutoScrollFrameComeInOrder)
{
    ScrollView* view = makeView(Size(400, 1200), true);
    // A move that pulls the top out.
    touchDown(kCentre.x, kCentre.y);
    clock.advance(0.02);
    log.clear();
    touchMove(kCentre.x, kCentre.y - 20);
    EXPECT_EQ(log, (Log{"bounce-top", "moved", "began", "scrolling", "to-top"}));
    // The release starts the bounce back and then ends the scrolling.
    log.clear();
    touchUp(kCentre.x, kCentre.y - 20);
    EXPECT_EQ(log, (Log{"ended"}));
    ASSERT_TRUE(view->isAutoScrolling());
    // A frame of it moves the container while still out.
    log.clear();
    driver().step();
    EXPECT_EQ(log, (Log{"bounce-top", "moved"}));
    framesUntilStill(view);
    // The last frame of a scroll ends it before its final move.
    view->scrollToBottom(0.5f, false);
    log.clear();
    framesUntilStill(view);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "auto-ended");
    EXPECT_EQ(log.back(), "moved");
    EXPECT_EQ(view->getInnerContainerPosition(), Vec2(0, 0));
}

// Hears the target-and-selector listener's codes.
class ListenerProbe : public Ref
{
public:
    void onScrollEvent(Ref*, int32_t code) { codes.push_back(code); }
    std::vector<int32_t> codes;
};

TEST_F(ScrollViewTest, JumpsMoveAtOnceAndTheListenerHearsItsOwnCodes)
{
    ScrollView* view = makeView(Size(400, 1200));
    ListenerProbe probe;
    view->setEventListener(&probe, static_cast<ScrollView::ListenerSelector>(&ListenerProbe::onScrollEvent));
    std::vector<int> widgetCodes;
    view->setWidgetEventCallback([&widgetCodes](Ref*, int code) { widgetCodes.push_back(code); });

    view->jumpToBottom();
    EXPECT_EQ(view->getInnerContainerPosition(), Vec2(0, 0));
    EXPECT_EQ(log, (Log{"moved"}));
    EXPECT_EQ(widgetCodes, (std::vector<int>{9}));
    EXPECT_TRUE(probe.codes.empty());

    // Corners and both-way forms do nothing on a vertical view.
    log.clear();
    view->scrollToTopLeft(1.0f, true);
    view->jumpToTopRight();
    view->jumpToPercentBothDirection(Vec2(50, 50));
    EXPECT_FALSE(view->isAutoScrolling());
    EXPECT_TRUE(log.empty());

    // A drag: the listener hears began, scrolling and ended as 9, 4 and 10, the others as 10, 4 and 11
    // after container moved.
    drag(kCentre, kCentre + Vec2(0, -100), 1, 0.6);
    EXPECT_EQ(probe.codes, (std::vector<int32_t>{9, 4, 10}));
    EXPECT_EQ(widgetCodes, (std::vector<int>{9, 9, 10, 4, 11}));
    // Edge events keep their codes for both.
    probe.codes.clear();
    drag(kCentre, kCentre + Vec2(0, 150), 1, 0.6);
    EXPECT_EQ(probe.codes, (std::vector<int32_t>{9, 4, 1, 10}));
}

TEST_F(ScrollViewTest, ScrollsAndJumpsReachTheirDestinations)
{
    struct Case
    {
        const char* name;
        std::function<void(ScrollView*)> act;
        Vec2 destination;
    };
    const std::vector<Case> cases = {
        {"jump to percent vertical 25", [](ScrollView* v) { v->jumpToPercentVertical(25); },
         Vec2(-300, -450)},
        {"jump to right", [](ScrollView* v) { v->jumpToRight(); }, Vec2(-600, -300)},
        {"jump to top left", [](ScrollView* v) { v->jumpToTopLeft(); }, Vec2(0, -600)},
        {"jump to bottom right", [](ScrollView* v) { v->jumpToBottomRight(); }, Vec2(-600, 0)},
        {"jump to percent both", [](ScrollView* v) { v->jumpToPercentBothDirection(Vec2(50, 100)); },
         Vec2(-300, 0)},
        {"scroll to bottom left in 0.5 s", [](ScrollView* v) { v->scrollToBottomLeft(0.5f, false); },
         Vec2(0, 0)},
        {"scroll to percent horizontal", [](ScrollView* v) { v->scrollToPercentHorizontal(100, 0.5f, true); },
         Vec2(-600, -300)},
        // A scroll of no time arrives at the next frame, even a frame of no time.
        {"scroll to top in no time", [](ScrollView* v) { v->scrollToTop(0.0f, true); }, Vec2(-300, -600)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScrollView* view = makeView(Size(1000, 1000), false, ScrollView::Direction::BOTH);
        view->jumpToPercentBothDirection(Vec2(30, 50));
        ASSERT_EQ(view->getInnerContainerPosition(), Vec2(-180, -300));
        view->setInnerContainerPosition(Vec2(-300, -300));
        c.act(view);
        driver().stepWithDelta(0.0f);
        framesUntilStill(view);
        EXPECT_FALSE(std::isnan(view->getInnerContainerPosition().x));
        EXPECT_EQ(view->getInnerContainerPosition(), c.destination);
        view->removeFromParent();
    }
}

TEST_F(ScrollViewTest, ChildrenLiveInTheInnerContainer)
{
    ScrollView* view = makeView(Size(400, 1200));
    Node* child = Node::create();
    child->setName("child");
    view->addChildWithTag(child, 0, 7);
    EXPECT_EQ(child->getParent(), view->getInnerContainer());
    EXPECT_EQ(view->getChildrenCount(), 1);
    EXPECT_EQ(view->getChildByTag(7), child);
    EXPECT_EQ(view->getChildByName("child"), child);
    view->setLayoutType(ui::Layout::LayoutType::VERTICAL);
    EXPECT_EQ(view->getInnerContainer()->getLayoutType(), ui::Layout::LayoutType::VERTICAL);
    view->removeChild(child);
    EXPECT_EQ(view->getInnerContainer()->getChildrenCount(), 0);
}

TEST_F(ScrollViewTest, LeavingTheSceneStopsTheDragAndTheAutoScrollWithTheirEvents)
{
    ScrollView* view = makeView(Size(400, 1200));
    view->retain();
    drag(kCentre, kCentre + Vec2(0, 100), 5, 0.02, false);
    log.clear();
    view->scrollToBottom(1.0f, true);
    view->removeFromParent();
    EXPECT_EQ(log, (Log{"ended", "auto-ended"}));
    view->release();
}

TEST_F(ScrollViewTest, AViewWithoutASizeHasBarsOfNoLength)
{
    ScrollView* view = ScrollView::create();
    ui::ScrollViewBar* bar = view->getVerticalScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(view->getHorizontalScrollBar(), nullptr);
    EXPECT_EQ(bar->getBody()->getScaleY(), 0.0f);
    EXPECT_FALSE(std::isnan(bar->getPositionY()));
}

TEST_F(ScrollViewTest, AClonePicksUpTheSettingsAndTheChildren)
{
    ScrollView* model = makeView(Size(600, 1200), true, ScrollView::Direction::BOTH);
    model->setInertiaScrollEnabled(false);
    model->jumpToPercentBothDirection(Vec2(50, 50));
    model->setScrollBarWidth(6);
    model->setScrollBarColor(Color3B(1, 2, 3));
    model->setScrollBarAutoHideTime(0.5f);
    model->setScrollBarPositionFromCorner(Vec2(7, 9));
    model->setScrollBarOpacity(200);
    ui::Widget* child = ui::Widget::create();
    child->setName("child");
    model->addChild(child);
    Node* plain = Node::create();
    model->addChild(plain);

    auto* copy = static_cast<ScrollView*>(model->clone());
    EXPECT_EQ(copy->getDescription(), "ScrollView");
    EXPECT_EQ(copy->getDirection(), ScrollView::Direction::BOTH);
    EXPECT_TRUE(copy->isBounceEnabled());
    EXPECT_FALSE(copy->isInertiaScrollEnabled());
    EXPECT_EQ(copy->getInnerContainerSize(), Size(600, 1200));
    // Sizing the copy's container after placing it brings it back to the top left.
    EXPECT_EQ(copy->getInnerContainerPosition(), Vec2(0, -800));
    EXPECT_FLOAT_EQ(copy->getScrollBarWidth(), 6.0f);
    EXPECT_EQ(copy->getScrollBarColor(), Color3B(1, 2, 3));
    EXPECT_FLOAT_EQ(copy->getScrollBarAutoHideTime(), 0.5f);
    EXPECT_EQ(copy->getScrollBarPositionFromCornerForVertical(), Vec2(7, 9));
    EXPECT_EQ(copy->getScrollBarPositionFromCornerForHorizontal(), Vec2(7, 9));
    // The scroll bar's opacity is not among what is copied.
    EXPECT_EQ(copy->getScrollBarOpacity(), 102);
    ASSERT_EQ(copy->getChildrenCount(), 1);
    EXPECT_EQ(copy->getChildren().at(0)->getName(), "child");
    // The typed callback came along.
    log.clear();
    copy->jumpToBottomLeft();
    EXPECT_EQ(log, (Log{"moved"}));
}
} // namespace
} // namespace kite
