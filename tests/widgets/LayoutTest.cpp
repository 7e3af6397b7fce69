// The layout without drawing: one lazy pass per frame, parameters by layout type, colour layers, the
// stencil and the scissor rectangle, and focus moves as a table.
#include "kite/widgets/Layout.h"
#include "kite/core/base/AutoreleasePool.h"
#include "kite/scene/Layer.h"
#include "kite/scene/node/DrawNode.h"
#include "kite/widgets/LayoutParameter.h"
#include "kite/widgets/Widget.h"
#include "tests/widgets/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace kite
{
namespace
{
using test::Log;
using ui::Layout;
using ui::Widget;
using Direction = Widget::FocusDirection;

// Counts the managers its layout passes ask for.
class CountingLayout : public Layout
{
public:
    static CountingLayout* create() { return test::makeNode<CountingLayout>(); }
    ui::LayoutManager* createLayoutManager() override
    {
        // Each request to the base class adds one, so the count equals the number of passes as
        // long as a pass asks for one manager. The base still builds the manager, and the children
        // are really placed.
        ++passes;
        return Layout::createLayoutManager();
    }
    int passes = 0;
};

// Tests on this fixture have a scene and a driver whose steps draw frames. Those on LayoutTest
// further down call the layout directly and draw nothing.
class LayoutSceneTest : public test::WidgetSceneTest
{
};

// Adding, removing and resizing may only mark the layout as changed. The counter shows that the
// work waits for the next step and is done once, however many changes came before it.
TEST_F(LayoutSceneTest, ChangesWithinAFrameLayTheChildrenOutOnceAtTheNextDraw)
{
    CountingLayout* layout = CountingLayout::create();
    layout->setLayoutType(Layout::LayoutType::VERTICAL);
    layout->setContentSize(Size(400, 300));
    scene->addChild(layout);
    driver().step();
    EXPECT_EQ(layout->passes, 1) << "entering lays out";

    Widget* children[3];
    for (Widget*& child : children)
    {
        child = Widget::create();
        child->setContentSize(Size(100, 50));
        layout->addChild(child);
    }
    // The first child goes before a pass has seen it, so the two others must be placed as if it
    // had never been there.
    layout->removeChild(children[0]);
    EXPECT_EQ(layout->passes, 1);
    driver().step();
    EXPECT_EQ(layout->passes, 2);
    // A vertical layout fills from the top, and a widget's position is its centre: 300 - 25 = 275
    // for the first child left, then 50 lower for the next. The x of 50 is half the width of 100.
    EXPECT_EQ(children[1]->getPosition(), Vec2(50, 275));
    EXPECT_EQ(children[2]->getPosition(), Vec2(50, 225));
    driver().step();
    EXPECT_EQ(layout->passes, 2) << "nothing changed";

    layout->setContentSize(Size(400, 200));
    driver().step();
    EXPECT_EQ(layout->passes, 3);
    // The new height alone moves the child: 200 - 25 = 175. A resize therefore has to count as a
    // change, just as a new child does.
    EXPECT_EQ(children[1]->getPosition(), Vec2(50, 175));
}

TEST_F(LayoutSceneTest, BackgroundColourLayersAreProtectedChildrenThatFollowTheSizeAndTheType)
{
    Layout* layout = Layout::create();
    layout->setContentSize(Size(300, 200));
    layout->setBackgroundColorType(Layout::BackgroundColorType::SOLID);
    LayerColor* solid = layout->getBackgroundColorLayer();
    // Stops the test here on null, because the lines below dereference the layer.
    ASSERT_NE(solid, nullptr);
    EXPECT_EQ(solid->getParent(), layout);
    EXPECT_EQ(solid->getLocalZOrder(), -2);
    EXPECT_EQ(solid->getContentSize(), Size(300, 200));
    // The layer hangs under the layout as its parent but is kept in the protected list, so code
    // that counts or walks the ordinary children does not meet it.
    EXPECT_EQ(layout->getChildrenCount(), 0) << "not an ordinary child";

    layout->setContentSize(Size(320, 240));
    EXPECT_EQ(solid->getContentSize(), Size(320, 240));

    // The colours are given while the solid layer is still in place. The layout has to remember
    // them until the switch of type below creates the gradient layer.
    layout->setBackgroundGradientColors(Color3B::RED, Color3B::BLUE);
    layout->setBackgroundColorType(Layout::BackgroundColorType::GRADIENT);
    // Changing the type replaces the layer. The pointer in solid is not used after this, since the
    // layout no longer holds that layer.
    EXPECT_EQ(layout->getBackgroundColorLayer(), nullptr);
    LayerGradient* gradient = layout->getBackgroundGradientLayer();
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->getColor(), Color3B::RED);
    EXPECT_EQ(gradient->getEndColor(), Color3B::BLUE);
    EXPECT_EQ(gradient->getAlongVector(), Vec2(0, -1));
    // The gradient layer is created after the last resize, so it must take its size from the
    // layout at creation and not wait for another size change.
    EXPECT_EQ(gradient->getContentSize(), Size(320, 240));
    // One protected child, not two: the solid layer went when the gradient came.
    EXPECT_EQ(layout->getProtectedChildren().size(), 1);

    // A layout that dies with its layers releases each once (the sanitizer would say otherwise).
    layout->retain();
    // The pool holds the one reference to this layout, so the clear below destroys it together
    // with its solid layer. The first layout lives on through the retain above.
    Layout* other = Layout::create();
    other->setBackgroundColorType(Layout::BackgroundColorType::SOLID);
    PoolManager::getInstance()->getCurrentPool()->clear();

    // Here the layer goes while its layout lives, the other way round from the case just above.
    // The getter must return null afterwards and not the old pointer.
    layout->setBackgroundColorType(Layout::BackgroundColorType::NONE);
    EXPECT_EQ(layout->getBackgroundGradientLayer(), nullptr);
    EXPECT_TRUE(layout->getProtectedChildren().empty());
    // Balances the retain. The pool's reference is already gone, so this destroys the layout.
    layout->release();
}

// The largest corner of a draw node's filled triangles.
Vec2 farCorner(const DrawNode* node)
{
    // The start value is below any real corner, so a node without triangles returns (-1, -1) and
    // cannot pass for a layout of some size, not even an empty one. The two maxima are taken
    // separately, which gives the upper right corner of the bounding box.
    Vec2 corner(-1.0f, -1.0f);
    for (int i = 0; i < node->getTriangleVertexCount(); ++i)
    {
        corner.x = std::max(corner.x, node->getTriangleVertices()[i].vertices.x);
        corner.y = std::max(corner.y, node->getTriangleVertices()[i].vertices.y);
    }
    return corner;
}

TEST_F(LayoutSceneTest, TheStencilFollowsTheLayoutsSizeAndItsEnterAndExitWhileClippingIsOn)
{
    Layout* layout = Layout::create();
    layout->setContentSize(Size(100, 50));
    layout->setClippingEnabled(true);
    DrawNode* stencil = layout->getClippingStencil();
    ASSERT_NE(stencil, nullptr);
    EXPECT_EQ(farCorner(stencil), Vec2(100, 50));
    // The stencil exists as soon as clipping is on, but it may not run before the layout has
    // entered a scene.
    EXPECT_FALSE(stencil->isRunning());

    scene->addChild(layout);
    EXPECT_TRUE(stencil->isRunning());
    layout->setContentSize(Size(200, 80));
    // The shape is checked straight after the resize, with no step between, so the stencil is
    // redrawn at once and not in the lazy pass.
    EXPECT_EQ(farCorner(stencil), Vec2(200, 80));

    // Clipping off makes the layout drop the stencil. The extra reference keeps the node alive so
    // that it can still be asked whether it is running.
    stencil->retain();
    layout->setClippingEnabled(false);
    EXPECT_EQ(layout->getClippingStencil(), nullptr);
    EXPECT_FALSE(stencil->isRunning());
    stencil->release();

    // Switching the type switches clipping off and on again: a scissor has no stencil.
    layout->setClippingEnabled(true);
    layout->setClippingType(Layout::ClippingType::SCISSOR);
    EXPECT_TRUE(layout->isClippingEnabled());
    EXPECT_EQ(layout->getClippingStencil(), nullptr);
    layout->setClippingType(Layout::ClippingType::STENCIL);
    ASSERT_NE(layout->getClippingStencil(), nullptr);
    // A stencil created while the layout is already in the scene has missed the layout's entering,
    // so it has to be started when it is made.
    EXPECT_TRUE(layout->getClippingStencil()->isRunning());
    // Clipping is still on here, so the layout leaves the scene with a running stencil.
    layout->removeFromParent();
}

class LayoutTest : public test::SceneGraphTest
{
};

TEST_F(LayoutTest, ANewLayoutTypeGivesWidgetChildrenTheParameterItNeedsAndKeepsTheOthers)
{
    Layout* layout = Layout::create();
    EXPECT_EQ(layout->getAnchorPoint(), Vec2::ZERO);
    EXPECT_EQ(layout->getContentSize(), Size::ZERO);
    // A layout keeps the size it is given; it has no image or text of its own to adapt to.
    EXPECT_FALSE(layout->isIgnoreContentAdaptWithSize());

    layout->setLayoutType(Layout::LayoutType::RELATIVE);
    Widget* child = Widget::create();
    layout->addChild(child);
    // The child was given no parameter by the test. Adding it to a relative layout is what
    // supplies one of the right kind.
    auto* relative = dynamic_cast<ui::RelativeLayoutParameter*>(child->getLayoutParameter());
    ASSERT_NE(relative, nullptr);
    // The count is taken now to compare after the switch. Were the child to drop this parameter
    // for the linear one, the count would fall.
    const unsigned references = relative->getReferenceCount();
    // A plain node is no widget and has no layout parameter. It is there so that the switches of
    // type below have to pass over such a child.
    Node* plain = Node::create();
    layout->addChild(plain);

    layout->setLayoutType(Layout::LayoutType::VERTICAL);
    // The getter answers with the parameter for the layout type in force, so the same child now
    // shows a linear one although it still holds the relative one.
    EXPECT_NE(dynamic_cast<ui::LinearLayoutParameter*>(child->getLayoutParameter()), nullptr);
    EXPECT_EQ(relative->getReferenceCount(), references) << "the relative parameter stays with the child";

    // Absolute asks nothing of its children.
    layout->setLayoutType(Layout::LayoutType::ABSOLUTE);
    EXPECT_NE(dynamic_cast<ui::LinearLayoutParameter*>(child->getLayoutParameter()), nullptr);
}

TEST_F(LayoutTest, TheScissorRectangleIsTheLayoutsWorldBoxCutByEveryClippingLayoutAbove)
{
    struct Case
    {
        const char* name;
        // The position is in the space of the layout between, which sits at the outer layout's
        // origin. World coordinates are therefore this value plus (100, 100).
        Vec2 innerPosition;
        Size innerSize;
        Rect expected;
    };
    // The outer box covers x 100 to 400 and y 100 to 300. In the second case the inner box runs
    // over x 50 to 250 and y 250 to 350, which leaves x 100 to 250 and y 250 to 300. In the last
    // case the box starts at x 500, beyond the outer edge at 400: the width becomes 0, not
    // negative, and the origin stays where it was.
    const std::vector<Case> cases = {
        {"inside", Vec2(10, 20), Size(50, 40), Rect(110, 120, 50, 40)},
        {"over the left and top edges", Vec2(-50, 150), Size(200, 100), Rect(100, 250, 150, 50)},
        {"over the right and bottom edges", Vec2(250, -30), Size(100, 80), Rect(350, 100, 50, 50)},
        {"wholly outside", Vec2(400, 0), Size(50, 50), Rect(500, 100, 0, 50)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Layout* outer = Layout::create();
        outer->setContentSize(Size(300, 200));
        outer->setPosition(Vec2(100, 100));
        outer->setClippingType(Layout::ClippingType::SCISSOR);
        outer->setClippingEnabled(true);
        // A plain layout between them does not clip, and does not end the search.
        Layout* between = Layout::create();
        outer->addChild(between);
        Layout* inner = Layout::create();
        inner->setContentSize(c.innerSize);
        inner->setPosition(c.innerPosition);
        inner->setClippingType(Layout::ClippingType::SCISSOR);
        inner->setClippingEnabled(true);
        between->addChild(inner);
        // The outer layout has no clipping layout above it, so its box comes back uncut.
        EXPECT_EQ(outer->getClippingRect(), Rect(100, 100, 300, 200));
        EXPECT_EQ(inner->getClippingRect(), c.expected);
    }

    // Scale reaches the rectangle through the world transform.
    Node* scaled = Node::create();
    scaled->setScale(2.0f);
    Layout* layout = Layout::create();
    layout->setContentSize(Size(30, 20));
    layout->setPosition(Vec2(5, 5));
    scaled->addChild(layout);
    // The parent doubles both origin and size: (5, 5) becomes (10, 10) and 30 x 20 becomes 60 x
    // 40. The rectangle can be asked for although clipping was not switched on here.
    EXPECT_EQ(layout->getClippingRect(), Rect(10, 10, 60, 40));
}

// A widget that focus moves past (only cloning sets the flag in the engine itself).
class Unfocusable : public Widget
{
public:
    // Sets the inherited member directly, so the widget is unfocusable from its creation and
    // differs from a plain widget in nothing else.
    Unfocusable() { _focusEnabled = false; }
};

// Widgets for the focus table: 80 x 80, positioned by hand (nothing draws, so no layout pass runs).
Widget* focusable(Node* parent, const std::string& name, float x, float y = 0.0f)
{
    Widget* widget = Widget::create();
    widget->setName(name);
    widget->setContentSize(Size(80, 80));
    // With the anchor at zero the position is the lower left corner, so a widget at x 0 has its
    // centre at x 40 and one at x 100 has it at x 140. The distances in the cases below follow
    // from these centres.
    widget->setAnchorPoint(Vec2::ZERO);
    widget->setPosition(Vec2(x, y));
    parent->addChild(widget);
    return widget;
}

Layout* container(Node* parent, const std::string& name, Layout::LayoutType type, float x = 0.0f,
                  float y = 0.0f)
{
    Layout* layout = Layout::create();
    layout->setName(name);
    layout->setLayoutType(type);
    layout->setPosition(Vec2(x, y));
    // The search test at the end passes no parent and keeps its layout outside any tree.
    if (parent)
    {
        parent->addChild(layout);
    }
    return layout;
}

TEST_F(LayoutTest, FocusMovesByLayoutTypeEdgesLoopsAndNearestChildren)
{
    using Build = std::function<Widget*(Node * root)>; // returns the focused widget to start from
    struct Case
    {
        const char* name;
        Build build;
        Direction direction;
        // The name of the widget the search returns. It equals the start's name where focus has
        // nowhere to go, as the search then returns the widget it began with.
        std::string expected;
        // The focus changes reported during the search alone. An empty log means that no event may
        // be sent when the focus stays.
        Log events;
    };
    // The builders refer to these two names and run in the loop below, where both are still in
    // scope.
    const auto H = Layout::LayoutType::HORIZONTAL;
    const auto V = Layout::LayoutType::VERTICAL;
    const std::vector<Case> cases = {
        {"right to the next child",
         [&](Node* root)
         {
             Layout* row = container(root, "row", H);
             Widget* a = focusable(row, "a", 0);
             focusable(row, "b", 100);
             return a;
         },
         Direction::RIGHT,
         "b",
         {"focus a->b"}},
        {"right past the last child without loop keeps the focused widget",
         [&](Node* root)
         {
             Layout* row = container(root, "row", H);
             focusable(row, "a", 0);
             return focusable(row, "b", 100);
         },
         Direction::RIGHT,
         "b",
         {}},
        {"right past the last child with loop wraps to the first",
         [&](Node* root)
         {
             Layout* row = container(root, "row", H);
             // With the loop on, the row wraps within itself; without it, as in the case before,
             // the end of the row ends the search.
             row->setLoopFocus(true);
             focusable(row, "a", 0);
             return focusable(row, "b", 100);
         },
         Direction::RIGHT,
         "a",
         {"focus b->a"}},
        {"left of the first child without loop stays",
         [&](Node* root)
         {
             Layout* row = container(root, "row", H);
             Widget* a = focusable(row, "a", 0);
             focusable(row, "b", 100);
             return a;
         },
         Direction::LEFT,
         "a",
         {}},
        {"a child that takes no focus is passed over",
         [&](Node* root)
         {
             Layout* row = container(root, "row", H);
             Widget* a = focusable(row, "a", 0);
             auto* b = test::makeNode<Unfocusable>();
             b->setContentSize(Size(80, 80));
             // This widget keeps the default centre anchor, so (140, 40) puts it where focusable()
             // at x 100 would: from 100 to 180. It lies between a and c and is still skipped.
             b->setPosition(Vec2(140, 40));
             b->setName("b");
             row->addChild(b);
             focusable(row, "c", 200);
             return a;
         },
         Direction::RIGHT,
         "c",
         {"focus a->c"}},
        {"down a column, and across it stays",
         [&](Node* root)
         {
             Layout* column = container(root, "column", V);
             // The upper widget is added first, so moving down goes to the next child in order as
             // well as on screen.
             Widget* a = focusable(column, "a", 0, 100);
             focusable(column, "b", 0, 0);
             return a;
         },
         Direction::DOWN,
         "b",
         {"focus a->b"}},
        {"across a column at the container's edge stays",
         [&](Node* root)
         {
             // Right runs across a vertical layout, which has no neighbour to offer. The parent is
             // a plain node and no layout, so there is nothing further up to ask.
             Layout* column = container(root, "column", V);
             Widget* a = focusable(column, "a", 0, 100);
             focusable(column, "b", 0, 0);
             return a;
         },
         Direction::RIGHT,
         "a",
         {}},
        {"out of a nested row into the nearest child of the next",
         [&](Node* root)
         {
             Layout* outer = container(root, "outer", H);
             Layout* left = container(outer, "left", H);
             focusable(left, "a", 0);
             Widget* b = focusable(left, "b", 100);
             // The last child of the left row passes the search up to the outer row, whose next
             // child is this one. From b at x 140, c is at 340 and d at 440, so c is nearer.
             // Without the row's own offset of 300, d would lie exactly on b and win.
             Layout* right = container(outer, "right", H, 300);
             focusable(right, "c", 0);
             focusable(right, "d", 100);
             return b;
         },
         Direction::RIGHT,
         "c",
         {"focus b->c"}},
        {"back left into the nearest child of the previous row",
         [&](Node* root)
         {
             Layout* outer = container(root, "outer", H);
             Layout* left = container(outer, "left", H);
             focusable(left, "a", 0);
             focusable(left, "b", 100);
             Layout* right = container(outer, "right", H, 300);
             // Going left from x 340, b at 140 is nearer than a at 40. The answer is the last
             // child of the left row, so the choice goes by distance and not by child order.
             return focusable(right, "c", 0);
         },
         Direction::LEFT,
         "b",
         {"focus c->b"}},
        {"a focused layout hands focus to a child",
         [&](Node* root)
         {
             Layout* row = container(root, "row", H);
             focusable(row, "a", 0);
             focusable(row, "b", 100);
             // The start is the row itself, so the search goes down into its children first, and
             // the event names the row as the loser of the focus.
             return row;
         },
         Direction::RIGHT,
         "a",
         {"focus row->a"}},
        {"a focused layout with nothing focusable inside keeps the focus",
         [&](Node* root)
         {
             Layout* outer = container(root, "outer", H);
             // The inner layout has no children and no sibling, so there is nothing inside it or
             // beside it to move to.
             Layout* empty = container(outer, "empty", H);
             return empty;
         },
         Direction::RIGHT,
         "empty",
         {}},
        {"sideways out of a column into the next one",
         [&](Node* root)
         {
             Layout* outer = container(root, "outer", H);
             // The column cannot move sideways by itself, so it hands the search to the horizontal
             // layout around it. The next column lies there, with c at the same height as a.
             Layout* column = container(outer, "column", V);
             Widget* a = focusable(column, "a", 0, 100);
             focusable(column, "b", 0, 0);
             Layout* other = container(outer, "other", V, 300);
             focusable(other, "c", 0, 100);
             return a;
         },
         Direction::RIGHT,
         "c",
         {"focus a->c"}},
        {"round a looping ancestor into the farthest child of the first row",
         [&](Node* root)
         {
             Layout* outer = container(root, "outer", H);
             // The loop flag is on the outer row alone. Past d the search wraps from the right row
             // to the left one and enters it at the child farthest from d: a is 400 away and b
             // 300. That is the row's beginning, where the nearest child would have been its end.
             outer->setLoopFocus(true);
             Layout* left = container(outer, "left", H);
             focusable(left, "a", 0);
             focusable(left, "b", 100);
             Layout* right = container(outer, "right", H, 300);
             focusable(right, "c", 0);
             return focusable(right, "d", 100);
         },
         Direction::RIGHT,
         "a",
         {"focus d->a"}},
    };

    // Without a GL view the director leaves its dispatcher off.
    director->getEventDispatcher()->setEnabled(true);
    director->getEventDispatcher()->addEventListenerWithFixedPriority(test::FocusEventProbe::create(&log), 1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The autorelease pool holds the root, so the clear at the end of the round destroys the
        // whole tree.
        Node* root = Node::create();
        Widget* start = c.build(root);
        // Makes the start widget the focused one. This sends an event of its own, and clearing the
        // log next keeps it out of the comparison.
        start->dispatchFocusEvent(nullptr, start);
        log.clear();
        Widget* next = start->findNextFocusedWidget(c.direction, start);
        EXPECT_EQ(test::nameOf(next), c.expected);
        EXPECT_EQ(log, c.events);
        // The clear comes after the checks because next and start die with the tree.
        PoolManager::getInstance()->getCurrentPool()->clear();
        // A destroyed widget has to give up the static focus pointer, otherwise the next case
        // would begin with a dangling one.
        EXPECT_EQ(Widget::getCurrentFocusedWidget(), nullptr);
    }
}

TEST_F(LayoutTest, TheNearestChildSearchPicksTheEarlierOfTwoAtTheSameDistance)
{
    Layout* layout = container(nullptr, "layout", Layout::LayoutType::ABSOLUTE);
    // The base below has its centre at x 40; p is centred at -100 and q at 180, both 140 away.
    // Nearest and farthest therefore both meet a tie, and both keep the first child found.
    focusable(layout, "p", -140);
    focusable(layout, "q", 140);
    Widget* base = Widget::create();
    base->setContentSize(Size(80, 80));
    base->setAnchorPoint(Vec2::ZERO);
    EXPECT_EQ(layout->nearestChildIndex(Direction::RIGHT, base), 0);
    EXPECT_EQ(layout->farthestChildIndex(Direction::RIGHT, base), 0);
    // Without a base there is nothing to measure from, and the answer falls back to the first
    // index.
    EXPECT_EQ(layout->nearestChildIndex(Direction::RIGHT, nullptr), 0);
    // The layout has two children, so index 5 is past the end and the first child is returned
    // instead.
    EXPECT_EQ(layout->childWidgetAtOrAfter(5), layout->getChildren().at(0));
}
} // namespace
} // namespace kite
