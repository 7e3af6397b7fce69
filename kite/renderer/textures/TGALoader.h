// The TGA loader: true-colour and grey images, raw or run-length encoded, into a descriptor that
// the image decoder adopts.
#pragma once

#include <cstdint>

namespace kite
{
enum TGAStatus : int32_t
{
    TGA_OK = 0,
    TGA_ERROR_READING_FILE = 2,
    TGA_ERROR_INDEXED_COLOR = 3,
    TGA_ERROR_MEMORY = 4,
    TGA_ERROR_COMPRESSED_FILE = 5,
};

// Allocated with malloc; the caller frees imageData (unless it adopts it) and the descriptor.
struct TGAImage
{
    int32_t status;
    uint8_t type;
    uint8_t pixelDepth;
    // Unsigned: TGA sizes run to 65535.
    uint16_t width;
    uint16_t height;
    // width x height x (pixelDepth / 8) bytes, bottom row first; 24- and 32-bit pixels as RGB(A),
    // 16-bit ones as native RGB5A1 words.
    uint8_t* imageData;
    int32_t flipped;
};

// A new descriptor for the bytes (null only for null bytes); its status says whether the pixels
// were loaded.
TGAImage* loadTGABuffer(const uint8_t* buffer, long bufSize);
} // namespace kite
