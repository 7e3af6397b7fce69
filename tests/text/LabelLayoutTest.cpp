// kite::LabelLayout against an atlas of fixed metrics (letters 10 points wide and 12 high with an
// advance of 10, spaces 5): line breaking by word and by character, CJK, the no-break space,
// newlines, trailing spaces, over-long words, kerning, alignment offsets and clipping, as exact
// numbers.
#include "kite/scene/text/LabelLayout.h"

#include "kite/director/Director.h"
#include "kite/scene/text/Font.h"
#include "kite/scene/text/FontAtlas.h"
#include "tests/support/DirectorDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace kite
{
namespace
{
// Lays out short texts with glyph sizes set by hand, so that each expected width and position can
// be worked out by adding tens and fives. SetUp fills the atlas; layoutOf() copies a case into a
// LabelLayout, sets the Director's content scale factor, then runs wrap and computeAlignmentOffset
// in that order. The quad test takes the same steps itself and goes on to computeQuads. FixedFont
// is there only because a FontAtlas is built from a font; it supplies neither an atlas nor
// kerning.
class FixedFont : public Font
{
public:
    FontAtlas* createFontAtlas() override { return nullptr; }
    // Returns no kernings and leaves the count unwritten; a case that wants kerning hands its
    // numbers to the layout directly.
    std::unique_ptr<int[]> getHorizontalKerningForTextUTF32(const std::u32string&, int&) const override
    {
        return nullptr;
    }
};

// Where one letter is expected. The index counts every character of the text, spaces and newlines
// too: in "ab cd" the c is 3. The first line has y 0 and each further line is 12 lower at scale 1.
struct Placed
{
    int index;
    float x;
    float y;
    int line;
};

// Inputs come first, expected results after them. Cases name their fields, and C++ wants those
// names in the order of declaration, so a new field must be placed with that in mind. The zero
// defaults stand for no width limit and no fixed label size.
struct LayoutCase
{
    const char* name;
    std::u32string text;
    float maxLineWidth = 0;
    float labelWidth = 0;
    float labelHeight = 0;
    TextHAlignment hAlignment = TextHAlignment::LEFT;
    TextVAlignment vAlignment = TextVAlignment::TOP;
    bool lineBreakWithoutSpaces = false;
    // One entry per character, applied in front of that character. With {0, -3, 0} and an
    // additional kerning of 1, "AVa" puts V at 10 + 1 - 3 = 8 and a at 8 + 10 + 1 = 19.
    std::vector<int> kernings = {};
    float additionalKerning = 0;
    // Pixels per point. At 2 the advance of 10 becomes 5 points and the line height of 12 becomes
    // 6.
    float scaleFactor = 1;
    // Expected.
    std::vector<float> lineWidths = {};
    // The label size where one is given, otherwise the widest line by the height of all lines.
    Size content = {};
    // Height of the lines alone, whatever the label height: two lines in a box of 40 still give
    // 24.
    float desiredHeight = 0;
    std::vector<float> offsets = {};
    // Height of the first line's top above the bottom of the box. Two lines centred in 40 give (40
    // - 24) / 2 + 24 = 32; aligned to the bottom they give 24.
    float letterOffsetY = 0;
    // Only the letters listed are checked, so a case can name just the ones that show its point.
    std::vector<Placed> letters = {};
};

class LabelLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        director = Director::getInstance();
        auto* font = new FixedFont();
        atlas = new FontAtlas(font);
        // The test gives up its own reference once the atlas has been made with the font; TearDown
        // then has only the atlas to release.
        font->release();
        FontLetterDefinition letter;
        letter.width = 10;
        letter.height = 12;
        letter.xAdvance = 10;
        letter.validDefinition = true;
        // Characters left out here are unknown to the atlas. '?' is left out, which the
        // placeholder test relies on, and so is the no-break space, whose case expects the advance
        // of the plain space.
        for (char32_t c : std::u32string(U"abcdefghijklmnopqrstuvwxyzAV\u4E2D\u6587"))
        {
            // Letters whose codes differ by 16, such as a and q, get the same place in the
            // texture. That does no harm here, as the tests compare the sizes of texture
            // rectangles and not their origins.
            letter.U = static_cast<float>(c % 16) * 10;
            atlas->addLetterDefinition(c, letter);
        }
        // The space is given an advance but no width or height, so it moves the pen by 5 without a
        // size of its own.
        FontLetterDefinition space;
        space.xAdvance = 5;
        space.validDefinition = true;
        atlas->addLetterDefinition(U' ', space);
    }
    void TearDown() override
    {
        // Taken down in the reverse of SetUp: the atlas goes while the Director still exists.
        atlas->release();
        test::destroyDirectorForTests();
    }

    // Runs a case up to its line offsets, leaving overflow and enableWrap at their defaults. A
    // test that needs other values for wrapping must build its own layout, as the quad test does.
    LabelLayout layoutOf(const LayoutCase& c)
    {
        // Set for every case, since the factor belongs to the Director and would otherwise carry
        // over from the case before.
        director->setContentScaleFactor(c.scaleFactor);
        LabelLayout layout;
        layout.lineHeight = 12;
        layout.maxLineWidth = c.maxLineWidth;
        layout.labelWidth = c.labelWidth;
        layout.labelHeight = c.labelHeight;
        layout.hAlignment = c.hAlignment;
        layout.vAlignment = c.vAlignment;
        layout.lineBreakWithoutSpaces = c.lineBreakWithoutSpaces;
        // Points into the case without copying, so a case with kernings must live as long as the
        // layout uses them. The temporary cases further down have none and pass null.
        layout.horizontalKernings = c.kernings.empty() ? nullptr : c.kernings.data();
        layout.additionalKerning = c.additionalKerning;
        layout.wrap(atlas, c.text);
        // Has to follow wrap, because the offsets come from the line widths found there.
        layout.computeAlignmentOffset();
        return layout;
    }

    Director* director = nullptr;
    FontAtlas* atlas = nullptr;
};

