// Colour constants and the byte/float conversions, blend-function constants and vertex layouts.
#include <gtest/gtest.h>

#include <cstddef>

#include "kite/core/base/Types.h"

using kite::Color3B;
using kite::Color4B;
using kite::Color4F;

// Compares each named constant in its three types with literal values, so a mistake in one type
// cannot hide behind a conversion from another.
TEST(ColorConstants, EachTypeCarriesTheSameNamedColours)
{
    struct Row
    {
        const char* name;
        Color3B c3;
        Color4B c4;
        Color4F f4;
        Color4B expected;
        Color4F expectedF;
    };
    // The byte and float values are listed separately because one does not always follow from the
    // other. Orange's 0.5 x 255 = 127.5 truncates to the listed 127, but gray's 0.65 x 255 =
    // 165.75 would truncate to 165, while its byte constant is 166.
    const Row rows[] = {
        {"WHITE", Color3B::WHITE, Color4B::WHITE, Color4F::WHITE, {255, 255, 255, 255}, {1, 1, 1, 1}},
        {"YELLOW", Color3B::YELLOW, Color4B::YELLOW, Color4F::YELLOW, {255, 255, 0, 255}, {1, 1, 0, 1}},
        {"GREEN", Color3B::GREEN, Color4B::GREEN, Color4F::GREEN, {0, 255, 0, 255}, {0, 1, 0, 1}},
        {"BLUE", Color3B::BLUE, Color4B::BLUE, Color4F::BLUE, {0, 0, 255, 255}, {0, 0, 1, 1}},
        {"RED", Color3B::RED, Color4B::RED, Color4F::RED, {255, 0, 0, 255}, {1, 0, 0, 1}},
        {"MAGENTA", Color3B::MAGENTA, Color4B::MAGENTA, Color4F::MAGENTA, {255, 0, 255, 255}, {1, 0, 1, 1}},
        {"BLACK", Color3B::BLACK, Color4B::BLACK, Color4F::BLACK, {0, 0, 0, 255}, {0, 0, 0, 1}},
        {"ORANGE", Color3B::ORANGE, Color4B::ORANGE, Color4F::ORANGE, {255, 127, 0, 255}, {1, 0.5f, 0, 1}},
        {"GRAY", Color3B::GRAY, Color4B::GRAY, Color4F::GRAY, {166, 166, 166, 255}, {0.65f, 0.65f, 0.65f, 1}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.c4, row.expected);
        EXPECT_EQ(row.c3, Color3B(row.expected.r, row.expected.g, row.expected.b));
        EXPECT_EQ(row.f4, row.expectedF);
    }
    EXPECT_EQ(Color3B(), Color3B(0, 0, 0));
    // A default colour with alpha is fully transparent, unlike BLACK, whose alpha is 255.
    EXPECT_EQ(Color4B(), Color4B(0, 0, 0, 0));
    EXPECT_EQ(Color4F(), Color4F(0, 0, 0, 0));
}

TEST(ColorConversion, FloatToByteTruncatesAndWrapsWithoutClamping)
{
    struct Case
    {
        float in;
        uint8_t out;
    };
    // Truncation shows just below a whole step: 0.999 x 255 = 254.745 gives 254, and 0.0039 x 255
    // = 0.9945 gives 0, where rounding would give 255 and 1.
    const Case cases[] = {
        {1.0f, 255},
        {0.5f, 127},
        {0.0f, 0},
        {0.999f, 254},
        {0.0039f, 0},
        // 1.5 x 255 = 382.5 -> 382, whose low byte is 126; -0.5 x 255 -> -127 -> 129.
        {1.5f, 126},
        {-0.5f, 129},
    };
    for (const auto& c : cases)
    {
        const Color4B b = Color4B::fromColor4F(Color4F(c.in, c.in, c.in, c.in));
        EXPECT_EQ(b, Color4B(c.out, c.out, c.out, c.out)) << c.in;
        EXPECT_EQ(Color3B::fromColor4F(Color4F(c.in, 0, 0, 0)).r, c.out) << c.in;
    }
    EXPECT_EQ(Color4B::fromColor4F(Color4F(1.0f, 0.5f, 0.0f, 1.0f)), Color4B(255, 127, 0, 255));
}

TEST(ColorConversion, OutOfRangeAndNaNChannelsDoNotDependOnTheCpu)
{
    // Saturating conversion: huge values give INT32_MAX (low byte 255), NaN gives 0.
    const Color4B b = Color4B::fromColor4F(Color4F(1e30f, -1e30f, std::nanf(""), 0.0f));
    // The large negative channel saturates to INT32_MIN, whose low byte is 0, so it ends up the
    // same as the NaN channel.
    EXPECT_EQ(b, Color4B(255, 0, 0, 0));
}

