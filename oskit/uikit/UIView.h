// Views: a rectangle in its superview (frame) with its own coordinates (bounds), a backing layer, a
// content scale, a layout pass, safe-area insets, first-responder status and touch delivery. Windows
// are views at the root; a view controller owns one view.
#pragma once

#include "oskit/coregraphics/CGGeometry.h"
#include "oskit/quartzcore/CALayer.h"
#include "oskit/uikit/UIColor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace oskit
{
class UITouch;
class UIEvent;
struct UIPress;
class UIWindow;
class NativeViewCompositor;

struct UIEdgeInsets
{
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
};

class UIView : public std::enable_shared_from_this<UIView>
{
public:
    // The layer is made by makeBackingLayer(), which a subclass overrides to pick its layer class; call
    // initWithFrame after construction (constructors cannot reach the override).
    UIView() = default;
    virtual ~UIView();
    UIView(const UIView&) = delete;
    UIView& operator=(const UIView&) = delete;

    virtual void initWithFrame(const CGRect& frame);

    const CGRect& frame() const { return _frame; }
    void setFrame(const CGRect& frame);
    const CGRect& bounds() const { return _bounds; }
    void setBounds(const CGRect& bounds);
    CALayer* layer() const { return _layer.get(); }

    double contentScaleFactor() const { return _contentScaleFactor; }
    virtual void setContentScaleFactor(double scale);

    UIView* superview() const { return _superview; }
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return _subviews; }
    void addSubview(const std::shared_ptr<UIView>& view);
    // Moves a subview behind its siblings.
    void sendSubviewToBack(UIView* view);
    void removeFromSuperview();
    // The window the view is in, if any.
    UIWindow* window() const;

    // Layout: marks the view, and a later layoutIfNeeded() (the run loop's layout pass) calls
    // layoutSubviews on every marked view from the top down. Marking asks for that pass.
    void setNeedsLayout();
    // What marking a view calls to have the layout pass run (the application's run-loop source);
    // none before launch, when the launch's own pass follows.
    static void setLayoutRequestHandler(std::function<void()> handler);
    bool needsLayout() const { return _needsLayout; }
    void layoutIfNeeded();
    virtual void layoutSubviews() {}

    // The insets of the device's screen edges (notch, home indicator) that fall on the view, in points.
    UIEdgeInsets safeAreaInsets() const;

    // Appearance. A hidden view (or one of alpha below 0.01) shows nothing and takes no touches.
    bool isHidden() const { return _hidden; }
    void setHidden(bool hidden);
    double alpha() const { return _alpha; }
    void setAlpha(double alpha);
    const std::optional<UIColor>& backgroundColor() const { return _backgroundColor; }
    void setBackgroundColor(std::optional<UIColor> color);
    // Whether the view shows anything: not hidden and not fully transparent.
    bool isVisible() const { return !_hidden && _alpha >= 0.01; }

    // Content: a view draws its background and drawRect into its layer's bitmap, only when marked.
    void setNeedsDisplay() { _needsDisplay = true; }
    bool needsDisplay() const { return _needsDisplay; }
    // Redraws the layer's bitmap at `scale` pixels a point when marked (or the scale changed); true when
    // it drew.
    bool displayIfNeeded(double scale);
    // Draws the view's own content into the current graphics context (user space in points, origin at
    // the view's top left).
    virtual void drawRect(const CGRect& /*rect*/) {}
    // Bitmaps drawn by displayIfNeeded in this process, for tests and benchmarks.
    static std::uint64_t displayCount();
    // For a view backed by an EAGL layer: what draws its native views over its frames (else null).
    NativeViewCompositor* nativeViewCompositor() const { return _compositor.get(); }

    bool isMultipleTouchEnabled() const { return _multipleTouchEnabled; }
    void setMultipleTouchEnabled(bool enabled) { _multipleTouchEnabled = enabled; }
    bool isUserInteractionEnabled() const { return _userInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled) { _userInteractionEnabled = enabled; }

    // First responder: one view per window takes keyboard input.
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;

    // Points between this view's coordinates and its window's.
    CGPoint convertPointToWindow(const CGPoint& point) const;
    CGPoint convertPointFromWindow(const CGPoint& point) const;
    // The deepest view, this one or a descendant, that takes touches at the point (in this view's
    // coordinates); null when none does.
    UIView* hitTest(const CGPoint& point);

    // Touch delivery: the touches of one phase that belong to this view.
    virtual void touchesBegan(const std::set<UITouch*>& /*touches*/, UIEvent* /*event*/) {}
    virtual void touchesMoved(const std::set<UITouch*>& /*touches*/, UIEvent* /*event*/) {}
    virtual void touchesEnded(const std::set<UITouch*>& /*touches*/, UIEvent* /*event*/) {}
    virtual void touchesCancelled(const std::set<UITouch*>& /*touches*/, UIEvent* /*event*/) {}

    // A physical key went down or came up: true when the view took it; otherwise it goes on to the
    // superview.
    virtual bool pressesBegan(const UIPress& /*press*/) { return false; }
    virtual bool pressesEnded(const UIPress& /*press*/) { return false; }

    virtual void didMoveToWindow() {}

    // The mouse wheel turned by `points` over the view; true when the view scrolled for it, else the
    // turn goes on to its superview.
    virtual bool scrollWheel(double /*points*/) { return false; }

protected:
    virtual std::unique_ptr<CALayer> makeBackingLayer();

private:
    // Frame and bounds always share one size; a new one calls for layout.
    void setSize(const CGSize& size);
    void syncLayer();
    void notifyMovedToWindow();
    // Takes the view out of its superview; when `endsTouches` and it was in a window, the touches held
    // in it end first (removeFromSuperview), else they go on (a move within the window).
    void leaveSuperview(bool endsTouches);

    CGRect _frame;
    CGRect _bounds;
    double _contentScaleFactor = 1;
    std::unique_ptr<CALayer> _layer;
    std::shared_ptr<NativeViewCompositor> _compositor;
    UIView* _superview = nullptr;
    std::vector<std::shared_ptr<UIView>> _subviews;
    bool _needsLayout = true;
    bool _needsDisplay = true;
    double _displayedScale = 0;
    bool _hidden = false;
    double _alpha = 1;
    std::optional<UIColor> _backgroundColor;
    bool _multipleTouchEnabled = false;
    bool _userInteractionEnabled = true;
};

