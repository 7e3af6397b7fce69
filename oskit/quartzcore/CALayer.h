// Layers: the backing store description of a view (bounds in points, contents scale, opacity), and the
// EAGL layer whose drawable properties say how a GL context allocates the view's colour buffer.
#pragma once

#include "oskit/coregraphics/CGGeometry.h"
#include "oskit/foundation/NSObject.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

    // What the layer shows: premultiplied RGBA8 pixels, rows from the top. The version grows with every
    // new picture, so whoever uploads it can tell a changed one from the last.
    struct Contents
    {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> pixels;
    };
    const Contents& contents() const { return _contents; }
    void setContents(Contents contents)
    {
        _contents = std::move(contents);
        ++_contentsVersion;
    }
    std::uint64_t contentsVersion() const { return _contentsVersion; }

private:
    CGRect _bounds;
    double _contentsScale = 1;
    bool _opaque = false;
    Contents _contents;
    std::uint64_t _contentsVersion = 0;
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

    // Called as a frame of this layer is presented, with the framebuffer that holds it (width x height
    // pixels) bound: what the layer's view shows over the GL picture is drawn here.
    using PresentOverlay = std::function<void(unsigned framebuffer, int width, int height)>;
    void setPresentOverlay(PresentOverlay overlay) { _presentOverlay = std::move(overlay); }
    const PresentOverlay& presentOverlay() const { return _presentOverlay; }

private:
    NSDictionary _drawableProperties;
    PresentOverlay _presentOverlay;
};
} // namespace oskit
