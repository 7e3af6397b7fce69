// ETC1: two sub-blocks per 4 x 4 block, each a base colour (individual 4-bit pairs or a 5-bit base
// with a 3-bit delta) moved by one of eight modifier tables chosen per sub-block.
#include "kite/renderer/textures/ETC1Decoder.h"

#include <cstring>

namespace kite
{
namespace
{
// Turns ETC1 blocks into RGB888 or RGB565 pixels and reads the 16-byte PKM header in front of
// them. decodeETC1Image walks the blocks row by row, has decodeBlock expand each into a 4 x 4
// scratch array, then copies out the part inside the image. The PKM functions take no length, so
// the caller must know that 16 bytes are there, and must check the header before relying on its
// sizes.
constexpr int kModifiers[8][2] = {{2, 8},   {5, 17},  {9, 29},   {13, 42},
                                  {18, 60}, {24, 80}, {33, 106}, {47, 183}};
// Indexed by a 3-bit two's complement field, so 4 to 7 stand for -4 to -1.
constexpr int kDelta[8] = {0, 1, 2, 3, -4, -3, -2, -1};

uint16_t readBigEndian16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint8_t clamp255(int value)
{
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

int extend4(int value)
{
    return (value << 4) | value;
}

// Repeats the top three bits in the gap below, so the full range is reached: 31 gives 248 | 7 =
// 255 and 16 gives 128 | 4 = 132.
int extend5(int value)
{
    return (value << 3) | (value >> 2);
}

// The 16 pixels of one block, RGB, row-major.
void decodeBlock(const uint8_t* block, uint8_t rgb[16][3])
{
    const bool diff = (block[3] & 2) != 0;
    const bool flip = (block[3] & 1) != 0;
    int base[2][3];
    for (int c = 0; c < 3; ++c)
    {
        const int byte = block[c];
        if (diff)
        {
            const int first = byte >> 3;
            // The sum leaves 0..31 only in blocks no encoder writes; it wraps within five bits.
            const int second = (first + kDelta[byte & 7]) & 0x1F;
            // For a byte of 0x87, first is 16 and delta index 7 is -1, so second is 15; they
            // expand to 132 and 123.
            base[0][c] = extend5(first);
            base[1][c] = extend5(second);
        }
        else
        {
            base[0][c] = extend4(byte >> 4);
            base[1][c] = extend4(byte & 0xF);
        }
    }
    const int table[2] = {block[3] >> 5, (block[3] >> 2) & 7};
    // Bytes 4 and 5 hold the sign bit of each pixel, bytes 6 and 7 the bit that picks the small or
    // the large modifier.
    const uint32_t high = readBigEndian16(block + 4);
    const uint32_t low = readBigEndian16(block + 6);
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            // With flip the halves lie one above the other, without it side by side.
            const int sub = flip ? (y >= 2) : (x >= 2);
            // Indices run down the columns.
            const int bit = x * 4 + y;
            const int msb = (high >> bit) & 1;
            const int lsb = (low >> bit) & 1;
            const int magnitude = kModifiers[table[sub]][lsb];
            const int modifier = msb ? -magnitude : magnitude;
            for (int c = 0; c < 3; ++c)
            {
                rgb[y * 4 + x][c] = clamp255(base[sub][c] + modifier);
            }
        }
    }
}
} // namespace

int decodeETC1Image(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t height, int32_t pixelSize,
                    uint32_t stride)
{
    if (pixelSize != 2 && pixelSize != 3)
    {
        return -1;
    }
    const uint32_t blocksWide = (width + 3) / 4;
    const uint32_t blocksHigh = (height + 3) / 4;
    uint8_t rgb[16][3];
    for (uint32_t by = 0; by < blocksHigh; ++by)
    {
        for (uint32_t bx = 0; bx < blocksWide; ++bx)
        {
            decodeBlock(in, rgb);
            in += 8;
            const uint32_t x0 = bx * 4;
            const uint32_t y0 = by * 4;
            // In an image 10 wide the third block starts at 8 and keeps 2 columns. x0 is below
            // width, so the subtraction cannot wrap.
            const uint32_t columns = width - x0 < 4 ? width - x0 : 4;
            const uint32_t rows = height - y0 < 4 ? height - y0 : 4;
            for (uint32_t y = 0; y < rows; ++y)
            {
                uint8_t* row =
                    out + static_cast<size_t>(y0 + y) * stride + static_cast<size_t>(x0) * pixelSize;
                for (uint32_t x = 0; x < columns; ++x)
                {
                    const uint8_t* p = rgb[y * 4 + x];
                    if (pixelSize == 3)
                    {
                        std::memcpy(row + x * 3, p, 3);
                    }
                    else
                    {
                        // Low bits are dropped, not rounded: (255, 128, 0) packs to 0xFC00 and is
                        // stored as 0x00, 0xFC on any host.
                        const uint16_t packed =
                            static_cast<uint16_t>(((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3));
                        row[x * 2] = static_cast<uint8_t>(packed);
                        row[x * 2 + 1] = static_cast<uint8_t>(packed >> 8);
                    }
                }
            }
        }
    }
    return 0;
}

bool isValidPKMHeader(const uint8_t* header)
{
    if (std::memcmp(header, "PKM ", 4) != 0 || std::memcmp(header + 4, "10", 2) != 0)
    {
        return false;
    }
    if (readBigEndian16(header + 6) != 0)
    {
        return false;
    }
    // A 10-pixel image padded to 12 passes, with a difference of 2; a padded size below the real
    // one does not.
    const int paddedWidth = readBigEndian16(header + 8);
    const int paddedHeight = readBigEndian16(header + 10);
    const int width = readBigEndian16(header + 12);
    const int height = readBigEndian16(header + 14);
    return paddedWidth >= width && paddedWidth - width < 4 && paddedHeight >= height &&
           paddedHeight - height < 4;
}

uint16_t getPKMWidth(const uint8_t* header)
{
    return readBigEndian16(header + 12);
}

uint16_t getPKMHeight(const uint8_t* header)
{
    return readBigEndian16(header + 14);
}
} // namespace kite
