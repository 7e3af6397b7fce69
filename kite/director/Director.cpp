// The director: creation and teardown of the engine's per-frame machinery, the main loop, scene
// switching, projections and the matrix stacks.
#include "kite/director/Director.h"

#include "kite/core/Configuration.h"
#include "kite/core/Console.h"
#include "kite/core/GLView.h"
#include "kite/core/Log.h"
#include "kite/core/Scheduler.h"
#include "kite/core/ScriptEngineManager.h"
#include "kite/core/base/AutoreleasePool.h"
#include "kite/core/base/ObjectFactory.h"
#include "kite/core/events/EventCustom.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/files/FileUtils.h"
#include "kite/core/files/UserDefault.h"
#include "kite/core/files/WorkerPool.h"
#include "kite/core/math/Vec3.h"
#include "kite/core/math/Vec4.h"
#include "kite/platform/ios/Application.h"
#include "kite/renderer/FrameBuffer.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/RenderState.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/textures/Image.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/renderer/textures/TextureCache.h"
#include "kite/scene/TransitionScene.h"
#include "kite/scene/actions/ActionManager.h"
#include "kite/scene/node/DrawingPrimitives.h"
#include "kite/scene/sprites/AnimationCache.h"
#include "kite/scene/sprites/SpriteFrameCache.h"
#include "kite/scene/text/FontAtlasCache.h"
#include "kite/scene/text/FontFNT.h"
#include "kite/scene/text/FontFreeType.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace kite
{
namespace
{
// Written by the main thread; read by kite::log from any thread.
std::atomic<Director*> s_sharedDirector{nullptr};

// The eye distance at which a 60-degree vertical field of view shows exactly the window height.
constexpr float kZEyeDivisor = 1.1547005f;
} // namespace

const char* Director::EVENT_BEFORE_SET_NEXT_SCENE = "director_before_set_next_scene";
const char* Director::EVENT_AFTER_SET_NEXT_SCENE = "director_after_set_next_scene";
const char* Director::EVENT_PROJECTION_CHANGED = "director_projection_changed";
const char* Director::EVENT_BEFORE_DRAW = "director_before_draw";
const char* Director::EVENT_AFTER_DRAW = "director_after_draw";
const char* Director::EVENT_AFTER_VISIT = "director_after_visit";
const char* Director::EVENT_BEFORE_UPDATE = "director_before_update";
const char* Director::EVENT_AFTER_UPDATE = "director_after_update";
const char* Director::EVENT_RESET = "director_reset";

bool Director::s_keepProcessAlive = false;

// Creation takes no lock, so the first call must come from the main thread; other threads ask
// getInstanceIfExists. The release store pairs with the acquire load, so a thread that sees the
// pointer also sees the constructed object, though perhaps not yet what init adds.
Director* Director::getInstance()
{
    Director* director = s_sharedDirector.load(std::memory_order_acquire);
    if (!director)
    {
        director = new (std::nothrow) Director();
        // Stored before init, so objects made during init already find the director.
        s_sharedDirector.store(director, std::memory_order_release);
        director->init();
    }
    return director;
}

Director* Director::getInstanceIfExists()
{
    return s_sharedDirector.load(std::memory_order_acquire);
}

Director::Director() = default;

bool Director::init()
{
    // Runs first because it sets the projection kind and the frame interval that later steps read,
    // such as setProjection once a view arrives.
    applyConfiguration();

    _scenesStack.reserve(15);
    _lastUpdate = std::chrono::steady_clock::now();

    _console = new (std::nothrow) Console();
    _scheduler = new (std::nothrow) Scheduler();
    _actionManager = new (std::nothrow) ActionManager();
    // The action manager is driven as an ordinary scheduler client. reset unschedules everything,
    // so restart has to repeat this call.
    _scheduler->scheduleUpdate(_actionManager, Scheduler::PRIORITY_SYSTEM, false);

    _eventDispatcher = new (std::nothrow) EventDispatcher();

    // Made once and dispatched again every frame; all but the reset event carry the director.
    auto makeEvent = [this](const char* name)
    {
        auto* event = new EventCustom(name);
        event->setUserData(this);
        return event;
    };
    _beforeSetNextScene = makeEvent(EVENT_BEFORE_SET_NEXT_SCENE);
    _afterSetNextScene = makeEvent(EVENT_AFTER_SET_NEXT_SCENE);
    _eventAfterDraw = makeEvent(EVENT_AFTER_DRAW);
    _eventBeforeDraw = makeEvent(EVENT_BEFORE_DRAW);
    _eventAfterVisit = makeEvent(EVENT_AFTER_VISIT);
    _eventBeforeUpdate = makeEvent(EVENT_BEFORE_UPDATE);
    _eventAfterUpdate = makeEvent(EVENT_AFTER_UPDATE);
    _eventProjectionChanged = makeEvent(EVENT_PROJECTION_CHANGED);
    // Made without the helper because this event carries no user data; its listeners must not
    // expect a director pointer.
    _eventResetDirector = new EventCustom(EVENT_RESET);

    createTextureCache();
    // Puts the base matrix on each stack. Until this has run, top() on them is undefined, so it
    // must come before anything that loads or reads a matrix.
    initMatrixStacks();

    _renderer = new (std::nothrow) Renderer();
    RenderState::StateBlock::initialize();
    return true;
}

// Normally reached through purge, whose reset has already cleared the running scene and the
// notification node. The checks here cover a director destroyed without that. Unless
// s_keepProcessAlive is set, the destructor does not return: it ends the process with status 0.
Director::~Director()
{
    if (_console)
    {
        // The listener thread uses the director and its scheduler, so it has to stop before any
        // member is released.
        _console->stopListening();
    }
    releaseStatsLabels();
    if (_runningScene)
    {
        _runningScene->release();
    }
    if (_notificationNode)
    {
        _notificationNode->release();
    }
    if (_scheduler)
    {
        _scheduler->release();
    }
    if (_actionManager)
    {
        // Entries retain their nodes and nodes retain the manager: let go of the nodes first.
        _actionManager->removeAllActions();
        _actionManager->release();
    }
    for (EventCustom* event :
         {_beforeSetNextScene, _afterSetNextScene, _eventAfterDraw, _eventBeforeDraw, _eventAfterVisit,
          _eventBeforeUpdate, _eventAfterUpdate, _eventProjectionChanged, _eventResetDirector})
    {
        if (event)
        {
            event->release();
        }
    }
    delete _renderer;
    delete _console;
    if (_eventDispatcher)
    {
        _eventDispatcher->release();
    }
    Configuration::destroyInstance();
    ObjectFactory::destroyInstance();

    // From here getInstanceIfExists gives null, while a call to getInstance would build a new
    // director.
    s_sharedDirector.store(nullptr, std::memory_order_release);
    ScriptEngineManager::destroyInstance();

    // Ending the director ends the program; the test teardown keeps the process alive instead.
    if (!s_keepProcessAlive)
    {
        std::exit(0);
    }
}

void Director::applyConfiguration()
{
    Configuration* conf = Configuration::getInstance();

    const double fps = conf->getValue("kite.fps", Value(60)).asDouble();
    // Frames per second become seconds per frame: 60 gives about 0.0167. Both fields start equal
    // so that the saved interval is valid before the first pause.
    _oldAnimationInterval = _animationInterval = static_cast<float>(1.0 / fps);

    _displayStats = conf->getValue("kite.display_fps", Value(false)).asBool();

    const std::string projection = conf->getValue("kite.gl.projection", Value("3d")).asString();
    // A string that matches none of the three leaves _projection as it was, which is 3D on a new
    // director.
    if (projection == "3d")
    {
        _projection = Projection::_3D;
    }
    else if (projection == "2d")
    {
        _projection = Projection::_2D;
    }
    else if (projection == "custom")
    {
        _projection = Projection::CUSTOM;
    }

    // The same rule holds here: an unknown format name leaves the texture default unchanged.
    const std::string pixelFormat =
        conf->getValue("kite.texture.pixel_format_for_png", Value("rgba8888")).asString();
    if (pixelFormat == "rgba8888")
    {
        Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA8888);
    }
    else if (pixelFormat == "rgba4444")
    {
        Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA4444);
    }
    else if (pixelFormat == "rgba5551")
    {
        Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGB5A1);
    }

    Image::setPVRImagesHavePremultipliedAlpha(
        conf->getValue("kite.texture.pvrv2_has_alpha_premultiplied", Value(false)).asBool());
}

