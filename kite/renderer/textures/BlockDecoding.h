// What the DXT and ATC block decoders share: little-endian reads, the alpha halves of 4 x 4 blocks,
// the lookup of each pixel's colour index and the walk that stores decoded blocks, clipped, into an image.
#pragma once

#include <cstdint>
#include <cstring>

namespace kite::blocks
{
// Little-endian reads: block data is little-endian whatever the host.
inline uint16_t read16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t read32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t read48(const uint8_t* p)
{
    uint64_t value = 0;
    for (int i = 5; i >= 0; --i)
    {
        value = (value << 8) | p[i];
    }
    return value;
}

// 4 bits per pixel, lowest first, widened by repetition (0xF -> 255, 0x1 -> 17).
inline void explicitAlpha(const uint8_t* block, uint8_t alpha[16])
{
    for (int i = 0; i < 16; ++i)
    {
        const uint8_t nibble = (block[i / 2] >> ((i % 2) * 4)) & 0xF;
        alpha[i] = static_cast<uint8_t>(nibble * 17);
    }
}

// Two end points and 3-bit indices. A tie between the end points takes the eight-value ramp, so
// every index of a flat block gives the same alpha.
inline void interpolatedAlpha(const uint8_t* block, uint8_t alpha[16])
{
    const int a0 = block[0];
    const int a1 = block[1];
    int values[8];
    values[0] = a0;
    values[1] = a1;
    if (a0 >= a1)
    {
        for (int k = 6, i = 2; k >= 1; --k, ++i)
        {
            values[i] = (k * a0 + (7 - k) * a1) / 7;
        }
    }
    else
    {
        for (int k = 4, i = 2; k >= 1; --k, ++i)
        {
            values[i] = (k * a0 + (5 - k) * a1) / 5;
        }
        values[6] = 0;
        values[7] = 255;
    }
    const uint64_t indices = read48(block + 2);
    for (int i = 0; i < 16; ++i)
    {
        alpha[i] = static_cast<uint8_t>(values[(indices >> (3 * i)) & 7]);
    }
}

// How a block stores its alpha: not at all (opaque), 4 bits a pixel, or two interpolated end points.
enum class AlphaKind
{
    Opaque,
    Explicit,
    Interpolated,
};

// Reads the alpha half of a block into `alpha` (all 255 when it has none); answers where the colour half
// starts.
inline const uint8_t* readAlpha(const uint8_t* block, AlphaKind kind, uint8_t alpha[16])
{
    switch (kind)
    {
    case AlphaKind::Explicit:
        explicitAlpha(block, alpha);
        return block + 8;
    case AlphaKind::Interpolated:
        interpolatedAlpha(block, alpha);
        return block + 8;
    case AlphaKind::Opaque:
        break;
    }
    std::memset(alpha, 255, 16);
    return block;
}

// The pixels of a colour half whose word at byte 4 holds 2-bit palette indices, lowest first; the index
// `transparent` (-1: none) stands for black with no alpha.
inline void resolveIndices(const uint8_t* colorBlock, const uint32_t palette[4], const uint8_t alpha[16],
                           int transparent, uint32_t pixels[16])
{
    const uint32_t indices = read32(colorBlock + 4);
    for (int i = 0; i < 16; ++i)
    {
        const uint32_t index = (indices >> (2 * i)) & 3;
        if (static_cast<int>(index) == transparent)
        {
            pixels[i] = 0;
        }
        else
        {
            pixels[i] = palette[index] | (static_cast<uint32_t>(alpha[i]) << 24);
        }
    }
}

// Writes the 4 x 4 pixels (RGBA words, bytes r g b a in memory) of the block whose top-left pixel is
// (x, y), dropping those outside the width x height image.
inline void storeBlock(const uint32_t pixels[16], uint8_t* image, int width, int height, int x, int y)
{
    const int columns = width - x < 4 ? width - x : 4;
    const int rows = height - y < 4 ? height - y : 4;
    for (int row = 0; row < rows; ++row)
    {
        uint8_t* out = image + (static_cast<size_t>(y + row) * static_cast<size_t>(width) + x) * 4;
        for (int column = 0; column < columns; ++column)
        {
            const uint32_t pixel = pixels[row * 4 + column];
            const uint8_t bytes[4] = {static_cast<uint8_t>(pixel), static_cast<uint8_t>(pixel >> 8),
                                      static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 24)};
            std::memcpy(out + column * 4, bytes, 4);
        }
    }
}

// Decodes the (width + 3) / 4 x (height + 3) / 4 blocks of `blockBytes` bytes each, rows of blocks from
// the top, into width x height RGBA8888 pixels; decodeBlock(block, pixels[16]) decodes one.
template <typename DecodeBlock>
void decodeImage(const uint8_t* blocks, uint8_t* image, int width, int height, int blockBytes,
                 DecodeBlock decodeBlock)
{
    uint32_t pixels[16];
    const uint8_t* block = blocks;
    for (int y = 0; y < height; y += 4)
    {
        for (int x = 0; x < width; x += 4)
        {
            decodeBlock(block, pixels);
            storeBlock(pixels, image, width, height, x, y);
            block += blockBytes;
        }
    }
}
} // namespace kite::blocks
