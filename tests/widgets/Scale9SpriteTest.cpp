// The nine-slice sprite: cap insets into centre rectangles as a table (thirds, clamps, trimmed and
// offset frames), switching between simple and slice, ".9.png" insets, polygon frames and copies.
#include "kite/widgets/Scale9Sprite.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/renderer/textures/TextureCache.h"
#include "kite/scene/sprites/SpriteFrame.h"
#include "tests/widgets/WidgetImages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kite
{
namespace
{
using ui::Scale9Sprite;

class Scale9SpriteTest : public test::WidgetImageTest
{
};

// Compares part by part within a thousandth, since the centres come out of float arithmetic. The
// checks are EXPECTs, so one call can report several wrong parts. A failure is reported at these
// lines, not the caller's, which is why the table test names its case with a trace.
void expectRectNear(const Rect& actual, const Rect& expected)
{
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-3f);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-3f);
    EXPECT_NEAR(actual.size.width, expected.size.width, 1e-3f);
    EXPECT_NEAR(actual.size.height, expected.size.height, 1e-3f);
}

TEST_F(Scale9SpriteTest, CapInsetsBecomeTheCentreRectangleOfTheTrimmedImage)
{
    // One row gives a frame and its cap insets, then the results. The insets are measured on the
    // untrimmed image, the centre on the trimmed part, so the two rectangles differ as soon as
    // something is trimmed away.
    struct Case
    {
        const char* name;
        Size untrimmed;
        Size trimmed;
        // Distance from the middle of the untrimmed image to the middle of the trimmed part, with
        // y pointing up, while the y of the rectangles runs down from the top.
        Vec2 offset;
        Rect insets;
        Rect centre;
        // Right and bottom insets stay in untrimmed measure: 100 - 30 - 40 = 30 for both trimmed
        // 40 x 40 rows, wherever the trimmed part sits.
        float insetRight;
        float insetBottom;
    };
    // In the off-centre row 20 units are trimmed per axis, 10 a side before the offset. On x the
    // left trim is 10 + 4 = 14, so 30 becomes 16; on y the top trim is 10 + 6 = 16, so 30 becomes
    // 14. In the last row the inset rectangle runs from -10 to 80 on the trimmed part and is cut
    // to 0 to 80.
    const std::vector<Case> cases = {
        {"no insets: the middle thirds", Size(90, 90), Size(90, 90), Vec2::ZERO, Rect::ZERO,
         Rect(30, 30, 30, 30), 30, 30},
        {"a size beyond the image is one point", Size(100, 100), Size(100, 100), Vec2::ZERO,
         Rect(10, 10, 200, 200), Rect(10, 10, 1, 1), 89, 89},
        {"an origin beyond the image is the edge", Size(100, 100), Size(100, 100), Vec2::ZERO,
         Rect(150, 120, 20, 30), Rect(0, 0, 20, 30), 80, 70},
        {"a trimmed, centred frame", Size(100, 100), Size(80, 80), Vec2::ZERO, Rect(30, 30, 40, 40),
         Rect(20, 20, 40, 40), 30, 30},
        {"a trimmed frame off centre", Size(100, 100), Size(80, 80), Vec2(4, -6), Rect(30, 30, 40, 40),
         Rect(16, 14, 40, 40), 30, 30},
        {"insets wider than the trimmed part are cut to it", Size(100, 100), Size(80, 80), Vec2::ZERO,
         Rect(0, 0, 90, 90), Rect(0, 0, 80, 80), 10, 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int w = static_cast<int>(c.trimmed.width);
        const int h = static_cast<int>(c.trimmed.height);
        // The pixels are plain white because only sizes are checked here; the texture is exactly
        // as large as the trimmed part.
        Texture2D* texture =
            test::makeTexture(w, h, std::vector<uint32_t>(static_cast<size_t>(w * h), 0xFFFFFFFF));
        SpriteFrame* frame = SpriteFrame::createWithTexture(texture, Rect(Vec2::ZERO, c.trimmed), false,
                                                            c.offset, c.untrimmed);
        Scale9Sprite* sprite = Scale9Sprite::createDefault();
        // An ASSERT ends the whole test, so a frame that fails to initialise also stops the rows
        // after it.
        ASSERT_TRUE(sprite->initWithSpriteFrameInsets(frame, c.insets));
        // A centre that is the whole image leaves a plain quad.
        const bool whole = c.centre.equals(Rect(Vec2::ZERO, c.trimmed));
        // Only the last row takes the quad branch, its centre being the full 80 x 80.
        EXPECT_EQ(sprite->getDrawMode(), whole ? Sprite::DrawMode::QUAD : Sprite::DrawMode::SLICE_9);
        expectRectNear(sprite->getCenterRect(), c.centre);
        EXPECT_NEAR(sprite->getInsetRight(), c.insetRight, 1e-3f);
        EXPECT_NEAR(sprite->getInsetBottom(), c.insetBottom, 1e-3f);

        // Simple and back keeps the insets and gives the same centre again.
        sprite->setRenderingType(Scale9Sprite::RenderingType::SIMPLE);
        EXPECT_EQ(sprite->getDrawMode(), Sprite::DrawMode::QUAD);
        sprite->setRenderingType(Scale9Sprite::RenderingType::SLICE);
        expectRectNear(sprite->getCenterRect(), c.centre);
    }
}

TEST_F(Scale9SpriteTest, APanelKeepsItsCornersWhenStretchedAndSimpleRenderingStretchesItWhole)
{
    Scale9Sprite* sprite = Scale9Sprite::createFromFile(panel);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getContentSize(), Size(90, 90));
    sprite->setPreferredSize(Size(600, 300));
    EXPECT_EQ(sprite->getContentSize(), Size(600, 300));
    // The 4 x 4 grid: corner columns and rows stay 30 wide.
    const PolygonInfo& polygon = sprite->getPolygonInfo();
    // Stops the test before the vertices are indexed up to 15.
    ASSERT_EQ(polygon.triangles.vertCount, 16);
    // Vertices run along x first, four to a row from the bottom left. The second column stands at
    // 30, the third at 600 - 30 = 570, and index 15 is the opposite corner.
    EXPECT_EQ(polygon.triangles.verts[1].vertices, Vec3(30, 0, 0));
    EXPECT_EQ(polygon.triangles.verts[2].vertices, Vec3(570, 0, 0));
    EXPECT_EQ(polygon.triangles.verts[15].vertices, Vec3(600, 300, 0));

    sprite->setScale9Enabled(false);
    EXPECT_EQ(sprite->getDrawMode(), Sprite::DrawMode::QUAD);
    EXPECT_FALSE(sprite->isStretchEnabled());
    sprite->setScale9Enabled(true);
    EXPECT_EQ(sprite->getDrawMode(), Sprite::DrawMode::SLICE_9);
    // No insets were set on this sprite so far, so switching back gives the middle thirds of 90
    // again.
    expectRectNear(sprite->getCenterRect(), Rect(30, 30, 30, 30));

    // A re-initialised sprite keeps the insets it had.
    sprite->setCapInsets(Rect(10, 20, 30, 40));
    // This call passes no insets, so the four distinct values set just before can only come from
    // the sprite itself.
    ASSERT_TRUE(sprite->initWithFile(quarters));
    EXPECT_EQ(sprite->getCapInsets(), Rect(10, 20, 30, 40));
}

