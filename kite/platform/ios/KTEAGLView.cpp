// The EAGL view: surface set-up, layout, present and touch forwarding.
#include "kite/platform/ios/KTEAGLView.h"

#include "kite/core/GLView.h"
#include "kite/core/Log.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventKeyboard.h"
#include "kite/core/events/TextInputDispatcher.h"
#include "kite/director/Director.h"
#include "kite/platform/ios/KTES2Renderer.h"
#include "oskit/eagl/EAGLContext.h"
#include "oskit/foundation/NSObject.h"
#include "oskit/foundation/NSRunLoop.h"
#include "oskit/quartzcore/CALayer.h"
#include "oskit/uikit/NativeViewCompositor.h"
#include "oskit/uikit/UIFont.h"
#include "oskit/uikit/UIKeyboard.h"
#include "oskit/uikit/UIPress.h"
#include "oskit/uikit/UIScreen.h"
#include "oskit/uikit/UITextField.h"
#include "oskit/uikit/UITouch.h"

#include <algorithm>
#include <cstdlib>

namespace kite
{
namespace
{
// Whether the device reports touch force (system version 9 and later).
bool systemReportsForce()
{
    // atof reads the leading number, so "9.3.5" counts as 9.3, and "10.0" compares as a number
    // above 9 rather than as text.
    return std::atof(oskit::UIDevice::currentDevice().systemVersion().c_str()) >= 9.0;
}
} // namespace

// The shorter overloads fill in defaults for the full one: RGB565 colour, no depth buffer, no
// retained backing, no sharegroup and no multisampling.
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
        // A view whose surface could not be set up is released here, so callers get either a
        // usable view or null.
        return nullptr;
    }
    return view;
}

KTEAGLView::~KTEAGLView()
{
    // The keyboard handlers registered in didMoveToWindow() capture this view and must not outlive
    // it.
    oskit::NSNotificationCenter::defaultCenter().removeObserver(this);
}

// Asks for an existing director only, so that the question does not create one. The result is null
// until a director has a GL view with an EAGL view behind it.
KTEAGLView* KTEAGLView::current()
{
    Director* director = Director::getInstanceIfExists();
    GLView* glView = director != nullptr ? director->getOpenGLView() : nullptr;
    return glView != nullptr ? static_cast<KTEAGLView*>(glView->getEAGLView()) : nullptr;
}

// Surface set-up and layout cast layer() to CAEAGLLayer without a check, which holds only because
// the backing layer is made here.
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
    // The set-up takes the formats, the sample count and the backing flag from the fields, so they
    // have to be stored before this call.
    if (!setupSurfaceWithSharegroup(sharegroup))
    {
        return false;
    }
    markedText_.reset();
    // The resting frame: keyboard slides are measured from it, not from wherever the view is at
    // the time.
    originalRect_ = frame;
    keyboardShowNotification_.reset();
    autocorrectionType_ = 1;
    setContentScaleFactor(oskit::UIScreen::mainScreen().scale());
    return true;
}

// Configures the layer, then creates the renderer and shares its context. The layer takes the
// colour format as a string and the renderer as a GL enum; both come from pixelformat_, so they
// have to be changed together.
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

// One exact string selects RGB565. Every other one, an unknown name included, becomes RGBA8.
GLenum KTEAGLView::convertPixelFormat(const std::string& pixelFormat)
{
    return pixelFormat == "EAGLColorFormat565" ? GL_RGB565 : GL_RGBA8_OES;
}

// The width is cut to whole points before scaling: 320.5 points at scale 2 give 640 pixels, not
// 641. getHeight() rounds the same way.
int KTEAGLView::getWidth() const
{
    return static_cast<int>(static_cast<int>(bounds().size.width) * contentScaleFactor());
}

int KTEAGLView::getHeight() const
{
    return static_cast<int>(static_cast<int>(bounds().size.height) * contentScaleFactor());
}

