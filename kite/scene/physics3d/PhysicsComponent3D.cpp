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

const std::string& PhysicsComponent3D::getPhysics3DComponentName()
{
    static const std::string name = "PhysicsBody";
    return name;
}

PhysicsComponent3D* PhysicsComponent3D::create(Physics3DObject* physicsObj, const Vec3& translateInPhysics,
                                               const Quaternion& rotationInPhysics)
{
    auto* component = new (std::nothrow) PhysicsComponent3D();
    if (component && component->init(physicsObj, translateInPhysics, rotationInPhysics))
    {
        component->autorelease();
        return component;
    }
    delete component;
    return nullptr;
}

bool PhysicsComponent3D::init(Physics3DObject* physicsObj, const Vec3& translateInPhysics,
                              const Quaternion& rotationInPhysics)
{
    if (!Component::init())
    {
        return false;
    }
    setName(getPhysics3DComponentName());
    setPhysics3DObject(physicsObj);
    setTransformInPhysics(translateInPhysics, rotationInPhysics);
    return true;
}

PhysicsComponent3D::~PhysicsComponent3D()
{
    setPhysics3DObject(nullptr);
}

void PhysicsComponent3D::setPhysics3DObject(Physics3DObject* physicsObj)
{
    if (physicsObj == _physics3DObj)
    {
        return;
    }
    if (physicsObj)
    {
        physicsObj->retain();
        physicsObj->_physicsComponent = this;
    }
    if (_physics3DObj)
    {
        _physics3DObj->_physicsComponent = nullptr;
        _physics3DObj->release();
    }
    _physics3DObj = physicsObj;
}

void PhysicsComponent3D::setTransformInPhysics(const Vec3& translateInPhysics,
                                               const Quaternion& rotationInPhysics)
{
    Mat4::createRotation(rotationInPhysics, &_transformInPhysics);
    _transformInPhysics.m[12] = translateInPhysics.x;
    _transformInPhysics.m[13] = translateInPhysics.y;
    _transformInPhysics.m[14] = translateInPhysics.z;
    _invTransformInPhysics = _transformInPhysics;
    _invTransformInPhysics.inverse();
}

void PhysicsComponent3D::preSimulate()
{
    if ((static_cast<int>(_syncFlag) & static_cast<int>(PhysicsSyncFlag::NODE_TO_PHYSICS)) != 0 &&
        _physics3DObj && _owner)
    {
        syncNodeToPhysics();
    }
}

void PhysicsComponent3D::postSimulate()
{
    if ((static_cast<int>(_syncFlag) & static_cast<int>(PhysicsSyncFlag::PHYSICS_TO_NODE)) != 0 &&
        _physics3DObj && _owner)
    {
        syncPhysicsToNode();
    }
}

void PhysicsComponent3D::syncNodeToPhysics()
{
    Mat4 worldTransform = _owner->getNodeToWorldTransform();
    normalizeAxes(worldTransform);
    // Rigid bodies go through their motion state; colliders count the update.
    _physics3DObj->setWorldTransform(worldTransform * _transformInPhysics);
}

void PhysicsComponent3D::syncPhysicsToNode()
{
    Mat4 parentInverse;
    if (Node* parent = _owner->getParent())
    {
        parentInverse = parent->getNodeToWorldTransform();
        parentInverse.inverse();
    }
    Mat4 local = parentInverse * _physics3DObj->getWorldTransform() * _invTransformInPhysics;
    normalizeAxes(local);
    Vec3 scale;
    Vec3 translation;
    Quaternion rotation;
    local.decompose(&scale, &rotation, &translation);
    _owner->setPosition3D(translation);
    _owner->setRotationQuat(rotation);
}
} // namespace kite
