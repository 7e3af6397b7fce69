// Three-component float vector: positions in space, axes and scales.
#pragma once

#include "kite/core/math/MathBase.h"

namespace kite
{
class Vec3
{
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vec3() = default;
    constexpr Vec3(float xx, float yy, float zz) : x(xx), y(yy), z(zz) {}

    void set(float xx, float yy, float zz)
    {
        x = xx;
        y = yy;
        z = zz;
    }
    void setZero()
    {
        x = 0.0f;
        y = 0.0f;
        z = 0.0f;
    }

    float length() const;
    float dot(const Vec3& other) const;
    // Scales to unit length; leaves vectors of (near) zero length untouched.
    void normalize();

    // dst = a - b and dst = a x b; only dst is written, so dst may alias a or b.
    static void subtract(const Vec3& a, const Vec3& b, Vec3* dst);
    static void cross(const Vec3& a, const Vec3& b, Vec3* dst);

    constexpr Vec3 operator+(const Vec3& v) const { return Vec3(x + v.x, y + v.y, z + v.z); }
    constexpr Vec3 operator-(const Vec3& v) const { return Vec3(x - v.x, y - v.y, z - v.z); }
    constexpr Vec3 operator-() const { return Vec3(-x, -y, -z); }
    constexpr Vec3 operator*(float s) const { return Vec3(x * s, y * s, z * s); }
    constexpr Vec3 operator/(float s) const { return Vec3(x / s, y / s, z / s); }
    Vec3& operator+=(const Vec3& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    Vec3& operator-=(const Vec3& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    Vec3& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    constexpr bool operator==(const Vec3& v) const { return x == v.x && y == v.y && z == v.z; }
    constexpr bool operator!=(const Vec3& v) const { return !(*this == v); }

    static const Vec3 ZERO;
};

inline constexpr Vec3 operator*(float s, const Vec3& v)
{
    return v * s;
}

inline constexpr Vec3 Vec3::ZERO{0.0f, 0.0f, 0.0f};
} // namespace kite