void Director::setOpenGLView(GLView* openGLView)
{
    if (_openGLView == openGLView)
    {
        return;
    }
    Configuration::getInstance()->gatherGPUInfo();

    // The new view is retained before the old one is released, so the director holds its reference
    // before anything is let go. Null is allowed and just drops the current view, leaving the last
    // window size in place.
    if (openGLView)
    {
        openGLView->retain();
    }
    if (_openGLView)
    {
        _openGLView->release();
    }
    _openGLView = openGLView;
    if (!_openGLView)
    {
        return;
    }

    // The size has to be known before applyGLDefaults, because setProjection returns without doing
    // anything while either dimension is zero.
    _winSizeInPoints = _openGLView->getDesignResolutionSize();
    _isStatusLabelUpdated = true;
    applyGLDefaults();
    _renderer->initGLView();
    _eventDispatcher->setEnabled(true);
}

void Director::updateWinSizeFromView(GLView* view)
{
    _winSizeInPoints = view->getDesignResolutionSize();
    _isStatusLabelUpdated = true;
    // The kind of projection stays the same, but its matrices and the viewport depend on the
    // window size and must be rebuilt. Listeners get the projection-changed event as well.
    setProjection(_projection);
}

void Director::applyGLDefaults()
{
    // Premultiplied alpha.
    GLStateCache::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    _renderer->setDepthTest(false);
    // Goes through setProjection even though the kind is unchanged, since that call also sets the
    // viewport and loads the matrices.
    setProjection(_projection);
}

