// STAND-IN: delete with kite/standins/Scene.h when the real scene and transition scene land.
#include "kite/standins/Scene.h"

#include "kite/core/Director.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/renderer/Renderer.h"

#include <new>

namespace kite
{
namespace
{
// Builds scenes that own one default camera and draw themselves once for each visible camera. A
// transition scene adds a switch that turns the event dispatcher off on entering and on again on
// exit.
template <class T> T* makeNode()
{
    T* node = new (std::nothrow) T();
    if (node && node->init())
    {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}
} // namespace

Scene::Scene()
{
    setIgnoreAnchorPointForPosition(true);
    setAnchorPoint(Vec2(0.5f, 0.5f));
}

Scene* Scene::create()
{
    return makeNode<Scene>();
}

bool Scene::init()
{
    setContentSize(Director::getInstance()->getWinSize());
    _defaultCamera = Camera::create();
    // The child list holds the reference to the camera; _defaultCamera and _cameras are plain
    // pointers to it.
    addChild(_defaultCamera);
    _cameras.push_back(_defaultCamera);
    return true;
}

const std::vector<Camera*>& Scene::getCameras()
{
    return _cameras;
}

void Scene::render(Renderer* renderer, const Mat4& eyeTransform, const Mat4* /*eyeProjection*/)
{
    for (Camera* camera : std::vector<Camera*>(_cameras))
    {
        if (!camera->isVisible())
        {
            continue;
        }
        // Set before the visit so that code run by it can ask which camera is drawing. Two visible
        // cameras give two visits, each flushed by its own render call, and the pointer is cleared
        // after the last.
        Camera::setVisitingCamera(camera);
        visit(renderer, eyeTransform, 0);
        renderer->render();
    }
    Camera::setVisitingCamera(nullptr);
}

TransitionScene* TransitionScene::create()
{
    return makeNode<TransitionScene>();
}

void TransitionScene::onEnter()
{
    Scene::onEnter();
    _eventDispatcher->setEnabled(false);
}

void TransitionScene::onExit()
{
    Scene::onExit();
    _eventDispatcher->setEnabled(true);
}
} // namespace kite
