// The navigation mesh: built from triangle geometry through Recast's heightfield layers into a Detour
// tile cache (so obstacles can cut it at run time), its crowd and obstacles stepped every frame, and
// its debug view.
#include "kite/scene/navmesh/NavigationMesh.h"

#include "kite/core/Log.h"
#include "kite/scene/navmesh/NavMeshAgent.h"
#include "kite/scene/navmesh/NavMeshDebugDraw.h"
#include "kite/scene/navmesh/NavMeshObstacle.h"

#include <DebugDraw.h>
#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourDebugDraw.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <DetourTileCache.h>
#include <DetourTileCacheBuilder.h>
#include <Recast.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

namespace kite
{
namespace
{
// Layers are kept as they are: the meshes are small and this keeps the build dependency-free.
struct StoredLayers : public dtTileCacheCompressor
{
    // The bytes are stored unchanged, so the worst case is the input size itself; Detour sizes its
    // output buffer from this answer.
    int maxCompressedSize(const int bufferSize) override { return bufferSize; }
    dtStatus compress(const unsigned char* buffer, const int bufferSize, unsigned char* compressed,
                      const int maxCompressedSize, int* compressedSize) override
    {
        // A copy that would not fit is refused before a byte is written, and the caller sees the
        // failure status.
        if (bufferSize > maxCompressedSize)
        {
            return DT_FAILURE | DT_BUFFER_TOO_SMALL;
        }
        std::memcpy(compressed, buffer, static_cast<size_t>(bufferSize));
        *compressedSize = bufferSize;
        return DT_SUCCESS;
    }
    dtStatus decompress(const unsigned char* compressed, const int compressedSize, unsigned char* buffer,
                        const int maxBufferSize, int* bufferSize) override
    {
        if (compressedSize > maxBufferSize)
        {
            return DT_FAILURE | DT_BUFFER_TOO_SMALL;
        }
        std::memcpy(buffer, compressed, static_cast<size_t>(compressedSize));
        *bufferSize = compressedSize;
        return DT_SUCCESS;
    }
};

// Every walkable polygon gets flag 1, which the default query filter includes; the geometry's jumps
// are added to the tiles they start in.
struct WalkableFlags : public dtTileCacheMeshProcess
{
    // Flattens the jumps into the parallel arrays that Detour expects: entry i has six floats in
    // verts, beginning at 6 * i, and one value in each other array. The arrays must stay equal in
    // length, as one count is passed for them together.
    explicit WalkableFlags(const NavMeshGeometry& geometry)
    {
        for (const auto& connection : geometry.offMeshConnections)
        {
            const float ends[6] = {connection.start.x, connection.start.y, connection.start.z,
                                   connection.end.x,   connection.end.y,   connection.end.z};
            verts.insert(verts.end(), ends, ends + 6);
            radii.push_back(connection.radius);
            directions.push_back(connection.bidirectional ? DT_OFFMESH_CON_BIDIR : 0);
            areas.push_back(0);
            flags.push_back(1);
            // The size is read before the push, so the first jump gets id 1000, the second 1001,
            // and so on in the order of the geometry.
            ids.push_back(static_cast<unsigned int>(ids.size()) + 1000);
        }
    }

    // Runs whenever the tile cache builds a tile, both at creation and when an obstacle changes
    // one later. The cache therefore needs this object for as long as it can build.
    void process(dtNavMeshCreateParams* params, unsigned char* polyAreas, unsigned short* polyFlags) override
    {
        for (int i = 0; i < params->polyCount; ++i)
        {
            // The cache's walkable area becomes area 0, the area the jumps are given too, so a
            // query filter applies the same area cost to ground and jumps.
            if (polyAreas[i] == DT_TILECACHE_WALKABLE_AREA)
            {
                polyAreas[i] = 0;
            }
            polyFlags[i] = 1;
        }
        // Passes pointers into this object's vectors, not copies, and gives each tile the full
        // list. Detour keeps a jump in the tile that holds its start point, so a jump is not
        // stored once per tile.
        params->offMeshConVerts = verts.data();
        params->offMeshConRad = radii.data();
        params->offMeshConDir = directions.data();
        params->offMeshConAreas = areas.data();
        params->offMeshConFlags = flags.data();
        params->offMeshConUserID = ids.data();
        params->offMeshConCount = static_cast<int>(radii.size());
    }

