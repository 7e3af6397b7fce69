// ATC block decoding. The colour arithmetic runs on packed words as the rest of the engine's block
// code does: red and blue share one word, green has its own, and differences wrap without clamping.
#include "kite/renderer/textures/ATITCDecoder.h"

#include "kite/renderer/textures/BlockDecoding.h"

namespace kite
{
namespace
{
uint32_t greenWithRepeat(uint32_t six)
{
    return ((six << 2) | (six >> 4)) << 8;
}

// Colour 0: five bits, then six bits starting at bit 4, then five bits at bit 10; the top bit is the mode.
uint32_t expandColor0(uint16_t color)
{
    const uint32_t low = color & 0x1F;
    const uint32_t mid = (color >> 4) & 0x3F;
    const uint32_t high = (color >> 10) & 0x1F;
    return (low << 3) | greenWithRepeat(mid) | ((high << 3) << 16);
}

// Colour 1: plain 565 with the low bits in byte 0.
uint32_t expandColor1(uint16_t color)
{
    const uint32_t low = color & 0x1F;
    const uint32_t mid = (color >> 5) & 0x3F;
    const uint32_t high = (color >> 11) & 0x1F;
    return (low << 3) | greenWithRepeat(mid) | ((high << 3) << 16);
}

uint32_t third(uint32_t c0, uint32_t c1)
{
    // ((2 * c0 + c1) * 21) >> 6 on each lane; the lanes are far enough apart not to spill.
    const uint32_t rb = ((((c0 & 0xFF00FF) * 2 + (c1 & 0xFF00FF)) * 21) >> 6) & 0xFF00FF;
    const uint32_t g = ((((c0 & 0xFF00) * 2 + (c1 & 0xFF00)) * 21) >> 6) & 0xFF00;
    return rb | g;
}

void decodeBlock(const uint8_t* block, uint32_t pixels[16], ATITCDecodeFlag flag)
{
    uint8_t alpha[16];
    const blocks::AlphaKind alphaKind =
        flag == ATITCDecodeFlag::ATC_EXPLICIT_ALPHA       ? blocks::AlphaKind::Explicit
        : flag == ATITCDecodeFlag::ATC_INTERPOLATED_ALPHA ? blocks::AlphaKind::Interpolated
                                                          : blocks::AlphaKind::Opaque;
    const uint8_t* colorBlock = blocks::readAlpha(block, alphaKind, alpha);

    const uint16_t color0 = blocks::read16(colorBlock);
    const uint16_t color1 = blocks::read16(colorBlock + 2);
    const uint32_t c0 = expandColor0(color0);
    const uint32_t c1 = expandColor1(color1);
    const bool modeBit = (color0 & 0x8000) != 0;
    uint32_t palette[4];
    if (modeBit)
    {
        const uint32_t rb = ((c0 & 0xFF00FF) - ((c1 & 0xFF00FF) >> 2)) & 0xFF00FE;
        const uint32_t g = ((c0 & 0xFF00) - ((c1 & 0xFF00) >> 2)) & 0xFF00;
        palette[0] = 0;
        palette[1] = rb | g;
        palette[2] = c0;
        palette[3] = c1;
    }
    else
    {
        palette[0] = c0;
        palette[1] = third(c0, c1);
        palette[2] = third(c1, c0);
        palette[3] = c1;
    }

    // In the mode of RGB blocks, index 0 is black with no alpha, like DXT1's transparent entry.
    blocks::resolveIndices(colorBlock, palette, alpha, modeBit && flag == ATITCDecodeFlag::ATC_RGB ? 0 : -1,
                           pixels);
}
} // namespace

void decodeATITCImage(const uint8_t* encodeData, uint8_t* decodeData, int pixelsWidth, int pixelsHeight,
                      ATITCDecodeFlag decodeFlag)
{
    if (decodeFlag != ATITCDecodeFlag::ATC_RGB && decodeFlag != ATITCDecodeFlag::ATC_EXPLICIT_ALPHA &&
        decodeFlag != ATITCDecodeFlag::ATC_INTERPOLATED_ALPHA)
    {
        return;
    }
    if (!encodeData || !decodeData || pixelsWidth <= 0 || pixelsHeight <= 0)
    {
        return;
    }
    const int blockBytes = decodeFlag == ATITCDecodeFlag::ATC_RGB ? 8 : 16;
    blocks::decodeImage(encodeData, decodeData, pixelsWidth, pixelsHeight, blockBytes,
                        [decodeFlag](const uint8_t* block, uint32_t pixels[16])
                        { decodeBlock(block, pixels, decodeFlag); });
}
} // namespace kite
