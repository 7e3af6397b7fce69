// 4x4 float matrix, column-major (entry (row r, column c) is m[4c + r], translation in m[12..14]),
// acting on column vectors multiplied on the right.
#pragma once

#include "kite/core/math/Quaternion.h"
#include "kite/core/math/Vec3.h"
#include "kite/core/math/Vec4.h"

namespace kite
{
class Mat4
{
public:
    float m[16];

    // The identity.
    constexpr Mat4()
        : m{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}
    {
    }
    // From 16 floats in column-major order.
    explicit Mat4(const float* columnMajor);
    Mat4(const Mat4& other) = default;
    Mat4& operator=(const Mat4& other) = default;

    void set(const float* columnMajor);
    void setIdentity();

    // Projection with the vertical field of view in degrees. Leaves dst untouched when half the
    // field of view is a multiple of pi/2 (0 or 180 degrees), where the tangent is 0 or infinite.
    static void createPerspective(float fieldOfView, float aspectRatio, float zNear, float zFar, Mat4* dst);
    static void createOrthographicOffCenter(float left, float right, float bottom, float top, float zNear,
                                            float zFar, Mat4* dst);
    // Right-handed view matrix: the eye looks along its -z towards the target.
    static void createLookAt(const Vec3& eye, const Vec3& target, const Vec3& up, Mat4* dst);
    static void createLookAt(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ,
                             float upX, float upY, float upZ, Mat4* dst);
    static void createRotation(const Quaternion& rotation, Mat4* dst);
    static void createTranslation(float x, float y, float z, Mat4* dst);

    float determinant() const;
    // Inverts in place; false (matrix unchanged) when |determinant| <= 2e-37.
    bool inverse();
    // An inverted copy; an unchanged copy when the matrix is singular.
    Mat4 inverted() const;

    // this = this x other.
    void multiply(const Mat4& other);
    // Every entry times scalar.
    void multiply(float scalar);
    // dst = m1 x m2; dst may alias either operand.
    static void multiplyMatrices(const Mat4& m1, const Mat4& m2, Mat4* dst);
    void transpose();

    // M v, all four components.
    void transformVec4InPlace(Vec4& v) const;
    void transformVec4(const Vec4& v, Vec4* dst) const;
    // The first three components of M (x, y, z, w); pass w = 1 for a point.
    void transformVectorXYZW(float x, float y, float z, float w, Vec3* dst) const;
    // A direction: w = 0, so the translation does not apply.
    void transformVector(const Vec3& v, Vec3* dst) const;

    // Splits into scale, rotation and translation; null outputs are skipped. False only when the
    // rotation was asked for and an axis has (near) zero length.
    bool decompose(Vec3* scale, Quaternion* rotation, Vec3* translation) const;
    bool getRotation(Quaternion* rotation) const;

    Mat4 operator*(const Mat4& other) const
    {
        Mat4 result;
        multiplyMatrices(*this, other, &result);
        return result;
    }
    Mat4& operator*=(const Mat4& other)
    {
        multiply(other);
        return *this;
    }
    bool operator==(const Mat4& other) const;
    bool operator!=(const Mat4& other) const { return !(*this == other); }

    static const Mat4 IDENTITY;
};

// Constant-initialised, so it is valid before any dynamic initialiser runs.
inline constexpr Mat4 Mat4::IDENTITY{};
} // namespace kite
