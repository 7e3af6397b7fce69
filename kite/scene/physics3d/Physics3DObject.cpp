// Rigid bodies and colliders of the 3D physics world, and the conversions to and from Bullet's types.
#include "kite/scene/physics3d/Physics3DObject.h"

#include "kite/scene/physics3d/PhysicsComponent3D.h"
#include "kite/scene/physics3d/PhysicsWorld3D.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletDynamicsCommon.h>

#include <new>

namespace kite
{
// Wraps Bullet bodies and ghost objects as reference-counted engine objects and converts matrices
// and vectors between the two libraries. Each create builds the object, lets init set up the
// Bullet side and returns null if the shape is missing. Bullet keeps only raw pointers to the
// shape and motion state, so the wrapper owns or shares them for as long as its Bullet object
// lives. The simulation hooks pass on to the attached component, if there is one, and the
// destructors leave the world before the Bullet object goes.
Mat4 toMat4(const btTransform& transform)
{
    btScalar columns[16];
    transform.getOpenGLMatrix(columns);
    float values[16];
    for (int i = 0; i < 16; ++i)
    {
        // Converted one by one because btScalar is double in a double-precision build of Bullet.
        values[i] = static_cast<float>(columns[i]);
    }
    return Mat4(values);
}

// Both sides use 16 column-major values with the translation at 12 to 14. The axes are copied as
// they stand, scale included, so callers should pass a matrix without scale, as
// PhysicsComponent3D::syncNodeToPhysics does.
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

void Physics3DObject::setCollisionCallback(const CollisionCallback& callback)
{
    _collisionCallback = callback;
    // An object outside a world only stores the callback. Within one, the world is told of every
    // change, including the setting of an empty callback.
    if (_physicsWorld)
    {
        _physicsWorld->markCollisionCheckDirty();
    }
}

// RigidBody3D

RigidBody3D* RigidBody3D::create(const std::shared_ptr<btCollisionShape>& shape, float mass,
                                 const Vec3& localInertia)
{
    auto* body = new (std::nothrow) RigidBody3D();
    if (body && body->init(shape, mass, localInertia))
    {
        body->autorelease();
        return body;
    }
    // Reached when allocation or init fails; deleting a null pointer does nothing.
    delete body;
    return nullptr;
}

bool RigidBody3D::init(const std::shared_ptr<btCollisionShape>& shape, float mass, const Vec3& localInertia)
{
    if (!shape)
    {
        return false;
    }
    // Shared ownership keeps the shape alive while the body refers to it. The body is declared
    // after the shape and motion state, so it is destroyed before them.
    _shape = shape;
    btVector3 inertia = toBtVector3(localInertia);
    // A moving body with no inertia given gets the shape's own.
    if (mass > 0.0f && localInertia == Vec3::ZERO)
    {
        _shape->calculateLocalInertia(mass, inertia);
    }
    _motionState = std::make_unique<btDefaultMotionState>();
    // With mass 2 and no inertia given, the shape's computed inertia is used; with mass 0 the
    // inertia stays as passed and Bullet treats the body as static.
    btRigidBody::btRigidBodyConstructionInfo info(mass, _motionState.get(), _shape.get(), inertia);
    _body = std::make_unique<btRigidBody>(info);
    // Lets code that receives a Bullet object get back to its wrapper.
    _body->setUserPointer(this);
    return true;
}

RigidBody3D::~RigidBody3D()
{
    if (_physicsWorld)
    {
        // Members are destroyed only after this body ends, so the Bullet body still exists while
        // the world removes it.
        _physicsWorld->removeObject(this);
    }
}

Mat4 RigidBody3D::getWorldTransform() const
{
    return toMat4(_body->getWorldTransform());
}

void RigidBody3D::setWorldTransform(const Mat4& transform)
{
    const btTransform placed = toBtTransform(transform);
    // Motion state, body and interpolation transform have to agree. Bullet writes the motion state
    // of a moving body from the interpolation transform, so a stale one would bring back the old
    // place.
    _motionState->setWorldTransform(placed);
    _body->setWorldTransform(placed);
    _body->setInterpolationWorldTransform(placed);
    // A sleeping body would otherwise stay asleep at its new place, for instance hanging in the
    // air. Its velocities are not changed.
    _body->activate();
}

// Collider3D

Collider3D* Collider3D::create(const std::shared_ptr<btCollisionShape>& shape)
{
    auto* collider = new (std::nothrow) Collider3D();
    if (collider && collider->init(shape))
    {
        collider->autorelease();
        return collider;
    }
    delete collider;
    return nullptr;
}

bool Collider3D::init(const std::shared_ptr<btCollisionShape>& shape)
{
    if (!shape)
    {
        return false;
    }
    _shape = shape;
    _ghost = std::make_unique<btPairCachingGhostObject>();
    _ghost->setCollisionShape(_shape.get());
    // The flag is added to those already set. Overlaps are still detected, but the solver gives no
    // push in response.
    _ghost->setCollisionFlags(_ghost->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    _ghost->setUserPointer(this);
    return true;
}

Collider3D::~Collider3D()
{
    if (_physicsWorld)
    {
        _physicsWorld->removeObject(this);
    }
}

Mat4 Collider3D::getWorldTransform() const
{
    return toMat4(_ghost->getWorldTransform());
}

void Collider3D::setWorldTransform(const Mat4& transform)
{
    _ghost->setWorldTransform(toBtTransform(transform));
    ++_updateCount;
}
} // namespace kite
