// Brace-notation parsers, the float parser, power-of-two sizes, base64, formatting, UTF-8
// conversion and the Unicode classification used by line breaking.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kite/core/base/Utils.h"
#include "kite/core/math/Geometry.h"

using kite::Rect;
using kite::Size;
using kite::Vec2;

// Calls free functions with fixed inputs and compares the results with written-out values, many of
// them in tables walked by a loop that prints the failing input. Malformed input gets as much room
// as valid input, because callers depend on what comes back then: a zero value, an empty string, a
// null buffer, or false with the output untouched. There is no fixture. The locale and the random
// engine belong to the whole process, so the locale is put back after use and the engine is
// compared but not drawn from.
TEST(GeometryStrings, PointsAndSizesParseBracedPairs)
{
    EXPECT_EQ(kite::pointFromString("{3.5,-2}"), Vec2(3.5f, -2.0f));
    EXPECT_EQ(kite::pointFromString("{ 1 , 2 }"), Vec2(1.0f, 2.0f));
    EXPECT_EQ(kite::sizeFromString("{64,32}"), Size(64.0f, 32.0f));
    EXPECT_EQ(kite::sizeFromString("size {64,32} trailing"), Size(64.0f, 32.0f));
}

TEST(GeometryStrings, MalformedPairsGiveZero)
{
    // A fault in one half drops both: "{1,}" gives zero and not (1, 0). The last entry has both
    // braces, but the closing one comes first.
    for (const char* text : {"", "3,4", "{3,4", "{}", "{1}", "{1,2,3}", "{1,}", "{,1}", "{{1,2}}", "}1,2{"})
    {
        EXPECT_EQ(kite::pointFromString(text), Vec2::ZERO) << text;
        EXPECT_EQ(kite::sizeFromString(text), Size::ZERO) << text;
    }
}

TEST(GeometryStrings, SplitterClearsTheListOnFailure)
{
    std::vector<std::string> parts;
    ASSERT_TRUE(kite::splitBracedPair("{a,b}", parts));
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "b"}));
    // The list starts empty here, so the check below covers parts collected by the failing call
    // itself.
    parts.clear();
    EXPECT_FALSE(kite::splitBracedPair("{a,b,c}", parts));
    EXPECT_TRUE(parts.empty());
}

TEST(GeometryStrings, RectanglesParseNestedPairs)
{
    EXPECT_EQ(kite::rectFromString("{{1,2},{3,4}}"), Rect(1, 2, 3, 4));
    EXPECT_EQ(kite::rectFromString("{{1,2},{3,4}} and more"), Rect(1, 2, 3, 4));
    EXPECT_EQ(kite::rectFromString("{{1,2}, {3,4}}"), Rect(1, 2, 3, 4));
    EXPECT_EQ(kite::rectFromString("{{-0.5,2.25},{30,40}}"), Rect(-0.5f, 2.25f, 30, 40));
    // The faults include a missing outer brace, a missing comma between the pairs, and pairs with
    // too few or too many numbers.
    for (const char* text : {"", "{{1,2},{3,4}", "{1,2},{3,4}}", "{{1,2}{3,4}}", "{{1},{3,4}}",
                             "{{1,2},{3,4,5}}", "1,2,3,4", "{{1,2},{,4}}"})
    {
        EXPECT_EQ(kite::rectFromString(text), Rect::ZERO) << text;
    }
}

TEST(FloatParser, KeepsAtMostSevenFractionDigits)
{
    // Further digits are cut, not rounded: rounding would give 1.1234568.
    EXPECT_EQ(kite::atof("1.123456789"), std::strtod("1.1234567", nullptr));
    EXPECT_EQ(kite::atof("12"), 12.0);
    EXPECT_EQ(kite::atof(" -3.25xyz"), -3.25);
    EXPECT_EQ(kite::atof(nullptr), 0.0);
    EXPECT_EQ(kite::atof("abc"), 0.0);

    // Longer than the 255-character copy: the tail is ignored, nothing overflows.
    const std::string longText = std::string(300, '9');
    // 255 and 300 nines are both within the range of a double, so the result tells how many digits
    // were read.
    EXPECT_EQ(kite::atof(longText.c_str()), std::strtod(std::string(255, '9').c_str(), nullptr));
}

TEST(FloatParser, ReadsADecimalDotWhateverTheProcessLocale)
{
    // Copied into a string, because a later setlocale() call may overwrite the text behind the
    // returned pointer.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const char* commaLocale = nullptr;
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8", "de_DE", "fr_FR"})
    {
        // The name alone does not prove a decimal comma, so the separator in force is looked at as
        // well.
        if (std::setlocale(LC_NUMERIC, name) && std::localeconv()->decimal_point[0] == ',')
        {
            commaLocale = name;
            break;
        }
    }
    if (!commaLocale)
    {
        // A locale without a comma may have been accepted on the way, so the old one is put back
        // before skipping too.
        std::setlocale(LC_NUMERIC, previous.c_str());
        GTEST_SKIP() << "no locale with a decimal comma on this machine (Debian: locales-all)";
    }
    // In such a locale strtod() stops at the dot and would read "1.5" as 1. The results are kept
    // and compared once the old locale is back.
    const double parsed = kite::atof("1.5");
    const Rect rect = kite::rectFromString("{{0.5,1.25},{2.75,3.5}}");
    std::setlocale(LC_NUMERIC, previous.c_str());

    EXPECT_EQ(parsed, 1.5) << "in " << commaLocale;
    EXPECT_EQ(rect, Rect(0.5f, 1.25f, 2.75f, 3.5f)) << "in " << commaLocale;
}

