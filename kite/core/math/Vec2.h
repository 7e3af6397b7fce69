// Two-component float vector: positions, anchor points and directions in the plane.
#pragma once

#include "kite/core/math/MathBase.h"

namespace kite
{
class Vec2
{
public:
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vec2() = default;
    constexpr Vec2(float xx, float yy) : x(xx), y(yy) {}

    void set(float xx, float yy)
    {
        x = xx;
        y = yy;
    }
    void setZero()
    {
        x = 0.0f;
        y = 0.0f;
    }

    float length() const;
    // Scales to unit length; leaves vectors of (near) zero length untouched.
    void normalize();
    // Component-wise comparison within FLT_EPSILON (a difference of exactly FLT_EPSILON is unequal).
    bool equals(const Vec2& other) const;
    // This point turned counter-clockwise (y up) by angle radians about pivot.
    Vec2 rotateByAngle(const Vec2& pivot, float angle) const;

    // Intersection of the infinite lines AB and CD. S is the position along AB (0 at A, 1 at B),
    // T the position along CD; either may be null. False for degenerate or parallel lines.
    static bool isLineIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D,
                                float* S = nullptr, float* T = nullptr);

    constexpr Vec2 operator+(const Vec2& v) const { return Vec2(x + v.x, y + v.y); }
    constexpr Vec2 operator-(const Vec2& v) const { return Vec2(x - v.x, y - v.y); }
    constexpr Vec2 operator-() const { return Vec2(-x, -y); }
    constexpr Vec2 operator*(float s) const { return Vec2(x * s, y * s); }
    constexpr Vec2 operator/(float s) const { return Vec2(x / s, y / s); }
    Vec2& operator+=(const Vec2& v)
    {
        x += v.x;
        y += v.y;
        return *this;
    }
    Vec2& operator-=(const Vec2& v)
    {
        x -= v.x;
        y -= v.y;
        return *this;
    }
    Vec2& operator*=(float s)
    {
        x *= s;
        y *= s;
        return *this;
    }
    Vec2& operator/=(float s)
    {
        x /= s;
        y /= s;
        return *this;
    }
    // Exact comparison; use equals() for the tolerant one.
    constexpr bool operator==(const Vec2& v) const { return x == v.x && y == v.y; }
    constexpr bool operator!=(const Vec2& v) const { return !(*this == v); }

    static const Vec2 ZERO;
};

inline constexpr Vec2 operator*(float s, const Vec2& v)
{
    return v * s;
}

inline constexpr Vec2 Vec2::ZERO{0.0f, 0.0f};
} // namespace kite
