// The 3D physics world a scene can carry: a Bullet dynamics world of rigid bodies and colliders that the
// scene steps every frame, reporting collisions to the objects' callbacks and drawing its debug lines.
#pragma once

#include "kite/core/base/Ref.h"
#include "kite/core/math/Vec3.h"

#include <memory>
#include <vector>

class btBroadphaseInterface;
class btCollisionConfiguration;
class btCollisionDispatcher;
class btConstraintSolver;
class btDiscreteDynamicsWorld;
class btGhostPairCallback;

namespace kite
{
class Physics3DDebugDrawer;
class Physics3DObject;
class Renderer;

class PhysicsWorld3D : public Ref
{
public:
    // A world with the gravity; with debug drawing it keeps a drawer for its lines.
    static PhysicsWorld3D* create(const Vec3& gravity = Vec3(0.0f, -9.8f, 0.0f),
                                  bool debugDrawEnabled = false);
    ~PhysicsWorld3D() override;

    // Retains the object; an object belongs to one world at a time.
    bool addObject(Physics3DObject* object);
    void removeObject(Physics3DObject* object);
    void removeAllObjects();
    const std::vector<Physics3DObject*>& getObjects() const { return _objects; }

    // One frame: the objects' pre-simulation steps, Bullet's step (at most 3 substeps of 1/60 s), their
    // post-simulation steps, then the collision callbacks.
    virtual void stepSimulate(float delta);
    void collisionChecking();

    virtual bool isDebugDrawEnabled() const { return _debugDrawer != nullptr; }
    // Queues the world's debug lines as drawn by Bullet.
    virtual void debugDraw(Renderer* renderer);

    // Marks the collision-check need for recomputing (an object's callback changed).
    void markCollisionCheckDirty() { _collisionCheckDirty = true; }

    // Whether the broad phase feeds the colliders' overlap lists (only while the world has a collider).
    bool hasGhostPairCallback() const { return _ghostPairCallbackInstalled; }
    btDiscreteDynamicsWorld* getDynamicsWorld() const { return _dynamicsWorld.get(); }
    Physics3DDebugDrawer* getDebugDrawer() const { return _debugDrawer.get(); }

protected:
    PhysicsWorld3D();
    bool init(const Vec3& gravity, bool debugDrawEnabled);
    void refreshGhostPairCallback();
    bool isCollisionCheckNeeded();
    void detach(Physics3DObject* object);

    std::unique_ptr<btCollisionConfiguration> _collisionConfiguration;
    std::unique_ptr<btCollisionDispatcher> _dispatcher;
    std::unique_ptr<btBroadphaseInterface> _broadphase;
    std::unique_ptr<btConstraintSolver> _solver;
    std::unique_ptr<btDiscreteDynamicsWorld> _dynamicsWorld;
    std::vector<Physics3DObject*> _objects;
    std::unique_ptr<btGhostPairCallback> _ghostPairCallback;
    bool _ghostPairCheckNeeded = false;
    bool _ghostPairCallbackInstalled = false;
    bool _collisionCheckNeeded = false;
    bool _collisionCheckDirty = true;
    std::unique_ptr<Physics3DDebugDrawer> _debugDrawer;
};
} // namespace kite
