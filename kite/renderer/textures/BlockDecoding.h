// The alpha halves of 4 x 4 blocks shared by the DXT3/DXT5 and ATC explicit/interpolated decoders,
// and the clipped store of one decoded block into an image.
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
} // namespace kite::blocks
