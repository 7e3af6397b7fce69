// What the widgets draw against reference images: image views, nine-slice panels, loading bars (one half
// way through a progress action), and layouts clipped by stencil and by scissor.
#include "kite/scene/Layer.h"
#include "kite/scene/actions/ActionInterval.h"
#include "kite/widgets/ImageView.h"
#include "kite/widgets/Layout.h"
#include "kite/widgets/LoadingBar.h"
#include "kite/widgets/Scale9Sprite.h"
#include "tests/widgets/WidgetImages.h"

#include <gtest/gtest.h>

namespace kite
{
namespace
{
using ui::ImageView;
using ui::Layout;
using ui::LoadingBar;
using ui::Scale9Sprite;

// Each test builds widgets from the pictures its stage wrote to a scratch folder, adds them to the
// running scene, steps the driver and compares the resulting frame with a reference stored under
// its own name. A point is a pixel on the 640 x 480 stage, so the positions and sizes here can be
// read straight off the reference. Changing any of them changes the picture that the reference has
// to match.
class WidgetGoldenTest : public test::WidgetGoldenStage
{
protected:
    // Returns the node under its own type, so a widget's own setters can be chained on the call.
    // They then run with the node already in the scene, but before the frame is drawn.
    template <class T> T* place(T* node, float x, float y)
    {
        node->setPosition(Vec2(x, y));
        scene->addChild(node);
        return node;
    }
};

TEST_F(WidgetGoldenTest, ImageViewsPlainStretchedAndFlipped)
{
    place(ImageView::create(quarters), 90, 380);
    ImageView* stretched = place(ImageView::create(quarters), 300, 380);
    // Twice the picture's 100 x 60 on both axes, so each coloured quarter should cover 100 x 60.
    stretched->setContentSize(Size(200, 120));
    stretched->ignoreContentAdaptWithSize(false);
    place(ImageView::create(quarters), 520, 380)->setFlippedX(true);
    ImageView* upsideDown = place(ImageView::create(quarters), 90, 200);
    upsideDown->setScale(1.5f);
    upsideDown->setFlippedY(true);
    ImageView* sliced = place(ImageView::create(panel), 400, 170);
    // Stretched whole from 90 x 90 to 360 x 200, the 6-pixel corner checks would become 24 by
    // about 13 pixels; slicing shows in their staying square.
    sliced->setScale9Enabled(true);
    sliced->setContentSize(Size(360, 200));
    driver().step();
    EXPECT_TRUE(frameMatchesGolden("widgets_image_views"));
}

TEST_F(WidgetGoldenTest, NineSlicePanelsKeepTheirCornersAndANinePatchHidesItsBorder)
{
    place(Scale9Sprite::createFromFile(panel), 320, 310)->setPreferredSize(Size(600, 300));
    place(Scale9Sprite::createFromFile(patch), 170, 80)->setPreferredSize(Size(300, 120));
    Scale9Sprite* whole = place(Scale9Sprite::createFromFile(panel), 490, 80);
    // The contrast to the sliced panel: the whole picture is stretched, which turns the checks
    // into 16 x 8.
    whole->setRenderingType(Scale9Sprite::RenderingType::SIMPLE);
    whole->setPreferredSize(Size(240, 120));
    driver().step();
    EXPECT_TRUE(frameMatchesGolden("widgets_nine_slice_panels"));
}

TEST_F(WidgetGoldenTest, LoadingBarsCutFromEitherEndAndStretchedAsNineSlices)
{
    auto barAt = [this](float y, float percent)
    {
        LoadingBar* loading = LoadingBar::create();
        loading->loadTexture(bar);
        loading->setPercent(percent);
        return place(loading, 320, y);
    };
    barAt(420, 100);
    // A quarter of the 200-pixel bar is 50 pixels, exactly two of its 25-pixel segments, so a
    // wrong cut shows as a wrong colour.
    barAt(340, 25);
    barAt(260, 25)->setDirection(LoadingBar::Direction::RIGHT);
    LoadingBar* sliced = barAt(150, 40);
    sliced->setScale9Enabled(true);
    // The insets leave 30 pixels at each side and 5 above and below (30 + 140 + 30 = 200, 5 + 30 +
    // 5 = 40). The percent was set before the resize and has to hold: 40 percent of 300 is 120
    // pixels.
    sliced->setCapInsets(Rect(30, 5, 140, 30));
    sliced->setContentSize(Size(300, 60));
    LoadingBar* slicedRight = barAt(60, 40);
    slicedRight->setScale9Enabled(true);
    slicedRight->setDirection(LoadingBar::Direction::RIGHT);
    slicedRight->setContentSize(Size(300, 60));
    driver().step();
    EXPECT_TRUE(frameMatchesGolden("widgets_loading_bars"));
}

TEST_F(WidgetGoldenTest, AProgressActionHalfWay)
{
    LoadingBar* loading = LoadingBar::create();
    loading->loadTexture(bar);
    loading->ignoreContentAdaptWithSize(false);
    loading->setContentSize(Size(400, 60));
    loading->setPercent(0);
    place(loading, 320, 240)->runAction(ProgressTo::create(2.0f, 100.0f));
    // The frame that starts the action and its first tick take no time from it.
    driver().step(62);
    // 62 steps less the two that take no time leave 60 frames of 1/60 s, one second of the two. A
    // frame is worth about 0.83 percent, so being one off fails the tolerance.
    EXPECT_NEAR(loading->getPercent(), 50.0f, 0.01f);
    EXPECT_TRUE(frameMatchesGolden("widgets_progress_to_half_way"));
}

TEST_F(WidgetGoldenTest, LayoutsClippedByStencilAndByScissorAlsoOneInsideAnother)
{
    // Each layout holds a picture that spills over its top right corner.
    auto spilling = [this](Layout* layout)
    {
        ImageView* picture = ImageView::create(quarters);
        picture->setScale(2.0f);
        // Reads the layout's size, so the layout must be sized before this is called: 280 x 200
        // puts the picture at (260, 190).
        picture->setPosition(Vec2(layout->getContentSize().width - 20, layout->getContentSize().height - 10));
        layout->addChild(picture);
    };
    Layout* stencil = place(Layout::create(), 20, 250);
    stencil->setContentSize(Size(280, 200));
    stencil->setBackgroundImage(panel);
    stencil->setBackgroundImageNineSliceEnabled(true);
    // No clipping type is chosen here, so this layout covers the default one.
    stencil->setClippingEnabled(true);
    spilling(stencil);

    Layout* scissor = place(Layout::create(), 340, 250);
    scissor->setContentSize(Size(280, 200));
    scissor->setBackgroundGradientColors(Color3B(200, 60, 60), Color3B(60, 60, 200));
    scissor->setBackgroundColorType(Layout::BackgroundColorType::GRADIENT);
    scissor->setClippingType(Layout::ClippingType::SCISSOR);
    scissor->setClippingEnabled(true);
    spilling(scissor);

    Layout* outer = place(Layout::create(), 20, 20);
    outer->setContentSize(Size(600, 200));
    outer->setBackgroundGradientColors(Color3B(60, 160, 90), Color3B(20, 60, 40));
    outer->setBackgroundColorType(Layout::BackgroundColorType::GRADIENT);
    outer->setClippingType(Layout::ClippingType::SCISSOR);
    outer->setClippingEnabled(true);
    Layout* inner = Layout::create();
    inner->setContentSize(Size(300, 150));
    // From a lower left corner at (400, 110) the inner layout would reach (700, 260), past the
    // outer 600 x 200. Only 200 x 90 of it overlaps, so both clips matter.
    inner->setPosition(Vec2(400, 110));
    inner->setBackgroundImage(panel);
    inner->setBackgroundImageNineSliceEnabled(true);
    inner->setClippingType(Layout::ClippingType::SCISSOR);
    inner->setClippingEnabled(true);
    outer->addChild(inner);
    spilling(inner);

    driver().step();
    EXPECT_TRUE(frameMatchesGolden("widgets_layout_clipping"));
}
} // namespace
} // namespace kite
