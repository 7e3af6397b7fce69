// Vectors, rectangles, matrices, quaternions and affine transforms: conventions, exact results and
// the thresholds at which operations decline to act.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kite/core/math/AffineTransform.h"
#include "kite/core/math/Geometry.h"
#include "kite/core/math/Mat4.h"
#include "kite/core/math/Plane.h"
#include "kite/core/math/Quaternion.h"
#include "kite/core/math/Vec2.h"
#include "kite/core/math/Vec3.h"
#include "kite/core/math/Vec4.h"

using kite::AffineTransform;
using kite::Mat4;
using kite::Quaternion;
using kite::Rect;
using kite::Size;
using kite::Vec2;
using kite::Vec3;
using kite::Vec4;

namespace
{
// Takes the entries column by column, so the last four values are the translation column. Pass
// exactly 16: a shorter list leaves identity entries behind, and std::copy does not check for a
// longer one.
Mat4 fromColumns(std::initializer_list<float> values)
{
    Mat4 m;
    std::copy(values.begin(), values.end(), m.m);
    return m;
}

// The entry number in a failure message is column-major: entry 13 is column 3, row 1.
void expectMatrixNear(const Mat4& expected, const Mat4& actual, float tolerance)
{
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_NEAR(expected.m[i], actual.m[i], tolerance) << "entry " << i;
    }
}
} // namespace

TEST(MathDefaults, ValueTypesStartAtTheirNeutralValues)
{
    EXPECT_EQ(Vec2(), Vec2(0, 0));
    EXPECT_EQ(Vec3(), Vec3(0, 0, 0));
    EXPECT_EQ(Size(), Size(0, 0));
    EXPECT_EQ(Rect(), Rect(0, 0, 0, 0));
    EXPECT_EQ(Quaternion(), Quaternion(0, 0, 0, 1));
    // Other tests build on the identity default, for instance by setting only m[14] of a fresh
    // matrix and expecting a pure translation.
    EXPECT_EQ(Mat4(), Mat4::IDENTITY);
    kite::Plane plane;
    EXPECT_EQ(plane.normal, Vec3(0, 0, 1));
    EXPECT_EQ(plane.distance, 0.0f);
    EXPECT_EQ(Vec2::ZERO, Vec2());
    EXPECT_EQ(Size::ZERO, Size());
    EXPECT_EQ(Rect::ZERO, Rect());
}

TEST(MathDefaults, SizeAndVectorConvertFieldForField)
{
    const Vec2 v = Size(3.5f, -2.0f);
    EXPECT_EQ(v, Vec2(3.5f, -2.0f));
    EXPECT_EQ(Size(Vec2(7.0f, 8.0f)), Size(7.0f, 8.0f));
    EXPECT_EQ(Size(4, 6) * 0.5f + Size(1, 1), Size(3, 4));
    EXPECT_EQ((Vec2(4, 6) - Vec2(1, 1)) / 2.0f, Vec2(1.5f, 2.5f));
}

// Dividing by a zero length would give 0 / 0, which is NaN and would spread through later
// arithmetic.
TEST(VectorNormalize, ZeroStaysZeroWithoutNaN)
{
    Vec2 zero2;
    zero2.normalize();
    EXPECT_EQ(zero2, Vec2::ZERO);
    Vec3 zero3;
    zero3.normalize();
    EXPECT_EQ(zero3, Vec3::ZERO);
}

TEST(VectorNormalize, VectorsWhoseSquaredLengthUnderflowAreLeftAlone)
{
    // 1e-37 squared underflows to zero in single precision: nothing to divide by.
    Vec2 tiny(1e-37f, 0.0f);
    tiny.normalize();
    EXPECT_EQ(tiny, Vec2(1e-37f, 0.0f));

    // 1e-19 squared is still a (denormal) non-zero float, so this one is scaled to unit length.
    Vec2 small(1e-19f, 0.0f);
    small.normalize();
    EXPECT_FLOAT_EQ(small.x, 1.0f);

    // A 3-4-5 triangle: the length is 5, giving 3 / 5 and 4 / 5.
    Vec3 v(3.0f, 0.0f, 4.0f);
    v.normalize();
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
}

