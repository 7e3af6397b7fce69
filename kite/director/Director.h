// The process-wide director: owns the per-frame machinery (scheduler, action manager, event
// dispatcher, renderer, texture cache, console), runs one scene at a time from the main loop and
// keeps the matrix stacks that nodes push while they are visited.
#pragma once

#include "kite/core/base/Ref.h"
#include "kite/core/math/Geometry.h"
#include "kite/core/math/Mat4.h"
#include "kite/core/math/Vec2.h"

#include <chrono>
#include <cstdint>
#include <stack>
#include <thread>
#include <vector>

namespace kite
{
class ActionManager;
class Console;
class EventCustom;
class EventDispatcher;
class GLView;
class LabelAtlas;
class Node;
class Renderer;
class Scene;
class Scheduler;
class TextureCache;

enum class MATRIX_STACK_TYPE : int
{
    MATRIX_STACK_MODELVIEW = 0,
    MATRIX_STACK_PROJECTION = 1,
    MATRIX_STACK_TEXTURE = 2,
};

class Director : public Ref
{
public:
    static const char* EVENT_BEFORE_SET_NEXT_SCENE;
    static const char* EVENT_AFTER_SET_NEXT_SCENE;
    static const char* EVENT_PROJECTION_CHANGED;
    static const char* EVENT_BEFORE_DRAW;
    static const char* EVENT_AFTER_DRAW;
    static const char* EVENT_AFTER_VISIT;
    static const char* EVENT_BEFORE_UPDATE;
    static const char* EVENT_AFTER_UPDATE;
    static const char* EVENT_RESET;

    enum class Projection : int32_t
    {
        _2D = 0,
        _3D = 1,
        CUSTOM = 2,
        DEFAULT = _3D,
    };

    static Director* getInstance();
    // The director when one exists, without creating it; safe from any thread.
    static Director* getInstanceIfExists();

    Director();
    ~Director() override;
    bool init();

    Scene* getRunningScene() const { return _runningScene; }
    float getAnimationInterval() const { return _animationInterval; }
    void setAnimationInterval(float interval);
    bool isDisplayStats() const { return _displayStats; }
    // The statistics overlay's labels (frame rate, draw calls, vertices); null until it first draws.
    LabelAtlas* getFPSLabel() const { return _FPSLabel; }
    LabelAtlas* getDrawnBatchesLabel() const { return _drawnBatchesLabel; }
    LabelAtlas* getDrawnVerticesLabel() const { return _drawnVerticesLabel; }
    void setDisplayStats(bool displayStats) { _displayStats = displayStats; }
    float getFrameRate() const { return _frameRate; }

    GLView* getOpenGLView() const { return _openGLView; }
    void setOpenGLView(GLView* openGLView);
    void setGLView(GLView* view) { setOpenGLView(view); }

    TextureCache* getTextureCache() const { return _textureCache; }

    bool isPaused() const { return _paused; }
    unsigned int getTotalFrames() const { return _totalFrames; }

    Projection getProjection() const { return _projection; }
    void setProjection(Projection projection);

    bool isSendCleanupToScene() const { return _sendCleanupToScene; }
    Node* getNotificationNode() const { return _notificationNode; }

    const Size& getWinSize() const { return _winSizeInPoints; }
    Size getWinSizeInPixels() const;
    Size getVisibleSize() const;
    Vec2 getVisibleOrigin() const;
    float getZEye() const;

    // View coordinates (origin top left, design units) to GL coordinates (origin bottom left).
    Vec2 convertToGL(const Vec2& point);

    void runWithScene(Scene* scene);
    void pushScene(Scene* scene);
    void replaceScene(Scene* scene);

    // Asks the next main-loop pass to purge the director, which ends the process with status 0.
    void end();
    void pause();
    void resume();
    void restart();
    void stopAnimation();
    void startAnimation();
    bool isValid() const { return !_invalid; }

    void drawScene();
    // Called by the display link with the time between its ticks.
    void mainLoop();
    void mainLoopWithDelta(float dt);

    void setContentScaleFactor(float scaleFactor);
    float getContentScaleFactor() const { return _contentScaleFactor; }

    Scheduler* getScheduler() const { return _scheduler; }
    ActionManager* getActionManager() const { return _actionManager; }
    EventDispatcher* getEventDispatcher() const { return _eventDispatcher; }
    Renderer* getRenderer() const { return _renderer; }
    Console* getConsole() const { return _console; }
    float getDeltaTime() const { return _deltaTime; }

