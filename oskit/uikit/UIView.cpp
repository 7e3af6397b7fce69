// Views, view controllers and windows.
#include "oskit/uikit/UIView.h"

#include "oskit/coregraphics/CGContext.h"
#include "oskit/foundation/DeviceProfile.h"
#include "oskit/uikit/NativeViewCompositor.h"
#include "oskit/uikit/UIApplication.h"
#include "oskit/uikit/UIGraphics.h"
#include "oskit/uikit/UIKeyboard.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace oskit
{
namespace
{
// Keeps the tree of views with its geometry, drawing, layout and responder state, and the
// controllers and windows built on it. Parents own their children through shared pointers while
// children point back with raw ones, so addSubview and leaveSuperview change both sides together.
// A new size marks a view, and layoutIfNeeded and displayIfNeeded do the work later. A view finds
// its window by walking up to the root, so steps that need the window run before the link to the
// superview is cut. The key window is held weakly.
std::weak_ptr<UIWindow> s_keyWindow;
std::atomic<std::uint64_t> s_displayCount{0};
} // namespace

void UIView::setHidden(bool hidden)
{
    _hidden = hidden;
}

void UIView::setAlpha(double alpha)
{
    _alpha = std::clamp(alpha, 0.0, 1.0);
}

// The colour is painted into the layer's bitmap, so a change needs a redraw; setting the same
// colour again costs nothing.
void UIView::setBackgroundColor(std::optional<UIColor> color)
{
    if (color != _backgroundColor)
    {
        _backgroundColor = color;
        setNeedsDisplay();
    }
}

std::uint64_t UIView::displayCount()
{
    return s_displayCount.load();
}

bool UIView::displayIfNeeded(double scale)
{
    if (!_layer || (!_needsDisplay && scale == _displayedScale))
    {
        return false;
    }
    // Cleared before drawing, so a drawRect that marks the view again gets another pass.
    _needsDisplay = false;
    _displayedScale = scale;
    CALayer::Contents contents;
    // Rounded up so that a fractional edge still has a pixel: 10.5 points at scale 1 give 11
    // pixels.
    contents.width = static_cast<int>(std::ceil(_bounds.size.width * scale));
    contents.height = static_cast<int>(std::ceil(_bounds.size.height * scale));
    // A view without area skips drawing but still gets empty contents, which replace its earlier
    // bitmap.
    if (contents.width > 0 && contents.height > 0)
    {
        contents.pixels.assign(static_cast<std::size_t>(contents.width) * contents.height * 4, 0);
        std::unique_ptr<CGContext> context = CGContext::createBitmapContext(
            contents.pixels.data(), contents.width, contents.height, 8,
            static_cast<std::size_t>(contents.width) * 4, CGColorSpace::DeviceRGB,
            kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
        // Points from the view's top left, as UIKit draws.
        context->translateCTM(0, contents.height);
        // The bitmap context has its origin at the bottom left, so y is flipped. With 50 points at
        // scale 2 the bitmap is 100 pixels high: y = 0 lands at 100, the top, and y = 50 at 100 -
        // 2 * 50 = 0.
        context->scaleCTM(scale, -scale);
        // Moves the bounds' origin to the bitmap's corner, so a scrolled view draws the part its
        // bounds show.
        context->translateCTM(-_bounds.origin.x, -_bounds.origin.y);
        if (_backgroundColor)
        {
            context->setFillColor(_backgroundColor->cgColor);
            context->fillRect(_bounds);
        }
        UIGraphicsPushContext(context.get());
        drawRect(_bounds);
        UIGraphicsPopContext();
    }
    _layer->setContents(std::move(contents));
    ++s_displayCount;
    return true;
}

UIView::~UIView()
{
    // A view that goes with a touch still on it (its window went) leaves no touch pointing at it.
    if (UIApplication* application = UIApplication::sharedApplication())
    {
        application->forgetTouchesOf(*this);
    }
    // Others may still hold a subview, whose raw back pointer would otherwise dangle.
    for (const auto& subview : _subviews)
    {
        subview->_superview = nullptr;
    }
}

void UIView::initWithFrame(const CGRect& frame)
{
    // A repeated call keeps the layer and its overlay and resets just the geometry.
    if (!_layer)
    {
        _layer = makeBackingLayer();
        // A GL-backed view shows the native views inside it (and above it) over each of its frames.
        if (auto* eagl = dynamic_cast<CAEAGLLayer*>(_layer.get()))
        {
            auto compositor = std::make_shared<NativeViewCompositor>();
            _compositor = compositor;
            // The callback can hold a raw pointer to the view because the view owns the layer that
            // stores it.
            eagl->setPresentOverlay(
                [this, compositor](unsigned framebuffer, int width, int height)
                {
                    // When the native views were already composited for this frame, drawing them
                    // again would blend them twice.
                    if (!compositor->takeCompositedBeforePresent())
                    {
                        compositor->composite(*this, framebuffer, width, height);
                    }
                });
        }
    }
    _frame = frame;
    _bounds = CGRect{{0, 0}, frame.size};
    syncLayer();
}

std::unique_ptr<CALayer> UIView::makeBackingLayer()
{
    return std::make_unique<CALayer>();
}

void UIView::syncLayer()
{
    if (_layer)
    {
        _layer->setBounds(_bounds);
        _layer->setContentsScale(_contentScaleFactor);
    }
}

// Moves and resizes the view but leaves the bounds' origin, and with it any scroll offset, alone.
void UIView::setFrame(const CGRect& frame)
{
    _frame.origin = frame.origin;
    setSize(frame.size);
}

// The frame's origin stays, so a new size grows or shrinks the view from its top left corner, not
// about its centre.
void UIView::setBounds(const CGRect& bounds)
{
    _bounds.origin = bounds.origin;
    setSize(bounds.size);
}

void UIView::setSize(const CGSize& size)
{
    // Compared before the sizes are overwritten; a view that just moves needs neither layout nor
    // redraw.
    const bool resized = size.width != _bounds.size.width || size.height != _bounds.size.height;
    _frame.size = size;
    _bounds.size = size;
    syncLayer();
    if (resized)
    {
        setNeedsLayout();
        setNeedsDisplay();
    }
}

// Zero, negative and unchanged scales are ignored. The redraw is not marked here, since
// displayIfNeeded compares the scale it is given with the last one drawn.
void UIView::setContentScaleFactor(double scale)
{
    if (scale > 0 && scale != _contentScaleFactor)
    {
        _contentScaleFactor = scale;
        syncLayer();
        setNeedsLayout();
    }
}

void UIView::addSubview(const std::shared_ptr<UIView>& view)
{
    if (!view || view.get() == this)
    {
        return;
    }
    // The argument may refer to an element of the old parent's subview list, which leaveSuperview
    // erases; this copy keeps the view alive until it is in the new list.
    const std::shared_ptr<UIView> keep = view;
    // A view moved within its window keeps its touches.
    const UIWindow* before = view->window();
    // Both windows are read while the view still has its old parent. A view already in this tree
    // leaves and is appended again, which brings it to the front.
    view->leaveSuperview(before == nullptr || before != window());
    view->_superview = this;
    _subviews.push_back(view);
    view->setNeedsLayout();
    // A view that changes parents inside one window gets didMoveToWindow twice: on leaving, with
    // no window, and here, with the window back.
    if (window() != nullptr)
    {
        view->notifyMovedToWindow();
    }
}

void UIView::sendSubviewToBack(UIView* view)
{
    auto it = std::find_if(_subviews.begin(), _subviews.end(),
                           [view](const std::shared_ptr<UIView>& child) { return child.get() == view; });
    if (it != _subviews.end() && it != _subviews.begin())
    {
        // The others keep their order: moving C back in A, B, C, D gives C, A, B, D.
        std::rotate(_subviews.begin(), it, it + 1);
    }
}

void UIView::removeFromSuperview()
{
    leaveSuperview(true);
}

void UIView::leaveSuperview(bool endsTouches)
{
    UIView* parent = _superview;
    if (parent == nullptr)
    {
        return;
    }
    // Keeps this view alive until it has left: the superview may hold its last reference.
    const std::shared_ptr<UIView> self = shared_from_this();
    if (endsTouches && window() != nullptr)
    {
        // The touches on this view and the views inside it end here, as on the device: each holder hears
        // touchesCancelled while it still sits where the touch was, and nothing more of them.
        if (UIApplication* application = UIApplication::sharedApplication())
        {
            application->cancelTouchesLeavingWith(*this);
        }
        // A holder's handler may have moved this view meanwhile.
        parent = _superview;
        if (parent == nullptr)
        {
            return;
        }
    }
    // Has to be read before the superview is cleared, because window() walks up through it.
    const bool wasInWindow = window() != nullptr;
    // Gives up first responder status while the window can still be found, which also tells the
    // keyboard.
    if (UIWindow* win = window(); win != nullptr && win->firstResponder() == this)
    {
        win->setFirstResponder(nullptr);
    }
    auto& siblings = parent->_subviews;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    _superview = nullptr;
    if (wasInWindow)
    {
        // Sent after the view is detached, so didMoveToWindow sees a null window().
        notifyMovedToWindow();
    }
}

void UIView::notifyMovedToWindow()
{
    didMoveToWindow();
    // Walks a copy, because a didMoveToWindow override may add or remove subviews; the copy also
    // keeps them alive during the walk.
    for (const auto& subview : std::vector<std::shared_ptr<UIView>>(_subviews))
    {
        subview->notifyMovedToWindow();
    }
}

// Null when the root of the tree is not a window; a window returns itself.
UIWindow* UIView::window() const
{
    const UIView* view = this;
    while (view->_superview != nullptr)
    {
        view = view->_superview;
    }
    return dynamic_cast<UIWindow*>(const_cast<UIView*>(view));
}

namespace
{
// A function-local static is built on first use, so marking a view works even during static
// initialisation.
std::function<void()>& layoutRequestHandler()
{
    static std::function<void()> handler;
    return handler;
}
} // namespace

// The handler is called on each marking, even when the view is already marked, so it has to cope
// with repeated requests.
void UIView::setNeedsLayout()
{
    _needsLayout = true;
    if (const std::function<void()>& request = layoutRequestHandler())
    {
        request();
    }
}

void UIView::setLayoutRequestHandler(std::function<void()> handler)
{
    layoutRequestHandler() = std::move(handler);
}

void UIView::layoutIfNeeded()
{
    if (_needsLayout)
    {
        // Cleared first, so a layoutSubviews that marks its own view again leaves it marked for
        // the next pass.
        _needsLayout = false;
        layoutSubviews();
    }
    // Children come after their parent, so those it has just resized are laid out in the same
    // pass. The copy allows for subviews being added or removed meanwhile.
    for (const auto& subview : std::vector<std::shared_ptr<UIView>>(_subviews))
    {
        subview->layoutIfNeeded();
    }
}

UIEdgeInsets UIView::safeAreaInsets() const
{
    // The screen's insets where they overlap this view (a window fills the screen from its origin).
    const DeviceProfile::Insets& screen = DeviceProfile::current().safeAreaInsets;
    const DeviceProfile& profile = DeviceProfile::current();
    const CGPoint origin = convertPointToWindow(_bounds.origin);
    UIEdgeInsets insets;
    // With a top inset of 44, a view starting at y = 20 gets 24 and one starting at y = 60 gets 0.
    insets.top = std::max(0.0, screen.top - origin.y);
    insets.left = std::max(0.0, screen.left - origin.x);
    // How far the view's lower edge reaches past the inset line: on a screen 800 high with a
    // bottom inset of 30, a view ending at 790 gets 790 - 770 = 20.
    insets.bottom = std::max(0.0, origin.y + _bounds.size.height - (profile.screenHeight - screen.bottom));
    insets.right = std::max(0.0, origin.x + _bounds.size.width - (profile.screenWidth - screen.right));
    return insets;
}

bool UIView::becomeFirstResponder()
{
    UIWindow* win = window();
    if (!canBecomeFirstResponder() || win == nullptr)
    {
        return false;
    }
    UIView* current = win->firstResponder();
    if (current == this)
    {
        return true;
    }
    if (current != nullptr)
    {
        // Keeps setFirstResponder from reporting a gap without a responder, which would drop the
        // keyboard; the single change from old to new is reported below.
        win->_handingOver = true;
        const bool resigned = current->resignFirstResponder();
        win->_handingOver = false;
        // An override may refuse to resign; the old responder then keeps its place.
        if (!resigned)
        {
            return false;
        }
    }
    win->_firstResponder = this;
    UIKeyboard::firstResponderChanged(current, this);
    return true;
}

bool UIView::resignFirstResponder()
{
    if (UIWindow* win = window(); win != nullptr && win->firstResponder() == this)
    {
        win->setFirstResponder(nullptr);
    }
    return true;
}

bool UIView::isFirstResponder() const
{
    const UIWindow* win = window();
    return win != nullptr && win->firstResponder() == this;
}

// Adds each level's frame origin and takes off its bounds origin, stopping before the root so the
// window's own frame does not count. With frame origin (10, 20) and bounds origin (0, 5), the
// point (3, 4) becomes (13, 19) in the parent.
CGPoint UIView::convertPointToWindow(const CGPoint& point) const
{
    CGPoint result = point;
    for (const UIView* view = this; view != nullptr && view->_superview != nullptr; view = view->_superview)
    {
        result.x += view->_frame.origin.x - view->_bounds.origin.x;
        result.y += view->_frame.origin.y - view->_bounds.origin.y;
    }
    return result;
}

CGPoint UIView::convertPointFromWindow(const CGPoint& point) const
{
    // The conversion is a pure shift, so the window position of this view's (0, 0) is all it takes
    // to undo it.
    const CGPoint zero = convertPointToWindow(CGPoint{0, 0});
    return CGPoint{point.x - zero.x, point.y - zero.y};
}

UIView* UIView::hitTest(const CGPoint& point)
{
    // A failed test here rules out the whole subtree, so a subview reaching outside its parent's
    // bounds takes no touches there.
    if (!_userInteractionEnabled || !isVisible() || !CGRectContainsPoint(_bounds, point))
    {
        return nullptr;
    }
    // Front-most subviews first.
    for (auto it = _subviews.rbegin(); it != _subviews.rend(); ++it)
    {
        UIView* child = it->get();
        // One level of convertPointToWindow in reverse: with frame origin (10, 20) and bounds
        // origin (0, 5), (13, 19) becomes (3, 4).
        const CGPoint inChild{point.x - child->_frame.origin.x + child->_bounds.origin.x,
                              point.y - child->_frame.origin.y + child->_bounds.origin.y};
        if (UIView* hit = child->hitTest(inChild))
        {
            return hit;
        }
    }
    return this;
}

// A loadView override that sets no view leaves this null, which is why callers check the result.
const std::shared_ptr<UIView>& UIViewController::view()
{
    if (!_view)
    {
        loadView();
    }
    return _view;
}

void UIViewController::presentViewController(std::shared_ptr<UIViewController> controller, bool animated,
                                             std::function<void()> completion)
{
    if (!controller || _presented)
    {
        // One presentation at a time, as on the device.
        return;
    }
    _presented = controller;
    _presented->_presenting = this;
    _presentedAnimated = animated;
    const std::shared_ptr<UIView>& host = view();
    const std::shared_ptr<UIView>& shown = controller->view();
    if (host && shown)
    {
        const CGRect bounds = host->bounds();
        // A popover style whose popoverPresentationController() was never asked for has no anchor,
        // so its view fills the host.
        if (controller->_presentationStyle == UIModalPresentationStyle::Popover && controller->_popover)
        {
            // Below the anchor and centred on it, kept inside the host.
            const UIPopoverPresentationController& popover = *controller->_popover;
            const CGSize size = controller->_preferredContentSize;
            const double anchorX = popover.sourceRect.origin.x + popover.sourceRect.size.width / 2;
            const double anchorY = popover.sourceRect.origin.y + popover.sourceRect.size.height;
            double x = anchorX - size.width / 2;
            // In a host 400 wide, a 320 wide popover anchored at 320 would start at 160 and is
            // held to 400 - 320 = 80. One wider than the host starts at 0.
            x = std::max(0.0, std::min(x, bounds.size.width - size.width));
            double y = std::max(0.0, std::min(anchorY, bounds.size.height - size.height));
            shown->setFrame(CGRectMake(x, y, size.width, size.height));
        }
        else
        {
            shown->setFrame(CGRectMake(0, 0, bounds.size.width, bounds.size.height));
        }
        host->addSubview(shown);
    }
    controller->viewDidAppear(animated);
    if (completion)
    {
        completion();
    }
}

void UIViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion)
{
    if (!_presented)
    {
        if (_presenting != nullptr)
        {
            // The presenter does present something, namely this controller, so the call goes up
            // one level and takes the main path there.
            _presenting->dismissViewControllerAnimated(animated, std::move(completion));
        }
        return;
    }
    // Holds the controller until the end of the call, while this one already counts as presenting
    // nothing and its completion can present again.
    const std::shared_ptr<UIViewController> gone = std::move(_presented);
    _presented.reset();
    gone->_presenting = nullptr;
    // Checked first because view() would load a view just to remove it.
    if (gone->isViewLoaded())
    {
        gone->view()->removeFromSuperview();
    }
    if (completion)
    {
        completion();
    }
}

// Made on first request and stored in the controller, so the pointer must not be used after the
// controller is gone.
UIPopoverPresentationController* UIViewController::popoverPresentationController()
{
    if (_presentationStyle != UIModalPresentationStyle::Popover)
    {
        return nullptr;
    }
    if (!_popover)
    {
        _popover.emplace();
    }
    return &*_popover;
}

void UIViewController::loadView()
{
    auto view = std::make_shared<UIView>();
    const DeviceProfile& profile = DeviceProfile::current();
    view->initWithFrame(CGRectMake(0, 0, profile.screenWidth, profile.screenHeight));
    _view = view;
}

UIWindow::~UIWindow()
{
    // The keyboard goes with the window whose responder held it.
    setFirstResponder(nullptr);
}

void UIWindow::setFirstResponder(UIView* view)
{
    UIView* previous = _firstResponder;
    _firstResponder = view;
    // During a handover becomeFirstResponder reports the change itself, so this stays quiet.
    if (previous != view && !_handingOver)
    {
        UIKeyboard::firstResponderChanged(previous, view);
    }
}

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller)
{
    // The old content leaves before the new is added; an unloaded view is not loaded for this.
    if (_rootViewController && _rootViewController->isViewLoaded())
    {
        _rootViewController->view()->removeFromSuperview();
    }
    _rootViewController = std::move(controller);
    if (_rootViewController)
    {
        const std::shared_ptr<UIView>& content = _rootViewController->view();
        if (content)
        {
            content->setFrame(bounds());
            addSubview(content);
        }
    }
}

void UIWindow::makeKeyAndVisible()
{
    // shared_from_this needs the window to be owned by a shared_ptr already. The weak reference
    // does not keep it alive, so keyWindow() turns null once its owners let go.
    s_keyWindow = std::static_pointer_cast<UIWindow>(shared_from_this());
}

bool UIWindow::isKeyWindow() const
{
    return s_keyWindow.lock().get() == this;
}

std::shared_ptr<UIWindow> UIWindow::keyWindow()
{
    return s_keyWindow.lock();
}

void UIWindow::resignKeyWindow()
{
    s_keyWindow.reset();
}
} // namespace oskit
