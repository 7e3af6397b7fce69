// PVRTC decoding. Each block holds two low-precision colours and a modulation index per pixel; a
// pixel's two colours are bilinear blends of the four blocks whose centres surround it, and its
// modulation picks a point between them. Computed pixel by pixel, without scratch memory.
#include "kite/renderer/textures/PVRTCDecoder.h"

#include "kite/renderer/textures/BlockDecoding.h"

namespace kite
{
namespace
{
struct Color5554
{
    int r, g, b, a; // 5, 5, 5 and 4 bits
};

int widen4to5(int v)
{
    return (v << 1) | (v >> 3);
}

// Colour A: bits 1-15 of the colour word; bit 15 chooses opaque 5:5:4 or translucent 3:4:4:3.
Color5554 colorA(uint32_t word)
{
    if (word & 0x8000)
    {
        const int b4 = (word >> 1) & 0xF;
        return {static_cast<int>((word >> 10) & 0x1F), static_cast<int>((word >> 5) & 0x1F), widen4to5(b4),
                0xF};
    }
    const int b3 = (word >> 1) & 0x7;
    return {widen4to5((word >> 8) & 0xF), widen4to5((word >> 4) & 0xF), (b3 << 2) | (b3 >> 1),
            static_cast<int>(((word >> 12) & 0x7) << 1)};
}

// Colour B: bits 16-31; bit 31 chooses opaque 5:5:5 or translucent 3:4:4:4.
Color5554 colorB(uint32_t word)
{
    if (word & 0x80000000u)
    {
        return {static_cast<int>((word >> 26) & 0x1F), static_cast<int>((word >> 21) & 0x1F),
                static_cast<int>((word >> 16) & 0x1F), 0xF};
    }
    return {widen4to5((word >> 24) & 0xF), widen4to5((word >> 20) & 0xF), widen4to5((word >> 16) & 0xF),
            static_cast<int>(((word >> 28) & 0x7) << 1)};
}

class Grid
{
public:
    Grid(const uint8_t* data, int blocksX, int blocksY, bool twoBit)
        : _data(data), _blocksX(blocksX), _blocksY(blocksY), _blockWidth(twoBit ? 8 : 4), _twoBit(twoBit)
    {
    }

    int pixelsWide() const { return _blocksX * _blockWidth; }
    int pixelsHigh() const { return _blocksY * 4; }

    uint32_t colorWord(int bx, int by) const { return blocks::read32(block(bx, by) + 4); }

    // The modulation of pixel (x, y) of the grid, in eighths of the way from colour A to colour B;
    // 14 marks the punch-through value 4 that also clears alpha.
    int modulation(int x, int y) const
    {
        const Texel t = texel(x, y);
        if (!_twoBit)
        {
            const int index = (t.bits >> (2 * (t.ly * 4 + t.lx))) & 3;
            if (t.modeBit)
            {
                static constexpr int kPunchThrough[4] = {0, 4, 14, 8};
                return kPunchThrough[index];
            }
            return kWeights[index];
        }
        if (!t.modeBit || ((t.lx ^ t.ly) & 1) == 0)
        {
            return stored(t);
        }
        // Pixels between the stored ones take the mean of their neighbours: all four, or the row's
        // or the column's two, as the word's first bit and bit 20 choose.
        int mode = 1;
        if (t.bits & 1)
        {
            mode = (t.bits & (1u << 20)) ? 3 : 2;
        }
        const int left = neighbour(x - 1, y);
        const int right = neighbour(x + 1, y);
        const int up = neighbour(x, y - 1);
        const int down = neighbour(x, y + 1);
        if (mode == 1)
        {
            return (left + right + up + down + 2) / 4;
        }
        if (mode == 2)
        {
            return (left + right + 1) / 2;
        }
        return (up + down + 1) / 2;
    }

    // Colours A and B of pixel (x, y), each blended from the four blocks whose centres surround it.
    void blend(int x, int y, Color5554& first, Color5554& second) const
    {
        // Block centres sit half a block in; find the four around the pixel and its offset from
        // the top-left one.
        const int sx = wrap(x - _blockWidth / 2, pixelsWide());
        const int sy = wrap(y - 2, pixelsHigh());
        const int bx0 = sx / _blockWidth;
        const int by0 = sy / 4;
        const int fx = sx % _blockWidth;
        const int fy = sy % 4;
        const int bx1 = (bx0 + 1) % _blocksX;
        const int by1 = (by0 + 1) % _blocksY;
        const uint32_t words[4] = {colorWord(bx0, by0), colorWord(bx1, by0), colorWord(bx0, by1),
                                   colorWord(bx1, by1)};
        const int w = _blockWidth;
        auto mix = [&](int cp, int cq, int cr, int cs)
        { return cp * (w - fx) * (4 - fy) + cq * fx * (4 - fy) + cr * (w - fx) * fy + cs * fx * fy; };
        auto blendOf = [&](Color5554 (*color)(uint32_t)) -> Color5554
        {
            const Color5554 p = color(words[0]);
            const Color5554 q = color(words[1]);
            const Color5554 r = color(words[2]);
            const Color5554 s = color(words[3]);
            return {mix(p.r, q.r, r.r, s.r), mix(p.g, q.g, r.g, s.g), mix(p.b, q.b, r.b, s.b),
                    mix(p.a, q.a, r.a, s.a)};
        };
        first = blendOf(colorA);
        second = blendOf(colorB);
    }

private:
    // Where a pixel (wrapped onto the grid) sits: its block's modulation word and mode bit, and its place
    // in the block.
    struct Texel
    {
        uint32_t bits;
        bool modeBit;
        int lx;
        int ly;
    };