// In "ab cd" with a limit of 35, cd would end at 20 + 5 + 10 + 10 = 45, so it moves down whole and
// the first line counts 20 without its space. In "a\bbc" the b is placed at 10 but does not
// advance the pen, so c lands at 10 as well.
TEST_F(LabelLayoutTest, LinesPositionsAndSizes)
{
    const std::vector<LayoutCase> cases = {
        {.name = "without a maximum width one line as wide as its advance",
         .text = U"abc",
         .lineWidths = {30},
         .content = {30, 12},
         .desiredHeight = 12,
         .offsets = {0},
         .letterOffsetY = 12,
         .letters = {{0, 0, 0, 0}, {1, 10, 0, 0}, {2, 20, 0, 0}}},
        {.name = "a word crossing the width moves whole; the broken line leaves out its trailing space",
         .text = U"ab cd",
         .maxLineWidth = 35,
         .lineWidths = {20, 20},
         .content = {20, 24},
         .desiredHeight = 24,
         .offsets = {0, 0},
         .letterOffsetY = 24,
         .letters = {{3, 0, -12, 1}, {4, 10, -12, 1}}},
        {.name = "spaces never break and a single line keeps its trailing spaces",
         .text = U"ab   ",
         .maxLineWidth = 25,
         .lineWidths = {35},
         .content = {35, 12},
         .desiredHeight = 12,
         .offsets = {0},
         .letterOffsetY = 12,
         .letters = {{4, 30, 0, 0}}},
        {.name = "the last of several lines drops its trailing spaces",
         .text = U"ab\ncd  ",
         .lineWidths = {20, 20},
         .content = {20, 24},
         .desiredHeight = 24,
         .offsets = {0, 0},
         .letterOffsetY = 24,
         .letters = {{3, 0, -12, 1}}},
        {.name = "a word wider than the width is cut where it stops fitting from a line's start",
         .text = U"abcdef",
         .maxLineWidth = 35,
         .lineWidths = {30, 30},
         .content = {30, 24},
         .desiredHeight = 24,
         .offsets = {0, 0},
         .letterOffsetY = 24,
         .letters = {{2, 20, 0, 0}, {3, 0, -12, 1}, {5, 20, -12, 1}}},
        {.name = "the no-break space joins a word and is measured as a space",
         .text = U"x ab\u00A0cd",
         .maxLineWidth = 50,
         .lineWidths = {10, 45},
         .content = {45, 24},
         .desiredHeight = 24,
         .offsets = {0, 0},
         .letterOffsetY = 24,
         .letters = {{2, 0, -12, 1}, {4, 20, -12, 1}, {5, 25, -12, 1}}},
        {.name = "every CJK character is a token",
         .text = U"\u4E2D\u6587\u4E2D",
         .maxLineWidth = 25,
         .lineWidths = {20, 10},
         .content = {20, 24},
         .desiredHeight = 24,
         .offsets = {0, 0},
         .letterOffsetY = 24,
         .letters = {{1, 10, 0, 0}, {2, 0, -12, 1}}},
        {.name = "two newlines make an empty line that counts in the height",
         .text = U"ab\n\ncd",
         .lineWidths = {20, 0, 20},
         .content = {20, 36},
         .desiredHeight = 36,
         .offsets = {0, 0, 0},
         .letterOffsetY = 36,
         .letters = {{4, 0, -24, 2}}},
        {.name = "spaces before a newline stay on their line",
         .text = U"ab  \n",
         .lineWidths = {30, 0},
         .content = {30, 24},
         .desiredHeight = 24,
         .offsets = {0, 0},
         .letterOffsetY = 24},
        {.name = "breaking without spaces breaks between any letters",
         .text = U"abc def",
         .maxLineWidth = 35,
         .lineBreakWithoutSpaces = true,
         .lineWidths = {30, 30},
         .content = {30, 24},
         .desiredHeight = 24,
         .offsets = {0, 0},
         .letterOffsetY = 24,
         .letters = {{4, 0, -12, 1}}},
        {.name = "kerning and the extra kerning of bold move the pen",
         .text = U"AVa",
         .kernings = {0, -3, 0},
         .additionalKerning = 1,
         .lineWidths = {30},
         .content = {30, 12},
         .desiredHeight = 12,
         .offsets = {0},
         .letterOffsetY = 12,
         .letters = {{1, 8, 0, 0}, {2, 19, 0, 0}}},
        {.name = "a backspace keeps the pen for the next letter",
         .text = U"a\bbc",
         .lineWidths = {20},
         .content = {20, 12},
         .desiredHeight = 12,
         .offsets = {0},
         .letterOffsetY = 12,
         .letters = {{2, 10, 0, 0}, {3, 10, 0, 0}}},
        {.name = "pens move in pixels and positions are in points",
         .text = U"ab\ncd",
         .scaleFactor = 2,
         .lineWidths = {10, 10},
         .content = {10, 12},
         .desiredHeight = 12,
         .offsets = {0, 0},
         .letterOffsetY = 12,
         .letters = {{1, 5, 0, 0}, {4, 5, -6, 1}}},
        {.name = "centred lines share out what their width leaves",
         .text = U"ab\ncdef",
         .labelWidth = 50,
         .labelHeight = 40,
         .hAlignment = TextHAlignment::CENTER,
         .vAlignment = TextVAlignment::CENTER,
         .lineWidths = {20, 40},
         .content = {50, 40},
         .desiredHeight = 24,
         .offsets = {15, 5},
         .letterOffsetY = 32},
        {.name = "right-aligned lines end at the content width",
         .text = U"ab\ncdef",
         .labelWidth = 50,
         .labelHeight = 40,
         .hAlignment = TextHAlignment::RIGHT,
         .vAlignment = TextVAlignment::BOTTOM,
         .lineWidths = {20, 40},
         .content = {50, 40},
         .desiredHeight = 24,
         .offsets = {30, 10},
         .letterOffsetY = 24},
        {.name = "the empty text has one line of width 0",
         .text = U"",
         .lineWidths = {0},
         .content = {0, 12},
         .desiredHeight = 12,
         .offsets = {0},
         .letterOffsetY = 12},
    };

    for (const LayoutCase& c : cases)
    {
        // Puts the name of the case into each failure message, as all cases share the same checks.
        SCOPED_TRACE(c.name);
        const LabelLayout layout = layoutOf(c);
        // Floats are compared exactly here and below, which works because the expected values are
        // small whole numbers.
        EXPECT_EQ(layout.linesWidth, c.lineWidths);
        EXPECT_EQ(layout.numberOfLines, static_cast<int>(c.lineWidths.size()));
        EXPECT_EQ(layout.contentSize, c.content);
        EXPECT_EQ(layout.textDesiredHeight, c.desiredHeight);
        EXPECT_EQ(layout.linesOffsetX, c.offsets);
        EXPECT_EQ(layout.letterOffsetY, c.letterOffsetY);
        for (const Placed& p : c.letters)
        {
            // An assertion rather than an expectation, because the next line would read past the
            // end.
            ASSERT_LT(static_cast<size_t>(p.index), layout.lettersInfo.size());
            const LetterInfo& info = layout.lettersInfo[static_cast<size_t>(p.index)];
            EXPECT_TRUE(info.valid) << p.index;
            EXPECT_EQ(info.utf32Char, c.text[static_cast<size_t>(p.index)]) << p.index;
            EXPECT_EQ(info.positionX, p.x) << p.index;
            EXPECT_EQ(info.positionY, p.y) << p.index;
            EXPECT_EQ(info.lineIndex, p.line) << p.index;
        }
    }
}