// Here the limit is on the length and not on underflow: 1e-7 squared is 1e-14, an ordinary float,
// yet the quaternion is left as it was. 2e-6 lies just above the limit and is scaled.
TEST(VectorNormalize, QuaternionShorterThanOneMillionthIsNotNormalised)
{
    Quaternion shortQ(1e-7f, 0.0f, 0.0f, 0.0f);
    shortQ.normalize();
    EXPECT_EQ(shortQ, Quaternion(1e-7f, 0.0f, 0.0f, 0.0f));

    Quaternion q(2e-6f, 0.0f, 0.0f, 0.0f);
    q.normalize();
    EXPECT_FLOAT_EQ(q.x, 1.0f);
}

// 1 + FLT_EPSILON is the next float after 1, so that pair differs by exactly the tolerance and
// counts as different. Differences in both directions are listed so that a comparison without an
// absolute value would fail.
TEST(VectorEquality, ToleranceIsStrictlyBelowFloatEpsilon)
{
    struct Case
    {
        Vec2 a, b;
        bool equal;
    };
    const Case cases[] = {
        {{1.0f, 2.0f}, {1.0f, 2.0f}, true},
        {{0.0f, 0.0f}, {FLT_EPSILON / 2, -FLT_EPSILON / 2}, true},
        {{1.0f, 0.0f}, {1.0f + FLT_EPSILON, 0.0f}, false},
        {{0.0f, 0.0f}, {0.0f, FLT_EPSILON}, false},
        {{0.0f, 0.0f}, {0.0f, -FLT_EPSILON}, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.a.equals(c.b), c.equal) << c.b.x << "," << c.b.y;
        EXPECT_EQ(Size(c.a).equals(Size(c.b)), c.equal);
    }

    // Starting from zero makes the differences exact. Four separate checks show that one field at
    // the limit is enough to break equality.
    const Rect base(0, 0, 0, 0);
    EXPECT_TRUE(base.equals(Rect(FLT_EPSILON / 2, FLT_EPSILON / 2, FLT_EPSILON / 2, FLT_EPSILON / 2)));
    EXPECT_FALSE(base.equals(Rect(FLT_EPSILON, 0, 0, 0)));
    EXPECT_FALSE(base.equals(Rect(0, FLT_EPSILON, 0, 0)));
    EXPECT_FALSE(base.equals(Rect(0, 0, FLT_EPSILON, 0)));
    EXPECT_FALSE(base.equals(Rect(0, 0, 0, FLT_EPSILON)));
}

TEST(RectContainsPoint, EdgesAndCornersCountAsInside)
{
    const Rect r(10, 20, 30, 40);
    EXPECT_EQ(r.getMaxX(), 40.0f);
    EXPECT_EQ(r.getMaxY(), 60.0f);
    for (const Vec2& p : {Vec2(10, 20), Vec2(40, 60), Vec2(10, 60), Vec2(40, 20), Vec2(25, 20), Vec2(10, 35)})
    {
        EXPECT_TRUE(r.containsPoint(p)) << p.x << "," << p.y;
    }
    // The neighbouring float just outside an edge already fails, so containsPoint() applies no
    // tolerance.
    for (const Vec2& p : {Vec2(std::nextafter(10.0f, 0.0f), 30), Vec2(25, std::nextafter(60.0f, 100.0f))})
    {
        EXPECT_FALSE(r.containsPoint(p)) << p.x << "," << p.y;
    }
}

TEST(VectorRotate, TurnsCounterClockwiseAboutThePivotWithoutChangingThePoint)
{
    const Vec2 p(2.0f, 1.0f);
    // Relative to the pivot the point is (1, 0); a quarter turn makes it (0, 1), and adding the
    // pivot back gives (1, 2).
    const Vec2 r = p.rotateByAngle(Vec2(1.0f, 1.0f), static_cast<float>(M_PI / 2));
    EXPECT_NEAR(r.x, 1.0f, 1e-6f);
    EXPECT_NEAR(r.y, 2.0f, 1e-6f);
    EXPECT_EQ(p, Vec2(2.0f, 1.0f));
}

