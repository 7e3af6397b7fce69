// Widget touches through the GL view, the dispatcher and the visiting camera, as a table of cases; phases
// climbing through ancestors; hit tests after moves and as the scene graph's screen-point test.
#include "kite/scene/Camera.h"
#include "kite/widgets/Layout.h"
#include "kite/widgets/Widget.h"
#include "tests/widgets/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kite
{
namespace
{
using test::Log;
using ui::Widget;

class WidgetTouchTest : public test::WidgetSceneTest
{
protected:
    // Logs phases with a "+" while the widget is highlighted.
    void logHighlightedPhases(Widget* widget)
    {
        // The name is copied when the callback is set, so a later rename would not show in the
        // log. This replaces the touch callback that loggingWidget installed but leaves its click
        // callback, so ".click" entries still appear.
        const std::string name = widget->getName();
        widget->setTouchCallback(
            [this, name, widget](Ref*, Widget::TouchPhase phase)
            {
                // Indexed by the phase's numeric value, so the order must match the enum: 0 is
                // began and 3 is cancelled.
                static const char* const phases[] = {"began", "moved", "ended", "cancelled"};
                // The highlight is read while the callback runs. That is how the log shows it
                // already gone when the ended and cancelled phases arrive.
                log.push_back(name + "." + phases[static_cast<int>(phase)] +
                              (widget->isHighlighted() ? "+" : ""));
            });
    }
};

TEST_F(WidgetTouchTest, TouchesClaimHighlightClickAndFocusAsTheWidgetsAndTheirAncestorsAllow)
{
    // One row of the table: build fills a fresh stage, then a frame runs and the log is cleared,
    // and act sends the touches whose entries are compared with expected. The name only labels
    // failures.
    struct Case
    {
        const char* name;
        std::function<void(Node* stage)> build;
        std::function<void()> act;
        Log expected;
    };
    const std::vector<Case> cases = {
        {"a drag off and back",
         [this](Node* stage) { logHighlightedPhases(loggingWidget("a", 400, 640, 200, 200, stage)); },
         [this]
         {
             // Off before release: no click, only the cancel phase.
             touchDown(400, 640, 1);
             // The widget spans x 300 to 500, so 700 is outside. The move still reaches the
             // widget, but without the highlight, and the release afterwards gives no focus
             // either.
             touchMove(700, 640, 1);
             touchUp(700, 640, 1);
             // Back inside before release: the highlight returns and release clicks.
             touchDown(400, 640, 2);
             touchMove(700, 640, 2);
             touchMove(420, 650, 2);
             // Focus is taken on the release, ahead of the ended phase and the click, which fixes
             // the order of the last three entries.
             touchUp(420, 650, 2);
         },
         {"a.began+", "a.moved", "a.cancelled", "a.began+", "a.moved", "a.moved+", "focus none->a", "a.ended",
          "a.click"}},
        {"a point outside a clipping ancestor",
         [this](Node* stage)
         {
             ui::Layout* layout = ui::Layout::create();
             layout->setContentSize(Size(200, 200));
             layout->setPosition(Vec2(300, 540));
             layout->setClippingEnabled(true);
             stage->addChild(layout);
             // Spills out of the layout to the right and at the top and bottom.
             loggingWidget("b", 150, 100, 300, 300, layout);
         },
         [this]
         {
             // The layout covers x 300 to 500 while its child reaches from 300 to 600. A tap at
             // 550 is therefore on the child but clipped away and logs nothing; 450 lies inside
             // both and clicks.
             tapAt(550, 640, 1);
             tapAt(450, 640, 2);
         },
         {"b.began", "focus none->b", "b.ended", "b.click"}},
        {"a disabled grandparent",
         [this](Node* stage)
         {
             Widget* grandparent = Widget::create();
             // Disabled two levels above the touched widget, with an enabled parent between.
             // Looking at the direct parent alone would let the tap through.
             grandparent->setEnabled(false);
             Widget* parent = Widget::create();
             grandparent->addChild(parent);
             stage->addChild(grandparent);
             loggingWidget("c", 400, 640, 200, 200, parent);
         },
         [this] { tapAt(400, 640); },
         {}},
        {"a hidden ancestor",
         [this](Node* stage)
         {
             Node* hidden = Node::create();
             // The hidden node is neither a widget nor the direct parent, so the visibility check
             // has to cover plain nodes all the way up.
             hidden->setVisible(false);
             Node* between = Node::create();
             hidden->addChild(between);
             stage->addChild(hidden);
             loggingWidget("d", 400, 640, 200, 200, between);
         },
         [this] { tapAt(400, 640); },
         {}},
        {"overlapping widgets",
         [this](Node* stage)
         {
             loggingWidget("back", 400, 640, 200, 200, stage);
             loggingWidget("front", 450, 640, 200, 200, stage);
             // Scene-graph order, not arrival, decides: a raised z brings the first one forward.
             loggingWidget("under", 400, 300, 200, 200, stage)->setLocalZOrder(1);
             // Covers the same area and is added later, but its z order is 0 against the 1 of
             // "under", so it gets no touch.
             loggingWidget("over", 400, 300, 200, 200, stage);
         },
         [this]
         {
             // "back" spans x 300 to 500 and "front" 350 to 550, so 420 is in both. The touch goes
             // to "front" alone and "back" logs nothing.
             tapAt(420, 640, 1);
             tapAt(400, 300, 2);
         },
         {"front.began", "focus none->front", "front.ended", "front.click", "under.began",
          "focus front->under", "under.ended", "under.click"}},
        {"focus on re-click and on another widget",
         [this](Node* stage)
         {
             loggingWidget("f", 200, 640, 200, 200, stage);
             loggingWidget("g", 600, 640, 200, 200, stage);
         },
         [this]
         {
             tapAt(200, 640, 1);
             // A second tap on the focused widget clicks again but dispatches no focus event,
             // since the focus does not change.
             tapAt(200, 640, 2);
             tapAt(600, 640, 3);
         },
         {"f.began", "focus none->f", "f.ended", "f.click", "f.began", "f.ended", "f.click", "g.began",
          "focus f->g", "g.ended", "g.click"}},
        {"a click callback that removes its own widget",
         [this](Node* stage)
         {
             Widget* widget = loggingWidget("h", 400, 640, 200, 200, stage);
             // Replaces the click callback from loggingWidget, which is why "h.click" is logged by
             // hand here. The touch callback stays in place.
             widget->setClickCallback(
                 [this, widget](Ref*)
                 {
                     log.push_back("h.click");
                     widget->removeFromParent();
                 });
         },
         [this]
         {
             tapAt(400, 640, 1);
             driver().step(); // the last reference goes with the frame's pool
             // The widget is gone from the scene, so this tap must add nothing: the expected log
             // holds the entries of the first tap only.
             tapAt(400, 640, 2);
         },
         {"h.began", "focus none->h", "h.ended", "h.click"}},
    };

    // Registered once ahead of the loop, so in each case the focus events fall into the same log
    // as the phases and their relative order can be compared.
    listenForFocusEvents();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Node* stage = Node::create();
        scene->addChild(stage);
        c.build(stage);
        // A frame runs between building and touching, and the log is cleared after it, so entries
        // made while building do not count.
        driver().step();
        log.clear();
        c.act();
        EXPECT_EQ(log, c.expected);
        // The stage must go and a frame must pass before the next case. Several cases expect
        // "focus none->", which holds only if the focused widget of the case before has been let
        // go.
        stage->removeFromParent();
        driver().step();
        EXPECT_EQ(Widget::getCurrentFocusedWidget(), nullptr) << "the focused widget went with its stage";
    }
}

TEST_F(WidgetTouchTest, PhasesClimbThroughWidgetAncestorsWithTheHittingCameraAndStopAtAPlainNode)
{
    // Records what an ancestor is asked to intercept, and the camera it is lent meanwhile.
    class Interceptor : public Widget
    {
    public:
        Interceptor(Log* log, std::string name) : _log(log), _label(std::move(name)) {}
        // Logs before handing on to the base version, so an ancestor's own entry stands ahead of
        // whatever the base goes on to call.
        void interceptTouchEvent(TouchPhase phase, Widget* sender, Touch* touch) override
        {
            _log->push_back(_label + " sees " + sender->getName() + " " +
                            std::to_string(static_cast<int>(phase)) +
                            (_hittingCamera ? " with a camera" : " without a camera"));
            Widget::interceptTouchEvent(phase, sender, touch);
        }

    private:
        Log* _log;
        std::string _label;
    };
    auto* outer = test::makeNode<Interceptor>(&log, "outer");
    auto* inner = test::makeNode<Interceptor>(&log, "inner");
    Node* plain = Node::create();
    auto* top = test::makeNode<Interceptor>(&log, "top");
    // The chain is top, plain, outer, inner, leaf. "top" is an Interceptor as well, but the plain
    // node below it breaks the climb, so it must never show up in the log.
    top->addChild(plain);
    plain->addChild(outer);
    outer->addChild(inner);
    scene->addChild(top);
    Widget* leaf = Widget::create();
    leaf->setName("leaf");
    leaf->setContentSize(Size(100, 100));
    leaf->setPosition(Vec2(400, 640));
    leaf->setTouchEnabled(true);
    inner->addChild(leaf);
    driver().step();

    touchDown(400, 640);
    // Ten points to the right is still inside the leaf, which spans x 350 to 450. The release is
    // therefore phase 2 (ended) and not 3 (cancelled).
    touchMove(410, 640);
    touchUp(410, 640);
    EXPECT_EQ(log, (Log{"inner sees leaf 0 with a camera", "outer sees leaf 0 with a camera",
                        "inner sees leaf 1 with a camera", "outer sees leaf 1 with a camera",
                        "inner sees leaf 2 with a camera", "outer sees leaf 2 with a camera"}));
}
TEST_F(WidgetTouchTest, TapsAtOnePointFollowTheWidgetsMovesAndTheProjection)
{
    Widget* widget = loggingWidget("w", 400, 640, 100, 100);
    driver().step();
    tapAt(400, 640, 1);
    // No frame runs between the move and the next taps, so the hit test has to notice the new
    // position by itself: 400 now misses and 600 hits.
    widget->setPosition(Vec2(600, 640));
    tapAt(400, 640, 2);
    tapAt(600, 640, 3);
    // The 2D projection sees the same design from another eye: the widget is still where it was.
    director->setProjection(Director::Projection::_2D);
    driver().step();
    tapAt(600, 640, 4);
    // At scale 0 the widget has no area and its transform no inverse, and the tap must miss. Of
    // the five taps the first, third and fourth hit, which makes the nine expected entries.
    widget->setScale(0.0f);
    tapAt(600, 640, 5);
    EXPECT_EQ(log, (Log{"w.began", "w.ended", "w.click", "w.began", "w.ended", "w.click", "w.began",
                        "w.ended", "w.click"}));
}
TEST_F(WidgetTouchTest, TheHitTestAnswersAsTheSceneGraphsScreenPointTestDoes)
{
    // Turned, scaled and inside a moved parent, under the perspective camera; points on and around
    // its edges, asked twice so the kept ray and transform answer too.
    Node* parent = Node::create();
    parent->setPosition(Vec2(37, -12));
    parent->setRotation(-8);
    scene->addChild(parent);
    Widget* widget = loggingWidget("w", 400, 640, 120, 80, parent);
    widget->setRotation(30);
    widget->setScaleXY(1.5f, 0.75f);
    driver().step();
    const Camera* camera = scene->getDefaultCamera();
    // The rectangle is in the widget's own space, unscaled and from its origin. Rotation, scale
    // and the parent's offset come in through the world-to-node transform.
    const Rect rect(0, 0, 120, 80);
    int hits = 0;
    for (int round = 0; round < 2; ++round)
    {
        // Steps of 7.25 and 6.5 are exact in binary floating point, so both rounds visit exactly
        // the same points.
        for (float x = 280; x <= 560; x += 7.25f)
        {
            for (float y = 520; y <= 780; y += 6.5f)
            {
                Vec3 expectedPoint;
                Vec3 actualPoint;
                const bool expected = isScreenPointInRect(
                    Vec2(x, y), camera, widget->getWorldToNodeTransform(), rect, &expectedPoint);
                ASSERT_EQ(widget->hitTest(Vec2(x, y), camera, &actualPoint), expected) << x << ", " << y;
                // Compared on misses as well, so both functions must leave the same point behind
                // even when nothing is hit.
                ASSERT_EQ(actualPoint, expectedPoint) << x << ", " << y;
                hits += expected ? 1 : 0;
            }
        }
    }
    // Two tests that always said no would agree everywhere; a minimum of hits shows that the grid
    // really crosses the widget.
    EXPECT_GT(hits, 100);
    // Without a camera nothing is hit, and a null pointer for the point is accepted.
    EXPECT_FALSE(widget->hitTest(Vec2(400, 640), nullptr, nullptr));
}
} // namespace
} // namespace kite
