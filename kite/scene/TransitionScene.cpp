// The transition base (drawing order, switching the dispatcher off, the hand-over) and the two slides.
#include "kite/scene/TransitionScene.h"

#include "kite/director/Director.h"
#include "kite/core/Log.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/scene/actions/ActionEase.h"
#include "kite/scene/actions/ActionInstant.h"
#include "kite/scene/actions/ActionInterval.h"

#include <new>

namespace kite
{
namespace
{
// Runs a transition as a scene of its own that holds and draws two others. initWithDuration
// retains the incoming and outgoing scenes, and onEnter switches events off and starts the slides.
// When the outgoing scene's move ends, finish resets both scenes and schedules setNewScene, which
// asks the director to replace the transition with the incoming scene. onExit then switches events
// back on and completes the life-cycle calls of both scenes. The slide to the right edge reuses
// the left one's onEnter and overrides just the order, start position and move.
template <class T> T* initTransition(T* transition, float duration, Scene* scene)
{
    if (transition && transition->initWithDuration(duration, scene))
    {
        transition->autorelease();
        return transition;
    }
    delete transition;
    return nullptr;
}

// How far each slide moves a scene: half a point less than the window, so the two scenes never
// leave a seam between them.
float slideDistance()
{
    return Director::getInstance()->getWinSize().width - 0.5f;
}
} // namespace

// TransitionScene

TransitionScene::~TransitionScene()
{
    // Either pointer may still be null: initTransition deletes the object when initWithDuration
    // refuses the scene before storing it.
    if (_inScene)
    {
        _inScene->release();
    }
    if (_outScene)
    {
        _outScene->release();
    }
}

bool TransitionScene::initWithDuration(float duration, Scene* scene)
{
    if (scene == nullptr)
    {
        log("TransitionScene: the incoming scene must not be null");
        return false;
    }
    Director* director = _director;
    if (scene == director->getRunningScene())
    {
        log("TransitionScene: the incoming scene is already running");
        return false;
    }
    if (!Scene::init())
    {
        return false;
    }
    _duration = duration;
    _inScene = scene;
    _inScene->retain();
    _outScene = director->getRunningScene();
    if (_outScene == nullptr)
    {
        // Something to slide away from.
        _outScene = Scene::create();
        // Entered by hand because the director never ran this scene, while the transition's onExit
        // will call onExit on it as on any outgoing scene.
        _outScene->onEnter();
    }
    _outScene->retain();
    // A virtual call, so a slide's own override decides the order; the object is fully constructed
    // by now.
    sceneOrder();
    return true;
}

void TransitionScene::sceneOrder()
{
    _isInSceneOnTop = true;
}

void TransitionScene::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // The two scenes are not children of the transition, so the normal tree visit does not reach
    // them and they are visited here, the upper one second.
    Scene::draw(renderer, transform, flags);
    if (_isInSceneOnTop)
    {
        _outScene->visit(renderer, transform, flags);
        _inScene->visit(renderer, transform, flags);
    }
    else
    {
        _inScene->visit(renderer, transform, flags);
        _outScene->visit(renderer, transform, flags);
    }
}

void TransitionScene::onEnter()
{
    Scene::onEnter();
    _eventDispatcher->setEnabled(false);
    _outScene->onExitTransitionDidStart();
    _inScene->onEnter();
}

void TransitionScene::onExit()
{
    Scene::onExit();
    // Switched on before the two calls below, so events dispatched from the scenes' own exit and
    // finish handlers are delivered.
    _eventDispatcher->setEnabled(true);
    _outScene->onExit();
    _inScene->onEnterTransitionDidFinish();
}

void TransitionScene::cleanup()
{
    Scene::cleanup();
    // The flag stays false until setNewScene copies it from the director, so a transition cleaned
    // up earlier leaves the outgoing scene alone.
    if (_isSendCleanupToScene)
    {
        _outScene->cleanup();
    }
}

void TransitionScene::finish()
{
    _inScene->setVisible(true);
    _inScene->setPosition(Vec2::ZERO);
    _inScene->setScale(1.0f);
    _inScene->setRotation(0.0f);
    _inScene->setAdditionalTransform(nullptr);

    _outScene->setVisible(false);
    _outScene->setPosition(Vec2::ZERO);
    _outScene->setScale(1.0f);
    _outScene->setRotation(0.0f);
    _outScene->setAdditionalTransform(nullptr);

    // An interval of 0 fires on every tick, so setNewScene unschedules itself first. The delay
    // also keeps the replacement out of the action callback that calls finish.
    scheduleSelector(KITE_SCHEDULE_SELECTOR(TransitionScene::setNewScene), 0.0f);
}

void TransitionScene::setNewScene(float /*deltaTime*/)
{
    unscheduleSelector(KITE_SCHEDULE_SELECTOR(TransitionScene::setNewScene));
    Director* director = _director;
    _isSendCleanupToScene = director->isSendCleanupToScene();
    director->replaceScene(_inScene);
    // Undoes the hiding done in finish, so the outgoing scene is visible if it is shown again
    // later.
    _outScene->setVisible(true);
}

// TransitionSlideInL

TransitionSlideInL* TransitionSlideInL::create(float duration, Scene* scene)
{
    return initTransition(new (std::nothrow) TransitionSlideInL(), duration, scene);
}

TransitionSlideInL::~TransitionSlideInL() = default;

void TransitionSlideInL::onEnter()
{
    // The base call comes first so that the incoming scene has been entered before it is placed
    // and given its action.
    TransitionScene::onEnter();
    initScenes();
    ActionInterval* in = action();
    // An action is bound to one target, so each scene needs its own instance. Only the outgoing
    // scene's sequence calls finish, which makes it run once.
    ActionInterval* out = action();
    _inScene->runAction(easeActionWithAction(in));
    _outScene->runAction(
        Sequence::create(easeActionWithAction(out), CallFunc::create([this] { finish(); }), nullptr));
}

void TransitionSlideInL::sceneOrder()
{
    _isInSceneOnTop = false;
}

ActionInterval* TransitionSlideInL::easeActionWithAction(ActionInterval* action)
{
    return EaseOut::create(action, 2.0f);
}

ActionInterval* TransitionSlideInL::action()
{
    return MoveBy::create(_duration, Vec2(slideDistance(), 0.0f));
}

void TransitionSlideInL::initScenes()
{
    // In a window 960 wide the incoming scene starts at -959.5 and a move of +959.5 brings it to
    // 0, while the outgoing one goes from 0 to 959.5.
    _inScene->setPosition(Vec2(-slideDistance(), 0.0f));
}

// TransitionSlideInR

TransitionSlideInR* TransitionSlideInR::create(float duration, Scene* scene)
{
    return initTransition(new (std::nothrow) TransitionSlideInR(), duration, scene);
}

TransitionSlideInR::~TransitionSlideInR() = default;

void TransitionSlideInR::sceneOrder()
{
    _isInSceneOnTop = true;
}

void TransitionSlideInR::initScenes()
{
    _inScene->setPosition(Vec2(slideDistance(), 0.0f));
}

ActionInterval* TransitionSlideInR::action()
{
    // The sign mirrors initScenes: from +959.5 in a 960 wide window, this move ends at 0. Changing
    // one without the other would leave the scene off its place until finish resets it.
    return MoveBy::create(_duration, Vec2(-slideDistance(), 0.0f));
}
} // namespace kite
