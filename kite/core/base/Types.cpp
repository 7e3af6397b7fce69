// Colour conversions between bytes and floats.
#include "kite/core/base/Types.h"

#include "kite/core/math/MathBase.h"

#include <cstdint>

namespace kite
{
namespace
{
// Both fromColor4F conversions go through here: 0.5 becomes 127 (from 127.5), while 1.01 gives 257
// and wraps to 1.
uint8_t channelToByte(float channel)
{
    // Low 8 bits of the truncated value: no clamping, so out-of-range channels wrap.
    return static_cast<uint8_t>(static_cast<uint32_t>(truncateSaturating<int32_t>(channel * 255.0f)) & 0xFFu);
}
} // namespace

Color3B Color3B::fromColor4F(const Color4F& color)
{
    return Color3B(channelToByte(color.r), channelToByte(color.g), channelToByte(color.b));
}

Color4B Color4B::fromColor4F(const Color4F& color)
{
    return Color4B(channelToByte(color.r), channelToByte(color.g), channelToByte(color.b),
                   channelToByte(color.a));
}

bool Color4B::notEqualsColor4F(const Color4F& color) const
{
    // Compares after the lossy byte conversion, so a float channel of 0.5 matches a byte of 127
    // here, though Color4F::notEqualsColor4B calls that pair different.
    return notEquals(fromColor4F(color));
}

Color4F Color4F::fromColor3B(const Color3B& color, float alpha)
{
    // The float divisor matters: integer division would turn every byte below 255 into 0.
    return Color4F(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, alpha);
}

bool Color4F::notEqualsColor4B(const Color4B& color) const
{
    // Exact equality holds for channels made by this same division, as in fromColor3B; a NaN
    // channel makes the result true.
    return !(r == color.r / 255.0f && g == color.g / 255.0f && b == color.b / 255.0f &&
             a == color.a / 255.0f);
}
} // namespace kite
