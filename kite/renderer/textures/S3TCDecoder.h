// Software decoding of DXT1, DXT3 and DXT5 blocks into RGBA8888 pixels, for devices without S3TC.
#pragma once

#include <cstdint>

namespace kite
{
enum class S3TCDecodeFlag : int
{
    DXT1 = 1,
    DXT3 = 3,
    DXT5 = 5,
};

// Decodes the (width + 3) / 4 x (height + 3) / 4 blocks of one level into width x height RGBA8888
// pixels, rows from the top. Edge blocks are clipped to the image. Any other flag writes nothing.
// The caller provides all the blocks: 8 bytes each for DXT1, 16 for DXT3 and DXT5.
void decodeS3TCImage(const uint8_t* encodeData, uint8_t* decodeData, int pixelsWidth, int pixelsHeight,
                     S3TCDecodeFlag decodeFlag);
} // namespace kite
