// Sizes and axis-aligned rectangles, and the parsers of their brace notation ({x,y}, {w,h},
// {{x,y},{w,h}}) used by sprite-sheet files.
#pragma once

#include <string>
#include <vector>

#include "kite/core/math/Vec2.h"

namespace kite
{
class Size
{
public:
    float width = 0.0f;
    float height = 0.0f;

    constexpr Size() = default;
    constexpr Size(float w, float h) : width(w), height(h) {}
    // A size and a vector share their layout and convert field for field.
    constexpr explicit Size(const Vec2& point) : width(point.x), height(point.y) {}
    constexpr operator Vec2() const { return Vec2(width, height); }

    void setSize(float w, float h)
    {
        width = w;
        height = h;
    }
    // Component-wise comparison within FLT_EPSILON, as Vec2::equals.
    bool equals(const Size& other) const;

    constexpr Size operator+(const Size& s) const { return Size(width + s.width, height + s.height); }
    constexpr Size operator-(const Size& s) const { return Size(width - s.width, height - s.height); }
    constexpr Size operator*(float a) const { return Size(width * a, height * a); }
    constexpr Size operator/(float a) const { return Size(width / a, height / a); }
    constexpr bool operator==(const Size& s) const { return width == s.width && height == s.height; }
    constexpr bool operator!=(const Size& s) const { return !(*this == s); }

    static const Size ZERO;
};

inline constexpr Size Size::ZERO{0.0f, 0.0f};

class Rect
{
public:
    Vec2 origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
    constexpr Rect(const Vec2& o, const Size& s) : origin(o), size(s) {}

    void setRect(float x, float y, float w, float h)
    {
        origin.set(x, y);
        size.setSize(w, h);
    }

    float getMinX() const { return origin.x; }
    float getMinY() const { return origin.y; }
    float getMaxX() const { return origin.x + size.width; }
    float getMaxY() const { return origin.y + size.height; }

    // All four components within FLT_EPSILON.
    bool equals(const Rect& other) const;
    // Points on the edges and corners are inside.
    bool containsPoint(const Vec2& point) const;

    constexpr bool operator==(const Rect& r) const { return origin == r.origin && size == r.size; }
    constexpr bool operator!=(const Rect& r) const { return !(*this == r); }

    static const Rect ZERO;
};

inline constexpr Rect Rect::ZERO{0.0f, 0.0f, 0.0f, 0.0f};

// Parsers of the brace notation; malformed text gives the zero value.
Vec2 pointFromString(const std::string& text);
Size sizeFromString(const std::string& text);
Rect rectFromString(const std::string& text);
// Splits "{a,b}" into its two (non-empty) pieces, appended to out. On failure out is cleared
// (unless the text was rejected before anything was appended) and false returned.
bool splitBracedPair(const std::string& text, std::vector<std::string>& out);
} // namespace kite
