// The pixel-format table. The platform's GL headers define no ETC1, S3TC or ATC formats, so those
// have no rows: their data is decoded to RGB888 or RGBA8888 before it reaches a texture.
#include "kite/renderer/textures/PixelFormat.h"

namespace kite
{
namespace
{
// PVRTC data goes through glCompressedTexImage2D, which takes neither a format nor a type.
constexpr GLenum kUnusedForCompressed = 0xFFFFFFFF;

constexpr GLenum kBGRA = 0x80E1;
constexpr GLenum kPVRTC4RGB = 0x8C00;
constexpr GLenum kPVRTC2RGB = 0x8C01;
constexpr GLenum kPVRTC4RGBA = 0x8C02;
constexpr GLenum kPVRTC2RGBA = 0x8C03;

PixelFormatInfoMap buildTable()
{
    PixelFormatInfoMap table;
    auto row = [&table](PixelFormat format, GLenum internalFormat, GLenum glFormat, GLenum type, int bpp,
                        bool compressed, bool alpha) {
        table.emplace(format, PixelFormatInfo{internalFormat, glFormat, type, bpp, compressed, alpha});
    };
    row(PixelFormat::BGRA8888, kBGRA, kBGRA, GL_UNSIGNED_BYTE, 32, false, true);
    row(PixelFormat::RGBA8888, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 32, false, true);
    row(PixelFormat::RGB888, GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 24, false, false);
    row(PixelFormat::RGB565, GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 16, false, false);
    // A8 carries only alpha, yet the table has always flagged it as alpha-less; readers rely on that.
    row(PixelFormat::A8, GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 8, false, false);
    row(PixelFormat::I8, GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 8, false, false);
    row(PixelFormat::AI88, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 16, false, true);
    row(PixelFormat::RGBA4444, GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 16, false, true);
    row(PixelFormat::RGB5A1, GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 16, false, true);
    row(PixelFormat::PVRTC4, kPVRTC4RGB, kUnusedForCompressed, kUnusedForCompressed, 4, true, false);
    row(PixelFormat::PVRTC4A, kPVRTC4RGBA, kUnusedForCompressed, kUnusedForCompressed, 4, true, true);
    row(PixelFormat::PVRTC2, kPVRTC2RGB, kUnusedForCompressed, kUnusedForCompressed, 2, true, false);
    row(PixelFormat::PVRTC2A, kPVRTC2RGBA, kUnusedForCompressed, kUnusedForCompressed, 2, true, true);
    return table;
}
} // namespace

const PixelFormatInfoMap& pixelFormatInfoMap()
{
    // Built on first use under the language's once-only guarantee, so whichever thread asks first
    // (main or loader) never sees it half made.
    static const PixelFormatInfoMap table = buildTable();
    return table;
}

const PixelFormatInfo* findPixelFormatInfo(PixelFormat format)
{
    const PixelFormatInfoMap& table = pixelFormatInfoMap();
    auto it = table.find(format);
    return it == table.end() ? nullptr : &it->second;
}
} // namespace kite
