// kite::Node placement: the property setters and the rule by which they invalidate the cached
// transforms, the node-to-parent transform and its additional transform, transforms to ancestors
// and the world, point conversion, the bounding box and the camera-ray hit test.
#include "kite/scene/node/Node.h"

#include "kite/core/math/MathBase.h"
// The hit test casts its ray from the visiting camera.
#include "kite/scene/Camera.h"

#include <algorithm>
#include <cmath>

namespace kite
{
// Scale

void Node::setScaleX(float scaleX)
{
    // An exact compare skips the invalidation when nothing changes. A NaN never equals itself, so
    // setting one marks the transform dirty on every call.
    if (_scaleX == scaleX)
    {
        return;
    }
    _scaleX = scaleX;
    markTransformDirty();
}

float Node::getScaleX() const
{
    return _scaleX;
}

void Node::setScaleY(float scaleY)
{
    if (_scaleY == scaleY)
    {
        return;
    }
    _scaleY = scaleY;
    markTransformDirty();
}

float Node::getScaleY() const
{
    return _scaleY;
}

void Node::setScaleZ(float scaleZ)
{
    if (_scaleZ == scaleZ)
    {
        return;
    }
    _scaleZ = scaleZ;
    markTransformDirty();
}

float Node::getScaleZ() const
{
    return _scaleZ;
}

void Node::setScale(float scale)
{
    // All three axes have to match before the call is skipped, because setScaleX, setScaleY and
    // setScaleZ may have set them apart.
    if (_scaleX == scale && _scaleY == scale && _scaleZ == scale)
    {
        return;
    }
    _scaleX = _scaleY = _scaleZ = scale;
    markTransformDirty();
}

float Node::getScale() const
{
    // Only the X scale is reported, so this stands for the whole node only while the three axes
    // are equal, as setScale leaves them.
    return _scaleX;
}

void Node::setScaleXY(float scaleX, float scaleY)
{
    if (_scaleX == scaleX && _scaleY == scaleY)
    {
        return;
    }
    _scaleX = scaleX;
    _scaleY = scaleY;
    markTransformDirty();
}

// Position

void Node::setPosition(const Vec2& position)
{
    setPositionXY(position.x, position.y);
}

void Node::setPositionXY(float x, float y)
{
    if (_position.x == x && _position.y == y)
    {
        return;
    }
    _position.x = x;
    _position.y = y;
    markTransformDirty();
    // Writing a new absolute position ends the normalized mode that setPositionNormalized turns
    // on.
    _usingNormalizedPosition = false;
}

const Vec2& Node::getPosition() const
{
    return _position;
}

void Node::getPositionXY(float* x, float* y) const
{
    // Either pointer may be null when the caller wants only one coordinate.
    if (x)
    {
        *x = _position.x;
    }
    if (y)
    {
        *y = _position.y;
    }
}

void Node::setPositionX(float x)
{
    setPositionXY(x, _position.y);
}

float Node::getPositionX() const
{
    return _position.x;
}

void Node::setPositionY(float y)
{
    setPositionXY(_position.x, y);
}

float Node::getPositionY() const
{
    return _position.y;
}

void Node::setPosition3D(const Vec3& position)
{
    // Z and XY are stored and checked separately, so a change in just one of them still
    // invalidates the transform.
    setPositionZ(position.z);
    setPositionXY(position.x, position.y);
}

Vec3 Node::getPosition3D() const
{
    return Vec3(_position.x, _position.y, _positionZ);
}

void Node::setPositionZ(float positionZ)
{
    if (_positionZ == positionZ)
    {
        return;
    }
    _positionZ = positionZ;
    markTransformDirty();
}

void Node::setPositionZAlias(float positionZ)
{
    setPositionZ(positionZ);
}

float Node::getPositionZ() const
{
    return _positionZ;
}

float Node::getPositionZAlias() const
{
    return getPositionZ();
}

void Node::setPositionNormalized(const Vec2& position)
{
    if (_normalizedPosition.equals(position))
    {
        return;
    }
    _normalizedPosition = position;
    // Nothing here writes _position. The call stores the normalized value and raises two flags, so
    // getPosition still returns the earlier coordinates when this setter returns.
    _usingNormalizedPosition = true;
    _normalizedPositionDirty = true;
    markTransformDirty();
}

void Node::setNormalizedPosition(const Vec2& position)
{
    setPositionNormalized(position);
}

const Vec2& Node::getPositionNormalized() const
{
    return _normalizedPosition;
}

const Vec2& Node::getNormalizedPosition() const
{
    return getPositionNormalized();
}

// Skew, anchor, size, visibility

void Node::setSkewX(float skewX)
{
    if (_skewX == skewX)
    {
        return;
    }
    _skewX = skewX;
    markTransformDirty();
}

float Node::getSkewX() const
{
    return _skewX;
}

void Node::setSkewY(float skewY)
{
    if (_skewY == skewY)
    {
        return;
    }
    _skewY = skewY;
    markTransformDirty();
}

float Node::getSkewY() const
{
    return _skewY;
}

void Node::setAnchorPoint(const Vec2& anchorPoint)
{
    if (anchorPoint.equals(_anchorPoint))
    {
        return;
    }
    _anchorPoint = anchorPoint;
    // The anchor in points is the content size times the anchor point, and
    // getNodeToParentTransform reads this product. A 200 by 100 node with anchor (0.5, 0.5) gets
    // (100, 50). setContentSize has to repeat the calculation, since either factor can change.
    _anchorPointInPoints.set(_contentSize.width * _anchorPoint.x, _contentSize.height * _anchorPoint.y);
    markTransformDirty();
}

const Vec2& Node::getAnchorPoint() const
{
    return _anchorPoint;
}

const Vec2& Node::getAnchorPointInPoints() const
{
    return _anchorPointInPoints;
}

void Node::setContentSize(const Size& contentSize)
{
    if (contentSize.equals(_contentSize))
    {
        return;
    }
    _contentSize = contentSize;
    // Without this step the node would keep turning and scaling about a point worked out from the
    // old size.
    _anchorPointInPoints.set(_contentSize.width * _anchorPoint.x, _contentSize.height * _anchorPoint.y);
    _contentSizeDirty = true;
    markTransformDirty();
}

const Size& Node::getContentSize() const
{
    return _contentSize;
}

void Node::setVisible(bool visible)
{
    if (visible == _visible)
    {
        return;
    }
    _visible = visible;
    // Only showing the node invalidates the transform. Hiding it leaves the cached matrices and
    // their flags as they are.
    if (_visible)
    {
        markTransformDirty();
    }
}

bool Node::isVisible() const
{
    return _visible;
}

void Node::setIgnoreAnchorPointForPosition(bool ignore)
{
    if (ignore == _ignoreAnchorPointForPosition)
    {
        return;
    }
    // The flag changes no stored position. It makes getNodeToParentTransform add the anchor in
    // points to the position, which cancels the anchor shift for an unrotated, unscaled and
    // unskewed node.
    _ignoreAnchorPointForPosition = ignore;
    markTransformDirty();
}

void Node::setIgnoreAnchorPointAlias(bool ignore)
{
    setIgnoreAnchorPointForPosition(ignore);
}

bool Node::isIgnoreAnchorPointForPosition() const
{
    return _ignoreAnchorPointForPosition;
}

// Rotation

void Node::setRotation(float rotation)
{
    if (_rotationZ_X == rotation)
    {
        return;
    }
    _rotationZ_X = _rotationZ_Y = rotation;
    markTransformDirty();
    // The matrix is built from _rotationQuat and not from the angles, so every setter that changes
    // an angle has to refresh the quaternion as well.
    updateRotationQuat();
}

float Node::getRotation() const
{
    return _rotationZ_X;
}

void Node::setRotationSkewX(float rotationX)
{
    if (_rotationZ_X == rotationX)
    {
        return;
    }
    _rotationZ_X = rotationX;
    markTransformDirty();
    // Once the X and Y parts differ, the refreshed quaternion carries no Z rotation and
    // getNodeToParentTransform applies both parts itself. When they become equal again, Z moves
    // back into the quaternion.
    updateRotationQuat();
}

void Node::setRotationSkewXAlias(float rotationX)
{
    setRotationSkewX(rotationX);
}

float Node::getRotationSkewX() const
{
    return _rotationZ_X;
}

float Node::getRotationSkewXAlias() const
{
    return getRotationSkewX();
}

void Node::setRotationSkewY(float rotationY)
{
    if (_rotationZ_Y == rotationY)
    {
        return;
    }
    _rotationZ_Y = rotationY;
    markTransformDirty();
    updateRotationQuat();
}

void Node::setRotationSkewYAlias(float rotationY)
{
    setRotationSkewY(rotationY);
}

float Node::getRotationSkewY() const
{
    return _rotationZ_Y;
}

float Node::getRotationSkewYAlias() const
{
    return getRotationSkewY();
}

void Node::setRotation3D(const Vec3& rotation)
{
    if (_rotationX == rotation.x && _rotationY == rotation.y && _rotationZ_X == rotation.z)
    {
        return;
    }
    markTransformDirty();
    _rotationX = rotation.x;
    _rotationY = rotation.y;
    _rotationZ_Y = _rotationZ_X = rotation.z;
    updateRotationQuat();
}

Vec3 Node::getRotation3D() const
{
    // The Z component is the X part of the Z rotation, so a differing Y part is not visible here.
    return Vec3(_rotationX, _rotationY, _rotationZ_X);
}

void Node::setRotationQuat(const Quaternion& quat)
{
    _rotationQuat = quat;
    // The angles are derived from the quaternion so that the angle getters agree with it. Both Z
    // parts come out equal, which ends any skewing Z rotation.
    updateRotation3D();
    markTransformDirty();
}

Quaternion Node::getRotationQuat() const
{
    // While the two Z parts differ, this holds only the X and Y rotations.
    return _rotationQuat;
}

void Node::updateRotationQuat()
{
    // Positive angles turn clockwise, hence the negated Z; a skewing Z rotation stays out of the
    // quaternion and is applied on its own.
    const float halfRadX = degreesToRadians(_rotationX / 2.0f);
    const float halfRadY = degreesToRadians(_rotationY / 2.0f);
    const float halfRadZ = _rotationZ_X == _rotationZ_Y ? -degreesToRadians(_rotationZ_X / 2.0f) : 0.0f;
    const float cx = std::cos(halfRadX);
    const float sx = std::sin(halfRadX);
    const float cy = std::cos(halfRadY);
    const float sy = std::sin(halfRadY);
    const float cz = std::cos(halfRadZ);
    const float sz = std::sin(halfRadZ);
    // The product turns about X first, then Y, then Z. With X and Y at 0 and a Z rotation of 90,
    // halfRadZ is -45 degrees, which gives z = -0.7071 and w = 0.7071 with x and y at 0.
    _rotationQuat.x = sx * cy * cz - cx * sy * sz;
    _rotationQuat.y = cx * sy * cz + sx * cy * sz;
    _rotationQuat.z = cx * cy * sz - sx * sy * cz;
    _rotationQuat.w = cx * cy * cz + sx * sy * sz;
}

void Node::updateRotation3D()
{
    // This reverses updateRotationQuat and expects a unit quaternion. For z = -0.7071 and w =
    // 0.7071 the Z line yields atan2(-1, 0), or -90 degrees, and the final negation restores the
    // rotation of 90.
    const float x = _rotationQuat.x;
    const float y = _rotationQuat.y;
    const float z = _rotationQuat.z;
    const float w = _rotationQuat.w;
    _rotationX = std::atan2(2.0f * (w * x + y * z), 1.0f - 2.0f * (x * x + y * y));
    // Rounding can push the sine slightly past 1 or -1, where asin would return NaN, so it is
    // clamped first.
    const float sinY = std::clamp(2.0f * (w * y - z * x), -1.0f, 1.0f);
    _rotationY = std::asin(sinY);
    _rotationZ_X = std::atan2(2.0f * (w * z + x * y), 1.0f - 2.0f * (y * y + z * z));
    // Up to this point the three fields hold radians; the setters and updateRotationQuat expect
    // degrees.
    _rotationX = radiansToDegrees(_rotationX);
    _rotationY = radiansToDegrees(_rotationY);
    _rotationZ_X = _rotationZ_Y = -radiansToDegrees(_rotationZ_X);
}

// Transforms

const Mat4& Node::getNodeToParentTransform() const
{
    // The matrix is rebuilt only when dirty, as translation * rotation * scale * skew * shift by
    // the negative anchor. A point therefore meets these steps from right to left, and the blocks
    // below must keep their order. The result is a reference to the cache, so its contents change
    // with a later rebuild.
    if (_transformDirty)
    {
        float x = _position.x;
        float y = _position.y;
        const float z = _positionZ;
        if (_ignoreAnchorPointForPosition)
        {
            x += _anchorPointInPoints.x;
            y += _anchorPointInPoints.y;
        }

        // The rotation of the identity quaternion is the identity: skip building it.
        if (_rotationQuat == Quaternion::IDENTITY)
        {
            _transform.setIdentity();
        }
        else
        {
            Mat4::createRotation(_rotationQuat, &_transform);
        }

        if (_rotationZ_X != _rotationZ_Y)
        {
            // A skewing Z rotation: the X axis turns by the X part, the Y axis by the Y part.
            const float radiansX = -degreesToRadians(_rotationZ_X);
            // Going by the products below, an identity start gives the X axis (cy, sy) and the Y
            // axis (-sx, cx), so _rotationZ_Y turns the X axis and _rotationZ_X turns the Y axis.
            // With _rotationZ_X at 0 and _rotationZ_Y at 30, the X axis becomes (0.866, -0.5) and
            // the Y axis stays (0, 1).
            const float radiansY = -degreesToRadians(_rotationZ_Y);
            const float cx = std::cos(radiansX);
            const float sx = std::sin(radiansX);
            const float cy = std::cos(radiansY);
            const float sy = std::sin(radiansY);
            float* m = _transform.m;
            // Each new element needs the old values of both rows, so they are copied before the
            // first one is overwritten.
            const float m0 = m[0], m1 = m[1], m4 = m[4], m5 = m[5], m8 = m[8], m9 = m[9];
            m[0] = cy * m0 - sx * m1;
            m[4] = cy * m4 - sx * m5;
            m[8] = cy * m8 - sx * m9;
            m[1] = sy * m0 + cx * m1;
            m[5] = sy * m4 + cx * m5;
            m[9] = sy * m8 + cx * m9;
        }

        // Translation times a matrix whose last row and column are those of the identity only
        // moves the translation column into place.
        _transform.m[12] = x;
        _transform.m[13] = y;
        _transform.m[14] = z;

        // Scaling whole columns multiplies the scale in on the right, so it acts along the node's
        // own axes before the rotation. A factor of 1 would change nothing and is skipped.
        if (_scaleX != 1.0f)
        {
            _transform.m[0] *= _scaleX;
            _transform.m[1] *= _scaleX;
            _transform.m[2] *= _scaleX;
        }
        if (_scaleY != 1.0f)
        {
            _transform.m[4] *= _scaleY;
            _transform.m[5] *= _scaleY;
            _transform.m[6] *= _scaleY;
        }
        if (_scaleZ != 1.0f)
        {
            _transform.m[8] *= _scaleZ;
            _transform.m[9] *= _scaleZ;
            _transform.m[10] *= _scaleZ;
        }

        if (_skewX != 0.0f || _skewY != 0.0f)
        {
            // Only two elements are set, so this relies on a new Mat4 being the identity. A _skewX
            // of 45 puts 1 in m[4], which adds a point's y to its x.
            Mat4 skew;
            skew.m[1] = std::tan(degreesToRadians(_skewY));
            skew.m[4] = std::tan(degreesToRadians(_skewX));
            _transform.multiply(skew);
        }

        if (_anchorPointInPoints.x != 0.0f || _anchorPointInPoints.y != 0.0f)
        {
            const float ax = -_anchorPointInPoints.x;
            const float ay = -_anchorPointInPoints.y;
            float* m = _transform.m;
            // This multiplies a shift by the negative anchor in on the right, using columns that
            // already hold rotation, scale and skew, so the anchor lands on the position. With
            // position (300, 200), anchor (100, 50) and scale 2, m[12] is 300 - 200 = 100 and
            // m[13] is 200 - 100 = 100; the anchor then maps to (300, 200).
            m[12] += m[0] * ax + m[4] * ay;
            m[13] += m[1] * ax + m[5] * ay;
            m[14] += m[2] * ax + m[6] * ay;
        }
    }

    // Slot 0 holds the additional transform and slot 1 the node's matrix without it. A fresh
    // rebuild has to be saved to slot 1 before the product overwrites _transform.
    if (_additionalTransform)
    {
        if (_transformDirty)
        {
            _additionalTransform[1] = _transform;
        }
        if (_transformUpdated)
        {
            // The product starts from slot 1 and not from _transform, so a repeated call does not
            // apply the additional transform twice.
            Mat4::multiplyMatrices(_additionalTransform[1], _additionalTransform[0], &_transform);
        }
    }
    // The flag is cleared only here because the additional transform step above still tests it.
    _transformDirty = false;
    return _transform;
}

void Node::setNodeToParentTransform(const Mat4& transform)
{
    // The position, scale and other properties are not updated to match. The given matrix lasts
    // until the transform is next marked dirty, and is then replaced by one built from those
    // properties.
    _transform = transform;
    _transformDirty = false;
    _transformUpdated = true;
    // The cached inverse belongs to the matrix just replaced.
    _inverseDirty = true;
    if (_additionalTransform)
    {
        _additionalTransform[1] = transform;
    }
}

void Node::setAdditionalTransform(const Mat4* additionalTransform)
{
    if (additionalTransform)
    {
        if (_additionalTransform == nullptr)
        {
            _additionalTransform = new Mat4[2];
            // Slot 1 is seeded with the current matrix because a clean transform is not rebuilt,
            // and the getter would otherwise multiply an unset base.
            _additionalTransform[1] = _transform;
        }
        // The matrix is copied, so the caller keeps ownership of its own.
        _additionalTransform[0] = *additionalTransform;
    }
    else if (_additionalTransform)
    {
        // Passing null removes the additional transform: the plain matrix is put back before the
        // array holding it is freed.
        _transform = _additionalTransform[1];
        delete[] _additionalTransform;
        _additionalTransform = nullptr;
    }
    _transformUpdated = true;
    _inverseDirty = true;
}

void Node::setAdditionalTransform(const Mat4& additionalTransform)
{
    setAdditionalTransform(&additionalTransform);
}

AffineTransform Node::getNodeToParentAffineTransform() const
{
    return matrixToAffineTransform(getNodeToParentTransform());
}

AffineTransform Node::getNodeToParentAffineTransformAlias() const
{
    return getNodeToParentAffineTransform();
}

const Mat4& Node::getParentToNodeTransform() const
{
    // The inverse is computed on first use and kept until _inverseDirty is raised again.
    if (_inverseDirty)
    {
        _inverse = getNodeToParentTransform().inverted();
        _inverseDirty = false;
    }
    return _inverse;
}

AffineTransform Node::getParentToNodeAffineTransform() const
{
    return matrixToAffineTransform(getParentToNodeTransform());
}

AffineTransform Node::getParentToNodeAffineTransformAlias() const
{
    return getParentToNodeAffineTransform();
}

Mat4 Node::getNodeToAncestorTransform(const Node* ancestor) const
{
    Mat4 t = getNodeToParentTransform();
    // The walk stops before the ancestor, so the result is in the ancestor's space and leaves out
    // its own transform. With null, or a node that is not above this one, it runs through the
    // root.
    for (const Node* p = _parent; p != nullptr && p != ancestor; p = p->getParentConst())
    {
        // The parent goes on the left because a point passes through the child's transform first.
        t = p->getNodeToParentTransform() * t;
    }
    return t;
}

AffineTransform Node::getNodeToAncestorAffineTransform(const Node* ancestor) const
{
    AffineTransform t = getNodeToParentAffineTransform();
    for (const Node* p = _parent; p != nullptr && p != ancestor; p = p->getParentConst())
    {
        // The order of arguments is the reverse of the matrix version: the transform that applies
        // first comes first.
        t = affineTransformConcat(t, p->getNodeToParentAffineTransform());
    }
    return t;
}

Mat4 Node::getNodeToWorldTransform() const
{
    return getNodeToAncestorTransform(nullptr);
}

AffineTransform Node::getNodeToWorldAffineTransform() const
{
    return getNodeToAncestorAffineTransform(nullptr);
}

AffineTransform Node::getNodeToWorldAffineTransformAlias() const
{
    return getNodeToWorldAffineTransform();
}

Mat4 Node::getWorldToNodeTransform() const
{
    // Nothing is cached here; each call walks up to the root and inverts the product.
    return getNodeToWorldTransform().inverted();
}

AffineTransform Node::getWorldToNodeAffineTransform() const
{
    return affineTransformInvert(getNodeToWorldAffineTransform());
}

AffineTransform Node::getWorldToNodeAffineTransformAlias() const
{
    return getWorldToNodeAffineTransform();
}

Mat4 Node::transform(const Mat4& parentTransform) const
{
    Mat4 modelView;
    Mat4::multiplyMatrices(parentTransform, getNodeToParentTransform(), &modelView);
    return modelView;
}

Vec2 Node::convertToWorldSpace(const Vec2& nodePoint) const
{
    Vec3 world;
    // The w of 1 makes the translation count. The point lies in the node's z = 0 plane, and the
    // resulting depth is dropped.
    getNodeToWorldTransform().transformVectorXYZW(nodePoint.x, nodePoint.y, 0.0f, 1.0f, &world);
    return Vec2(world.x, world.y);
}

Rect Node::getBoundingBox() const
{
    const Rect rect(0.0f, 0.0f, _contentSize.width, _contentSize.height);
    // The result is in the parent's space. A 200 by 100 node at (300, 200) with anchor (100, 50),
    // scale 2 and no rotation gives origin (100, 100) and size 400 by 200.
    return rectApplyAffineTransform(rect, getNodeToParentAffineTransform());
}

Rect Node::getBoundingBoxAlias() const
{
    return getBoundingBox();
}

// Hit test

bool isScreenPointInRect(const Vec2& screenPoint, const Camera* camera, const Mat4& worldToNode,
                         const Rect& rect, Vec3* hitPoint)
{
    if (camera == nullptr || rect.size.width <= 0.0f || rect.size.height <= 0.0f)
    {
        return false;
    }
    // A node whose node-to-world transform is singular (scaled to zero, as pop-in animations
    // start) has no inverse; what comes in is then the forward matrix itself, which would map
    // every ray onto the node's position and claim taps anywhere. Such a node covers no area.
    if (std::fabs(worldToNode.determinant()) <= MATH_TOLERANCE)
    {
        return false;
    }

    // Two depths at one screen position give two points on the ray. Both are then taken into node
    // space, where the rectangle is flat and axis-aligned.
    Vec3 nearPoint = camera->unprojectGL(Vec3(screenPoint.x, screenPoint.y, -1.0f));
    Vec3 farPoint = camera->unprojectGL(Vec3(screenPoint.x, screenPoint.y, 1.0f));
    worldToNode.transformVectorXYZW(nearPoint.x, nearPoint.y, nearPoint.z, 1.0f, &nearPoint);
    worldToNode.transformVectorXYZW(farPoint.x, farPoint.y, farPoint.z, 1.0f, &farPoint);

    const Vec3 direction = farPoint - nearPoint;
    const Vec3 a(rect.origin.x, rect.origin.y, 0.0f);
    const Vec3 b = Vec3(rect.origin.x + rect.size.width, rect.origin.y, 0.0f) - a;
    const Vec3 c = Vec3(rect.origin.x, rect.origin.y + rect.size.height, 0.0f) - a;
    Vec3 normal;
    // The edges are (width, 0, 0) and (0, height, 0), so the normal is (0, 0, width * height). The
    // size check at the top keeps it from being zero.
    Vec3::cross(b, c, &normal);

    const float denominator = normal.dot(direction);
    // A zero here means the ray runs parallel to the rectangle's plane, and the division below
    // would have no usable result.
    if (denominator == 0.0f)
    {
        return false;
    }
    // Solves for the point where the ray meets the plane. For a 200 by 100 rectangle with
    // nearPoint.z = 10 and farPoint.z = -30, t is -200000 / -800000 = 0.25, which puts the hit at
    // z = 0.
    const float t = (normal.dot(a) - normal.dot(nearPoint)) / denominator;
    const Vec3 hit = nearPoint + direction * t;
    // The point is written even when it falls outside the rectangle and the result is false. The
    // earlier returns leave it untouched.
    if (hitPoint)
    {
        *hitPoint = hit;
    }
    return rect.containsPoint(Vec2(hit.x, hit.y));
}
} // namespace kite