// Fits the GL buffers to the layer's new size and redraws. Without a valid director nothing is
// resized, and size_ keeps its old value.
void KTEAGLView::layoutSubviews()
{
    Director* director = Director::getInstance();
    if (!director->isValid())
    {
        return;
    }
    // GL calls act on the current context, and a layout can arrive while another one is current.
    if (oskit::EAGLContext::currentContext() != context_)
    {
        oskit::EAGLContext::setCurrentContext(context_);
    }
    renderer_->resizeFromLayer(static_cast<oskit::CAEAGLLayer*>(layer()));
    // Presenting and the view-to-surface conversions use this copy, so they follow a new size only
    // once the layout has run.
    size_ = renderer_->backingSize();
    // Drawing at once keeps the screen from showing a stretched old frame until the next tick.
    if (oskit::NSThread::isMainThread())
    {
        director->drawScene();
    }
}

// Ends a frame in a fixed order: native views, multisample resolve, discard, present, and
// rebinding for the next frame. The resolve must come before the discard, which gives up the
// multisampled colours, and the present needs the resolved image.
void KTEAGLView::swapBuffers()
{
    const GLuint defaultFramebuffer = renderer_->defaultFrameBuffer();
    const GLuint msaaFramebuffer = renderer_->msaaFrameBuffer();
    const bool hasDepth = depthFormat_ != 0;
    // Native views go over the frame while it is still the one being drawn, before any resolve or
    // discard.
    if (oskit::NativeViewCompositor* compositor = nativeViewCompositor())
    {
        // With multisampling the native views go into the multisampled buffer. Drawn into the
        // default one, they would be overwritten by the resolve.
        compositor->compositeBeforePresent(*this, multiSampling_ ? msaaFramebuffer : defaultFramebuffer,
                                           static_cast<int>(size_.width), static_cast<int>(size_.height));
    }
    if (multiSampling_)
    {
        const GLint width = static_cast<GLint>(size_.width);
        const GLint height = static_cast<GLint>(size_.height);
        // The blit reads the multisampled buffer and writes the one that is shown. Source and
        // destination rectangles are equal because a resolve cannot scale.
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
            // Both entry points are looked up at run time. The extension is tried first, then the
            // ES 3 call; with neither, the contents are simply kept, which costs bandwidth but not
            // correctness.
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
            // The array lists both attachments and the count picks: 1 leaves depth out when the
            // view has no depth buffer. Colour may go because the resolve has already copied it.
            const GLenum attachments[] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
            discard(GL_READ_FRAMEBUFFER_APPLE, hasDepth ? 2 : 1, attachments);
            // presentRenderbuffer shows whatever renderbuffer is bound, so the resolved colour
            // buffer is bound first. The path without multisampling binds nothing and relies on
            // the colour buffer still being bound.
            glBindRenderbuffer(GL_RENDERBUFFER, renderer_->colorRenderBuffer());
        }
        else if (hasDepth)
        {
            // Only depth is given up here: the colour attachment is the very image about to be
            // presented.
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
        // The resolve left separate read and draw bindings. The next frame has to be drawn into
        // the multisampled buffer again.
        glBindFramebuffer(GL_FRAMEBUFFER, msaaFramebuffer);
    }
}

// Scales by the ratio of surface to bounds, after taking off the bounds' origin: with bounds 320
// wide and a surface of 640, x 100 becomes 200. The bounds are divisors, so neither side may be
// zero.
oskit::CGPoint KTEAGLView::convertPointFromViewToSurface(const oskit::CGPoint& point) const
{
    const oskit::CGRect& b = bounds();
    return {size_.width * (point.x - b.origin.x) / b.size.width,
            size_.height * (point.y - b.origin.y) / b.size.height};
}

oskit::CGRect KTEAGLView::convertRectFromViewToSurface(const oskit::CGRect& rect) const
{
    const oskit::CGRect& b = bounds();
    // Only the corner is shifted by the bounds' origin; the width and height are lengths and are
    // just scaled.
    const oskit::CGPoint origin = convertPointFromViewToSurface(rect.origin);
    return {origin,
            {rect.size.width * size_.width / b.size.width, rect.size.height * size_.height / b.size.height}};
}