TEST_F(Scale9SpriteTest, ANinePatchImageHidesItsBorderAndItsOwnInsetsWin)
{
    // The insets passed here must lose to those drawn in the image, which the check on the cap
    // insets below shows.
    Scale9Sprite* sprite = Scale9Sprite::createWithInsets(Rect(1, 1, 2, 2), patch);
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->isNinePatch());
    const Rect& rect = sprite->getTextureRect();
    EXPECT_FLOAT_EQ(rect.origin.x, 1.3f);
    EXPECT_FLOAT_EQ(rect.origin.y, 1.3f);
    EXPECT_EQ(rect.size, Size(30, 30));
    EXPECT_EQ(sprite->getContentSize(), Size(30, 30));
    // The parser measures on the image with its border; the sprite measures without it.
    EXPECT_EQ(sprite->getCapInsets(), Rect(10, 10, 10, 10));

    // An ordinary image is no nine-patch.
    EXPECT_FALSE(Scale9Sprite::createFromFile(panel)->isNinePatch());
}

TEST_F(Scale9SpriteTest, APolygonFrameIgnoresRenderingChanges)
{
    // The sheet has to be loaded first, because the sprite below looks its frame up by name.
    loadSheet("sheet_v3.plist");
    Scale9Sprite* sprite = Scale9Sprite::createFromSpriteFrameName("poly_v3.png");
    ASSERT_NE(sprite, nullptr);
    // The rest means something only for a polygon frame; on the panel above the same switch does
    // change the draw mode.
    ASSERT_EQ(sprite->getDrawMode(), Sprite::DrawMode::POLYGON);
    sprite->setRenderingType(Scale9Sprite::RenderingType::SIMPLE);
    sprite->setScale9Enabled(false);
    EXPECT_EQ(sprite->getRenderingType(), Scale9Sprite::RenderingType::SLICE);
    EXPECT_TRUE(sprite->isStretchEnabled());
    EXPECT_EQ(sprite->getDrawMode(), Sprite::DrawMode::POLYGON);

    ::testing::internal::CaptureStdout();
    // An EXPECT rather than an ASSERT, so that the test goes on to the next statement, which ends
    // the capture of standard output.
    EXPECT_EQ(Scale9Sprite::createFromSpriteFrameName("no_such_frame.png"), nullptr);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("Could not allocate Scale9Sprite()"),
              std::string::npos);
}

TEST_F(Scale9SpriteTest, ACopyShowsTheSameFrameWithTheSameInsetsAndLook)
{
    Scale9Sprite* model = Scale9Sprite::createFromFile(panel);
    model->setCapInsets(Rect(20, 25, 50, 40));
    model->setPreferredSize(Size(200, 150));
    model->setPosition(Vec2(7, 8));
    model->setRotation(30);
    model->setColor(Color3B(100, 150, 200));
    model->setOpacity(120);
    // The target starts without the panel or its insets, so what it shows afterwards came through
    // the copy.
    Scale9Sprite* copy = Scale9Sprite::createDefault();
    model->copyTo(copy);
    EXPECT_EQ(copy->getTexture(), model->getTexture());
    EXPECT_EQ(copy->getCapInsets(), Rect(20, 25, 50, 40));
    expectRectNear(copy->getCenterRect(), model->getCenterRect());
    EXPECT_EQ(copy->getContentSize(), Size(200, 150));
    EXPECT_EQ(copy->getPosition(), Vec2(7, 8));
    EXPECT_FLOAT_EQ(copy->getRotation(), 30);
    EXPECT_EQ(copy->getColor(), Color3B(100, 150, 200));
    EXPECT_EQ(copy->getOpacity(), 120);
    // The source size stays 90 x 90 although the copy is stretched to 200 x 150; the two are kept
    // apart.
    EXPECT_EQ(copy->getUntrimmedSize(), Size(90, 90));
}
} // namespace
} // namespace kite