enum class UIModalPresentationStyle
{
    FullScreen,
    Popover,
};

// Where a popover points: a rectangle of a view, and the arrow directions allowed.
struct UIPopoverPresentationController
{
    static constexpr unsigned kArrowDirectionAny = 0xF;
    UIView* sourceView = nullptr;
    CGRect sourceRect;
    unsigned permittedArrowDirections = kArrowDirectionAny;
};

class UIViewController
{
public:
    virtual ~UIViewController() = default;
    // The controller's view, made by loadView() on first use.
    const std::shared_ptr<UIView>& view();
    bool isViewLoaded() const { return _view != nullptr; }

    // Presentation: the presented controller's view goes over this controller's view (filling it, or as
    // a popover of its preferred size at its source rectangle). There are no animations here: `animated`
    // only says what the caller asked for, and completions run at once.
    void presentViewController(std::shared_ptr<UIViewController> controller, bool animated,
                               std::function<void()> completion = nullptr);
    // Dismisses what this controller presents, or, when it presents nothing, this controller itself.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = nullptr);
    const std::shared_ptr<UIViewController>& presentedViewController() const { return _presented; }
    UIViewController* presentingViewController() const { return _presenting; }
    bool lastPresentationAnimated() const { return _presentedAnimated; }

    UIModalPresentationStyle modalPresentationStyle() const { return _presentationStyle; }
    void setModalPresentationStyle(UIModalPresentationStyle style) { _presentationStyle = style; }
    // Set up for a popover presentation; null for any other style.
    UIPopoverPresentationController* popoverPresentationController();
    // The size a popover of this controller takes, in points.
    CGSize preferredContentSize() const { return _preferredContentSize; }
    void setPreferredContentSize(const CGSize& size) { _preferredContentSize = size; }

protected:
    virtual void loadView();
    // After this controller's view went on screen through a presentation.
    virtual void viewDidAppear(bool /*animated*/) {}
    void setView(std::shared_ptr<UIView> view) { _view = std::move(view); }

private:
    std::shared_ptr<UIView> _view;
    std::shared_ptr<UIViewController> _presented;
    UIViewController* _presenting = nullptr;
    bool _presentedAnimated = false;
    UIModalPresentationStyle _presentationStyle = UIModalPresentationStyle::FullScreen;
    std::optional<UIPopoverPresentationController> _popover;
    CGSize _preferredContentSize{320, 240};
};

class UIWindow : public UIView
{
public:
    ~UIWindow() override;
    const std::shared_ptr<UIViewController>& rootViewController() const { return _rootViewController; }
    // Installs the controller's view as the window's content, filling it.
    void setRootViewController(std::shared_ptr<UIViewController> controller);
    // Makes this the application's key window and shows it.
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    // The key window (the one that gets touches), if any; resignKeyWindow() lets it go.
    static std::shared_ptr<UIWindow> keyWindow();
    static void resignKeyWindow();

    UIView* firstResponder() const { return _firstResponder; }
    // Raises or lowers the keyboard when key input starts or stops.
    void setFirstResponder(UIView* view);

private:
    friend class UIView;
    std::shared_ptr<UIViewController> _rootViewController;
    UIView* _firstResponder = nullptr;
    // Set while one responder hands over to another: the keyboard stays up between them.
    bool _handingOver = false;
};
} // namespace oskit
