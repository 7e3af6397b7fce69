// Bitmap fonts: the text and binary description parsers (records, key order, bounds), the
// configuration cache, kerning arrays, and the atlas made from a font.
#include "kite/scene/text/FontFNT.h"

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
// Feeds bitmap-font descriptions to the parser and checks the configuration, kerning and atlas
// made from them. The text form is written inline, while the binary form is put together from
// small helpers that emit little-endian numbers, character records and typed blocks. A description
// goes through BMFontConfiguration, either directly or through a cache keyed by file name, and
// FontFNT then joins it with its sheet to make an atlas. Tests that need a font write the sheet
// first, since a font whose sheet is missing is refused. The configuration cache outlives a single
// test, so the fixture purges it at the end of each one.
std::string le32(uint32_t v)
{
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

// Low byte first, as in le32. Signed values are cast to uint16_t by the caller, so -2 becomes
// 0xFFFE and is written as FE FF.
std::string le16(uint16_t v)
{
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// Writes one type byte, a four-byte length and the body. The length is the body's real size unless
// the caller claims another, which is how the tests make blocks that promise more than they hold.
// The value 0xFFFFFFFF means no claim, so it cannot itself be claimed.
std::string block(char type, const std::string& body, uint32_t claimed = 0xFFFFFFFF)
{
    return std::string(1, type) + le32(claimed == 0xFFFFFFFF ? static_cast<uint32_t>(body.size()) : claimed) +
           body;
}

// One character record of 20 bytes: a four-byte id, seven two-byte numbers and two closing zero
// bytes. The size matters, because records follow one another with nothing between them and a
// wrong length would shift all the later ones.
std::string charRecord(uint32_t id, uint16_t x, uint16_t y, uint16_t w, uint16_t h, int16_t xoffset,
                       int16_t yoffset, int16_t xadvance)
{
    return le32(id) + le16(x) + le16(y) + le16(w) + le16(h) + le16(static_cast<uint16_t>(xoffset)) +
           le16(static_cast<uint16_t>(yoffset)) + le16(static_cast<uint16_t>(xadvance)) +
           std::string(2, '\0');
}

class FontFNTTest : public test::TextGLTest
{
protected:
    // Purges first, while the base fixture is still up. Without this, a later test that writes
    // other text under the same path could be handed the old configuration.
    void TearDown() override
    {
        FontFNT::purgeCachedData();
        test::TextGLTest::TearDown();
    }

    // Returns the full path, so a test can write a description and pass it to the parser in one
    // expression.
    std::string write(const std::string& name, const std::string& bytes)
    {
        test::writeFile(dir / name, bytes);
        return dir / name;
    }

    // A 64 x 32 sheet next to the descriptions.
    void writeSheet()
    {
        const test::Bytes png = test::encodeRgbaPng(64, 32, test::Bytes(64 * 32 * 4, 255));
        write("sheet.png", std::string(png.begin(), png.end()));
    }
};

TEST_F(FontFNTTest, TextDescriptionsReadEveryRecordKind)
{
    // The second char record stands after the kerning record, and the chars count is already
    // behind it, so this also shows that records are taken line by line and not in fixed sections.
    const std::string path =
        write("font.fnt", "info face=\"Kite\" size=32 bold=0 padding=1,2,3,4 spacing=1,1\n"
                          "common lineHeight=40 base=30 scaleW=64 scaleH=32 pages=1\n"
                          "page id=0 file=\"sheet.png\"\n"
                          "chars count=2\n"
                          "char id=65 x=1 y=2 width=10 height=20 xoffset=-1 yoffset=3 xadvance=12\n"
                          "kerning first=65 second=86 amount=-3\n"
                          "char id=86 x=12 y=2 width=9 height=20 xoffset=0 yoffset=3 xadvance=11");
    BMFontConfiguration* config = BMFontConfiguration::create(path);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->_fontSize, 32);
    EXPECT_EQ(config->_padding.top, 1);
    EXPECT_EQ(config->_padding.right, 2);
    EXPECT_EQ(config->_padding.bottom, 3);
    EXPECT_EQ(config->_padding.left, 4);
    EXPECT_EQ(config->_commonHeight, 40);
    EXPECT_EQ(config->getAtlasName(), dir / "sheet.png");
    const BMFontDef& a = config->_fontDefDictionary.at(65);
    EXPECT_EQ(a.rect, Rect(1, 2, 10, 20));
    EXPECT_EQ(a.xOffset, -1);
    EXPECT_EQ(a.yOffset, 3);
    EXPECT_EQ(a.xAdvance, 12);
    // A pair is keyed by one 64-bit number with the first code in the upper half and the second in
    // the lower. The braces make 65 a 64-bit value, since shifting a 32-bit one by 32 is
    // undefined.
    EXPECT_EQ(config->_kerningDictionary.at(uint64_t{65} << 32 | 86), -3);
    // The last line counts without a final newline.
    ASSERT_EQ(config->_fontDefDictionary.count(86), 1u);
    EXPECT_EQ(config->_fontDefDictionary.at(86).xAdvance, 11);
    EXPECT_EQ(*config->getCharacterSet(), (std::set<unsigned int>{65, 86}));
}

TEST_F(FontFNTTest, CharacterKeysAreReadOnlyInTheirOrder)
{
    // Keys are looked for in the order id, x, y, width, height, offsets, advance, each from where
    // the last was found. In the first line width stands before x, so the search for it after y
    // fails and the reading of that record stops there.
    const std::string path =
        write("order.fnt", "char id=65 width=10 x=3 y=4 height=5 xoffset=1 yoffset=1 xadvance=9\n"
                           "char id=66 x=1 y=2 width=3\n"
                           "char x=1\n"
                           "char id=70000 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=70000\n");
    BMFontConfiguration* config = BMFontConfiguration::create(path);
    ASSERT_NE(config, nullptr);
    // "width=" before "x=" is never seen: the search only moves forward.
    const BMFontDef& shuffled = config->_fontDefDictionary.at(65);
    // Only x and y were read. Height does stand after y, but it comes after the failed width in
    // the search, so it keeps its zero, as does the advance.
    EXPECT_EQ(shuffled.rect, Rect(3, 4, 0, 0));
    EXPECT_EQ(shuffled.xAdvance, 0);
    // A missing key leaves the rest as they were.
    EXPECT_EQ(config->_fontDefDictionary.at(66).rect, Rect(1, 2, 3, 0));
    // Codes beyond 16 bits parse (advances clamp to 16 bits), records without an id do not.
    EXPECT_EQ(config->_fontDefDictionary.at(70000).xAdvance, 32767);
    EXPECT_EQ(*config->getCharacterSet(), (std::set<unsigned int>{65, 66, 70000}));
}

TEST_F(FontFNTTest, FilesWithoutTextGiveNoConfiguration)
{
    EXPECT_EQ(BMFontConfiguration::create(dir / "none.fnt"), nullptr);
    EXPECT_EQ(BMFontConfiguration::create(write("empty.fnt", "")), nullptr);
    // The length is passed because the string starts with a zero byte, at which a plain literal
    // would end. The file has 11 bytes, yet its text ends at that first zero, so it counts as
    // empty.
    EXPECT_EQ(BMFontConfiguration::create(write("zero.fnt", std::string("\0char id=1\n", 11))), nullptr);
    // Four bytes of binary header with no blocks after them are accepted, and give a configuration
    // without characters.
    BMFontConfiguration* header = BMFontConfiguration::create(write("header.fnt", std::string("BMF\3", 4)));
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->getCharacterSet()->empty());
}

