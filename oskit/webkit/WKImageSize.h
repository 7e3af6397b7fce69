// The size a page's image claims, read from its header before anything is decoded: the size limits of
// a page's pictures are checked on it, so that a small file claiming a huge picture costs nothing.
#pragma once

#include "oskit/foundation/NSObject.h"

#include <cstdint>

namespace oskit
{
class WKImageSize
{
public:
    // Decoded pixels one image may have (4096 x 4096), and all the images of a page together.
    static constexpr std::int64_t kMaxImagePixels = 16 * 1024 * 1024;
    static constexpr std::int64_t kMaxPagePixels = 32 * 1024 * 1024;

    // The width and height in the header of a PNG, JPEG or WebP image; false for anything else, or a
    // header cut short.
    static bool read(const NSData& bytes, std::int64_t& width, std::int64_t& height);
};
} // namespace oskit
