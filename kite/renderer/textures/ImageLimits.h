// Limits shared by the image decoders (internal to kite/renderer/textures), and the bound of the
// unpacker of packed images that feeds them.
#pragma once

#include <cstdint>

namespace kite::imagelimits
{
// The largest side any decoder accepts. Every device's texture limit is at or below it, and it keeps a
// forged header from asking for gigabytes the file could never fill.
constexpr int64_t kMaxSide = 16384;

// The widest pixel any decoder makes or keeps: four 8-bit channels.
constexpr int64_t kWidestPixel = 4;
// Room for a container's own bytes around the pixels: headers, a TGA colour map, PVR metadata.
constexpr int64_t kContainerRoom = 1024 * 1024;
// The most bytes an image a decoder accepts can take before decoding: the largest picture at the widest
// pixel with a full mipmap chain (which adds a third), plus its container. Unpacking a packed image
// stops there, since nothing larger can ever decode.
constexpr int64_t kMaxUnpackedLength = (kMaxSide * kMaxSide * kWidestPixel * 4 + 2) / 3 + kContainerRoom;

inline bool acceptableSize(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}
} // namespace kite::imagelimits