// A running animation is stopped and started again because startAnimation is what hands the
// interval to the application. This also makes the next frame's delta zero. While stopped, the
// value is just stored and takes effect at the next start.
void Director::setAnimationInterval(float interval)
{
    _animationInterval = interval;
    if (!_invalid)
    {
        stopAnimation();
        startAnimation();
    }
}

void Director::setContentScaleFactor(float scaleFactor)
{
    if (scaleFactor != _contentScaleFactor)
    {
        _contentScaleFactor = scaleFactor;
        _isStatusLabelUpdated = true;
    }
}

// Replaces the top of projection stack 0 and of the model-view stack, so a call between a push and
// its pop lasts only until that pop. With a zero-sized window nothing changes: the requested kind
// is not remembered and no event is sent.
void Director::setProjection(Projection projection)
{
    const Size size = _winSizeInPoints;
    if (size.width == 0 || size.height == 0)
    {
        return;
    }

    if (_openGLView)
    {
        _openGLView->setViewPortInPoints(0, 0, size.width, size.height);
    }

    switch (projection)
    {
    case Projection::_2D:
    {
        Mat4 orthoMatrix;
        // Maps one unit to one design point with the origin at the bottom left; depths from -1024
        // to 1024 are visible.
        Mat4::createOrthographicOffCenter(0, size.width, 0, size.height, -1024, 1024, &orthoMatrix);
        loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, orthoMatrix);
        loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        break;
    }
    case Projection::_3D:
    {
        const float zeye = getZEye();
        Mat4 matrixPerspective;
        Mat4 matrixLookup;
        // The far plane lies half a window height behind the plane z = 0. For a height of 640,
        // zeye is about 554 and the far distance about 874, so nodes may recede by up to 320
        // before they are clipped.
        Mat4::createPerspective(60, size.width / size.height, 10, zeye + size.height / 2, &matrixPerspective);
        const Vec3 eye(size.width / 2, size.height / 2, zeye);
        const Vec3 center(size.width / 2, size.height / 2, 0.0f);
        const Vec3 up(0.0f, 1.0f, 0.0f);
        Mat4::createLookAt(eye, center, up, &matrixLookup);
        // The camera transform is folded into the projection matrix, which leaves the model-view
        // stack at identity for the nodes' own transforms.
        loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, matrixPerspective * matrixLookup);
        loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        break;
    }
    default:
        // Custom: whoever chose it sets the matrices.
        break;
    }

    _projection = projection;
    // Sent last, so listeners see the new matrices and getProjection already returns the new kind.
    // For a custom projection this is the moment to load its matrices.
    _eventDispatcher->dispatchEvent(_eventProjectionChanged);
}

