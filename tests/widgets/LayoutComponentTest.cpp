// The layout component: storing without a parent, edges with margins and stretching, percent-only
// placement, and a refresh that carries the owner's subtree along.
#include "kite/widgets/LayoutComponent.h"
#include "kite/widgets/Widget.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kite
{
namespace
{
using ui::LayoutComponent;

// Checks how a layout component sizes and places the node that owns it, relative to the node's
// parent. Most cases attach a component to a node of known geometry, set edges, margins or
// percentages, then call refreshLayout() and compare the node's size and position. Some percentage
// setters act at once when a parent is present, so one test reads the result without a refresh.
// The last tests follow a refresh down a small tree and a widget that passes its percentages to
// its component.
class LayoutComponentTest : public test::SceneGraphTest
{
protected:
    // A 100 x 50 node at (10, 20), anchor (0.5, 0.5), inside a 100 x 200 parent.
    Node* placedNode(Node** parentOut = nullptr)
    {
        Node* parent = Node::create();
        parent->setContentSize(Size(100, 200));
        Node* node = Node::create();
        node->setAnchorPoint(Vec2(0.5f, 0.5f));
        node->setContentSize(Size(100, 50));
        node->setPosition(Vec2(10, 20));
        // The parent is in place before a test attaches its component, so setters that need the
        // parent's size can use it at once.
        parent->addChild(node);
        runningRoot()->addChild(parent);
        if (parentOut)
        {
            *parentOut = parent;
        }
        return node;
    }

    // The owner is set by addComponent, so the component is configured only after it has been
    // attached.
    static LayoutComponent* attach(Node* node)
    {
        LayoutComponent* component = LayoutComponent::create();
        node->addComponent(component);
        return component;
    }
};

TEST_F(LayoutComponentTest, WithoutAParentThePercentagesAreStoredAndNothingMoves)
{
    Node* node = Node::create();
    node->setContentSize(Size(40, 30));
    LayoutComponent* component = attach(node);
    component->setUsingPercentContentSize(true);
    component->setPercentWidth(0.5f);
    // A percentage needs a parent's size to be taken from. With none, the 0.5 stays stored and the
    // refresh must leave 40 x 30 alone.
    component->refreshLayout();
    EXPECT_FLOAT_EQ(component->getPercentWidth(), 0.5f);
    EXPECT_EQ(node->getContentSize(), Size(40, 30));
    EXPECT_EQ(component->getName(), "__ui_layout");
}

TEST_F(LayoutComponentTest, PercentSettersResizeAgainstTheParentAndMeasureTheMargins)
{
    Node* node = placedNode();
    LayoutComponent* component = attach(node);
    component->setUsingPercentContentSize(true);
    // Half of 100 and a quarter of 200 give 50 x 50. No refresh is called: the setter resizes the
    // node and measures the margins itself.
    component->setPercentContentSize(Vec2(0.5f, 0.25f));
    EXPECT_EQ(node->getContentSize(), Size(50, 50));
    // x 10 with anchor 0.5 and width 50: left edge at -15, right edge at 35 of 100.
    EXPECT_FLOAT_EQ(component->getLeftMargin(), -15.0f);
    EXPECT_FLOAT_EQ(component->getRightMargin(), 65.0f);
    EXPECT_FLOAT_EQ(component->getBottomMargin(), -5.0f);
    // With y 20, height 50 and anchor 0.5 the node spans -5 to 45, which leaves 155 of 200 above
    // it. Margins may be negative when the node reaches past its parent.
    EXPECT_FLOAT_EQ(component->getTopMargin(), 155.0f);
}

TEST_F(LayoutComponentTest, RefreshPlacesTheOwnerByItsEdgesAndPercentages)
{
    struct Case
    {
        const char* name;
        std::function<void(LayoutComponent*)> configure;
        Size size;
        Vec2 position;
    };
    using H = LayoutComponent::HorizontalEdge;
    using V = LayoutComponent::VerticalEdge;
    const std::vector<Case> cases = {
        {"centre stretch never goes negative",
         [](LayoutComponent* c)
         {
             // The margins use up 110 of 100, so the width would be -10 and is held at 0. The node
             // then stands at its left margin, x 30.
             c->setHorizontalEdge(H::CENTER);
             c->setStretchWidthEnabled(true);
             c->setLeftMargin(30);
             c->setRightMargin(80);
         },
         Size(0, 50), Vec2(30, 20)},
        {"centre stretch within the margins",
         [](LayoutComponent* c)
         {
             // The width is 100 - 10 - 30 = 60, and the centre lies half of it past the left
             // margin: 10 + 30 = 40.
             c->setHorizontalEdge(H::CENTER);
             c->setStretchWidthEnabled(true);
             c->setLeftMargin(10);
             c->setRightMargin(30);
         },
         Size(60, 50), Vec2(40, 20)},
        {"right edge with a percent width",
         [](LayoutComponent* c)
         {
             // The width is 40 and the right edge lies at 100 - 10 = 90, so the centre is 20
             // further left, at 70.
             c->setHorizontalEdge(H::RIGHT);
             c->setPercentWidthEnabled(true);
             c->setPercentWidth(0.4f);
             c->setRightMargin(10);
         },
         Size(40, 50), Vec2(70, 20)},
        {"top edge keeps the height",
         [](LayoutComponent* c)
         {
             // The top edge lies at 200 - 5 = 195, and half the height of 50 below it is 170.
             c->setVerticalEdge(V::TOP);
             c->setTopMargin(5);
         },
         Size(100, 50), Vec2(10, 170)},
        {"no edge: position percentages",
         [](LayoutComponent* c)
         {
             // Without an edge the percentages give the position of the anchor point itself: a
             // quarter of 100 and half of 200, with no shift by the node's size.
             c->setPositionPercentXEnabled(true);
             c->setPositionPercentX(0.25f);
             c->setPositionPercentYEnabled(true);
             c->setPositionPercentY(0.5f);
         },
         Size(100, 50), Vec2(25, 100)},
        {"percent only: the edges leave the owner alone",
         [](LayoutComponent* c)
         {
             // Both axes have an edge here, so percent-only mode skips them altogether, including
             // the percent width, which would have made the node 50 wide.
             c->setPercentOnlyEnabled(true);
             c->setHorizontalEdge(H::LEFT);
             c->setVerticalEdge(V::CENTER);
             c->setStretchHeightEnabled(true);
             // Stored before it is switched on, so the setter itself resizes nothing.
             c->setPercentWidth(0.5f);
             c->setPercentWidthEnabled(true);
         },
         Size(100, 50), Vec2(10, 20)},
        {"percent only: the no edge ignores stretching and keeps percentages",
         [](LayoutComponent* c)
         {
             // The width comes from the percentage, half of 100. The left margin of 30 plays no
             // part, so x stays 10.
             c->setPercentOnlyEnabled(true);
             c->setStretchWidthEnabled(true);
             c->setLeftMargin(30);
             c->setPercentWidthEnabled(true);
             c->setPercentWidth(0.5f);
         },
         Size(50, 50), Vec2(10, 20)},
        {"inactive does nothing",
         [](LayoutComponent* c)
         {
             // Were the component active, the left edge would put the centre at 30 + 50 = 80.
             c->setActiveEnabled(false);
             c->setHorizontalEdge(H::LEFT);
             c->setLeftMargin(30);
         },
         Size(100, 50), Vec2(10, 20)},
    };
    // Each case gets a new parent, node and component, so no setting carries over to the next.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Node* node = placedNode();
        LayoutComponent* component = attach(node);
        c.configure(component);
        component->refreshLayout();
        EXPECT_EQ(node->getContentSize(), c.size);
        EXPECT_EQ(node->getPosition(), c.position);
    }
}

// Logs its name each time it is placed.
class PlacementLoggingNode : public Node
{
public:
    // The log is borrowed and must outlive the node.
    PlacementLoggingNode(test::Log* log, std::string name) : _log(log) { setName(name); }
    // Calls during setup are logged too, so a test clears the log before the step it wants to
    // watch.
    void setPosition(const Vec2& position) override
    {
        _log->push_back(getName());
        Node::setPosition(position);
    }

private:
    test::Log* _log;
};

TEST_F(LayoutComponentTest, ARefreshMovesTheChildrenWithComponentsDepthFirstInChildOrder)
{
    Node* parent = nullptr;
    Node* owner = placedNode(&parent);
    // Adds a child at (50, 50) and, if asked, a component whose left margin is the number of
    // children its parent has by then. The margin tells siblings apart: a gets 1 and c gets 3,
    // since b counts as well.
    auto child = [&](Node* under, const std::string& name, bool withComponent)
    {
        Node* node = test::makeNode<PlacementLoggingNode>(&log, name);
        node->setContentSize(Size(10, 10));
        node->setPosition(Vec2(50, 50));
        under->addChild(node);
        if (withComponent)
        {
            LayoutComponent* component = attach(node);
            component->setHorizontalEdge(LayoutComponent::HorizontalEdge::LEFT);
            component->setLeftMargin(static_cast<float>(under->getChildrenCount()));
        }
        return node;
    };
    Node* a = child(owner, "a", true);
    Node* a1 = child(a, "a1", true);
    Node* b = child(owner, "b", false);
    Node* b1 = child(b, "b1", true);
    Node* c = child(owner, "c", true);
    // The owner gets its component last, after the whole tree is built, so the refresh below
    // starts from the complete subtree.
    LayoutComponent* component = attach(owner);
    component->setHorizontalEdge(LayoutComponent::HorizontalEdge::LEFT);
    // Drops the placements made while the tree was built. The owner is a plain node and never
    // logs.
    log.clear();
    component->refreshLayout();
    // a1 comes before c because a child's own subtree is finished before its next sibling.
    EXPECT_EQ(log, (test::Log{"a", "a1", "c"}));
    // The owner is 100 wide with anchor 0.5, so touching the left edge puts it at 50.
    EXPECT_FLOAT_EQ(owner->getPositionX(), 50.0f);
    EXPECT_FLOAT_EQ(a->getPositionX(), 1.0f);
    EXPECT_FLOAT_EQ(a1->getPositionX(), 1.0f);
    EXPECT_FLOAT_EQ(c->getPositionX(), 3.0f);
    // A child without a component stops the walk below it.
    EXPECT_FLOAT_EQ(b->getPositionX(), 50.0f);
    // b1 has a component with a left margin of 1, yet it is not reached because its parent b has
    // none.
    EXPECT_FLOAT_EQ(b1->getPositionX(), 50.0f);
}

TEST_F(LayoutComponentTest, AWidgetUsingItsComponentSizesByPercentThroughIt)
{
    Node* parent = Node::create();
    parent->setContentSize(Size(400, 300));
    ui::Widget* widget = ui::Widget::create();
    widget->ignoreContentAdaptWithSize(false);
    // Switched on before the percentages are set, so that they go to the component.
    widget->setLayoutComponentEnabled(true);
    parent->addChild(widget);
    runningRoot()->addChild(parent);
    // The parent is already there, so the size is worked out at once: half of 400 and a quarter of
    // 300.
    widget->setSizePercent(Vec2(0.5f, 0.25f));
    EXPECT_EQ(widget->getContentSize(), Size(200, 75));
    // Reading the component shows that the setter also switched percent sizing on and stored the
    // values there.
    LayoutComponent* component = widget->getOrCreateLayoutComponent();
    EXPECT_TRUE(component->isUsingPercentContentSize());
    EXPECT_EQ(component->getPercentContentSize(), Vec2(0.5f, 0.25f));
}
} // namespace
} // namespace kite
