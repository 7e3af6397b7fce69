// ETC1 block decoding and the PKM header that wraps a single ETC1 image.
#pragma once

#include <cstdint>

namespace kite
{
constexpr int ETC_PKM_HEADER_SIZE = 16;

// Decodes the blocks covering width x height pixels (the size raised to multiples of 4, rows of
// blocks from the top) into the image, writing only pixels inside it, `stride` bytes per row.
// A pixel size of 3 writes RGB bytes, 2 writes little-endian RGB565. Returns 0, or -1 for another
// pixel size. The caller provides all ((width + 3) / 4) * ((height + 3) / 4) blocks of 8 bytes.
int decodeETC1Image(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t height, int32_t pixelSize,
                    uint32_t stride);

// The 16 header bytes: magic "PKM ", version "10", data type 0, padded sizes no more than 3 pixels
// above the image sizes (big-endian 16-bit fields).
bool isValidPKMHeader(const uint8_t* header);
uint16_t getPKMWidth(const uint8_t* header);
uint16_t getPKMHeight(const uint8_t* header);
} // namespace kite
