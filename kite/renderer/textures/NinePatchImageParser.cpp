// Nine-patch cap insets from marker runs: the frame's top row gives the horizontal stretch range and
// its left column the vertical one; a frame stored rotated clockwise has them on its top row and
// right-most column, swapped.
#include "kite/renderer/textures/NinePatchImageParser.h"

#include "kite/director/Director.h"
#include "kite/renderer/textures/Image.h"

#include <cstring>

namespace kite
{
namespace
{
constexpr const char* kSuffix = ".9.png";
constexpr size_t kSuffixLength = 6;

// Scans `length` pixels; `alphaOf(i)` gives pixel i's alpha. A run that reaches the end of the line
// ends at its length.
template <typename AlphaOf> Vec2 scanLine(int length, AlphaOf alphaOf)
{
    if (length <= 0)
    {
        return Vec2(0, 0);
    }
    int start = 0;
    int previous = alphaOf(0);
    for (int i = 0; i < length; ++i)
    {
        const int alpha = alphaOf(i);
        if (alpha != previous)
        {
            if (alpha == 0)
            {
                return Vec2(static_cast<float>(start), static_cast<float>(i));
            }
            start = i;
        }
        previous = alpha;
    }
    return previous != 0 ? Vec2(static_cast<float>(start), static_cast<float>(length)) : Vec2(0, 0);
}
} // namespace

NinePatchImageParser::NinePatchImageParser() = default;

NinePatchImageParser::NinePatchImageParser(Image* image, const Rect& frameRect, bool rotated)
    : _image(image), _imageFrame(frameRect), _isRotated(rotated)
{
}

NinePatchImageParser::~NinePatchImageParser() = default;

bool NinePatchImageParser::isNinePatchImage(const std::string& filepath)
{
    return filepath.size() > kSuffixLength &&
           filepath.compare(filepath.size() - kSuffixLength, kSuffixLength, kSuffix) == 0;
}

void NinePatchImageParser::setSpriteFrameInfo(Image* image, const Rect& frameRect, bool rotated)
{
    _image = image;
    _imageFrame = frameRect;
    _isRotated = rotated;
}

int NinePatchImageParser::alphaAt(int x, int y) const
{
    const unsigned char* data = _image->getData();
    const size_t index =
        static_cast<size_t>(y) * static_cast<size_t>(_image->getWidth()) + static_cast<size_t>(x);
    switch (_image->getRenderFormat())
    {
    case PixelFormat::RGBA8888:
    case PixelFormat::BGRA8888:
        return data[index * 4 + 3];
    case PixelFormat::AI88:
        return data[index * 2 + 1];
    case PixelFormat::A8:
        return data[index];
    case PixelFormat::RGBA4444:
    {
        uint16_t word;
        std::memcpy(&word, data + index * 2, 2);
        return (word & 0xF) * 17;
    }
    case PixelFormat::RGB5A1:
    {
        uint16_t word;
        std::memcpy(&word, data + index * 2, 2);
        return (word & 1) * 255;
    }
    case PixelFormat::RGB888:
    case PixelFormat::RGB565:
    case PixelFormat::I8:
        return 255;
    default:
        // Compressed data cannot be read pixel by pixel: no markers.
        return 0;
    }
}

Vec2 NinePatchImageParser::parseHorizontalMargin() const
{
    const int x0 = static_cast<int>(_imageFrame.origin.x);
    const int y = static_cast<int>(_imageFrame.origin.y);
    if (!_image || !_image->getData() || x0 < 0 || y < 0 || y >= _image->getHeight())
    {
        return Vec2(0, 0);
    }
    int length = static_cast<int>(_isRotated ? _imageFrame.size.height : _imageFrame.size.width);
    // Never past the image, whatever the frame claims.
    if (length > _image->getWidth() - x0)
    {
        length = _image->getWidth() - x0;
    }
    return scanLine(length, [&](int i) { return alphaAt(x0 + i, y); });
}

Vec2 NinePatchImageParser::parseVerticalMargin() const
{
    int x = static_cast<int>(_imageFrame.origin.x);
    if (_isRotated)
    {
        x += static_cast<int>(_imageFrame.size.height) - 1;
    }
    const int y0 = static_cast<int>(_imageFrame.origin.y);
    if (!_image || !_image->getData() || x < 0 || y0 < 0 || x >= _image->getWidth())
    {
        return Vec2(0, 0);
    }
    int length = static_cast<int>(_isRotated ? _imageFrame.size.width : _imageFrame.size.height);
    if (length > _image->getHeight() - y0)
    {
        length = _image->getHeight() - y0;
    }
    return scanLine(length, [&](int i) { return alphaAt(x, y0 + i); });
}

Rect NinePatchImageParser::parseCapInset() const
{
    const Vec2 h = parseHorizontalMargin();
    const Vec2 v = parseVerticalMargin();
    Rect insets;
    if (_isRotated)
    {
        // The right-most column holds the original top row; the top row holds the left column reversed.
        insets = Rect(v.x, _imageFrame.size.height - h.y, v.y - v.x, h.y - h.x);
    }
    else
    {
        insets = Rect(h.x, v.x, h.y - h.x, v.y - v.x);
    }
    const float scale = Director::getInstance()->getContentScaleFactor();
    return Rect(insets.origin.x / scale, insets.origin.y / scale, insets.size.width / scale,
                insets.size.height / scale);
}
} // namespace kite