TEST_F(LabelLayoutTest, RightAlignmentOffsetsALineByWhatItLacks)
{
    // Fifteen letters make 150, which leaves 50 of the 200. The round brackets matter: they ask
    // for fifteen copies of a, while braces would make a string of two characters.
    LayoutCase c{
        .name = "", .text = std::u32string(15, U'a'), .labelWidth = 200, .hAlignment = TextHAlignment::RIGHT};
    EXPECT_EQ(layoutOf(c).linesOffsetX, std::vector<float>{50});
}

// Each character keeps an entry even when nothing is drawn for it, so that indices into
// lettersInfo match those into the text. Entries 1 to 4 are the newline, the backspace, the
// unknown '?' and the carriage return.
TEST_F(LabelLayoutTest, NewlinesBackspacesAndUnknownLettersAreInvalidPlaceholders)
{
    const LabelLayout layout = layoutOf({.name = "", .text = U"a\n\b?\r"});
    for (size_t i = 1; i < 5; ++i)
    {
        EXPECT_FALSE(layout.lettersInfo[i].valid) << i;
    }
    // The unknown letter is invalid but still records which character it was.
    EXPECT_EQ(layout.lettersInfo[3].utf32Char, U'?');
}

// Of the LayoutCase only the text, the label width and height and the horizontal alignment are
// used; other fields set here would have no effect.
struct QuadCase
{
    const char* name;
    LayoutCase layout;
    LabelOverflow overflow;
    bool wrap;
    // What computeQuads should return. When it is false the quads are not compared and the list
    // stays empty.
    bool succeeds;
    // Letter index, shown height and width, position.
    std::vector<std::tuple<int, float, float, Vec2>> quads;
};

