// The objects of the 3D physics world: a rigid body or a collider (a ghost object that reports what
// overlaps it), each over a Bullet collision shape, with an optional collision callback and the
// component that keeps it in step with a node.
#pragma once

#include "kite/core/base/Ref.h"
#include "kite/core/math/Mat4.h"
#include "kite/core/math/Vec3.h"

#include <functional>
#include <memory>
#include <vector>

class btCollisionShape;
class btDefaultMotionState;
class btPairCachingGhostObject;
class btRigidBody;
class btTransform;
class btVector3;

namespace kite
{
class Physics3DObject;
class PhysicsComponent3D;
class PhysicsWorld3D;

// One contact of a collision, in Bullet's frames: positions on A and on B (local and world) and the
// normal on B in world space.
struct Physics3DCollision
{
    struct Contact
    {
        Vec3 localOnA;
        Vec3 worldOnA;
        Vec3 localOnB;
        Vec3 worldOnB;
        Vec3 normalOnB;
    };

    Physics3DObject* objectA = nullptr;
    Physics3DObject* objectB = nullptr;
    std::vector<Contact> contacts;
};

class Physics3DObject : public Ref
{
public:
    enum class Kind
    {
        RigidBody = 1,
        Collider = 2,
    };
    using CollisionCallback = std::function<void(const Physics3DCollision&)>;

    virtual Kind getKind() const = 0;

    // The object's world transform as Bullet holds it.
    virtual Mat4 getWorldTransform() const = 0;
    // Places the object (a rigid body through its motion state).
    virtual void setWorldTransform(const Mat4& transform) = 0;

    // Called by the world around each simulation step: they keep the node of the object's component
    // and the object in step.
    virtual void preSimulate();
    virtual void postSimulate();

    void setCollisionCallback(const CollisionCallback& callback);
    const CollisionCallback& getCollisionCallback() const { return _collisionCallback; }
    bool hasCollisionCallback() const { return static_cast<bool>(_collisionCallback); }

    PhysicsWorld3D* getPhysicsWorld() const { return _physicsWorld; }
    PhysicsComponent3D* getPhysicsComponent() const { return _physicsComponent; }

protected:
    friend class PhysicsWorld3D;
    friend class PhysicsComponent3D;

    Physics3DObject() = default;

    CollisionCallback _collisionCallback;
    PhysicsWorld3D* _physicsWorld = nullptr;
    // The component that holds this object (it retains the object, not the other way round).
    PhysicsComponent3D* _physicsComponent = nullptr;
};

class RigidBody3D : public Physics3DObject
{
public:
    // A body of the given mass (0: static) over the shape, which bodies may share.
    static RigidBody3D* create(const std::shared_ptr<btCollisionShape>& shape, float mass,
                               const Vec3& localInertia = Vec3::ZERO);
    ~RigidBody3D() override;

    Kind getKind() const override { return Kind::RigidBody; }
    Mat4 getWorldTransform() const override;
    void setWorldTransform(const Mat4& transform) override;

    btRigidBody* getBulletBody() const { return _body.get(); }

protected:
    bool init(const std::shared_ptr<btCollisionShape>& shape, float mass, const Vec3& localInertia);

    std::shared_ptr<btCollisionShape> _shape;
    std::unique_ptr<btDefaultMotionState> _motionState;
    std::unique_ptr<btRigidBody> _body;
};

class Collider3D : public Physics3DObject
{
public:
    // A trigger over the shape: it takes part in collision detection but pushes nothing.
    static Collider3D* create(const std::shared_ptr<btCollisionShape>& shape);
    ~Collider3D() override;

    Kind getKind() const override { return Kind::Collider; }
    Mat4 getWorldTransform() const override;
    void setWorldTransform(const Mat4& transform) override;

    btPairCachingGhostObject* getBulletGhost() const { return _ghost.get(); }
    // How many times the collider has been placed (by its component or by hand).
    unsigned int getUpdateCount() const { return _updateCount; }

protected:
    bool init(const std::shared_ptr<btCollisionShape>& shape);

    std::shared_ptr<btCollisionShape> _shape;
    std::unique_ptr<btPairCachingGhostObject> _ghost;
    unsigned int _updateCount = 0;
};

// Conversions between the engine's math types and Bullet's.
Mat4 toMat4(const btTransform& transform);
btTransform toBtTransform(const Mat4& mat);
Vec3 toVec3(const btVector3& vector);
btVector3 toBtVector3(const Vec3& vector);
} // namespace kite
