// Software decoding of PVRTC (2 and 4 bits per pixel) into RGBA8888, for devices without PVRTC.
#pragma once

#include <cstdint>

namespace kite
{
// Decodes width x height pixels (rows from the top, 4 bytes each) from blocks of 8 x 4 pixels
// (2 bpp) or 4 x 4 pixels (4 bpp) stored in Morton order over a grid of at least 2 x 2 blocks.
// The caller provides max(width / block width, 2) * max(height / 4, 2) blocks of 8 bytes.
void decodePVRTCImage(const uint8_t* compressedData, int width, int height, uint8_t* outData,
                      bool do2bitMode);
} // namespace kite
