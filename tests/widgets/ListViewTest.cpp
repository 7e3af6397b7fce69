// The list view: item layout with gravity, margins and insets, the selected index, selection events
// through real touches, magnetism, the halving search for the closest item, and clones.
#include "kite/widgets/ListView.h"
#include "kite/widgets/LayoutParameter.h"
#include "tests/widgets/ScrollTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kite
{
namespace
{
using test::Log;
using ui::ListView;
using ui::Widget;

class ListViewTest : public test::ScrollSceneTest
{
protected:
    // A 200 x 200 list at (300, 500) with `count` touchable items of 150 x 100 named "0", "1"...
    ListView* makeList(int count, ListView::Direction direction = ListView::Direction::VERTICAL,
                       Size viewSize = Size(200, 200))
    {
        ListView* list = ListView::create();
        list->setDirection(direction);
        list->setContentSize(viewSize);
        // The list then covers x 300 to 500 and y 500 to 700, with its centre at (400, 600). The
        // screen positions in the tests below are worked out from this.
        list->setPosition(Vec2(300, 500));
        for (int i = 0; i < count; ++i)
        {
            Widget* item = Widget::create();
            item->setName(std::to_string(i));
            // The sides are swapped with the direction, so an item takes 100 along the scrolling
            // axis either way.
            item->setContentSize(direction == ListView::Direction::VERTICAL ? Size(150, 100)
                                                                            : Size(100, 150));
            // The selection tests touch the items themselves, so the items have to accept touches.
            item->setTouchEnabled(true);
            list->addChild(item);
        }
        scene->addChild(list);
        // A start is logged as such and any other event type as "end". The callback writes to the
        // fixture's log, in which the touch tests compare the order.
        list->setSelectionCallback(
            [this](Ref*, ListView::EventType type)
            { log.push_back(type == ListView::EventType::SELECTED_ITEM_START ? "start" : "end"); });
        return list;
    }

    // The item's centre in design points, as the list shows it now.
    static Vec2 onScreen(ListView* list, int index)
    {
        Widget* item = list->getItem(index);
        // The conversion goes through the container's current place, so the result is valid until
        // the list scrolls or is laid out again. Take it anew after either.
        return item->convertToWorldSpace(
            Vec2(item->getContentSize().width / 2, item->getContentSize().height / 2));
    }

    static ui::Margin marginOf(Widget* item)
    {
        // The cast is unchecked: call this for list items, which carry a linear parameter, and not
        // for other widgets.
        return static_cast<ui::LinearLayoutParameter*>(item->getLayoutParameter())->getMargin();
    }
};

TEST_F(ListViewTest, ItemsStackWithMarginsAndInsetsAndSizeTheContainer)
{
    ListView* list = makeList(3);
    list->setItemsMargin(10);
    list->setInsets(5, 5, 5, 5);
    // No frame is drawn in this test, so the layout has to be up to date by the end of this jump.
    list->jumpToTop();
    // The height is 3 x 100 for the items, 2 x 10 between them and 5 + 5 for the insets, 330 in
    // all. The width stays the view's.
    EXPECT_EQ(list->getInnerContainerSize(), Size(200, 330));
    // The first centre is 330 - 5 - 50 = 275, and each next one is 110 lower. The x is the left
    // inset plus half the width, 5 + 75 = 80.
    EXPECT_EQ(list->getItem(0)->getPosition(), Vec2(80, 275));
    EXPECT_EQ(list->getItem(1)->getPosition(), Vec2(80, 165));
    EXPECT_EQ(list->getItem(2)->getPosition(), Vec2(80, 55));
    EXPECT_EQ(marginOf(list->getItem(0)), ui::Margin(5, 5, 5, 0));
    // The gap belongs to the top of the later item, and the item above it has 0 at its bottom, so
    // the space between two items is counted once.
    EXPECT_EQ(marginOf(list->getItem(1)), ui::Margin(5, 10, 5, 0));
    EXPECT_EQ(marginOf(list->getItem(2)), ui::Margin(5, 10, 5, 5));

    // A taller view: the container is the view's height.
    list->setContentSize(Size(200, 400));
    list->jumpToTop();
    // The items still need 330, which is less than the view's 400, so the view decides.
    EXPECT_EQ(list->getInnerContainerSize(), Size(200, 400));

    // Gravity right.
    list->setGravity(ListView::Gravity::RIGHT);
    list->jumpToTop();
    EXPECT_FLOAT_EQ(list->getItem(1)->getPositionX(), 200.0f - 75.0f + 5.0f);
}

TEST_F(ListViewTest, AnItemAddedAfterALayoutIsLaidOutAtTheNextDraw)
{
    ListView* list = makeList(2);
    list->setItemsMargin(10);
    // The first layout must be finished before the late item arrives; otherwise both would fall
    // into one pass.
    driver().step();
    ASSERT_EQ(list->getInnerContainerSize(), Size(200, 210));
    Widget* late = Widget::create();
    late->setContentSize(Size(150, 100));
    list->addChild(late);
    driver().step();
    // The container grows by the item and a margin, and the former last item loses the bottom end.
    EXPECT_EQ(list->getInnerContainerSize(), Size(200, 320));
    EXPECT_EQ(marginOf(list->getItem(1)), ui::Margin(0, 10, 0, 0));
    // The last item stands on the container's floor. Had the container not grown, the new item
    // would lie below it.
    EXPECT_FLOAT_EQ(late->getBottomBoundary(), 0.0f);
}

TEST_F(ListViewTest, EndItemsTakeTheInsetsAndTheOthersTheItemsMargin)
{
    struct Case
    {
        const char* name;
        ListView::Direction direction;
        int count;
        int index;
        ui::Margin margin;
    };
    // Margins read left, top, right, bottom. In a horizontal list the cross sides take the insets
    // 2 and 4, the left side takes the inset 1 or the gap of 10, and the right side takes its
    // inset on the last item. A single item is treated as the first, which is why its bottom stays
    // 0 and not 4.
    const Case cases[] = {
        {"one vertical item takes the top inset only", ListView::Direction::VERTICAL, 1, 0,
         ui::Margin(1, 2, 3, 0)},
        {"last of a horizontal list", ListView::Direction::HORIZONTAL, 3, 2, ui::Margin(10, 2, 3, 4)},
        {"first of a horizontal list", ListView::Direction::HORIZONTAL, 3, 0, ui::Margin(1, 2, 0, 4)},
        {"middle of a horizontal list", ListView::Direction::HORIZONTAL, 3, 1, ui::Margin(10, 2, 0, 4)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ListView* list = makeList(c.count, c.direction);
        list->setItemsMargin(10);
        list->setInsets(1, 2, 3, 4);
        list->jumpToLeft();
        EXPECT_EQ(marginOf(list->getItem(c.index)), c.margin);
        // The lists share one place on the screen, so the finished one goes before the next case
        // is built.
        list->removeFromParent();
    }
    // A horizontal list's container: 3 × 100 + 2 × 10 + 1 + 3.
    ListView* row = makeList(3, ListView::Direction::HORIZONTAL);
    row->setItemsMargin(10);
    row->setInsets(1, 2, 3, 4);
    row->jumpToLeft();
    EXPECT_EQ(row->getInnerContainerSize(), Size(324, 200));
    // The last item ends at the container's width less the right inset: 324 - 3 = 321.
    EXPECT_FLOAT_EQ(row->getItem(2)->getRightBoundary(), 321.0f);
}

TEST_F(ListViewTest, ATapSelectsWithStartAndEndAndADragOnlyStarts)
{
    ListView* list = makeList(3);
    // Items need their final places before a touch can be aimed at them.
    driver().step();
    const Vec2 first = onScreen(list, 0);
    tapAt(first.x, first.y);
    EXPECT_EQ(log, (Log{"start", "end"}));
    EXPECT_EQ(list->getCurrentSelectedIndex(), 0);

    log.clear();
    const Vec2 second = onScreen(list, 1);
    // The touch goes down on item 1, which reports the start and moves the selected index. The
    // movement then turns it into a scroll, so the release reports no end, yet the index stays on
    // item 1.
    drag(second, second + Vec2(0, 80), 4, 0.2);
    EXPECT_EQ(log, (Log{"start"}));
    EXPECT_EQ(list->getCurrentSelectedIndex(), 1);
}

TEST_F(ListViewTest, RemovingItemsKeepsTheSelectedIndexOnItsItem)
{
    ListView* list = makeList(4);
    driver().step();
    const Vec2 second = onScreen(list, 1);
    tapAt(second.x, second.y);
    ASSERT_EQ(list->getCurrentSelectedIndex(), 1);
    // Removing an item behind the selected one leaves the index alone. Removing one in front of
    // it, as next, lowers the index by one, and the name shows that it is still the same item.
    list->removeChild(list->getItem(3));
    EXPECT_EQ(list->getCurrentSelectedIndex(), 1);
    list->removeChild(list->getItem(0));
    EXPECT_EQ(list->getCurrentSelectedIndex(), 0);
    EXPECT_EQ(list->getItem(0)->getName(), "1");
    // This removes the selected item itself. The index goes to -1 and does not slide on to the
    // item that takes its place.
    list->removeChild(list->getItem(0));
    EXPECT_EQ(list->getCurrentSelectedIndex(), -1);
    EXPECT_EQ(list->getItems().size(), 1);
    EXPECT_EQ(list->getIndex(nullptr), -1);
    // One item is left, so index 1 is the first one past the end. Out of range gives null on both
    // sides.
    EXPECT_EQ(list->getItem(1), nullptr);
    EXPECT_EQ(list->getItem(-1), nullptr);
}

TEST_F(ListViewTest, CentreMagnetismCanCentreTheFirstItemPastTheEdge)
{
    ListView* list = makeList(5);
    list->setMagneticType(ListView::MagneticType::CENTER);
    list->jumpToTop();
    // The two halves ask for the middle of the item to meet the middle of the view, which takes
    // the container past its normal top edge.
    list->scrollToItem(0, Vec2(0.5f, 0.5f), Vec2(0.5f, 0.5f));
    // Long enough for a scroll of one second at 60 frames a second, with ten frames to spare.
    driver().step(70);
    ASSERT_FALSE(list->isAutoScrolling());
    // The first item's centre is on the view's centre: the container's top stands 50 below the view's.
    EXPECT_NEAR(onScreen(list, 0).y, 600.0f, 1e-3f);
    // With centre magnetism the boundary is widened so that an end item can rest in the middle,
    // and this place counts as inside.
    EXPECT_EQ(list->getHowMuchOutOfBoundary(), Vec2::ZERO);

    // Not allowed past the edge, the same place is out of boundary by 50.
    list->setMagneticAllowedOutOfBoundary(false);
    list->setMagneticType(ListView::MagneticType::NONE);
    // The container's top is at 650 and the view's at 700, which is the 50 measured once the
    // allowance is gone.
    EXPECT_NEAR(list->getHowMuchOutOfBoundary().y, 50.0f, 1e-3f);
}

TEST_F(ListViewTest, AReleaseWithoutBounceOrCoastingBringsTheNearestItemToTheCentreInOneSecond)
{
    ListView* list = makeList(5);
    list->jumpToTop();
    // Switching magnetism on snaps at once: the first item slides to the centre.
    list->setMagneticType(ListView::MagneticType::CENTER);
    driver().step(70);
    ASSERT_NEAR(onScreen(list, 0).y, 600.0f, 1e-3f);
    // A slow drag up by 130: item 1 (100 below item 0) is then 30 above the centre.
    drag(Vec2(400, 560), Vec2(400, 690), 5, 0.2);
    // The drag leaves item 1 at 500 + 130 = 630 and item 2 at 530. They are 30 and 70 from the
    // centre, so item 1 wins and the list scrolls back down by 30.
    ASSERT_TRUE(list->isAutoScrolling());
    driver().step(30);
    // Half a second in, the item must still be on its way; the next 30 frames complete the second.
    // A jump to the goal would fail here.
    EXPECT_GT(onScreen(list, 1).y, 600.0f);
    driver().step(30);
    EXPECT_NEAR(onScreen(list, 1).y, 600.0f, 1e-3f);
    EXPECT_FALSE(list->isAutoScrolling());
}

TEST_F(ListViewTest, TheClosestItemIsFoundWithinALogarithmicNumberOfDistances)
{
    for (ssize_t n : {1, 2, 3, 7, 100, 1000, 1025})
    {
        // The targets lie before the first index, on it, between two, in the middle, on the last
        // and beyond it. For an odd count the middle is a tie: with 7 items the target 3.5 is
        // equally far from 3 and 4.
        for (float target : {-50.0f, 0.0f, 2.4f, 0.5f * n, n - 1.0f, n + 20.0f})
        {
            int evaluated = 0;
            const ssize_t found =
                ui::findClosestIndexByHalving(n,
                                              [&](ssize_t i)
                                              {
                                                  // Counts calls to the distance function, which is
                                                  // the cost the bound below limits.
                                                  ++evaluated;
                                                  return std::fabs(static_cast<float>(i) - target);
                                              });
            ssize_t best = 0;
            for (ssize_t i = 1; i < n; ++i)
            {
                // A plain scan gives the reference answer. The strict comparison keeps the lower
                // index on a tie, so the halving search has to do the same.
                if (std::fabs(i - target) < std::fabs(best - target))
                {
                    best = i;
                }
            }
            EXPECT_EQ(found, best) << n << " items, target " << target;
            // For 1000 items the limit is 10 + 2 = 12 distances and for 1025 it is 11 + 2 = 13,
            // where a scan would take as many as there are items.
            EXPECT_LE(evaluated, static_cast<int>(std::ceil(std::log2(static_cast<double>(n)))) + 2) << n;
        }
    }
    // With no items there is no index to give, so the result is -1.
    EXPECT_EQ(ui::findClosestIndexByHalving(0, [](ssize_t) { return 0.0f; }), -1);
}

TEST_F(ListViewTest, AClonePicksUpTheModelMarginGravityAndCallbacksButNotTheInsets)
{
    ListView* model = makeList(2);
    Widget* template_ = Widget::create();
    model->setItemModel(template_);
    model->setItemsMargin(7);
    model->setGravity(ListView::Gravity::LEFT);
    model->setInsets(1, 2, 3, 4);
    model->setMagneticType(ListView::MagneticType::TOP);
    model->setScrollTime(3.0f);

    auto* copy = static_cast<ListView*>(model->clone());
    EXPECT_EQ(copy->getDescription(), "ListView");
    // The copy refers to the same model widget and does not clone it.
    EXPECT_EQ(copy->getItemModel(), template_);
    EXPECT_FLOAT_EQ(copy->getItemsMargin(), 7.0f);
    EXPECT_EQ(copy->getGravity(), ListView::Gravity::LEFT);
    // The inset was 2, the magnetism TOP and the scroll time 3 on the model. The copy has the
    // defaults for these three, so a caller who needs them must set them again.
    EXPECT_FLOAT_EQ(copy->getTopInset(), 0.0f);
    EXPECT_EQ(copy->getMagneticType(), ListView::MagneticType::NONE);
    EXPECT_FLOAT_EQ(copy->getScrollTime(), 1.0f);
    // Two items and not four: the children must be copied once, even though a list keeps them both
    // in its container and as items.
    ASSERT_EQ(copy->getItems().size(), 2);
    EXPECT_EQ(copy->getItem(1)->getName(), "1");
    EXPECT_EQ(copy->getItem(1)->getParent(), copy->getInnerContainer());
}
} // namespace
} // namespace kite
