// Limits shared by the image decoders (internal to kite/renderer/textures).
#pragma once

#include <cstdint>

namespace kite::imagelimits
{
// The largest side any decoder accepts. Every device's texture limit is at or below it, and it keeps a
// forged header from asking for gigabytes the file could never fill.
constexpr int64_t kMaxSide = 16384;

inline bool acceptableSize(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}
} // namespace kite::imagelimits
