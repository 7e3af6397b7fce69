// What a scene calls of its simulation hooks: the 2D physics world and navigation mesh here, the 3D
// physics world in its own header. The game sets none of them.
#pragma once

#include "kite/core/base/Ref.h"
#include "kite/scene/physics3d/PhysicsWorld3D.h"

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

class NavigationMesh : public Ref
{
public:
    virtual void update(float delta) = 0;
    // Queues the mesh's debug view when debug drawing is on.
    virtual void debugDraw(Renderer* renderer) = 0;
};
} // namespace kite
