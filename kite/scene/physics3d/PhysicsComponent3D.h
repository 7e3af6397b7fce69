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
    enum class SyncFlags
    {
        None = 0,
        NodeToPhysics = 1,
        PhysicsToNode = 2,
        Both = NodeToPhysics | PhysicsToNode,
    };

    // The name physics-body components go by.
    static const std::string& componentName();

    // A component over the object, which sits at the translation and rotation relative to the node.
    static PhysicsComponent3D* create(Physics3DObject* object, const Vec3& translation = Vec3::ZERO,
                                      const Quaternion& rotation = Quaternion());
    ~PhysicsComponent3D() override;

    void setPhysicsObject(Physics3DObject* object);
    Physics3DObject* getPhysicsObject() const { return _object; }
    void setBodyOffset(const Vec3& translation, const Quaternion& rotation);
    void setSyncFlags(SyncFlags syncFlag) { _syncFlags = syncFlag; }

    // Called by the world around each simulation step.
    void preSimulate();
    void postSimulate();
    void syncNodeToPhysics();
    void syncPhysicsToNode();

protected:
    PhysicsComponent3D() = default;
    bool init(Physics3DObject* object, const Vec3& translation, const Quaternion& rotation);

    Physics3DObject* _object = nullptr;
    Mat4 _bodyOffset;
    Mat4 _inverseBodyOffset;
    SyncFlags _syncFlags = SyncFlags::Both;
};
} // namespace kite
