// The EAGL view: surface set-up, layout, present and touch forwarding.
#include "kite/platform/ios/KTEAGLView.h"

#include "kite/director/Director.h"
#include "kite/core/GLView.h"
#include "kite/core/Log.h"
#include "kite/platform/ios/KTES2Renderer.h"
#include "oskit/eagl/EAGLContext.h"
#include "oskit/foundation/NSObject.h"
#include "oskit/foundation/NSRunLoop.h"
#include "oskit/quartzcore/CALayer.h"
#include "oskit/uikit/UIScreen.h"
#include "oskit/uikit/UITouch.h"

#include <cstdlib>

namespace kite
{
namespace
{
// Whether the device reports touch force (system version 9 and later).
bool systemReportsForce()
{
    return std::atof(oskit::UIDevice::currentDevice().systemVersion().c_str()) >= 9.0;
}
} // namespace

std::shared_ptr<KTEAGLView> KTEAGLView::viewWithFrame(const oskit::CGRect& frame)
{
    return viewWithFrame(frame, oskit::kEAGLColorFormatRGB565, 0, false, nullptr, false, 0);
}

std::shared_ptr<KTEAGLView> KTEAGLView::viewWithFrame(const oskit::CGRect& frame,
                                                      const std::string& pixelFormat)
{
    return viewWithFrame(frame, pixelFormat, 0, false, nullptr, false, 0);
}

std::shared_ptr<KTEAGLView> KTEAGLView::viewWithFrame(const oskit::CGRect& frame,
                                                      const std::string& pixelFormat, GLenum depthFormat)
{
    return viewWithFrame(frame, pixelFormat, depthFormat, false, nullptr, false, 0);
}

std::shared_ptr<KTEAGLView> KTEAGLView::viewWithFrame(const oskit::CGRect& frame,
                                                      const std::string& pixelFormat, GLenum depthFormat,
                                                      bool preserveBackbuffer,
                                                      oskit::EAGLSharegroup* sharegroup, bool multiSampling,
                                                      unsigned numberOfSamples)
{
    std::shared_ptr<KTEAGLView> view(new KTEAGLView());
    if (!view->initWithFrame(frame, pixelFormat, depthFormat, preserveBackbuffer, sharegroup, multiSampling,
                             numberOfSamples))
    {
        return nullptr;
    }
    return view;
}

KTEAGLView::~KTEAGLView() = default;

std::unique_ptr<oskit::CALayer> KTEAGLView::makeBackingLayer()
{
    return std::make_unique<oskit::CAEAGLLayer>();
}

bool KTEAGLView::initWithFrame(const oskit::CGRect& frame, const std::string& pixelFormat, GLenum depthFormat,
                               bool preserveBackbuffer, oskit::EAGLSharegroup* sharegroup, bool multiSampling,
                               unsigned numberOfSamples)
{
    UIView::initWithFrame(frame);
    isUseUITextField = true;
    pixelformat_ = pixelFormat;
    depthFormat_ = depthFormat;
    multiSampling_ = multiSampling;
    requestedSamples_ = numberOfSamples;
    preserveBackbuffer_ = preserveBackbuffer;
    if (!setupSurfaceWithSharegroup(sharegroup))
    {
        return false;
    }
    originalRect_ = frame;
    setContentScaleFactor(oskit::UIScreen::mainScreen().scale());
    return true;
}

bool KTEAGLView::setupSurfaceWithSharegroup(oskit::EAGLSharegroup* sharegroup)
{
    auto* eaglLayer = static_cast<oskit::CAEAGLLayer*>(layer());
    eaglLayer->setOpaque(true);
    eaglLayer->setDrawableProperties(oskit::NSDictionary{
        {oskit::kEAGLDrawablePropertyRetainedBacking, oskit::NSNumber::numberWithBool(preserveBackbuffer_)},
        {oskit::kEAGLDrawablePropertyColorFormat, pixelformat_},
    });
    renderer_ = KTES2Renderer::initWithDepthFormat(depthFormat_, convertPixelFormat(pixelformat_), sharegroup,
                                                   multiSampling_, requestedSamples_);
    if (!platformCheck(renderer_ != nullptr, "OpenGL ES 2.O is required.", "KTEAGLView-ios.mm", 231))
    {
        return false;
    }
    context_ = renderer_->context();
    discardFramebufferSupported_ = true;
    printPendingGLError("-[KTEAGLView setupSurfaceWithSharegroup:]", 243);
    return true;
}

GLenum KTEAGLView::convertPixelFormat(const std::string& pixelFormat)
{
    return pixelFormat == "EAGLColorFormat565" ? GL_RGB565 : GL_RGBA8_OES;
}

int KTEAGLView::getWidth() const
{
    return static_cast<int>(static_cast<int>(bounds().size.width) * contentScaleFactor());
}

int KTEAGLView::getHeight() const
{
    return static_cast<int>(static_cast<int>(bounds().size.height) * contentScaleFactor());
}

void KTEAGLView::layoutSubviews()
{
    Director* director = Director::getInstance();
    if (!director->isValid())
    {
        return;
    }
    if (oskit::EAGLContext::currentContext() != context_)
    {
        oskit::EAGLContext::setCurrentContext(context_);
    }
    renderer_->resizeFromLayer(static_cast<oskit::CAEAGLLayer*>(layer()));
    size_ = renderer_->backingSize();
    // Drawing at once keeps the screen from showing a stretched old frame until the next tick.
    if (oskit::NSThread::isMainThread())
    {
        director->drawScene();
    }
}

void KTEAGLView::swapBuffers()
{
    const GLuint defaultFramebuffer = renderer_->defaultFrameBuffer();
    const GLuint msaaFramebuffer = renderer_->msaaFrameBuffer();
    const bool hasDepth = depthFormat_ != 0;
    if (multiSampling_)
    {
        const GLint width = static_cast<GLint>(size_.width);
        const GLint height = static_cast<GLint>(size_.height);
        glBindFramebuffer(GL_READ_FRAMEBUFFER_APPLE, msaaFramebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER_APPLE, defaultFramebuffer);
        // Resolving a multisampled framebuffer is one blit of the whole of it.
        if (glBlitFramebuffer != nullptr)
        {
            glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    }
    if (discardFramebufferSupported_)
    {
        // What the next frame clears anyway need not be kept (or written back, on a tiler).
        auto discard = [](GLenum target, GLsizei count, const GLenum* attachments)
        {
            if (glDiscardFramebufferEXT != nullptr)
            {
                glDiscardFramebufferEXT(target, count, attachments);
            }
            else if (glInvalidateFramebuffer != nullptr)
            {
                glInvalidateFramebuffer(target, count, attachments);
            }
        };
        if (multiSampling_)
        {
            const GLenum attachments[] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
            discard(GL_READ_FRAMEBUFFER_APPLE, hasDepth ? 2 : 1, attachments);
            glBindRenderbuffer(GL_RENDERBUFFER, renderer_->colorRenderBuffer());
        }
        else if (hasDepth)
        {
            const GLenum attachments[] = {GL_DEPTH_ATTACHMENT};
            discard(GL_FRAMEBUFFER, 1, attachments);
        }
    }
    if (!context_->presentRenderbuffer(GL_RENDERBUFFER))
    {
        log("KTEAGLView: the frame could not be presented");
    }
    if (multiSampling_)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, msaaFramebuffer);
    }
}

