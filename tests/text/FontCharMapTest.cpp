// kite::FontCharMap: the three ways to make one, the cells of its atlas, and what it refuses.
#include "kite/scene/text/FontCharMap.h"

#include "kite/renderer/textures/Texture2D.h"
#include "kite/renderer/textures/TextureCache.h"
#include "kite/scene/text/FontAtlas.h"
#include "kite/scene/text/FontAtlasCache.h"
#include "tests/support/ImageFixtures.h"
#include "tests/text/TextTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace kite
{
namespace
{
// Builds character-map fonts from images, textures and property lists and checks the letters that
// come out. Most tests follow the same path: write an opaque PNG into the fixture's directory,
// make a font from it, call createFontAtlas, then look letters up by code and compare the cell's
// position and size. The tests release the atlases they make themselves, but not the fonts or the
// atlases that come from FontAtlasCache. Expected positions depend on the director's content scale
// factor, so the test that changes it does so before it loads its texture.
class FontCharMapTest : public test::TextGLTest
{
protected:
    std::string writeImage(const std::string& name, int width, int height)
    {
        // Four bytes a pixel, all 255, give an opaque white picture. The tests look at where cells
        // lie and not at what is drawn in them, so the content can be uniform.
        const test::Bytes png =
            test::encodeRgbaPng(width, height, test::Bytes(size_t(width * height * 4), 255));
        test::writeFile(dir / name, std::string(png.begin(), png.end()));
        return dir / name;
    }
};

TEST_F(FontCharMapTest, CellsAreNumberedRowByRowFromTheStartCharacter)
{
    // 16 x 16 cells in 256 x 64, plus a partial column (and row) that are left out.
    const std::string image = writeImage("digits.png", 256 + 10, 64 + 5);
    // 266 / 16 gives 16 whole columns and 69 / 16 gives 4 whole rows, so the map has 64 cells and,
    // starting at 32, covers the codes 32 to 95.
    FontCharMap* font = FontCharMap::createWithFile(image, 16, 16, 32);
    ASSERT_NE(font, nullptr);
    FontAtlas* atlas = font->createFontAtlas();
    EXPECT_EQ(atlas->getLetterDefinitions().size(), 64u);
    EXPECT_EQ(atlas->getLineHeight(), 16.0f);
    FontLetterDefinition def;
    // Code 95 is cell 95 - 32 = 63, the last one: row 63 / 16 = 3 and column 15, so U is 15 * 16 =
    // 240 and V is 3 * 16 = 48.
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(95, def));
    EXPECT_EQ(def.U, 240.0f);
    EXPECT_EQ(def.V, 48.0f);
    // Code 48 is cell 16, the first of the second row. It shows that numbering wraps after 16
    // whole columns and does not count the 10 leftover pixels as a column.
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(48, def));
    EXPECT_EQ(def.U, 0.0f);
    EXPECT_EQ(def.V, 16.0f);
    EXPECT_FALSE(atlas->getLetterDefinitionForChar(96, def));
    EXPECT_NE(atlas->getTexture(0), nullptr);
    atlas->release();
}

TEST_F(FontCharMapTest, CellsAreInPointsAndAdvancesInPixels)
{
    // Has to come before the texture and the font are made, because the expected numbers below are
    // for a factor of 2.
    director->setContentScaleFactor(2.0f);
    Texture2D* texture = director->getTextureCache()->addImage(writeImage("cells.png", 64, 16));
    FontCharMap* font = FontCharMap::createWithTexture(texture, 16, 16, 'a');
    FontAtlas* atlas = font->createFontAtlas();
    FontLetterDefinition def;
    // 'b' is the second cell and starts at pixel 16. With a factor of 2 its U is 16 / 2 = 8 points
    // and its sides are 8 points, while the advance keeps the full 16 pixels.
    ASSERT_TRUE(atlas->getLetterDefinitionForChar('b', def));
    EXPECT_EQ(def.width, 8.0f);
    EXPECT_EQ(def.height, 8.0f);
    EXPECT_EQ(def.U, 8.0f);
    EXPECT_EQ(def.xAdvance, 16);
    atlas->release();
}

