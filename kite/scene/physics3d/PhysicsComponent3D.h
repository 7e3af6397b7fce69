// The component that keeps a node and its 3D physics object in step: the node's transform goes to the
// object before each simulation step, the object's comes back to the node after it.
#pragma once

#include "kite/core/math/Mat4.h"
#include "kite/core/math/Quaternion.h"
#include "kite/core/math/Vec3.h"
#include "kite/scene/node/Component.h"

namespace kite
{
class Physics3DObject;

class PhysicsComponent3D : public Component
{
public:
    enum class PhysicsSyncFlag
    {
        NONE = 0,
        NODE_TO_PHYSICS = 1,
        PHYSICS_TO_NODE = 2,
        NODE_AND_PHYSICS = NODE_TO_PHYSICS | PHYSICS_TO_NODE,
    };

    // The name physics-body components go by.
    static const std::string& getPhysics3DComponentName();

    // A component over the object, which sits at the translation and rotation relative to the node.
    static PhysicsComponent3D* create(Physics3DObject* physicsObj,
                                      const Vec3& translateInPhysics = Vec3::ZERO,
                                      const Quaternion& rotationInPhysics = Quaternion());
    ~PhysicsComponent3D() override;

    void setPhysics3DObject(Physics3DObject* physicsObj);
    Physics3DObject* getPhysics3DObject() const { return _physics3DObj; }
    void setTransformInPhysics(const Vec3& translateInPhysics, const Quaternion& rotationInPhysics);
    void setSyncFlag(PhysicsSyncFlag syncFlag) { _syncFlag = syncFlag; }

    // Called by the world around each simulation step.
    void preSimulate();
    void postSimulate();
    void syncNodeToPhysics();
    void syncPhysicsToNode();

protected:
    PhysicsComponent3D() = default;
    bool init(Physics3DObject* physicsObj, const Vec3& translateInPhysics,
              const Quaternion& rotationInPhysics);

    Physics3DObject* _physics3DObj = nullptr;
    Mat4 _transformInPhysics;
    Mat4 _invTransformInPhysics;
    PhysicsSyncFlag _syncFlag = PhysicsSyncFlag::NODE_AND_PHYSICS;
};
} // namespace kite
