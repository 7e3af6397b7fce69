// The scene's navigation mesh over Recast/Detour: a mesh built through a tile cache over a flat floor,
// agents that walk their nodes to a target, obstacles that follow their nodes and cut the mesh, and the
// debug view.
#include "kite/scene/navmesh/NavigationMesh.h"
#include "kite/director/Director.h"
#include "kite/scene/Camera.h"
#include "kite/scene/Scene.h"
#include "kite/scene/navmesh/NavMeshAgent.h"
#include "kite/scene/navmesh/NavMeshDebugDraw.h"
#include "kite/scene/navmesh/NavMeshObstacle.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/GLRecorder.h"

#include <DetourCrowd.h>
#include <DetourNavMeshQuery.h>
#include <DetourTileCache.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kite
{
namespace
{
// A 20 x 20 floor at y = 0 around the origin, in two upward-facing triangles.
NavMeshGeometry flatFloor()
{
    NavMeshGeometry geometry;
    geometry.vertices = {{-10, 0, -10}, {-10, 0, 10}, {10, 0, 10}, {10, 0, -10}};
    // Corners 0-1-2 give edges (0, 0, 20) and (20, 0, 0), whose cross product is (0, 400, 0),
    // pointing up. Recast decides from a triangle's normal whether it can be walked on, so the
    // corner order matters: reversed, the floor would face down.
    geometry.triangles = {0, 1, 2, 0, 2, 3};
    return geometry;
}

// Each test gets a freshly built mesh set on the running scene, so one driver().step() advances
// the frame together with the agents and obstacles. Tests change nodes or components, step, and
// then read the result from the nodes or straight from the Detour objects.
class NavigationMeshTest : public test::SceneGLTest
{
protected:
    void SetUp() override
    {
        test::SceneGLTest::SetUp();
        scene = runScene();
        NavMeshGeometry geometry = flatFloor();
        // Both ends of this link lie on the same floor, about 5.1 units apart, so it opens no
        // region that could not be reached on foot.
        geometry.offMeshConnections.push_back({Vec3(-4, 0, 6), Vec3(-3, 0, 1), 0.5f, false});
        mesh = NavigationMesh::create(geometry);
        // GoogleTest skips the test body after a fatal failure in SetUp, so the bodies can use
        // mesh without checking it for null.
        ASSERT_NE(mesh, nullptr);
        scene->setNavigationMesh(mesh);
    }

    // The position is in the scene's space, since the node hangs directly under the scene. It is
    // set before the caller attaches an agent or obstacle, so the component finds its owner
    // already in place.
    Node* nodeAt(const Vec3& position)
    {
        Node* node = Node::create();
        node->setPosition3D(position);
        scene->addChild(node);
        return node;
    }

    // The polygon the point lies on; 0 where the mesh has none (a polygon around a hole is near but
    // does not hold the point).
    dtPolyRef polygonAt(const Vec3& point)
    {
        const float at[3] = {point.x, point.y, point.z};
        // The search box is narrow sideways, to stay close to the point, but tall, because the
        // built surface may lie a little off y = 0 after Recast's voxel rounding.
        const float halfExtents[3] = {0.1f, 1.0f, 0.1f};
        dtQueryFilter filter;
        dtPolyRef ref = 0;
        float nearest[3];
        mesh->getNavMeshQuery()->findNearestPoly(at, halfExtents, &filter, &ref, nearest);
        // Detour returns the closest point on the polygon it found, which has the same x and z as
        // the query only when the polygon covers it. Asked for x = 0 beside an edge at x = 0.05,
        // it answers 0.05, and the difference is far above 0.001. Height is left out because the
        // surface need not be exactly at y = 0.
        const bool onIt = std::abs(nearest[0] - point.x) < 1e-3f && std::abs(nearest[2] - point.z) < 1e-3f;
        return ref != 0 && onIt ? ref : 0;
    }

    Scene* scene = nullptr;
    NavigationMesh* mesh = nullptr;
};

TEST_F(NavigationMeshTest, TheFloorBecomesAWalkableMeshAwayFromItsEdges)
{
    // The centre and two opposite corners, the corners 2 units in from the floor's edges.
    for (const Vec3& point : {Vec3(0, 0, 0), Vec3(8, 0, -8), Vec3(-8, 0, 8)})
    {
        EXPECT_NE(polygonAt(point), 0u) << point.x << "," << point.z;
    }
    // The agent radius keeps the mesh off the floor's rim.
    EXPECT_EQ(polygonAt(Vec3(9.9f, 0, 0)), 0u);
}

TEST(NavigationMeshBuild, UnusableGeometryIsRefused)
{
    NavMeshGeometry empty;
    NavMeshGeometry outOfRange = flatFloor();
    // The floor has four vertices, so 3 is the last valid index and 4 is one past the end.
    outOfRange.triangles[4] = 4;
    NavMeshGeometry partial = flatFloor();
    // Five indices remain, which leaves the second triangle without its third corner.
    partial.triangles.pop_back();
    for (const NavMeshGeometry* geometry : {&empty, &outOfRange, &partial})
    {
        EXPECT_EQ(NavigationMesh::create(*geometry), nullptr);
    }
}

TEST_F(NavigationMeshTest, AnAgentWalksItsNodeToTheTarget)
{
    Node* walker = nodeAt(Vec3(-6, 0, -6));
    auto* agent = NavMeshAgent::create(NavMeshAgentParameters());
    walker->addComponent(agent);
    ASSERT_TRUE(mesh->addAgent(agent));
    // Starting below zero lets a first reported time of 0 count as growth.
    float lastTime = -1.0f;
    bool timeGrew = true;
    agent->move(Vec3(6, 0, 5),
                [&](NavMeshAgent*, float time)
                {
                    // The flag is sticky: a single callback whose time repeats or goes back leaves
                    // it false to the end.
                    timeGrew = timeGrew && time > lastTime;
                    lastTime = time;
                });
    driver().step();
    EXPECT_EQ(agent->getState(), NavMeshAgent::State::WALKING);

    // The straight way from (-6, -6) to (6, 5) is sqrt(144 + 121), about 16.3 units. The tolerance
    // of 0.3 is there because the agent need not stop exactly on the target.
    const auto arrived = [&] { return (walker->getPosition3D() - Vec3(6, 0, 5)).length() < 0.3f; };
    ASSERT_TRUE(driver().stepUntil(arrived, 600))
        << walker->getPosition3D().x << "," << walker->getPosition3D().z;
    EXPECT_TRUE(timeGrew);
    // A node that jumped to its target instead of walking there would arrive with far too small a
    // time.
    EXPECT_GT(lastTime, 3.0f);
    // The node must carry exactly the crowd's position from the same step, so no further step may
    // come between the arrival and this comparison.
    const float* crowdPosition = mesh->getCrowd()->getAgent(agent->getId())->npos;
    EXPECT_EQ(walker->getPosition3D(), Vec3(crowdPosition[0], crowdPosition[1], crowdPosition[2]));
}

TEST_F(NavigationMeshTest, AnObstacleSlidingOnTheFloorFollowsItsNodeAndCutsTheMesh)
{
    Node* crate = nodeAt(Vec3(0, 0, 0));
    auto* obstacle = NavMeshObstacle::create(1.0f, 2.0f);
    crate->addComponent(obstacle);
    ASSERT_TRUE(mesh->addObstacle(obstacle));
    // The tile cache queues an obstacle and rebuilds the tiles it touches during later updates, so
    // the hole appears some frames after addObstacle. Waiting for both conditions means that the
    // rebuild is finished and that it really cut the floor.
    ASSERT_TRUE(driver().stepUntil([&] { return mesh->isUpToDate() && polygonAt(Vec3(0, 0, 0)) == 0; }, 60));
    EXPECT_NE(polygonAt(Vec3(4, 0, 0)), 0u);

    // Only x changes: the obstacle keeps its height and depth.
    crate->setPosition3D(Vec3(4, 0, 0));
    driver().step();
    // The id is read again after the move, because Detour's tile cache has no call to move an
    // obstacle: it is removed and added anew under another reference. The lookup gives null for a
    // stale one. The position is already right after one step, before the tiles are rebuilt.
    const dtTileCacheObstacle* placed = mesh->getTileCache()->getObstacleByRef(obstacle->getId());
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(Vec3(placed->cylinder.pos[0], placed->cylinder.pos[1], placed->cylinder.pos[2]), Vec3(4, 0, 0));
    ASSERT_TRUE(driver().stepUntil([&] { return mesh->isUpToDate() && polygonAt(Vec3(4, 0, 0)) == 0; }, 60));
    // The hole at the old place has to close as well, or a moving obstacle would leave a trail of
    // blocked floor.
    EXPECT_NE(polygonAt(Vec3(0, 0, 0)), 0u);

    // A new size places it again too.
    const unsigned int before = obstacle->getId();
    obstacle->setRadius(1.5f);
    driver().step();
    EXPECT_NE(obstacle->getId(), before);
    EXPECT_EQ(mesh->getTileCache()->getObstacleByRef(obstacle->getId())->cylinder.radius, 1.5f);
}

TEST_F(NavigationMeshTest, AnObstacleCanMoveItsNodeInstead)
{
    // The parent's large offset separates local from world space: post stands at 100 - 98 = 2 in
    // x, so the obstacle is on the floor at (2, 0, 1).
    Node* holder = nodeAt(Vec3(100, 0, 0));
    Node* post = Node::create();
    holder->addChild(post);
    post->setPosition3D(Vec3(-98, 0, 1));
    auto* obstacle = NavMeshObstacle::create(0.5f, 1.0f);
    post->addComponent(obstacle);
    ASSERT_TRUE(mesh->addObstacle(obstacle));
    // From here on the obstacle is the source and the node the receiver. The radius and position
    // set next are therefore overwritten by the following step instead of reaching the tile cache.
    obstacle->setSyncFlags(NavMeshObstacle::SyncFlags::ObstacleToNode);
    obstacle->setRadius(3.0f);
    post->setPosition3D(Vec3(0, 0, 0));
    // The obstacle's world position (2, 0, 1) minus the holder's (100, 0, 0) gives the local (-98,
    // 0, 1). Copying the world position unconverted would put (2, 0, 1) into the node.
    driver().step();
    // Back where the obstacle stands, in its parent's space, with the obstacle's size.
    EXPECT_EQ(post->getPosition3D(), Vec3(-98, 0, 1));
    EXPECT_EQ(obstacle->getRadius(), 0.5f);
}

// The debug view from a camera above the floor, drawn in that camera's pass only.
class NavigationMeshDebugTest : public NavigationMeshTest
{
protected:
    void SetUp() override
    {
        NavigationMeshTest::SetUp();
        camera = Camera::create();
        // Nodes start with camera mask 1, so flag 2 matches none of the nodes added here and
        // leaves this camera's pass to the debug view.
        camera->setCameraFlag(2);
        camera->setDepth(1);
        camera->setPosition3D(Vec3(0, 16, 14));
        camera->lookAt(Vec3(0, 0, 0));
        scene->addChild(camera);
        scene->setNavigationDebugCamera(camera);
        mesh->setDebugDrawing(true);

        Node* crate = nodeAt(Vec3(3, 0, -2));
        auto* obstacle = NavMeshObstacle::create(1.2f, 1.5f);
        crate->addComponent(obstacle);
        mesh->addObstacle(obstacle);
        Node* walker = nodeAt(Vec3(-5, 0, -5));
        auto* agent = NavMeshAgent::create(NavMeshAgentParameters());
        walker->addComponent(agent);
        mesh->addAgent(agent);
        agent->move(Vec3(5, 0, 5));
        // Twenty frames give the obstacle time to cut its hole and the agent time to get under way
        // before a test looks at the view.
        driver().step(20);
    }

    Camera* camera = nullptr;
};

TEST_F(NavigationMeshDebugTest, EachPrimitiveIsDrawnOverItsRangeOfOneUpload)
{
    // Recording starts after the frames run by SetUp, so the calls compared below belong to a
    // single frame.
    test::GLRecorder recorder;
    driver().step();
    NavMeshDebugDraw* drawer = mesh->getDebugDraw();
    // With an empty list, the expected and the recorded draws could both be empty and match
    // without proving anything.
    ASSERT_FALSE(drawer->getPrimitives().empty());
    std::vector<test::GLCall> expectedDraws;
    bool hasLines = false;
    for (const auto& primitive : drawer->getPrimitives())
    {
        // Point primitives and empty ranges are expected to cause no draw call. The rest become
        // (type, first, count): a range from 6 to 10 is drawn with first 6 and count 4.
        if (primitive.type != GL_POINTS && primitive.end > primitive.start)
        {
            expectedDraws.push_back(
                {"glDrawArrays", {primitive.type, primitive.start, primitive.end - primitive.start}});
            hasLines = hasLines || primitive.type == GL_LINES;
        }
    }
    EXPECT_TRUE(hasLines);
    std::vector<test::GLCall> draws;
    int uploads = 0;
    for (const test::GLCall& call : recorder.calls())
    {
        if (call.name == "glDrawArrays")
        {
            draws.push_back(call);
        }
        // A vertex takes 28 bytes, so ten vertices make an upload of 280. The whole call is
        // compared, so buffers of another size or usage are not counted.
        if (call ==
            test::GLCall{"glBufferData",
                         {GL_ARRAY_BUFFER, int64_t(28 * drawer->getVertices().size()), GL_STATIC_DRAW}})
        {
            ++uploads;
        }
    }
    // Order counts here, and the frame may hold no other glDrawArrays call, since each one
    // recorded was collected.
    EXPECT_EQ(draws, expectedDraws);
    EXPECT_EQ(uploads, 1);
    EXPECT_GE(recorder.count("glLineWidth"), 1);
}

TEST_F(NavigationMeshDebugTest, MeshObstacleAgentAndLink)
{
    driver().step();
    EXPECT_TRUE(frameMatchesGolden("navmesh_debug_view", test::GoldenTolerance::text(8, 0.01)));
}

TEST_F(NavigationMeshDebugTest, NothingIsDrawnWhileDebugDrawingIsOff)
{
    // SetUp has already drawn frames with the debug view on, so this checks that it can be
    // switched off again, not merely that it starts off.
    mesh->setDebugDrawing(false);
    test::GLRecorder recorder;
    driver().step();
    EXPECT_EQ(recorder.count("glDrawArrays"), 0);
}
} // namespace
} // namespace kite
