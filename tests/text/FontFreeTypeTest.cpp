// kite::FontFreeType over DejaVu: the pinned hinting interpreter, shared font files, sizes, character
// maps, outlines, kerning, glyph collections, bitmaps of every layout FreeType hands out, and
// distance maps.
#include "kite/scene/text/FontFreeType.h"

#include "kite/core/base/AutoreleasePool.h"
#include "kite/core/files/FileUtils.h"
#include "kite/scene/text/FontAtlas.h"
#include "tests/text/TextTestSupport.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kite
{
namespace
{
// Runs FreeType fonts made from DejaVu Sans through sizes, character maps, kerning, outlines and
// atlas making, and checks the pixel helpers on small hand-made bitmaps. Fonts come from
// FontFreeType::create, which takes the size, the glyph collection and optionally an outline.
// Fonts of one file share its bytes, so the lifetime test empties the autorelease pool to count
// the holders exactly. For a face without a Unicode map the fixture patches a copy of the font in
// memory and writes it into the test's directory. Tests about the content scale factor set it
// before they create a font.
class FontFreeTypeTest : public test::TextGLTest
{
protected:
    // A copy of DejaVu Sans whose character-map records all claim another platform and encoding,
    // and whose glyphs have no names (from which FreeType would make a Unicode map), so the face has
    // no Unicode map.
    std::string fontWithCharmapsAs(uint16_t platform, uint16_t encoding)
    {
        std::string bytes = FileUtils::getInstance()->getStringFromFile(test::kDejaVuSans);
        // Font files store numbers high byte first. The casts to uint8_t matter where char is
        // signed: a byte such as 0xF0 would otherwise turn negative and spoil the upper bits.
        auto u16 = [&](size_t at)
        { return static_cast<unsigned>((uint8_t)bytes[at] << 8 | (uint8_t)bytes[at + 1]); };
        auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
        auto put16 = [&](size_t at, unsigned value)
        {
            bytes[at] = static_cast<char>(value >> 8);
            bytes[at + 1] = static_cast<char>(value & 0xFF);
        };
        // The table count stands at byte 4 of the file. The directory starts at byte 12 with 16
        // bytes a record: tag, checksum, offset and length, so a table's offset is at record + 8.
        const unsigned tables = u16(4);
        for (unsigned i = 0; i < tables; ++i)
        {
            const size_t record = 12 + 16 * i;
            if (bytes.compare(record, 4, "cmap") == 0)
            {
                const size_t cmap = u32(record + 8);
                // The number of encoding records is at cmap + 2 and the records start at cmap + 4,
                // 8 bytes each. The first two numbers of a record are the platform and the
                // encoding. The offset after them is left alone, so the maps themselves stay
                // readable.
                for (unsigned j = 0; j < u16(cmap + 2); ++j)
                {
                    put16(cmap + 4 + 8 * j, platform);
                    put16(cmap + 6 + 8 * j, encoding);
                }
            }
            if (bytes.compare(record, 4, "post") == 0)
            {
                // Sets the upper half of the table's version to 3, the version that carries no
                // glyph names. The values are patched in place, so no table moves and the offsets
                // in the directory stay right.
                put16(u32(record + 8), 3);
            }
        }
        const std::string path = dir / "recoded.ttf";
        test::writeFile(path, bytes);
        return path;
    }
};

TEST_F(FontFreeTypeTest, PinsTheTrueTypeInterpreterToVersion35)
{
    // Starts at 0, so the comparison cannot pass by chance if the library leaves the value unset.
    FT_UInt version = 0;
    ASSERT_EQ(FT_Property_Get(FontFreeType::getFTLibrary(), "truetype", "interpreter-version", &version), 0);
    EXPECT_EQ(version, static_cast<FT_UInt>(TT_INTERPRETER_VERSION_35));
}

TEST_F(FontFreeTypeTest, FontsOfOneFileShareItsBytesUntilTheLastGoes)
{
    FontFreeType* small = FontFreeType::create(test::kDejaVuSans, 12, GlyphCollection::DYNAMIC, nullptr);
    FontFreeType* large = FontFreeType::create(test::kDejaVuSans, 30, GlyphCollection::DYNAMIC, nullptr);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    // The fonts are created autoreleased. Taking a reference on each and then clearing the pool
    // leaves the test as the sole owner, so each release below destroys its font at once and the
    // count can be checked step by step.
    small->retain();
    large->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(FontFreeType::getCachedFontDataReferences(test::kDejaVuSans), 2u);
    small->release();
    EXPECT_EQ(FontFreeType::getCachedFontDataReferences(test::kDejaVuSans), 1u);
    large->release();
    EXPECT_EQ(FontFreeType::getCachedFontDataReferences(test::kDejaVuSans), 0u);

    // A file that is missing or no font gives no font and keeps nothing.
    test::writeFile(dir / "text.ttf", "not a font");
    EXPECT_EQ(FontFreeType::create(dir / "none.ttf", 12, GlyphCollection::DYNAMIC, nullptr), nullptr);
    EXPECT_EQ(FontFreeType::create(dir / "text.ttf", 12, GlyphCollection::DYNAMIC, nullptr), nullptr);
    EXPECT_EQ(FontFreeType::getCachedFontDataReferences(dir / "text.ttf"), 0u);
}

TEST_F(FontFreeTypeTest, SizeCountsTheContentScaleFactor)
{
    director->setContentScaleFactor(2.0f);
    FontFreeType* font = FontFreeType::create(test::kDejaVuSans, 20, GlyphCollection::DYNAMIC, nullptr);
    ASSERT_NE(font, nullptr);
    // A size of 20 at a factor of 2 asks FreeType for 20 * 2 = 40 pixels per em.
    EXPECT_EQ(font->getFontRef()->size->metrics.x_ppem, 40);
    const FT_Size_Metrics& metrics = font->getFontRef()->size->metrics;
    // FreeType's metrics are in 64ths of a pixel, so a shift by 6 gives whole pixels. The
    // descender is negative below the baseline, so subtracting it adds its depth, and the shift
    // comes after the subtraction so that only one rounding is made.
    EXPECT_EQ(font->getFontMaxHeight(), static_cast<int>((metrics.ascender - metrics.descender) >> 6));
    EXPECT_EQ(font->getFontAscender(), static_cast<int>(metrics.ascender >> 6));
}

TEST_F(FontFreeTypeTest, FallsBackToTheFirstCharacterMapWithAnEncoding)
{
    // Platform 1 with encoding 0 is Macintosh Roman, which FreeType reports as the Apple Roman
    // encoding. No Unicode map can be selected in this copy, so the font has to settle for that
    // one.
    FontFreeType* font =
        FontFreeType::create(fontWithCharmapsAs(1, 0), 12, GlyphCollection::DYNAMIC, nullptr);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getEncoding(), static_cast<uint32_t>(FT_ENCODING_APPLE_ROMAN));

    FontFreeType* unicode = FontFreeType::create(test::kDejaVuSans, 12, GlyphCollection::DYNAMIC, nullptr);
    EXPECT_EQ(unicode->getEncoding(), static_cast<uint32_t>(FT_ENCODING_UNICODE));
}

TEST_F(FontFreeTypeTest, AtlasesOfOtherEncodingsMakeNoLetters)
{
    FontFreeType* font =
        FontFreeType::create(fontWithCharmapsAs(1, 0), 12, GlyphCollection::DYNAMIC, nullptr);
    ASSERT_NE(font, nullptr);
    FontAtlas* atlas = font->createFontAtlas();
    // The face does have a glyph for A, and its Roman map could find it. No letter is made all the
    // same, because the font's encoding is not Unicode.
    atlas->prepareLetterDefinitions(U"A");
    FontLetterDefinition def;
    EXPECT_FALSE(atlas->getLetterDefinitionForChar(U'A', def));
    atlas->release();
}

TEST_F(FontFreeTypeTest, KerningArraysHaveOneZeroLeadingElement)
{
    // A size of 40 is large enough for the kerning between A and V to be at least one whole pixel,
    // which the check for a negative value below relies on.
    FontFreeType* font = FontFreeType::create(test::kDejaVuSans, 40, GlyphCollection::DYNAMIC, nullptr);
    int count = 0;
    // A single letter has no pair, but still gives an array with one zero. An empty text, checked
    // at the end, gives no array.
    std::unique_ptr<int[]> one = font->getHorizontalKerningForTextUTF32(U"A", count);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(one[0], 0);

    std::unique_ptr<int[]> pair = font->getHorizontalKerningForTextUTF32(U"AVA", count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(pair[0], 0);
    // Element 1 belongs to the pair A, V and element 2 to V, A. Each must equal what the call for
    // a single pair returns for the same order of letters.
    EXPECT_LT(pair[1], 0);
    EXPECT_EQ(pair[1], font->getHorizontalKerningForChars(U'A', U'V'));
    EXPECT_EQ(pair[2], font->getHorizontalKerningForChars(U'V', U'A'));
    // A character without a glyph has no kerning.
    EXPECT_EQ(font->getHorizontalKerningForChars(U'A', 0x10FFFD), 0);
    EXPECT_EQ(font->getHorizontalKerningForTextUTF32(U"", count), nullptr);
}

TEST_F(FontFreeTypeTest, GlyphCollectionsPrepareTheirCharactersWhenTheAtlasIsMade)
{
    // The custom text is UTF-8: its five bytes are four characters, as C3 A9 is one letter, so
    // four letters are expected. DYNAMIC prepares nothing up front, and its atlas starts empty.
    struct Case
    {
        GlyphCollection glyphs;
        const char* custom;
        size_t letters;
    } cases[] = {{GlyphCollection::DYNAMIC, nullptr, 0},
                 {GlyphCollection::NEHE, nullptr, 95},
                 {GlyphCollection::ASCII, nullptr, 189},
                 {GlyphCollection::CUSTOM, "K\xC3\xA9te", 4}};
    for (const Case& c : cases)
    {
        FontFreeType* font = FontFreeType::create(test::kDejaVuSans, 12, c.glyphs, c.custom);
        ASSERT_NE(font, nullptr);
        FontAtlas* atlas = font->createFontAtlas();
        EXPECT_EQ(atlas->getLetterDefinitions().size(), c.letters);
        // While the atlas is alive the font hands out the same one again, and the test still
        // releases it once.
        EXPECT_EQ(font->createFontAtlas(), atlas);
        atlas->release();
    }
}

TEST_F(FontFreeTypeTest, OutlinedGlyphsAddTheRingOnEverySide)
{
    director->setContentScaleFactor(2.0f);
    FontFreeType* plain = FontFreeType::create(test::kDejaVuSans, 20, GlyphCollection::DYNAMIC, nullptr);
    // The last argument is the outline in points. One point at a factor of 2 is a ring of 2
    // pixels, as the size check confirms.
    FontFreeType* outlined =
        FontFreeType::create(test::kDejaVuSans, 20, GlyphCollection::DYNAMIC, nullptr, false, 1);
    ASSERT_NE(outlined, nullptr);
    EXPECT_EQ(outlined->getOutlineSize(), 2.0f);

    long width = 0;
    long height = 0;
    Rect rect;
    int advance = 0;
    ASSERT_NE(plain->getGlyphBitmap(U'H', width, height, rect, advance), nullptr);
    // The values are copied because the next call writes its results into the same variables.
    const long plainWidth = width;
    const long plainHeight = height;
    const Rect plainRect = rect;

    const unsigned char* blend = outlined->getGlyphBitmap(U'H', width, height, rect, advance);
    ASSERT_NE(blend, nullptr);
    // A 2-pixel ring: 4 pixels wider and taller, reaching 2 further left, and y lifted by 2.
    EXPECT_EQ(width, plainWidth + 4);
    EXPECT_EQ(height, plainHeight + 4);
    EXPECT_EQ(rect.origin.x, plainRect.origin.x - 2);
    // The ring moves the top edge up by 2 and the lift moves it back by 2, so y ends where the
    // plain glyph had it. Both terms are written out to show the two steps.
    EXPECT_EQ(rect.origin.y, plainRect.origin.y - 2 + 2);
    // Channel 0 is the ring's coverage, channel 1 the glyph's: the corner is ring only, and the
    // glyph's full pixels are inside the ring.
    long glyphPixels = 0;
    // The two channels are interleaved, so pixel i has its ring value at 2 * i and its glyph value
    // at 2 * i + 1.
    for (long i = 0; i < width * height; ++i)
    {
        glyphPixels += blend[i * 2 + 1] == 255 ? 1 : 0;
        if (blend[i * 2 + 1] == 255)
        {
            EXPECT_EQ(blend[i * 2], 255);
        }
    }
    // Without this the loop would also pass on a bitmap in which no glyph pixel is full.
    EXPECT_GT(glyphPixels, 0);
    EXPECT_EQ(blend[1], 0);
}

TEST_F(FontFreeTypeTest, SpacesHaveAnAdvanceButNoBitmap)
{
    FontFreeType* font = FontFreeType::create(test::kDejaVuSans, 12, GlyphCollection::DYNAMIC, nullptr);
    // The results start at 1, so the checks below can tell a value that was really set to 0 from
    // one left untouched.
    long width = 1;
    long height = 1;
    Rect rect(1, 1, 1, 1);
    int advance = 1;
    // A space: an advance but no pixels.
    EXPECT_EQ(font->getGlyphBitmap(U' ', width, height, rect, advance), nullptr);
    EXPECT_GT(advance, 0);
    EXPECT_EQ(width, 0);
}

// Exposes how FreeType's bitmaps are read.
class CoverageReader : public FontFreeType
{
public:
    // copyCoverage is called from inside a derived class because the tests cannot reach it on the
    // base. The vector starts empty, so its size is left to the copy.
    static std::vector<unsigned char> read(const FT_Bitmap& bitmap)
    {
        std::vector<unsigned char> out;
        copyCoverage(bitmap, out);
        return out;
    }
};

TEST_F(FontFreeTypeTest, BitmapsAreReadByPitchAndPixelMode)
{
    // Two rows of 3 pixels in each layout FreeType can hand out; each reads as 0,255,0 / 255,0,255.
    const std::vector<unsigned char> expected = {0, 255, 0, 255, 0, 255};
    // One row per layout. With one bit a pixel, 0x40 is 010 and 0xA0 is 101 from the top bit down.
    // With two bits, 0x30 holds 0, 3, 0, and with four bits, 0F 00 holds 0, 15, 0. The largest
    // value of each depth has to come out as 255. The bytes of 9 are row padding or colour and
    // must not show up in the result.
    struct Case
    {
        const char* name;
        unsigned char mode;
        // Bytes from one row to the next, which may exceed the pixels used: 4 for 3 grey pixels
        // leaves one byte of padding. A negative value means that the bottom row comes first in
        // memory, and the buffer still points at the first byte.
        int pitch;
        std::vector<unsigned char> bytes;
        unsigned short grays;
    } cases[] = {
        {"grey, padded rows", FT_PIXEL_MODE_GRAY, 4, {0, 255, 0, 9, 255, 0, 255, 9}, 256},
        {"grey, bottom row first", FT_PIXEL_MODE_GRAY, -3, {255, 0, 255, 0, 255, 0}, 256},
        {"one bit a pixel", FT_PIXEL_MODE_MONO, 1, {0x40, 0xA0}, 2},
        {"two bits a pixel", FT_PIXEL_MODE_GRAY2, 1, {0x30, 0xCC}, 4},
        {"four bits a pixel", FT_PIXEL_MODE_GRAY4, 2, {0x0F, 0x00, 0xF0, 0xF0}, 16},
        {"colour, alpha read",
         FT_PIXEL_MODE_BGRA,
         12,
         {9, 9, 9, 0, 9, 9, 9, 255, 9, 9, 9, 0, 9, 9, 9, 255, 9, 9, 9, 0, 9, 9, 9, 255},
         256},
    };
    // The reference is not const because FT_Bitmap takes a pointer to writable bytes.
    for (Case& c : cases)
    {
        FT_Bitmap bitmap;
        // Clears the fields that are not set below, such as the palette, so that the copy does not
        // read leftovers from the stack.
        std::memset(&bitmap, 0, sizeof(bitmap));
        bitmap.rows = 2;
        bitmap.width = 3;
        bitmap.pitch = c.pitch;
        bitmap.buffer = c.bytes.data();
        bitmap.pixel_mode = c.mode;
        bitmap.num_grays = c.grays;
        EXPECT_EQ(CoverageReader::read(bitmap), expected) << c.name;
    }
}

TEST_F(FontFreeTypeTest, DistanceMapsAreCentredSignedDistances)
{
    // A 10 x 12 block gives a 16 x 18 map with the block in the middle.
    std::vector<unsigned char> block(10 * 12, 255);
    // The map has 3 extra pixels on each side, so 10 x 12 becomes 16 x 18 and block pixel (0, 0)
    // lies at map pixel (3, 3).
    std::vector<unsigned char> map = FontFreeType::makeDistanceMap(block.data(), 10, 12);
    ASSERT_EQ(map.size(), 16u * 18u);
    auto at = [&](int x, int y) { return static_cast<int>(map[static_cast<size_t>(y * 16 + x)]); };
    // Opposite points are equally far from a centred block, so a map shifted by one pixel would
    // fail one of these three checks.
    EXPECT_EQ(at(0, 0), at(15, 17));
    EXPECT_EQ(at(7, 0), at(7, 17));
    EXPECT_EQ(at(0, 8), at(15, 8));
    // Inside the edge above 128 and outside below, by 16 a pixel.
    EXPECT_NEAR(at(3, 8), 128 + 8, 1);
    EXPECT_NEAR(at(2, 8), 128 - 8, 1);
    EXPECT_NEAR(at(0, 8), 128 - 40, 1);

    // Far from the glyph the map is 0; deep inside, more than 7.9 pixels in, it is 255.
    std::vector<unsigned char> dot(20 * 20, 0);
    // The single pixel lies at (3, 3) of a 26 x 26 map, and the last map pixel is about 31 pixels
    // away. The value reaches 0 at 128 / 16 = 8 pixels, so it must stop at 0 and not wrap round.
    dot[0] = 255;
    map = FontFreeType::makeDistanceMap(dot.data(), 20, 20);
    EXPECT_EQ(map[map.size() - 1], 0);
    std::vector<unsigned char> large(20 * 20, 255);
    map = FontFreeType::makeDistanceMap(large.data(), 20, 20);
    // Map pixel (13, 13) is block pixel (10, 10), whose centre is 9.5 pixels from the nearest
    // edge. 128 + 9.5 * 16 = 280 does not fit in a byte, so it is held at 255.
    EXPECT_EQ(map[13 * 26 + 13], 255);
    // An edge pixel half covered sits on 128.
    std::vector<unsigned char> half(10 * 10, 255);
    // Columns 0 to 3 stay full, column 4 is half covered and columns 5 to 9 are empty, which puts
    // the edge through the middle of column 4.
    for (int y = 0; y < 10; ++y)
    {
        half[static_cast<size_t>(y * 10 + 4)] = 128;
        for (int x = 5; x < 10; ++x)
        {
            half[static_cast<size_t>(y * 10 + x)] = 0;
        }
    }
    map = FontFreeType::makeDistanceMap(half.data(), 10, 10);
    // With the margin of 3, map pixel (7, 8) is block pixel (4, 5) on the half-covered column. It
    // lies at distance 0, so the value is about 128.
    EXPECT_NEAR(map[8 * 16 + 7], 128, 2);
}
} // namespace
} // namespace kite
