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
struct Physics3DCollisionInfo
{
    struct CollisionPoint
    {
        Vec3 localPositionOnA;
        Vec3 worldPositionOnA;
        Vec3 localPositionOnB;
        Vec3 worldPositionOnB;
        Vec3 worldNormalOnB;
    };

    Physics3DObject* objA = nullptr;
    Physics3DObject* objB = nullptr;
    std::vector<CollisionPoint> collisionPointList;
};

class Physics3DObject : public Ref
{
public:
    enum class PhysicsObjType
    {
        UNKNOWN = 0,
        RIGID_BODY = 1,
        COLLIDER = 2,
    };
    using CollisionCallbackFunc = std::function<void(const Physics3DCollisionInfo&)>;

    virtual PhysicsObjType getObjType() const = 0;

    // The object's world transform as Bullet holds it.
    virtual Mat4 getWorldTransform() const = 0;
    // Places the object (a rigid body through its motion state).
    virtual void setWorldTransform(const Mat4& transform) = 0;

    // Called by the world around each simulation step: they keep the node of the object's component
    // and the object in step.
    virtual void preSimulate();
    virtual void postSimulate();

    void setCollisionCallback(const CollisionCallbackFunc& callback);
    const CollisionCallbackFunc& getCollisionCallback() const { return _collisionCallback; }
    bool needCollisionCallback() const { return static_cast<bool>(_collisionCallback); }

    PhysicsWorld3D* getPhysicsWorld() const { return _physicsWorld; }
    PhysicsComponent3D* getPhysicsComponent() const { return _physicsComponent; }

protected:
    friend class PhysicsWorld3D;
    friend class PhysicsComponent3D;

    Physics3DObject() = default;

    CollisionCallbackFunc _collisionCallback;
    PhysicsWorld3D* _physicsWorld = nullptr;
    // The component that holds this object (it retains the object, not the other way round).
    PhysicsComponent3D* _physicsComponent = nullptr;
};

class Physics3DRigidBody : public Physics3DObject
{
public:
    // A body of the given mass (0: static) over the shape, which bodies may share.
    static Physics3DRigidBody* create(const std::shared_ptr<btCollisionShape>& shape, float mass,
                                      const Vec3& localInertia = Vec3::ZERO);
    ~Physics3DRigidBody() override;

    PhysicsObjType getObjType() const override { return PhysicsObjType::RIGID_BODY; }
    Mat4 getWorldTransform() const override;
    void setWorldTransform(const Mat4& transform) override;

    btRigidBody* getRigidBody() const { return _btRigidBody.get(); }

protected:
    bool init(const std::shared_ptr<btCollisionShape>& shape, float mass, const Vec3& localInertia);

    std::shared_ptr<btCollisionShape> _shape;
    std::unique_ptr<btDefaultMotionState> _motionState;
    std::unique_ptr<btRigidBody> _btRigidBody;
};

class Physics3DCollider : public Physics3DObject
{
public:
    // A trigger over the shape: it takes part in collision detection but pushes nothing.
    static Physics3DCollider* create(const std::shared_ptr<btCollisionShape>& shape);
    ~Physics3DCollider() override;

    PhysicsObjType getObjType() const override { return PhysicsObjType::COLLIDER; }
    Mat4 getWorldTransform() const override;
    void setWorldTransform(const Mat4& transform) override;

    btPairCachingGhostObject* getGhostObject() const { return _btGhostObject.get(); }
    // How many times the collider has been placed (by its component or by hand).
    unsigned int getUpdateCount() const { return _updateCount; }

protected:
    bool init(const std::shared_ptr<btCollisionShape>& shape);

    std::shared_ptr<btCollisionShape> _shape;
    std::unique_ptr<btPairCachingGhostObject> _btGhostObject;
    unsigned int _updateCount = 0;
};

// Conversions between the engine's math types and Bullet's.
Mat4 toMat4(const btTransform& transform);
btTransform toBtTransform(const Mat4& mat);
Vec3 toVec3(const btVector3& vector);
btVector3 toBtVector3(const Vec3& vector);
} // namespace kite