    std::vector<float> verts;
    std::vector<float> radii;
    std::vector<unsigned char> directions;
    std::vector<unsigned char> areas;
    std::vector<unsigned short> flags;
    std::vector<unsigned int> ids;
};

// Used both for the capacity of the tile cache and as the limit on layers stored per tile; the two
// must agree, or adding layers could run out of slots.
constexpr int kLayersPerTile = 4;

// Doubles from 1 until the value is reached: 24 gives 32, 32 stays 32, and 0 or 1 gives 1.
unsigned int nextPowerOfTwoAtLeast(unsigned int value)
{
    unsigned int result = 1;
    while (result < value)
    {
        result <<= 1;
    }
    return result;
}

// Counts the shifts needed to reach the value, so 32 gives 5 and 1 gives 0.
unsigned int log2Of(unsigned int powerOfTwo)
{
    unsigned int bits = 0;
    while ((1u << bits) < powerOfTwo)
    {
        ++bits;
    }
    return bits;
}

// Agents and obstacles are held the same way: retained while listed, a removed one leaves a null slot
// while an update may be walking the list, and the slots are swept after it.
template <typename T, typename Attach> bool holdMember(std::vector<T*>& members, T* member, Attach attach)
{
    // The order of the tests matters: attach comes last, so a null or already listed member is
    // turned away before it can touch the crowd or the tile cache. The member is retained only
    // once it has been attached, so a refused one keeps its reference count.
    if (member == nullptr || std::find(members.begin(), members.end(), member) != members.end() ||
        !attach(member))
    {
        return false;
    }
    member->retain();
    members.push_back(member);
    return true;
}

// The slot is emptied before detach runs, so the iterator is not used after outside code, and a
// walk in progress skips the member. Release comes last because it may destroy the object. A
// member that is not listed is ignored, which keeps retain and release balanced.
template <typename T, typename Detach> void dropMember(std::vector<T*>& members, T* member, Detach detach)
{
    const auto it = std::find(members.begin(), members.end(), member);
    if (it == members.end())
    {
        return;
    }
    *it = nullptr;
    detach(member);
    member->release();
}

// Indexes, not iterators: a callback may add members.
template <typename T, typename Step> void forEachMember(const std::vector<T*>& members, Step step)
{
    // The size is read again on each turn, so a member appended by a callback is reached in the
    // same pass, and a reallocation of the vector does no harm to the index.
    for (size_t i = 0; i < members.size(); ++i)
    {
        if (members[i])
        {
            step(members[i]);
        }
    }
}

// Shifts later members down, so it must not run while the list is being walked by index.
template <typename T> void sweepMembers(std::vector<T*>& members)
{
    members.erase(std::remove(members.begin(), members.end(), nullptr), members.end());
}
} // namespace

// A mesh whose init fails part-way is deleted here, so init can simply return false at any step
// and leave the freeing to the destructor.
NavigationMesh* NavigationMesh::create(const NavMeshGeometry& geometry, const NavMeshBuildSettings& settings)
{
    auto* mesh = new (std::nothrow) NavigationMesh();
    if (mesh && mesh->init(geometry, settings))
    {
        mesh->autorelease();
        return mesh;
    }
    delete mesh;
    return nullptr;
}

NavigationMesh::NavigationMesh() = default;

NavigationMesh::~NavigationMesh()
{
    // Members are detached before the crowd and tile cache are freed, because an obstacle's
    // removal calls into the tile cache. Members that others still retain live on without a
    // pointer to that cache. Slots emptied since the last sweep are skipped.
    for (NavMeshAgent* agent : _agents)
    {
        if (agent)
        {
            agent->removeFromCrowd();
            agent->release();
        }
    }
    for (NavMeshObstacle* obstacle : _obstacles)
    {
        if (obstacle)
        {
            obstacle->removeFromTileCache();
            obstacle->release();
        }
    }
    // The Detour free functions accept null, which matters after an init that stopped early. The
    // tile cache holds raw pointers to the allocator, compressor and mesh process; those are
    // members, so they are destroyed after this body has finished.
    dtFreeCrowd(_crowd);
    dtFreeTileCache(_tileCache);
    dtFreeNavMeshQuery(_navMeshQuery);
    dtFreeNavMesh(_navMesh);
}

// Builds in order of dependence: bounds and tile counts, tile cache, Detour mesh and query, the
// tiles themselves, then the crowd, which needs an initialised mesh. The input is checked first,
// so Recast never receives an index outside the vertices: with 4 vertices, 0 to 3 pass and 4 is
// refused. The tile size stops at 255 because layer headers store widths and cell positions in
// single bytes.
bool NavigationMesh::init(const NavMeshGeometry& geometry, const NavMeshBuildSettings& settings)
{
    const size_t vertexCount = geometry.vertices.size();
    if (vertexCount == 0 || geometry.triangles.empty() || geometry.triangles.size() % 3 != 0 ||
        std::any_of(geometry.triangles.begin(), geometry.triangles.end(),
                    [vertexCount](int index)
                    { return index < 0 || static_cast<size_t>(index) >= vertexCount; }) ||
        settings.cellSize <= 0.0f || settings.cellHeight <= 0.0f || settings.tileSize <= 0 ||
        settings.tileSize > 255)
    {
        log("NavigationMesh: the geometry or the build settings are not usable");
        return false;
    }
    // A copy is kept because the debug view draws the jumps from it long after the caller's
    // geometry may be gone.
    _geometry = geometry;

    // The bounds start inside out, so the first vertex sets both corners and later ones can only
    // widen them.
    float bmin[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float bmax[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const Vec3& v : geometry.vertices)
    {
        const float p[3] = {v.x, v.y, v.z};
        dtVmin(bmin, p);
        dtVmax(bmax, p);
    }
    int gridWidth = 0;
    int gridHeight = 0;
    rcCalcGridSize(bmin, bmax, settings.cellSize, &gridWidth, &gridHeight);
    // Rounds up so that a partly filled last tile is still built: 100 cells with tiles of 48 give
    // (100 + 47) / 48 = 3 tiles.
    const int tilesX = (gridWidth + settings.tileSize - 1) / settings.tileSize;
    const int tilesZ = (gridHeight + settings.tileSize - 1) / settings.tileSize;

    _allocator = std::make_unique<dtTileCacheAlloc>();
    _compressor = std::make_unique<StoredLayers>();
    _meshProcess = std::make_unique<WalkableFlags>(_geometry);

    dtTileCacheParams cacheParams{};
    // The cache and the Detour mesh share this origin and the same tile side in world units, so
    // tile (x, z) covers the same ground in both.
    dtVcopy(cacheParams.orig, bmin);
    cacheParams.cs = settings.cellSize;
    cacheParams.ch = settings.cellHeight;
    cacheParams.width = settings.tileSize;
    cacheParams.height = settings.tileSize;
    // These three are in world units, unlike the Recast configuration in buildTiles, which counts
    // in cells.
    cacheParams.walkableHeight = settings.agentHeight;
    cacheParams.walkableRadius = settings.agentRadius;
    cacheParams.walkableClimb = settings.agentMaxClimb;
    cacheParams.maxSimplificationError = 1.3f;
    // Every stored layer takes a slot of its own, so 3 by 2 tiles need 6 * 4 = 24 slots.
    cacheParams.maxTiles = tilesX * tilesZ * kLayersPerTile;
    cacheParams.maxObstacles = settings.maxObstacles;
    _tileCache = dtAllocTileCache();
    if (!_tileCache || dtStatusFailed(_tileCache->init(&cacheParams, _allocator.get(), _compressor.get(),
                                                       _meshProcess.get())))
    {
        log("NavigationMesh: the tile cache cannot be made");
        return false;
    }

    // Polygon references are 32 bits: the tile and polygon indices share 22 of them.
    const unsigned int tileBits = std::min(
        14u, log2Of(nextPowerOfTwoAtLeast(static_cast<unsigned int>(tilesX * tilesZ * kLayersPerTile))));
    dtNavMeshParams meshParams{};
    dtVcopy(meshParams.orig, bmin);
    meshParams.tileWidth = settings.tileSize * settings.cellSize;
    meshParams.tileHeight = settings.tileSize * settings.cellSize;
    meshParams.maxTiles = 1 << tileBits;
    meshParams.maxPolys = 1 << (22 - tileBits);
    _navMesh = dtAllocNavMesh();
    _navMeshQuery = dtAllocNavMeshQuery();
    if (!_navMesh || dtStatusFailed(_navMesh->init(&meshParams)) || !_navMeshQuery ||
        dtStatusFailed(_navMeshQuery->init(_navMesh, 2048)))
    {
        log("NavigationMesh: the Detour mesh cannot be made");
        return false;
    }
    if (!buildTiles(_geometry, settings, bmin, bmax, tilesX, tilesZ))
    {
        return false;
    }
    _crowd = dtAllocCrowd();
    if (!_crowd || !_crowd->init(settings.maxAgents, settings.agentRadius, _navMesh))
    {
        log("NavigationMesh: the crowd cannot be made");
        return false;
    }
    _debugDraw = std::make_unique<NavMeshDebugDraw>();
    return true;
}

// Runs Recast once per tile as far as heightfield layers and stores those in the tile cache; the
// polygons are made from the stored layers at the end. Keeping the layers is what lets an obstacle
// change rebuild a tile without the triangles. The first failure ends the build, and create then
// discards the mesh.
bool NavigationMesh::buildTiles(const NavMeshGeometry& geometry, const NavMeshBuildSettings& settings,
                                const float* bmin, const float* bmax, int tilesX, int tilesZ)
{
    std::vector<float> verts;
    verts.reserve(geometry.vertices.size() * 3);
    for (const Vec3& v : geometry.vertices)
    {
        verts.insert(verts.end(), {v.x, v.y, v.z});
    }
    const int vertexCount = static_cast<int>(geometry.vertices.size());
    const int triangleCount = static_cast<int>(geometry.triangles.size() / 3);

    rcConfig config{};
    config.cs = settings.cellSize;
    config.ch = settings.cellHeight;
    config.walkableSlopeAngle = settings.agentMaxSlope;
    // Rounding goes to the cautious side: height and radius up, climb down. With the default
    // settings, 2.0 / 0.2 gives 10 cells, 0.9 / 0.2 = 4.5 gives 4, and 0.6 / 0.3 gives 2.
    config.walkableHeight = static_cast<int>(std::ceil(settings.agentHeight / config.ch));
    config.walkableClimb = static_cast<int>(std::floor(settings.agentMaxClimb / config.ch));
    config.walkableRadius = static_cast<int>(std::ceil(settings.agentRadius / config.cs));
    config.maxEdgeLen = static_cast<int>(12.0f / config.cs);
    config.maxSimplificationError = 1.3f;
    config.minRegionArea = 8 * 8;
    config.mergeRegionArea = 20 * 20;
    config.maxVertsPerPoly = 6;
    config.tileSize = settings.tileSize;
    // Each tile is rasterised with a margin of its neighbours' ground, since erosion would
    // otherwise treat the tile's cut edge as a wall. The margin must be wider than the erosion
    // radius: by default it is 2 + 3 = 5 cells, so a tile of 48 is built on a field of 58.
    config.borderSize = config.walkableRadius + 3;
    config.width = config.tileSize + config.borderSize * 2;
    config.height = config.tileSize + config.borderSize * 2;

    rcContext context(false);
    const float tileExtent = settings.tileSize * settings.cellSize;
    for (int tz = 0; tz < tilesZ; ++tz)
    {
        for (int tx = 0; tx < tilesX; ++tx)
        {
            // Moves the tile's corner outwards by the margin. With the default settings a tile is
            // 14.4 units wide and the margin 1.5, so tile 1 spans from 12.9 to 30.3 units past the
            // origin in x. Height is not tiled: each field covers the full vertical range.
            config.bmin[0] = bmin[0] + tx * tileExtent - config.borderSize * config.cs;
            config.bmin[1] = bmin[1];
            config.bmin[2] = bmin[2] + tz * tileExtent - config.borderSize * config.cs;
            config.bmax[0] = bmin[0] + (tx + 1) * tileExtent + config.borderSize * config.cs;
            config.bmax[1] = bmax[1];
            config.bmax[2] = bmin[2] + (tz + 1) * tileExtent + config.borderSize * config.cs;

            // The three Recast objects are tied to their own free functions, so the early returns
            // below release them, as does the end of each tile.
            std::unique_ptr<rcHeightfield, void (*)(rcHeightfield*)> solid(rcAllocHeightfield(),
                                                                           rcFreeHeightField);
            std::unique_ptr<rcCompactHeightfield, void (*)(rcCompactHeightfield*)> compact(
                rcAllocCompactHeightfield(), rcFreeCompactHeightfield);
            std::unique_ptr<rcHeightfieldLayerSet, void (*)(rcHeightfieldLayerSet*)> layers(
                rcAllocHeightfieldLayerSet(), rcFreeHeightfieldLayerSet);
            // Zero means not walkable. The marking step sets just the triangles whose slope is
            // gentle enough and leaves the others untouched, so the array has to start at zero. It
            // judges by the upward normal, so the winding order matters.
            std::vector<unsigned char> areas(static_cast<size_t>(triangleCount), 0);
            if (!solid || !compact || !layers ||
                !rcCreateHeightfield(&context, *solid, config.width, config.height, config.bmin, config.bmax,
                                     config.cs, config.ch))
            {
                log("NavigationMesh: out of memory building tile %d, %d", tx, tz);
                return false;
            }
            rcMarkWalkableTriangles(&context, config.walkableSlopeAngle, verts.data(), vertexCount,
                                    geometry.triangles.data(), triangleCount, areas.data());
            if (!rcRasterizeTriangles(&context, verts.data(), vertexCount, geometry.triangles.data(),
                                      areas.data(), triangleCount, *solid, config.walkableClimb))
            {
                log("NavigationMesh: tile %d, %d cannot be rasterised", tx, tz);
                return false;
            }
            // This filter can make spans walkable, such as a low kerb within climbing height,
            // while the next two take walkable spans away. Run after them, it could bring back
            // spans they had removed.
            rcFilterLowHangingWalkableObstacles(&context, config.walkableClimb, *solid);
            rcFilterLedgeSpans(&context, config.walkableHeight, config.walkableClimb, *solid);
            rcFilterWalkableLowHeightSpans(&context, config.walkableHeight, *solid);
            // The chain stops at its first failure, as each step works on the result of the one
            // before. Erosion pulls the walkable area in by the agent's radius, so that a path for
            // the agent's centre keeps its body clear of walls. The layer step then drops the
            // margin again.
            if (!rcBuildCompactHeightfield(&context, config.walkableHeight, config.walkableClimb, *solid,
                                           *compact) ||
                !rcErodeWalkableArea(&context, config.walkableRadius, *compact) ||
                !rcBuildHeightfieldLayers(&context, *compact, config.borderSize, config.walkableHeight,
                                          *layers))
            {
                log("NavigationMesh: the layers of tile %d, %d cannot be built", tx, tz);
                return false;
            }
            // Layers past the fourth are left out, to stay within the slots reserved per tile. A
            // tile with no walkable ground may have no layers, and then nothing is stored for it.
            for (int i = 0; i < std::min(layers->nlayers, kLayersPerTile); ++i)
            {
                const rcHeightfieldLayer& layer = layers->layers[i];
                dtTileCacheLayerHeader header{};
                header.magic = DT_TILECACHE_MAGIC;
                header.version = DT_TILECACHE_VERSION;
                header.tx = tx;
                // Detour calls the second tile axis y, but it runs along world z.
                header.ty = tz;
                header.tlayer = i;
                dtVcopy(header.bmin, layer.bmin);
                dtVcopy(header.bmax, layer.bmax);
                header.width = static_cast<unsigned char>(layer.width);
                header.height = static_cast<unsigned char>(layer.height);
                header.minx = static_cast<unsigned char>(layer.minx);
                header.maxx = static_cast<unsigned char>(layer.maxx);
                header.miny = static_cast<unsigned char>(layer.miny);
                header.maxy = static_cast<unsigned char>(layer.maxy);
                header.hmin = static_cast<unsigned short>(layer.hmin);
                header.hmax = static_cast<unsigned short>(layer.hmax);
                unsigned char* data = nullptr;
                int dataSize = 0;
                // With the free-data flag the cache takes ownership of the buffer once the tile is
                // added. If adding fails, the buffer still belongs to this function and is freed
                // below; if building the layer fails, data is still null and freeing it does
                // nothing.
                if (dtStatusFailed(dtBuildTileCacheLayer(_compressor.get(), &header, layer.heights,
                                                         layer.areas, layer.cons, &data, &dataSize)) ||
                    dtStatusFailed(_tileCache->addTile(data, dataSize, DT_COMPRESSEDTILE_FREE_DATA, nullptr)))
                {
                    dtFree(data);
                    log("NavigationMesh: layer %d of tile %d, %d cannot be stored", i, tx, tz);
                    return false;
                }
            }
        }
    }
    for (int tz = 0; tz < tilesZ; ++tz)
    {
        for (int tx = 0; tx < tilesX; ++tx)
        {
            // Builds a Detour tile from each layer stored at this position, running the mesh
            // process that sets the flags and adds the jumps.
            _tileCache->buildNavMeshTilesAt(tx, tz, _navMesh);
        }
    }
    return true;
}

bool NavigationMesh::addAgent(NavMeshAgent* agent)
{
    return holdMember(_agents, agent, [this](NavMeshAgent* a) { return a->addTo(_crowd, _navMeshQuery); });
}

void NavigationMesh::removeAgent(NavMeshAgent* agent)
{
    dropMember(_agents, agent, [](NavMeshAgent* a) { a->removeFromCrowd(); });
}

bool NavigationMesh::addObstacle(NavMeshObstacle* obstacle)
{
    return holdMember(_obstacles, obstacle, [this](NavMeshObstacle* o) { return o->addTo(_tileCache); });
}

void NavigationMesh::removeObstacle(NavMeshObstacle* obstacle)
{
    dropMember(_obstacles, obstacle, [](NavMeshObstacle* o) { o->removeFromTileCache(); });
}

// The pre-updates come first so that obstacles moved with their nodes are queued before the tile
// cache steps, and the post-updates read the results of this same frame. The sweeps must stay
// last, when no walk over the lists is running.
void NavigationMesh::update(float delta)
{
    forEachMember(_agents, [delta](NavMeshAgent* a) { a->preUpdate(delta); });
    forEachMember(_obstacles, [delta](NavMeshObstacle* o) { o->preUpdate(delta); });
    _crowd->update(delta, nullptr);
    // The cache rebuilds at most one tile per call, so an obstacle that touches several tiles
    // takes several frames to cut them all; _upToDate is false until that work is done.
    _tileCache->update(delta, _navMesh, &_upToDate);
    forEachMember(_agents, [delta](NavMeshAgent* a) { a->postUpdate(delta); });
    forEachMember(_obstacles, [delta](NavMeshObstacle* o) { o->postUpdate(delta); });
    sweepMembers(_agents);
    sweepMembers(_obstacles);
}

void NavigationMesh::setDebugDrawing(bool enable)
{
    _debugDrawing = enable;
}

void NavigationMesh::debugDraw(Renderer* renderer)
{
    if (!_debugDrawing || !_debugDraw)
    {
        return;
    }
    // Primitives are gathered afresh on each call; without the clear, those of earlier frames
    // would pile up in the buffer.
    _debugDraw->clear();
    drawDebugGeometry();
    _debugDraw->draw(renderer);
}

void NavigationMesh::drawDebugGeometry()
{
    // Obstacles are gathered while depth writing is on, and the translucent mesh, agents and links
    // with it off. Turning it on again at the end matters for the next frame, whose obstacles come
    // first and rely on that state.
    drawObstacles();
    _debugDraw->depthMask(false);
    duDebugDrawNavMeshWithClosedList(_debugDraw.get(), *_navMesh, *_navMeshQuery,
                                     DU_DRAWNAVMESH_OFFMESHCONS | DU_DRAWNAVMESH_CLOSEDLIST);
    drawAgents();
    drawOffMeshLinks();
    _debugDraw->depthMask(true);
}

void NavigationMesh::drawObstacles()
{
    // The count is the capacity of the obstacle array, not the number in use, so empty slots turn
    // up and are skipped. Red marks a settled obstacle, yellow one whose tiles are still being
    // rebuilt, and grey one being removed.
    for (int i = 0; i < _tileCache->getObstacleCount(); ++i)
    {
        const dtTileCacheObstacle* obstacle = _tileCache->getObstacle(i);
        if (obstacle->state == DT_OBSTACLE_EMPTY)
        {
            continue;
        }
        float bmin[3];
        float bmax[3];
        _tileCache->getObstacleBounds(obstacle, bmin, bmax);
        unsigned int color = duRGBA(255, 0, 0, 128);
        if (obstacle->state == DT_OBSTACLE_PROCESSING)
        {
            color = duRGBA(255, 255, 0, 128);
        }
        else if (obstacle->state == DT_OBSTACLE_REMOVING)
        {
            color = duRGBA(220, 220, 220, 128);
        }
        duDebugDrawCylinder(_debugDraw.get(), bmin[0], bmin[1], bmin[2], bmax[0], bmax[1], bmax[2], color);
        duDebugDrawCylinderWire(_debugDraw.get(), bmin[0], bmin[1], bmin[2], bmax[0], bmax[1], bmax[2],
                                duDarkenCol(color), 2.0f);
    }
}

void NavigationMesh::drawAgents()
{
    // Bodies first, then the tops and velocity arrows over all of them.
    const auto forEachActiveAgent = [this](auto draw)
    {
        for (NavMeshAgent* agent : _agents)
        {
            // Null slots remain after a removal until the next update sweeps them. A negative id
            // has to be skipped as well, since the crowd returns null for it and the active flag
            // is read right after.
            if (agent == nullptr || agent->getId() < 0)
            {
                continue;
            }
            const dtCrowdAgent* crowdAgent = _crowd->getAgent(agent->getId());
            if (crowdAgent->active)
            {
                draw(*crowdAgent, crowdAgent->params.radius, crowdAgent->params.height, crowdAgent->npos);
            }
        }
    };
    forEachActiveAgent(
        [this](const dtCrowdAgent& crowdAgent, float radius, float height, const float* pos)
        {
            // The faint black stays for agents with no target or a valid one. The blends weigh the
            // second colour out of 255: a weight of 32 towards violet gives (16, 0, 32, 44), and
            // 128 gives (64, 0, 128, 80), so the tint deepens once the agent waits for its path.
            unsigned int color = duRGBA(0, 0, 0, 32);
            if (crowdAgent.targetState == DT_CROWDAGENT_TARGET_REQUESTING ||
                crowdAgent.targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE)
            {
                color = duLerpCol(color, duRGBA(128, 0, 255, 128), 32);
            }
            else if (crowdAgent.targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH)
            {
                color = duLerpCol(color, duRGBA(128, 0, 255, 128), 128);
            }
            else if (crowdAgent.targetState == DT_CROWDAGENT_TARGET_FAILED)
            {
                color = duRGBA(255, 32, 16, 128);
            }
            else if (crowdAgent.targetState == DT_CROWDAGENT_TARGET_VELOCITY)
            {
                color = duLerpCol(color, duRGBA(64, 255, 0, 128), 128);
            }
            duDebugDrawCircle(_debugDraw.get(), pos[0], pos[1], pos[2], radius, duRGBA(0, 0, 0, 32), 2.0f);
            duDebugDrawCylinder(_debugDraw.get(), pos[0] - radius, pos[1] + radius * 0.1f, pos[2] - radius,
                                pos[0] + radius, pos[1] + height, pos[2] + radius, color);
        });
    forEachActiveAgent(
        [this](const dtCrowdAgent& crowdAgent, float radius, float height, const float* pos)
        {
            const float* vel = crowdAgent.vel;
            const unsigned int color = duRGBA(220, 220, 220, 192);
            duDebugDrawCircle(_debugDraw.get(), pos[0], pos[1] + height, pos[2], radius, color, 2.0f);
            // The tip lies at the position plus the velocity, so the arrow's length is the
            // distance covered in one second. A head size of 0 at the start leaves a head at the
            // tip alone.
            duDebugDrawArrow(_debugDraw.get(), pos[0], pos[1] + height, pos[2], pos[0] + vel[0],
                             pos[1] + height + vel[1], pos[2] + vel[2], 0.0f, 0.4f, duRGBA(0, 0, 0, 160),
                             2.0f);
        });
}

void NavigationMesh::drawOffMeshLinks()
{
    const unsigned int baseColor = duRGBA(0, 0, 0, 64);
    const unsigned int linkColor = duRGBA(255, 196, 0, 220);
    // One line list holds all the jumps: the append helpers only emit vertices and rely on this
    // open begin, unlike the duDebugDraw calls above, which open and close their own.
    _debugDraw->begin(DU_DRAW_LINES, 2.0f);
    for (const auto& connection : _geometry.offMeshConnections)
    {
        const Vec3& v = connection.start;
        const Vec3& w = connection.end;
        _debugDraw->vertex(v.x, v.y, v.z, baseColor);
        _debugDraw->vertex(v.x, v.y + 0.2f, v.z, baseColor);
        _debugDraw->vertex(w.x, w.y, w.z, baseColor);
        _debugDraw->vertex(w.x, w.y + 0.2f, w.z, baseColor);
        duAppendCircle(_debugDraw.get(), v.x, v.y + 0.1f, v.z, connection.radius, baseColor);
        duAppendCircle(_debugDraw.get(), w.x, w.y + 0.1f, w.z, connection.radius, baseColor);
        // The arc's height is a fraction of the jump's length, so a jump of 4 units rises 1 unit
        // at its middle. The end has an arrowhead in both cases, the start just when the jump
        // works both ways.
        duAppendArc(_debugDraw.get(), v.x, v.y, v.z, w.x, w.y, w.z, 0.25f,
                    connection.bidirectional ? 0.6f : 0.0f, 0.6f, linkColor);
    }
    _debugDraw->end();
}
} // namespace kite
