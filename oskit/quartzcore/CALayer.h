// Layers: the backing store description of a view (bounds in points, contents scale, opacity), and the
// EAGL layer whose drawable properties say how a GL context allocates the view's colour buffer.
#pragma once

#include "oskit/coregraphics/CGGeometry.h"
#include "oskit/foundation/NSObject.h"

#include <string>

namespace oskit
{
class CALayer
{
public:
    virtual ~CALayer() = default;

    const CGRect& bounds() const { return _bounds; }
    void setBounds(const CGRect& bounds) { _bounds = bounds; }
    double contentsScale() const { return _contentsScale; }
    void setContentsScale(double scale) { _contentsScale = scale; }
    bool isOpaque() const { return _opaque; }
    void setOpaque(bool opaque) { _opaque = opaque; }

private:
    CGRect _bounds;
    double _contentsScale = 1;
    bool _opaque = false;
};

// Keys and colour formats of CAEAGLLayer::drawableProperties.
extern const std::string kEAGLDrawablePropertyRetainedBacking;
extern const std::string kEAGLDrawablePropertyColorFormat;
extern const std::string kEAGLColorFormatRGBA8;
extern const std::string kEAGLColorFormatRGB565;

class CAEAGLLayer : public CALayer
{
public:
    // Retained backing false and RGBA8 until set.
    const NSDictionary& drawableProperties() const { return _drawableProperties; }
    void setDrawableProperties(NSDictionary properties) { _drawableProperties = std::move(properties); }

    // The drawable's pixel size: the bounds times the contents scale, each truncated.
    int drawableWidth() const;
    int drawableHeight() const;
    // The colour format the properties ask for (RGBA8 when unset or unknown).
    std::string colorFormat() const;

private:
    NSDictionary _drawableProperties;
};
} // namespace oskit
