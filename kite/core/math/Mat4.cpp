// 4x4 matrix operations. The per-frame ones (product, transforms, transpose, scalar product) are
// written out over the 16 entries so the compiler can vectorise them without loops or branches.
#include "kite/core/math/Mat4.h"

#include <cstring>

namespace kite
{
// Builds, combines, inverts and takes apart 4x4 matrices whose columns start at m[0], m[4], m[8]
// and m[12]. The create functions write into a matrix supplied by the caller, which must not be
// null, while the other operations work on the object's own entries. Both forms of the determinant
// and the inverse rest on one set of 2x2 minors, in-place products go through multiplyMatrices,
// and decompose uses the determinant to detect mirroring. Operations that may overwrite their own
// input gather the result or the input in locals first.
Mat4::Mat4(const float* columnMajor)
{
    set(columnMajor);
}

void Mat4::set(const float* columnMajor)
{
    std::memcpy(m, columnMajor, sizeof(m));
}

void Mat4::setIdentity()
{
    std::memcpy(m, IDENTITY.m, sizeof(m));
}

void Mat4::createPerspective(float fieldOfView, float aspectRatio, float zNear, float zFar, Mat4* dst)
{
    const float theta = fieldOfView * MATH_DEG_TO_RAD * 0.5f;
    if (std::fabs(std::fmod(theta, MATH_PIOVER2)) < MATH_EPSILON)
    {
        return;
    }
    // zNear and zFar must differ, and aspectRatio must not be zero, or the entries are not finite.
    const float fn = 1.0f / (zFar - zNear);
    const float factor = 1.0f / std::tan(theta);

    std::memset(dst->m, 0, sizeof(dst->m));
    // With a 90 degree field of view theta is 45 degrees and factor is 1, so an aspect ratio of 2
    // gives m[0] = 0.5 and m[5] = 1.
    dst->m[0] = (1.0f / aspectRatio) * factor;
    dst->m[5] = factor;
    dst->m[10] = -(zFar + zNear) * fn;
    // Makes the resulting w equal to -z, so the later division by w shrinks distant points. With
    // m[10] and m[14], z = -zNear ends at -1 and z = -zFar at +1 after that division.
    dst->m[11] = -1.0f;
    dst->m[14] = -2.0f * zFar * zNear * fn;
}

void Mat4::createOrthographicOffCenter(float left, float right, float bottom, float top, float zNear,
                                       float zFar, Mat4* dst)
{
    std::memset(dst->m, 0, sizeof(dst->m));
    // Each pair of opposite planes is mapped to -1 and +1, so the two must differ. For left = 0
    // and right = 800, m[0] is 0.0025 and m[12] is -1, which takes x = 800 to 1.
    dst->m[0] = 2.0f / (right - left);
    dst->m[5] = 2.0f / (top - bottom);
    dst->m[10] = 2.0f / (zNear - zFar);
    dst->m[12] = (left + right) / (left - right);
    dst->m[13] = (top + bottom) / (bottom - top);
    dst->m[14] = (zNear + zFar) / (zNear - zFar);
    dst->m[15] = 1.0f;
}

void Mat4::createLookAt(const Vec3& eye, const Vec3& target, const Vec3& up, Mat4* dst)
{
    Vec3 upv = up;
    upv.normalize();

    Vec3 zaxis;
    // The axis points from the target back to the eye, which puts the target on the negative z
    // side.
    Vec3::subtract(eye, target, &zaxis);
    zaxis.normalize();

    Vec3 xaxis;
    // up must not be parallel to the viewing direction: the cross product would be zero and give
    // no x axis.
    Vec3::cross(upv, zaxis, &xaxis);
    xaxis.normalize();

    Vec3 yaxis;
    // The y axis is rebuilt from the other two, so up only has to lean the right way and need not
    // be perpendicular to the view.
    Vec3::cross(zaxis, xaxis, &yaxis);
    yaxis.normalize();

    // The axes are stored as rows, not columns: for perpendicular unit axes the transpose is the
    // inverse rotation, which turns world directions into view directions.
    dst->m[0] = xaxis.x;
    dst->m[1] = yaxis.x;
    dst->m[2] = zaxis.x;
    dst->m[3] = 0.0f;

    dst->m[4] = xaxis.y;
    dst->m[5] = yaxis.y;
    dst->m[6] = zaxis.y;
    dst->m[7] = 0.0f;

    dst->m[8] = xaxis.z;
    dst->m[9] = yaxis.z;
    dst->m[10] = zaxis.z;
    dst->m[11] = 0.0f;

    // Moves the eye to the origin; the offset is measured along the view axes because the rotation
    // is applied before it.
    dst->m[12] = -xaxis.dot(eye);
    dst->m[13] = -yaxis.dot(eye);
    dst->m[14] = -zaxis.dot(eye);
    dst->m[15] = 1.0f;
}

void Mat4::createLookAt(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ,
                        float upX, float upY, float upZ, Mat4* dst)
{
    createLookAt(Vec3(eyeX, eyeY, eyeZ), Vec3(targetX, targetY, targetZ), Vec3(upX, upY, upZ), dst);
}

void Mat4::createRotation(const Quaternion& q, Mat4* dst)
{
    // q is expected to have unit length and is not normalised here; any other length distorts the
    // result. A quarter turn about z, (0, 0, 0.7071, 0.7071), makes zz2 and wz2 about 1, so the x
    // axis (m[0], m[1]) becomes (0, 1).
    const float x2 = q.x + q.x;
    const float y2 = q.y + q.y;
    const float z2 = q.z + q.z;

    const float xx2 = q.x * x2;
    const float yy2 = q.y * y2;
    const float zz2 = q.z * z2;
    const float xy2 = q.x * y2;
    const float xz2 = q.x * z2;
    const float yz2 = q.y * z2;
    const float wx2 = q.w * x2;
    const float wy2 = q.w * y2;
    const float wz2 = q.w * z2;

    dst->m[0] = 1.0f - yy2 - zz2;
    dst->m[1] = xy2 + wz2;
    dst->m[2] = xz2 - wy2;
    dst->m[3] = 0.0f;

    dst->m[4] = xy2 - wz2;
    dst->m[5] = 1.0f - xx2 - zz2;
    dst->m[6] = yz2 + wx2;
    dst->m[7] = 0.0f;

    dst->m[8] = xz2 + wy2;
    dst->m[9] = yz2 - wx2;
    dst->m[10] = 1.0f - xx2 - yy2;
    dst->m[11] = 0.0f;

    dst->m[12] = 0.0f;
    dst->m[13] = 0.0f;
    dst->m[14] = 0.0f;
    dst->m[15] = 1.0f;
}

void Mat4::createTranslation(float x, float y, float z, Mat4* dst)
{
    dst->setIdentity();
    dst->m[12] = x;
    dst->m[13] = y;
    dst->m[14] = z;
}

namespace
{
// The 2x2 minors of the first (a) and last (b) two columns, shared by the determinant and the adjugate.
struct Minors
{
    // The index runs over row pairs 01, 02, 03, 12, 13, 23 in both sets. inverse unpacks the
    // fields by position, so their order and number must stay in step with its binding list.
    float a0, a1, a2, a3, a4, a5;
    float b0, b1, b2, b3, b4, b5;

