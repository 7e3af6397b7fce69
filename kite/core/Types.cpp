// Colour conversions between bytes and floats.
#include "kite/core/Types.h"

#include <cmath>
#include <cstdint>

namespace kite
{
namespace
{
// Float to signed 32-bit, truncating toward zero and saturating out-of-range values (NaN gives 0),
// as the device's conversion instruction does; a plain cast is undefined there and differs by CPU.
int32_t truncateToInt32(float value)
{
    if (std::isnan(value))
    {
        return 0;
    }
    if (value >= 2147483648.0f)
    {
        return INT32_MAX;
    }
    if (value <= -2147483648.0f)
    {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

uint8_t channelToByte(float channel)
{
    // Low 8 bits of the truncated value: no clamping, so out-of-range channels wrap.
    return static_cast<uint8_t>(static_cast<uint32_t>(truncateToInt32(channel * 255.0f)) & 0xFFu);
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
    return notEquals(fromColor4F(color));
}

Color4F Color4F::fromColor3B(const Color3B& color, float alpha)
{
    return Color4F(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, alpha);
}

bool Color4F::notEqualsColor4B(const Color4B& color) const
{
    return !(r == color.r / 255.0f && g == color.g / 255.0f && b == color.b / 255.0f &&
             a == color.a / 255.0f);
}
} // namespace kite