TEST_F(FontFNTTest, BinaryDescriptionsReadTheirBlocksWithinTheFile)
{
    // The info block's fixed part: the font size starts at byte 0, low byte first, and the four
    // paddings are single bytes at 7 to 10 in the order top, right, bottom, left.
    std::string info(14, '\0');
    info[0] = 24;
    info[7] = 1;
    info[8] = 2;
    info[9] = 3;
    info[10] = 4;
    // Block 9 is a type the parser does not know. It stands before the characters and kernings, so
    // they can be found only if it is skipped by its stated length. The character block holds two
    // records of 20 bytes, and the kerning block one of 4 + 4 + 2 bytes.
    const std::string binary =
        std::string("BMF\3") + block(1, info) + block(2, le16(30) + std::string(13, '\0')) +
        block(3, std::string("sheet.png\0", 10)) + block(9, "skipped") +
        block(4, charRecord(65, 1, 2, 10, 20, -1, 3, 12) + charRecord(66, 12, 2, 9, 20, 0, 3, 11)) +
        block(5, le32(65) + le32(66) + le16(static_cast<uint16_t>(-2)));
    BMFontConfiguration* config = BMFontConfiguration::create(write("font.bin", binary));
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->_fontSize, 24);
    EXPECT_EQ(config->_padding.top, 1);
    EXPECT_EQ(config->_padding.left, 4);
    EXPECT_EQ(config->_commonHeight, 30);
    EXPECT_EQ(config->getAtlasName(), dir / "sheet.png");
    EXPECT_EQ(config->_fontDefDictionary.size(), 2u);
    EXPECT_EQ(config->_fontDefDictionary.at(65).rect, Rect(1, 2, 10, 20));
    EXPECT_EQ(config->_fontDefDictionary.at(65).xOffset, -1);
    EXPECT_EQ(config->_fontDefDictionary.at(66).xAdvance, 11);
    EXPECT_EQ(config->_kerningDictionary.at(uint64_t{65} << 32 | 66), -2);

    // Blocks and names that claim more than the file holds are read as far as the file goes.
    const std::string cut = std::string("BMF\3") + block(4, charRecord(67, 0, 0, 1, 1, 0, 0, 1) + "xx", 4000);
    BMFontConfiguration* truncated = BMFontConfiguration::create(write("cut.bin", cut));
    ASSERT_NE(truncated, nullptr);
    EXPECT_EQ(*truncated->getCharacterSet(), (std::set<unsigned int>{67}));
    // The name claims 500 bytes and has neither that many nor a closing zero, so it has to end
    // where the file does.
    BMFontConfiguration* name =
        BMFontConfiguration::create(write("name.bin", std::string("BMF\3") + block(3, "sheet.png", 500)));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->getAtlasName(), dir / "sheet.png");
}

