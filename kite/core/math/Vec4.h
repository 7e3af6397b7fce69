// Four-component float vector: homogeneous points for matrix transforms.
#pragma once

#include "kite/core/math/MathBase.h"

namespace kite
{
class Vec4
{
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // Zero by default, so a matrix's translation column drops out; a point needs w = 1.
    float w = 0.0f;

    constexpr Vec4() = default;
    constexpr Vec4(float xx, float yy, float zz, float ww) : x(xx), y(yy), z(zz), w(ww) {}

    void set(float xx, float yy, float zz, float ww)
    {
        x = xx;
        y = yy;
        z = zz;
        w = ww;
    }

    // Exact, with no tolerance: 0.0f matches -0.0f, and a NaN component makes a vector unequal
    // even to itself.
    constexpr bool operator==(const Vec4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    constexpr bool operator!=(const Vec4& v) const { return !(*this == v); }
};
} // namespace kite
