// 2-D affine transform operations.
#include "kite/core/math/AffineTransform.h"

#include <algorithm>

namespace kite
{
// Applies, chains and inverts 2-D affine maps held as six floats. A 4x4 matrix is reduced to this
// form by picking its x and y entries, so its z and perspective parts are dropped. Rectangles go
// through the point transform corner by corner, while concatenation and inversion combine the
// entries directly in single precision.
AffineTransform matrixToAffineTransform(const Mat4& matrix)
{
    const float* m = matrix.m;
    return AffineTransform{m[0], m[1], m[4], m[5], m[12], m[13]};
}

Vec2 pointApplyAffineTransform(const Vec2& point, const AffineTransform& t)
{
    const double x = point.x;
    const double y = point.y;
    return Vec2(static_cast<float>(double(t.a) * x + double(t.c) * y + t.tx),
                static_cast<float>(double(t.b) * x + double(t.d) * y + t.ty));
}

Rect rectApplyAffineTransform(const Rect& rect, const AffineTransform& t)
{
    const float left = rect.getMinX();
    const float bottom = rect.getMinY();
    const float right = rect.getMaxX();
    const float top = rect.getMaxY();

    // Rotation or shear can make any corner the extreme one, so all four are needed. A quarter
    // turn (a=0, b=1, c=-1, d=0) takes a 2 by 1 rectangle at the origin to Rect(-1, 0, 1, 2).
    const Vec2 bl = pointApplyAffineTransform(Vec2(left, bottom), t);
    const Vec2 br = pointApplyAffineTransform(Vec2(right, bottom), t);
    const Vec2 tl = pointApplyAffineTransform(Vec2(left, top), t);
    const Vec2 tr = pointApplyAffineTransform(Vec2(right, top), t);

    const float minX = std::min({bl.x, br.x, tl.x, tr.x});
    const float maxX = std::max({bl.x, br.x, tl.x, tr.x});
    const float minY = std::min({bl.y, br.y, tl.y, tr.y});
    const float maxY = std::max({bl.y, br.y, tl.y, tr.y});
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

AffineTransform affineTransformConcat(const AffineTransform& t1, const AffineTransform& t2)
{
    // Order matters: scaling by 2 and then moving by 3 gives tx = 3, the reverse gives 6.
    return AffineTransform{t1.a * t2.a + t1.b * t2.c,           t1.a * t2.b + t1.b * t2.d,
                           t1.c * t2.a + t1.d * t2.c,           t1.c * t2.b + t1.d * t2.d,
                           t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

AffineTransform affineTransformInvert(const AffineTransform& t)
{
    // Callers only invert node transforms; a singular one (zero scale) yields infinities or NaNs.
    const float g = 1.0f / (t.a * t.d - t.b * t.c);
    // The translation is undone through the inverted linear part: scale 2 with tx = 6 gives scale
    // 0.5 with tx = -3.
    return AffineTransform{
        g * t.d, -g * t.b, -g * t.c, g * t.a, g * (t.c * t.ty - t.d * t.tx), g * (t.b * t.tx - t.a * t.ty)};
}
} // namespace kite
