// Two-component vector operations.
#include "kite/core/math/Vec2.h"

namespace kite
{
// Measures, normalises, compares and rotates 2-D vectors, and intersects lines given by two points
// each.
float Vec2::length() const
{
    return std::sqrt(x * x + y * y);
}

void Vec2::normalize()
{
    float scale = 0.0f;
    if (unitLengthScale(x * x + y * y, MATH_TOLERANCE, &scale))
    {
        x *= scale;
        y *= scale;
    }
}

bool Vec2::equals(const Vec2& other) const
{
    return std::fabs(x - other.x) < FLT_EPSILON && std::fabs(y - other.y) < FLT_EPSILON;
}

Vec2 Vec2::rotateByAngle(const Vec2& pivot, float angle) const
{
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    const float dx = x - pivot.x;
    const float dy = y - pivot.y;
    // Rotates the offset from the pivot: (2, 1) about (1, 1) by pi/2 becomes (1, 2).
    return Vec2(pivot.x + (dx * c - dy * s), pivot.y + (dx * s + dy * c));
}

bool Vec2::isLineIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D, float* S, float* T)
{
    // Only exactly coincident end points make a line undefined; near-coincident ones still define one.
    if ((A.x == B.x && A.y == B.y) || (C.x == D.x && C.y == D.y))
    {
        return false;
    }
    // The cross product of the two directions, zero for parallel or coinciding lines.
    const float denom = (D.y - C.y) * (B.x - A.x) - (D.x - C.x) * (B.y - A.y);
    if (denom == 0.0f)
    {
        return false;
    }
    // S runs along AB and T along CD; the segments themselves meet only if both lie in 0 to 1. For
    // (0,0)-(4,0) and (1,-1)-(1,1), S is 0.25 and T is 0.5.
    if (S != nullptr)
    {
        *S = ((A.y - C.y) * (D.x - C.x) - (A.x - C.x) * (D.y - C.y)) / denom;
    }
    if (T != nullptr)
    {
        *T = ((A.y - C.y) * (B.x - A.x) - (A.x - C.x) * (B.y - A.y)) / denom;
    }
    return true;
}
} // namespace kite
