// What a scene calls of its simulation hooks: the 2D physics world here, the 3D physics world and the
// navigation mesh in their own headers. The game sets none of them.
#pragma once

#include "kite/core/base/Ref.h"
#include "kite/scene/navmesh/NavigationMesh.h"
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

} // namespace kite
