// kite::Scene, the root node of one screen: it owns a default camera, keeps the cameras attached to
// it, renders its tree once per visible camera in render order, and steps its simulation hooks.
#pragma once

#include "kite/scene/node/Node.h"

#include <vector>

namespace kite
{
class Camera;
class EventDispatcher;
class EventCustom;
class EventListenerCustom;
class NavigationMesh;
class PhysicsWorld2D;
class PhysicsWorld3D;

class Scene : public Node
{
public:
    static Scene* create();

    ~Scene() override;

    std::string getDescription() const override;
    // Keeps the default camera: afterwards it is the only child.
    void removeAllChildren() override;
    void onEnter() override;
    bool init() override;

    // Renders the tree once per visible camera; the director passes the identity as the eye
    // transform and no eye projection.
    virtual void render(Renderer* renderer, const Mat4& eyeTransform, const Mat4* eyeProjection);
    // The same for several views (either array may be null).
    virtual void renderMultiView(Renderer* renderer, const Mat4* eyeTransforms, const Mat4* eyeProjections,
                                 unsigned int multiViewCount);

    // The attached cameras in render order (stable among equal orders).
    const std::vector<Camera*>& getCameras();
    Camera* getDefaultCamera() const { return _defaultCamera; }
    void setCameraOrderDirty() { _cameraOrderDirty = true; }

    void stepPhysicsAndNavigation(float deltaTime);

    // The 3D physics world the scene steps every frame (retained; null for none), and the camera in
    // whose pass its debug lines are drawn (null: the default camera's).
    void setPhysicsWorld3D(PhysicsWorld3D* world);
    PhysicsWorld3D* getPhysicsWorld3D() const { return _physicsWorld3D; }
    void setPhysicsDebugCamera(Camera* camera);
    // The navigation mesh the scene updates every frame (retained; null for none), and the camera in
    // whose pass its debug view is drawn (none: not drawn).
    void setNavigationMesh(NavigationMesh* navMesh);
    NavigationMesh* getNavigationMesh() const { return _navMesh; }
    void setNavigationDebugCamera(Camera* camera);

    void onProjectionChanged(EventCustom* event);

    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

protected:
    Scene();

    friend class Camera;

    // Attached in their own onEnter, not retained.
    std::vector<Camera*> _cameras;
    Camera* _defaultCamera = nullptr;
    bool _cameraOrderDirty = true;
    EventListenerCustom* _projectionListener = nullptr;
    // The dispatcher the projection listener was registered with, held so the listener can be
    // removed even when the scene outlives the director.
    EventDispatcher* _projectionDispatcher = nullptr;

    // Simulation hooks; the game sets none of them.
    PhysicsWorld2D* _physicsWorld2D = nullptr;
    PhysicsWorld3D* _physicsWorld3D = nullptr;
    Camera* _physics3DDebugCamera = nullptr;
    NavigationMesh* _navMesh = nullptr;
    Camera* _navMeshDebugCamera = nullptr;
};
} // namespace kite
