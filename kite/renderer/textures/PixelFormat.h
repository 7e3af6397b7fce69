// The engine's pixel formats and the process-wide table of their GL upload parameters. Texture2D
// names them as Texture2D::PixelFormat; the image decoders use them without touching GL.
#pragma once

#include "kite/renderer/GLFunctions.h"

#include <cstdint>
#include <unordered_map>

namespace kite
{
enum class PixelFormat : int32_t
{
    AUTO = 0,
    BGRA8888 = 1,
    RGBA8888 = 2,
    RGB888 = 3,
    RGB565 = 4,
    A8 = 5,
    I8 = 6,
    AI88 = 7,
    RGBA4444 = 8,
    RGB5A1 = 9,
    PVRTC4 = 10,
    PVRTC4A = 11,
    PVRTC2 = 12,
    PVRTC2A = 13,
    ETC = 14,
    S3TC_DXT1 = 15,
    S3TC_DXT3 = 16,
    S3TC_DXT5 = 17,
    ATC_RGB = 18,
    ATC_EXPLICIT_ALPHA = 19,
    ATC_INTERPOLATED_ALPHA = 20,
    DEFAULT = AUTO,
    NONE = -1,
};

struct PixelFormatInfo
{
    GLenum internalFormat;
    GLenum format;
    GLenum type;
    int bpp;
    bool compressed;
    bool alpha;
};

using PixelFormatInfoMap = std::unordered_map<PixelFormat, const PixelFormatInfo>;

// The table: a row for every format this platform can upload. Built before main and never changed,
// so any thread may read it.
const PixelFormatInfoMap& pixelFormatInfoMap();
// The row of a format, or null when it has none (AUTO, NONE, ETC, S3TC, ATC).
const PixelFormatInfo* findPixelFormatInfo(PixelFormat format);
} // namespace kite
