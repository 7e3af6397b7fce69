// The director's statistics overlay and the character-map label it is drawn with: the glyph strip
// built into the program, cells and quads of kite::LabelAtlas, when the texts change, rebuilding
// for another content scale factor, and what it looks like.
#include "kite/director/Director.h"
#include "kite/director/StatsImage.h"
#include "kite/renderer/textures/Image.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/renderer/textures/TextureAtlas.h"
#include "kite/renderer/textures/TextureCache.h"
#include "kite/scene/Layer.h"
#include "kite/scene/Scene.h"
#include "kite/scene/text/LabelAtlas.h"
#include "tests/support/ImageFixtures.h"
#include "tests/text/TextTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace kite
{
namespace
{
// Checks the statistics overlay from the bottom up: first the decoded glyph strip, then the quads
// LabelAtlas cuts from a sheet, then the director's three labels over a run of frames, and last
// their rendered picture. The label tests set up their own texture and look at the quads directly
// through a subclass. The overlay tests turn the statistics on before the scene runs, then advance
// the director with chosen frame lengths, so each expected text follows from the frames stepped so
// far. A label getter is useful only after the first step, when the labels exist.
TEST(StatsImageTest, IsAStripOfCellsOnATransparentGround)
{
    auto* image = new Image();
    ASSERT_TRUE(image->initWithImageData(kStatsImagePng, static_cast<ssize_t>(kStatsImagePngSize)));
    EXPECT_EQ(image->getWidth(), 999);
    EXPECT_EQ(image->getHeight(), 54);
    ASSERT_EQ(image->getRenderFormat(), PixelFormat::RGBA8888);
    const unsigned char* pixels = image->getData();
    // Rows are 999 pixels of 4 bytes, and the last byte of a pixel is its alpha.
    auto alpha = [&](int x, int y) { return pixels[(y * 999 + x) * 4 + 3]; };
    // 81 cells of 12 x 32 from the top-left; nothing outside them.
    int outside = 0;
    for (int y = 0; y < 54; ++y)
    {
        for (int x = 0; x < 999; ++x)
        {
            // The cells end at column 81 * 12 = 972, so the last 27 columns and the rows from 32
            // to 53 have to be fully transparent.
            if ((x >= 81 * 12 || y >= 32) && alpha(x, y) != 0)
            {
                ++outside;
            }
        }
    }
    EXPECT_EQ(outside, 0);
    // Every cell has a light glyph on a dark edge.
    for (int cell = 0; cell < 81; ++cell)
    {
        int light = 0;
        int dark = 0;
        for (int y = 0; y < 32; ++y)
        {
            for (int x = cell * 12; x < cell * 12 + 12; ++x)
            {
                const unsigned char* p = pixels + (y * 999 + x) * 4;
                // Only red is read. The alpha test matters most for the dark count, as a
                // transparent pixel with zero colour would otherwise pass for a dark edge.
                light += p[3] > 0 && p[0] > 128 ? 1 : 0;
                dark += p[3] > 0 && p[0] == 0 ? 1 : 0;
            }
        }
        EXPECT_GT(light, 0) << "cell " << cell;
        EXPECT_GT(dark, 0) << "cell " << cell;
    }
    image->release();
}

// Shows the quads it fills.
class InspectedLabelAtlas : public LabelAtlas
{
public:
    // The label comes back without text or texture; call initWithStringAndTexture before reading
    // its quads.
    static InspectedLabelAtlas* create()
    {
        auto* label = new InspectedLabelAtlas();
        label->autorelease();
        return label;
    }
    const V3F_C4B_T2F_Quad& quad(int i) const { return _textureAtlas->getQuads()[i]; }
    ssize_t quadsInUse() const { return _textureAtlas->getTotalQuads(); }
};

class LabelAtlasTest : public test::TextGLTest
{
protected:
    // Makes an opaque white sheet, writes it to the scratch folder and loads it through the
    // director's texture cache. The sheet needs no glyphs, since the tests compare coordinates and
    // colours and never look at pixels.
    Texture2D* cells(int width, int height)
    {
        const test::Bytes png =
            test::encodeRgbaPng(width, height, test::Bytes(size_t(width * height * 4), 255));
        test::writeFile(dir / "cells.png", std::string(png.begin(), png.end()));
        return director->getTextureCache()->addImage(dir / "cells.png");
    }
};

TEST_F(LabelAtlasTest, OneQuadPerByteOnOneLine)
{
    InspectedLabelAtlas* label = InspectedLabelAtlas::create();
    ASSERT_TRUE(label->initWithStringAndTexture("12.5/", cells(120, 64), 12, 32, '.'));
    // Five bytes at 12 points each give a width of 60, and the height is that of one cell.
    EXPECT_EQ(label->getContentSize(), Size(60, 32));
    EXPECT_EQ(label->getQuadsToDraw(), 5);
    EXPECT_EQ(label->quadsInUse(), 5);
    EXPECT_EQ(label->getDescription(), "<LabelAtlas | Tag = -1, Label = '12.5/'>");

    // Ten cells a row. "1" (code 49) is cell 3, "/" cell 1; "-", below ".", wraps round to cell 255:
    // row 25, column 5.
    label->setString("1/-");
    EXPECT_EQ(label->getContentSize(), Size(36, 32));
    EXPECT_EQ(label->getQuadsToDraw(), 3);
    // Offsets are cell / 10 across and row * 32 / 64 down. Cell 3 starts at 36 / 120 = 0.3, and
    // row 25 starts at 25 * 32 / 64 = 12.5, far outside the 0 to 1 range of the texture: the
    // coordinates are not clamped.
    struct Cell
    {
        float left;
        float top;
    } expected[] = {{0.3f, 0.0f}, {0.1f, 0.0f}, {0.5f, 12.5f}};
    for (int i = 0; i < 3; ++i)
    {
        const V3F_C4B_T2F_Quad& quad = label->quad(i);
        EXPECT_FLOAT_EQ(quad.tl.texCoords.u, expected[i].left) << i;
        // One cell spans 12 / 120 = 0.1 of the width and 32 / 64 = 0.5 of the height.
        EXPECT_FLOAT_EQ(quad.tr.texCoords.u, expected[i].left + 0.1f) << i;
        EXPECT_FLOAT_EQ(quad.tl.texCoords.v, expected[i].top) << i;
        EXPECT_FLOAT_EQ(quad.bl.texCoords.v, expected[i].top + 0.5f) << i;
        EXPECT_EQ(quad.bl.vertices, Vec3(12.0f * i, 0, 0)) << i;
        EXPECT_EQ(quad.tr.vertices, Vec3(12.0f * (i + 1), 32, 0)) << i;
    }

    // An empty text drops the width to 0 but keeps the height of one line.
    label->setString("");
    EXPECT_EQ(label->getContentSize(), Size(0, 32));
    EXPECT_EQ(label->getQuadsToDraw(), 0);
}

TEST_F(LabelAtlasTest, CellsAreCutInPixelsOfTheContentScaleFactor)
{
    // The factor is set before the label is made. A cell of 12 points then covers 24 pixels, so a
    // 120 pixel row holds 5 cells instead of 10, and "/" in cell 1 runs from pixel 24 to 48.
    director->setContentScaleFactor(2.0f);
    InspectedLabelAtlas* label = InspectedLabelAtlas::create();
    ASSERT_TRUE(label->initWithStringAndTexture("/", cells(120, 64), 12, 32, '.'));
    EXPECT_EQ(label->getItemsPerRow(), 5);
    EXPECT_FLOAT_EQ(label->quad(0).tl.texCoords.u, 24.0f / 120.0f);
    EXPECT_FLOAT_EQ(label->quad(0).tr.texCoords.u, 48.0f / 120.0f);
}

TEST_F(LabelAtlasTest, ColourIsWrittenIntoEveryQuad)
{
    InspectedLabelAtlas* label = InspectedLabelAtlas::create();
    ASSERT_TRUE(label->initWithStringAndTexture("//", cells(120, 64), 12, 32, '.'));
    // With this off, the opacity goes into alpha alone and the colour bytes stay as given.
    label->setOpacityModifyRGB(false);
    label->setColor(Color3B(200, 100, 50));
    label->setOpacity(128);
    EXPECT_EQ(label->quad(1).tr.colors, Color4B(200, 100, 50, 128));
    // With it on, the opacity also darkens the colour, so red must fall below 200. The check
    // leaves the exact rounding open.
    label->setOpacityModifyRGB(true);
    label->setColor(Color3B(200, 100, 50));
    EXPECT_EQ(label->quad(0).bl.colors.a, 128);
    EXPECT_LT(label->quad(0).bl.colors.r, 200);
}

class StatsOverlayTest : public test::TextGLTest
{
protected:
    void SetUp() override
    {
        test::TextGLTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function. Without this check
        // the code below would go on with a director that is still null.
        if (HasFatalFailure())
        {
            return;
        }
        director->setDisplayStats(true);
        director->runWithScene(Scene::create());
    }

    // Gives an empty string while there is no label, so a comparison fails cleanly instead of
    // following a null pointer.
    std::string fps() const { return director->getFPSLabel() ? director->getFPSLabel()->getString() : ""; }
};

TEST_F(StatsOverlayTest, FrameRateTextChangesOnlyAfterMoreThanHalfASecond)
{
    // The first frame after the start has no length.
    driver().stepWithDelta(0.125f);
    ASSERT_NE(director->getFPSLabel(), nullptr);
    EXPECT_EQ(fps(), "00.0");
    EXPECT_EQ(director->getDrawnBatchesLabel()->getString(), "000");
    // 0.125 is exact in binary, so four steps add up to precisely 0.5 with no rounding to blur the
    // boundary.
    for (int i = 0; i < 4; ++i)
    {
        driver().stepWithDelta(0.125f);
    }
    // Exactly half a second: not yet.
    EXPECT_EQ(fps(), "00.0");
    driver().stepWithDelta(0.125f);
    // The zero-length first frame counts too: 6 frames over 5 * 0.125 = 0.625 seconds is 9.6. Only
    // the part up to the slash is compared.
    EXPECT_EQ(fps().substr(0, 6), "9.6 / ");
    const std::string shown = fps();
    // The sum has started again from zero, so another 0.125 seconds leaves the text alone.
    driver().stepWithDelta(0.125f);
    EXPECT_EQ(fps(), shown);
}

TEST_F(StatsOverlayTest, SixtyFramesOverHalfASecondAndABit)
{
    driver().stepWithDelta(0.0f);
    // Together with the zero-length frame this makes 59 frames and 58 * 0.008 = 0.464 seconds,
    // still under the limit.
    for (int i = 0; i < 58; ++i)
    {
        driver().stepWithDelta(0.008f);
    }
    EXPECT_EQ(fps(), "00.0");
    // The sixtieth frame brings the sum to 0.510 seconds, and 60 / 0.510 = 117.6.
    driver().stepWithDelta(0.046f);
    EXPECT_EQ(fps().substr(0, 8), "117.6 / ");
}

TEST_F(StatsOverlayTest, CountsAreShownWhenTheyChange)
{
    // An empty scene draws nothing: the texts keep their placeholders.
    driver().step(2);
    EXPECT_EQ(director->getDrawnBatchesLabel()->getString(), "000");
    EXPECT_EQ(director->getDrawnVerticesLabel()->getString(), "00000");
    director->getRunningScene()->addChild(
        LayerColor::createWithColorAndSize(Color4B(255, 0, 0, 255), 10, 10));
    driver().step();
    // One colour layer is one call with four vertices. The overlay's own labels are not in these
    // counts, or the empty scene above would not have kept its placeholders.
    EXPECT_EQ(director->getDrawnBatchesLabel()->getString(), "GL calls:     1");
    EXPECT_EQ(director->getDrawnVerticesLabel()->getString(), "GL verts:     4");
}

TEST_F(StatsOverlayTest, AnotherContentScaleFactorRebuildsTheLabelsWithTheirTexts)
{
    driver().step(40);
    const std::string shown = fps();
    // Kept only to compare addresses; the old label may be gone after the next step, so it must
    // not be dereferenced.
    LabelAtlas* before = director->getFPSLabel();
    director->setContentScaleFactor(2.0f);
    driver().step();
    ASSERT_NE(director->getFPSLabel(), before);
    EXPECT_EQ(fps(), shown);
    // The scale of 1 / 2 cancels the content scale factor, and the lines sit 11 points apart.
    EXPECT_EQ(director->getFPSLabel()->getScale(), 0.5f);
    EXPECT_EQ(director->getDrawnBatchesLabel()->getPosition(), Vec2(0, 11));
    EXPECT_EQ(director->getDrawnVerticesLabel()->getPosition(), Vec2(0, 22));

    director->setContentScaleFactor(3.0f);
    driver().step();
    // Line positions are whole points. A spacing of 22 pixels fits both factors: 22 / 2 = 11, and
    // 22 / 3 = 7.33 is cut to 7, with the next line at 14.
    EXPECT_EQ(director->getDrawnBatchesLabel()->getPosition(), Vec2(0, 7));
    EXPECT_EQ(director->getDrawnVerticesLabel()->getPosition(), Vec2(0, 14));
}
} // namespace
} // namespace kite

namespace kite
{
namespace
{
class StatsOverlayGoldenTest : public test::PixelStageGLTest
{
protected:
    int stageWidth() const override { return 192; }
    int stageHeight() const override { return 96; }
};

TEST_F(StatsOverlayGoldenTest, ThreeLinesInTheBottomLeftCorner)
{
    Director* director = Director::getInstance();
    director->setProjection(Director::Projection::_2D);
    director->setDisplayStats(true);
    Scene* scene = Scene::create();
    scene->addChild(LayerColor::createWithColorAndSize(Color4B(40, 90, 160, 255), 192, 96));
    director->runWithScene(scene);
    // The labels have to exist before a text can be put into one, hence these frames first.
    driver().step(2);
    // Fixed texts: the frame rate depends on the run, and the counts stay as they are.
    director->getFPSLabel()->setString("60.0 / 0.017");
    // Draws the fixed text. The backdrop is the scene's single draw, which gives the count of 1
    // below.
    driver().step();
    EXPECT_EQ(director->getDrawnBatchesLabel()->getString(), "GL calls:     1");
    EXPECT_TRUE(frameMatchesGolden("text_statistics_overlay", test::GoldenTolerance::text()));
}
} // namespace
} // namespace kite
