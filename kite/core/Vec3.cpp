// Three-component vector operations.
#include "kite/core/Vec3.h"

namespace kite
{
float Vec3::length() const
{
    return std::sqrt(x * x + y * y + z * z);
}

float Vec3::dot(const Vec3& other) const
{
    return x * other.x + y * other.y + z * other.z;
}

void Vec3::normalize()
{
    float n = x * x + y * y + z * z;
    // Already unit length: skip the square root so the bits stay exactly as they are.
    if (n == 1.0f)
    {
        return;
    }
    n = std::sqrt(n);
    if (n < MATH_TOLERANCE)
    {
        return;
    }
    n = 1.0f / n;
    x *= n;
    y *= n;
    z *= n;
}

void Vec3::subtract(const Vec3& a, const Vec3& b, Vec3* dst)
{
    dst->x = a.x - b.x;
    dst->y = a.y - b.y;
    dst->z = a.z - b.z;
}

void Vec3::cross(const Vec3& a, const Vec3& b, Vec3* dst)
{
    // Computed into locals first because dst may be a or b.
    const float cx = a.y * b.z - a.z * b.y;
    const float cy = a.z * b.x - a.x * b.z;
    const float cz = a.x * b.y - a.y * b.x;
    dst->x = cx;
    dst->y = cy;
    dst->z = cz;
}
} // namespace kite