    explicit Minors(const float* m)
        : a0(m[0] * m[5] - m[1] * m[4]), a1(m[0] * m[6] - m[2] * m[4]), a2(m[0] * m[7] - m[3] * m[4]),
          a3(m[1] * m[6] - m[2] * m[5]), a4(m[1] * m[7] - m[3] * m[5]), a5(m[2] * m[7] - m[3] * m[6]),
          b0(m[8] * m[13] - m[9] * m[12]), b1(m[8] * m[14] - m[10] * m[12]), b2(m[8] * m[15] - m[11] * m[12]),
          b3(m[9] * m[14] - m[10] * m[13]), b4(m[9] * m[15] - m[11] * m[13]),
          b5(m[10] * m[15] - m[11] * m[14])
    {
    }

    // Each minor of the first two columns is paired with the one of the last two columns that uses
    // the remaining rows, such as a0 (rows 0, 1) with b5 (rows 2, 3).
    float determinant() const { return a0 * b5 - a1 * b4 + a2 * b3 + a3 * b2 - a4 * b1 + a5 * b0; }
};
} // namespace

float Mat4::determinant() const
{
    return Minors(m).determinant();
}

bool Mat4::inverse()
{
    const Minors minors(m);
    const float det = minors.determinant();
    if (std::fabs(det) <= MATH_TOLERANCE)
    {
        return false;
    }
    const auto& [a0, a1, a2, a3, a4, a5, b0, b1, b2, b3, b4, b5] = minors;

    // The adjugate (transposed cofactors) from the same 2x2 minors.
    Mat4 inv;
    // All of these read the original m, so the result is collected in inv. For a diagonal of 2, 4,
    // 5, 1 this entry is 4 * 5 = 20 and the determinant is 40, which the final scaling turns into
    // 0.5.
    inv.m[0] = m[5] * b5 - m[6] * b4 + m[7] * b3;
    inv.m[1] = -m[1] * b5 + m[2] * b4 - m[3] * b3;
    inv.m[2] = m[13] * a5 - m[14] * a4 + m[15] * a3;
    inv.m[3] = -m[9] * a5 + m[10] * a4 - m[11] * a3;

    inv.m[4] = -m[4] * b5 + m[6] * b2 - m[7] * b1;
    inv.m[5] = m[0] * b5 - m[2] * b2 + m[3] * b1;
    inv.m[6] = -m[12] * a5 + m[14] * a2 - m[15] * a1;
    inv.m[7] = m[8] * a5 - m[10] * a2 + m[11] * a1;

    inv.m[8] = m[4] * b4 - m[5] * b2 + m[7] * b0;
    inv.m[9] = -m[0] * b4 + m[1] * b2 - m[3] * b0;
    inv.m[10] = m[12] * a4 - m[13] * a2 + m[15] * a0;
    inv.m[11] = -m[8] * a4 + m[9] * a2 - m[11] * a0;

    inv.m[12] = -m[4] * b3 + m[5] * b1 - m[6] * b0;
    inv.m[13] = m[0] * b3 - m[1] * b1 + m[2] * b0;
    inv.m[14] = -m[12] * a3 + m[13] * a1 - m[14] * a0;
    inv.m[15] = m[8] * a3 - m[9] * a1 + m[10] * a0;

    inv.multiply(1.0f / det);
    *this = inv;
    return true;
}

Mat4 Mat4::inverted() const
{
    Mat4 copy = *this;
    // The result is dropped, so a caller that must know about a singular matrix has to use inverse
    // itself.
    copy.inverse();
    return copy;
}

void Mat4::multiply(const Mat4& other)
{
    multiplyMatrices(*this, other, this);
}

void Mat4::multiply(float scalar)
{
    m[0] *= scalar;
    m[1] *= scalar;
    m[2] *= scalar;
    m[3] *= scalar;
    m[4] *= scalar;
    m[5] *= scalar;
    m[6] *= scalar;
    m[7] *= scalar;
    m[8] *= scalar;
    m[9] *= scalar;
    m[10] *= scalar;
    m[11] *= scalar;
    m[12] *= scalar;
    m[13] *= scalar;
    m[14] *= scalar;
    m[15] *= scalar;
}

void Mat4::multiplyMatrices(const Mat4& m1, const Mat4& m2, Mat4* dst)
{
    // Into a local first: dst may be m1 or m2.
    const float* a = m1.m;
    const float* b = m2.m;
    float p[16];

    // Each column of the product is m1 applied to that column of m2, so m2 acts first on a vector.
    // A move by 3 times a scale by 2 maps x to 2x + 3; swapped, it maps x to 2x + 6.
    p[0] = a[0] * b[0] + a[4] * b[1] + a[8] * b[2] + a[12] * b[3];
    p[1] = a[1] * b[0] + a[5] * b[1] + a[9] * b[2] + a[13] * b[3];
    p[2] = a[2] * b[0] + a[6] * b[1] + a[10] * b[2] + a[14] * b[3];
    p[3] = a[3] * b[0] + a[7] * b[1] + a[11] * b[2] + a[15] * b[3];

    p[4] = a[0] * b[4] + a[4] * b[5] + a[8] * b[6] + a[12] * b[7];
    p[5] = a[1] * b[4] + a[5] * b[5] + a[9] * b[6] + a[13] * b[7];
    p[6] = a[2] * b[4] + a[6] * b[5] + a[10] * b[6] + a[14] * b[7];
    p[7] = a[3] * b[4] + a[7] * b[5] + a[11] * b[6] + a[15] * b[7];

    p[8] = a[0] * b[8] + a[4] * b[9] + a[8] * b[10] + a[12] * b[11];
    p[9] = a[1] * b[8] + a[5] * b[9] + a[9] * b[10] + a[13] * b[11];
    p[10] = a[2] * b[8] + a[6] * b[9] + a[10] * b[10] + a[14] * b[11];
    p[11] = a[3] * b[8] + a[7] * b[9] + a[11] * b[10] + a[15] * b[11];

    p[12] = a[0] * b[12] + a[4] * b[13] + a[8] * b[14] + a[12] * b[15];
    p[13] = a[1] * b[12] + a[5] * b[13] + a[9] * b[14] + a[13] * b[15];
    p[14] = a[2] * b[12] + a[6] * b[13] + a[10] * b[14] + a[14] * b[15];
    p[15] = a[3] * b[12] + a[7] * b[13] + a[11] * b[14] + a[15] * b[15];

    std::memcpy(dst->m, p, sizeof(p));
}

void Mat4::transpose()
{
    // Copied out in row order first, since writing entries directly would overwrite ones still to
    // be read.
    const float t[16] = {m[0], m[4], m[8],  m[12], m[1], m[5], m[9],  m[13],
                         m[2], m[6], m[10], m[14], m[3], m[7], m[11], m[15]};
    std::memcpy(m, t, sizeof(t));
}

void Mat4::transformVec4InPlace(Vec4& v) const
{
    transformVec4(v, &v);
}

void Mat4::transformVec4(const Vec4& v, Vec4* dst) const
{
    // dst may be v itself, as in transformVec4InPlace, so the inputs are saved before the first
    // write.
    const float x = v.x;
    const float y = v.y;
    const float z = v.z;
    const float w = v.w;
    dst->x = x * m[0] + y * m[4] + z * m[8] + w * m[12];
    dst->y = x * m[1] + y * m[5] + z * m[9] + w * m[13];
    dst->z = x * m[2] + y * m[6] + z * m[10] + w * m[14];
    dst->w = x * m[3] + y * m[7] + z * m[11] + w * m[15];
}

void Mat4::transformVectorXYZW(float x, float y, float z, float w, Vec3* dst) const
{
    // The fourth component is not computed and nothing is divided by it, so a perspective matrix
    // needs transformVec4 instead.
    dst->x = x * m[0] + y * m[4] + z * m[8] + w * m[12];
    dst->y = x * m[1] + y * m[5] + z * m[9] + w * m[13];
    dst->z = x * m[2] + y * m[6] + z * m[10] + w * m[14];
}

void Mat4::transformVector(const Vec3& v, Vec3* dst) const
{
    transformVectorXYZW(v.x, v.y, v.z, 0.0f, dst);
}

bool Mat4::decompose(Vec3* scale, Quaternion* rotation, Vec3* translation) const
{
    // Outputs are written as they become known: translation and scale are already set even when
    // the rotation then fails.
    if (translation != nullptr)
    {
        translation->set(m[12], m[13], m[14]);
    }
    if (scale == nullptr && rotation == nullptr)
    {
        return true;
    }

    // A rotation has unit columns, so the column lengths are the scale factors. This holds for
    // matrices without shear, which is not separated out.
    Vec3 xaxis(m[0], m[1], m[2]);
    Vec3 yaxis(m[4], m[5], m[6]);
    Vec3 zaxis(m[8], m[9], m[10]);
    const float sx = xaxis.length();
    const float sy = yaxis.length();
    float sz = zaxis.length();
    // A mirroring matrix keeps x and y and puts the reflection into z.
    if (determinant() < 0.0f)
    {
        sz = -sz;
    }

    if (scale != nullptr)
    {
        scale->set(sx, sy, sz);
    }
    if (rotation == nullptr)
    {
        return true;
    }
    // sz may be negative here, hence the absolute value. The rotation is left untouched on
    // failure.
    if (sx < MATH_TOLERANCE || sy < MATH_TOLERANCE || std::fabs(sz) < MATH_TOLERANCE)
    {
        return false;
    }

    xaxis *= 1.0f / sx;
    yaxis *= 1.0f / sy;
    // A negative sz also flips the axis, which leaves a proper rotation. A diagonal of 2, 3, -4
    // gives scale (2, 3, -4) and three positive unit axes, the identity rotation.
    zaxis *= 1.0f / sz;

    // For a pure rotation this sum is four times w squared. The identity gives 4, then s = 0.25
    // and w = 1.
    const float trace = xaxis.x + yaxis.y + zaxis.z + 1.0f;
    if (trace > MATH_EPSILON)
    {
        const float s = 0.5f / std::sqrt(trace);
        rotation->w = 0.25f / s;
        rotation->x = (yaxis.z - zaxis.y) * s;
        rotation->y = (zaxis.x - xaxis.z) * s;
        rotation->z = (xaxis.y - yaxis.x) * s;
    }
    else if (xaxis.x > yaxis.y && xaxis.x > zaxis.z)
    {
        // Near a half turn w approaches zero and cannot serve as divisor, so the largest diagonal
        // entry picks the component to compute first. A half turn about x has diagonal 1, -1, -1,
        // so s = 0.25, x = 1 and w = 0.
        const float s = 0.5f / std::sqrt(1.0f + xaxis.x - yaxis.y - zaxis.z);
        rotation->w = (yaxis.z - zaxis.y) * s;
        rotation->x = 0.25f / s;
        rotation->y = (yaxis.x + xaxis.y) * s;
        rotation->z = (zaxis.x + xaxis.z) * s;
    }
    else if (yaxis.y > zaxis.z)
    {
        const float s = 0.5f / std::sqrt(1.0f + yaxis.y - xaxis.x - zaxis.z);
        rotation->w = (zaxis.x - xaxis.z) * s;
        rotation->x = (yaxis.x + xaxis.y) * s;
        rotation->y = 0.25f / s;
        rotation->z = (zaxis.y + yaxis.z) * s;
    }
    else
    {
        const float s = 0.5f / std::sqrt(1.0f + zaxis.z - xaxis.x - yaxis.y);
        rotation->w = (xaxis.y - yaxis.x) * s;
        rotation->x = (zaxis.x + xaxis.z) * s;
        rotation->y = (zaxis.y + yaxis.z) * s;
        rotation->z = 0.25f / s;
    }
    return true;
}

bool Mat4::getRotation(Quaternion* rotation) const
{
    return decompose(nullptr, rotation, nullptr);
}

bool Mat4::operator==(const Mat4& other) const
{
    for (int i = 0; i < 16; ++i)
    {
        // Exact comparison by value: 0 equals -0, and a matrix holding a NaN differs even from
        // itself.
        if (m[i] != other.m[i])
        {
            return false;
        }
    }
    return true;
}
} // namespace kite
