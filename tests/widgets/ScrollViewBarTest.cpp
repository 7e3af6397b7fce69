// The scroll bar: its length and place from the view's offset and overshoot, the horizontal bar, the
// fade-out after scrolling, and its width; and the scroll widgets' built-in pictures.
#include "kite/widgets/ScrollViewBar.h"
#include "kite/core/base/Utils.h"
#include "kite/scene/sprites/Sprite.h"
#include "kite/widgets/ScrollImages.h"
#include "kite/widgets/ScrollView.h"
#include "tests/widgets/ScrollTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace kite
{
namespace
{
using ui::ScrollView;
using ui::ScrollViewBar;

class ScrollViewBarTest : public test::ScrollSceneTest
{
protected:
    static float lengthOf(ScrollViewBar* bar) { return bar->getBody()->getScaleY(); }
};

TEST_F(ScrollViewBarTest, LengthAndPlaceFollowTheVisibleShareAndTheOffset)
{
    struct Case
    {
        const char* name;
        Size view;
        Size inner;
        float jumpPercent;
        float length;
        float along;
    };
    const float pulled = 500.0f / 1200.0f * 460.0f;
    const Case cases[] = {
        {"content as tall as the view", Size(400, 400), Size(400, 400), 0.0f, 360.0f, 20.0f},
        // The bar's place mirrors the content's: showing the top, it stands at the top of its track.
        {"at the top of twice the view", Size(400, 400), Size(400, 800), 0.0f, 180.0f, 200.0f},
        {"at the bottom of twice the view", Size(400, 400), Size(400, 800), 100.0f, 180.0f, 20.0f},
        // 10 past the top: the length shrinks by 20 a unit out, and the bar sits at the far end.
        {"pulled 10 past the top", Size(400, 500), Size(400, 1000), -2.0f, pulled, 500.0f - pulled - 20.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScrollView* scroll = makeScrollView(c.view, c.inner);
        scroll->jumpToPercentVertical(c.jumpPercent);
        ScrollViewBar* bar = scroll->getVerticalScrollBar();
        EXPECT_NEAR(lengthOf(bar), c.length, 1e-3f);
        EXPECT_NEAR(bar->getPositionY(), c.along, 1e-3f);
        EXPECT_FLOAT_EQ(bar->getPositionX(), c.view.width - 20.0f);
        EXPECT_NEAR(bar->getUpperHalfCircle()->getPositionY(), c.length, 1e-3f);
        scroll->removeFromParent();
    }
}

TEST_F(ScrollViewBarTest, AHorizontalBarIsTheVerticalOneTurnedAQuarter)
{
    ScrollView* scroll = makeScrollView(Size(400, 400), Size(800, 400), ScrollView::Direction::HORIZONTAL);
    EXPECT_EQ(scroll->getVerticalScrollBar(), nullptr);
    ScrollViewBar* bar = scroll->getHorizontalScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FLOAT_EQ(bar->getRotation(), 90.0f);
    EXPECT_FLOAT_EQ(bar->getPositionY(), 20.0f);
    EXPECT_FLOAT_EQ(bar->getPositionX(), 20.0f);
    EXPECT_FLOAT_EQ(lengthOf(bar), 180.0f);
    scroll->jumpToRight();
    EXPECT_FLOAT_EQ(bar->getPositionX(), 200.0f);
    // Both ways: both bars.
    scroll->setDirection(ScrollView::Direction::BOTH);
    EXPECT_NE(scroll->getVerticalScrollBar(), nullptr);
    EXPECT_NE(scroll->getHorizontalScrollBar(), nullptr);
}

TEST_F(ScrollViewBarTest, AutoHideShowsTheBarWhileScrollingAndFadesItAfter)
{
    ScrollView* scroll = makeScrollView(Size(400, 400), Size(400, 1200));
    ScrollViewBar* bar = scroll->getVerticalScrollBar();
    // Sizing the view placed the bars, which counts as a scroll; its fade is over after 0.2 s.
    driver().step(13);
    EXPECT_EQ(bar->getDisplayedOpacity(), 0);
    EXPECT_EQ(bar->getBody()->getDisplayedOpacity(), 0);

    // Held at full opacity while the finger is down, however long.
    drag(Vec2(400, 600), Vec2(400, 700), 2, 0.3, false);
    driver().step(30);
    EXPECT_EQ(bar->getDisplayedOpacity(), 102);
    EXPECT_EQ(bar->getBody()->getDisplayedOpacity(), 102);

    // A slow release (no coasting): linear fade over 0.2 s.
    clock.advance(0.6);
    touchUp(400, 700);
    ASSERT_FALSE(scroll->isAutoScrolling());
    driver().stepWithDelta(0.05f);
    EXPECT_EQ(bar->getDisplayedOpacity(), 76);
    driver().stepWithDelta(0.1f);
    EXPECT_EQ(bar->getDisplayedOpacity(), 25);
    driver().stepWithDelta(0.05f);
    EXPECT_EQ(bar->getDisplayedOpacity(), 0);
    EXPECT_EQ(bar->getUpperHalfCircle()->getDisplayedOpacity(), 0);
}

TEST_F(ScrollViewBarTest, SwitchingAutoHideOffShowsTheBarOnlyWhenNothingCountsDown)
{
    ScrollView* scroll = makeScrollView(Size(400, 400), Size(400, 1200));
    ScrollViewBar* bar = scroll->getVerticalScrollBar();
    scroll->jumpToBottom();
    ASSERT_GT(bar->getAutoHideRemainingTime(), 0.0f);
    scroll->setScrollBarAutoHideEnabled(false);
    EXPECT_EQ(bar->getDisplayedOpacity(), 0);
    // Neither scrolling nor time changes it now.
    scroll->jumpToTop();
    driver().step(30);
    EXPECT_EQ(bar->getDisplayedOpacity(), 0);

    // Sizing a view counts its bars down once; after that, nothing counts.
    ScrollView* idle = makeScrollView(Size(400, 400), Size(400, 1200));
    driver().step(20);
    idle->setScrollBarOpacity(200);
    idle->setScrollBarAutoHideEnabled(false);
    EXPECT_EQ(idle->getVerticalScrollBar()->getDisplayedOpacity(), 200);
}

TEST_F(ScrollViewBarTest, AWidthOfSixHalvesTheScales)
{
    ScrollView* scroll = makeScrollView(Size(400, 400), Size(400, 1200));
    ScrollViewBar* bar = scroll->getVerticalScrollBar();
    EXPECT_FLOAT_EQ(bar->getWidth(), 12.0f);
    scroll->setScrollBarWidth(6.0f);
    EXPECT_FLOAT_EQ(bar->getBody()->getScaleX(), 0.5f);
    EXPECT_FLOAT_EQ(bar->getUpperHalfCircle()->getScaleX(), 0.5f);
    EXPECT_FLOAT_EQ(bar->getUpperHalfCircle()->getScaleY(), 0.5f);
    EXPECT_FLOAT_EQ(bar->getLowerHalfCircle()->getScaleX(), -0.5f);
    EXPECT_FLOAT_EQ(bar->getLowerHalfCircle()->getScaleY(), -0.5f);
    EXPECT_FLOAT_EQ(bar->getWidth(), 6.0f);
    EXPECT_EQ(bar->getColor(), ScrollViewBar::DEFAULT_COLOR);
}
} // namespace
} // namespace kite

namespace kite
{
namespace
{
// Width, height and colour type of a PNG given as base64 text.
struct PngHeader
{
    int width;
    int height;
    int colourType;
};

PngHeader headerOf(const char* base64)
{
    unsigned char* bytes = nullptr;
    const int length = base64Decode(reinterpret_cast<const unsigned char*>(base64),
                                    static_cast<unsigned int>(std::strlen(base64)), &bytes);
    PngHeader header{0, 0, -1};
    if (length > 26)
    {
        header.width = (bytes[16] << 24) | (bytes[17] << 16) | (bytes[18] << 8) | bytes[19];
        header.height = (bytes[20] << 24) | (bytes[21] << 16) | (bytes[22] << 8) | bytes[23];
        header.colourType = bytes[25];
    }
    std::free(bytes);
    return header;
}

TEST(ScrollImagesTest, TheBuiltInPicturesHaveTheirSizesAndKinds)
{
    const PngHeader halfCircle = headerOf(ui::kScrollBarHalfCircleImage);
    const PngHeader body = headerOf(ui::kScrollBarBodyImage);
    const PngHeader dot = headerOf(ui::kPageIndicatorDotImage);
    // Palette (3) for the bar's pictures, grey with alpha (4) for the dot.
    EXPECT_EQ(halfCircle.width, 12);
    EXPECT_EQ(halfCircle.height, 6);
    EXPECT_EQ(halfCircle.colourType, 3);
    EXPECT_EQ(body.width, 12);
    EXPECT_EQ(body.height, 1);
    EXPECT_EQ(body.colourType, 3);
    EXPECT_EQ(dot.width, 32);
    EXPECT_EQ(dot.height, 32);
    EXPECT_EQ(dot.colourType, 4);
}
} // namespace
} // namespace kite