TEST(LineIntersect, DegenerateAndParallelLinesDoNotIntersect)
{
    const Vec2 a(0, 0);
    const Vec2 b(1, 1);
    float s = -1.0f;
    float t = -1.0f;
    // Four cases in turn: the first line is a single point; the second is a single point, even
    // though (3, 3) lies on the first line; the lines are parallel; the lines coincide, so there
    // is no single crossing.
    EXPECT_FALSE(Vec2::isLineIntersect(a, a, Vec2(0, 1), Vec2(1, 0), &s, &t));
    EXPECT_FALSE(Vec2::isLineIntersect(a, b, Vec2(3, 3), Vec2(3, 3), &s, &t));
    EXPECT_FALSE(Vec2::isLineIntersect(a, b, Vec2(0, 1), Vec2(1, 2), &s, &t));
    EXPECT_FALSE(Vec2::isLineIntersect(a, b, Vec2(2, 2), Vec2(5, 5), &s, &t));
    // A failed call leaves the outputs alone, so callers must look at the return value before
    // using s or t.
    EXPECT_EQ(s, -1.0f);
    EXPECT_EQ(t, -1.0f);
}

TEST(LineIntersect, ReportsPositionsAlongBothLines)
{
    float s = 0.0f;
    float t = 0.0f;
    // The crossing is at (1, 0): a quarter of the way along the first line and halfway along the
    // second.
    ASSERT_TRUE(Vec2::isLineIntersect(Vec2(0, 0), Vec2(4, 0), Vec2(1, -1), Vec2(1, 1), &s, &t));
    EXPECT_EQ(s, 0.25f);
    EXPECT_EQ(t, 0.5f);
    // Beyond the segments: still an intersection of the lines.
    ASSERT_TRUE(Vec2::isLineIntersect(Vec2(0, 0), Vec2(1, 0), Vec2(3, 1), Vec2(3, 2), &s, nullptr));
    EXPECT_EQ(s, 3.0f);
    // End points one ulp apart are distinct points, so the line is defined.
    const Vec2 a(1.0f, 1.0f);
    const Vec2 b(std::nextafter(1.0f, 2.0f), 1.0f);
    EXPECT_TRUE(Vec2::isLineIntersect(a, b, Vec2(0, 0), Vec2(0, 2)));
}

TEST(Vec3Ops, CrossIsRightHandedAndMayWriteIntoAnOperand)
{
    Vec3 x(1, 0, 0);
    // The destination is also the first operand. Writing x.x = 0 before computing z would turn 1 *
    // 1 - 0 * 0 into 0, so the result has to be complete before it is stored.
    Vec3::cross(x, Vec3(0, 1, 0), &x);
    EXPECT_EQ(x, Vec3(0, 0, 1));
    Vec3 d;
    Vec3::subtract(Vec3(5, 7, 9), Vec3(1, 2, 3), &d);
    EXPECT_EQ(d, Vec3(4, 5, 6));
    EXPECT_EQ(Vec3(1, 2, 3).dot(Vec3(4, -5, 6)), 12.0f);
}

TEST(Mat4Layout, TranslationSitsInEntries12To14AndAppliesToPointsOnly)
{
    Mat4 t;
    Mat4::createTranslation(5, 6, 7, &t);
    EXPECT_EQ(t.m[12], 5.0f);
    EXPECT_EQ(t.m[13], 6.0f);
    EXPECT_EQ(t.m[14], 7.0f);

    Vec3 point;
    // With w = 1 the translation is added; transformVector() behaves as if w were 0, which keeps
    // directions unaffected by position.
    t.transformVectorXYZW(1, 2, 3, 1, &point);
    EXPECT_EQ(point, Vec3(6, 8, 10));
    Vec3 direction;
    t.transformVector(Vec3(1, 2, 3), &direction);
    EXPECT_EQ(direction, Vec3(1, 2, 3));

    Vec4 v(1, 2, 3, 1);
    t.transformVec4InPlace(v);
    EXPECT_EQ(v, Vec4(6, 8, 10, 1));
}

TEST(Mat4Product, ColumnVectorsApplyTheRightOperandFirst)
{
    Mat4 translate;
    Mat4::createTranslation(10, 0, 0, &translate);
    const Mat4 scale = fromColumns({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1});

    // T x S scales first, then translates.
    Mat4 ts = translate;
    ts.multiply(scale);
    Vec3 p;
    ts.transformVectorXYZW(1, 1, 1, 1, &p);
    EXPECT_EQ(p, Vec3(12, 2, 2));

    Mat4 st;
    Mat4::multiplyMatrices(scale, translate, &st);
    st.transformVectorXYZW(1, 1, 1, 1, &p);
    EXPECT_EQ(p, Vec3(22, 2, 2));
    EXPECT_EQ(translate * scale, ts);
}

