// The widget base without touches: custom and renderer-following sizes, percentages, flipping by
// negative scale, the press state, layout parameters and clones.
#include "kite/widgets/Widget.h"
#include "kite/widgets/LayoutComponent.h"
#include "kite/widgets/Layout.h"
#include "kite/widgets/LayoutParameter.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace kite
{
namespace
{
using test::Log;
using ui::Widget;

// A widget whose renderer has a fixed size and which logs size changes and press-state hooks.
class ProbeWidget : public Widget
{
public:
    static ProbeWidget* create(Log* log, Size rendererSize = Size(100, 60))
    {
        return test::makeNode<ProbeWidget>(log, rendererSize);
    }
    ProbeWidget(Log* log, Size rendererSize) : _log(log), _rendererSize(rendererSize) {}

    Size getVirtualRendererSize() const override { return _rendererSize; }
    // The entry is pushed before the base version runs and reads _contentSize at that moment, so
    // the log shows the size in force at the call. The int casts drop fractions, so sizes used
    // with this probe should be whole numbers.
    void onSizeChanged() override
    {
        _log->push_back("size " + std::to_string(int(_contentSize.width)) + "x" +
                        std::to_string(int(_contentSize.height)));
        Widget::onSizeChanged();
    }
    // The three press hooks replace the base versions without calling them, so each one leaves
    // just a log entry naming the state that was entered.
    void onPressStateChangedToNormal() override { _log->push_back("normal"); }
    void onPressStateChangedToPressed() override { _log->push_back("pressed"); }
    void onPressStateChangedToDisabled() override { _log->push_back("disabled"); }

private:
    // Borrowed from the test and never deleted here. The hooks write through it, so it has to
    // outlive the widget.
    Log* _log;
    Size _rendererSize;
};

class WidgetTest : public test::SceneGraphTest
{
};

TEST_F(WidgetTest, ContentSizeFollowsTheRendererUntilAdaptationIsTurnedOffAndKeepsTheCustomSize)
{
    ProbeWidget* widget = ProbeWidget::create(&log);
    EXPECT_TRUE(widget->isIgnoreContentAdaptWithSize());
    EXPECT_EQ(widget->getContentSize(), Size(100, 60));
    EXPECT_EQ(widget->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_EQ(widget->getPressState(), Widget::PressState::NORMAL);

    // Drops what creation logged, so the expected list below covers only the calls that follow.
    log.clear();
    // With adaptation on, the given size is merely remembered as the custom size and the content
    // size stays at the renderer's 100x60. Turning adaptation off then brings the remembered
    // 200x120 into force without another setContentSize.
    widget->setContentSize(Size(200, 120));
    EXPECT_EQ(widget->getContentSize(), Size(100, 60));
    EXPECT_EQ(widget->getCustomSize(), Size(200, 120));
    widget->ignoreContentAdaptWithSize(false);
    EXPECT_EQ(widget->getContentSize(), Size(200, 120));
    // The present size again calls nothing.
    widget->setContentSize(Size(200, 120));
    EXPECT_EQ(log, (Log{"size 100x60", "size 200x120"}));
}

TEST_F(WidgetTest, UpdatingAgainstAParentOfZeroSizeKeepsSizeAndPosition)
{
    Widget* parent = Widget::create();
    ProbeWidget* child = ProbeWidget::create(&log);
    // Adaptation goes off first. Otherwise the content size would stay at the renderer's 100x60,
    // and 40x30 would only be the custom size.
    child->ignoreContentAdaptWithSize(false);
    child->setContentSize(Size(40, 30));
    child->setPosition(Vec2(7, 9));
    parent->addChild(child);
    // A width of 40 against a parent width of 0 has no finite ratio, so the update has to leave
    // 40x30 and (7, 9) exactly as they were set.
    child->updateSizeAndPosition();
    EXPECT_EQ(child->getContentSize(), Size(40, 30));
    EXPECT_EQ(child->getPosition(), Vec2(7, 9));
}

TEST_F(WidgetTest, SizePercentTakesTheParentsSizeOnlyWhileRunning)
{
    ProbeWidget* widget = ProbeWidget::create(&log);
    widget->ignoreContentAdaptWithSize(false);
    widget->setContentSize(Size(10, 10));
    // The widget has no parent and is not running yet, so there is nothing to take a share of and
    // the size stays 10x10.
    widget->setSizePercent(Vec2(0.5f, 0.25f));
    EXPECT_EQ(widget->getContentSize(), Size(10, 10));

    Node* parent = Node::create();
    parent->setContentSize(Size(400, 300));
    parent->addChild(widget);
    // Hanging the parent under the running root makes the widget run too. The parent is a plain
    // Node, so the percentages must work from any node's content size and not only from a
    // widget's.
    runningRoot()->addChild(parent);
    // The same percentages now take effect: 0.5 of 400 is 200 and 0.25 of 300 is 75. The result
    // also replaces the custom size, which was 10x10.
    widget->setSizePercent(Vec2(0.5f, 0.25f));
    EXPECT_EQ(widget->getContentSize(), Size(200, 75));
    EXPECT_EQ(widget->getCustomSize(), Size(200, 75));

    // The layout component is the one the widget made, found again by its name.
    ui::LayoutComponent* component = widget->getOrCreateLayoutComponent();
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->getName(), "__ui_layout");
    EXPECT_EQ(widget->getOrCreateLayoutComponent(), component);
}

TEST_F(WidgetTest, AFlippedWidgetReportsTheScaleItWasGivenAndDrawsMirrored)
{
    Widget* widget = Widget::create();
    widget->setScale(2.0f);
    // The flip is a negative sign in the transform and must stay out of the getters. With no
    // rotation, m[0] and m[5] are the plain x and y scales, so a scale of 2 flipped on x gives -2
    // and 2 there while getScaleX still reports 2.
    widget->setFlippedX(true);
    EXPECT_FLOAT_EQ(widget->getScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(widget->getScale(), 2.0f);
    EXPECT_FLOAT_EQ(widget->getNodeToParentTransform().m[0], -2.0f);
    EXPECT_FLOAT_EQ(widget->getNodeToParentTransform().m[5], 2.0f);

    // A new scale set while flipped has to keep the mirroring: 3 is reported as 3 but drawn as -3.
    // Each axis keeps its own flip, so clearing x brings m[0] back to 3.
    widget->setScaleXY(3.0f, 4.0f);
    widget->setFlippedY(true);
    EXPECT_FLOAT_EQ(widget->getScaleY(), 4.0f);
    EXPECT_FLOAT_EQ(widget->getNodeToParentTransform().m[0], -3.0f);
    EXPECT_FLOAT_EQ(widget->getNodeToParentTransform().m[5], -4.0f);
    widget->setFlippedX(false);
    EXPECT_FLOAT_EQ(widget->getNodeToParentTransform().m[0], 3.0f);
}

TEST_F(WidgetTest, ThePressStateFollowsHighlightAndEnabling)
{
    ProbeWidget* widget = ProbeWidget::create(&log);
    log.clear();
    // Six calls leave five entries. Repeating the highlight logs nothing, and highlighting while
    // disabled logs "disabled" a second time instead of "pressed". Enabling then goes to normal,
    // not to pressed, although a highlight was asked for meanwhile.
    widget->setHighlighted(true);
    widget->setHighlighted(true);
    widget->setHighlighted(false);
    widget->setEnabled(false);
    widget->setHighlighted(true);
    widget->setEnabled(true);
    EXPECT_EQ(log, (Log{"pressed", "normal", "disabled", "disabled", "normal"}));
    EXPECT_EQ(widget->getPressState(), Widget::PressState::NORMAL);
}

TEST_F(WidgetTest, EachParameterKindIsKeptAndTheLastSetIsCurrent)
{
    Widget* widget = Widget::create();
    // Null is accepted and leaves the widget without a current parameter.
    widget->setLayoutParameter(nullptr);
    EXPECT_EQ(widget->getLayoutParameter(), nullptr);

    auto* linear = ui::LinearLayoutParameter::create();
    auto* relative = ui::RelativeLayoutParameter::create();
    widget->setLayoutParameter(linear);
    widget->setLayoutParameter(relative);
    EXPECT_EQ(widget->getLayoutParameter(), relative);
    auto* secondLinear = ui::LinearLayoutParameter::create();
    // A second parameter of a kind already set takes over from the first one, and its kind becomes
    // current again after the relative one.
    widget->setLayoutParameter(secondLinear);
    EXPECT_EQ(widget->getLayoutParameter(), secondLinear);
}

TEST_F(WidgetTest, ClonesCopyPropertiesParametersAndWidgetChildrenOnly)
{
    Widget* model = Widget::create();
    model->setName("model");
    model->setTag(7);
    model->ignoreContentAdaptWithSize(false);
    model->setContentSize(Size(120, 80));
    model->setPosition(Vec2(30, 40));
    model->setAnchorPoint(Vec2(0.25f, 0.75f));
    model->setScale(2.0f);
    model->setFlippedX(true);
    model->setRotation(15.0f);
    model->setColor(Color3B(10, 20, 30));
    model->setOpacity(99);
    model->setTouchEnabled(true);
    int clicks = 0;
    model->setClickCallback([&clicks](Ref*) { ++clicks; });
    auto* relative = ui::RelativeLayoutParameter::create();
    relative->setAlign(ui::RelativeLayoutParameter::Align::PARENT_CENTER);
    relative->setRelativeName("me");
    relative->setMargin(ui::Margin(1, 2, 3, 4));
    auto* linear = ui::LinearLayoutParameter::create();
    linear->setGravity(ui::LinearLayoutParameter::Gravity::RIGHT);
    // The relative parameter is set first and the linear one last, so linear is the current kind.
    // The clone has to end up with the same kind current.
    model->setLayoutParameter(relative);
    model->setLayoutParameter(linear);
    // A plain node among the children, which the clone must leave out: the model has three
    // children and the copy is expected to have two.
    model->addChild(Node::create());
    Widget* child = Widget::create();
    child->setName("child");
    // A grandchild, there to show that cloning goes deeper than one level.
    child->addChild(Widget::create());
    model->addChild(child);
    // A subclass with settings of its own, so the clone must be of the same type and carry more
    // than the base widget's properties.
    ui::Layout* layoutChild = ui::Layout::create();
    layoutChild->setLayoutType(ui::Layout::LayoutType::HORIZONTAL);
    layoutChild->setClippingType(ui::Layout::ClippingType::SCISSOR);
    layoutChild->setClippingEnabled(true);
    layoutChild->setLoopFocus(true);
    model->addChild(layoutChild);

    Widget* copy = model->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getName(), "model");
    EXPECT_EQ(copy->getTag(), 7);
    EXPECT_EQ(copy->getContentSize(), Size(120, 80));
    EXPECT_EQ(copy->getPosition(), Vec2(30, 40));
    EXPECT_EQ(copy->getAnchorPoint(), Vec2(0.25f, 0.75f));
    EXPECT_FLOAT_EQ(copy->getScaleX(), 2.0f);
    EXPECT_TRUE(copy->isFlippedX());
    // Guards against a flip that is lost or applied twice. The rotation of 15 degrees does not
    // change the sign, as its cosine is positive: m[0] is about -2 * 0.966 = -1.93.
    EXPECT_LT(copy->getNodeToParentTransform().m[0], 0.0f);
    EXPECT_FLOAT_EQ(copy->getRotation(), 15.0f);
    EXPECT_EQ(copy->getColor(), Color3B(10, 20, 30));
    EXPECT_EQ(copy->getOpacity(), 99);
    EXPECT_TRUE(copy->isTouchEnabled());

    // Parameters are copies, and the current kind is the model's whatever order they were copied in.
    auto* copiedLinear = dynamic_cast<ui::LinearLayoutParameter*>(copy->getLayoutParameter());
    ASSERT_NE(copiedLinear, nullptr);
    EXPECT_NE(copiedLinear, linear);
    EXPECT_EQ(copiedLinear->getGravity(), ui::LinearLayoutParameter::Gravity::RIGHT);

    // Widget children, recursively, and nothing else.
    ASSERT_EQ(copy->getChildrenCount(), 2);
    auto* copiedChild = dynamic_cast<Widget*>(copy->getChildren().at(0));
    ASSERT_NE(copiedChild, nullptr);
    EXPECT_EQ(copiedChild->getName(), "child");
    EXPECT_EQ(copiedChild->getChildrenCount(), 1);
    auto* copiedLayout = dynamic_cast<ui::Layout*>(copy->getChildren().at(1));
    ASSERT_NE(copiedLayout, nullptr);
    EXPECT_EQ(copiedLayout->getLayoutType(), ui::Layout::LayoutType::HORIZONTAL);
    EXPECT_EQ(copiedLayout->getClippingType(), ui::Layout::ClippingType::SCISSOR);
    EXPECT_TRUE(copiedLayout->isClippingEnabled());
    EXPECT_TRUE(copiedLayout->isLoopFocus());
}
} // namespace
} // namespace kite
