// Quaternion operations.
#include "kite/core/Quaternion.h"

namespace kite
{
// Resets a quaternion to identity, builds one from an axis and an angle in radians through the
// half-angle sine and cosine, and scales one to unit length, leaving near-zero ones unchanged.
void Quaternion::setIdentity()
{
    *this = IDENTITY;
}

void Quaternion::fromAxisAngle(const Vec3& axis, float angle)
{
    Vec3 n = axis;
    n.normalize();
    const float half = angle * 0.5f;
    const float s = std::sin(half);
    x = n.x * s;
    y = n.y * s;
    z = n.z * s;
    w = std::cos(half);
}

void Quaternion::normalize()
{
    float n = x * x + y * y + z * z + w * w;
    if (n == 1.0f)
    {
        return;
    }
    n = std::sqrt(n);
    if (n < MATH_EPSILON)
    {
        return;
    }
    n = 1.0f / n;
    x *= n;
    y *= n;
    z *= n;
    w *= n;
}
} // namespace kite
