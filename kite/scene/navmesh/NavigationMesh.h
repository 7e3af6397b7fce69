// The navigation mesh a scene can carry: Detour's mesh and query built through a tile cache from
// triangle geometry, a crowd of agents and the tile cache's dynamic obstacles, all updated every frame,
// and their debug view.
#pragma once

#include "kite/core/base/Ref.h"
#include "kite/core/math/Vec3.h"

#include <memory>
#include <vector>

class dtCrowd;
class dtNavMesh;
class dtNavMeshQuery;
class dtTileCache;
struct dtTileCacheAlloc;
struct dtTileCacheCompressor;
struct dtTileCacheMeshProcess;

namespace kite
{
class NavMeshAgent;
class NavMeshDebugDraw;
class NavMeshObstacle;
class Renderer;

// Triangles to walk on (world space), and jumps between points of them.
struct NavMeshGeometry
{
    struct OffMeshConnection
    {
        Vec3 start;
        Vec3 end;
        float radius = 0.5f;
        bool bidirectional = true;
    };

    std::vector<Vec3> vertices;
    // Three vertex indices per triangle, counter-clockwise seen from above.
    std::vector<int> triangles;
    std::vector<OffMeshConnection> offMeshConnections;
};

// How the mesh is cut into cells and tiles, and what the agents can walk.
struct NavMeshBuildSettings
{
    float cellSize = 0.3f;
    float cellHeight = 0.2f;
    float agentHeight = 2.0f;
    float agentRadius = 0.6f;
    float agentMaxClimb = 0.9f;
    float agentMaxSlope = 45.0f;
    int tileSize = 48;
    int maxAgents = 32;
    int maxObstacles = 128;
};

class NavigationMesh : public Ref
{
public:
    // Builds the mesh over the geometry; null, with a log line, when it cannot be built.
    static NavigationMesh* create(const NavMeshGeometry& geometry,
                                  const NavMeshBuildSettings& settings = NavMeshBuildSettings());
    ~NavigationMesh() override;

    // Joins the agent (already a component of a node) to the crowd at its node's position; retained.
    bool addAgent(NavMeshAgent* agent);
    void removeAgent(NavMeshAgent* agent);
    // Places the obstacle (already a component of a node) in the tile cache at its node; retained.
    bool addObstacle(NavMeshObstacle* obstacle);
    void removeObstacle(NavMeshObstacle* obstacle);

    // Every frame: the agents' and obstacles' pre-updates, the crowd, the tile cache, then their
    // post-updates.
    virtual void update(float delta);
    // In the pass of the scene's navigation-mesh camera, when debug drawing is on.
    virtual void debugDraw(Renderer* renderer);
    void setDebugDrawing(bool enable);
    bool isDebugDrawing() const { return _debugDrawing; }

    dtNavMesh* getNavigationMesh() const { return _navMesh; }
    dtNavMeshQuery* getNavMeshQuery() const { return _navMeshQuery; }
    dtCrowd* getCrowd() const { return _crowd; }
    dtTileCache* getTileCache() const { return _tileCache; }
    NavMeshDebugDraw* getDebugDraw() const { return _debugDraw.get(); }
    // Whether the tile cache has applied every obstacle change.
    bool isUpToDate() const { return _upToDate; }

protected:
    NavigationMesh();
    bool init(const NavMeshGeometry& geometry, const NavMeshBuildSettings& settings);
    bool buildTiles(const NavMeshGeometry& geometry, const NavMeshBuildSettings& settings, const float* bmin,
                    const float* bmax, int tilesX, int tilesZ);

    void drawDebugGeometry();
    void drawObstacles();
    void drawAgents();
    void drawOffMeshLinks();

    dtNavMesh* _navMesh = nullptr;
    dtNavMeshQuery* _navMeshQuery = nullptr;
    dtCrowd* _crowd = nullptr;
    dtTileCache* _tileCache = nullptr;
    std::unique_ptr<dtTileCacheAlloc> _allocator;
    std::unique_ptr<dtTileCacheCompressor> _compressor;
    std::unique_ptr<dtTileCacheMeshProcess> _meshProcess;
    NavMeshGeometry _geometry;
    std::vector<NavMeshAgent*> _agents;
    std::vector<NavMeshObstacle*> _obstacles;
    std::unique_ptr<NavMeshDebugDraw> _debugDraw;
    bool _debugDrawing = false;
    bool _upToDate = true;
};
} // namespace kite
