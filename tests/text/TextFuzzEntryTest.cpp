// The text fuzz entries over their seeds, every truncation of each seed and a sample of single-byte
// corruptions, so the ordinary suite runs the parsers on damaged input under the sanitizers; and the
// seeds themselves are what they claim to be.
#include "tests/fuzz/GlyphProgramFuzzTarget.h"
#include "tests/fuzz/TextFuzzTargets.h"

#include "tests/fuzz/TextFuzzSeeds.h"
#include "tests/text/TextTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kite
{
namespace
{
using Entry = std::function<void(const uint8_t*, size_t)>;

// Feeds the entry each seed cut to every length from 0 to its full size, then copies with one byte
// changed at every fifth position. A seed of 12 bytes gives 13 prefixes and 3 damaged copies, at
// 0, 5 and 10. Nothing is returned or compared: an input passes when the entry comes back without
// a crash or a sanitizer report.
void runOverSeeds(const std::vector<std::pair<std::string, std::string>>& seeds, const Entry& entry)
{
    for (const auto& [name, bytes] : seeds)
    {
        // An empty seed would exercise almost nothing, so it fails by name. The assertion leaves
        // only this function, not the calling test.
        ASSERT_FALSE(bytes.empty()) << name;
        // The bound is inclusive, so the undamaged seed runs as the last prefix.
        for (size_t length = 0; length <= bytes.size(); ++length)
        {
            // A copy of exactly this length, so reading past it is caught.
            const std::vector<uint8_t> prefix(bytes.begin(),
                                              bytes.begin() + static_cast<std::ptrdiff_t>(length));
            entry(prefix.data(), prefix.size());
        }
        for (size_t i = 0; i < bytes.size(); i += 5)
        {
            // A fresh copy each time keeps the damage to a single byte. XOR with a nonzero mask
            // always changes that byte, for example 0x00 to 0xA5.
            std::vector<uint8_t> damaged(bytes.begin(), bytes.end());
            damaged[i] ^= 0xA5;
            entry(damaged.data(), damaged.size());
        }
    }
}

class TextFuzzEntryTest : public test::TextGLTest
{
};

TEST_F(TextFuzzEntryTest, SeedsAreAFontAndTwoDescriptions)
{
    test::writeFile(dir / "tiny.ttf", test::tinyTrueTypeFont());
    FontFreeType* font = FontFreeType::create(dir / "tiny.ttf", 24, GlyphCollection::DYNAMIC, nullptr);
    ASSERT_NE(font, nullptr);
    long width = 0;
    long height = 0;
    Rect rect;
    int advance = 0;
    // A real outline and a negative A-V kerning show that the font gets past the loader, so the
    // fuzz runs start from input that reaches the deeper code.
    EXPECT_NE(font->getGlyphBitmap(U'A', width, height, rect, advance), nullptr);
    EXPECT_GT(width, 0);
    EXPECT_LT(font->getHorizontalKerningForChars(U'A', U'V'), 0);

    for (const auto& [name, bytes] : test::bmFontSeeds())
    {
        test::writeFile(dir / name, bytes);
        BMFontConfiguration* configuration = BMFontConfiguration::create(dir / name);
        ASSERT_NE(configuration, nullptr) << name;
        // Each description must yield the same contents: two characters, one kerning pair and a
        // line height of 40.
        EXPECT_EQ(configuration->_fontDefDictionary.size(), 2u) << name;
        EXPECT_EQ(configuration->_kerningDictionary.size(), 1u) << name;
        EXPECT_EQ(configuration->_commonHeight, 40) << name;
    }
}

TEST_F(TextFuzzEntryTest, BitmapFontEntrySurvivesSeedsTruncationsAndCorruptions)
{
    runOverSeeds(test::bmFontSeeds(),
                 [](const uint8_t* data, size_t size) { test::bmFontFuzzOneInput(data, size); });
}

TEST_F(TextFuzzEntryTest, FontEntrySurvivesSeedsTruncationsAndCorruptions)
{
    // One path serves every input of the run. The lambda captures it by reference, which is fine
    // as runOverSeeds calls the entry only before it returns.
    const std::string path = dir / "fuzzed.ttf";
    runOverSeeds(test::fontSeeds(),
                 [&](const uint8_t* data, size_t size) { test::fontFuzzOneInput(data, size, path); });
}

TEST_F(TextFuzzEntryTest, GlyphProgramSeedsDescribeFontsTheModuleDecodes)
{
    const auto seeds = test::glyphProgramSeeds();
    for (const auto& [name, input] : seeds)
    {
        // A seed here is not a font but the input from which one is built, so it is turned into a
        // font file before loading.
        test::writeFile(dir / "seed.ttf", test::glyphProgramFontFromInput(
                                              reinterpret_cast<const uint8_t*>(input.data()), input.size()));
        FontFreeType* font = FontFreeType::create(dir / "seed.ttf", 24, GlyphCollection::DYNAMIC, nullptr);
        ASSERT_NE(font, nullptr) << name;
        const FTF_FaceData* record = ftf_face_data(font->getFontRef());
        ASSERT_NE(record, nullptr) << name;
        // Every glyph of every seed decodes to something.
        for (FT_ULong glyph = 1; glyph < record->glyphCount; ++glyph)
        {
            FTF_ShapeList shapes;
            // A result of 0 means the glyph decoded. The loop begins at 1, leaving out glyph 0,
            // and only glyph 1 may come out without shapes.
            EXPECT_EQ(ftf_decode_glyph(*record, 0, shapes, FTF_Transform{}, glyph), 0)
                << name << " " << glyph;
            EXPECT_FALSE(shapes.empty() && glyph != 1) << name << " " << glyph;
        }
    }
    const std::string path = dir / "fuzzed.ttf";
    // Cuts and corruptions apply to the raw seed, before a font is built from it.
    runOverSeeds(seeds,
                 [&](const uint8_t* data, size_t size) { test::glyphProgramFuzzOneInput(data, size, path); });
}
} // namespace
} // namespace kite
