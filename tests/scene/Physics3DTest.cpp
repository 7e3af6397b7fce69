// The scene's 3D physics world over Bullet: nodes and bodies kept in step by their components, collision
// reports to both objects, the ghost-pair callback that colliders need, and the debug lines.
#include "kite/director/Director.h"
#include "kite/scene/Scene.h"
#include "kite/scene/physics3d/Physics3DDebugDrawer.h"
#include "kite/scene/physics3d/Physics3DObject.h"
#include "kite/scene/physics3d/PhysicsComponent3D.h"
#include "kite/scene/physics3d/PhysicsWorld3D.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/GLRecorder.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kite
{
namespace
{
// Runs a Bullet world inside a live scene and checks what reaches the nodes, the collision
// callbacks and the GL calls after whole driver steps. The first fixture pairs a body with a node
// through a component, which carries placement both ways, and adds the body to the world
// separately. Its tests drop boxes on a fixed floor, step until something happens and then read
// both sides. The second fixture places its objects by hand, without nodes, and looks only at the
// debug lines drawn for them.
std::shared_ptr<btCollisionShape> box(float x, float y, float z)
{
    return std::make_shared<btBoxShape>(btVector3(x, y, z));
}

// A scene running a physics world in metres: a static floor whose top is at y = 0 and whatever the
// test drops on it.
class Physics3DTest : public test::SceneGLTest
{
protected:
    void SetUp() override
    {
        test::SceneGLTest::SetUp();
        scene = runScene();
        world = PhysicsWorld3D::create(Vec3(0.0f, -9.8f, 0.0f));
        scene->setPhysicsWorld3D(world);
        // A Bullet box shape takes half extents, so the floor is 1 high and has to sit at y = -0.5
        // for its top to be at 0. Mass 0 makes the body static.
        floor = RigidBody3D::create(box(10.0f, 0.5f, 10.0f), 0.0f);
        Mat4 below;
        Mat4::createTranslation(0.0f, -0.5f, 0.0f, &below);
        floor->setWorldTransform(below);
        world->addObject(floor);
    }

    // A node at the position carrying a body of the shape (mass 1), added to the scene and the world.
    Node* dropBox(const Vec3& position, Physics3DObject** object = nullptr)
    {
        Node* node = Node::create();
        node->setPosition3D(position);
        scene->addChild(node);
        auto* body = RigidBody3D::create(box(0.5f, 0.5f, 0.5f), 1.0f);
        // The body gets no transform of its own here; its place comes from the node through the
        // component.
        node->addComponent(PhysicsComponent3D::create(body));
        world->addObject(body);
        // The out pointer is optional, for tests that only need something falling.
        if (object)
        {
            *object = body;
        }
        return node;
    }

    Scene* scene = nullptr;
    PhysicsWorld3D* world = nullptr;
    RigidBody3D* floor = nullptr;
};

// Matrices are column-major, so the translation sits in elements 12 to 14.
Vec3 positionOf(const Mat4& transform)
{
    return Vec3(transform.m[12], transform.m[13], transform.m[14]);
}

TEST_F(Physics3DTest, AFallingBoxsNodeFollowsItsBodyToTheFloor)
{
    Physics3DObject* body = nullptr;
    Node* node = dropBox(Vec3(1.0f, 5.0f, 0.0f), &body);
    float lastY = node->getPosition3D().y;
    driver().step(10);
    EXPECT_LT(node->getPosition3D().y, lastY);
    // An exact comparison, since the node must hold the body's own values and not an estimate of
    // them.
    EXPECT_EQ(node->getPosition3D(), positionOf(body->getWorldTransform()));

    // The box falls 4.5 from a centre height of 5, about 0.96 s at 9.8, and must then come to
    // rest. Fewer steps risk reading it while it still moves.
    driver().step(240);
    // At rest on the floor: half its height above y = 0, where it fell.
    EXPECT_NEAR(node->getPosition3D().y, 0.5f, 0.02f);
    EXPECT_NEAR(node->getPosition3D().x, 1.0f, 1e-3f);
    EXPECT_EQ(node->getPosition3D(), positionOf(body->getWorldTransform()));
}

TEST_F(Physics3DTest, AMovedNodeMovesItsBody)
{
    Physics3DObject* body = nullptr;
    // Starts with its underside on the floor, so it is at rest before the node is moved.
    Node* node = dropBox(Vec3(0.0f, 0.5f, 0.0f), &body);
    driver().step(30);
    // The step must take this new place over into the body first; otherwise the body's old place
    // would be written back over it.
    node->setPosition3D(Vec3(3.0f, 2.0f, -1.0f));
    driver().step();
    const Vec3 placed = positionOf(body->getWorldTransform());
    EXPECT_NEAR(placed.x, 3.0f, 1e-4f);
    EXPECT_NEAR(placed.z, -1.0f, 1e-4f);
    // One step of falling from where the node was put.
    EXPECT_LT(placed.y, 2.0f);
    EXPECT_GT(placed.y, 1.9f);
    // The node ends at the height the body fell to, not at the 2.0 it was given, so the result of
    // the step has come back.
    EXPECT_EQ(node->getPosition3D(), placed);
}

TEST_F(Physics3DTest, ACollisionReachesObjectAThenObjectBWithItsContacts)
{
    Physics3DObject* body = nullptr;
    dropBox(Vec3(0.0f, 1.0f, 0.0f), &body);
    std::vector<std::string> calls;
    std::vector<Physics3DCollision> infos;
    // Builds a callback that logs a name and a copy of the report. The name is captured by value
    // because it is a parameter of the outer lambda, gone by the time the callback runs; the two
    // vectors are captured by reference and outlive the steps.
    auto record = [&](const char* who)
    {
        return [&, who](const Physics3DCollision& info)
        {
            calls.push_back(who);
            infos.push_back(info);
        };
    };
    body->setCollisionCallback(record("box"));
    floor->setCollisionCallback(record("floor"));
    // Stops at the first step that reports anything, so the two calls expected below come from one
    // collision.
    ASSERT_TRUE(driver().stepUntil([&] { return !calls.empty(); }, 120));

    // Must be fatal, because both entries of infos are read below.
    ASSERT_EQ(calls.size(), 2u);
    const Physics3DCollision& info = infos[0];
    // Which body becomes A is not fixed, so either is accepted here; the next check ties the order
    // of the calls to it.
    ASSERT_TRUE((info.objectA == body && info.objectB == floor) ||
                (info.objectA == floor && info.objectB == body));
    EXPECT_EQ(calls, (std::vector<std::string>{info.objectA == body ? "box" : "floor",
                                               info.objectA == body ? "floor" : "box"}));
    EXPECT_EQ(infos[1].objectA, info.objectA);
    // Without this, the loop below would pass on an empty list.
    ASSERT_FALSE(info.contacts.empty());
    for (const auto& point : info.contacts)
    {
        // Contacts lie on the floor's top, under the box, with the normal along y.
        EXPECT_NEAR(point.worldOnB.y, info.objectB == floor ? 0.0f : point.worldOnB.y, 0.05f);
        // The sign of the normal depends on which object is B, so only its size along y is
        // checked.
        EXPECT_NEAR(std::abs(point.normalOnB.y), 1.0f, 1e-3f);
        // The box is centred at x = 0 with a half width of 0.5.
        EXPECT_LE(std::abs(point.worldOnA.x), 0.5f + 1e-3f);
    }
}

TEST_F(Physics3DTest, WithoutCallbacksNoCollisionIsReported)
{
    Physics3DObject* body = nullptr;
    // Placed touching the floor, so reports come without a fall.
    dropBox(Vec3(0.0f, 0.5f, 0.0f), &body);
    int calls = 0;
    body->setCollisionCallback([&](const Physics3DCollision&) { ++calls; });
    driver().step(5);
    // Shows that this setup does report, which gives the zero count at the end its meaning.
    EXPECT_GT(calls, 0);
    body->setCollisionCallback(nullptr);
    calls = 0;
    driver().step(5);
    EXPECT_EQ(calls, 0);
}

TEST_F(Physics3DTest, TheGhostPairCallbackIsInstalledOnlyWhileAColliderIsInTheWorld)
{
    // A rigid body alone must not bring in the callback. It is also what falls into the sensor
    // later.
    dropBox(Vec3(0.0f, 2.0f, 0.0f));
    driver().step();
    EXPECT_FALSE(world->hasGhostPairCallback());

    auto* sensor = Collider3D::create(box(1.0f, 1.0f, 1.0f));
    Node* holder = Node::create();
    // With half extents of 1 the sensor spans y from -0.5 to 1.5, and the box dropped from 2.0
    // falls into it.
    holder->setPosition3D(Vec3(0.0f, 0.5f, 0.0f));
    scene->addChild(holder);
    holder->addComponent(PhysicsComponent3D::create(sensor));
    world->addObject(sensor);
    int sensed = 0;
    sensor->setCollisionCallback([&](const Physics3DCollision&) { ++sensed; });
    driver().step();
    EXPECT_TRUE(world->hasGhostPairCallback());
    // The component places the collider at its node before each step.
    EXPECT_GE(sensor->getUpdateCount(), 1u);
    EXPECT_EQ(positionOf(sensor->getWorldTransform()), Vec3(0.0f, 0.5f, 0.0f));
    ASSERT_TRUE(driver().stepUntil([&] { return sensed > 0; }, 120));
    EXPECT_GT(sensor->getBulletGhost()->getNumOverlappingObjects(), 0);

    // The box and the floor stay in the world, so only the collider's leaving can take the
    // callback away. As above, a step comes before the check.
    world->removeObject(sensor);
    driver().step();
    EXPECT_FALSE(world->hasGhostPairCallback());
}

// Debug lines, in points on the game's design: the default camera looks at the design area.
class Physics3DDebugDrawTest : public test::SceneGLTest
{
protected:
    void SetUp() override
    {
        test::SceneGLTest::SetUp();
        scene = runScene();
        // Gravity is in points, a hundred times the value in metres. The last argument turns debug
        // drawing on.
        world = PhysicsWorld3D::create(Vec3(0.0f, -980.0f, 0.0f), true);
        scene->setPhysicsWorld3D(world);
        auto* ground = RigidBody3D::create(box(300.0f, 40.0f, 100.0f), 0.0f);
        Mat4 at;
        Mat4::createTranslation(400.0f, 300.0f, 0.0f, &at);
        ground->setWorldTransform(at);
        world->addObject(ground);
        auto* cube = RigidBody3D::create(box(80.0f, 80.0f, 80.0f), 1.0f);
        Mat4 rotation;
        Quaternion turn;
        turn.fromAxisAngle(Vec3(1.0f, 1.0f, 0.0f), 0.6f);
        Mat4::createRotation(turn, &rotation);
        Mat4::createTranslation(400.0f, 800.0f, 0.0f, &at);
        // The rotation applies first and the translation second, so the cube turns about its own
        // centre. The other order would swing it around the world's origin.
        cube->setWorldTransform(at * rotation);
        world->addObject(cube);
        // This collider has no component, so its transform is set by hand.
        auto* sensor = Collider3D::create(std::make_shared<btSphereShape>(60.0f));
        Mat4::createTranslation(200.0f, 520.0f, 0.0f, &at);
        sensor->setWorldTransform(at);
        world->addObject(sensor);
    }

    Scene* scene = nullptr;
    PhysicsWorld3D* world = nullptr;
};

TEST_F(Physics3DDebugDrawTest, LinesAreUploadedAndDrawnInOneBatchWithDepthTesting)
{
    // Gets the work of a first frame out of the way, so the recorder sees an ordinary one.
    driver().step();
    test::GLRecorder recorder;
    driver().step();
    const size_t vertices = world->getDebugDrawer()->getVertices().size();
    ASSERT_GT(vertices, 0u);
    // Each line takes two vertices.
    ASSERT_EQ(vertices % 2, 0u);
    const std::vector<test::GLCall> calls = recorder.calls();
    const auto find = [&](const test::GLCall& call) { return std::find(calls.begin(), calls.end(), call); };
    // The upload must cover the whole list at 28 bytes per vertex, and the draw call must use
    // every vertex at once.
    const auto upload = find({"glBufferData", {GL_ARRAY_BUFFER, int64_t(28 * vertices), GL_STREAM_DRAW}});
    const auto draw = find({"glDrawArrays", {GL_LINES, 0, int64_t(vertices)}});
    ASSERT_NE(upload, calls.end());
    ASSERT_NE(draw, calls.end());
    EXPECT_LT(upload, draw);
    // Searches only the calls before the draw, so draw itself stands for not found. The disable is
    // looked for from the draw onwards.
    const auto enable = std::find(calls.begin(), draw, test::GLCall{"glEnable", {GL_DEPTH_TEST}});
    EXPECT_NE(enable, draw);
    EXPECT_NE(std::find(draw, calls.end(), test::GLCall{"glDisable", {GL_DEPTH_TEST}}), calls.end());
}

TEST_F(Physics3DDebugDrawTest, WireframesOfTheWorldsObjects)
{
    driver().step();
    EXPECT_TRUE(frameMatchesGolden("physics3d_debug_lines", test::GoldenTolerance::text(8, 0.01)));
}

TEST_F(Physics3DDebugDrawTest, AWorldWithoutADrawerDrawsNothing)
{
    PhysicsWorld3D* plain = PhysicsWorld3D::create();
    EXPECT_FALSE(plain->isDebugDrawEnabled());
    EXPECT_TRUE(world->isDebugDrawEnabled());
    // Replaces the world from SetUp, whose objects would otherwise be drawn.
    scene->setPhysicsWorld3D(plain);
    driver().step();
    test::GLRecorder recorder;
    driver().step();
    EXPECT_EQ(recorder.count("glDrawArrays"), 0);
}
} // namespace
} // namespace kite
