// STAND-IN: delete when the real scene and transition scene land (kite/scene/Scene.h,
// kite/scene/TransitionScene.h). A scene with one default camera that renders by visiting itself.
#pragma once

#include "kite/standins/Camera.h"

#include <vector>

namespace kite
{
class Scene : public Node
{
public:
    static Scene* create();
    bool init() override;

    const std::vector<Camera*>& getCameras();
    Camera* getDefaultCamera() const { return _defaultCamera; }

    void render(Renderer* renderer, const Mat4& eyeTransform, const Mat4* eyeProjection);
    void stepPhysicsAndNavigation(float /*deltaTime*/) {}

    Scene();

protected:
    std::vector<Camera*> _cameras;
    Camera* _defaultCamera = nullptr;
};

class TransitionScene : public Scene
{
public:
    static TransitionScene* create();
    // Events dispatched during a transition are dropped.
    void onEnter() override;
    void onExit() override;

    TransitionScene() = default;
};
} // namespace kite
