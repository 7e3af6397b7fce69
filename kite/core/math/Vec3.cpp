// Three-component vector operations.
#include "kite/core/math/Vec3.h"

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
    float scale = 0.0f;
    if (unitLengthScale(x * x + y * y + z * z, MATH_TOLERANCE, &scale))
    {
        x *= scale;
        y *= scale;
        z *= scale;
    }
}

void Vec3::subtract(const Vec3& a, const Vec3& b, Vec3* dst)
{
    // No locals are needed when dst is a or b, since each line reads just the component it
    // overwrites.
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
