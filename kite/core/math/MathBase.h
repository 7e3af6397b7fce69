// Shared constants of the math types: the thresholds below which operations decline to act,
// and the degree/radian factors.
#pragma once

#include <cfloat>
#include <cmath>
#include <limits>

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

// Float to integer, truncating toward zero the way the device's conversion instruction does:
// out-of-range values saturate and NaN gives 0. A plain cast is undefined there, and x86 turns it
// into INT_MIN, so every float-to-integer conversion whose result is pinned goes through here.
template <class Int> Int truncateSaturating(double value)
{
    if (std::isnan(value))
    {
        return 0;
    }
    constexpr double lowest = static_cast<double>(std::numeric_limits<Int>::lowest());
    constexpr double highest = static_cast<double>(std::numeric_limits<Int>::max());
    if (value <= lowest)
    {
        return std::numeric_limits<Int>::lowest();
    }
    if (value >= highest)
    {
        return std::numeric_limits<Int>::max();
    }
    return static_cast<Int>(value);
}

// The factor that scales a vector whose squared length is sumOfSquares to unit length, or false
// when it must be left alone: already exactly unit length (its bits stay as they are), or shorter
// than the threshold, where the reciprocal would overflow.
inline bool unitLengthScale(float sumOfSquares, float threshold, float* scale)
{
    if (sumOfSquares == 1.0f)
    {
        return false;
    }
    const float length = std::sqrt(sumOfSquares);
    if (length < threshold)
    {
        return false;
    }
    *scale = 1.0f / length;
    return true;
}
} // namespace kite