// Turns a set of touches into parallel arrays for the GL view, where index i means the same touch
// in each. Without a GL view the touches are dropped.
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
    // Force is read for moves alone, and only where the system reports it; otherwise both force
    // arrays stay zero.
    const bool withForce = phase == TouchPhase::Moved && systemReportsForce();
    const double scale = contentScaleFactor();
    int count = 0;
    for (oskit::UITouch* touch : touches)
    {
        // The arrays have a fixed size, so touches beyond kMaxTouchesPerCall are left out of this
        // call.
        if (count == kMaxTouchesPerCall)
        {
            break;
        }
        const oskit::CGPoint location = touch->locationInView(this);
        // The object's address serves as the id. UIKit keeps one UITouch for a finger from begin
        // to end, so the phases of a touch can be matched by it.
        ids[count] = reinterpret_cast<intptr_t>(touch);
        // Points become pixels: a touch at (10, 20) with scale 2 is passed on as (20, 40).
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
        // Moves go through the force variant on older systems too, with zeros as force.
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
    // With the keyboard up, a touch on the game first takes it from the native text field that has it.
    if (isKeyboardShown_)
    {
        handleTouchesAfterKeyboardShow();
    }
    forwardTouches(TouchPhase::Began, touches);
}

namespace
{
// Returns whether the press was the back key, not whether a listener took it: the answer is true
// even with no event dispatcher to send it to. Other keys give false and send nothing.
bool dispatchBackKey(const oskit::UIPress& press, bool pressed)
{
    if (!oskit::isBackKey(press))
    {
        return false;
    }
    if (Director* director = Director::getInstance(); director != nullptr && director->getEventDispatcher())
    {
        // The event lives on the stack, so listeners may use it only during the dispatch.
        EventKeyboard event(EventKeyboard::KeyCode::KEY_BACK, pressed);
        director->getEventDispatcher()->dispatchEvent(&event);
    }
    return true;
}
} // namespace

bool KTEAGLView::pressesBegan(const oskit::UIPress& press)
{
    return dispatchBackKey(press, true);
}

bool KTEAGLView::pressesEnded(const oskit::UIPress& press)
{
    return dispatchBackKey(press, false);
}

// The view refuses the keyboard unless becomeFirstResponder() has just cleared the flag. Being
// asked also drops an unfinished composition, although the method is const.
bool KTEAGLView::canBecomeFirstResponder() const
{
    markedText_.reset();
    return !isUseUITextField;
}

bool KTEAGLView::becomeFirstResponder()
{
    // Must come before the base call, which asks canBecomeFirstResponder() and would otherwise be
    // refused.
    isUseUITextField = false;
    return UIView::becomeFirstResponder();
}

bool KTEAGLView::resignFirstResponder()
{
    // Closes the gate again, so the view takes the keyboard only through its own
    // becomeFirstResponder().
    isUseUITextField = true;
    return UIView::resignFirstResponder();
}

void KTEAGLView::insertText(const std::string& utf8)
{
    // The final text replaces the composition. If it were kept, a later unmarkText() would insert
    // it a second time.
    markedText_.reset();
    TextInputDispatcher::getInstance()->dispatchInsertText(utf8.c_str(), utf8.size());
}

void KTEAGLView::deleteBackward()
{
    // A deletion discards the whole composition, and the listeners still receive one delete.
    markedText_.reset();
    TextInputDispatcher::getInstance()->dispatchDeleteBackward();
}

void KTEAGLView::setMarkedText(const std::string& utf8)
{
    // An empty composition is the input method giving up: nothing is left to commit.
    if (utf8.empty())
    {
        markedText_.reset();
    }
    else
    {
        // Each call replaces the composition and sends nothing: after "k" and then "ka",
        // unmarkText() inserts "ka" once.
        markedText_ = utf8;
    }
}

void KTEAGLView::unmarkText()
{
    if (!markedText_)
    {
        return;
    }
    // The dispatch works on a copy because a listener may call back into the view and reset the
    // composition while the text is still in use.
    const std::string text = *markedText_;
    TextInputDispatcher::getInstance()->dispatchInsertText(text.c_str(), text.size());
    markedText_.reset();
}

// The view keeps no document of its own; typed text goes straight to the text input dispatcher.
// The text input queries from here on therefore give neutral answers: empty, null or zero.
std::string KTEAGLView::textInRange(const oskit::UITextRange&) const
{
    return std::string();
}