oskit::CGPoint KTEAGLView::convertPointFromViewToSurface(const oskit::CGPoint& point) const
{
    const oskit::CGRect& b = bounds();
    return {size_.width * (point.x - b.origin.x) / b.size.width,
            size_.height * (point.y - b.origin.y) / b.size.height};
}

oskit::CGRect KTEAGLView::convertRectFromViewToSurface(const oskit::CGRect& rect) const
{
    const oskit::CGRect& b = bounds();
    const oskit::CGPoint origin = convertPointFromViewToSurface(rect.origin);
    return {origin,
            {rect.size.width * size_.width / b.size.width, rect.size.height * size_.height / b.size.height}};
}

void KTEAGLView::forwardTouches(TouchPhase phase, const std::set<oskit::UITouch*>& touches)
{
    GLView* glView = Director::getInstance()->getOpenGLView();
    if (glView == nullptr)
    {
        return;
    }
    intptr_t ids[kMaxTouchesPerCall] = {};
    float xs[kMaxTouchesPerCall] = {};
    float ys[kMaxTouchesPerCall] = {};
    float forces[kMaxTouchesPerCall] = {};
    float maxForces[kMaxTouchesPerCall] = {};
    const bool withForce = phase == TouchPhase::Moved && systemReportsForce();
    const double scale = contentScaleFactor();
    int count = 0;
    for (oskit::UITouch* touch : touches)
    {
        if (count == kMaxTouchesPerCall)
        {
            break;
        }
        const oskit::CGPoint location = touch->locationInView(this);
        ids[count] = reinterpret_cast<intptr_t>(touch);
        xs[count] = static_cast<float>(location.x * scale);
        ys[count] = static_cast<float>(location.y * scale);
        if (withForce)
        {
            forces[count] = static_cast<float>(touch->force());
            maxForces[count] = static_cast<float>(touch->maximumPossibleForce());
        }
        ++count;
    }
    switch (phase)
    {
    case TouchPhase::Began:
        glView->handleTouchesBegin(count, ids, xs, ys);
        break;
    case TouchPhase::Moved:
        glView->handleTouchesMoveWithForce(count, ids, xs, ys, forces, maxForces);
        break;
    case TouchPhase::Ended:
        glView->handleTouchesEnd(count, ids, xs, ys);
        break;
    case TouchPhase::Cancelled:
        glView->handleTouchesCancel(count, ids, xs, ys);
        break;
    }
}

void KTEAGLView::touchesBegan(const std::set<oskit::UITouch*>& touches, oskit::UIEvent*)
{
    // With the keyboard up, a touch elsewhere first takes the keyboard away (text input comes later).
    if (isKeyboardShown_)
    {
        resignFirstResponder();
    }
    forwardTouches(TouchPhase::Began, touches);
}

void KTEAGLView::touchesMoved(const std::set<oskit::UITouch*>& touches, oskit::UIEvent*)
{
    forwardTouches(TouchPhase::Moved, touches);
}

void KTEAGLView::touchesEnded(const std::set<oskit::UITouch*>& touches, oskit::UIEvent*)
{
    forwardTouches(TouchPhase::Ended, touches);
}

void KTEAGLView::touchesCancelled(const std::set<oskit::UITouch*>& touches, oskit::UIEvent*)
{
    forwardTouches(TouchPhase::Cancelled, touches);
}
} // namespace kite
