// What the scroll widgets draw against reference images: a scroll view held mid-drag with both bars
// showing, a list view with gravity, margins and insets, and a page view between pages with its
// indicator.
#include "kite/scene/Layer.h"
#include "kite/widgets/ImageView.h"
#include "kite/widgets/ListView.h"
#include "kite/widgets/PageView.h"
#include "kite/widgets/ScrollView.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/TestClock.h"
#include "tests/widgets/WidgetImages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace kite
{
namespace
{
using ui::Layout;
using ui::ListView;
using ui::PageView;
using ui::ScrollView;

class ScrollGoldenTest : public test::WidgetGoldenStage
{
protected:
    // A widget filled with a colour, as an item or a page; it follows the widget's size.
    static ui::Widget* block(Size size, Color3B color)
    {
        class Block : public ui::Widget
        {
        public:
            explicit Block(Color3B color) : _color(color) {}
            bool init() override
            {
                if (!Widget::init())
                {
                    return false;
                }
                _fill = LayerColor::createWithColor(Color4B(_color.r, _color.g, _color.b, 255));
                addProtectedChildWithZOrder(_fill, -1);
                return true;
            }
            void onSizeChanged() override
            {
                Widget::onSizeChanged();
                if (_fill)
                {
                    _fill->setContentSize(_contentSize);
                }
            }

        private:
            Color3B _color;
            LayerColor* _fill = nullptr;
        };
        ui::Widget* widget = test::makeNode<Block>(color);
        widget->ignoreContentAdaptWithSize(false);
        widget->setContentSize(size);
        return widget;
    }

    // A flat ground under a widget's rectangle.
    void ground(Node* widget)
    {
        LayerColor* layer = LayerColor::createWithColor(Color4B(90, 96, 110, 255));
        layer->setContentSize(widget->getContentSize());
        layer->setPosition(widget->getPosition());
        scene->addChildWithZOrder(layer, -5);
    }

    // Touches in stage points (origin bottom left), with the clock moved before each move.
    void touch(void (GLView::*handler)(int, intptr_t[], float[], float[]), float x, float y)
    {
        intptr_t id = 1;
        float py = static_cast<float>(height()) - y;
        (view()->*handler)(1, &id, &x, &py);
    }
    void holdDragged(Vec2 from, Vec2 to, int moves)
    {
        _heldAt = to;
        touch(&GLView::handleTouchesBegin, from.x, from.y);
        for (int i = 1; i <= moves; ++i)
        {
            clock.advance(0.2);
            const Vec2 point = from + (to - from) * (static_cast<float>(i) / moves);
            touch(&GLView::handleTouchesMove, point.x, point.y);
        }
    }

    // A finger still down when the frame is taken is lifted afterwards: the view's touch table
    // outlives the test, and a later test of the process touching with the same id would move it.
    void TearDown() override
    {
        if (_heldAt)
        {
            touch(&GLView::handleTouchesCancel, _heldAt->x, _heldAt->y);
        }
        test::WidgetGoldenStage::TearDown();
    }

    test::TestClock clock{1.0e9 + 0.0005};

private:
    std::optional<Vec2> _heldAt;
};

TEST_F(ScrollGoldenTest, AScrollViewMidDragShowsBothBars)
{
    ScrollView* scroll = ScrollView::create();
    scroll->setDirection(ScrollView::Direction::BOTH);
    scroll->setContentSize(Size(400, 300));
    scroll->setInnerContainerSize(Size(900, 700));
    scroll->setPosition(Vec2(120, 90));
    ground(scroll);
    scroll->setScrollBarOpacity(255);
    // A checkerboard of pictures across the whole container.
    for (int row = 0; row < 6; ++row)
    {
        for (int column = 0; column < 8; ++column)
        {
            if ((row + column) % 2 == 0)
            {
                ui::ImageView* picture = ui::ImageView::create(quarters);
                picture->setPosition(Vec2(60.0f + 112.0f * column, 60.0f + 112.0f * row));
                scroll->addChild(picture);
            }
        }
    }
    scene->addChild(scroll);
    driver().step();
    holdDragged(Vec2(320, 240), Vec2(240, 280), 4);
    driver().step();
    EXPECT_TRUE(scroll->isScrolling());
    EXPECT_TRUE(frameMatchesGolden("widgets_scroll_view_mid_drag"));
}

TEST_F(ScrollGoldenTest, AListViewWithGravityMarginsAndInsets)
{
    ListView* list = ListView::create();
    list->setContentSize(Size(300, 420));
    list->setPosition(Vec2(30, 30));
    list->setGravity(ListView::Gravity::CENTER_HORIZONTAL);
    list->setItemsMargin(12);
    list->setInsets(10, 16, 10, 16);
    const Color3B colours[] = {Color3B(220, 80, 70), Color3B(240, 180, 60), Color3B(90, 180, 90),
                               Color3B(70, 140, 220), Color3B(160, 100, 200)};
    for (int i = 0; i < 5; ++i)
    {
        list->addChild(block(Size(120.0f + 30.0f * (i % 3), 60.0f + 10.0f * i), colours[i]));
    }
    scene->addChild(list);
    ground(list);

    ListView* row = ListView::create();
    row->setDirection(ScrollView::Direction::HORIZONTAL);
    row->setContentSize(Size(260, 200));
    row->setPosition(Vec2(360, 140));
    row->setGravity(ListView::Gravity::BOTTOM);
    row->setItemsMargin(8);
    row->setInsets(6, 10, 6, 10);
    for (int i = 0; i < 4; ++i)
    {
        row->addChild(block(Size(50, 60.0f + 30.0f * i), colours[i + 1]));
    }
    scene->addChild(row);
    ground(row);
    driver().step(2);
    EXPECT_TRUE(frameMatchesGolden("widgets_list_view_layout"));
}

TEST_F(ScrollGoldenTest, APageViewBetweenPagesWithItsIndicator)
{
    PageView* pages = PageView::create();
    pages->setContentSize(Size(400, 300));
    pages->setPosition(Vec2(120, 90));
    const Color3B colours[] = {Color3B(220, 80, 70), Color3B(90, 180, 90), Color3B(70, 140, 220),
                               Color3B(240, 180, 60)};
    for (const Color3B& colour : colours)
    {
        ui::Widget* page = block(Size(10, 10), colour);
        ui::ImageView* picture = ui::ImageView::create(quarters);
        picture->setPosition(Vec2(200, 170));
        page->addChild(picture);
        pages->addChild(page);
    }
    pages->setIndicatorEnabled(true);
    scene->addChild(pages);
    driver().step();
    // 240 of 400 to the left: page 1 is nearer the centre than page 0, and is highlighted.
    holdDragged(Vec2(440, 200), Vec2(200, 200), 4);
    driver().step();
    EXPECT_EQ(pages->getCurrentPageIndex(), 1);
    EXPECT_TRUE(frameMatchesGolden("widgets_page_view_between_pages"));
}
} // namespace
} // namespace kite