TEST(NextPowerOfTwo, RoundsUpToThePowerAtOrAbove)
{
    // Zero stays zero, a power of two stays itself, and 1 << 30 is the largest power of two that a
    // 32-bit int can hold.
    const std::pair<int, int> cases[] = {{0, 0},
                                         {1, 1},
                                         {2, 2},
                                         {3, 4},
                                         {1024, 1024},
                                         {1025, 2048},
                                         {1 << 30, 1 << 30},
                                         {(1 << 29) + 1, 1 << 30}};
    for (const auto& [in, out] : cases)
    {
        EXPECT_EQ(kite::nextPowerOfTwo(in), out) << in;
    }
}

namespace
{
// Owns the buffer handed out by base64Decode() and releases it with free(), which accepts the null
// of a failed decode. Copies would free the same buffer twice. text() needs a buffer, so tests
// check for one first.
struct Decoded
{
    int length = 0;
    unsigned char* buffer = nullptr;
    std::string text() const { return std::string(reinterpret_cast<const char*>(buffer), length); }
    ~Decoded() { std::free(buffer); }
};

// Expects a fresh Decoded, since a buffer it already held would be overwritten without being
// freed.
void decode(const std::string& in, Decoded& out)
{
    out.length = kite::base64Decode(reinterpret_cast<const unsigned char*>(in.data()),
                                    static_cast<unsigned int>(in.size()), &out.buffer);
}
} // namespace

TEST(Base64, DecodesGroupsAndPaddedTails)
{
    // Four digits carry 24 bits, or three bytes. The unpadded tail RA is dropped although its 12
    // bits would hold one more byte, white space between digits is skipped, and decoding ends at
    // the first padding sign, so the second group of "QUJD=QUJD" is not read.
    const std::pair<const char*, const char*> cases[] = {
        {"QUJD", "ABC"},
        {"QUI=", "AB"},
        {"QQ==", "A"},
        {"QUJDRA", "ABC"},
        {"QU\nJD\r\n", "ABC"},
        {"Q U*J D", "ABC"},
        {"SGVsbG8sIFdvcmxkIQ==", "Hello, World!"},
        {"QUJD=QUJD", "ABC"},
    };
    for (const auto& [in, expected] : cases)
    {
        Decoded d;
        decode(in, d);
        ASSERT_NE(d.buffer, nullptr) << in;
        EXPECT_EQ(d.text(), expected) << in;
    }
}

TEST(Base64, EmptyInputGivesAValidEmptyBuffer)
{
    Decoded d;
    decode("", d);
    EXPECT_EQ(d.length, 0);
    // The length is 0 for empty input and for a failure alike. Only the buffer tells them apart.
    EXPECT_NE(d.buffer, nullptr);
}

TEST(Base64, LoneDigitBeforePaddingFailsWithBothMessages)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Decoded d;
    // The last Q brings 6 of the 8 bits of a byte, hence the 2 missing bits in the message. The
    // good group before it is given up as well, so no partial result comes back.
    decode("QUJDQ===", d);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(d.length, 0);
    EXPECT_EQ(d.buffer, nullptr);
    EXPECT_EQ(err, "base64Decode: encoding incomplete: at least 2 bits missing");
    EXPECT_EQ(out, "Base64Utils: error decoding");
}

TEST(FormatString, ResultHasExactlyTheFormattedLength)
{
    EXPECT_EQ(kite::formatString("%d-%s-%.2f", 7, "x", 1.5), "7-x-1.50");
    EXPECT_EQ(kite::formatString("%s", ""), "");
    for (size_t n : {511u, 512u, 513u, 4000u})
    {
        // One letter short of n, because the exclamation mark in the format adds the last
        // character. The sizes 511 to 513 step across 512, where the closing zero of a C string
        // also needs room.
        const std::string payload(n - 1, 'a');
        const std::string s = kite::formatString("%s!", payload.c_str());
        EXPECT_EQ(s.size(), n);
        EXPECT_EQ(s, payload + "!");
    }
}

TEST(FormatString, UnrenderableArgumentGivesAnEmptyStringInsteadOfLooping)
{
    // In the C locale a non-ASCII wide character cannot be converted: an error at any buffer size.
    const wchar_t wide[] = {0x00E9, 0};
    EXPECT_EQ(kite::formatString("%ls", wide), "");
}