TEST_F(FontFNTTest, ConfigurationsAreCachedByFileNameUntilPurged)
{
    const std::string path = write("font.fnt", "common lineHeight=40\nchar id=65 x=1\n");
    BMFontConfiguration* first = loadBMFontConfiguration(path);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(loadBMFontConfiguration(path), first);
    // The number is kept, and not the pointer, because the purge may free the object and a new one
    // may then get the same address. It has to be read before the purge for the same reason.
    const unsigned int id = first->getObjectId();
    FontFNT::purgeCachedData();
    BMFontConfiguration* again = loadBMFontConfiguration(path);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->getObjectId(), id);
}

TEST_F(FontFNTTest, KerningArraysPairEachLetterWithTheOneBefore)
{
    writeSheet();
    const std::string path = write("font.fnt", "common lineHeight=40\npage id=0 file=\"sheet.png\"\n"
                                               "char id=65 x=1\nkerning first=65 second=86 amount=-3\n");
    FontFNT* font = FontFNT::create(path);
    ASSERT_NE(font, nullptr);
    int count = 0;
    // Element i is the kerning between letters i - 1 and i. The pair 65, 86 is listed with -3, so
    // element 1 is -3, while 86, 65 is not listed and gives 0. Code 86 has no char record here, so
    // kerning does not depend on one.
    std::unique_ptr<int[]> kernings = font->getHorizontalKerningForTextUTF32(U"AVA", count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(kernings[0], 0);
    EXPECT_EQ(kernings[1], -3);
    EXPECT_EQ(kernings[2], 0);
    EXPECT_EQ(font->getHorizontalKerningForTextUTF32(U"", count), nullptr);
}

TEST_F(FontFNTTest, AtlasesTakeTheSheetAndScaleToTheRequestedSize)
{
    writeSheet();
    const std::string path =
        write("font.fnt", "info face=\"Kite\" size=32\ncommon lineHeight=40\npage id=0 file=\"sheet.png\"\n"
                          "char id=65 x=4 y=2 width=10 height=20 xoffset=-1 yoffset=3 xadvance=12\n"
                          "char id=70000 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1\n");
    director->setContentScaleFactor(2.0f);
    // The second argument moves every rectangle within the sheet and is in pixels, so at a factor
    // of 2 the offset (8, 4) becomes (4, 2) points.
    FontFNT* font = FontFNT::create(path, Vec2(8, 4));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getOriginalFontSize(), 32);
    FontAtlas* atlas = font->createFontAtlas();
    ASSERT_NE(atlas, nullptr);
    // The font still has its original size of 32, so the line height is the file's 40, not divided
    // by the content scale factor.
    EXPECT_EQ(atlas->getLineHeight(), 40.0f);
    ASSERT_NE(atlas->getTexture(0), nullptr);
    FontLetterDefinition def;
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(65, def));
    // The rectangle in points, moved by the offset in points; offsets and advance stay in pixels.
    EXPECT_EQ(def.U, 2.0f + 4.0f);
    EXPECT_EQ(def.V, 1.0f + 2.0f);
    EXPECT_EQ(def.width, 5.0f);
    EXPECT_EQ(def.height, 10.0f);
    EXPECT_EQ(def.offsetX, -1.0f);
    EXPECT_EQ(def.xAdvance, 12);
    // Codes beyond 16 bits get no letter.
    EXPECT_FALSE(atlas->getLetterDefinitionForChar(70000, def));
    atlas->release();

    // The line height scales with the requested size over the original one: 40 * 24 / 32 = 30. The
    // size is set before the next atlas is made, as the height is read from that new atlas.
    font->setFontSize(24);
    atlas = font->createFontAtlas();
    EXPECT_EQ(atlas->getLineHeight(), 30.0f);
    atlas->release();
}

