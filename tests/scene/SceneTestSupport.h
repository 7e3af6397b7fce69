// Shared fixtures of the scene-graph tests: a director without a GL view, one with the game's design
// on a small headless frame, and nodes and components that write what happens to them into a shared
// log.
#pragma once

#include "kite/director/Director.h"
#include "kite/scene/Scene.h"
#include "kite/scene/actions/ActionManager.h"
#include "kite/scene/node/Component.h"
#include "kite/scene/node/Node.h"
#include "kite/scene/node/ProtectedNode.h"
#include "tests/support/DirectorDriver.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace kite::test
{
using Log = std::vector<std::string>;

// Makes and autoreleases a node kind whose constructor takes the given arguments.
template <class T, class... Args> T* makeNode(Args&&... args)
{
    T* node = new (std::nothrow) T(std::forward<Args>(args)...);
    if (node && node->init())
    {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

// A fresh director for each test; no GL view, so nothing is drawn.
class SceneGraphTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        director = Director::getInstance();
        actionManager = director->getActionManager();
    }
    void TearDown() override
    {
        if (_root)
        {
            _root->onExit();
            _root->release();
            _root = nullptr;
        }
        destroyDirectorForTests();
    }

    // A node that is running, as the root of a running scene would be; held until the test ends.
    Node* runningRoot()
    {
        if (_root == nullptr)
        {
            _root = Node::create();
            _root->retain();
            _root->onEnter();
            _root->onEnterTransitionDidFinish();
        }
        return _root;
    }

    Director* director = nullptr;
    ActionManager* actionManager = nullptr;
    Log log;

private:
    Node* _root = nullptr;
};

// The game's 800 x 1280 design on a 200 x 320 frame (4 points to the pixel), with the 3D projection the
// director starts with, on a headless llvmpipe context.
class SceneGLTest : public DirectorGLTest
{
protected:
    int frameWidth() const override { return 200; }
    int frameHeight() const override { return 320; }
    float viewFrameWidth() const override { return 200.0f; }
    float viewFrameHeight() const override { return 320.0f; }

    void SetUp() override
    {
        DirectorGLTest::SetUp();
        director = Director::getInstance();
    }

    // Runs the scene (a new empty one when null) and steps the frame that switches to it.
    Scene* runScene(Scene* scene = nullptr)
    {
        if (scene == nullptr)
        {
            scene = Scene::create();
        }
        director->runWithScene(scene);
        driver().step();
        return scene;
    }

    // One touch, down and up, through the GL view (frame pixels, origin top left).
    void tap(intptr_t id = 1, float x = 100.0f, float y = 160.0f)
    {
        view()->handleTouchesBegin(1, &id, &x, &y);
        view()->handleTouchesEnd(1, &id, &x, &y);
    }

    Director* director = nullptr;
};

// Logs "<name>.<operation>" for each life-cycle call, and "<name>.draw" for each draw.
template <class Base> class Recording : public Base
{
public:
    Recording(Log* log, std::string name) : _log(log), _label(std::move(name)) {}

    void onEnter() override
    {
        _log->push_back(_label + ".enter");
        Base::onEnter();
    }
    void onEnterTransitionDidFinish() override
    {
        _log->push_back(_label + ".finish");
        Base::onEnterTransitionDidFinish();
    }
    void onExitTransitionDidStart() override
    {
        _log->push_back(_label + ".start");
        Base::onExitTransitionDidStart();
    }
    void onExit() override
    {
        _log->push_back(_label + ".exit");
        Base::onExit();
    }
    void cleanup() override
    {
        _log->push_back(_label + ".cleanup");
        Base::cleanup();
    }
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override
    {
        _log->push_back(_label + ".draw");
        Base::draw(renderer, transform, flags);
    }

private:
    Log* _log;
    std::string _label;
};

using RecordingNode = Recording<Node>;
using RecordingProtectedNode = Recording<ProtectedNode>;

class RecordingComponent : public Component
{
public:
    RecordingComponent(Log* log, const std::string& name) : _log(log) { setName(name); }

    void onEnter() override { _log->push_back(getName() + ".enter"); }
    void onExit() override { _log->push_back(getName() + ".exit"); }
    void onAdd() override { _log->push_back(getName() + ".add"); }
    void onRemove() override { _log->push_back(getName() + ".remove"); }
    void update(float delta) override { _log->push_back(getName() + ".update " + std::to_string(delta)); }

private:
    Log* _log;
};
} // namespace kite::test
