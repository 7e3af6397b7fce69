// The EAGL layer's drawable size and format.
#include "oskit/quartzcore/CALayer.h"

namespace oskit
{
// Defines the drawable property names and works out the pixel size and colour format from a
// layer's current settings. Nothing is cached, so a change shows at the next call.
const std::string kEAGLDrawablePropertyRetainedBacking = "kEAGLDrawablePropertyRetainedBacking";
const std::string kEAGLDrawablePropertyColorFormat = "kEAGLDrawablePropertyColorFormat";
const std::string kEAGLColorFormatRGBA8 = "EAGLColorFormatRGBA8";
const std::string kEAGLColorFormatRGB565 = "EAGLColorFormat565";

int CAEAGLLayer::drawableWidth() const
{
    // The cast drops the fraction: 320.5 points at scale 1.5 are 480.75, giving 480 pixels.
    return static_cast<int>(bounds().size.width * contentsScale());
}

int CAEAGLLayer::drawableHeight() const
{
    return static_cast<int>(bounds().size.height * contentsScale());
}

std::string CAEAGLLayer::colorFormat() const
{
    const auto it = _drawableProperties.find(kEAGLDrawablePropertyColorFormat);
    if (it != _drawableProperties.end() && it->second.isString() &&
        it->second.string() == kEAGLColorFormatRGB565)
    {
        return kEAGLColorFormatRGB565;
    }
    return kEAGLColorFormatRGBA8;
}
} // namespace oskit
