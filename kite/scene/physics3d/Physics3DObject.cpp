// Rigid bodies and colliders of the 3D physics world, and the conversions to and from Bullet's types.
#include "kite/scene/physics3d/Physics3DObject.h"

#include "kite/scene/physics3d/PhysicsComponent3D.h"
#include "kite/scene/physics3d/PhysicsWorld3D.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletDynamicsCommon.h>

#include <new>

namespace kite
{
Mat4 toMat4(const btTransform& transform)
{
    btScalar columns[16];
    transform.getOpenGLMatrix(columns);
    float values[16];
    for (int i = 0; i < 16; ++i)
    {
        values[i] = static_cast<float>(columns[i]);
    }
    return Mat4(values);
}

btTransform toBtTransform(const Mat4& mat)
{
    btScalar columns[16];
    for (int i = 0; i < 16; ++i)
    {
        columns[i] = mat.m[i];
    }
    btTransform transform;
    transform.setFromOpenGLMatrix(columns);
    return transform;
}

Vec3 toVec3(const btVector3& vector)
{
    return Vec3(static_cast<float>(vector.x()), static_cast<float>(vector.y()),
                static_cast<float>(vector.z()));
}

btVector3 toBtVector3(const Vec3& vector)
{
    return btVector3(vector.x, vector.y, vector.z);
}

// Physics3DObject

void Physics3DObject::preSimulate()
{
    if (_physicsComponent)
    {
        _physicsComponent->preSimulate();
    }
}

void Physics3DObject::postSimulate()
{
    if (_physicsComponent)
    {
        _physicsComponent->postSimulate();
    }
}

void Physics3DObject::setCollisionCallback(const CollisionCallbackFunc& callback)
{
    _collisionCallback = callback;
    if (_physicsWorld)
    {
        _physicsWorld->setCollisionCheckDirty();
    }
}

// Physics3DRigidBody

Physics3DRigidBody* Physics3DRigidBody::create(const std::shared_ptr<btCollisionShape>& shape, float mass,
                                               const Vec3& localInertia)
{
    auto* body = new (std::nothrow) Physics3DRigidBody();
    if (body && body->init(shape, mass, localInertia))
    {
        body->autorelease();
        return body;
    }
    delete body;
    return nullptr;
}

bool Physics3DRigidBody::init(const std::shared_ptr<btCollisionShape>& shape, float mass,
                              const Vec3& localInertia)
{
    if (!shape)
    {
        return false;
    }
    _shape = shape;
    btVector3 inertia = toBtVector3(localInertia);
    // A moving body with no inertia given gets the shape's own.
    if (mass > 0.0f && localInertia == Vec3::ZERO)
    {
        _shape->calculateLocalInertia(mass, inertia);
    }
    _motionState = std::make_unique<btDefaultMotionState>();
    btRigidBody::btRigidBodyConstructionInfo info(mass, _motionState.get(), _shape.get(), inertia);
    _btRigidBody = std::make_unique<btRigidBody>(info);
    _btRigidBody->setUserPointer(this);
    return true;
}

Physics3DRigidBody::~Physics3DRigidBody()
{
    if (_physicsWorld)
    {
        _physicsWorld->removePhysics3DObject(this);
    }
}

Mat4 Physics3DRigidBody::getWorldTransform() const
{
    return toMat4(_btRigidBody->getWorldTransform());
}

void Physics3DRigidBody::setWorldTransform(const Mat4& transform)
{
    const btTransform placed = toBtTransform(transform);
    _motionState->setWorldTransform(placed);
    _btRigidBody->setWorldTransform(placed);
    _btRigidBody->setInterpolationWorldTransform(placed);
    _btRigidBody->activate();
}

// Physics3DCollider

Physics3DCollider* Physics3DCollider::create(const std::shared_ptr<btCollisionShape>& shape)
{
    auto* collider = new (std::nothrow) Physics3DCollider();
    if (collider && collider->init(shape))
    {
        collider->autorelease();
        return collider;
    }
    delete collider;
    return nullptr;
}

bool Physics3DCollider::init(const std::shared_ptr<btCollisionShape>& shape)
{
    if (!shape)
    {
        return false;
    }
    _shape = shape;
    _btGhostObject = std::make_unique<btPairCachingGhostObject>();
    _btGhostObject->setCollisionShape(_shape.get());
    _btGhostObject->setCollisionFlags(_btGhostObject->getCollisionFlags() |
                                      btCollisionObject::CF_NO_CONTACT_RESPONSE);
    _btGhostObject->setUserPointer(this);
    return true;
}

Physics3DCollider::~Physics3DCollider()
{
    if (_physicsWorld)
    {
        _physicsWorld->removePhysics3DObject(this);
    }
}

Mat4 Physics3DCollider::getWorldTransform() const
{
    return toMat4(_btGhostObject->getWorldTransform());
}

void Physics3DCollider::setWorldTransform(const Mat4& transform)
{
    _btGhostObject->setWorldTransform(toBtTransform(transform));
    ++_updateCount;
}
} // namespace kite