TEST_F(FontFNTTest, FontsNeedTheirSheetAndAtlasesALineHeight)
{
    // The description itself is valid, so it is the missing sheet that makes the font fail.
    const std::string noSheet =
        write("nosheet.fnt", "common lineHeight=40\npage id=0 file=\"missing.png\"\nchar id=65 x=1\n");
    EXPECT_EQ(FontFNT::create(noSheet), nullptr);

    writeSheet();
    const std::string flat =
        write("flat.fnt", "common lineHeight=0\npage id=0 file=\"sheet.png\"\nchar id=65 x=1\n");
    // A line height of zero does not stop the font from being made. It fails one step later, at
    // the atlas, and the cache passes that null on to its caller.
    FontFNT* font = FontFNT::create(flat);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->createFontAtlas(), nullptr);
    EXPECT_EQ(FontAtlasCache::getFontAtlasFNT(flat), nullptr);
}

TEST_F(FontFNTTest, CacheSharesBitmapFontAtlasesByFileAndOffset)
{
    writeSheet();
    const std::string path =
        write("font.fnt", "common lineHeight=40\npage id=0 file=\"sheet.png\"\nchar id=65 x=1\n");
    FontAtlas* atlas = FontAtlasCache::getFontAtlasFNT(path);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(FontAtlasCache::getFontAtlasFNT(path), atlas);
    // The offset shifts every letter's rectangle, so an atlas made for another offset would show
    // the wrong part of the sheet and cannot be shared.
    EXPECT_NE(FontAtlasCache::getFontAtlasFNT(path, Vec2(2, 0)), atlas);
}
} // namespace
} // namespace kite
