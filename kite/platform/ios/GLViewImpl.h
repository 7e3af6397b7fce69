// The engine's GL view on the device: binds the platform-neutral GLView to one EAGL view, which it
// creates or adopts; presents through it, opens the keyboard, reports the content scale and the safe
// area, and turns the GL context attributes into the formats new EAGL views are made with.
#pragma once

#include "kite/core/GLView.h"
#include "kite/renderer/GLFunctions.h"

#include <memory>
#include <string>

namespace kite
{
class KTEAGLView;

class GLViewImpl : public GLView
{
public:
    // Wraps a view made elsewhere (the root view controller's); screen and design size become its
    // pixel size. Autoreleased; null when allocation fails.
    static GLViewImpl* createWithEAGLView(const std::shared_ptr<KTEAGLView>& eaglView);
    // Makes its own full-screen EAGL view. The name is not used. Autoreleased; null on failure.
    static GLViewImpl* create(const std::string& viewName);

    bool initWithFullScreen(const std::string& viewName);
    bool initWithRect(const std::string& viewName, const Rect& rect, float frameZoomFactor);

    // The GL context attributes as EAGL formats: 8/8/8/8 gives RGBA8 and 5/6/5/0 RGB565 (anything else
    // keeps the colour format); depth 24 with stencil 8 gives depth-stencil and 0/0 no depth buffer
    // (anything else keeps the depth format); the multisampling count is copied.
    static void convertContextAttrs();
    static const std::string& getPixelFormat();
    static GLenum getDepthFormat();
    static int getMultisamplingCount();
    // Back to the start-up formats (RGB565, GL_DEPTH_COMPONENT16, no multisampling), for tests.
    static void resetContextFormats();

    void end() override;
    bool isOpenGLReady() override;
    void swapBuffers() override;
    void setIMEKeyboardState(bool open) override;
    bool setContentScaleFactor(float contentScaleFactor) override;
    float getContentScaleFactor() const override;
    bool isRetinaDisplay() const override;
    void* getEAGLView() const override;
    Rect getSafeAreaRect() const override;

    KTEAGLView* getKTEAGLView() const;

private:
    GLViewImpl() = default;
    bool initWithEAGLView(const std::shared_ptr<KTEAGLView>& eaglView);

    // A plain reference: the view belongs to the view hierarchy. The view this object made itself is
    // also held here until end().
    std::weak_ptr<KTEAGLView> _eaglView;
    std::shared_ptr<KTEAGLView> _ownedView;
};
} // namespace kite