TEST(Utf8ToUtf32, ConvertsValidSequences)
{
    // Starts with old text, which a successful conversion has to replace and not extend.
    std::u32string out = U"stale";
    ASSERT_TRUE(kite::utf8ToUtf32("a\xC3\xA9\xE4\xB8\xAD", out));
    EXPECT_EQ(out, U"a\u00E9\u4E2D");
    ASSERT_TRUE(kite::utf8ToUtf32("\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", out));
    EXPECT_EQ(out, (std::u32string{0x1F600, 0x10FFFF}));
    ASSERT_TRUE(kite::utf8ToUtf32("", out));
    EXPECT_TRUE(out.empty());
}

TEST(Utf8ToUtf32, InvalidInputFailsAndLeavesTheOutputAlone)
{
    const char* invalid[] = {
        "\xC0\xAF",             // overlong slash
        "\xE0\x80\xAF",         // overlong three-byte form
        "\xED\xA0\x80",         // UTF-16 surrogate
        "ab\xE4",               // truncated at the end
        "\xE4\xB8",             // truncated mid-sequence
        "\x80",                 // lone continuation byte
        "\xC3\x28",             // continuation byte missing
        "\xF4\x90\x80\x80",     // above U+10FFFF
        "\xF5\x80\x80\x80",     // lead byte above F4
        "\xF8\x88\x80\x80\x80", // five-byte form
    };
    for (const char* text : invalid)
    {
        // A new string for every input, so that a change made by one cannot affect the next. For
        // "ab\xE4" the two good letters before the fault must not reach the output either.
        std::u32string out = U"kept";
        EXPECT_FALSE(kite::utf8ToUtf32(text, out)) << testing::PrintToString(std::string(text));
        EXPECT_EQ(out, U"kept");
    }
}

TEST(UnicodeClasses, SpacesCjkAndNonBreakingCharacters)
{
    for (uint32_t c : {0x09u, 0x0Du, 0x20u, 0x85u, 0xA0u, 0x1680u, 0x2000u, 0x200Au, 0x2028u, 0x2029u,
                       0x202Fu, 0x205Fu, 0x3000u})
    {
        EXPECT_TRUE(kite::isUnicodeSpace(c)) << std::hex << c;
    }
    // Several of these are direct neighbours of accepted values: 0x08 and 0x0E enclose the run
    // from 0x09 to 0x0D, and 0x200B follows 0x200A.
    for (uint32_t c : {0x08u, 0x0Eu, 0x41u, 0x200Bu, 0x2060u})
    {
        EXPECT_FALSE(kite::isUnicodeSpace(c)) << std::hex << c;
    }
    for (uint32_t c : {0x2E80u, 0x3042u, 0x4E2Du, 0xAC00u, 0xFE4Fu, 0x1F004u, 0x1F600u, 0x1F682u})
    {
        EXPECT_TRUE(kite::isCJKUnicode(c)) << std::hex << c;
    }
    // 0x2E7F, 0x1F003 and 0x1F683 each lie one step outside a value accepted above, which pins the
    // edges of the ranges.
    for (uint32_t c : {0x41u, 0x2E7Fu, 0x2FE0u, 0x9FC0u, 0x1F003u, 0x1F683u})
    {
        EXPECT_FALSE(kite::isCJKUnicode(c)) << std::hex << c;
    }
    // 0xA0 and 0x202F are also spaces by the first table, so being a space does not by itself
    // allow a line break.
    for (uint32_t c : {0xA0u, 0x2007u, 0x202Fu, 0x2060u})
    {
        EXPECT_TRUE(kite::isUnicodeNonBreaking(c)) << std::hex << c;
    }
    EXPECT_FALSE(kite::isUnicodeNonBreaking(0x20));
}

TEST(SharedRandom, OneThirtyTwoBitEngineSeededOnceFromTheDevice)
{
    std::mt19937& engine = kite::getRandomEngine();
    // A copy of the full state. Engines compare by state, so a reseeded one would differ even at
    // the same address.
    const std::mt19937 state = engine;
    EXPECT_EQ(&kite::getRandomEngine(), &engine);
    EXPECT_EQ(kite::getRandomEngine(), state) << "a later call reseeded the engine";
    // Seeded from the random device, not left at the library's fixed default seed.
    EXPECT_NE(state, std::mt19937());
    EXPECT_EQ(engine.min(), 0u);
    EXPECT_EQ(engine.max(), 0xFFFFFFFFu);
}

TEST(WallClock, SecondsAndMillisecondsTellTheSameTime)
{
    const double seconds = kite::getTimeInSeconds();
    const int64_t millis = kite::getTimeInMilliseconds();
    // Both read the same clock one call apart; years after 2020 in either unit.
    EXPECT_GT(seconds, 1.6e9);
    // The seconds are read first, so the milliseconds should not be behind them; the 1 allows for
    // rounding in the conversion. The upper limit of one minute leaves room for a slow machine.
    EXPECT_GE(millis, static_cast<int64_t>(seconds * 1000.0) - 1);
    EXPECT_LT(millis - static_cast<int64_t>(seconds * 1000.0), 60000);
}