// Three lines in a height of 20 have their tops at 20, 8 and -4: the second keeps 8 of its 12, the
// third gets no quad. With a width of 25 and clamping, c runs from 20 to 30 and stays whole
// although it crosses the edge, while d starts at 30 and is dropped.
TEST_F(LabelLayoutTest, QuadsAreClippedToTheContentBox)
{
    const std::vector<QuadCase> cases = {
        {"the third of three lines is cut at the box bottom, the second in part",
         {.name = "", .text = U"a\nb\nc", .labelHeight = 20},
         LabelOverflow::NONE,
         true,
         true,
         {{0, 12, 10, Vec2(0, 20)}, {2, 8, 10, Vec2(0, 8)}}},
        {"letters past the width lose their quads when clamping",
         {.name = "", .text = U"abcd", .labelWidth = 25},
         LabelOverflow::CLAMP,
         false,
         true,
         {{0, 12, 10, Vec2(0, 12)}, {1, 12, 10, Vec2(10, 12)}, {2, 12, 10, Vec2(20, 12)}}},
        {"without overflow handling nothing is clamped",
         {.name = "", .text = U"abcd", .labelWidth = 25},
         LabelOverflow::NONE,
         false,
         true,
         {{0, 12, 10, Vec2(0, 12)},
          {1, 12, 10, Vec2(10, 12)},
          {2, 12, 10, Vec2(20, 12)},
          {3, 12, 10, Vec2(30, 12)}}},
        {"a shrinking label fails when a smaller font could fit",
         {.name = "", .text = U"abcd", .labelWidth = 25},
         LabelOverflow::SHRINK,
         false,
         false,
         {}},
        {"line offsets move the quads",
         {.name = "", .text = U"ab", .labelWidth = 40, .hAlignment = TextHAlignment::RIGHT},
         LabelOverflow::NONE,
         true,
         true,
         {{0, 12, 10, Vec2(20, 12)}, {1, 12, 10, Vec2(30, 12)}}},
    };
    for (const QuadCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        director->setContentScaleFactor(1);
        LabelLayout layout;
        layout.lineHeight = 12;
        layout.labelWidth = c.layout.labelWidth;
        layout.labelHeight = c.layout.labelHeight;
        layout.hAlignment = c.layout.hAlignment;
        // Overflow and wrapping are set before wrap runs, which is why layoutOf() is not used
        // here.
        layout.overflow = c.overflow;
        layout.enableWrap = c.wrap;
        layout.wrap(atlas, c.layout.text);
        layout.computeAlignmentOffset();
        std::vector<LetterQuad> quads;
        ASSERT_EQ(layout.computeQuads(atlas, quads), c.succeeds);
        if (!c.succeeds)
        {
            continue;
        }
        // The sizes must agree before the loop, which uses one index for both lists.
        ASSERT_EQ(quads.size(), c.quads.size());
        for (size_t i = 0; i < quads.size(); ++i)
        {
            // Height comes before width in the tuple, and both are floats, so a swap would compile
            // unnoticed.
            const auto& [index, height, width, position] = c.quads[i];
            // Counts characters of the text, not quads: in "a\nb\nc" the second quad has index 2.
            EXPECT_EQ(quads[i].letterIndex, index);
            EXPECT_EQ(quads[i].textureRect.size.height, height);
            EXPECT_EQ(quads[i].textureRect.size.width, width);
            EXPECT_EQ(quads[i].position, position);
        }
    }
}

// The first text is 36 high against 20 but only 10 wide against 25, so it overflows downwards
// alone. The second is 12 high and 40 wide, so it overflows sideways alone.
TEST_F(LabelLayoutTest, ClampTestsForShrinking)
{
    LabelLayout layout = layoutOf({.name = "", .text = U"a\nb\nc", .labelWidth = 25, .labelHeight = 20});
    EXPECT_TRUE(layout.isVerticalClamp());
    EXPECT_FALSE(layout.isHorizontalClamp(atlas));
    layout = layoutOf({.name = "", .text = U"abcd", .labelWidth = 25, .labelHeight = 20});
    // Changed after the text was laid out, so it can affect the two checks below but not the lines
    // already made.
    layout.enableWrap = false;
    EXPECT_FALSE(layout.isVerticalClamp());
    EXPECT_TRUE(layout.isHorizontalClamp(atlas));
}
} // namespace
} // namespace kite