// Half the height divided by tan(30 degrees), the distance that makes the plane z = 0 fill the
// view: a height of 640 gives about 554.
float Director::getZEye() const
{
    return _winSizeInPoints.height / kZEyeDivisor;
}

Size Director::getWinSizeInPixels() const
{
    return Size(_winSizeInPoints.width * _contentScaleFactor, _winSizeInPoints.height * _contentScaleFactor);
}

Size Director::getVisibleSize() const
{
    return _openGLView ? _openGLView->getVisibleSize() : Size::ZERO;
}

Vec2 Director::getVisibleOrigin() const
{
    return _openGLView ? _openGLView->getVisibleOrigin() : Vec2::ZERO;
}

// Matrix stacks

void Director::initMatrixStacks()
{
    while (!_modelViewMatrixStack.empty())
    {
        _modelViewMatrixStack.pop();
    }
    _projectionMatrixStackList.clear();
    while (!_textureMatrixStack.empty())
    {
        _textureMatrixStack.pop();
    }

    // Each stack keeps one identity matrix at the bottom, so top() is valid as long as pushes and
    // pops are paired. The projection list starts with a single stack, index 0.
    _modelViewMatrixStack.push(Mat4::IDENTITY);
    MatrixStack projectionMatrixStack;
    projectionMatrixStack.push(Mat4::IDENTITY);
    _projectionMatrixStackList.push_back(projectionMatrixStack);
    _textureMatrixStack.push(Mat4::IDENTITY);
}

void Director::resetMatrixStacks()
{
    initMatrixStacks();
}

// Pushes a copy of the top, so a following loadMatrix changes just the copy and popMatrix brings
// the earlier matrix back.
void Director::pushMatrix(MATRIX_STACK_TYPE type)
{
    switch (type)
    {
    case MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW:
        _modelViewMatrixStack.push(_modelViewMatrixStack.top());
        break;
    case MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION:
        pushProjectionMatrix(0);
        break;
    case MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE:
        _textureMatrixStack.push(_textureMatrixStack.top());
        break;
    }
}

void Director::pushProjectionMatrix(size_t index)
{
    if (index < _projectionMatrixStackList.size())
    {
        _projectionMatrixStackList[index].push(_projectionMatrixStackList[index].top());
    }
}

// Each pop must answer an earlier push. Popping the base matrix would empty the stack, and the
// next top() would be undefined.
void Director::popMatrix(MATRIX_STACK_TYPE type)
{
    switch (type)
    {
    case MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW:
        _modelViewMatrixStack.pop();
        break;
    case MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION:
        popProjectionMatrix(0);
        break;
    case MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE:
        _textureMatrixStack.pop();
        break;
    }
}

void Director::popProjectionMatrix(size_t index)
{
    if (index < _projectionMatrixStackList.size())
    {
        _projectionMatrixStackList[index].pop();
    }
}

void Director::loadIdentityMatrix(MATRIX_STACK_TYPE type)
{
    loadMatrix(type, Mat4::IDENTITY);
}

void Director::loadMatrix(MATRIX_STACK_TYPE type, const Mat4& mat)
{
    switch (type)
    {
    case MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW:
        // Overwrites the top in place; the depth is unchanged, so this needs no pop of its own.
        _modelViewMatrixStack.top() = mat;
        break;
    case MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION:
        loadProjectionMatrix(mat, 0);
        break;
    case MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE:
        _textureMatrixStack.top() = mat;
        break;
    }
}

