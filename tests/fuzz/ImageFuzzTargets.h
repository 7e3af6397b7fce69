// The fuzz entry points of the image code, shared by the libFuzzer targets (scripts/fuzz.sh) and the
// suite's seed runs: the image entry (every format, plain or wrapped), the TGA loader, and the
// nine-patch parser over decoded ".9.png" images. Each reads the bytes the decoder says it produced
// (the last one always), so a wrong length shows as an out-of-bounds read under the sanitizers.
#pragma once

#include "kite/core/math/Geometry.h"
#include "kite/renderer/textures/Image.h"
#include "kite/renderer/textures/NinePatchImageParser.h"
#include "kite/renderer/textures/TGALoader.h"
#include "kite/renderer/textures/Texture2D.h"

#include <cstdint>
#include <cstdlib>

namespace kite::test
{
// Every byte of small buffers; one per 4 KB page and the last of big ones (a few hundred bytes of
// compressed input can decode to hundreds of megabytes, which byte by byte would stall the fuzzer).
inline unsigned touch(const unsigned char* bytes, int64_t length)
{
    unsigned sum = 0;
    const int64_t step = length > (1 << 20) ? 4096 : 1;
    for (int64_t i = 0; i < length; i += step)
    {
        sum += bytes[i];
    }
    return length > 0 ? sum + bytes[length - 1] : sum;
}

inline int imageFuzzOneInput(const uint8_t* data, size_t size)
{
    auto* image = new Image();
    if (image->initWithImageData(data, static_cast<ssize_t>(size)))
    {
        volatile unsigned sink = touch(image->getData(), image->getDataLen());
        for (int i = 0; i < image->getNumberOfMipmaps(); ++i)
        {
            sink = sink + touch(image->getMipmaps()[i].address, image->getMipmaps()[i].len);
        }
        // The conversions a texture would run on the pixels (on pictures of ordinary size: their
        // arithmetic does not depend on it).
        if (!image->isCompressed() && image->getNumberOfMipmaps() <= 1 &&
            static_cast<int64_t>(image->getWidth()) * image->getHeight() <= (1 << 20))
        {
            for (PixelFormat to :
                 {PixelFormat::RGBA8888, PixelFormat::RGB565, PixelFormat::AI88, PixelFormat::RGB5A1})
            {
                unsigned char* out = nullptr;
                ssize_t outLength = 0;
                Texture2D::convertDataToFormat(image->getData(), image->getDataLen(),
                                               image->getRenderFormat(), to, &out, &outLength);
                sink = sink + touch(out, outLength);
                if (out != image->getData())
                {
                    std::free(out);
                }
            }
        }
        (void)sink;
    }
    image->release();
    return 0;
}

inline int tgaFuzzOneInput(const uint8_t* data, size_t size)
{
    TGAImage* tga = loadTGABuffer(data, static_cast<long>(size));
    if (!tga)
    {
        return 0;
    }
    if (tga->status == TGA_OK)
    {
        volatile unsigned sink =
            touch(tga->imageData, static_cast<int64_t>(tga->width) * tga->height * (tga->pixelDepth / 8));
        (void)sink;
    }
    std::free(tga->imageData);
    std::free(tga);
    return 0;
}

// The input is decoded as an image (".9.png" files are PNGs, but any format will do); its insets are
// read for the whole image and for frames (rotated or not) taken from the input's first bytes.
inline int ninePatchFuzzOneInput(const uint8_t* data, size_t size)
{
    auto* image = new Image();
    if (image->initWithImageData(data, static_cast<ssize_t>(size)))
    {
        const float w = static_cast<float>(image->getWidth());
        const float h = static_cast<float>(image->getHeight());
        NinePatchImageParser parser(image, Rect(0, 0, w, h), false);
        volatile float sink = parser.parseCapInset().size.width;
        for (size_t i = 0; i + 4 < size && i < 16; i += 4)
        {
            const Rect frame(data[i] % (image->getWidth() + 2), data[i + 1] % (image->getHeight() + 2),
                             data[i + 2] % (image->getWidth() + 2), data[i + 3] % (image->getHeight() + 2));
            parser.setSpriteFrameInfo(image, frame, (data[i] & 1) != 0);
            sink = sink + parser.parseCapInset().size.height;
        }
        (void)sink;
    }
    image->release();
    return 0;
}
} // namespace kite::test
