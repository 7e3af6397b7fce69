// The loading bar: percentages clamped and kept, the cut from either end, nine-slice stretching, insets
// that undo a cut, the progress action, clones, and a bar at nothing.
#include "kite/widgets/LoadingBar.h"
#include "kite/scene/actions/ActionInterval.h"
#include "kite/scene/actions/ActionManager.h"
#include "kite/widgets/Scale9Sprite.h"
#include "tests/widgets/WidgetImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kite
{
namespace
{
using ui::LoadingBar;
using ui::Scale9Sprite;
using BarDirection = LoadingBar::Direction;

class LoadingBarTest : public test::WidgetImageTest
{
protected:
    // The bar is in the scene and shows the image at full length. The tests rely on the image
    // being 200 x 40, so that one percent is two points.
    LoadingBar* loadedBar()
    {
        LoadingBar* loading = LoadingBar::create();
        loading->loadTexture(bar);
        scene->addChild(loading);
        return loading;
    }
};

TEST_F(LoadingBarTest, PercentagesAreClampedAndKeptUntilTheBarHasALength)
{
    LoadingBar* empty = LoadingBar::create();
    EXPECT_EQ(empty->getPercent(), 100.0f);
    // Remembered so that the percentages set below can be shown to leave the renderer alone while
    // there is no image.
    const Rect before = empty->getBarRenderer()->getTextureRect();
    struct Case
    {
        float given;
        float stored;
    };
    // The value 37.5 comes twice so that setting the percentage already in force is covered too.
    for (const Case& c : std::vector<Case>{{150, 100}, {-5, 0}, {37.5f, 37.5f}, {37.5f, 37.5f}, {100, 100}})
    {
        empty->setPercent(c.given);
        EXPECT_EQ(empty->getPercent(), c.stored) << c.given;
    }
    EXPECT_EQ(empty->getTotalLength(), 0.0f);
    EXPECT_EQ(empty->getBarRenderer()->getTextureRect(), before) << "no length, nothing cut";

    // A percentage given before the image applies once it is there.
    empty->setPercent(25);
    empty->loadTexture(bar);
    EXPECT_EQ(empty->getTotalLength(), 200.0f);
    // 25 percent of 200 is 50. Loading the image has to apply the percentage kept from before,
    // without another call to setPercent.
    EXPECT_EQ(empty->getBarRenderer()->getTextureRect().size, Size(50, 40));
}

TEST_F(LoadingBarTest, SimpleModeCutsTheImageFromTheStartOfItsDirection)
{
    LoadingBar* loading = loadedBar();
    EXPECT_EQ(loading->getContentSize(), Size(200, 40));
    loading->setPercent(25);
    Scale9Sprite* renderer = loading->getBarRenderer();
    EXPECT_EQ(renderer->getTextureRect(), Rect(0, 0, 50, 40));
    EXPECT_EQ(renderer->getContentSize(), Size(50, 40)) << "cut, not squeezed";
    // The anchor is at the left end, so the fixed end stays in place while the cut changes the
    // width.
    EXPECT_EQ(renderer->getAnchorPoint(), Vec2(0, 0.5f));
    EXPECT_FALSE(renderer->isFlippedX());
    driver().step();
    EXPECT_EQ(renderer->getPosition(), Vec2(0, 20));

    loading->setDirection(BarDirection::RIGHT);
    EXPECT_EQ(renderer->getAnchorPoint(), Vec2(1, 0.5f));
    EXPECT_TRUE(renderer->isFlippedX());
    EXPECT_EQ(renderer->getPosition(), Vec2(200, 20));
    // The cut still takes the first 50 columns of the image. The mirroring and the anchor at the
    // right end make the bar grow from the right.
    EXPECT_EQ(renderer->getTextureRect(), Rect(0, 0, 50, 40));

    // Asked for a size of its own, the bar scales its image to it.
    loading->ignoreContentAdaptWithSize(false);
    loading->setContentSize(Size(400, 20));
    driver().step();
    // The scale comes from the sizes, 400 / 200 across and 20 / 40 up, and not from the cut width
    // of 50. The percentage is still shown by the cut alone.
    EXPECT_FLOAT_EQ(renderer->getScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(renderer->getScaleY(), 0.5f);
    EXPECT_EQ(renderer->getPosition(), Vec2(400, 10));
}

TEST_F(LoadingBarTest, NineSliceModeStretchesToItsShareOfTheLengthAfterUndoingACut)
{
    LoadingBar* loading = loadedBar();
    loading->setPercent(25);
    Scale9Sprite* renderer = loading->getBarRenderer();
    // Makes sure there is a cut to undo; without it the check for the whole image below would
    // prove nothing.
    ASSERT_EQ(renderer->getTextureRect().size.width, 50.0f);

    loading->setScale9Enabled(true);
    EXPECT_FALSE(loading->isIgnoreContentAdaptWithSize());
    EXPECT_EQ(renderer->getTextureRect(), Rect(0, 0, 200, 40)) << "the whole image again";
    EXPECT_EQ(renderer->getRenderingType(), Scale9Sprite::RenderingType::SLICE);
    // These insets leave 30 on the left and right and 10 above and below of the 200 x 40 image.
    // They reach to x 170, so they would not fit a texture still cut to 50.
    loading->setCapInsets(Rect(30, 10, 140, 20));
    EXPECT_EQ(renderer->getCapInsets(), Rect(30, 10, 140, 20));

    loading->setContentSize(Size(300, 60));
    loading->setPercent(40);
    driver().step();
    EXPECT_EQ(loading->getTotalLength(), 300.0f);
    // In this mode the bar is resized and not cut: 40 percent of 300 is 120, at the full height of
    // 60.
    EXPECT_EQ(renderer->getPreferredSize(), Size(120, 60));

    // Back to simple: the ignoring in force before comes back.
    loading->setScale9Enabled(false);
    EXPECT_TRUE(loading->isIgnoreContentAdaptWithSize());
    // Following the image again also discards the 300 x 60 set for the nine-slice mode.
    EXPECT_EQ(loading->getContentSize(), Size(200, 40));
}

TEST_F(LoadingBarTest, TheProgressActionDrivesTheBar)
{
    LoadingBar* loading = loadedBar();
    loading->setPercent(0);
    loading->runAction(ProgressTo::create(2.0f, 100.0f));
    // Gets the action going before the counted second. One frame is 1/120 of the two seconds,
    // about 0.83 percent, which the tolerance of 1 below covers.
    driver().step();
    driver().step(60); // a second, at the display link's rate
    EXPECT_NEAR(loading->getPercent(), 50.0f, 1.0f);
    EXPECT_NEAR(loading->getBarRenderer()->getTextureRect().size.width, 2.0f * loading->getPercent(), 1e-3f);
    // With the frames before it this makes 126, or 2.1 seconds, so the action has ended and must
    // have been removed from the manager.
    driver().step(65);
    EXPECT_NEAR(loading->getPercent(), 100.0f, 1e-3f);
    EXPECT_EQ(director->getActionManager()->countActionsOfTarget(loading), 0);
}

TEST_F(LoadingBarTest, AClonedBarShowsTheModelsShareOfTheWholeImage)
{
    LoadingBar* model = loadedBar();
    model->setPercent(25);
    model->setDirection(BarDirection::RIGHT);
    auto* copy = dynamic_cast<LoadingBar*>(model->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getPercent(), 25.0f);
    EXPECT_EQ(copy->getDirection(), BarDirection::RIGHT);
    // The model shows 50 of 200 when it is cloned. The copy must measure the whole image; taking
    // the cut for the image would give a length of 50 and cut it a second time.
    EXPECT_EQ(copy->getTotalLength(), 200.0f);
    EXPECT_EQ(copy->getVirtualRendererSize(), Size(200, 40));
    EXPECT_EQ(copy->getBarRenderer()->getTextureRect(), Rect(0, 0, 50, 40));
    EXPECT_TRUE(copy->getBarRenderer()->isFlippedX());
    EXPECT_EQ(copy->getTextureFileName(), bar);
}

TEST_F(LoadingBarTest, ABarAtNothingDrawsFinitelyInBothModes)
{
    LoadingBar* simple = loadedBar();
    // At zero the simple bar has a cut of no width and the sliced one a size of no width. A
    // division by either would put infinities or NaN into the vertices checked below.
    simple->setPercent(0);
    LoadingBar* sliced = loadedBar();
    sliced->setScale9Enabled(true);
    sliced->setPercent(0);
    // The polygons are read after a draw, so they are what the renderer really used.
    driver().step();
    for (LoadingBar* loading : {simple, sliced})
    {
        const PolygonInfo& polygon = loading->getBarRenderer()->getPolygonInfo();
        for (int i = 0; i < polygon.triangles.vertCount; ++i)
        {
            EXPECT_TRUE(std::isfinite(polygon.triangles.verts[i].vertices.x));
            EXPECT_TRUE(std::isfinite(polygon.triangles.verts[i].vertices.y));
        }
    }
}

// A trimmed frame (16 x 12 of a 20 x 16 image, offset (1, 1)): the bar shows its share of the whole
// image, column for column what a sprite of the frame shows (mirrored when growing from the right),
// and nothing of the sheet around the frame.
TEST_F(LoadingBarTest, ATrimmedFrameIsCutWithinItsRectangleAndKeepsItsPlace)
{
    loadSheet("sheet_v0.plist");
    struct Case
    {
        float percent;
        BarDirection direction;
    };
    const std::vector<Case> cases = {{100, BarDirection::LEFT},  {50, BarDirection::LEFT},
                                     {10, BarDirection::LEFT},   {85, BarDirection::LEFT},
                                     {100, BarDirection::RIGHT}, {50, BarDirection::RIGHT}};
    for (const Case& c : cases)
    {
        // Clears away the pair from the round before; the first round finds nothing to remove.
        scene->removeChildByTag(1);
        scene->removeChildByTag(2);
        LoadingBar* loading = LoadingBar::create();
        loading->loadTexture("pic_v0.png", ui::Widget::TextureSource::SPRITE_FRAME);
        loading->setDirection(c.direction);
        loading->setPercent(c.percent);
        loading->setAnchorPoint(Vec2::ZERO);
        loading->setPosition(Vec2(10, 10));
        scene->addChildWithTag(loading, 0, 1);
        Sprite* whole = Sprite::createWithSpriteFrameName("pic_v0.png");
        // The reference sprite is mirrored with the bar, so the same column can be compared in
        // both. It stands 40 higher, clear of the 16 rows of the bar.
        whole->setFlippedX(c.direction == BarDirection::RIGHT);
        whole->setAnchorPoint(Vec2::ZERO);
        whole->setPosition(Vec2(10, 50));
        scene->addChildWithTag(whole, 0, 2);
        driver().step();

        const test::RGBAImage frame = readFrame();
        // Whole columns of the untrimmed width of 20: 85 percent gives 17 and 10 percent gives 2.
        const int shown = static_cast<int>(20 * c.percent / 100);
        // A pixel away from both nodes serves as the background colour.
        const uint32_t empty = frame.at(90, 90);
        // The pixel is the middle of the sprite. If nothing were drawn, the comparison below would
        // find empty equal to empty and pass.
        ASSERT_NE(frame.at(20, height() - 50 - 8), empty) << "the sprite of the frame shows";
        // The loops cover the full 20 x 16, trimmed margin included, so a bar that shifts the
        // frame or shows its neighbours in the sheet is caught.
        for (int row = 0; row < 16; ++row)
        {
            for (int column = 0; column < 20; ++column)
            {
                // From the right, 50 percent means columns 10 to 19.
                const bool inShare =
                    c.direction == BarDirection::LEFT ? column < shown : column >= 20 - shown;
                // Rows of the read frame count from the top while positions count from the bottom.
                // The bar's top edge is at 10 + 16, so its row 0 is at height() - 26.
                const uint32_t barPixel = frame.at(10 + column, height() - 10 - 16 + row);
                const uint32_t expected = inShare ? frame.at(10 + column, height() - 50 - 16 + row) : empty;
                ASSERT_EQ(barPixel, expected)
                    << c.percent << "% from the " << (c.direction == BarDirection::LEFT ? "left" : "right")
                    << ", column " << column << ", row " << row;
            }
        }
    }
}
} // namespace
} // namespace kite
