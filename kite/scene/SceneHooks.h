// What a scene calls of its simulation hooks (2D and 3D physics worlds, navigation mesh). The engine
// ships none of them, so a scene's hooks stay empty.
#pragma once

#include "kite/core/base/Ref.h"

namespace kite
{
class Renderer;

class PhysicsWorld2D
{
public:
    virtual ~PhysicsWorld2D() = default;
    virtual bool isAutoStep() const = 0;
    // `userCall` is false when the scene steps the world itself.
    virtual void update(float delta, bool userCall) = 0;
};

class PhysicsWorld3D : public Ref
{
public:
    virtual void stepSimulate(float delta) = 0;
    virtual bool isDebugDrawEnabled() const = 0;
    // Queues the world's debug lines.
    virtual void debugDraw(Renderer* renderer) = 0;
};

class NavigationMesh : public Ref
{
public:
    virtual void update(float delta) = 0;
    // Queues the mesh's debug view when debug drawing is on.
    virtual void debugDraw(Renderer* renderer) = 0;
};
} // namespace kite