void Director::loadProjectionMatrix(const Mat4& mat, size_t index)
{
    if (index < _projectionMatrixStackList.size())
    {
        _projectionMatrixStackList[index].top() = mat;
    }
}

// The reference points into the stack's vector. A later push may move that storage, so copy the
// matrix if it has to outlive the next push.
const Mat4& Director::getMatrix(MATRIX_STACK_TYPE type) const
{
    switch (type)
    {
    case MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION:
        return getProjectionMatrix(0);
    case MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE:
        return _textureMatrixStack.top();
    default:
        return _modelViewMatrixStack.top();
    }
}

const Mat4& Director::getProjectionMatrix(size_t index) const
{
    // An index out of range falls back to stack 0, because a reference must be returned; the push,
    // pop and load methods ignore such an index instead.
    return _projectionMatrixStackList[index < _projectionMatrixStackList.size() ? index : 0].top();
}

Mat4 Director::getWorldToClipTransform() const
{
    return getProjectionMatrix(0) * _modelViewMatrixStack.top();
}

// Takes the point into clip space and back through the inverse of the current projection and
// model-view matrices, so the result depends on what is on top of the stacks at the time of the
// call.
Vec2 Director::convertToGL(const Vec2& uiPoint)
{
    const Mat4 transform = getWorldToClipTransform();
    const Mat4 transformInv = transform.inverted();

    // The clip-space depth of the plane z = 0.
    const float zClip = transform.m[14] / transform.m[15];

    const Size glSize = _openGLView ? _openGLView->getDesignResolutionSize() : _winSizeInPoints;
    // Scales both axes to -1..1 and flips y, since the input grows downwards. In a 960 x 640 view,
    // (0, 0) becomes (-1, 1), the top left corner, and (480, 320) becomes (0, 0).
    const Vec4 clipCoord(2.0f * uiPoint.x / glSize.width - 1.0f, 1.0f - 2.0f * uiPoint.y / glSize.height,
                         zClip, 1.0f);
    Vec4 glCoord;
    transformInv.transformVec4(clipCoord, &glCoord);
    // Under a perspective projection the inverse yields w other than 1; dividing by it gives the
    // actual point.
    return Vec2(glCoord.x / glCoord.w, glCoord.y / glCoord.w);
}

// Scenes

void Director::runWithScene(Scene* scene)
{
    if (!scene)
    {
        log("Director::runWithScene: the scene must not be null");
        return;
    }
    // The scene is only queued here. It is entered by switchToNextScene, during the next frame
    // that drawScene draws.
    pushScene(scene);
    startAnimation();
}

void Director::pushScene(Scene* scene)
{
    if (!scene)
    {
        log("Director::pushScene: the scene must not be null");
        return;
    }
    // The scene being covered stays on the stack, so the switch must not call its cleanup.
    _sendCleanupToScene = false;
    scene->retain();
    _scenesStack.push_back(scene);
    // Not retained: _nextScene borrows the reference that the stack has just taken.
    _nextScene = scene;
}

void Director::replaceScene(Scene* scene)
{
    if (!scene)
    {
        log("Director::replaceScene: the scene must not be null");
        return;
    }
    // With nothing running there is nothing to replace, so the scene becomes a new stack entry and
    // the animation is started.
    if (_runningScene == nullptr)
    {
        runWithScene(scene);
        return;
    }
    if (scene == _nextScene)
    {
        return;
    }
    if (_nextScene)
    {
        // Abandon the pending scene: it never runs.
        if (_nextScene->isRunning())
        {
            _nextScene->onExit();
        }
        _nextScene->cleanup();
        _nextScene = nullptr;
    }

    _sendCleanupToScene = true;
    // Retained before the old entry is released, so replacing the top scene with itself cannot
    // drop its last reference.
    scene->retain();
    if (_scenesStack.empty())
    {
        _scenesStack.push_back(scene);
    }
    else
    {
        Scene* old = _scenesStack.back();
        _scenesStack.back() = scene;
        // This is the stack's reference only. A scene still on screen lives on through the one
        // switchToNextScene took, until the switch is made.
        old->release();
    }
    _nextScene = scene;
}

