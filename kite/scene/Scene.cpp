// The scene: its default camera and camera list, one render pass per visible camera, the projection
// listener that keeps the default camera in step with the director, and the simulation hooks.
#include "kite/scene/Scene.h"

#include "kite/director/Director.h"
#include "kite/core/base/Utils.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventListenerCustom.h"
#include "kite/renderer/Renderer.h"
#include "kite/scene/Camera.h"
#include "kite/scene/SceneHooks.h"
#include "kite/scene/physics3d/PhysicsWorld3D.h"

#include <algorithm>
#include <new>

namespace kite
{
// Draws the node tree once for each visible camera attached to the scene. getCameras sorts the
// list only when the dirty flag is set; renderMultiView then walks it, and for each camera
// beginPass sets up the projection, the tree is visited, the renderer is flushed and endPass
// undoes the setup. A projection event from the director refreshes the default camera through a
// listener that lives as long as the scene. stepPhysicsAndNavigation advances the optional
// simulation hooks and is separate from drawing.
Scene* Scene::create()
{
    auto* scene = new (std::nothrow) Scene();
    if (scene && scene->init())
    {
        scene->autorelease();
        return scene;
    }
    delete scene;
    return nullptr;
}

Scene::Scene()
{
    setIgnoreAnchorPointForPosition(true);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    _cameraOrderDirty = true;

    _defaultCamera = Camera::create();
    // The child list holds the scene's reference to the default camera; _defaultCamera itself adds
    // none, which is why removeAllChildren has to retain it for a moment.
    addChild(_defaultCamera);

    _projectionDispatcher = _director->getEventDispatcher();
    _projectionDispatcher->retain();
    _projectionListener = _projectionDispatcher->addCustomEventListener(
        Director::EVENT_PROJECTION_CHANGED, [this](EventCustom* event) { onProjectionChanged(event); });
    _projectionListener->retain();

    Camera::setVisitingCamera(nullptr);
}

Scene::~Scene()
{
    if (_physicsWorld3D)
    {
        _physicsWorld3D->release();
    }
    if (_physics3DDebugCamera)
    {
        _physics3DDebugCamera->release();
    }
    if (_navMesh)
    {
        _navMesh->release();
    }
    // The listener's lambda captures a raw this, so it must be unregistered before the scene is
    // gone, and from the same dispatcher that registered it.
    _projectionDispatcher->removeEventListener(_projectionListener);
    _projectionListener->release();
    _projectionDispatcher->release();
    // Unlike the hooks above, the 2D world is not reference counted: the scene owns it outright.
    delete _physicsWorld2D;
    // The children (the default camera among them) are released after this: none may point back.
    for (Camera* camera : _cameras)
    {
        camera->_scene = nullptr;
    }
    _cameras.clear();
}

bool Scene::init()
{
    setContentSize(_director->getWinSize());
    return true;
}

std::string Scene::getDescription() const
{
    return formatString("<Scene | tag = %d>", _tag);
}

void Scene::onEnter()
{
    Node::onEnter();
}

void Scene::removeAllChildren()
{
    Camera* defaultCamera = _defaultCamera;
    if (defaultCamera)
    {
        // Without this extra reference, removing the children could free the camera before it is
        // added again. The matching release comes after addChild, when the child list holds it
        // once more.
        defaultCamera->retain();
    }
    Node::removeAllChildren();
    if (defaultCamera)
    {
        addChild(defaultCamera);
        defaultCamera->release();
    }
}

const std::vector<Camera*>& Scene::getCameras()
{
    if (_cameraOrderDirty)
    {
        // Render orders 2, 0, 0 become 0, 0, 2, with the two zeros keeping their relative places.
        // The sort works on the member vector itself, so references returned earlier see the new
        // order too.
        std::stable_sort(_cameras.begin(), _cameras.end(),
                         [](const Camera* a, const Camera* b)
                         { return a->getRenderOrder() < b->getRenderOrder(); });
        _cameraOrderDirty = false;
    }
    return _cameras;
}

void Scene::onProjectionChanged(EventCustom* /*event*/)
{
    if (_defaultCamera)
    {
        _defaultCamera->initForDirectorProjection();
    }
}

void Scene::render(Renderer* renderer, const Mat4& eyeTransform, const Mat4* eyeProjection)
{
    renderMultiView(renderer, &eyeTransform, eyeProjection, 1);
}

namespace
{
// Loads a camera's view-projection into the projection stack of every view and applies its viewport.
void beginPass(Director* director, Camera* camera, const Mat4* eyeTransforms, const Mat4* eyeProjections,
               unsigned int viewCount)
{
    for (unsigned int i = 0; i < viewCount; ++i)
    {
        if (eyeProjections)
        {
            // For an eye projection E and camera projection P, the factor is E * inverse(P);
            // applied in front of P it gives E * inverse(P) * P = E, so the eye's projection takes
            // the place of the camera's.
            camera->premultiplyProjection(eyeProjections[i] * camera->getProjectionMatrix().inverted());
        }
        if (eyeTransforms)
        {
            camera->setAdditionalTransform(eyeTransforms[i].inverted());
        }
        // Each view has its own stack. Pushing before loading keeps the previous matrix for
        // endPass to pop, so both calls need the same viewCount.
        director->pushProjectionMatrix(i);
        director->loadProjectionMatrix(camera->getViewProjectionMatrix(), i);
    }
    camera->apply();
    camera->clearBackground();
}

void endPass(Director* director, Camera* camera, unsigned int viewCount)
{
    camera->restore();
    for (unsigned int i = 0; i < viewCount; ++i)
    {
        director->popProjectionMatrix(i);
    }
}
} // namespace

void Scene::renderMultiView(Renderer* renderer, const Mat4* eyeTransforms, const Mat4* eyeProjections,
                            unsigned int multiViewCount)
{
    Director* director = _director;
    const Mat4& transform = getNodeToParentTransform();
    Camera* defaultFlagCamera = nullptr;

    // By index and re-reading the size: a node's visit may attach or detach a camera.
    const std::vector<Camera*>& cameras = getCameras();
    for (size_t c = 0; c < cameras.size(); ++c)
    {
        Camera* camera = cameras[c];
        if (!camera->isVisible())
        {
            continue;
        }
        Camera::setVisitingCamera(camera);
        if (camera->getCameraFlag() == Camera::DEFAULT_FLAG)
        {
            // With several visible default-flag cameras, the last in render order is kept for the
            // physics debug pass below.
            defaultFlagCamera = camera;
        }
        beginPass(director, camera, eyeTransforms, eyeProjections, multiViewCount);
        visit(renderer, transform, 0);
        // Queued before the flush, so the mesh is drawn within this camera's pass, while its
        // projection and viewport are still in place.
        if (_navMesh && _navMeshDebugCamera == camera)
        {
            _navMesh->debugDraw(renderer);
        }
        renderer->render();
        endPass(director, camera, multiViewCount);
    }

    // Runs as an extra pass after every camera has finished, so the debug lines come after the
    // scene's content. With no debug camera set and no visible default-flag camera, nothing is
    // drawn.
    if (_physicsWorld3D && _physicsWorld3D->isDebugDrawEnabled())
    {
        Camera* camera = _physics3DDebugCamera ? _physics3DDebugCamera : defaultFlagCamera;
        if (camera)
        {
            Camera::setVisitingCamera(camera);
            beginPass(director, camera, eyeTransforms, eyeProjections, multiViewCount);
            _physicsWorld3D->debugDraw(renderer);
            renderer->render();
            endPass(director, camera, multiViewCount);
        }
    }

    Camera::setVisitingCamera(nullptr);
}

void Scene::setPhysicsWorld3D(PhysicsWorld3D* world)
{
    if (world)
    {
        // Retaining the new world before releasing the old one keeps it alive when both are the
        // same object: a count of 1 goes to 2 and back to 1, where the opposite order would
        // destroy it at 0. The debug camera and navigation mesh setters rely on the same order.
        world->retain();
    }
    if (_physicsWorld3D)
    {
        _physicsWorld3D->release();
    }
    _physicsWorld3D = world;
}

void Scene::setPhysicsDebugCamera(Camera* camera)
{
    if (camera)
    {
        camera->retain();
    }
    if (_physics3DDebugCamera)
    {
        _physics3DDebugCamera->release();
    }
    _physics3DDebugCamera = camera;
}

void Scene::setNavigationMesh(NavigationMesh* navMesh)
{
    if (navMesh)
    {
        navMesh->retain();
    }
    if (_navMesh)
    {
        _navMesh->release();
    }
    _navMesh = navMesh;
}

void Scene::setNavigationDebugCamera(Camera* camera)
{
    // Not retained: it is only compared with the camera of each pass.
    _navMeshDebugCamera = camera;
}

void Scene::stepPhysicsAndNavigation(float deltaTime)
{
    // The 2D world steps here only if it asks for automatic stepping. The navigation mesh comes
    // last, after both physics worlds have moved on for this frame.
    if (_physicsWorld2D && _physicsWorld2D->isAutoStep())
    {
        _physicsWorld2D->update(deltaTime, false);
    }
    if (_physicsWorld3D)
    {
        _physicsWorld3D->stepSimulate(deltaTime);
    }
    if (_navMesh)
    {
        _navMesh->update(deltaTime);
    }
}
} // namespace kite
