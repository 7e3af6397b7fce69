// Quaternion operations.
#include "kite/core/math/Quaternion.h"

namespace kite
{
// Resets, builds and normalises rotation quaternions in place.
void Quaternion::setIdentity()
{
    *this = IDENTITY;
}

void Quaternion::fromAxisAngle(const Vec3& axis, float angle)
{
    Vec3 n = axis;
    n.normalize();
    // Quaternions carry half the angle: a quarter turn about z gives z and w of about 0.7071.
    const float half = angle * 0.5f;
    const float s = std::sin(half);
    x = n.x * s;
    y = n.y * s;
    z = n.z * s;
    w = std::cos(half);
}

void Quaternion::normalize()
{
    float scale = 0.0f;
    // scale is only set when this returns true.
    if (unitLengthScale(x * x + y * y + z * z + w * w, MATH_EPSILON, &scale))
    {
        x *= scale;
        y *= scale;
        z *= scale;
        w *= scale;
    }
}
} // namespace kite