// Runs with _nextScene set. From plain scene A to B, A gets its exit calls and B its enter calls.
// From A to a transition, A gets no exit calls here and the transition is entered. From a
// transition to B, the transition exits and B gets no enter calls here.
void Director::switchToNextScene()
{
    _eventDispatcher->dispatchEvent(_beforeSetNextScene);

    const bool runningIsTransition = dynamic_cast<TransitionScene*>(_runningScene) != nullptr;
    const bool newIsTransition = dynamic_cast<TransitionScene*>(_nextScene) != nullptr;

    // A transition scene makes the exit and enter calls of the scenes it moves between itself.
    if (!newIsTransition && _runningScene)
    {
        _runningScene->onExitTransitionDidStart();
        _runningScene->onExit();
        // True after replaceScene, whose old scene has left the stack, and false after pushScene,
        // whose old scene remains there.
        if (_sendCleanupToScene)
        {
            _runningScene->cleanup();
        }
    }
    if (_runningScene)
    {
        _runningScene->release();
    }
    _runningScene = _nextScene;
    // The running scene has a reference of its own beside the stack's, so replaceScene can take it
    // off the stack while it is still being drawn.
    _runningScene->retain();
    // Cleared before onEnter, so that a scene which calls replaceScene or pushScene while being
    // entered queues its successor for the next frame instead of having it wiped.
    _nextScene = nullptr;

    if (!runningIsTransition)
    {
        _runningScene->onEnter();
        _runningScene->onEnterTransitionDidFinish();
    }

    _eventDispatcher->dispatchEvent(_afterSetNextScene);
}

// Running

void Director::startAnimation()
{
    _lastUpdate = std::chrono::steady_clock::now();
    _invalid = false;
    // The calling thread becomes the engine thread that isEngineThread tests against, so call this
    // from the thread that runs the main loop.
    _engineThreadId = std::this_thread::get_id();
    // Tests and tools run a director with no application object: then no display link takes the interval.
    if (Application* application = Application::getInstance())
    {
        application->setAnimationInterval(_animationInterval);
    }
    // The time spent stopped is not a frame's worth of time.
    _nextDeltaTimeZero = true;
}

void Director::stopAnimation()
{
    // Just sets a flag. The main loop may still be called, and then it runs queued functions
    // without drawing.
    _invalid = true;
}

void Director::pause()
{
    if (_paused)
    {
        return;
    }
    // Saved first, because setAnimationInterval overwrites the current interval. The early return
    // keeps a second pause from saving the slow interval as the one to restore.
    _oldAnimationInterval = _animationInterval;
    // Keep drawing, slowly, to save power.
    setAnimationInterval(1.0f / 4.0f);
    _paused = true;
}

void Director::resume()
{
    if (!_paused)
    {
        return;
    }
    setAnimationInterval(_oldAnimationInterval);
    _paused = false;
    _deltaTime = 0;
    // Also needed when the animation is stopped: setAnimationInterval then skips startAnimation,
    // which would otherwise have set this flag.
    _nextDeltaTimeZero = true;
}

// Only sets a flag, since the caller may be inside a scene callback of the current frame. That
// frame finishes, and the teardown starts in the next mainLoop call.
void Director::end()
{
    _purgeDirectorInNextLoop = true;
}

void Director::mainLoopWithDelta(float dt)
{
    _deltaTime = dt;
    // Never set back, so from the first such call on, computeDeltaTime no longer measures the
    // clock itself.
    _deltaTimePassedByCaller = true;
    mainLoop();
}

