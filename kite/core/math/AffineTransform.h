// 2-D affine transform: (x, y) -> (a x + c y + tx, b x + d y + ty).
#pragma once

#include "kite/core/math/Geometry.h"
#include "kite/core/math/Mat4.h"
#include "kite/core/math/Vec2.h"

namespace kite
{
struct AffineTransform
{
    float a = 1.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 1.0f;
    float tx = 0.0f;
    float ty = 0.0f;
};

// The 2-D part of a column-major matrix: entries 0, 1, 4, 5, 12 and 13.
AffineTransform matrixToAffineTransform(const Mat4& matrix);
// Evaluated in double precision and rounded once.
Vec2 pointApplyAffineTransform(const Vec2& point, const AffineTransform& t);
// The axis-aligned bounds of the transformed corners; the size is never negative.
Rect rectApplyAffineTransform(const Rect& rect, const AffineTransform& t);
// t1 applied first, then t2.
AffineTransform affineTransformConcat(const AffineTransform& t1, const AffineTransform& t2);
// No check for a singular transform: its inverse has non-finite entries.
AffineTransform affineTransformInvert(const AffineTransform& t);
} // namespace kite
