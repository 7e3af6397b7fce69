// The platform-neutral half of the view the engine draws into: design resolution and its five
// policies, viewport and scissor conversions, GL context attributes and the fifteen touch slots.
#pragma once

#include "kite/core/events/EventTouch.h"
#include "kite/core/math/Geometry.h"
#include "kite/core/base/Ref.h"
#include "kite/core/math/Vec2.h"

#include <cstdint>
#include <string>

namespace kite
{
class Scene;
class Renderer;

enum class ResolutionPolicy : int32_t
{
    // Each axis scaled on its own; the aspect ratio is not kept.
    EXACT_FIT = 0,
    // One scale, the larger: the design covers the frame and is cropped.
    NO_BORDER = 1,
    // One scale, the smaller: the whole design shows, with borders.
    SHOW_ALL = 2,
    // The height scale for both axes; the design width follows the frame.
    FIXED_HEIGHT = 3,
    // The width scale for both axes; the design height follows the frame.
    FIXED_WIDTH = 4,
    UNKNOWN = 5,
};

struct GLContextAttrs
{
    int redBits;
    int greenBits;
    int blueBits;
    int alphaBits;
    int depthBits;
    int stencilBits;
    int multisamplingCount;
};

class GLView : public Ref
{
public:
    static constexpr int MAX_TOUCHES = EventTouch::MAX_TOUCHES;

    GLView();
    ~GLView() override;

    virtual void end() = 0;
    virtual bool isOpenGLReady() = 0;
    virtual void swapBuffers() = 0;
    virtual void setIMEKeyboardState(bool open) = 0;
    virtual bool windowShouldClose() { return false; }

    // The process-wide attributes the platform view creates its GL surface with.
    static void setGLContextAttrs(GLContextAttrs& glContextAttrs);
    static GLContextAttrs getGLContextAttrs();

    virtual void pollEvents() {}
    virtual void pollInputEvents() { pollEvents(); }

    virtual const Size& getFrameSize() const;
    virtual void setFrameSize(float width, float height);
    virtual void setFrameZoomFactor(float /*zoomFactor*/) {}
    virtual float getFrameZoomFactor() const { return 1.0f; }

    virtual int getRetinaFactor() const { return 1; }
    virtual bool setContentScaleFactor(float /*scaleFactor*/) { return false; }
    virtual float getContentScaleFactor() const { return 1.0f; }
    virtual bool isRetinaDisplay() const { return false; }
    virtual void* getEAGLView() const { return nullptr; }

    virtual Size getVisibleSize() const;
    virtual Vec2 getVisibleOrigin() const;
    virtual Rect getVisibleRect() const;
    virtual Rect getSafeAreaRect() const;

    virtual void setDesignResolutionSize(float width, float height, ResolutionPolicy resolutionPolicy);
    virtual const Size& getDesignResolutionSize() const;

    virtual void setViewPortInPoints(float x, float y, float w, float h);
    virtual void setScissorInPoints(float x, float y, float w, float h);
    virtual bool isScissorEnabled();
    virtual Rect getScissorRect() const;

    virtual void setViewName(const std::string& viewname) { _viewName = viewname; }
    const std::string& getViewName() const { return _viewName; }

    // Platform touches: identities are the platform's, positions frame pixels from the top left.
    virtual void handleTouchesBegin(int num, intptr_t ids[], float xs[], float ys[]);
    virtual void handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[]);
    virtual void handleTouchesMoveWithForce(int num, intptr_t ids[], float xs[], float ys[], float fs[],
                                            float ms[]);
    virtual void handleTouchesEnd(int num, intptr_t ids[], float xs[], float ys[]);
    virtual void handleTouchesCancel(int num, intptr_t ids[], float xs[], float ys[]);

    const Rect& getViewPortRect() const { return _viewPortRect; }
    float getScaleX() const { return _scaleX; }
    float getScaleY() const { return _scaleY; }
    ResolutionPolicy getResolutionPolicy() const { return _resolutionPolicy; }

    // Asks the scene to render itself into the renderer's queues; the director calls it once a frame.
    void submitScene(Scene* scene, Renderer* renderer);

protected:
    void updateDesignResolutionSize();
    void handleTouchesEndOrCancel(EventTouch::EventCode eventCode, int num, intptr_t ids[], float xs[],
                                  float ys[]);

    Size _screenSize;
    Size _designResolutionSize;
    Rect _viewPortRect;
    std::string _viewName;
    float _scaleX = 1.0f;
    float _scaleY = 1.0f;
    ResolutionPolicy _resolutionPolicy = ResolutionPolicy::UNKNOWN;
};
} // namespace kite
