// Bitmap contexts: transform, state stack, fills, coverage blending and transparency layers.
#include "oskit/coregraphics/CGContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace oskit
{
namespace
{
// Draws into caller-owned RGBA memory by turning every request into a device-pixel box or mask and
// blending it pixel by pixel with premultiplied source-over. User-space rectangles pass through
// the transform in deviceBox(), which also flips rows and clips; images and coverage masks already
// arrive in device pixels. The drawing methods write through _target, which is the caller's bitmap
// or the innermost transparency layer, and read alpha and clip from _state. Begin and end of a
// layer must pair up, because the layer's pixels reach what lies beneath only at the end.
std::uint8_t toByte(double v)
{
    // Halves round away from zero: 0.5 gives 127.5, stored as 128. Values outside 0 to 1 are
    // clamped first, so the cast cannot wrap.
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

// x * k / 255, rounded; monotonic in x, so a channel no greater than its alpha stays so.
inline std::uint8_t scale255(unsigned x, unsigned k)
{
    return static_cast<std::uint8_t>((x * k + 127) / 255);
}
} // namespace

void CGBlendPremultiplied(std::uint8_t* dst, const std::uint8_t src[4])
{
    // The share of the old pixel that shows through. Half-transparent red {128, 0, 0, 128} over
    // opaque white keeps 127, giving {255, 127, 127, 255}.
    const unsigned keep = 255u - src[3];
    for (int c = 0; c < 4; ++c)
    {
        const unsigned sum = src[c] + scale255(dst[c], keep);
        // With valid premultiplied input the sum stays within 255; the clamp keeps a source
        // channel larger than its alpha from wrapping to a dark value.
        dst[c] = static_cast<std::uint8_t>(std::min(255u, sum));
    }
}

std::unique_ptr<CGContext> CGContext::createBitmapContext(void* data, int width, int height,
                                                          int bitsPerComponent, std::size_t bytesPerRow,
                                                          CGColorSpace, std::uint32_t bitmapInfo)
{
    // The sign tests come before the cast, which would turn a negative width into a huge size.
    // Rows may be padded: a width of 10 needs at least 40 bytes a row, and 64 is accepted too.
    if (data == nullptr || width <= 0 || height <= 0 || bitsPerComponent != 8 ||
        bytesPerRow < static_cast<std::size_t>(width) * 4 ||
        bitmapInfo != (kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big))
    {
        return nullptr;
    }
    std::unique_ptr<CGContext> context(new CGContext());
    context->_data = static_cast<std::uint8_t*>(data);
    // Drawing starts on the caller's memory; only transparency layers redirect _target.
    context->_target = context->_data;
    context->_width = width;
    context->_height = height;
    context->_bytesPerRow = bytesPerRow;
    context->_state.clip = PixelBox{0, 0, width, height};
    return context;
}

void CGContext::saveGState()
{
    _saved.push_back(_state);
}

void CGContext::restoreGState()
{
    // A restore without a matching save changes nothing.
    if (!_saved.empty())
    {
        _state = _saved.back();
        _saved.pop_back();
    }
}

void CGContext::translateCTM(double tx, double ty)
{
    // The offset is in user units, so the current scale applies to it. After translating by (0,
    // 100) and scaling by (1, -1), a translation of (0, 10) moves ty from 100 to 90.
    _state.ctm.tx += _state.ctm.a * tx;
    _state.ctm.ty += _state.ctm.d * ty;
}

void CGContext::scaleCTM(double sx, double sy)
{
    // tx and ty stay as they are, so the user-space origin keeps its device position.
    _state.ctm.a *= sx;
    _state.ctm.d *= sy;
}

CGContext::PixelBox CGContext::deviceBox(const CGRect& rect, bool clipped) const
{
    const CGPoint p0 = _state.ctm.apply(rect.origin);
    const CGPoint p1 = _state.ctm.apply({rect.origin.x + rect.size.width, rect.origin.y + rect.size.height});
    // Device y grows upwards; rows are counted from the top.
    const double left = std::min(p0.x, p1.x);
    // Taking the minimum and maximum of both corners keeps the box the right way round under a
    // negative scale, as in a flipped context.
    const double right = std::max(p0.x, p1.x);
    const double bottom = std::min(p0.y, p1.y);
    const double top = std::max(p0.y, p1.y);
    static constexpr double kFar = 1e9;
    const auto toPixel = [](double edge) { return static_cast<int>(std::clamp(edge, -kFar, kFar)); };
    PixelBox box;
    // Partly covered pixels count as whole ones, while the 1e-9 slack stops rounding noise on an
    // edge from adding a row or column. In a bitmap 100 high with no transform, a rectangle at
    // (10, 20) of size 30 x 40 covers columns 10 to 40 and rows 40 to 80, ends excluded.
    box.x0 = toPixel(std::floor(left + 1e-9));
    box.x1 = toPixel(std::ceil(right - 1e-9));
    box.y0 = toPixel(std::floor(_height - top + 1e-9));
    box.y1 = toPixel(std::ceil(_height - bottom - 1e-9));
    if (clipped)
    {
        // A rectangle outside the clip comes out with x1 <= x0 or y1 <= y0, which makes the
        // callers' loops run zero times.
        box.x0 = std::max(box.x0, _state.clip.x0);
        box.y0 = std::max(box.y0, _state.clip.y0);
        box.x1 = std::min(box.x1, _state.clip.x1);
        box.y1 = std::min(box.y1, _state.clip.y1);
    }
    return box;
}

void CGContext::fillRect(const CGRect& rect)
{
    const PixelBox box = deviceBox(rect);
    const double a = _state.fill.alpha * _state.alpha;
    const std::uint8_t alpha = toByte(a);
    // The colour is premultiplied by the combined alpha: opaque red at fill alpha 0.5 and context
    // alpha 0.5 becomes {64, 0, 0, 64}.
    const std::uint8_t src[4] = {scale255(toByte(_state.fill.red), alpha),
                                 scale255(toByte(_state.fill.green), alpha),
                                 scale255(toByte(_state.fill.blue), alpha), alpha};
    for (int y = box.y0; y < box.y1; ++y)
    {
        for (int x = box.x0; x < box.x1; ++x)
        {
            CGBlendPremultiplied(pixel(x, y), src);
        }
    }
}

void CGContext::drawImage(const std::uint8_t* pixels, int width, int height, int x, int y)
{
    const unsigned alpha = toByte(_state.alpha);
    // Starting at the clip edge skips hidden rows without reading them: with y = -5 and the clip
    // at 0, the first row drawn is 5. The transform plays no part here.
    for (int row = std::max(0, _state.clip.y0 - y); row < height && y + row < _state.clip.y1; ++row)
    {
        for (int col = std::max(0, _state.clip.x0 - x); col < width && x + col < _state.clip.x1; ++col)
        {
            const std::uint8_t* s = pixels + (static_cast<std::size_t>(row) * width + col) * 4;
            // The pixels are already premultiplied, so the context's alpha scales all four
            // channels alike.
            const std::uint8_t src[4] = {scale255(s[0], alpha), scale255(s[1], alpha), scale255(s[2], alpha),
                                         scale255(s[3], alpha)};
            CGBlendPremultiplied(pixel(x + col, y + row), src);
        }
    }
}

void CGContext::blendCoverage(int x, int y, std::uint8_t coverage, const CGColor& color)
{
    if (coverage == 0 || x < _state.clip.x0 || y < _state.clip.y0 || x >= _state.clip.x1 ||
        y >= _state.clip.y1)
    {
        return;
    }
    // The same order of roundings as in blendCoverageMask(), so a pixel comes out equal through
    // either method.
    const unsigned alpha = scale255(scale255(toByte(color.alpha), toByte(_state.alpha)), coverage);
    const std::uint8_t src[4] = {scale255(toByte(color.red), alpha), scale255(toByte(color.green), alpha),
                                 scale255(toByte(color.blue), alpha), static_cast<std::uint8_t>(alpha)};
    CGBlendPremultiplied(pixel(x, y), src);
}

void CGContext::blendCoverageMask(int x, int y, const std::uint8_t* coverage, int width, int rows, int pitch,
                                  const CGColor& color)
{
    const unsigned alpha = scale255(toByte(color.alpha), toByte(_state.alpha));
    const unsigned red = toByte(color.red);
    const unsigned green = toByte(color.green);
    const unsigned blue = toByte(color.blue);
    // Clipping the mask's bounds once lets the loops below write without testing each pixel.
    const int firstRow = std::max(0, _state.clip.y0 - y);
    const int lastRow = std::min(rows, _state.clip.y1 - y);
    const int firstColumn = std::max(0, _state.clip.x0 - x);
    const int lastColumn = std::min(width, _state.clip.x1 - x);
    for (int row = firstRow; row < lastRow; ++row)
    {
        const std::uint8_t* mask = coverage + static_cast<std::ptrdiff_t>(row) * pitch;
        std::uint8_t* out = pixel(x + firstColumn, y + row);
        for (int col = firstColumn; col < lastColumn; ++col, out += 4)
        {
            const unsigned c = mask[col];
            if (c == 0)
            {
                continue;
            }
            const unsigned a = scale255(alpha, c);
            const std::uint8_t src[4] = {scale255(red, a), scale255(green, a), scale255(blue, a),
                                         static_cast<std::uint8_t>(a)};
            CGBlendPremultiplied(out, src);
        }
    }
}

void CGContext::beginTransparencyLayer(const CGRect& rect)
{
    Layer layer;
    layer.state = _state;
    layer.previousTarget = _target;
    // The buffer has the bitmap's full size and row stride, whatever the rectangle, so pixel()
    // addresses it with the same coordinates as the bitmap.
    layer.pixels.assign(_bytesPerRow * static_cast<std::size_t>(_height), 0);
    _layers.push_back(std::move(layer));
    _target = _layers.back().pixels.data();
    // deviceBox() still sees the outer clip here, so a nested layer can never reach beyond its
    // parent.
    _state.clip = deviceBox(rect);
    // The outer alpha is set aside and applied once to the finished layer. At 0.5, overlapping
    // opaque shapes therefore fade as one picture instead of showing through each other.
    _state.alpha = 1;
}

void CGContext::endTransparencyLayer()
{
    if (_layers.empty())
    {
        return;
    }
    Layer layer = std::move(_layers.back());
    _layers.pop_back();
    // Read before the state is restored, since this clip is the layer's rectangle and bounds what
    // has to be composited.
    const PixelBox box = _state.clip;
    _target = layer.previousTarget;
    _state = layer.state;
    const unsigned alpha = toByte(_state.alpha);
    for (int y = box.y0; y < box.y1; ++y)
    {
        for (int x = box.x0; x < box.x1; ++x)
        {
            const std::uint8_t* s = layer.pixels.data() + static_cast<std::size_t>(y) * _bytesPerRow + x * 4;
            if (s[3] == 0)
            {
                continue;
            }
            const std::uint8_t src[4] = {scale255(s[0], alpha), scale255(s[1], alpha), scale255(s[2], alpha),
                                         scale255(s[3], alpha)};
            CGBlendPremultiplied(pixel(x, y), src);
        }
    }
}
} // namespace oskit
