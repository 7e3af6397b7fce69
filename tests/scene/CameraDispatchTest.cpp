// Touches through the dispatcher's camera walk with real cameras: masks, invisible cameras, one delivery
// per camera, and listeners paused while their node is out of the running scene.
#include "kite/director/Director.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventListenerTouch.h"
#include "kite/scene/Camera.h"
#include "kite/scene/Scene.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace kite
{
namespace
{
using test::Log;

class CameraDispatchTest : public test::SceneGLTest
{
protected:
    void SetUp() override
    {
        test::SceneGLTest::SetUp();
        scene = runScene();
    }

    // A node seen by the cameras of `mask`, with a touch listener that logs "<name>@<visiting flag>".
    Node* listeningNode(const std::string& name, unsigned short mask, bool claim = false,
                        bool swallow = false)
    {
        Node* node = Node::create();
        node->setCameraMask(mask);
        auto* listener = EventListenerTouchOneByOne::create();
        listener->setSwallowTouches(swallow);
        listener->onTouchBegan = [this, name, claim](Touch*, Event*)
        {
            const Camera* camera = Camera::getVisitingCamera();
            log.push_back(name + "@" + (camera ? std::to_string(camera->getCameraFlag()) : "none"));
            return claim;
        };
        director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, node);
        scene->addChild(node);
        return node;
    }

    Camera* addCamera(unsigned short flag, int8_t depth)
    {
        Camera* camera = Camera::create();
        camera->setCameraFlag(flag);
        camera->setDepth(depth);
        scene->addChild(camera);
        return camera;
    }

    Scene* scene = nullptr;
    Log log;
};

TEST_F(CameraDispatchTest, AListenerHearsTouchesOnlyThroughCamerasItsNodeIsSeenBy)
{
    listeningNode("other", 2);
    listeningNode("default", 1);
    tap(1);
    EXPECT_EQ(log, (Log{"default@1"}));

    log.clear();
    Camera* second = addCamera(2, 1);
    tap(2);
    // The front camera (the higher render order) is asked first.
    EXPECT_EQ(log, (Log{"other@2", "default@1"}));
    EXPECT_EQ(Camera::getVisitingCamera(), nullptr);

    log.clear();
    second->setVisible(false);
    tap(3);
    EXPECT_EQ(log, (Log{"default@1"}));
}

TEST_F(CameraDispatchTest, ANodeSeenByTwoCamerasHearsATouchOncePerCameraUnlessItSwallowsIt)
{
    addCamera(2, 1);
    Node* shared = listeningNode("shared", 1 | 2);
    tap(1);
    EXPECT_EQ(log, (Log{"shared@2", "shared@1"}));

    log.clear();
    shared->removeFromParent();
    listeningNode("swallower", 1 | 2, true, true);
    tap(2);
    EXPECT_EQ(log, (Log{"swallower@2"}));
}

TEST_F(CameraDispatchTest, ANodesExitPausesItsListenersAndEnteringAgainResumesThem)
{
    Node* node = listeningNode("node", 1);
    node->retain();
    node->removeFromParentAndCleanup(false);
    tap(1);
    EXPECT_TRUE(log.empty());

    scene->addChild(node);
    node->release();
    tap(2);
    EXPECT_EQ(log, (Log{"node@1"}));

    // A listener added while its node is outside the scene waits for it to enter.
    log.clear();
    Node* waiting = Node::create();
    waiting->retain();
    auto* listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [this](Touch*, Event*)
    {
        log.push_back("waiting");
        return false;
    };
    director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, waiting);
    tap(3);
    EXPECT_EQ(log, (Log{"node@1"}));
    scene->addChild(waiting);
    waiting->release();
    log.clear();
    tap(4);
    EXPECT_EQ(log, (Log{"waiting", "node@1"}));
}
} // namespace
} // namespace kite