TEST(Mat4Product, GeneralEntriesFollowRowTimesColumn)
{
    // Entry (r, c) is m[4c + r]; a and b hold distinct small integers so any transposition shows.
    Mat4 a;
    Mat4 b;
    for (int i = 0; i < 16; ++i)
    {
        a.m[i] = static_cast<float>(i + 1);
        b.m[i] = static_cast<float>(16 - i);
    }
    // Computes the product from the definition. Entry 0, for example, is 1 * 16 + 5 * 15 + 9 * 14
    // + 13 * 13 = 386; all sums are small integers, so floats hold them exactly.
    Mat4 expected;
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
            {
                sum += a.m[4 * k + r] * b.m[4 * c + k];
            }
            expected.m[4 * c + r] = sum;
        }
    }
    // The destination is the left operand, which goes wrong if entries are stored while the old
    // ones are still needed.
    Mat4 aliased = a;
    Mat4::multiplyMatrices(aliased, b, &aliased);
    EXPECT_EQ(aliased, expected);
}

TEST(Mat4Product, TransposeSwapsRowsAndColumns)
{
    Mat4 a;
    for (int i = 0; i < 16; ++i)
    {
        a.m[i] = static_cast<float>(i);
    }
    a.transpose();
    // Values equal their old index, so the result names its source: m[1] now holds what was in
    // m[4].
    EXPECT_EQ(a.m[1], 4.0f);
    EXPECT_EQ(a.m[4], 1.0f);
    EXPECT_EQ(a.m[12], 3.0f);
    EXPECT_EQ(a.m[15], 15.0f);
}

TEST(Mat4Inverse, InvertsAndDeclinesAtTheDeterminantThreshold)
{
    // The determinant is 2 * 4 * 0.5 = 4. The inverse also undoes the translation in scaled units:
    // -3 / 2, 8 / 4 and -1 / 0.5.
    const Mat4 m = fromColumns({2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0.5f, 0, 3, -8, 1, 1});
    EXPECT_EQ(m.determinant(), 4.0f);
    const Mat4 inv = m.inverted();
    EXPECT_EQ(inv, fromColumns({0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 2, 0, -1.5f, 2, -2, 1}));

    const Mat4 general = fromColumns({1, 2, 0, 1, 0, 1, 3, 0, 2, 0, 1, 1, 1, 1, 0, 2});
    ASSERT_NE(general.determinant(), 0.0f);
    expectMatrixNear(Mat4::IDENTITY, general * general.inverted(), 1e-5f);

    // |det| = 1e-40 is at or below 2e-37: declined even though the matrix is regular.
    const Mat4 tiny = fromColumns({1e-10f, 0, 0, 0, 0, 1e-10f, 0, 0, 0, 0, 1e-10f, 0, 0, 0, 0, 1e-10f});
    Mat4 copy = tiny;
    EXPECT_FALSE(copy.inverse());
    EXPECT_EQ(copy, tiny);
    // inverted() hands back the original matrix when it declines and gives no other sign. Use
    // inverse() where failure has to be noticed.
    EXPECT_EQ(tiny.inverted(), tiny);

    // 1e-36 is above it.
    Mat4 small = fromColumns({1e-9f, 0, 0, 0, 0, 1e-9f, 0, 0, 0, 0, 1e-9f, 0, 0, 0, 0, 1e-9f});
    EXPECT_TRUE(small.inverse());
    EXPECT_FLOAT_EQ(small.m[0], 1e9f);

    // The second column is twice the first, so the determinant is 0 and the matrix is left
    // unchanged.
    const Mat4 singular = fromColumns({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1});
    copy = singular;
    EXPECT_FALSE(copy.inverse());
    EXPECT_EQ(copy, singular);
}

