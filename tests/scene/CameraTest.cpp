// Cameras and a scene's render passes: default matrices, render order, the camera list, the projection
// listener, the hooks, and goldens of two cameras and of a scene never entered.
#include "kite/scene/Camera.h"
#include "kite/director/Director.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/renderer/Renderer.h"
#include "kite/scene/Layer.h"
#include "kite/scene/Scene.h"
#include "kite/scene/SceneHooks.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/GLRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kite
{
namespace
{
using test::Log;

// Runs real scenes and cameras and checks them by three means: matrices compared with ones built
// here, logs of draws tagged with the visiting camera's flag, and golden frames. A typical test
// enters a scene with `runScene()`, adds cameras and logging nodes, then calls `driver().step()`
// for one frame and compares the log. The logging nodes and hooks hold a bare pointer to a `Log`
// local to the test, so that log must outlive the draws and steps that write to it. Projections
// are set before a camera is created, because a new camera takes its matrices from the director's
// current projection.
class CameraTest : public test::SceneGLTest
{
};

// Logs "<name>@<flag of the visiting camera>" for each draw.
class CameraLoggingNode : public Node
{
public:
    // The mask is set before the node is handed back, so a test can create the node and pass it to
    // `addChild` in one expression.
    static CameraLoggingNode* create(Log* log, const std::string& name, unsigned short mask)
    {
        auto* node = test::makeNode<CameraLoggingNode>(log, name);
        node->setCameraMask(mask);
        return node;
    }
    CameraLoggingNode(Log* log, std::string name) : _log(log), _name(std::move(name)) {}

    // Issues no render commands: it records that a visit reached this node, and which camera's
    // pass it was in. A node seen by three visible cameras therefore logs three entries in one
    // frame.
    void draw(Renderer*, const Mat4&, uint32_t) override
    {
        const Camera* camera = Camera::getVisitingCamera();
        _log->push_back(_name + "@" + (camera ? std::to_string(camera->getCameraFlag()) : "none"));
    }

private:
    Log* _log;
    std::string _name;
};

// Within `tolerance` relative to the larger of the entry and 1.
::testing::AssertionResult matricesNear(const Mat4& actual, const Mat4& expected, float tolerance)
{
    // The allowance grows with the expected entry but has a floor at 1: with a tolerance of 1e-4,
    // an expected -640 may be off by 0.064, while an expected 0 may still be off by 0.0001.
    for (int i = 0; i < 16; ++i)
    {
        if (std::fabs(actual.m[i] - expected.m[i]) > tolerance * std::max(1.0f, std::fabs(expected.m[i])))
        {
            return ::testing::AssertionFailure()
                   << "entry " << i << " is " << actual.m[i] << ", expected " << expected.m[i];
        }
    }
    return ::testing::AssertionSuccess();
}

// One row per director projection, with what the default camera must look like under it.
struct ProjectionCase
{
    // Becomes the end of the generated test's name, as in `Projection2D`, so it has to be unique
    // and made of characters gtest accepts in names.
    const char* name;
    Director::Projection projection;
    Camera::Type type;
    Vec3 position;
};

class DefaultCameraMatrices : public CameraTest, public ::testing::WithParamInterface<ProjectionCase>
{
};

TEST_P(DefaultCameraMatrices, MatchTheDirectorsProjectionOverTheWindow)
{
    const ProjectionCase& c = GetParam();
    // Set before the scene exists, so the default camera starts out in this projection instead of
    // reaching it through the re-initialisation that a later change triggers.
    director->setProjection(c.projection);
    Camera* camera = runScene()->getDefaultCamera();

    EXPECT_EQ(camera->getType(), c.type);
    EXPECT_EQ(camera->getPosition3D(), c.position);
    // The order of a camera at depth 0.
    EXPECT_EQ(camera->getRenderOrder(), 32512);
    EXPECT_EQ(camera->getCameraScene(), director->getRunningScene());
    // What the camera loads for a pass is what the director loads for the same projection.
    EXPECT_TRUE(matricesNear(camera->getViewProjectionMatrix(), director->getProjectionMatrix(0), 1e-6f));

    // The window's centre and corners on the z = 0 plane project onto themselves, and back.
    const std::vector<Vec2> points = {{400, 640}, {0, 0}, {800, 1280}, {0, 1280}, {123, 456}};
    for (const Vec2& point : points)
    {
        // At z = 0 a window point and its projection coincide in both projections, which is what
        // lets nodes be placed in window points whichever one is in use.
        const Vec2 projected = camera->projectGL(Vec3(point.x, point.y, 0));
        EXPECT_NEAR(projected.x, point.x, 1e-3f) << c.name;
        EXPECT_NEAR(projected.y, point.y, 1e-3f) << c.name;
    }
    // Depth 0 unprojects to the near plane and depth 1 to the far plane, giving two points on the
    // ray through the window point.
    const Vec3 nearPoint = camera->unprojectGL(Vec3(123, 456, 0));
    const Vec3 farPoint = camera->unprojectGL(Vec3(123, 456, 1));
    // Solves near.z + (far.z - near.z) * t = 0. In 2D the planes are at z = 1024 and -1024, so t
    // is 0.5; in 3D they are at about 1098.5 and -640, so t is about 0.632.
    const float t = nearPoint.z / (nearPoint.z - farPoint.z); // where the ray crosses z = 0
    EXPECT_NEAR(nearPoint.x + (farPoint.x - nearPoint.x) * t, 123.0f, 1e-2f) << c.name;
    EXPECT_NEAR(nearPoint.y + (farPoint.y - nearPoint.y) * t, 456.0f, 1e-2f) << c.name;
}

// The eye distance at which 1280 points of height fill a 60 degree view: 1.1547005 is twice the
// tangent of 30 degrees, which gives about 1108.5.
const float kZEye = 1280.0f / 1.1547005f;

INSTANTIATE_TEST_SUITE_P(Projections, DefaultCameraMatrices,
                         ::testing::Values(ProjectionCase{"2D", Director::Projection::_2D,
                                                          Camera::Type::ORTHOGRAPHIC, Vec3(0, 0, 0)},
                                           ProjectionCase{"3D", Director::Projection::_3D,
                                                          Camera::Type::PERSPECTIVE, Vec3(400, 640, kZEye)}),
                         [](const auto& info) { return std::string("Projection") + info.param.name; });

TEST_F(CameraTest, TheTwoDefaultProjectionsAreTheWindowsOrthographicAndSixtyDegreePerspective)
{
    director->setProjection(Director::Projection::_2D);
    Camera* flat = Camera::create();
    Mat4 ortho;
    Mat4::createOrthographicOffCenter(0, 800, 0, 1280, -1024, 1024, &ortho);
    // Exact equality is possible because the camera's matrix and this one come from the same
    // inputs; the view matrices of the perspective camera need a tolerance.
    EXPECT_EQ(flat->getProjectionMatrix(), ortho);
    EXPECT_EQ(flat->getViewMatrix(), Mat4::IDENTITY);

    director->setProjection(Director::Projection::_3D);
    Camera* deep = Camera::create();
    Mat4 perspective;
    // The aspect is 0.625, the near plane is 10 points from the eye, and the far plane lies 640
    // points behind z = 0.
    Mat4::createPerspective(60, 800.0f / 1280.0f, 10, kZEye + 640, &perspective);
    EXPECT_EQ(deep->getProjectionMatrix(), perspective);
    EXPECT_FLOAT_EQ(kZEye, director->getZEye());
    // Looking straight down the z axis: no rotation, the view only moves the eye to the origin.
    EXPECT_EQ(deep->getRotationQuat(), Quaternion::IDENTITY);
    Mat4 view;
    Mat4::createTranslation(-400, -640, -kZEye, &view);
    EXPECT_TRUE(matricesNear(deep->getViewMatrix(), view, 1e-4f));
    // A node 100 points in front of the z = 0 plane is that much nearer the eye.
    Mat4 nodeTransform;
    // The 30 and 40 sideways must not count: the depth is measured along the view axis, not as the
    // straight distance to the eye.
    Mat4::createTranslation(30, 40, 100, &nodeTransform);
    EXPECT_NEAR(deep->getDepthInView(nodeTransform), kZEye - 100, 1e-3f);
}

TEST_F(CameraTest, RenderOrderIsTheDepthAbove32512AndEqualOrdersKeepTheirAttachmentOrder)
{
    struct OrderCase
    {
        int8_t depth;
        int order;
    };
    Camera* camera = Camera::create();
    EXPECT_EQ(camera->getDepth(), 0);
    // Includes both ends of int8_t: 32512 + 127 = 32639 and 32512 - 128 = 32384.
    for (const OrderCase& c :
         std::vector<OrderCase>{{0, 32512}, {1, 32513}, {-1, 32511}, {127, 32639}, {-128, 32384}})
    {
        camera->setDepth(c.depth);
        // The cast makes a failure print the depth as a number, since int8_t streams as a
        // character.
        EXPECT_EQ(camera->getRenderOrder(), c.order) << int(c.depth);
    }

    Scene* scene = runScene();
    Camera* front = Camera::create();
    front->setDepth(1);
    Camera* second = Camera::create();
    Camera* third = Camera::create();
    scene->addChild(front);
    scene->addChild(second);
    scene->addChild(third);
    // `front` was added first but sorts last through its depth of 1. The other three tie at depth
    // 0 and stay in the order they joined, the default camera ahead because it came with the
    // scene.
    EXPECT_EQ(scene->getCameras(), (std::vector<Camera*>{scene->getDefaultCamera(), second, third, front}));
}

TEST_F(CameraTest, ACameraJoinsARunningScenesListAtOnceAndLeavesItWhenRemoved)
{
    Scene* scene = runScene();
    Camera* extra = Camera::create();
    extra->setDepth(-1);
    // Without this call the list might still be unsorted from entering, and the check below would
    // pass even if adding a camera failed to mark the order dirty.
    scene->getCameras(); // sorted, order clean
    Node* holder = Node::create();
    scene->addChild(holder);
    holder->addChild(extra); // a camera deeper in the tree belongs to the scene too
    EXPECT_EQ(extra->getCameraScene(), scene);
    // Dirty: the new camera, with the lower order, comes first once sorted.
    EXPECT_EQ(scene->getCameras(), (std::vector<Camera*>{extra, scene->getDefaultCamera()}));

    holder->removeChild(extra);
    EXPECT_EQ(extra->getCameraScene(), nullptr);
    EXPECT_EQ(scene->getCameras(), (std::vector<Camera*>{scene->getDefaultCamera()}));
}

// The cameras are added in an order that differs from their depths, so the log can match only if
// the scene sorts them: flag 4 at depth -2, flag 1 at 0, flag 2 at 2. `hiddenOnly` is seen by the
// invisible camera alone and must leave no entry.
TEST_F(CameraTest, ASceneRendersOncePerVisibleCameraInRenderOrderAndSkipsInvisibleOnes)
{
    Log log;
    Scene* scene = runScene();
    Camera* late = Camera::create();
    late->setCameraFlag(2);
    late->setDepth(2);
    Camera* early = Camera::create();
    early->setCameraFlag(4);
    early->setDepth(-2);
    Camera* hidden = Camera::create();
    hidden->setCameraFlag(8);
    hidden->setVisible(false);
    scene->addChild(late);
    scene->addChild(early);
    scene->addChild(hidden);
    scene->addChild(CameraLoggingNode::create(&log, "all", 1 | 2 | 4 | 8));
    scene->addChild(CameraLoggingNode::create(&log, "hiddenOnly", 8));

    driver().step();
    EXPECT_EQ(log, (Log{"all@4", "all@1", "all@2"}));
    // The visiting camera is reset once the frame is done, so code running between frames sees
    // none.
    EXPECT_EQ(Camera::getVisitingCamera(), nullptr);
}

TEST_F(CameraTest, AfterRemoveAllChildrenTheDefaultCameraIsTheOnlyChildAndStillRenders)
{
    Log log;
    Scene* scene = runScene();
    scene->addChild(Camera::create());
    scene->addChild(CameraLoggingNode::create(&log, "gone", 1));
    scene->removeAllChildren();
    ASSERT_EQ(scene->getChildrenCount(), 1);
    EXPECT_EQ(scene->getChildren().at(0), scene->getDefaultCamera());
    EXPECT_EQ(scene->getCameras(), (std::vector<Camera*>{scene->getDefaultCamera()}));

    // Added after the clearing, so the single entry shows both that the default camera still
    // renders and that `gone` no longer draws.
    scene->addChild(CameraLoggingNode::create(&log, "new", 1));
    driver().step();
    EXPECT_EQ(log, (Log{"new@1"}));
}

TEST_F(CameraTest, AProjectionChangeReinitialisesOnlyTheDefaultCamera)
{
    Scene* scene = runScene();
    Camera* second = Camera::create();
    scene->addChild(second);
    // A copy, not a reference, so the comparison below is with the matrix from before the change.
    const Mat4 secondProjection = second->getProjectionMatrix();

    director->setProjection(Director::Projection::_2D);
    EXPECT_EQ(scene->getDefaultCamera()->getType(), Camera::Type::ORTHOGRAPHIC);
    EXPECT_EQ(scene->getDefaultCamera()->getPosition3D(), Vec3(0, 0, 0));
    EXPECT_EQ(second->getType(), Camera::Type::PERSPECTIVE);
    EXPECT_EQ(second->getProjectionMatrix(), secondProjection);
}

TEST_F(CameraTest, DescriptionUsesALowerCaseTag)
{
    Scene* scene = Scene::create();
    scene->setTag(7);
    EXPECT_EQ(scene->getDescription(), "<Scene | tag = 7>");
}

TEST_F(CameraTest, TheVisitingAndDefaultCamerasFollowTheRunningScene)
{
    // Has to come before `runScene()`: with no running scene there is no default camera to return.
    EXPECT_EQ(Camera::getDefaultCamera(), nullptr);
    Scene* scene = runScene();
    EXPECT_EQ(Camera::getDefaultCamera(), scene->getDefaultCamera());
    EXPECT_EQ(Camera::getVisitingCamera(), nullptr);
    // The GL view put its viewport, in pixels, where every pass applies it.
    const Viewport& viewport = Camera::getDefaultViewport();
    // The viewport is in pixels while the window is 800 x 1280 points, so one pixel covers four
    // points each way.
    EXPECT_FLOAT_EQ(viewport._width, 200.0f);
    EXPECT_FLOAT_EQ(viewport._height, 320.0f);
}

TEST_F(CameraTest, ASceneThatNeverEnteredRendersNothing)
{
    Scene* scene = Scene::create();
    scene->addChild(LayerColor::createWithColor(Color4B(255, 0, 0, 255)));
    EXPECT_TRUE(scene->getCameras().empty());
    {
        // The recorder lives in its own block so that it is gone before the clear below; it covers
        // just the one render call, which must issue no GL at all.
        test::GLRecorder recorder;
        scene->render(director->getRenderer(), Mat4::IDENTITY, nullptr);
        EXPECT_EQ(recorder.size(), 0u);
    }
    // Clears first, so the golden shows an empty frame and not what an earlier draw left behind.
    director->getRenderer()->clear();
    scene->render(director->getRenderer(), Mat4::IDENTITY, nullptr);
    EXPECT_TRUE(frameMatchesGolden("scene_never_entered"));
}

TEST_F(CameraTest, TwoCamerasDrawWhatTheirFlagsSeeInDepthOrder)
{
    Scene* scene = runScene();
    // The second camera stands 320 points further right, so what it draws lands 320 points left.
    Camera* side = Camera::create();
    side->setCameraFlag(2);
    side->setDepth(1);
    side->setPositionX(side->getPositionX() + 320);
    scene->addChild(side);

    // Kept out of the side camera's mask: that pass comes later and would paint the backdrop,
    // shifted left, over squares already drawn.
    LayerColor* backdrop = LayerColor::createWithColorAndSize(Color4B(40, 40, 80, 255), 800, 1280);
    scene->addChild(backdrop); // default camera only
    LayerColor* both = LayerColor::createWithColorAndSize(Color4B(230, 120, 0, 255), 200, 200);
    // The default camera puts this at x 440 to 640, the side camera at x 120 to 320, both at y 760
    // to 960.
    both->setPosition(Vec2(440, 760));
    both->setCameraMask(1 | 2);
    scene->addChild(both);
    LayerColor* sideOnly = LayerColor::createWithColorAndSize(Color4B(0, 200, 120, 200), 320, 200);
    sideOnly->setPosition(Vec2(360, 240));
    sideOnly->setCameraMask(2);
    scene->addChild(sideOnly);
    // The later pass draws over the earlier one: this square is covered where the side camera's
    // copy of `both` lands.
    LayerColor* under = LayerColor::createWithColorAndSize(Color4B(200, 0, 60, 255), 160, 160);
    // Spans x 40 to 200 and y 880 to 1040, so the shifted copy of `both` hides the part at x 120
    // to 200, y 880 to 960.
    under->setPosition(Vec2(40, 880));
    scene->addChild(under);

    driver().step();
    EXPECT_TRUE(frameMatchesGolden("camera_two_cameras_masks_depths"));
}

// Hooks that log what the scene asks of them.
class LoggingWorld2D : public PhysicsWorld2D
{
public:
    explicit LoggingWorld2D(Log* log) : _log(log) {}
    // Lets the scene step this world by itself in each frame, with no call from the test.
    bool isAutoStep() const override { return true; }
    // Logs `userCall` as well, to tell the scene's own step from one asked for by hand.
    void update(float, bool userCall) override { _log->push_back(userCall ? "2d.user" : "2d.step"); }

private:
    Log* _log;
};

class LoggingWorld3D : public PhysicsWorld3D
{
public:
    explicit LoggingWorld3D(Log* log) : _log(log) {}
    void stepSimulate(float) override { _log->push_back("3d.step"); }
    // Must be true for the scene to ask for the debug draw at all.
    bool isDebugDrawEnabled() const override { return true; }
    void debugDraw(Renderer*) override
    {
        // Reads the visiting camera without a null check, so the debug draw must run inside a
        // camera's pass.
        _log->push_back("3d.debug@" + std::to_string(Camera::getVisitingCamera()->getCameraFlag()));
    }

private:
    Log* _log;
};

class LoggingNavMesh : public NavigationMesh
{
public:
    explicit LoggingNavMesh(Log* log) : _log(log) {}
    void update(float) override { _log->push_back("nav.update"); }
    void debugDraw(Renderer*) override
    {
        _log->push_back("nav.debug@" + std::to_string(Camera::getVisitingCamera()->getCameraFlag()));
    }

private:
    Log* _log;
};

class HookedScene : public Scene
{
public:
    static HookedScene* create(Log* log) { return test::makeNode<HookedScene>(log); }
    explicit HookedScene(Log* log) : _log(log) {}

    // Fills the hook members inherited from `Scene`. Just the navigation mesh gets a debug camera,
    // which leaves the 3D world to the fallback. Call it once per scene: a second call would
    // overwrite the pointers.
    void installHooks(Camera* navMeshCamera)
    {
        _physicsWorld2D = new LoggingWorld2D(_log);
        _physicsWorld3D = new LoggingWorld3D(_log);
        _navMesh = new LoggingNavMesh(_log);
        _navMeshDebugCamera = navMeshCamera;
    }

private:
    Log* _log;
};

// The steps come first, then the debug draws. These do not follow the cameras' render order:
// navigation, in the side camera of depth 1, is logged before the 3D world in the default camera
// of depth 0.
TEST_F(CameraTest, HooksStepInOrderAndDrawInTheirDebugCamerasPasses)
{
    Log log;
    HookedScene* scene = HookedScene::create(&log);
    runScene(scene);
    scene->stepPhysicsAndNavigation(0.5f); // no hooks: nothing to do
    Camera* side = Camera::create();
    side->setCameraFlag(2);
    side->setDepth(1);
    scene->addChild(side);
    scene->installHooks(side);

    log.clear();
    driver().step();
    // The 3D world's debug pass falls back to the last camera with the default flag.
    EXPECT_EQ(log, (Log{"2d.step", "3d.step", "nav.update", "nav.debug@2", "3d.debug@1"}));
}
} // namespace
} // namespace kite
