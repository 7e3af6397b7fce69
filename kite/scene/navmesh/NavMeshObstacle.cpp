// Dynamic obstacles: placed in the tile cache at their node's world position and placed again when the
// node has moved or their size has changed.
#include "kite/scene/navmesh/NavMeshObstacle.h"

#include "kite/core/math/Mat4.h"
#include "kite/scene/node/Node.h"

#include <DetourTileCache.h>

#include <new>

namespace kite
{
namespace
{
// Reads the translation from elements 12 to 14 of the world matrix, so the parents' transforms
// count, while the node's own rotation and scale have no effect on the result.
Vec3 worldPositionOf(const Node* node)
{
    const Mat4 world = node->getNodeToWorldTransform();
    return Vec3(world.m[12], world.m[13], world.m[14]);
}
} // namespace

const std::string& NavMeshObstacle::componentName()
{
    static const std::string name = "NavMeshObstacle";
    return name;
}

NavMeshObstacle* NavMeshObstacle::create(float radius, float height)
{
    auto* obstacle = new (std::nothrow) NavMeshObstacle();
    if (obstacle && obstacle->init(radius, height))
    {
        obstacle->autorelease();
        return obstacle;
    }
    delete obstacle;
    return nullptr;
}

bool NavMeshObstacle::init(float radius, float height)
{
    if (!Component::init())
    {
        return false;
    }
    setName(componentName());
    _radius = radius;
    _height = height;
    return true;
}

NavMeshObstacle::~NavMeshObstacle()
{
    removeFromTileCache();
}

// Needs an owner node, because the first placement reads its world position. Leaving the former
// cache first keeps one object from holding obstacles in two caches. The result tells whether the
// cache accepted the cylinder.
bool NavMeshObstacle::addTo(dtTileCache* tileCache)
{
    if (tileCache == nullptr || _owner == nullptr)
    {
        return false;
    }
    removeFromTileCache();
    _tileCache = tileCache;
    place(worldPositionOf(_owner));
    return _obstacleRef != 0;
}

// Clearing both fields makes a repeated call do nothing, so the mesh can detach the obstacle and
// the destructor can still run this afterwards.
void NavMeshObstacle::removeFromTileCache()
{
    if (_tileCache && _obstacleRef != 0)
    {
        _tileCache->removeObstacle(_obstacleRef);
    }
    _obstacleRef = 0;
    _tileCache = nullptr;
}

// Needs a non-null tile cache. The cylinder is replaced rather than moved, so the reference
// changes. If adding fails the reference stays 0, which preUpdate treats as a missing obstacle and
// tries to place again on the next frame.
void NavMeshObstacle::place(const Vec3& worldPosition)
{
    if (_obstacleRef != 0)
    {
        _tileCache->removeObstacle(_obstacleRef);
        _obstacleRef = 0;
    }
    const float position[3] = {worldPosition.x, worldPosition.y, worldPosition.z};
    dtObstacleRef ref = 0;
    if (dtStatusSucceed(_tileCache->addObstacle(position, _radius, _height, &ref)))
    {
        _obstacleRef = ref;
    }
}

void NavMeshObstacle::preUpdate(float /*delta*/)
{
    if ((static_cast<int>(_syncFlags) & static_cast<int>(SyncFlags::NodeToObstacle)) == 0 ||
        _tileCache == nullptr || _owner == nullptr)
    {
        return;
    }
    const dtTileCacheObstacle* obstacle =
        _obstacleRef != 0 ? _tileCache->getObstacleByRef(_obstacleRef) : nullptr;
    const Vec3 position = worldPositionOf(_owner);
    // Any one coordinate that differs moves it: an obstacle sliding on the floor keeps its height.
    if (obstacle == nullptr || obstacle->cylinder.pos[0] != position.x ||
        obstacle->cylinder.pos[1] != position.y || obstacle->cylinder.pos[2] != position.z ||
        obstacle->cylinder.radius != _radius || obstacle->cylinder.height != _height)
    {
        place(position);
    }
}

void NavMeshObstacle::postUpdate(float /*delta*/)
{
    if ((static_cast<int>(_syncFlags) & static_cast<int>(SyncFlags::ObstacleToNode)) == 0 ||
        _tileCache == nullptr || _owner == nullptr || _obstacleRef == 0)
    {
        return;
    }
    const dtTileCacheObstacle* obstacle = _tileCache->getObstacleByRef(_obstacleRef);
    if (obstacle == nullptr)
    {
        return;
    }
    Vec3 position(obstacle->cylinder.pos[0], obstacle->cylinder.pos[1], obstacle->cylinder.pos[2]);
    // The cylinder lies in world space, but the node's position is relative to its parent, so it
    // goes through the parent's inverse transform; w = 1 lets the translation apply.
    if (Node* parent = _owner->getParent())
    {
        // A separate copy, because position is also the output of the transform.
        const Vec3 world = position;
        parent->getWorldToNodeTransform().transformVectorXYZW(world.x, world.y, world.z, 1.0f, &position);
    }
    _owner->setPosition3D(position);
    _radius = obstacle->cylinder.radius;
    _height = obstacle->cylinder.height;
}
} // namespace kite