TEST_F(FontCharMapTest, OnlyCellsWithinTheBoundAndWithCharacterCodesGetLetters)
{
    // One row per image and start code. The letters expected are the cells that pass both limits:
    // at most 65536 cells, and a code from 0 to 0x10FFFF.
    struct Case
    {
        const char* name;
        // The start is signed so that a map can begin below zero. With -2, cells 0 and 1 would
        // have the codes -2 and -1 and are dropped, and cell 2 becomes code 0 at U = 2 * 16 = 32.
        int width, height, cell, start;
        size_t letters;
        char32_t firstCode; // of the first letter made, whose cell is `firstCell`
        int firstCell;
        const char* logged; // empty when nothing is left out
    };
    const Case cases[] = {
        {"every cell a letter", 64, 16, 16, 32, 4, 32, 0, ""},
        {"more cells than a map may have", 300, 300, 1, 0, 65536, 0, 0,
         "24464 of the 90000 cells (300 x 300)"},
        {"codes past U+10FFFF", 64, 16, 16, 0x10FFFE, 2, 0x10FFFE, 0, "2 of the 4 cells (4 x 1)"},
        {"codes below zero", 64, 16, 16, -2, 2, 0, 2, "2 of the 4 cells (4 x 1)"},
    };
    for (const Case& c : cases)
    {
        // The row's index goes into the file name, so each case has a picture of its own and
        // cannot meet one that an earlier case left under the same path.
        const std::string image = writeImage("map-" + std::to_string(&c - cases) + ".png", c.width, c.height);
        FontCharMap* font = FontCharMap::createWithFile(image, c.cell, c.cell, c.start);
        ASSERT_NE(font, nullptr) << c.name;
        ::testing::internal::CaptureStdout();
        // Only this call runs under the capture, so the log holds what making the atlas prints.
        // GoogleTest allows one stdout capture at a time, so it has to end before the next round
        // starts one.
        FontAtlas* atlas = font->createFontAtlas();
        const std::string log = ::testing::internal::GetCapturedStdout();
        ASSERT_NE(atlas, nullptr) << c.name;
        EXPECT_EQ(atlas->getLetterDefinitions().size(), c.letters) << c.name;
        for (const auto& [code, def] : atlas->getLetterDefinitions())
        {
            // A negative code stored without a check would wrap to a huge unsigned value, such as
            // 0xFFFFFFFE for -2, and would fail here.
            EXPECT_LE(code, 0x10FFFFu) << c.name;
        }
        FontLetterDefinition def;
        ASSERT_TRUE(atlas->getLetterDefinitionForChar(c.firstCode, def)) << c.name;
        EXPECT_EQ(def.U, static_cast<float>(c.firstCell * c.cell)) << c.name;
        // An empty string means that nothing was left out, and then the log must not mention the
        // font class at all.
        if (*c.logged)
        {
            EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << ": " << log;
        }
        else
        {
            EXPECT_EQ(log.find("FontCharMap"), std::string::npos) << c.name << ": " << log;
        }
        atlas->release();
    }
}

TEST_F(FontCharMapTest, PropertyListsNameTheImageBesideThem)
{
    writeImage("maps/cells.png", 64, 16);
    test::writeFile(dir / "maps/cells.plist",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                    "<key>textureFilename</key><string>cells.png</string>"
                    "<key>itemWidth</key><integer>16</integer><key>itemHeight</key><integer>16</integer>"
                    "<key>firstChar</key><integer>48</integer></dict></plist>\n");
    // Names the same valid image but gives no itemWidth or itemHeight, so a refusal of this list
    // is down to the missing size and not to the picture.
    test::writeFile(dir / "maps/sizeless.plist",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                    "<key>textureFilename</key><string>cells.png</string></dict></plist>\n");
    FontCharMap* font = FontCharMap::createWithPlist(dir / "maps/cells.plist");
    ASSERT_NE(font, nullptr);
    FontAtlas* atlas = font->createFontAtlas();
    FontLetterDefinition def;
    // The 64 x 16 image has four cells from code 48, which are '0' to '3'. '4' is the first code
    // past the end.
    EXPECT_TRUE(atlas->getLetterDefinitionForChar('3', def));
    EXPECT_FALSE(atlas->getLetterDefinitionForChar('4', def));
    atlas->release();

    // Cells without a size, a missing image or list, and a null texture make no font.
    EXPECT_EQ(FontCharMap::createWithPlist(dir / "maps/sizeless.plist"), nullptr);
    EXPECT_EQ(FontCharMap::createWithPlist(dir / "maps/none.plist"), nullptr);
    EXPECT_EQ(FontCharMap::createWithFile(dir / "none.png", 16, 16, 48), nullptr);
    EXPECT_EQ(FontCharMap::createWithFile(dir / "maps/cells.png", 0, 16, 48), nullptr);
    EXPECT_EQ(FontCharMap::createWithFile(dir / "maps/cells.png", 16, -2, 48), nullptr);
    EXPECT_EQ(FontCharMap::createWithTexture(nullptr, 16, 16, 48), nullptr);
}

TEST_F(FontCharMapTest, CacheSharesCharacterMapAtlasesByTheirKeys)
{
    const std::string image = writeImage("cells.png", 64, 16);
    // The texture is loaded from the same image, so the two atlases below differ by the kind of
    // key, file name or texture, and not by the picture.
    Texture2D* texture = director->getTextureCache()->addImage(image);
    FontAtlas* byFile = FontAtlasCache::getFontAtlasCharMap(image, 16, 16, 48);
    FontAtlas* byTexture = FontAtlasCache::getFontAtlasCharMap(texture, 16, 16, 48);
    ASSERT_NE(byFile, nullptr);
    ASSERT_NE(byTexture, nullptr);
    EXPECT_NE(byFile, byTexture);
    EXPECT_EQ(FontAtlasCache::getFontAtlasCharMap(image, 16, 16, 48), byFile);
    EXPECT_EQ(FontAtlasCache::getFontAtlasCharMap(texture, 16, 16, 48), byTexture);
    // The start character is part of the key: 49 in place of 48 must not return the atlas whose
    // letters are numbered from 48.
    EXPECT_NE(FontAtlasCache::getFontAtlasCharMap(texture, 16, 16, 49), byTexture);
    EXPECT_EQ(FontAtlasCache::getFontAtlasCharMap(texture, 0, 16, 48), nullptr);
}
} // namespace
} // namespace kite