void KTEAGLView::replaceRange(const oskit::UITextRange&, const std::string&) {}

// A range object rather than null, since to the text input system null means that there is no
// selection, not even a caret.
std::shared_ptr<oskit::UITextRange> KTEAGLView::selectedTextRange() const
{
    return std::make_shared<oskit::UITextRange>();
}

void KTEAGLView::setSelectedTextRange(std::shared_ptr<oskit::UITextRange>) {}

// Null even during a composition, which is tracked by markedText_ alone.
std::shared_ptr<oskit::UITextRange> KTEAGLView::markedTextRange() const
{
    return nullptr;
}

std::optional<oskit::NSDictionary> KTEAGLView::markedTextStyle() const
{
    return std::nullopt;
}

void KTEAGLView::setMarkedTextStyle(std::optional<oskit::NSDictionary>) {}

std::shared_ptr<oskit::UITextPosition> KTEAGLView::beginningOfDocument() const
{
    return nullptr;
}

std::shared_ptr<oskit::UITextPosition> KTEAGLView::endOfDocument() const
{
    return nullptr;
}

std::shared_ptr<oskit::UITextRange> KTEAGLView::textRangeFromPosition(const oskit::UITextPosition*,
                                                                      const oskit::UITextPosition*) const
{
    return nullptr;
}

std::shared_ptr<oskit::UITextPosition> KTEAGLView::positionFromPosition(const oskit::UITextPosition*,
                                                                        long) const
{
    return nullptr;
}

std::shared_ptr<oskit::UITextPosition>
KTEAGLView::positionFromPosition(const oskit::UITextPosition*, oskit::UITextLayoutDirection, long) const
{
    return nullptr;
}

// No method here hands out a position, so there are none to order, and any two count as equal.
oskit::NSComparisonResult KTEAGLView::comparePosition(const oskit::UITextPosition*,
                                                      const oskit::UITextPosition*) const
{
    return oskit::NSComparisonResult::OrderedSame;
}

long KTEAGLView::offsetFromPosition(const oskit::UITextPosition*, const oskit::UITextPosition*) const
{
    return 0;
}

std::shared_ptr<oskit::UITextPosition> KTEAGLView::positionWithinRange(const oskit::UITextRange*,
                                                                       oskit::UITextLayoutDirection) const
{
    return nullptr;
}

std::shared_ptr<oskit::UITextRange>
KTEAGLView::characterRangeByExtendingPosition(const oskit::UITextPosition*,
                                              oskit::UITextLayoutDirection) const
{
    return nullptr;
}

oskit::NSWritingDirection KTEAGLView::baseWritingDirectionForPosition(const oskit::UITextPosition*,
                                                                      oskit::UITextStorageDirection) const
{
    return oskit::NSWritingDirection::Natural;
}

void KTEAGLView::setBaseWritingDirection(oskit::NSWritingDirection, const oskit::UITextRange*) {}

// The null rectangle means "no such place", which is different from an empty one at the origin.
oskit::CGRect KTEAGLView::firstRectForRange(const oskit::UITextRange*) const
{
    return oskit::CGRectNull;
}

// The position is ignored. The answer is the line above the keyboard worked out when it was shown,
// and an empty rectangle after it has hidden.
oskit::CGRect KTEAGLView::caretRectForPosition(const oskit::UITextPosition*) const
{
    return caretRect_;
}

std::shared_ptr<oskit::UITextPosition> KTEAGLView::closestPositionToPoint(const oskit::CGPoint&) const
{
    return nullptr;
}

std::shared_ptr<oskit::UITextPosition> KTEAGLView::closestPositionToPoint(const oskit::CGPoint&,
                                                                          const oskit::UITextRange*) const
{
    return nullptr;
}

std::shared_ptr<oskit::UITextRange> KTEAGLView::characterRangeAtPoint(const oskit::CGPoint&) const
{
    return nullptr;
}

std::optional<std::vector<std::shared_ptr<oskit::UITextSelectionRect>>>
KTEAGLView::selectionRectsForRange(const oskit::UITextRange*) const
{
    return std::nullopt;
}

