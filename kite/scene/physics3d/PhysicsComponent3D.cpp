// Keeping a node and its 3D physics object in step, both ways, around each simulation step.
#include "kite/scene/physics3d/PhysicsComponent3D.h"

#include "kite/scene/node/Node.h"
#include "kite/scene/physics3d/Physics3DObject.h"

#include <new>

namespace kite
{
namespace
{
// Removes the scale from a transform: its three axis columns become unit length.
void normalizeAxes(Mat4& mat)
{
    // The matrix is column-major, so column 1 is m[4] to m[6]: an axis of (0, 2, 0) becomes (0, 1,
    // 0). The translation in m[12] to m[14] is left alone, and a mirrored axis such as (-2, 0, 0)
    // stays mirrored as (-1, 0, 0).
    for (int column = 0; column < 3; ++column)
    {
        Vec3 axis(mat.m[column * 4], mat.m[column * 4 + 1], mat.m[column * 4 + 2]);
        axis.normalize();
        mat.m[column * 4] = axis.x;
        mat.m[column * 4 + 1] = axis.y;
        mat.m[column * 4 + 2] = axis.z;
    }
}
} // namespace

const std::string& PhysicsComponent3D::componentName()
{
    static const std::string name = "PhysicsBody";
    return name;
}

PhysicsComponent3D* PhysicsComponent3D::create(Physics3DObject* object, const Vec3& translation,
                                               const Quaternion& rotation)
{
    auto* component = new (std::nothrow) PhysicsComponent3D();
    if (component && component->init(object, translation, rotation))
    {
        component->autorelease();
        return component;
    }
    delete component;
    return nullptr;
}

bool PhysicsComponent3D::init(Physics3DObject* object, const Vec3& translation, const Quaternion& rotation)
{
    if (!Component::init())
    {
        return false;
    }
    setName(componentName());
    // A null object is accepted: the component then exists without one, and both simulation hooks
    // do nothing.
    setPhysicsObject(object);
    setBodyOffset(translation, rotation);
    return true;
}

PhysicsComponent3D::~PhysicsComponent3D()
{
    // Clears the object's pointer back to this component and drops the reference, so an object
    // that others still retain does not call a destroyed component.
    setPhysicsObject(nullptr);
}

void PhysicsComponent3D::setPhysicsObject(Physics3DObject* object)
{
    if (object == _object)
    {
        return;
    }
    if (object)
    {
        // The new object is retained before the old one is released, in case the old one was all
        // that kept it alive.
        object->retain();
        object->_physicsComponent = this;
    }
    if (_object)
    {
        // Must come before the release, which may destroy the object.
        _object->_physicsComponent = nullptr;
        _object->release();
    }
    _object = object;
}

// The offset places the body relative to the node. Its inverse is computed here once, so that
// syncPhysicsToNode need not invert it after every step.
void PhysicsComponent3D::setBodyOffset(const Vec3& translation, const Quaternion& rotation)
{
    Mat4::createRotation(rotation, &_bodyOffset);
    _bodyOffset.m[12] = translation.x;
    _bodyOffset.m[13] = translation.y;
    _bodyOffset.m[14] = translation.z;
    _inverseBodyOffset = _bodyOffset;
    _inverseBodyOffset.inverse();
}

void PhysicsComponent3D::preSimulate()
{
    // The flags are tested bit by bit, so one component can sync in both directions, before and
    // after the step.
    if ((static_cast<int>(_syncFlags) & static_cast<int>(SyncFlags::NodeToPhysics)) != 0 && _object && _owner)
    {
        syncNodeToPhysics();
    }
}

void PhysicsComponent3D::postSimulate()
{
    if ((static_cast<int>(_syncFlags) & static_cast<int>(SyncFlags::PhysicsToNode)) != 0 && _object && _owner)
    {
        syncPhysicsToNode();
    }
}

void PhysicsComponent3D::syncNodeToPhysics()
{
    // Scale is removed because a Bullet transform should hold only rotation and translation. The
    // offset is multiplied on the right and so follows the node's axes: a node at (5, 0, 0) turned
    // 90 degrees about z, with offset (1, 0, 0), puts the body at (5, 1, 0).
    Mat4 worldTransform = _owner->getNodeToWorldTransform();
    normalizeAxes(worldTransform);
    // Rigid bodies go through their motion state; colliders count the update.
    _object->setWorldTransform(worldTransform * _bodyOffset);
}

void PhysicsComponent3D::syncPhysicsToNode()
{
    Mat4 parentInverse;
    if (Node* parent = _owner->getParent())
    {
        parentInverse = parent->getNodeToWorldTransform();
        parentInverse.inverse();
    }
    // Undoes the offset and then the parent's transform. With a parent at (10, 0, 0), no offset
    // and the object at (12, 3, 0), the node gets the local position (2, 3, 0).
    Mat4 local = parentInverse * _object->getWorldTransform() * _inverseBodyOffset;
    // A scaled parent leaves its inverse scale in the axes, which is removed before the rotation
    // is extracted. The position keeps it: under a parent scaled by 2 at the origin, an object at
    // (4, 0, 0) gives (2, 0, 0).
    normalizeAxes(local);
    Vec3 scale;
    Vec3 translation;
    Quaternion rotation;
    local.decompose(&scale, &rotation, &translation);
    // The decomposed scale is dropped, so the node keeps the scale it was given.
    _owner->setPosition3D(translation);
    _owner->setRotationQuat(rotation);
}
} // namespace kite
