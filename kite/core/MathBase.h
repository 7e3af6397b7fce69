// Shared constants of the math types: the thresholds below which operations decline to act,
// and the degree/radian factors.
#pragma once

#include <cfloat>
#include <cmath>

namespace kite
{
// Lengths and determinants at or below this count as zero: dividing by them would overflow.
constexpr float MATH_TOLERANCE = 2e-37f;
// Small-angle and small-length threshold used by quaternions and the perspective matrix.
constexpr float MATH_EPSILON = 1e-6f;
// Equality tolerance of vectors, sizes and rectangles (2^-23).
constexpr float MATH_FLOAT_EPSILON = FLT_EPSILON;

constexpr float MATH_PIOVER2 = 1.57079632679489661923f;
// pi/180 and 180/pi rounded to single precision; exact results elsewhere depend on these values.
constexpr float MATH_DEG_TO_RAD = 0.0174532925f;
constexpr float MATH_RAD_TO_DEG = 57.29577951f;

constexpr float degreesToRadians(float degrees)
{
    return degrees * MATH_DEG_TO_RAD;
}

constexpr float radiansToDegrees(float radians)
{
    return radians * MATH_RAD_TO_DEG;
}
} // namespace kite
