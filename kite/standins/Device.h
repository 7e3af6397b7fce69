// STAND-IN for kite::Device until the platform's device services land (kite/platform/ios/Device.h):
// only the text renderer that Texture2D::initWithString calls. It draws nothing itself; tests install
// a renderer through the hook. Delete this file when the real one arrives and point includes there.
#pragma once

#include "kite/core/base/Data.h"
#include "kite/renderer/textures/FontDefinition.h"

#include <cstdint>
#include <functional>

namespace kite
{
class Device
{
public:
    // High nibble vertical (1 top, 2 bottom, 3 centre), low nibble horizontal (1 left, 2 right, 3 centre).
    enum class TextAlign : uint8_t
    {
        CENTER = 0x33,
        TOP = 0x13,
        TOP_RIGHT = 0x12,
        RIGHT = 0x32,
        BOTTOM_RIGHT = 0x22,
        BOTTOM = 0x23,
        BOTTOM_LEFT = 0x21,
        LEFT = 0x31,
        TOP_LEFT = 0x11,
    };

    // RGBA8888 pixels (premultiplied, rows from the top) of the text, or empty Data; the out values
    // are set only on success.
    static Data renderTextToBitmap(const char* text, const FontDefinition& textDefinition, TextAlign align,
                                   int& width, int& height, bool& hasPremultipliedAlpha);

    using TextRenderer =
        std::function<Data(const char* text, const FontDefinition& textDefinition, TextAlign align,
                           int& width, int& height, bool& hasPremultipliedAlpha)>;
    // Stand-in only: what renderTextToBitmap answers with; without one it answers empty Data.
    static void standInSetTextRenderer(TextRenderer renderer);
};
} // namespace kite