TEST(Mat4Projection, PerspectiveUsesDegreesAndSkipsDegenerateAngles)
{
    Mat4 sentinel;
    for (float& v : sentinel.m)
    {
        v = 42.0f;
    }
    // Half of these angles is 0, 90 or 180 degrees, where the tangent is zero or has no finite
    // value. The fill of 42 reveals any entry written despite that.
    for (float fov : {0.0f, 180.0f, 360.0f})
    {
        Mat4 dst = sentinel;
        Mat4::createPerspective(fov, 1.5f, 1.0f, 100.0f, &dst);
        EXPECT_EQ(dst, sentinel) << "fov " << fov;
    }

    // Starting from the sentinel shows that entries which should be 0 are really written. With 90
    // degrees the tangent of the half angle is 1, so m[5] = 1 and m[0] = 1 / 2 for the aspect
    // ratio.
    Mat4 p = sentinel;
    Mat4::createPerspective(90.0f, 2.0f, 1.0f, 101.0f, &p);
    EXPECT_FLOAT_EQ(p.m[5], 1.0f);
    EXPECT_FLOAT_EQ(p.m[0], 0.5f);
    EXPECT_EQ(p.m[10], -102.0f / 100.0f);
    EXPECT_EQ(p.m[11], -1.0f);
    // This comparison is exact, so the expected value multiplies by the rounded 1 / 100; dividing
    // by 100 instead could differ in the last bit.
    EXPECT_EQ(p.m[14], -2.0f * 101.0f * (1.0f / 100.0f));
    EXPECT_EQ(p.m[15], 0.0f);
    EXPECT_EQ(p.m[1], 0.0f);

    // The near plane maps to depth -1 and the far plane to +1 after the divide by w.
    Vec4 nearPoint(0, 0, -1, 1);
    // Near: 1.02 - 2.02 = -1 with w = 1. Far: 103.02 - 2.02 = 101 with w = 101.
    p.transformVec4InPlace(nearPoint);
    EXPECT_FLOAT_EQ(nearPoint.z / nearPoint.w, -1.0f);
    Vec4 farPoint(0, 0, -101, 1);
    p.transformVec4InPlace(farPoint);
    EXPECT_FLOAT_EQ(farPoint.z / farPoint.w, 1.0f);
}

TEST(Mat4Projection, OrthographicMapsTheBoxToClipSpace)
{
    Mat4 o;
    Mat4::createOrthographicOffCenter(0, 800, 0, 1280, -1024, 1024, &o);
    EXPECT_EQ(o.m[0], 2.0f / 800.0f);
    EXPECT_EQ(o.m[5], 2.0f / 1280.0f);
    EXPECT_EQ(o.m[10], 2.0f / -2048.0f);
    EXPECT_EQ(o.m[12], -1.0f);
    EXPECT_EQ(o.m[13], -1.0f);
    EXPECT_EQ(o.m[14], 0.0f);
    EXPECT_EQ(o.m[15], 1.0f);
    Vec3 corner;
    // The view looks down -z, so a near distance of -1024 is the plane z = 1024, and that maps to
    // depth -1.
    o.transformVectorXYZW(800, 1280, 1024, 1, &corner);
    EXPECT_EQ(corner, Vec3(1, 1, -1));
}

TEST(Mat4Projection, LookAtIsRightHandedLookingDownMinusZ)
{
    Mat4 view;
    // The up vector has length 2 on purpose: it must be normalised, or the expected matrix would
    // not have unit axes.
    Mat4::createLookAt(Vec3(0, 0, 10), Vec3(0, 0, 0), Vec3(0, 2, 0), &view);
    Mat4 expected;
    expected.m[14] = -10.0f;
    EXPECT_EQ(view, expected);

    // Looking from +x towards the origin with y up, world -z is on the viewer's right.
    Mat4::createLookAt(10, 0, 0, 0, 0, 0, 0, 1, 0, &view);
    Vec3 p;
    view.transformVectorXYZW(0, 0, 0, 1, &p);
    EXPECT_NEAR(p.z, -10.0f, 1e-6f);
    view.transformVectorXYZW(0, 0, -1, 1, &p);
    EXPECT_NEAR(p.x, 1.0f, 1e-6f);
    view.transformVectorXYZW(0, 1, 0, 1, &p);
    EXPECT_NEAR(p.y, 1.0f, 1e-6f);
}

