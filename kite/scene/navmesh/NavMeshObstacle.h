// A dynamic obstacle of a navigation mesh's tile cache as a node component: it cuts the mesh where
// its node stands and moves with it.
#pragma once

#include "kite/core/math/Vec3.h"
#include "kite/scene/node/Component.h"

class dtTileCache;

namespace kite
{
class NavMeshObstacle : public Component
{
public:
    enum class NavMeshObstacleSyncFlag
    {
        NONE = 0,
        NODE_TO_OBSTACLE = 1,
        OBSTACLE_TO_NODE = 2,
        NODE_AND_OBSTACLE = NODE_TO_OBSTACLE | OBSTACLE_TO_NODE,
    };

    static NavMeshObstacle* create(float radius, float height);
    static const std::string& getNavMeshObstacleComponentName();
    ~NavMeshObstacle() override;

    void setRadius(float radius) { _radius = radius; }
    float getRadius() const { return _radius; }
    void setHeight(float height) { _height = height; }
    float getHeight() const { return _height; }
    void setSyncFlag(NavMeshObstacleSyncFlag flag) { _syncFlag = flag; }
    // The tile cache's reference to the obstacle (renewed whenever it is placed again); 0 for none.
    unsigned int getId() const { return _obstacleID; }

    // Called by the navigation mesh around the tile cache's update.
    void preUpdate(float delta);
    void postUpdate(float delta);

protected:
    friend class NavigationMesh;
    NavMeshObstacle() = default;
    bool init(float radius, float height);
    bool addTo(dtTileCache* tileCache);
    void removeFromTileCache();
    void place(const Vec3& worldPosition);

    float _radius = 0.0f;
    float _height = 0.0f;
    NavMeshObstacleSyncFlag _syncFlag = NavMeshObstacleSyncFlag::NODE_TO_OBSTACLE;
    dtTileCache* _tileCache = nullptr;
    unsigned int _obstacleID = 0;
};
} // namespace kite
