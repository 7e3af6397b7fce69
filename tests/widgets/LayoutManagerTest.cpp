// The layout managers as one table: linear gravity and margins, bounding boxes of scaled children,
// skipped children, relative alignment against the parent and chains of siblings in any order.
#include "kite/widgets/Layout.h"
#include "kite/widgets/LayoutParameter.h"
#include "kite/widgets/Widget.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kite
{
namespace
{
using ui::Layout;
using ui::LinearLayoutParameter;
using ui::Margin;
using ui::RelativeLayoutParameter;
using ui::Widget;
using Align = RelativeLayoutParameter::Align;
using Gravity = LinearLayoutParameter::Gravity;

// Lays out small sets of children in a 400 x 300 layout and compares each named child's position
// with a worked-out one. Every table entry names a layout type and a function that adds children
// and edits their layout parameters; one loop then builds, lays out and checks each entry.
// Positions are those of the children's anchor points, and y grows upwards, so a column starts at
// 300 and runs down. The layout type has to be set before children are added, because the helpers
// expect each child to hold a parameter of the matching kind.
class LayoutManagerTest : public test::SceneGraphTest
{
};

// A widget child of the given size and anchor, added to the layout.
Widget* addChild(Layout* layout, const std::string& name, float width, float height, Vec2 anchor = Vec2::ZERO)
{
    Widget* child = Widget::create();
    child->setName(name);
    child->setContentSize(Size(width, height));
    child->setAnchorPoint(anchor);
    // Adding the child leaves it with a layout parameter of the layout's own kind, which the two
    // helpers below fetch and cast.
    layout->addChild(child);
    return child;
}

// Gives null for a child whose parameter is of another kind, so it is meant for children of
// vertical and horizontal layouts.
LinearLayoutParameter* linear(Widget* child)
{
    return dynamic_cast<LinearLayoutParameter*>(child->getLayoutParameter());
}

// Siblings find each other by the name stored in the parameter, not by the node's name, so a child
// named "a" may be known as "A". The parameter is returned so that a margin can be set in the same
// statement.
RelativeLayoutParameter* relative(Widget* child, Align align, const std::string& ownName = "",
                                  const std::string& against = "")
{
    auto* parameter = dynamic_cast<RelativeLayoutParameter*>(child->getLayoutParameter());
    parameter->setAlign(align);
    parameter->setRelativeName(ownName);
    parameter->setRelativeToWidgetName(against);
    return parameter;
}

TEST_F(LayoutManagerTest, ChildrenArePlacedByTheirParametersAndBoundingBoxes)
{
    using Expected = std::vector<std::pair<std::string, Vec2>>;
    struct Case
    {
        const char* name;
        Layout::LayoutType type;
        std::function<void(Layout*)> build;
        Expected expected;
    };
    const Vec2 centre(0.5f, 0.5f);
    const std::vector<Case> cases = {
        {"vertical: top margin and centred gravity",
         Layout::LayoutType::VERTICAL,
         [&](Layout* layout)
         {
             addChild(layout, "a", 100, 50, centre);
             Widget* b = addChild(layout, "b", 100, 50, centre);
             // Margin takes left, top, right and bottom. The first child ends at 250, the top
             // margin lowers the start to 240, and half of the 50 height gives y 215.
             linear(b)->setMargin(Margin(0, 10, 0, 0));
             linear(b)->setGravity(Gravity::CENTER_HORIZONTAL);
         },
         {{"a", Vec2(50, 275)}, {"b", Vec2(200, 215)}}},
        {"vertical: right gravity still adds the left margin; the bottom margin moves the next",
         Layout::LayoutType::VERTICAL,
         [&](Layout* layout)
         {
             Widget* a = addChild(layout, "a", 100, 50);
             linear(a)->setGravity(Gravity::RIGHT);
             // x is 400 - 100 + 5 = 305, so the right margin of 7 has no effect. y is 300 - 3 - 50
             // = 247, and the bottom margin of 2 lets the next child start at 245, which puts its
             // lower edge at 195.
             linear(a)->setMargin(Margin(5, 3, 7, 2));
             // Horizontal gravities mean nothing in a column.
             Widget* b = addChild(layout, "b", 100, 50);
             linear(b)->setGravity(Gravity::BOTTOM);
         },
         {{"a", Vec2(305, 247)}, {"b", Vec2(0, 195)}}},
        {"vertical: a child with scale 2 takes twice its size",
         Layout::LayoutType::VERTICAL,
         [&](Layout* layout)
         {
             // The scaled box is 200 x 100, so its centre lies at (100, 250) and the column goes
             // on at 200. Using the unscaled height would place b inside a.
             addChild(layout, "a", 100, 50, centre)->setScale(2.0f);
             addChild(layout, "b", 100, 50, centre);
         },
         {{"a", Vec2(100, 250)}, {"b", Vec2(50, 175)}}},
        {"vertical: a plain node and a widget without a linear parameter are skipped",
         Layout::LayoutType::VERTICAL,
         [&](Layout* layout)
         {
             addChild(layout, "a", 100, 50);
             Node* plain = Node::create();
             plain->setName("plain");
             plain->setPosition(Vec2(1, 1));
             layout->addChild(plain);
             Widget* skipped = addChild(layout, "skipped", 100, 50);
             skipped->setPosition(Vec2(3, 4));
             // The linear parameter is replaced by a relative one, which a vertical layout cannot
             // use. Both skipped children keep their positions and take no room: b follows a
             // directly, at 200.
             skipped->setLayoutParameter(RelativeLayoutParameter::create());
             addChild(layout, "b", 100, 50);
         },
         {{"a", Vec2(0, 250)}, {"plain", Vec2(1, 1)}, {"skipped", Vec2(3, 4)}, {"b", Vec2(0, 200)}}},
        {"horizontal: margins around a child and gravities across",
         Layout::LayoutType::HORIZONTAL,
         [&](Layout* layout)
         {
             Widget* a = addChild(layout, "a", 40, 50);
             // The left margin moves the child to 5 and the right one is added behind it, so b
             // starts at 5 + 40 + 7 = 52.
             linear(a)->setMargin(Margin(5, 0, 7, 0));
             Widget* b = addChild(layout, "b", 30, 50);
             linear(b)->setGravity(Gravity::BOTTOM);
             Widget* c = addChild(layout, "c", 20, 100, centre);
             linear(c)->setGravity(Gravity::CENTER_VERTICAL);
             // c starts at 52 + 30 = 82 and its centre is 10 further on. Across the row it is
             // centred at 150 and then lowered by the top margin, to 144.
             linear(c)->setMargin(Margin(0, 6, 0, 0));
         },
         {{"a", Vec2(5, 250)}, {"b", Vec2(52, 0)}, {"c", Vec2(92, 144)}}},
        {"relative: aligned to the parent, with the margins each align takes",
         Layout::LayoutType::RELATIVE,
         [&](Layout* layout)
         {
             // No align behaves as top left: x is the left margin, y is 300 - 2 - 10 = 288.
             relative(addChild(layout, "none", 10, 10), Align::NONE)->setMargin(Margin(1, 2, 3, 4));
             relative(addChild(layout, "topRight", 10, 10), Align::PARENT_TOP_RIGHT)
                 ->setMargin(Margin(1, 2, 3, 4));
             // Centring on both axes leaves all four margins out.
             relative(addChild(layout, "centre", 10, 10, centre), Align::PARENT_CENTER)
                 ->setMargin(Margin(1, 2, 3, 4));
             // The centred axis takes no margin, only the edge does: x is 200 - 5 = 195, y is the
             // bottom margin of 4.
             relative(addChild(layout, "bottomMiddle", 10, 10), Align::PARENT_BOTTOM_CENTER)
                 ->setMargin(Margin(1, 2, 3, 4));
             relative(addChild(layout, "rightMiddle", 10, 10), Align::PARENT_RIGHT_CENTER)
                 ->setMargin(Margin(1, 2, 3, 4));
             // A value that matches no placement rule leaves the child at the origin, without its
             // margins.
             relative(addChild(layout, "beyond", 10, 10), static_cast<Align>(22))
                 ->setMargin(Margin(1, 2, 3, 4));
         },
         {{"none", Vec2(1, 288)},
          {"topRight", Vec2(387, 288)},
          {"centre", Vec2(200, 150)},
          {"bottomMiddle", Vec2(195, 4)},
          {"rightMiddle", Vec2(387, 145)},
          {"beyond", Vec2(0, 0)}}},
        {"relative: a child placed against a sibling listed after it waits one pass",
         Layout::LayoutType::RELATIVE,
         [&](Layout* layout)
         {
             // The sibling's right edge is 10 + 100 = 110, plus the margin of 5. Its middle height
             // is 20 + 25 = 45, less half of 30, which gives y 30.
             relative(addChild(layout, "b", 60, 30), Align::RIGHT_OF_CENTER, "", "A")
                 ->setMargin(Margin(5, 0, 0, 0));
             relative(addChild(layout, "a", 100, 50), Align::PARENT_BOTTOM_LEFT, "A")
                 ->setMargin(Margin(10, 0, 0, 20));
         },
         {{"b", Vec2(115, 30)}, {"a", Vec2(10, 20)}}},
        {"relative: a chain listed backwards settles",
         Layout::LayoutType::RELATIVE,
         [&](Layout* layout)
         {
             // c needs b and b needs a, the reverse of the child order, so one pass cannot place
             // them all. a lands at (0, 250); b hangs below it with its centre at (50, 240); b's
             // left edge is then 30, and c, 20 wide, ends there at x 10, level with b's bottom at
             // 230.
             relative(addChild(layout, "c", 20, 10), Align::LEFT_OF_BOTTOM, "C", "B");
             relative(addChild(layout, "b", 40, 20, centre), Align::BELOW_CENTER, "B", "A");
             relative(addChild(layout, "a", 100, 50), Align::PARENT_TOP_LEFT, "A");
         },
         {{"a", Vec2(0, 250)}, {"b", Vec2(50, 240)}, {"c", Vec2(10, 230)}}},
        {"relative: an unknown sibling gives the origin plus margins; a cycle is never placed",
         Layout::LayoutType::RELATIVE,
         [&](Layout* layout)
         {
             // With no sibling to measure from, the margins apply to the origin: 4 to the right
             // and 6 down.
             relative(addChild(layout, "lost", 10, 10), Align::RIGHT_OF_TOP, "", "ghost")
                 ->setMargin(Margin(4, 6, 0, 0));
             // x and y each wait for the other. The layout must still return, with neither of them
             // moved.
             relative(addChild(layout, "x", 10, 10), Align::ABOVE_LEFT, "X", "Y");
             relative(addChild(layout, "y", 10, 10), Align::BELOW_RIGHT, "Y", "X");
             // Positions other than the origin, so that an untouched child can be told from one
             // placed there.
             layout->getChildByName("x")->setPosition(Vec2(7, 8));
             layout->getChildByName("y")->setPosition(Vec2(9, 10));
         },
         {{"lost", Vec2(4, -6)}, {"x", Vec2(7, 8)}, {"y", Vec2(9, 10)}}},
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Layout* layout = Layout::create();
        layout->setContentSize(Size(400, 300));
        // Comes before the build function, which casts the parameters that children receive when
        // they are added.
        layout->setLayoutType(c.type);
        c.build(layout);
        // Runs the layout at once, so no frame has to be drawn before the positions are read.
        layout->forceDoLayout();
        for (const auto& [name, position] : c.expected)
        {
            Node* child = layout->getChildByName(name);
            // Stops at a name missing from the layout, since the next line would follow a null
            // pointer.
            ASSERT_NE(child, nullptr) << name;
            EXPECT_EQ(child->getPosition(), position) << name;
        }
    }
}
} // namespace
} // namespace kite