    void pushMatrix(MATRIX_STACK_TYPE type);
    void pushProjectionMatrix(size_t index);
    void popMatrix(MATRIX_STACK_TYPE type);
    void popProjectionMatrix(size_t index);
    void loadIdentityMatrix(MATRIX_STACK_TYPE type);
    void loadMatrix(MATRIX_STACK_TYPE type, const Mat4& mat);
    // pushMatrix then loadMatrix on the model-view stack, and its pop, in one inline step each:
    // every node does both on every visit.
    void pushModelViewMatrix(const Mat4& mat) { _modelViewMatrixStack.push(mat); }
    void popModelViewMatrix() { _modelViewMatrixStack.pop(); }
    void loadProjectionMatrix(const Mat4& mat, size_t index);
    const Mat4& getMatrix(MATRIX_STACK_TYPE type) const;
    const Mat4& getProjectionMatrix(size_t index) const;
    void resetMatrixStacks();
    size_t getProjectionStackCount() const { return _projectionMatrixStackList.size(); }

    const std::thread::id& getEngineThreadId() const { return _engineThreadId; }
    bool isEngineThread() const { return std::this_thread::get_id() == _engineThreadId; }

    // The window size follows the view's design resolution; the view calls this when it changes.
    void updateWinSizeFromView(GLView* view);

    // Tears the engine down like the purge does but keeps the process alive, so tests can run many
    // directors in one process: the next getInstance makes a fresh one.
    static void destroyInstanceForTests();

protected:
    void reset();
    void purge();
    void computeDeltaTime();
    void switchToNextScene();
    void applyConfiguration();
    void applyGLDefaults();
    void createTextureCache();
    void destroyTextureCache();
    void initMatrixStacks();
    Mat4 getWorldToClipTransform() const;

    // The statistics overlay: three character-map labels in the bottom-left corner with the frame
    // rate and time per frame, the draw calls and the vertices of the frame.
    void drawStats();
    void createStatsLabels();
    void releaseStatsLabels();
    // Smooths the time per frame the overlay shows; once a frame while statistics are shown.
    void calculateMPF();

    bool _purgeDirectorInNextLoop = false;
    bool _restartDirectorInNextLoop = false;

    // On vectors: they keep their storage when popped, so pushing while visiting a tree allocates
    // only the first time a depth is reached (a deque frees and allocates blocks as it goes).
    using MatrixStack = std::stack<Mat4, std::vector<Mat4>>;
    MatrixStack _modelViewMatrixStack;
    std::vector<MatrixStack> _projectionMatrixStackList;
    MatrixStack _textureMatrixStack;

    Scheduler* _scheduler = nullptr;
    ActionManager* _actionManager = nullptr;
    EventDispatcher* _eventDispatcher = nullptr;
    EventCustom* _eventProjectionChanged = nullptr;
    EventCustom* _eventBeforeDraw = nullptr;
    EventCustom* _eventAfterDraw = nullptr;
    EventCustom* _eventAfterVisit = nullptr;
    EventCustom* _eventBeforeUpdate = nullptr;
    EventCustom* _eventAfterUpdate = nullptr;
    EventCustom* _eventResetDirector = nullptr;
    EventCustom* _beforeSetNextScene = nullptr;
    EventCustom* _afterSetNextScene = nullptr;

    float _deltaTime = 0.0f;
    bool _deltaTimePassedByCaller = false;

    GLView* _openGLView = nullptr;
    TextureCache* _textureCache = nullptr;

    float _animationInterval = 1.0f / 60;
    float _oldAnimationInterval = 1.0f / 60;

    bool _displayStats = false;
    float _frameRate = 0.0f;
    // The overlay's counts: time and frames since its frame-rate text changed, the smoothed time per
    // frame, and its labels (one reference each).
    float _accumDt = 0.0f;
    unsigned int _frames = 0;
    float _secondsPerFrame = 1.0f;
    LabelAtlas* _FPSLabel = nullptr;
    LabelAtlas* _drawnBatchesLabel = nullptr;
    LabelAtlas* _drawnVerticesLabel = nullptr;

    bool _paused = false;
    unsigned int _totalFrames = 0;

    Scene* _runningScene = nullptr;
    Scene* _nextScene = nullptr;
    bool _sendCleanupToScene = false;
    // The scenes pushed so far; each holds one reference.
    std::vector<Scene*> _scenesStack;

    std::chrono::steady_clock::time_point _lastUpdate;
    bool _nextDeltaTimeZero = false;
    Projection _projection = Projection::DEFAULT;
    Size _winSizeInPoints;
    float _contentScaleFactor = 1.0f;
    Node* _notificationNode = nullptr;
    Renderer* _renderer = nullptr;
    Console* _console = nullptr;
    bool _isStatusLabelUpdated = true;
    std::thread::id _engineThreadId;
    bool _invalid = false;

    // Set while a test tears the director down: the destructor then returns instead of ending the process.
    static bool s_keepProcessAlive;
};
} // namespace kite
