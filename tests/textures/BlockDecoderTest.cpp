// The software block decoders: DXT1/3/5, ATC, ETC1 and PVRTC, byte for byte on hand-made blocks,
// including edge blocks clipped to images whose sides are not multiples of 4.
#include "kite/renderer/textures/ATITCDecoder.h"
#include "kite/renderer/textures/ETC1Decoder.h"
#include "kite/renderer/textures/PVRTCDecoder.h"
#include "kite/renderer/textures/S3TCDecoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace kite
{
namespace
{
using Bytes = std::vector<uint8_t>;
using Pixel = std::array<int, 4>;

void put16(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
    {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// A colour block: two 16-bit colours and the 2-bit index of each of the 16 pixels.
Bytes colorBlock(uint16_t c0, uint16_t c1, const std::array<int, 16>& indices)
{
    Bytes b;
    put16(b, c0);
    put16(b, c1);
    uint32_t bits = 0;
    for (int i = 0; i < 16; ++i)
    {
        bits |= static_cast<uint32_t>(indices[i]) << (2 * i);
    }
    put32(b, bits);
    return b;
}

std::array<int, 16> sameIndex(int index)
{
    std::array<int, 16> all{};
    all.fill(index);
    return all;
}

constexpr std::array<int, 16> kIndexPerColumn = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};

Pixel pixelAt(const Bytes& rgba, int width, int x, int y)
{
    const uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Decodes into a buffer filled with 0xEE, so pixels a decoder leaves alone show.
template <typename Flag>
Bytes decodeBlocks(void (*decode)(const uint8_t*, uint8_t*, int, int, Flag), const Bytes& blocks, int width,
                   int height, Flag flag)
{
    Bytes out(static_cast<size_t>(width) * height * 4, 0xEE);
    decode(blocks.data(), out.data(), width, height, flag);
    return out;
}

Bytes decodeS3TC(const Bytes& blocks, int width, int height, S3TCDecodeFlag flag)
{
    return decodeBlocks(decodeS3TCImage, blocks, width, height, flag);
}

Bytes decodeATC(const Bytes& blocks, int width, int height, ATITCDecodeFlag flag)
{
    return decodeBlocks(decodeATITCImage, blocks, width, height, flag);
}

// One 4 x 4 block per case, its first row checked pixel by pixel.
template <typename Flag> struct BlockCase
{
    const char* name;
    Bytes block;
    Flag flag;
    std::array<Pixel, 4> firstRow;
};

template <typename Flag>
void expectFirstRows(Bytes (*decode)(const Bytes&, int, int, Flag), const std::vector<BlockCase<Flag>>& cases)
{
    for (const auto& c : cases)
    {
        const Bytes out = decode(c.block, 4, 4, c.flag);
        for (int x = 0; x < 4; ++x)
        {
            EXPECT_EQ(pixelAt(out, 4, x, 0), c.firstRow[x]) << c.name << " pixel " << x;
        }
    }
}

TEST(S3TCDecoderTest, PalettesAlphasAndTheEnginesThirds)
{
    // White and black: the thirds are x 21 >> 6 per channel, and only green repeats its top bits.
    const Bytes fourColors = colorBlock(0xFFFF, 0x0000, kIndexPerColumn);
    // Equal colours make a three-colour block whose index 3 is transparent black.
    const Bytes threeColors = colorBlock(0xF800, 0xF800, kIndexPerColumn);
    Bytes dxt3 = {0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1, 0xF1};
    dxt3.insert(dxt3.end(), fourColors.begin(), fourColors.end());
    // DXT5 with equal end points keeps the eight-value ramp: every index gives alpha0.
    Bytes dxt5Flat = {100, 100, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    dxt5Flat.insert(dxt5Flat.end(), fourColors.begin(), fourColors.end());
    // alpha0 < alpha1: six values, then 0 and 255. Pixels 0-3 take indices 6, 7, 2, 1.
    Bytes dxt5Six = {0, 255, 0xBE, 0x02, 0, 0, 0, 0};
    dxt5Six.insert(dxt5Six.end(), fourColors.begin(), fourColors.end());

    expectFirstRows<S3TCDecodeFlag>(
        decodeS3TC, {
                        {"dxt1 four colours",
                         fourColors,
                         S3TCDecodeFlag::DXT1,
                         {{{248, 255, 248, 255}, {0, 0, 0, 255}, {162, 167, 162, 255}, {81, 83, 81, 255}}}},
                        {"dxt1 three colours",
                         threeColors,
                         S3TCDecodeFlag::DXT1,
                         {{{248, 0, 0, 255}, {248, 0, 0, 255}, {248, 0, 0, 255}, {0, 0, 0, 0}}}},
                        {"dxt3 nibbles 1 and F",
                         dxt3,
                         S3TCDecodeFlag::DXT3,
                         {{{248, 255, 248, 17}, {0, 0, 0, 255}, {162, 167, 162, 17}, {81, 83, 81, 255}}}},
                        {"dxt5 flat alpha",
                         dxt5Flat,
                         S3TCDecodeFlag::DXT5,
                         {{{248, 255, 248, 100}, {0, 0, 0, 100}, {162, 167, 162, 100}, {81, 83, 81, 100}}}},
                        {"dxt5 six-value ramp",
                         dxt5Six,
                         S3TCDecodeFlag::DXT5,
                         {{{248, 255, 248, 0}, {0, 0, 0, 255}, {162, 167, 162, 51}, {81, 83, 81, 255}}}},
                    });
}

TEST(S3TCDecoderTest, EdgeBlocksAreClippedAndSmallLevelsDecoded)
{
    // 6 x 5 takes 2 x 2 blocks; block (1, 1) is opaque black, the others white.
    Bytes blocks;
    for (int i = 0; i < 4; ++i)
    {
        const Bytes b = colorBlock(i == 3 ? 0x0000 : 0xFFFF, 0x0001, sameIndex(0));
        blocks.insert(blocks.end(), b.begin(), b.end());
    }
    const Bytes out = decodeS3TC(blocks, 6, 5, S3TCDecodeFlag::DXT1);
    EXPECT_EQ(pixelAt(out, 6, 5, 4), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(pixelAt(out, 6, 3, 3), (Pixel{248, 255, 248, 255}));
    EXPECT_EQ(pixelAt(out, 6, 4, 0), (Pixel{248, 255, 248, 255}));

    // A 2 x 1 level is one clipped block, not left empty.
    const Bytes tiny = decodeS3TC(colorBlock(0xF800, 0x0001, sameIndex(0)), 2, 1, S3TCDecodeFlag::DXT1);
    EXPECT_EQ(tiny.size(), 8u);
    EXPECT_EQ(pixelAt(tiny, 2, 1, 0), (Pixel{248, 0, 0, 255}));

    // Unknown variants write nothing.
    const Bytes untouched =
        decodeS3TC(colorBlock(0xF800, 0x0001, sameIndex(0)), 4, 4, static_cast<S3TCDecodeFlag>(2));
    EXPECT_EQ(pixelAt(untouched, 4, 0, 0), (Pixel{0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST(ATITCDecoderTest, ColourLayoutsModesAndPackedDifferences)
{
    // Colour 0 reads five bits, six bits from bit 4 and five from bit 10; colour 1 is 565 low first.
    const Bytes bitFour = colorBlock(0x0010, 0xF800, kIndexPerColumn);
    // Mode bit clear: c0, two thirds, c1.
    const Bytes interpolating = colorBlock(0x7FFF, 0x0000, kIndexPerColumn);
    // Mode bit set: 0, c0 - c1 / 4 worked on packed words (wrapping, with byte 0 borrowing from byte
    // 2), c0, c1.
    const Bytes wrapping = colorBlock(0x8000, 0xFFFF, kIndexPerColumn);
    Bytes explicitAlpha = {0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F};
    explicitAlpha.insert(explicitAlpha.end(), wrapping.begin(), wrapping.end());

    expectFirstRows<ATITCDecodeFlag>(
        decodeATC, {
                       {"bit four",
                        bitFour,
                        ATITCDecodeFlag::ATC_RGB,
                        {{{128, 4, 0, 255}, {84, 2, 81, 255}, {42, 1, 162, 255}, {0, 0, 248, 255}}}},
                       {"interpolating",
                        interpolating,
                        ATITCDecodeFlag::ATC_RGB,
                        {{{248, 255, 248, 255}, {162, 167, 162, 255}, {81, 83, 81, 255}, {0, 0, 0, 255}}}},
                       {"mode bit",
                        wrapping,
                        ATITCDecodeFlag::ATC_RGB,
                        {{{0, 0, 0, 0}, {194, 192, 193, 255}, {0, 0, 0, 255}, {248, 255, 248, 255}}}},
                       {"explicit alpha",
                        explicitAlpha,
                        ATITCDecodeFlag::ATC_EXPLICIT_ALPHA,
                        {{{0, 0, 0, 255}, {194, 192, 193, 17}, {0, 0, 0, 255}, {248, 255, 248, 17}}}},
                   });

    // Clipped like DXT: a 3 x 3 image from one block.
    const Bytes small = decodeATC(interpolating, 3, 3, ATITCDecodeFlag::ATC_RGB);
    EXPECT_EQ(small.size(), 36u);
    EXPECT_EQ(pixelAt(small, 3, 2, 2), (Pixel{81, 83, 81, 255}));
}

// An ETC1 block: base bytes (individual 4:4 pairs or 5-bit bases with deltas), table code words,
// diff and flip bits, and per-pixel (msb, lsb) index bits at x * 4 + y.
Bytes etc1Block(uint8_t r, uint8_t g, uint8_t b, int table1, int table2, bool diff, bool flip, uint16_t msb,
                uint16_t lsb)
{
    return {r,
            g,
            b,
            static_cast<uint8_t>((table1 << 5) | (table2 << 2) | (diff ? 2 : 0) | (flip ? 1 : 0)),
            static_cast<uint8_t>(msb >> 8),
            static_cast<uint8_t>(msb),
            static_cast<uint8_t>(lsb >> 8),
            static_cast<uint8_t>(lsb)};
}

TEST(ETC1DecoderTest, IndividualAndDifferentialBlocks)
{
    // Individual: left half base (136, 68, 34) with table 0, right half black with table 7. Pixel
    // (3, 0) (bit 12) takes the large modifier, pixel (3, 1) (bit 13) its negative.
    const Bytes individual = etc1Block(0x80, 0x40, 0x20, 0, 7, false, false, 1 << 13, (1 << 12) | (1 << 13));
    std::vector<uint8_t> rgb(4 * 4 * 3);
    ASSERT_EQ(decodeETC1Image(individual.data(), rgb.data(), 4, 4, 3, 12), 0);
    auto at = [&](int x, int y) {
        return Pixel{rgb[(y * 4 + x) * 3], rgb[(y * 4 + x) * 3 + 1], rgb[(y * 4 + x) * 3 + 2], 0};
    };
    EXPECT_EQ(at(0, 0), (Pixel{138, 70, 36, 0}));
    EXPECT_EQ(at(2, 3), (Pixel{47, 47, 47, 0}));
    EXPECT_EQ(at(3, 0), (Pixel{183, 183, 183, 0}));
    EXPECT_EQ(at(3, 1), (Pixel{0, 0, 0, 0}));

    // Differential with flip: top half base 10 (82), bottom half 10 - 4 = 6 (49), table 0: +2.
    const Bytes differential = etc1Block((10 << 3) | 4, (10 << 3) | 4, (10 << 3) | 4, 0, 0, true, true, 0, 0);
    ASSERT_EQ(decodeETC1Image(differential.data(), rgb.data(), 4, 4, 3, 12), 0);
    EXPECT_EQ(at(3, 1), (Pixel{84, 84, 84, 0}));
    EXPECT_EQ(at(0, 2), (Pixel{51, 51, 51, 0}));

    // RGB565 output, little-endian.
    std::vector<uint8_t> packed(4 * 4 * 2);
    ASSERT_EQ(decodeETC1Image(differential.data(), packed.data(), 4, 4, 2, 8), 0);
    const uint16_t expected = static_cast<uint16_t>(((84 >> 3) << 11) | ((84 >> 2) << 5) | (84 >> 3));
    EXPECT_EQ(packed[0] | (packed[1] << 8), expected);
    EXPECT_EQ(decodeETC1Image(differential.data(), packed.data(), 4, 4, 4, 16), -1);
}

TEST(ETC1DecoderTest, ASixBySixImageReadsFourBlocksAndWritesOnlyItsPixels)
{
    std::vector<uint8_t> blocks;
    for (int i = 0; i < 4; ++i)
    {
        const Bytes b = etc1Block(static_cast<uint8_t>(0x11 * (i + 1)), 0, 0, 0, 0, false, false, 0, 0);
        blocks.insert(blocks.end(), b.begin(), b.end());
    }
    // A stride wider than the image: bytes beyond each row's 18 must stay as they were.
    const uint32_t stride = 20;
    std::vector<uint8_t> out(stride * 6 + 4, 0xEE);
    ASSERT_EQ(decodeETC1Image(blocks.data(), out.data(), 6, 6, 3, stride), 0);
    int untouched = 0;
    for (uint8_t v : out)
    {
        untouched += v == 0xEE;
    }
    EXPECT_EQ(untouched, 2 * 6 + 4);
    // Block 3 (bottom right): red nibble 4 -> 0x44 + 2.
    EXPECT_EQ(out[5 * stride + 5 * 3], 0x44 + 2);
}

TEST(ETC1DecoderTest, PKMHeaders)
{
    auto header = [](const char* magic, const char* version, uint16_t type, uint16_t pw, uint16_t ph,
                     uint16_t w, uint16_t h)
    {
        Bytes b(16);
        for (int i = 0; i < 4; ++i)
        {
            b[i] = static_cast<uint8_t>(magic[i]);
        }
        b[4] = static_cast<uint8_t>(version[0]);
        b[5] = static_cast<uint8_t>(version[1]);
        const uint16_t fields[5] = {type, pw, ph, w, h};
        for (int i = 0; i < 5; ++i)
        {
            b[6 + i * 2] = static_cast<uint8_t>(fields[i] >> 8);
            b[7 + i * 2] = static_cast<uint8_t>(fields[i]);
        }
        return b;
    };
    const struct
    {
        Bytes header;
        bool valid;
    } cases[] = {
        {header("PKM ", "10", 0, 8, 8, 6, 5), true},   {header("PKM ", "10", 1, 8, 8, 6, 5), false},
        {header("PKM ", "20", 0, 8, 8, 6, 5), false},  {header("PKX ", "10", 0, 8, 8, 6, 5), false},
        {header("PKM ", "10", 0, 12, 8, 8, 8), false}, {header("PKM ", "10", 0, 8, 8, 9, 8), false},
        {header("PKM ", "10", 0, 8, 11, 8, 8), true},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(isValidPKMHeader(c.header.data()), c.valid);
    }
    const Bytes ok = header("PKM ", "10", 0, 8, 8, 6, 5);
    EXPECT_EQ(getPKMWidth(ok.data()), 6);
    EXPECT_EQ(getPKMHeight(ok.data()), 5);
}

// PVRTC colour words: A in bits 1-15 (bit 15 opaque), B in bits 16-31 (bit 31 opaque), bit 0 the mode.
constexpr uint32_t kOpaqueRedA = 0x8000 | (31u << 10);
constexpr uint32_t kOpaqueBlueB = 0x80000000u | (31u << 16);

Bytes pvrtcBlocks(int count, uint32_t modulation, uint32_t color)
{
    Bytes b;
    for (int i = 0; i < count; ++i)
    {
        put32(b, modulation);
        put32(b, color);
    }
    return b;
}

TEST(PVRTCDecoderTest, ModulationWeightsAndPunchThrough)
{
    // Every block the same, so blending the neighbours changes nothing: A is red, B blue. Each row's
    // pixels take indices 0, 1, 2, 3.
    const Bytes standard = pvrtcBlocks(4, 0xE4E4E4E4u, kOpaqueBlueB | kOpaqueRedA);
    const Bytes punchThrough = pvrtcBlocks(4, 0xE4E4E4E4u, kOpaqueBlueB | kOpaqueRedA | 1);
    const struct
    {
        const char* name;
        Bytes blocks;
        std::array<Pixel, 4> row;
    } cases[] = {
        {"weights 0 3 5 8",
         standard,
         {{{255, 0, 0, 255}, {159, 0, 95, 255}, {95, 0, 159, 255}, {0, 0, 255, 255}}}},
        {"punch-through",
         punchThrough,
         {{{255, 0, 0, 255}, {127, 0, 127, 255}, {127, 0, 127, 0}, {0, 0, 255, 255}}}},
    };
    for (const auto& c : cases)
    {
        Bytes out(8 * 8 * 4);
        decodePVRTCImage(c.blocks.data(), 8, 8, out.data(), false);
        for (int x = 0; x < 8; ++x)
        {
            EXPECT_EQ(pixelAt(out, 8, x, 5), c.row[x % 4]) << c.name << " pixel " << x;
        }
    }
}

TEST(PVRTCDecoderTest, TwoBitModes)
{
    // Mode bit clear: one bit per pixel, here set for the left half of every 8 x 4 block.
    Bytes out(16 * 8 * 4);
    const Bytes halves = pvrtcBlocks(4, 0x0F0F0F0Fu, kOpaqueBlueB | kOpaqueRedA);
    decodePVRTCImage(halves.data(), 16, 8, out.data(), true);
    EXPECT_EQ(pixelAt(out, 16, 1, 2), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(out, 16, 6, 2), (Pixel{255, 0, 0, 255}));

    // Mode bit set: stored values on the checkerboard, the others averaged from their neighbours.
    // All stored values at 3 (weight 8) make every pixel B; all at 0 make every pixel A.
    const Bytes allB = pvrtcBlocks(4, 0xFFFFFFFEu, kOpaqueBlueB | kOpaqueRedA | 1);
    decodePVRTCImage(allB.data(), 16, 8, out.data(), true);
    for (int i = 0; i < 16 * 8; ++i)
    {
        EXPECT_EQ(pixelAt(out, 16, i % 16, i / 16), (Pixel{0, 0, 255, 255})) << i;
    }
    const Bytes allA = pvrtcBlocks(4, 0x00000000u, kOpaqueBlueB | kOpaqueRedA | 1);
    decodePVRTCImage(allA.data(), 16, 8, out.data(), true);
    EXPECT_EQ(pixelAt(out, 16, 3, 3), (Pixel{255, 0, 0, 255}));
}

TEST(PVRTCDecoderTest, BlocksAreReadInMortonOrderWithYInTheLowBit)
{
    // 16 x 8 at 4 bpp: 4 x 2 blocks. Each stored block gets its own opaque colour A (green level by
    // storage index) and modulation 0; the pixel at a block's centre is exactly that block's colour.
    Bytes blocks;
    for (uint32_t index = 0; index < 8; ++index)
    {
        put32(blocks, 0);
        put32(blocks, 0x8000 | ((index * 4) << 5));
    }
    Bytes out(16 * 8 * 4);
    decodePVRTCImage(blocks.data(), 16, 8, out.data(), false);
    for (int by = 0; by < 2; ++by)
    {
        for (int bx = 0; bx < 4; ++bx)
        {
            const int index = by | ((bx & 1) << 1) | ((bx >> 1) << 2);
            const int g5 = index * 4;
            EXPECT_EQ(pixelAt(out, 16, bx * 4 + 2, by * 4 + 2)[1], (g5 << 3) | (g5 >> 2)) << bx << "," << by;
        }
    }
}
} // namespace
} // namespace kite
