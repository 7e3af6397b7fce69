// TGA loading. Every length is checked against the buffer before it is read, and sizes are worked in
// 64 bits, so a damaged header can neither overrun the input nor ask for an absurd allocation.
#include "kite/renderer/textures/TGALoader.h"

#include <cstdlib>
#include <cstring>

namespace kite
{
namespace
{
constexpr long kHeaderSize = 18;

uint16_t readLittle16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// BGR(A) on disk becomes RGB(A); A1R5G5B5 becomes the GL's R5G5B5A1 in a native word. The alpha bit
// counts only when the descriptor says the image has one, else the pixel is opaque.
void convertPixel(const uint8_t* in, uint8_t* out, int bytesPerPixel, bool hasAlphaBit)
{
    if (bytesPerPixel >= 3)
    {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        if (bytesPerPixel == 4)
        {
            out[3] = in[3];
        }
    }
    else if (bytesPerPixel == 2)
    {
        const uint16_t pixel = readLittle16(in);
        const uint16_t alpha = hasAlphaBit ? (pixel >> 15) : 1;
        const uint16_t packed = static_cast<uint16_t>(((pixel & 0x7FFF) << 1) | alpha);
        std::memcpy(out, &packed, 2);
    }
    else
    {
        out[0] = in[0];
    }
}

// Pixels the stream never reaches stay zero (the buffer comes zeroed).
void decodeRunLength(const uint8_t* in, const uint8_t* end, uint8_t* out, uint64_t pixelCount,
                     int bytesPerPixel, bool hasAlphaBit)
{
    uint64_t done = 0;
    while (done < pixelCount && in < end)
    {
        const uint8_t packet = *in++;
        uint64_t count = (packet & 0x7F) + 1u;
        if (count > pixelCount - done)
        {
            count = pixelCount - done;
        }
        if (packet & 0x80)
        {
            // A run packet carries the one pixel it repeats.
            if (end - in < bytesPerPixel)
            {
                return;
            }
            uint8_t pixel[32] = {}; // pixel depths run to 255 bits
            convertPixel(in, pixel, bytesPerPixel, hasAlphaBit);
            in += bytesPerPixel;
            for (uint64_t i = 0; i < count; ++i, ++done)
            {
                std::memcpy(out + done * bytesPerPixel, pixel, bytesPerPixel);
            }
        }
        else
        {
            for (uint64_t i = 0; i < count; ++i, ++done)
            {
                if (end - in < bytesPerPixel)
                {
                    return;
                }
                convertPixel(in, out + done * bytesPerPixel, bytesPerPixel, hasAlphaBit);
                in += bytesPerPixel;
            }
        }
    }
}

bool flipRows(TGAImage* image, int bytesPerPixel)
{
    const size_t rowBytes = static_cast<size_t>(image->width) * bytesPerPixel;
    auto* scratch = static_cast<uint8_t*>(std::malloc(rowBytes));
    if (!scratch)
    {
        return false;
    }
    for (int top = 0, bottom = image->height - 1; top < bottom; ++top, --bottom)
    {
        uint8_t* a = image->imageData + rowBytes * top;
        uint8_t* b = image->imageData + rowBytes * bottom;
        std::memcpy(scratch, a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, scratch, rowBytes);
    }
    std::free(scratch);
    return true;
}
} // namespace

TGAImage* loadTGABuffer(const uint8_t* buffer, long bufSize)
{
    if (!buffer)
    {
        return nullptr;
    }
    auto* image = static_cast<TGAImage*>(std::calloc(1, sizeof(TGAImage)));
    if (!image)
    {
        return nullptr;
    }
    if (bufSize < kHeaderSize)
    {
        image->status = TGA_ERROR_MEMORY;
        return image;
    }
    const uint8_t idLength = buffer[0];
    const uint8_t colorMapType = buffer[1];
    image->type = buffer[2];
    image->width = readLittle16(buffer + 12);
    image->height = readLittle16(buffer + 14);
    image->pixelDepth = buffer[16];
    image->flipped = (buffer[17] & 0x20) != 0;
    const bool hasAlphaBit = (buffer[17] & 0x0F) != 0;

    if (image->type == 1)
    {
        image->status = TGA_ERROR_INDEXED_COLOR;
        return image;
    }
    if (image->type != 2 && image->type != 3 && image->type != 10)
    {
        image->status = TGA_ERROR_COMPRESSED_FILE;
        return image;
    }

    // The pixels follow the image ID and the colour map, when the file has them.
    uint64_t offset = kHeaderSize + idLength;
    if (colorMapType == 1)
    {
        offset += static_cast<uint64_t>(readLittle16(buffer + 5)) * ((buffer[7] + 7u) / 8u);
    }
    const int bytesPerPixel = image->pixelDepth / 8;
    const uint64_t pixelCount = static_cast<uint64_t>(image->width) * image->height;
    const uint64_t size = pixelCount * bytesPerPixel;
    const uint64_t length = static_cast<uint64_t>(bufSize);
    if (bytesPerPixel == 0 || pixelCount == 0 || offset > length)
    {
        image->status = TGA_ERROR_READING_FILE;
        return image;
    }
    const uint64_t available = length - offset;
    if (image->type == 10 ? pixelCount > available * 128 : size > available)
    {
        // Raw pixels must all be present; a run-length stream must at least be able to reach the
        // last pixel (one packet covers at most 128).
        image->status = TGA_ERROR_READING_FILE;
        return image;
    }

    image->imageData = static_cast<uint8_t*>(std::calloc(1, size));
    if (!image->imageData)
    {
        image->status = TGA_ERROR_MEMORY;
        return image;
    }
    const uint8_t* in = buffer + offset;
    if (image->type == 10)
    {
        decodeRunLength(in, buffer + bufSize, image->imageData, pixelCount, bytesPerPixel, hasAlphaBit);
    }
    else
    {
        for (uint64_t i = 0; i < pixelCount; ++i)
        {
            convertPixel(in + i * bytesPerPixel, image->imageData + i * bytesPerPixel, bytesPerPixel,
                         hasAlphaBit);
        }
    }

    image->status = TGA_OK;
    if (image->flipped)
    {
        // The file stores its top row first; rows end up bottom first like every other TGA.
        if (!flipRows(image, bytesPerPixel))
        {
            image->status = TGA_ERROR_MEMORY;
            return image;
        }
        image->flipped = 0;
    }
    return image;
}
} // namespace kite
