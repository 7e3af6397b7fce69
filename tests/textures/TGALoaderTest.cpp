// The TGA loader: header checks, ID fields and colour maps skipped, pixel repacking, run-length
// packets, short streams and flipping, as tables of hand-made files.
#include "kite/renderer/textures/TGALoader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/support/ImageFixtures.h"

namespace kite
{
namespace
{
using test::Bytes;
using test::TgaHeader;

struct Loaded
{
    int status = -1;
    int width = 0;
    int height = 0;
    Bytes pixels;
    bool null = true;
};

Loaded load(const Bytes& file)
{
    Loaded out;
    TGAImage* image = loadTGABuffer(file.data(), static_cast<long>(file.size()));
    if (!image)
    {
        return out;
    }
    out.null = false;
    out.status = image->status;
    out.width = image->width;
    out.height = image->height;
    if (image->status == TGA_OK)
    {
        out.pixels.assign(image->imageData,
                          image->imageData + image->width * image->height * (image->pixelDepth / 8));
    }
    std::free(image->imageData);
    std::free(image);
    return out;
}

uint16_t word(const Bytes& pixels, size_t index)
{
    uint16_t value;
    std::memcpy(&value, pixels.data() + index * 2, 2);
    return value;
}

TEST(TGALoaderTest, StatusOfEachKindOfHeader)
{
    const Bytes twoPixels = {1, 2, 3, 4, 5, 6};
    const struct
    {
        const char* name;
        Bytes file;
        int status;
    } cases[] = {
        {"17 bytes", Bytes(17, 0), TGA_ERROR_MEMORY},
        {"colour-mapped", test::tga({1, 2, 1, 8, 0}, {0, 0}), TGA_ERROR_INDEXED_COLOR},
        {"type 9", test::tga({9, 2, 1, 8, 0}, {0, 0}), TGA_ERROR_COMPRESSED_FILE},
        {"one byte short", test::tga({2, 2, 1, 24, 0}, {1, 2, 3, 4, 5}), TGA_ERROR_READING_FILE},
        {"no pixels at all", test::tga({2, 0, 1, 24, 0}, {}), TGA_ERROR_READING_FILE},
        {"depth below a byte", test::tga({2, 2, 1, 4, 0}, twoPixels), TGA_ERROR_READING_FILE},
        // 65535 x 65535 from a few bytes of run-length data: no run of packets could ever reach the end.
        {"impossible run-length size", test::tga({10, 65535, 65535, 32, 0}, {0xFF, 1, 2, 3, 4}),
         TGA_ERROR_READING_FILE},
        {"raw", test::tga({2, 2, 1, 24, 0}, twoPixels), TGA_OK},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(load(c.file).status, c.status) << c.name;
    }
    EXPECT_EQ(loadTGABuffer(nullptr, 10), nullptr);
}

TEST(TGALoaderTest, PixelsComeOutAsTheEngineFormats)
{
    const struct
    {
        const char* name;
        Bytes file;
        Bytes pixels;
    } cases[] = {
        // Stored BGR, given RGB.
        {"24-bit", test::tga({2, 1, 1, 24, 0}, {10, 20, 30}), {30, 20, 10}},
        {"32-bit", test::tga({2, 1, 1, 32, 8}, {10, 20, 30, 40}), {30, 20, 10, 40}},
        {"grey", test::tga({3, 2, 1, 8, 0}, {7, 9}), {7, 9}},
        // The ID field and the colour map come before the pixels.
        {"ID and colour map", test::tga({2, 1, 1, 24, 0, 5, 3, 16}, {10, 20, 30}), {30, 20, 10}},
        // Bottom row first, as stored, without the top-first bit.
        {"two rows as stored", test::tga({2, 1, 2, 24, 0}, {1, 2, 3, 4, 5, 6}), {3, 2, 1, 6, 5, 4}},
        {"two rows flipped", test::tga({2, 1, 2, 24, 0x20}, {1, 2, 3, 4, 5, 6}), {6, 5, 4, 3, 2, 1}},
        // A run packet carries its own pixel; a raw packet one per pixel.
        {"run then raw",
         test::tga({10, 4, 1, 24, 0}, {0x82, 1, 2, 3, 0x00, 4, 5, 6}),
         {3, 2, 1, 3, 2, 1, 3, 2, 1, 6, 5, 4}},
        // A stream that ends early leaves the rest zero.
        {"short stream", test::tga({10, 3, 1, 24, 0}, {0x00, 1, 2, 3}), {3, 2, 1, 0, 0, 0, 0, 0, 0}},
        {"run longer than the image", test::tga({10, 2, 1, 24, 0}, {0xFF, 1, 2, 3}), {3, 2, 1, 3, 2, 1}},
    };
    for (const auto& c : cases)
    {
        const Loaded loaded = load(c.file);
        ASSERT_EQ(loaded.status, TGA_OK) << c.name;
        EXPECT_EQ(loaded.pixels, c.pixels) << c.name;
    }
}

TEST(TGALoaderTest, SixteenBitPixelsBecomeRGB5A1Words)
{
    // A1 R5 G5 B5, little-endian on disk: red 31 with the attribute bit, and blue 1 without it.
    const Bytes stored = {0x00, 0xFC, 0x01, 0x00};
    const Loaded withAlphaBit = load(test::tga({2, 2, 1, 16, 1}, stored));
    ASSERT_EQ(withAlphaBit.status, TGA_OK);
    EXPECT_EQ(word(withAlphaBit.pixels, 0), (31u << 11) | 1u);
    EXPECT_EQ(word(withAlphaBit.pixels, 1), (1u << 1) | 0u);
    // Without alpha bits in the descriptor the attribute bit means nothing: opaque.
    const Loaded noAlphaBits = load(test::tga({2, 2, 1, 16, 0}, stored));
    EXPECT_EQ(word(noAlphaBits.pixels, 1), (1u << 1) | 1u);
}
} // namespace
} // namespace kite
