// Scene transitions: kite::TransitionScene draws the outgoing and incoming scenes and hands over to the
// incoming one; kite::TransitionSlideInL and kite::TransitionSlideInR slide it in from either edge.
#pragma once

#include "kite/scene/Scene.h"

namespace kite
{
class ActionInterval;

class TransitionScene : public Scene
{
public:
    ~TransitionScene() override;

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    // The event dispatcher is off from onEnter to onExit: every event dispatched in between is dropped.
    void onEnter() override;
    void onExit() override;
    void cleanup() override;

    // Which scene draws over the other.
    virtual void sceneOrder();

    // Takes the director's running scene as the outgoing scene (an empty scene, entered at once, when
    // none runs). False for a null incoming scene or one that is already running.
    bool initWithDuration(float duration, Scene* scene);

    // Puts both scenes back in place and asks the director, at the next tick, for the incoming scene.
    void finish();
    void setNewScene(float deltaTime);

    Scene* getInScene() const { return _inScene; }
    Scene* getOutScene() const { return _outScene; }
    float getDuration() const { return _duration; }
    bool isInSceneOnTop() const { return _isInSceneOnTop; }

protected:
    TransitionScene() = default;

    Scene* _inScene = nullptr;
    Scene* _outScene = nullptr;
    float _duration = 0.0f;
    bool _isInSceneOnTop = false;
    bool _isSendCleanupToScene = false;
};

// A transition whose moves are eased.
class TransitionEaseScene
{
public:
    virtual ~TransitionEaseScene() = default;
    virtual ActionInterval* easeActionWithAction(ActionInterval* action) = 0;
};

// The incoming scene slides in from the left edge, pushing the outgoing one out to the right.
class TransitionSlideInL : public TransitionScene, public TransitionEaseScene
{
public:
    static TransitionSlideInL* create(float duration, Scene* scene);

    ~TransitionSlideInL() override;

    void onEnter() override;
    void sceneOrder() override;

    // Eases out with rate 2.
    ActionInterval* easeActionWithAction(ActionInterval* action) override;
    // One move of the slide: each scene moves by a window width less half a point.
    virtual ActionInterval* action();
    // Places the incoming scene at its starting edge.
    virtual void initScenes();

protected:
    TransitionSlideInL() = default;
};

// The incoming scene slides in from the right edge, over the outgoing one.
class TransitionSlideInR : public TransitionSlideInL
{
public:
    static TransitionSlideInR* create(float duration, Scene* scene);

    ~TransitionSlideInR() override;

    void sceneOrder() override;
    void initScenes() override;
    ActionInterval* action() override;

protected:
    TransitionSlideInR() = default;
};
} // namespace kite