void Director::mainLoop()
{
    if (_purgeDirectorInNextLoop)
    {
        _purgeDirectorInNextLoop = false;
        // The director may be destroyed when this returns, so nothing after it in this call may
        // use a member.
        purge();
    }
    else if (_restartDirectorInNextLoop)
    {
        _restartDirectorInNextLoop = false;
        restart();
    }
    else if (!_invalid)
    {
        drawScene();
        // Objects autoreleased during the frame are let go here, after drawing has finished with
        // them.
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
    else
    {
        // Stopped: nothing is drawn, but work handed over from other threads still runs, among it
        // what starts the animation again.
        _scheduler->runQueuedFunctions();
    }
}

void Director::computeDeltaTime()
{
    // Takes priority over a delta passed by the caller, so the first frame after a start or resume
    // does not advance time. Resetting _lastUpdate keeps the pause out of the next measured delta
    // too.
    if (_nextDeltaTimeZero)
    {
        _deltaTime = 0;
        _nextDeltaTimeZero = false;
        _lastUpdate = std::chrono::steady_clock::now();
        return;
    }
    // Once the display link has passed a delta, frames drawn directly reuse it.
    if (!_deltaTimePassedByCaller)
    {
        const auto now = std::chrono::steady_clock::now();
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now - _lastUpdate).count();
        // Microseconds to seconds: 16667 becomes 0.016667.
        _deltaTime = static_cast<float>(micros) / 1000000.0f;
        _lastUpdate = now;
    }
    // A caller can pass a negative delta; it is raised to zero so that updates never step
    // backwards.
    _deltaTime = std::max(0.0f, _deltaTime);
}

// One frame, in fixed order: delta time, input, updates, scene switch, visiting, rendering, buffer
// swap. A scene replaced during the update is therefore switched in and drawn in the same frame.
void Director::drawScene()
{
    computeDeltaTime();

    if (_openGLView)
    {
        // Input comes before the updates, so they can react to it in this frame, and it is polled
        // while paused too, which lets a touch resume the game.
        _openGLView->pollInputEvents();
    }

    if (!_paused)
    {
        _eventDispatcher->dispatchEvent(_eventBeforeUpdate);
        _scheduler->update(_deltaTime);
        _eventDispatcher->dispatchEvent(_eventAfterUpdate);
    }
    else
    {
        // Paused: timers and updates wait, but work handed over from other threads (resume among
        // it) still runs.
        _scheduler->runQueuedFunctions();
    }

    _renderer->clear();
    FrameBuffer::clearAll();

    _eventDispatcher->dispatchEvent(_eventBeforeDraw);

    if (_nextScene)
    {
        switchToNextScene();
    }

    // Paired with the pop near the end of the frame, so matrices loaded at this level during the
    // visit do not leak into the next frame.
    pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);

    if (_runningScene)
    {
        _runningScene->stepPhysicsAndNavigation(_deltaTime);
        _renderer->clearDrawStats();
        if (_openGLView)
        {
            _openGLView->submitScene(_runningScene, _renderer);
        }
        _eventDispatcher->dispatchEvent(_eventAfterVisit);
    }

    if (_notificationNode)
    {
        // Visited after the running scene with an identity parent transform, so it does not move
        // with the scene and stays through scene switches.
        _notificationNode->visit(_renderer, Mat4::IDENTITY, 0);
    }

    // A zero-length frame (the first after start or resume) has no rate; 0 rather than infinity.
    _frameRate = _deltaTime > 0.0f ? 1.0f / _deltaTime : 0.0f;

    if (_displayStats)
    {
        // Comes before render, so the overlay belongs to the frame it is drawn over.
        drawStats();
    }

    _renderer->render();

    _eventDispatcher->dispatchEvent(_eventAfterDraw);

    popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);

    _totalFrames++;

    if (_openGLView)
    {
        _openGLView->swapBuffers();
    }

    if (_displayStats)
    {
        calculateMPF();
    }
}

// Teardown

void Director::createTextureCache()
{
    _textureCache = new (std::nothrow) TextureCache();
}