TEST(Mat4Rotation, QuaternionRotatesByTheRightHandRule)
{
    Quaternion q;
    // The axis has length 5 and must be normalised first. Half of the quarter turn is 45 degrees,
    // so z and w are both the square root of 0.5.
    q.fromAxisAngle(Vec3(0, 0, 5), static_cast<float>(M_PI / 2));
    EXPECT_NEAR(q.z, std::sqrt(0.5f), 1e-7f);
    EXPECT_NEAR(q.w, std::sqrt(0.5f), 1e-7f);
    Mat4 r;
    Mat4::createRotation(q, &r);
    Vec3 p;
    r.transformVector(Vec3(1, 0, 0), &p);
    EXPECT_NEAR(p.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p.y, 1.0f, 1e-6f);
    EXPECT_EQ(r.m[15], 1.0f);
    EXPECT_EQ(r.m[12], 0.0f);

    Mat4 identity;
    Mat4::createRotation(Quaternion(), &identity);
    EXPECT_EQ(identity, Mat4::IDENTITY);
}

TEST(Mat4Decompose, RecoversScaleRotationAndTranslation)
{
    Quaternion q;
    q.fromAxisAngle(Vec3(1, 2, 3), 0.7f);
    Mat4 r;
    Mat4::createRotation(q, &r);
    Mat4 t;
    Mat4::createTranslation(4, 5, 6, &t);
    const Mat4 s = fromColumns({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1});
    // Read right to left: scale, rotate, translate. The lengths of the first three columns are
    // then 2, 3 and 4, which is what the scale must come back as.
    const Mat4 m = t * r * s;

    Vec3 scale;
    Quaternion rotation;
    Vec3 translation;
    ASSERT_TRUE(m.decompose(&scale, &rotation, &translation));
    EXPECT_EQ(translation, Vec3(4, 5, 6));
    EXPECT_NEAR(scale.x, 2.0f, 1e-5f);
    EXPECT_NEAR(scale.y, 3.0f, 1e-5f);
    EXPECT_NEAR(scale.z, 4.0f, 1e-5f);
    // q and -q describe the same rotation, so this comparison also fixes the sign: w = cos(0.35),
    // about 0.94, must come back positive.
    EXPECT_NEAR(rotation.x, q.x, 1e-5f);
    EXPECT_NEAR(rotation.y, q.y, 1e-5f);
    EXPECT_NEAR(rotation.z, q.z, 1e-5f);
    EXPECT_NEAR(rotation.w, q.w, 1e-5f);

    Quaternion only;
    ASSERT_TRUE(m.getRotation(&only));
    EXPECT_EQ(only, rotation);
}

TEST(Mat4Decompose, HalfTurnsTakeTheNonTraceBranches)
{
    // A half turn has diagonal 1, -1, -1 in some order, so the trace is -1 and w is 0. The usual
    // formula would divide by w, so the largest axis component has to be used instead.
    for (const Vec3& axis : {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)})
    {
        Quaternion q;
        q.fromAxisAngle(axis, static_cast<float>(M_PI));
        Mat4 r;
        Mat4::createRotation(q, &r);
        Quaternion back;
        ASSERT_TRUE(r.getRotation(&back));
        // The sign is not checked, because a half turn about an axis equals one about its
        // opposite.
        EXPECT_NEAR(std::fabs(back.x), axis.x, 1e-6f);
        EXPECT_NEAR(std::fabs(back.y), axis.y, 1e-6f);
        EXPECT_NEAR(std::fabs(back.z), axis.z, 1e-6f);
        EXPECT_NEAR(back.w, 0.0f, 1e-6f);
    }
}