    static constexpr int kWeights[4] = {0, 3, 5, 8};

    static int wrap(int v, int size) { return ((v % size) + size) % size; }

    Texel texel(int x, int y) const
    {
        x = wrap(x, pixelsWide());
        y = wrap(y, pixelsHigh());
        const uint8_t* words = block(x / _blockWidth, y / 4);
        return {blocks::read32(words), (blocks::read32(words + 4) & 1) != 0, x % _blockWidth, y % 4};
    }

    // Blocks are stored in Morton order: the bits of the smaller grid side interleave with the low
    // bits of the other (y in the lower bit), the rest of the longer side's index sits above.
    const uint8_t* block(int bx, int by) const
    {
        const int minSide = _blocksX < _blocksY ? _blocksX : _blocksY;
        uint32_t index = 0;
        int shift = 0;
        for (int bit = 1; bit < minSide; bit <<= 1, ++shift)
        {
            if (by & bit)
            {
                index |= 1u << (2 * shift);
            }
            if (bx & bit)
            {
                index |= 1u << (2 * shift + 1);
            }
        }
        const int rest = (_blocksX < _blocksY ? by : bx) >> shift;
        index |= static_cast<uint32_t>(rest) << (2 * shift);
        static constexpr uint8_t kZero[8] = {};
        // Sides that are not powers of two can point past the grid; such a block reads as empty.
        if (index >= static_cast<uint32_t>(_blocksX) * static_cast<uint32_t>(_blocksY))
        {
            return kZero;
        }
        return _data + static_cast<size_t>(index) * 8;
    }

    // The first stored index is bit 1 doubled; in the row- or column-only modes bit 20 repeats bit 21.
    static int storedIndex(uint32_t bits, int lx, int ly)
    {
        if (bits & 1)
        {
            bits = (bits & (1u << 21)) ? (bits | (1u << 20)) : (bits & ~(1u << 20));
        }
        bits = (bits & 2) ? (bits | 1) : (bits & ~1u);
        const int k = ly * 4 + lx / 2;
        return (bits >> (2 * k)) & 3;
    }

    // A 2-bit pixel whose value its word holds: a plain 1-bit value, or in the interpolating mode a stored
    // index. Block sides are even, so the neighbours of an interpolated pixel are all of this kind.
    static int stored(const Texel& t)
    {
        if (!t.modeBit)
        {
            return ((t.bits >> (t.ly * 8 + t.lx)) & 1) ? 8 : 0;
        }
        return kWeights[storedIndex(t.bits, t.lx, t.ly)];
    }

    int neighbour(int x, int y) const { return stored(texel(x, y)); }

    const uint8_t* _data;
    int _blocksX;
    int _blocksY;
    int _blockWidth;
    bool _twoBit;
};
} // namespace

void decodePVRTCImage(const uint8_t* compressedData, int width, int height, uint8_t* outData, bool do2bitMode)
{
    if (!compressedData || !outData || width <= 0 || height <= 0)
    {
        return;
    }
    const int blockWidth = do2bitMode ? 8 : 4;
    const int blocksX = width / blockWidth < 2 ? 2 : width / blockWidth;
    const int blocksY = height / 4 < 2 ? 2 : height / 4;
    const Grid grid(compressedData, blocksX, blocksY, do2bitMode);
    // Blends are in colour units times the block area (16 or 32); these shifts widen them to bytes
    // (5 bits: c << 3 | c >> 2; 4 bits: c * 17).
    const int colorHigh = do2bitMode ? 2 : 1;
    const int colorLow = do2bitMode ? 7 : 6;
    const int alphaHigh = do2bitMode ? 1 : 0;
    const int alphaLow = do2bitMode ? 5 : 4;
    auto widen = [&](const Color5554& c, int out[4])
    {
        out[0] = (c.r >> colorLow) + (c.r >> colorHigh);
        out[1] = (c.g >> colorLow) + (c.g >> colorHigh);
        out[2] = (c.b >> colorLow) + (c.b >> colorHigh);
        out[3] = (c.a >> alphaLow) + (c.a >> alphaHigh);
    };
    for (int y = 0; y < height; ++y)
    {
        uint8_t* row = outData + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
        for (int x = 0; x < width; ++x)
        {
            Color5554 first;
            Color5554 second;
            grid.blend(x, y, first, second);
            int a[4];
            int b[4];
            widen(first, a);
            widen(second, b);
            int mod = grid.modulation(x, y);
            const bool punchThrough = mod > 10;
            if (punchThrough)
            {
                mod -= 10;
            }
            uint8_t* out = row + static_cast<size_t>(x) * 4;
            for (int c = 0; c < 4; ++c)
            {
                out[c] = static_cast<uint8_t>((a[c] * (8 - mod) + b[c] * mod) / 8);
            }
            if (punchThrough)
            {
                out[3] = 0;
            }
        }
    }
}
} // namespace kite
