// kite::NinePatchImageParser: reads the cap insets a ".9.png" image carries in its one-pixel border
// (marker pixels are those with any alpha) for a whole image or one sprite frame in it.
#pragma once

#include "kite/core/math/Geometry.h"
#include "kite/core/math/Vec2.h"

#include <string>

namespace kite
{
class Image;

class NinePatchImageParser
{
public:
    NinePatchImageParser();
    // The image is not retained. The frame is in pixels, border included, with its unrotated size.
    NinePatchImageParser(Image* image, const Rect& frameRect, bool rotated);
    virtual ~NinePatchImageParser();

    // True for paths longer than ".9.png" that end with it (case matters).
    static bool isNinePatchImage(const std::string& filepath);

    void setSpriteFrameInfo(Image* image, const Rect& frameRect, bool rotated);
    // The insets in points.
    Rect parseCapInset() const;

private:
    // (start, end) of the last marker run along the line: the index where it began and one past it.
    Vec2 parseHorizontalMargin() const;
    Vec2 parseVerticalMargin() const;
    // The alpha of pixel (x, y) in the image's own format; colour-only formats are opaque.
    int alphaAt(int x, int y) const;

    Image* _image = nullptr;
    Rect _imageFrame;
    bool _isRotated = false;
};
} // namespace kite
