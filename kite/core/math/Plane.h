// A plane in space by its normal and its distance from the origin.
#pragma once

#include "kite/core/math/Vec3.h"

namespace kite
{
class Plane
{
public:
    Vec3 normal{0.0f, 0.0f, 1.0f};
    float distance = 0.0f;

    constexpr Plane() = default;
    constexpr Plane(const Vec3& n, float d) : normal(n), distance(d) {}
};
} // namespace kite
