// Rotation quaternion: (x, y, z) is the vector part, w the scalar part.
#pragma once

#include "kite/core/math/Vec3.h"

namespace kite
{
class Quaternion
{
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float xx, float yy, float zz, float ww) : x(xx), y(yy), z(zz), w(ww) {}

    void set(float xx, float yy, float zz, float ww)
    {
        x = xx;
        y = yy;
        z = zz;
        w = ww;
    }
    void setIdentity();
    // Sets this to the right-handed rotation of angle radians about axis (normalised first).
    void fromAxisAngle(const Vec3& axis, float angle);
    // Scales to unit length; quaternions shorter than 1e-6 are left untouched.
    void normalize();

    constexpr bool operator==(const Quaternion& q) const
    {
        return x == q.x && y == q.y && z == q.z && w == q.w;
    }
    constexpr bool operator!=(const Quaternion& q) const { return !(*this == q); }

    static const Quaternion IDENTITY;
};

inline constexpr Quaternion Quaternion::IDENTITY{0.0f, 0.0f, 0.0f, 1.0f};
} // namespace kite