void KTEAGLView::didMoveToWindow()
{
    oskit::NSNotificationCenter& center = oskit::NSNotificationCenter::defaultCenter();
    // This runs at every change of window. Clearing first keeps a view that moves twice from
    // handling each notification twice; it also removes any other observer registered under this
    // view.
    center.removeObserver(this);
    for (const std::string* name :
         {&oskit::UIKeyboardWillShowNotification, &oskit::UIKeyboardDidShowNotification,
          &oskit::UIKeyboardWillHideNotification, &oskit::UIKeyboardDidHideNotification})
    {
        center.addObserver(this, *name, nullptr,
                           [this](const oskit::NSNotification& notification)
                           { onUIKeyboardNotification(notification); });
    }
}

// Turns the keyboard's start and end frames into the game's coordinates, then tells the text input
// dispatcher which of the four stages it is. A missing frame is passed on as null, and a missing
// duration counts as 0.
void KTEAGLView::onUIKeyboardNotification(const oskit::NSNotification& notification)
{
    Director* director = Director::getInstanceIfExists();
    GLView* glView = director != nullptr ? director->getOpenGLView() : nullptr;
    oskit::CGRect begin =
        oskit::CGRectFromNSValue(notification.userInfo.count(oskit::UIKeyboardFrameBeginUserInfoKey)
                                     ? &notification.userInfo.at(oskit::UIKeyboardFrameBeginUserInfoKey)
                                     : nullptr);
    oskit::CGRect end =
        oskit::CGRectFromNSValue(notification.userInfo.count(oskit::UIKeyboardFrameEndUserInfoKey)
                                     ? &notification.userInfo.at(oskit::UIKeyboardFrameEndUserInfoKey)
                                     : nullptr);
    double duration = 0;
    if (auto it = notification.userInfo.find(oskit::UIKeyboardAnimationDurationUserInfoKey);
        it != notification.userInfo.end())
    {
        duration = it->second.number().doubleValue();
    }

    // Screen points to the view's own, then the origin to the lower left, then pixels.
    const double frameHeight = frame().size.height;
    const double scale = contentScaleFactor();
    auto toSurface = [&](oskit::CGRect rect)
    {
        rect.origin = convertPointFromWindow(rect.origin);
        // UIKit measures y downwards to the top edge, the game upwards to the bottom edge. In a
        // view 480 points high, a keyboard at y 264 with height 216 gets 480 - 264 - 216 = 0, the
        // bottom of the view.
        rect.origin.y = frameHeight - rect.origin.y - rect.size.height;
        return oskit::CGRectMake(rect.origin.x * scale, rect.origin.y * scale, rect.size.width * scale,
                                 rect.size.height * scale);
    };
    begin = toSurface(begin);
    end = toSurface(end);

    float scaleX = 1;
    float scaleY = 1;
    if (glView != nullptr)
    {
        const float offsetY = glView->getViewPortRect().origin.y;
        // A negative origin means that the viewport reaches below the surface, so the keyboard
        // covers that much more of it: an offset of -40 makes both heights 40 pixels larger.
        if (offsetY < 0.0f)
        {
            begin.origin.y += offsetY;
            begin.size.height -= offsetY;
            end.size.height -= offsetY;
        }
        scaleX = glView->getScaleX();
        scaleY = glView->getScaleY();
    }
    KeyboardNotificationInfo info;
    // Dividing by the GL view's scale turns pixels into design units: 432 pixels at scale 2 are
    // 216 units.
    info.begin =
        Rect(static_cast<float>(begin.origin.x / scaleX), static_cast<float>(begin.origin.y / scaleY),
             static_cast<float>(begin.size.width / scaleX), static_cast<float>(begin.size.height / scaleY));
    info.end =
        Rect(static_cast<float>(end.origin.x / scaleX), static_cast<float>(end.origin.y / scaleY),
             static_cast<float>(end.size.width / scaleX), static_cast<float>(end.size.height / scaleY));
    info.duration = static_cast<float>(duration);

    TextInputDispatcher* dispatcher = TextInputDispatcher::getInstance();
    if (notification.name == oskit::UIKeyboardWillShowNotification)
    {
        // Kept so that doAnimationWhenAnotherEditBeClicked() can send it again. It is not cleared
        // when the keyboard hides.
        keyboardShowNotification_ = notification;
        dispatcher->dispatchKeyboardWillShow(info);
    }
    else if (notification.name == oskit::UIKeyboardDidShowNotification)
    {
        dispatcher->dispatchKeyboardDidShow(info);
        const double smallFont = static_cast<int>(oskit::UIFont::smallSystemFontSize());
        // A line of no height, as wide as the keyboard and one small font size above its top edge,
        // with y measured downwards. Frame height 480, keyboard y 0 and height 216, and font size
        // 12 give 480 - 228 = 252.
        caretRect_ = oskit::CGRectMake(info.end.origin.x,
                                       frameHeight - (info.end.origin.y + info.end.size.height + smallFont),
                                       info.end.size.width, 0);
        // Set after the dispatch, so listeners still see the old state. From now on a touch on the
        // view first takes the focus from a native text field.
        isKeyboardShown_ = true;
    }
    else if (notification.name == oskit::UIKeyboardWillHideNotification)
    {
        dispatcher->dispatchKeyboardWillHide(info);
    }
    else if (notification.name == oskit::UIKeyboardDidHideNotification)
    {
        caretRect_ = oskit::CGRect();
        dispatcher->dispatchKeyboardDidHide(info);
        isKeyboardShown_ = false;
    }
}