TEST(Mat4Decompose, MirrorGivesNegativeZScale)
{
    // The mirror is along x, but column lengths cannot show which axis was flipped. The flip is
    // put on z; the rotation that goes with it is a half turn about y.
    const Mat4 mirror = fromColumns({-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    Vec3 scale;
    ASSERT_TRUE(mirror.decompose(&scale, nullptr, nullptr));
    EXPECT_EQ(scale, Vec3(1, 1, -1));
}

TEST(Mat4Decompose, ZeroAxisFailsOnlyWhenRotationIsWanted)
{
    // The x column is zero, so no rotation can be derived. Scale and translation are still written
    // when the call returns false, while the rotation output keeps its old value.
    const Mat4 flat = fromColumns({0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1});
    Vec3 scale(-1, -1, -1);
    Vec3 translation;
    Quaternion rotation(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_FALSE(flat.decompose(&scale, &rotation, &translation));
    EXPECT_EQ(translation, Vec3(7, 8, 9));
    EXPECT_EQ(scale.x, 0.0f);
    EXPECT_EQ(scale.y, 2.0f);
    // With a determinant of 0 the sign of the z scale carries no meaning, so only its size is
    // checked.
    EXPECT_EQ(std::fabs(scale.z), 1.0f);
    EXPECT_EQ(rotation, Quaternion(0.1f, 0.2f, 0.3f, 0.4f));

    EXPECT_TRUE(flat.decompose(&scale, nullptr, &translation));
    EXPECT_TRUE(flat.decompose(nullptr, nullptr, nullptr));
}

TEST(Affine, TakesTheTwoDimensionalPartOfAMatrix)
{
    Mat4 m;
    for (int i = 0; i < 16; ++i)
    {
        m.m[i] = static_cast<float>(i);
    }
    // Entries hold their own index, so the six results show which ones are taken: 0, 1, 4, 5, 12
    // and 13.
    const AffineTransform t = kite::matrixToAffineTransform(m);
    EXPECT_EQ(t.a, 0.0f);
    EXPECT_EQ(t.b, 1.0f);
    EXPECT_EQ(t.c, 4.0f);
    EXPECT_EQ(t.d, 5.0f);
    EXPECT_EQ(t.tx, 12.0f);
    EXPECT_EQ(t.ty, 13.0f);
}

TEST(Affine, PointIsEvaluatedInDoublePrecision)
{
    // In single precision 2^24 + 1 rounds back to 2^24 and the sum would be 0.
    const AffineTransform t{1, 0, 1, 1, -16777216.0f, 0};
    // x is 1 * 16777216 + 1 * 1 - 16777216 = 1, which needs the intermediate sum to keep its last
    // unit.
    const Vec2 p = kite::pointApplyAffineTransform(Vec2(16777216.0f, 1.0f), t);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 1.0f);
}

TEST(Affine, RectBoundsAreAxisAlignedWithNonNegativeSize)
{
    const AffineTransform rotate90{0, 1, -1, 0, 0, 0};
    // This transform maps (x, y) to (-y, x). The ranges 1 to 31 and 2 to 12 become -12 to -2 and 1
    // to 31.
    const Rect r = kite::rectApplyAffineTransform(Rect(1, 2, 30, 10), rotate90);
    EXPECT_EQ(r, Rect(-12, 1, 10, 30));

    const AffineTransform mirror{-2, 0, 0, -1, 5, 5};
    // x runs from 5 down to -3, so the origin must be taken from the smaller end to keep the width
    // at +8.
    const Rect m = kite::rectApplyAffineTransform(Rect(0, 0, 4, 3), mirror);
    EXPECT_EQ(m, Rect(-3, 2, 8, 3));
}

TEST(Affine, ConcatAppliesTheFirstTransformFirstAndInvertUndoesIt)
{
    const AffineTransform scale{2, 0, 0, 3, 0, 0};
    const AffineTransform move{1, 0, 0, 1, 10, 20};
    // The first argument acts first, the reverse of the Mat4 product: (1 * 2 + 10, 1 * 3 + 20) =
    // (12, 23). Swapped arguments would give (22, 63).
    const AffineTransform both = kite::affineTransformConcat(scale, move);
    EXPECT_EQ(kite::pointApplyAffineTransform(Vec2(1, 1), both), Vec2(12, 23));

    const AffineTransform inverse = kite::affineTransformInvert(both);
    const Vec2 back = kite::pointApplyAffineTransform(Vec2(12, 23), inverse);
    EXPECT_NEAR(back.x, 1.0f, 1e-6f);
    EXPECT_NEAR(back.y, 1.0f, 1e-6f);

    // The determinant is 1 * 4 - 2 * 2 = 0. Unlike Mat4::inverse() there is no refusal: the result
    // has non-finite entries, and callers have to check for them.
    const AffineTransform singular = kite::affineTransformInvert(AffineTransform{1, 2, 2, 4, 0, 0});
    EXPECT_FALSE(std::isfinite(singular.a));
}
