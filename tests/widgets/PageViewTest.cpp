// The page view through real touches: magnetic snapping after slow drags, page turns by fast flicks
// clamped at both ends, a flick back to the resting page, page sizes, the indicator's dots, the layout
// component on a page view, and clones.
#include "kite/widgets/PageView.h"
#include "kite/scene/sprites/Sprite.h"
#include "kite/widgets/LayoutComponent.h"
#include "tests/widgets/ScrollTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kite
{
namespace
{
using ui::PageView;
using ui::Widget;

class PageViewTest : public test::ScrollSceneTest
{
protected:
    // A 400 x 400 page view at (200, 400) with `count` pages, laid out.
    PageView* makePages(int count)
    {
        PageView* pages = PageView::create();
        pages->setContentSize(Size(400, 400));
        pages->setPosition(Vec2(200, 400));
        for (int i = 0; i < count; ++i)
        {
            Widget* page = Widget::create();
            page->setName("page" + std::to_string(i));
            page->setContentSize(Size(10, 10));
            pages->addChild(page);
        }
        scene->addChild(pages);
        driver().step();
        return pages;
    }

    void showPage(PageView* pages, ssize_t index)
    {
        pages->scrollToItem(index, Vec2(0.5f, 0.5f), Vec2(0.5f, 0.5f));
        driver().step(70);
        ASSERT_EQ(pages->getCurrentPageIndex(), index);
    }

    // Steps until still and answers the page at the centre, which must rest exactly there.
    ssize_t settle(PageView* pages)
    {
        driver().step(70);
        EXPECT_FALSE(pages->isAutoScrolling());
        const ssize_t page = pages->getCurrentPageIndex();
        EXPECT_NEAR(pages->getInnerContainerPosition().x, -400.0f * page, 1e-3f);
        return page;
    }

    // Five moves of `step` along x in 0.1 s: 1000 units a second when step is 20.
    void flick(float step) { drag(Vec2(400, 600), Vec2(400 + 5 * step, 600), 5, 0.02); }
};

TEST_F(PageViewTest, ASlowDragSnapsToThePageNearestTheCentre)
{
    struct Case
    {
        float drag;
        ssize_t page;
    };
    for (const Case& c : {Case{-220, 1}, Case{-180, 0}})
    {
        SCOPED_TRACE(c.drag);
        PageView* pages = makePages(4);
        drag(Vec2(500, 600), Vec2(500 + c.drag, 600), 4, 0.2);
        EXPECT_EQ(settle(pages), c.page);
        pages->removeFromParent();
    }
}

TEST_F(PageViewTest, FastFlicksTurnOnePageAndStopAtTheEnds)
{
    struct Case
    {
        const char* name;
        ssize_t from;
        float step;
        ssize_t to;
    };
    const Case cases[] = {
        {"left from page 2", 2, -20, 3},
        {"right from page 2", 2, 20, 1},
        {"left on the last page", 3, -20, 3},
        {"right on page 0", 0, 20, 0},
        // 400 units a second is too slow: magnetism brings the same page back.
        {"a slower flick", 2, -8, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PageView* pages = makePages(4);
        showPage(pages, c.from);
        flick(c.step);
        EXPECT_EQ(settle(pages), c.to);
        pages->removeFromParent();
    }
}

TEST_F(PageViewTest, AFlickBackTowardTheRestingPlaceReturnsToTheCurrentPage)
{
    PageView* pages = makePages(4);
    showPage(pages, 1);
    // Slowly 130 to the left, then fast to the right: the flick points back at page 1's resting place.
    touchDown(580, 600);
    for (int i = 1; i <= 3; ++i)
    {
        clock.advance(0.3);
        touchMove(580 - 60.0f * i, 600);
    }
    for (int i = 1; i <= 5; ++i)
    {
        clock.advance(0.01);
        touchMove(400 + 10.0f * i, 600);
    }
    touchUp(450, 600);
    EXPECT_EQ(settle(pages), 1);
}

TEST_F(PageViewTest, PagesTakeTheViewsSize)
{
    PageView* pages = makePages(2);
    EXPECT_EQ(pages->getItem(0)->getContentSize(), Size(400, 400));
    Widget* late = Widget::create();
    late->setContentSize(Size(5, 5));
    pages->addChild(late);
    driver().step();
    EXPECT_EQ(late->getContentSize(), Size(400, 400));
    EXPECT_EQ(pages->getInnerContainerSize(), Size(1200, 400));
    EXPECT_EQ(pages->getVerticalScrollBar(), nullptr);
    EXPECT_EQ(pages->getHorizontalScrollBar(), nullptr);
}

TEST_F(PageViewTest, TheIndicatorHasADotPerPageAndHighlightsThePageAtTheCentre)
{
    PageView* pages = makePages(3);
    pages->setIndicatorEnabled(true);
    ui::PageViewIndicator* indicator = pages->getIndicator();
    ASSERT_NE(indicator, nullptr);
    EXPECT_EQ(indicator->getPosition(), Vec2(200, 40));
    ASSERT_EQ(indicator->getIndexNodes().size(), 3);
    const float xs[] = {-42, 0, 42};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ(indicator->getIndexNodes().at(i)->getPositionX(), xs[i]);
        EXPECT_FLOAT_EQ(indicator->getIndexNodes().at(i)->getPositionY(), 16.0f);
    }
    EXPECT_TRUE(indicator->getCurrentIndexNode()->isVisible());
    EXPECT_FALSE(indicator->getIndexNodes().at(0)->isVisible());
    EXPECT_EQ(indicator->getCurrentIndexNode()->getPosition(), Vec2(-42, 16));

    // A drag past half a page moves the highlight while the finger is still down.
    drag(Vec2(500, 600), Vec2(280, 600), 2, 0.3, false);
    EXPECT_EQ(indicator->getCurrentIndexNode()->getPosition(), Vec2(0, 16));
    EXPECT_TRUE(indicator->getIndexNodes().at(0)->isVisible());
    EXPECT_FALSE(indicator->getIndexNodes().at(1)->isVisible());
    touchUp(280, 600);

    // A fourth page: a fourth dot, the row centred again.
    pages->addChild(Widget::create());
    ASSERT_EQ(indicator->getIndexNodes().size(), 4);
    EXPECT_FLOAT_EQ(indicator->getIndexNodes().at(0)->getPositionX(), -63.0f);
    pages->removeChild(pages->getItem(3));
    pages->removeChild(pages->getItem(2));
    EXPECT_EQ(indicator->getIndexNodes().size(), 2);
    // Out of range: ignored.
    indicator->indicate(5);
    indicator->indicate(-1);
    pages->removeAllChildren();
    EXPECT_FALSE(indicator->getCurrentIndexNode()->isVisible());
}

TEST_F(PageViewTest, ALayoutComponentOnAPageViewResizesThePagesAndRefreshesTheirChildren)
{
    Node* holder = Node::create();
    holder->setContentSize(Size(600, 500));
    scene->addChild(holder);
    PageView* pages = PageView::create();
    pages->setContentSize(Size(400, 400));
    Widget* page = Widget::create();
    pages->addChild(page);
    holder->addChild(pages);
    Node* badge = Node::create();
    badge->setContentSize(Size(10, 10));
    page->addChild(badge);
    ui::LayoutComponent* badgeLayout = ui::LayoutComponent::create();
    badge->addComponent(badgeLayout);
    badgeLayout->setHorizontalEdge(ui::LayoutComponent::HorizontalEdge::RIGHT);

    ui::LayoutComponent* component = ui::LayoutComponent::create();
    pages->addComponent(component);
    component->setUsingPercentContentSize(true);
    component->setPercentContentSize(Vec2(0.5f, 1.0f));
    component->refreshLayout();
    EXPECT_EQ(pages->getContentSize(), Size(300, 500));
    EXPECT_EQ(page->getContentSize(), Size(300, 500));
    EXPECT_FLOAT_EQ(badge->getPositionX(), 290.0f);
}

TEST_F(PageViewTest, AClonePicksUpThePageStateAndThePages)
{
    PageView* model = makePages(3);
    showPage(model, 2);
    model->setIndicatorPositionAsAnchorPoint(Vec2(0.5f, 0.9f));
    auto* copy = static_cast<PageView*>(model->clone());
    EXPECT_EQ(copy->getDescription(), "PageView");
    EXPECT_EQ(copy->getCurrentPageIndex(), 2);
    EXPECT_EQ(copy->getIndicatorPositionAsAnchorPoint(), Vec2(0.5f, 0.9f));
    EXPECT_EQ(copy->getItems().size(), 3);
    EXPECT_EQ(copy->getMagneticType(), ui::ListView::MagneticType::CENTER);
    EXPECT_EQ(copy->getDirection(), ui::ScrollView::Direction::HORIZONTAL);
}
} // namespace
} // namespace kite
