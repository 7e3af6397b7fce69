// STAND-IN: delete when the real platform GL view lands (kite/platform/ios/GLViewImpl.h). Until then
// it is the view of headless runs: a fixed frame drawn into whatever framebuffer is current, with
// nothing to present; swaps are only counted.
#pragma once

#include "kite/core/GLView.h"

#include <new>

namespace kite
{
class GLViewImpl : public GLView
{
public:
    static GLViewImpl* create(float frameWidth, float frameHeight)
    {
        auto* view = new (std::nothrow) GLViewImpl();
        if (view)
        {
            view->setFrameSize(frameWidth, frameHeight);
            view->autorelease();
        }
        return view;
    }

    // The director's purge ends the view; the platform view lets go of itself there.
    void end() override { release(); }
    bool isOpenGLReady() override { return true; }
    void swapBuffers() override { ++_swapCount; }
    void setIMEKeyboardState(bool /*open*/) override {}

    int getSwapCount() const { return _swapCount; }

private:
    int _swapCount = 0;
};
} // namespace kite
