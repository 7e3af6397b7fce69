// The GL view over an EAGL view.
#include "kite/platform/ios/GLViewImpl.h"

#include "kite/director/Director.h"
#include "kite/platform/ios/KTDirectorCaller.h"
#include "kite/platform/ios/KTEAGLView.h"
#include "oskit/quartzcore/CALayer.h"
#include "oskit/uikit/UIScreen.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace kite
{
namespace
{
// The formats new EAGL views are made with.
struct ContextFormats
{
    // Used until convertContextAttrs meets a combination it recognises.
    std::string pixelFormat = oskit::kEAGLColorFormatRGB565;
    GLenum depthFormat = GL_DEPTH_COMPONENT16;
    int multisamplingCount = 0;
};

// One set for the whole process, built on first use; a change affects views made later, not
// existing ones.
ContextFormats& formats()
{
    static ContextFormats value;
    return value;
}
} // namespace

// The EAGL view is held only weakly, so the caller has to keep it alive. The result is
// autoreleased and needs a retain to be kept; it is null when the EAGL view is null.
GLViewImpl* GLViewImpl::createWithEAGLView(const std::shared_ptr<KTEAGLView>& eaglView)
{
    auto* view = new (std::nothrow) GLViewImpl();
    if (view == nullptr)
    {
        return nullptr;
    }
    if (!view->initWithEAGLView(eaglView))
    {
        delete view;
        return nullptr;
    }
    view->autorelease();
    return view;
}

// Makes an EAGL view the size of the main screen and, unlike createWithEAGLView, owns it.
GLViewImpl* GLViewImpl::create(const std::string& viewName)
{
    auto* view = new (std::nothrow) GLViewImpl();
    if (view == nullptr)
    {
        return nullptr;
    }
    if (!view->initWithFullScreen(viewName))
    {
        delete view;
        return nullptr;
    }
    view->autorelease();
    return view;
}

bool GLViewImpl::initWithEAGLView(const std::shared_ptr<KTEAGLView>& eaglView)
{
    if (!eaglView)
    {
        return false;
    }
    _eaglView = eaglView;
    const float width = static_cast<float>(eaglView->getWidth());
    const float height = static_cast<float>(eaglView->getHeight());
    _screenSize = Size(width, height);
    _designResolutionSize = Size(width, height);
    return true;
}

bool GLViewImpl::initWithFullScreen(const std::string& viewName)
{
    const oskit::CGRect bounds = oskit::UIScreen::mainScreen().bounds();
    return initWithRect(viewName,
                        Rect(static_cast<float>(bounds.origin.x), static_cast<float>(bounds.origin.y),
                             static_cast<float>(bounds.size.width), static_cast<float>(bounds.size.height)),
                        1.0f);
}

bool GLViewImpl::initWithRect(const std::string& /*viewName*/, const Rect& rect, float /*frameZoomFactor*/)
{
    // Has to run before the formats are read, so that the new view follows the current context
    // attributes.
    convertContextAttrs();
    const ContextFormats& f = formats();
    // The multisampling setting is not passed on: views made here never multisample.
    auto eaglView = KTEAGLView::viewWithFrame(
        oskit::CGRectMake(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height), f.pixelFormat,
        f.depthFormat, false, nullptr, false, 0);
    if (!eaglView)
    {
        return false;
    }
    eaglView->setMultipleTouchEnabled(true);
    // The owning reference. initWithEAGLView stores a weak one, which alone would not keep the
    // view alive after this method returns.
    _ownedView = eaglView;
    return initWithEAGLView(eaglView);
}

// Two colour layouts and two depth layouts are recognised. Any other leaves its format as the last
// call set it, not at the default: 8, 8, 8, 0 after an RGBA8 request stays RGBA8.
// resetContextFormats brings the defaults back.
void GLViewImpl::convertContextAttrs()
{
    const GLContextAttrs attrs = GLView::getGLContextAttrs();
    ContextFormats& f = formats();
    if (attrs.redBits == 8 && attrs.greenBits == 8 && attrs.blueBits == 8 && attrs.alphaBits == 8)
    {
        f.pixelFormat = oskit::kEAGLColorFormatRGBA8;
    }
    else if (attrs.redBits == 5 && attrs.greenBits == 6 && attrs.blueBits == 5 && attrs.alphaBits == 0)
    {
        f.pixelFormat = oskit::kEAGLColorFormatRGB565;
    }
    if (attrs.depthBits == 24 && attrs.stencilBits == 8)
    {
        f.depthFormat = GL_DEPTH24_STENCIL8_OES;
    }
    else if (attrs.depthBits == 0 && attrs.stencilBits == 0)
    {
        f.depthFormat = 0;
    }
    f.multisamplingCount = attrs.multisamplingCount;
}

const std::string& GLViewImpl::getPixelFormat()
{
    return formats().pixelFormat;
}

GLenum GLViewImpl::getDepthFormat()
{
    return formats().depthFormat;
}

int GLViewImpl::getMultisamplingCount()
{
    return formats().multisamplingCount;
}

void GLViewImpl::resetContextFormats()
{
    formats() = ContextFormats();
}

// The temporary lock ends here, so the pointer is good only while something else owns the view.
// Null once the view is gone, which the callers in this class test for.
KTEAGLView* GLViewImpl::getKTEAGLView() const
{
    return _eaglView.lock().get();
}

void GLViewImpl::end()
{
    KTDirectorCaller::destroy();
    if (auto view = _eaglView.lock())
    {
        view->removeFromSuperview();
    }
    // Empty when the view was passed in, in which case its owner decides how long it lives.
    _ownedView.reset();
    // Comes last, as it may delete this object; no member may be touched after it.
    release();
}

bool GLViewImpl::isOpenGLReady()
{
    return getKTEAGLView() != nullptr;
}

void GLViewImpl::swapBuffers()
{
    if (KTEAGLView* view = getKTEAGLView())
    {
        view->swapBuffers();
    }
}

void GLViewImpl::setIMEKeyboardState(bool open)
{
    KTEAGLView* view = getKTEAGLView();
    if (view == nullptr)
    {
        return;
    }
    // In UIKit the keyboard follows the first responder, so taking or giving up that role shows or
    // hides it.
    if (open)
    {
        view->becomeFirstResponder();
    }
    else
    {
        view->resignFirstResponder();
    }
}

// Changes the scales used here and asks for a new layout. The factor is not handed to the EAGL
// view, whose own value is what getContentScaleFactor reports.
bool GLViewImpl::setContentScaleFactor(float contentScaleFactor)
{
    _scaleX = _scaleY = contentScaleFactor;
    if (KTEAGLView* view = getKTEAGLView())
    {
        view->setNeedsLayout();
    }
    return true;
}

float GLViewImpl::getContentScaleFactor() const
{
    KTEAGLView* view = getKTEAGLView();
    return view != nullptr ? static_cast<float>(view->contentScaleFactor()) : 1.0f;
}

bool GLViewImpl::isRetinaDisplay() const
{
    return getContentScaleFactor() == 2.0f;
}

void* GLViewImpl::getEAGLView() const
{
    return getKTEAGLView();
}

Rect GLViewImpl::getSafeAreaRect() const
{
    KTEAGLView* view = getKTEAGLView();
    // atof stops at the second dot, so "11.2.6" reads as 11.2 and can be compared as a number.
    const float systemVersion =
        static_cast<float>(std::atof(oskit::UIDevice::currentDevice().systemVersion().c_str()));
    // UIKit has safe area insets from iOS 11 on; before that, or without a view, the base's answer
    // is used.
    if (view == nullptr || systemVersion < 11.0f)
    {
        return GLView::getSafeAreaRect();
    }
    // Insets are in points: the content scale makes them pixels, then the viewport origin is taken
    // off and the design scale divided out. A left inset of 44 at factor 3, with origin 12 and
    // scale 2, gives (132 - 12) / 2 = 60. With an origin of 200 it would be negative and is
    // clamped to 0, as the border already clears the inset.
    const oskit::UIEdgeInsets insets = view->safeAreaInsets();
    const float s = getContentScaleFactor();
    const float vx = _viewPortRect.origin.x;
    const float vy = _viewPortRect.origin.y;

    // In the view's top-left coordinates and design units.
    const float left = std::max((static_cast<float>(insets.left) * s - vx) / _scaleX, 0.0f);
    const float bottom = std::min((_screenSize.height - static_cast<float>(insets.bottom) * s - vy) / _scaleY,
                                  _designResolutionSize.height);
    // The far edges are measured back from the screen size and capped at the design size, so the
    // area never reaches beyond the design resolution.
    const float right = std::min((_screenSize.width - static_cast<float>(insets.right) * s - vx) / _scaleX,
                                 _designResolutionSize.width);
    const float top = std::max((static_cast<float>(insets.top) * s - vy) / _scaleY, 0.0f);

    Director* director = Director::getInstance();
    // The bottom edge goes with the lower-left corner because the conversion turns a downward y
    // axis into an upward one.
    const Vec2 lowerLeft = director->convertToGL(Vec2(left, bottom));
    const Vec2 upperRight = director->convertToGL(Vec2(right, top));
    return Rect(lowerLeft.x, lowerLeft.y, upperRight.x - lowerLeft.x, upperRight.y - lowerLeft.y);
}
} // namespace kite
