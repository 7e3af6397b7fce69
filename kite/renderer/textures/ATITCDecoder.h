// Software decoding of ATC blocks (RGB, explicit alpha, interpolated alpha) into RGBA8888 pixels.
#pragma once

#include <cstdint>

namespace kite
{
enum class ATITCDecodeFlag : int
{
    ATC_RGB = 1,
    ATC_EXPLICIT_ALPHA = 3,
    ATC_INTERPOLATED_ALPHA = 5,
};

// Decodes the (width + 3) / 4 x (height + 3) / 4 blocks of one level into width x height RGBA8888
// pixels, rows from the top. Edge blocks are clipped to the image. Any other flag writes nothing.
// The caller provides all the blocks: 8 bytes each for ATC RGB, 16 for the alpha variants.
void decodeATITCImage(const uint8_t* encodeData, uint8_t* decodeData, int pixelsWidth, int pixelsHeight,
                      ATITCDecodeFlag decodeFlag);
} // namespace kite
