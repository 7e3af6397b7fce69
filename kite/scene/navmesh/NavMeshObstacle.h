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
    enum class SyncFlags
    {
        None = 0,
        NodeToObstacle = 1,
        ObstacleToNode = 2,
        Both = NodeToObstacle | ObstacleToNode,
    };

    static NavMeshObstacle* create(float radius, float height);
    static const std::string& componentName();
    ~NavMeshObstacle() override;

    void setRadius(float radius) { _radius = radius; }
    float getRadius() const { return _radius; }
    void setHeight(float height) { _height = height; }
    float getHeight() const { return _height; }
    void setSyncFlags(SyncFlags flag) { _syncFlags = flag; }
    // The tile cache's reference to the obstacle (renewed whenever it is placed again); 0 for none.
    unsigned int getId() const { return _obstacleRef; }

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
    SyncFlags _syncFlags = SyncFlags::NodeToObstacle;
    dtTileCache* _tileCache = nullptr;
    unsigned int _obstacleRef = 0;
};
} // namespace kite