TEST(ColorConversion, ByteToFloatDividesBy255AndKeepsAlpha)
{
    const Color4F f = Color4F::fromColor3B(Color3B(255, 51, 0), 0.25f);
    EXPECT_EQ(f.r, 1.0f);
    // The expected value uses the same float division as the conversion, so exact equality is
    // meant here.
    EXPECT_EQ(f.g, 51 / 255.0f);
    EXPECT_EQ(f.b, 0.0f);
    EXPECT_EQ(f.a, 0.25f);
    EXPECT_EQ(Color4B::fromColor3B(Color3B(1, 2, 3), 4), Color4B(1, 2, 3, 4));
}

// The left operand's type decides the conversion: a byte colour truncates the float colour to
// bytes first, while a float colour widens the bytes, so small differences survive.
TEST(ColorComparison, MixedComparisonsGoThroughTheConversions)
{
    EXPECT_TRUE(Color3B(1, 2, 3).equals(Color3B(1, 2, 3)));
    EXPECT_FALSE(Color3B(1, 2, 3).equals(Color3B(1, 2, 4)));
    EXPECT_FALSE(Color4B(1, 2, 3, 4).notEquals(Color4B(1, 2, 3, 4)));
    EXPECT_TRUE(Color4B(1, 2, 3, 4).notEquals(Color4B(1, 2, 3, 5)));

    // 0.999 truncates to 254, so it equals a 254 byte but not a 255 one.
    EXPECT_FALSE(Color4B(254, 255, 0, 255).notEqualsColor4F(Color4F(0.999f, 1, 0, 1)));
    EXPECT_TRUE(Color4B(255, 255, 0, 255).notEqualsColor4F(Color4F(0.999f, 1, 0, 1)));

    EXPECT_FALSE(Color4F(1, 51 / 255.0f, 0, 1).notEqualsColor4B(Color4B(255, 51, 0, 255)));
    // As bytes both greens would be 51, since 0.200001 x 255 is about 51.0003, but compared as
    // floats they differ.
    EXPECT_TRUE(Color4F(1, 0.2f + 1e-6f, 0, 1).notEqualsColor4B(Color4B(255, 51, 0, 255)));
}

// The factors are checked as raw numbers. The two alpha modes share their destination factor and
// differ only in the source.
TEST(BlendFuncConstants, MatchTheGlFactors)
{
    EXPECT_EQ(kite::BlendFunc::DISABLE.src, 1u);
    EXPECT_EQ(kite::BlendFunc::DISABLE.dst, 0u);
    EXPECT_EQ(kite::BlendFunc::ALPHA_PREMULTIPLIED.src, 1u);
    EXPECT_EQ(kite::BlendFunc::ALPHA_PREMULTIPLIED.dst, 0x0303u);
    EXPECT_EQ(kite::BlendFunc::ALPHA_NON_PREMULTIPLIED.src, 0x0302u);
    EXPECT_EQ(kite::BlendFunc::ALPHA_NON_PREMULTIPLIED.dst, 0x0303u);
}

// Three floats take 12 bytes, the colour 4 and the texture coordinates 8, giving 24 bytes per
// vertex and corners at 0, 24, 48 and 72. Padding or a reordered member would shift these offsets.
TEST(VertexLayout, QuadCornersAreTopLeftBottomLeftTopRightBottomRight)
{
    EXPECT_EQ(offsetof(kite::V3F_C4B_T2F, vertices), 0u);
    EXPECT_EQ(offsetof(kite::V3F_C4B_T2F, colors), 12u);
    EXPECT_EQ(offsetof(kite::V3F_C4B_T2F, texCoords), 16u);
    EXPECT_EQ(offsetof(kite::V2F_C4B_T2F, colors), 8u);
    EXPECT_EQ(offsetof(kite::V2F_C4B_T2F, texCoords), 12u);
    EXPECT_EQ(offsetof(kite::V3F_C4B_T2F_Quad, tl), 0u);
    EXPECT_EQ(offsetof(kite::V3F_C4B_T2F_Quad, bl), 24u);
    EXPECT_EQ(offsetof(kite::V3F_C4B_T2F_Quad, tr), 48u);
    EXPECT_EQ(offsetof(kite::V3F_C4B_T2F_Quad, br), 72u);
}