void KTEAGLView::doAnimationWhenKeyboardMoveWithDuration(float /*duration*/, float distance)
{
    // The slide happens at once: the frame goes where UIKit's animation would end it.
    Director* director = Director::getInstanceIfExists();
    GLView* glView = director != nullptr ? director->getOpenGLView() : nullptr;
    const double scaleY = glView != nullptr ? glView->getScaleY() : 1.0;
    // Design units to pixels, then to points: a distance of 100 with scaleY 2 and content scale 2
    // moves the view up 100 points. A negative distance counts as 0.
    const double d = std::max(distance, 0.0f) * scaleY / contentScaleFactor();
    oskit::CGRect moved = originalRect_;
    // Starting from the resting frame keeps repeated slides from adding up, and a distance of 0
    // puts the view back.
    moved.origin.y -= d;
    setFrame(moved);
}

// Replays the last "will show" notification, so listeners adjust to another edit box while the
// keyboard stays up. It goes to every observer of that name, not just this view; before the first
// keyboard nothing happens.
void KTEAGLView::doAnimationWhenAnotherEditBeClicked()
{
    if (keyboardShowNotification_)
    {
        // A copy, because posting runs this view's own handler, which assigns
        // keyboardShowNotification_ during the call.
        const oskit::NSNotification again = *keyboardShowNotification_;
        oskit::NSNotificationCenter::defaultCenter().postNotification(again);
    }
}

void KTEAGLView::handleTouchesAfterKeyboardShow()
{
    // Walks a copy of the list, since giving up the focus may add or remove subviews. Only direct
    // subviews are looked at, and the search ends at the first match because a window has one
    // first responder.
    for (const auto& subview : std::vector<std::shared_ptr<oskit::UIView>>(subviews()))
    {
        if (dynamic_cast<oskit::UIEditableTextView*>(subview.get()) != nullptr && subview->isFirstResponder())
        {
            subview->resignFirstResponder();
            break;
        }
    }
}

void KTEAGLView::touchesMoved(const std::set<oskit::UITouch*>& touches, oskit::UIEvent*)
{
    forwardTouches(TouchPhase::Moved, touches);
}

// Unlike a begin, the later phases leave the native text field's focus alone.
void KTEAGLView::touchesEnded(const std::set<oskit::UITouch*>& touches, oskit::UIEvent*)
{
    forwardTouches(TouchPhase::Ended, touches);
}

void KTEAGLView::touchesCancelled(const std::set<oskit::UITouch*>& touches, oskit::UIEvent*)
{
    // Reported apart from an end, so that the game can tell a touch taken over by the system from
    // a lifted finger.
    forwardTouches(TouchPhase::Cancelled, touches);
}
} // namespace kite
