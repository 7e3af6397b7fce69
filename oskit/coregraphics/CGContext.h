// Bitmap graphics contexts: RGBA8 pixels, premultiplied alpha last in big-endian byte order (R, G, B, A
// in memory, rows from the top), a transform of scale and translation, a fill colour, rectangle fills,
// coverage blending for text and transparency layers. Origin at the lower left until flipped.
#pragma once

#include "oskit/coregraphics/CGGeometry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace oskit
{
// A colour in the device RGB space, components 0 to 1, not premultiplied.
struct CGColor
{
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
};

enum class CGColorSpace
{
    DeviceRGB,
};

// Only the layout this program draws in is accepted.
enum CGBitmapInfo : std::uint32_t
{
    kCGImageAlphaPremultipliedLast = 1,
    kCGBitmapByteOrder32Big = 4u << 12,
};

enum class CGTextDrawingMode
{
    Fill,
    Stroke,
    FillStroke,
};

// Scale and translation: device = (a * x + tx, d * y + ty).
struct CGAffineTransform
{
    double a = 1;
    double d = 1;
    double tx = 0;
    double ty = 0;

    CGPoint apply(const CGPoint& p) const { return {a * p.x + tx, d * p.y + ty}; }
};

class CGContext
{
public:
    // A context drawing into `data` (width x height pixels, bytesPerRow apart, caller-owned); null when
    // the sizes or the layout are not 8-bit RGBA premultiplied last, big-endian.
    static std::unique_ptr<CGContext> createBitmapContext(void* data, int width, int height,
                                                          int bitsPerComponent, std::size_t bytesPerRow,
                                                          CGColorSpace space, std::uint32_t bitmapInfo);

    int width() const { return _width; }
    int height() const { return _height; }
    std::uint8_t* data() const { return _data; }
    std::size_t bytesPerRow() const { return _bytesPerRow; }

    void saveGState();
    void restoreGState();
    void translateCTM(double tx, double ty);
    void scaleCTM(double sx, double sy);
    const CGAffineTransform& ctm() const { return _state.ctm; }

    void setFillColor(const CGColor& color) { _state.fill = color; }
    const CGColor& fillColor() const { return _state.fill; }
    void setTextDrawingMode(CGTextDrawingMode mode) { _state.textMode = mode; }
    CGTextDrawingMode textDrawingMode() const { return _state.textMode; }
    void setShouldSubpixelQuantizeFonts(bool on) { _state.subpixelQuantize = on; }
    // The alpha every later drawing is multiplied by.
    void setAlpha(double alpha) { _state.alpha = alpha; }
    double alpha() const { return _state.alpha; }

    // Fills the rectangle (user space) with the fill colour, source over.
    void fillRect(const CGRect& rect);
    // Draws `pixels` (premultiplied RGBA, rows from the top) with their top-left corner at the device
    // pixel (x, y) counted from the top, source over, scaled by the context's alpha.
    void drawImage(const std::uint8_t* pixels, int width, int height, int x, int y);

    // Blends `color` at the given coverage (0-255) into the device pixel (x, y) counted from the top row;
    // pixels outside the bitmap or the current layer's rectangle are left alone.
    void blendCoverage(int x, int y, std::uint8_t coverage, const CGColor& color);
    // The same for a whole coverage mask (width x rows, `pitch` bytes a row) with its top-left corner at
    // the device pixel (x, y).
    void blendCoverageMask(int x, int y, const std::uint8_t* coverage, int width, int rows, int pitch,
                           const CGColor& color);

    // A transparency layer: drawing until the matching end goes to a clear buffer, clipped to the
    // rectangle (user space), which is then composited onto what lay beneath.
    void beginTransparencyLayer(const CGRect& rect);
    void endTransparencyLayer();

    // The current clip in device pixels from the top row: [x0, x1) x [y0, y1).
    struct PixelBox
    {
        int x0 = 0;
        int y0 = 0;
        int x1 = 0;
        int y1 = 0;
    };
    PixelBox clipBox() const { return _state.clip; }
    // The device box covered by a user-space rectangle: within the current clip, or with `clipped` false
    // the whole box (kept within a billion pixels of the origin, so sums of its sides cannot overflow).
    PixelBox deviceBox(const CGRect& rect, bool clipped = true) const;

private:
    CGContext() = default;
    std::uint8_t* pixel(int x, int y) { return _target + static_cast<std::size_t>(y) * _bytesPerRow + x * 4; }

    struct State
    {
        CGAffineTransform ctm;
        CGColor fill;
        CGTextDrawingMode textMode = CGTextDrawingMode::Fill;
        bool subpixelQuantize = true;
        double alpha = 1;
        PixelBox clip;
    };
    struct Layer
    {
        std::vector<std::uint8_t> pixels;
        std::uint8_t* previousTarget = nullptr;
        State state;
    };

    std::uint8_t* _data = nullptr;
    std::uint8_t* _target = nullptr;
    int _width = 0;
    int _height = 0;
    std::size_t _bytesPerRow = 0;
    State _state;
    std::vector<State> _saved;
    std::vector<Layer> _layers;
};

// Premultiplied source-over of one RGBA pixel: channels never exceed alpha when neither input's do.
void CGBlendPremultiplied(std::uint8_t* dst, const std::uint8_t src[4]);
} // namespace oskit
