// DXT1/3/5 block decoding. Colours are widened from 565 with only green repeating its top bits, and
// the thirds are approximated as x 21 >> 6, which is why results differ slightly from other decoders.
#include "kite/renderer/textures/S3TCDecoder.h"

#include "kite/renderer/textures/BlockDecoding.h"

namespace kite
{
namespace
{
// Channels as bytes 0, 1, 2 of a word: r | g << 8 | b << 16.
uint32_t expand565(uint16_t color)
{
    const uint32_t r = (color >> 11) & 0x1F;
    const uint32_t g = (color >> 5) & 0x3F;
    const uint32_t b = color & 0x1F;
    return (r << 3) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) << 16);
}

uint32_t channel(uint32_t word, int index)
{
    return (word >> (8 * index)) & 0xFF;
}

// Per channel f(c0, c1), packed back into a word.
template <typename F> uint32_t mix(uint32_t c0, uint32_t c1, F f)
{
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i)
    {
        out |= (f(channel(c0, i), channel(c1, i)) & 0xFF) << (8 * i);
    }
    return out;
}

void decodeBlock(const uint8_t* block, uint32_t pixels[16], S3TCDecodeFlag flag)
{
    uint8_t alpha[16];
    const blocks::AlphaKind alphaKind = flag == S3TCDecodeFlag::DXT3   ? blocks::AlphaKind::Explicit
                                        : flag == S3TCDecodeFlag::DXT5 ? blocks::AlphaKind::Interpolated
                                                                       : blocks::AlphaKind::Opaque;
    const uint8_t* colorBlock = blocks::readAlpha(block, alphaKind, alpha);

    const uint16_t color0 = blocks::read16(colorBlock);
    const uint16_t color1 = blocks::read16(colorBlock + 2);
    const uint32_t c0 = expand565(color0);
    const uint32_t c1 = expand565(color1);
    uint32_t palette[4] = {c0, c1, 0, 0};
    bool threeColors = flag == S3TCDecodeFlag::DXT1 && color0 <= color1;
    if (threeColors)
    {
        palette[2] = mix(c0, c1, [](uint32_t a, uint32_t b) { return (a + b) >> 1; });
    }
    else
    {
        palette[2] = mix(c0, c1, [](uint32_t a, uint32_t b) { return ((2 * a + b) * 21) >> 6; });
        palette[3] = mix(c0, c1, [](uint32_t a, uint32_t b) { return ((2 * b + a) * 21) >> 6; });
    }

    // Three-colour blocks make index 3 transparent black: no colour and no alpha.
    blocks::resolveIndices(colorBlock, palette, alpha, threeColors ? 3 : -1, pixels);
}
} // namespace

void decodeS3TCImage(const uint8_t* encodeData, uint8_t* decodeData, int pixelsWidth, int pixelsHeight,
                     S3TCDecodeFlag decodeFlag)
{
    if (decodeFlag != S3TCDecodeFlag::DXT1 && decodeFlag != S3TCDecodeFlag::DXT3 &&
        decodeFlag != S3TCDecodeFlag::DXT5)
    {
        return;
    }
    if (!encodeData || !decodeData || pixelsWidth <= 0 || pixelsHeight <= 0)
    {
        return;
    }
    const int blockBytes = decodeFlag == S3TCDecodeFlag::DXT1 ? 8 : 16;
    blocks::decodeImage(encodeData, decodeData, pixelsWidth, pixelsHeight, blockBytes,
                        [decodeFlag](const uint8_t* block, uint32_t pixels[16])
                        { decodeBlock(block, pixels, decodeFlag); });
}
} // namespace kite