void Director::destroyTextureCache()
{
    if (_textureCache)
    {
        // The loader has to finish before the cache is released, as its reads still use it.
        _textureCache->waitForQuit();
        _textureCache->release();
        _textureCache = nullptr;
    }
}

// Shared by purge and restart. It drops scenes, listeners and caches but keeps the scheduler,
// action manager, dispatcher, renderer and view, which restart goes on using.
void Director::reset()
{
    if (_runningScene)
    {
        // The scene exits and cleans up first, while the scheduler, the dispatcher and the caches
        // it may call are still there.
        _runningScene->onExit();
        _runningScene->cleanup();
        _runningScene->release();
    }
    _runningScene = nullptr;
    // Only forgotten, not released: the pending scene's reference belongs to the stack, which is
    // emptied below.
    _nextScene = nullptr;

    if (_eventDispatcher)
    {
        // Must precede removeAllEventListeners, or no listener would hear of the reset.
        _eventDispatcher->dispatchEvent(_eventResetDirector);
    }

    _scheduler->unscheduleAll();

    if (_eventDispatcher)
    {
        _eventDispatcher->removeAllEventListeners();
    }

    if (_notificationNode)
    {
        _notificationNode->onExit();
        _notificationNode->cleanup();
        _notificationNode->release();
    }
    _notificationNode = nullptr;

    std::vector<Scene*> scenes;
    // The loop walks a local copy, so a scene destructor that reaches the director finds an empty
    // stack and cannot disturb the iteration.
    scenes.swap(_scenesStack);
    for (Scene* scene : scenes)
    {
        scene->release();
    }
    // Leaves the director invalid, so mainLoop draws nothing until startAnimation is called, as
    // restart does at its end.
    stopAnimation();

    releaseStatsLabels();

    FontFNT::purgeCachedData();
    FontAtlasCache::purgeCachedData();
    FontFreeType::shutdownFreeType();
    freePrimitiveDrawState();
    AnimationCache::destroyInstance();
    SpriteFrameCache::destroyInstance();
    GLProgramCache::destroyInstance();
    GLProgramStateCache::destroyInstance();
    // The worker pool's file operations and the texture loader's reads call the file utilities:
    // stop both first. The cache itself goes last.
    WorkerPool::destroyInstance();
    if (_textureCache)
    {
        // destroyTextureCache calls this again at the end, so waitForQuit has to tolerate a second
        // call.
        _textureCache->waitForQuit();
    }
    FileUtils::destroyInstance();
    UserDefault::destroyInstance();
    GLStateCache::invalidate();
    RenderState::StateBlock::finalize();

    destroyTextureCache();
}

void Director::purge()
{
    // The console's listener thread reads the director and queues work on its scheduler: it ends
    // before any of that goes.
    if (_console)
    {
        _console->stopListening();
    }
    reset();
    if (_openGLView)
    {
        // The platform view tears itself down and drops the director's reference.
        _openGLView->end();
        _openGLView = nullptr;
    }
    // Gives up the reference held since construction. If it is the last, the destructor runs and
    // normally ends the process, so no code may follow that uses the director.
    release();
}

void Director::restart()
{
    reset();
    // Rebuilds what init set up and reset took down. The order matters: the texture cache and the
    // action manager's update must be back before the animation starts.
    RenderState::StateBlock::initialize();
    createTextureCache();
    _scheduler->scheduleUpdate(_actionManager, Scheduler::PRIORITY_SYSTEM, false);
    // Releases what the teardown left in the pool, so the first new frame does not start with old
    // objects.
    PoolManager::getInstance()->getCurrentPool()->clear();
    startAnimation();
}

void Director::destroyInstanceForTests()
{
    Director* director = s_sharedDirector.load(std::memory_order_acquire);
    if (!director)
    {
        return;
    }
    // Pending autoreleases first, while the director still exists for their destructors.
    PoolManager::getInstance()->getCurrentPool()->clear();
    // The flag is static because the destructor reads it and the last line clears it after the
    // instance is gone.
    s_keepProcessAlive = true;
    director->purge();
    s_keepProcessAlive = false;
}
} // namespace kite
