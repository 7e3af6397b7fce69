// kite::ui::ScrollView: dragging the inner container, release velocity, bounce back, coasting with
// braking, animated and immediate scrolls, events and the scroll bars.
#include "kite/widgets/ScrollView.h"

#include "kite/director/Director.h"
#include "kite/core/GLView.h"
#include "kite/core/base/ObjectFactory.h"
#include "kite/core/base/Utils.h"
#include "kite/core/events/Touch.h"
#include "kite/core/math/Vec3.h"
#include "kite/platform/ios/Device.h"
#include "kite/scene/actions/TweenFunction.h"
#include "kite/widgets/ScrollViewBar.h"
#include "kite/widgets/WidgetHold.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

namespace kite::ui
{
namespace
{
// Moves an inner container, which holds the children, behind a clipped view. Touches, whether on
// the view itself or intercepted from child widgets, go through shared press, move and release
// handlers; a release may start a bounce back or a coasting scroll, which update then advances
// frame by frame. Drags, animations and jumps end in moveInnerContainer, which restricts the move
// to the scroll direction, sets the position, updates the bars and may start a bounce back. How
// far the container is out of boundary is cached, so position changes must go through
// setInnerContainerPosition, which marks that amount dirty and raises the events.
Ref* createScrollView()
{
    return ScrollView::create();
}

// How close to zero an out-of-boundary amount must be to count as inside, where the animations ask.
constexpr float kOutOfBoundaryTolerance = 0.0001f;
// Seconds.
constexpr float kBounceBackDuration = 1.0f;
// Coasting covers this share of the release velocity.
constexpr float kInertiaDistanceFactor = 0.7f;
// Past the boundary, coasting keeps this share of its remaining path, on a clock this much faster.
constexpr float kBrakingFactor = 0.05f;
// Number of latest finger moves from which the release velocity is averaged.
constexpr int kMovesKept = 5;
} // namespace

// Registers while static objects are constructed. Nothing refers to it, so the build names it to the
// linker (CMakeLists.txt), which would otherwise leave the registration out of a program.
extern "C" const ObjectFactory::TypeEntry kite_ui_ScrollView_registration("ScrollView", createScrollView);

ScrollView::ScrollView()
{
    setTouchEnabled(true);
    // The view's own touches go no further up.
    _propagateTouchEvents = false;
}

ScrollView::~ScrollView()
{
    _verticalScrollBar = nullptr;
    _horizontalScrollBar = nullptr;
    _listenerTarget = nullptr;
    _listenerSelector = nullptr;
}

ScrollView* ScrollView::create()
{
    auto* view = new (std::nothrow) ScrollView();
    if (view && view->init())
    {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

bool ScrollView::init()
{
    if (!Layout::init())
    {
        return false;
    }
    setClippingEnabled(true);
    // The container must exist by now, so initRenderer has to run within Layout::init. Its touches
    // are off, so that the view behind it handles those on empty space.
    _innerContainer->setTouchEnabled(false);
    if (_scrollBarEnabled)
    {
        initScrollBar();
    }
    return true;
}

// The container is added as a protected child, because this class's addChild would send it into
// itself. Its z-order of 1 keeps it below the scroll bars, which are added with 2. Cascading
// passes the container's colour and opacity on to the children.
void ScrollView::initRenderer()
{
    Layout::initRenderer();
    _innerContainer = Layout::create();
    _innerContainer->setColor(Color3B(255, 255, 255));
    _innerContainer->setOpacity(255);
    _innerContainer->setCascadeColorEnabled(true);
    _innerContainer->setCascadeOpacityEnabled(true);
    addProtectedChildWithTag(_innerContainer, 1, 1);
}

std::string ScrollView::getDescription() const
{
    return "ScrollView";
}

// Children: all of them live in the inner container.

void ScrollView::addChild(Node* child)
{
    // Reads the z-order and the tag from the child, so child must not be null.
    addChildWithTag(child, child->getLocalZOrder(), child->getTag());
}

void ScrollView::addChildWithZOrder(Node* child, int localZOrder)
{
    addChildWithTag(child, localZOrder, child->getTag());
}

void ScrollView::addChildWithTag(Node* child, int localZOrder, int tag)
{
    _innerContainer->addChildWithTag(child, localZOrder, tag);
}

void ScrollView::addChildWithName(Node* child, int localZOrder, const std::string& name)
{
    _innerContainer->addChildWithName(child, localZOrder, name);
}

Node* ScrollView::getChildByTag(int tag) const
{
    return _innerContainer->getChildByTag(tag);
}

Node* ScrollView::getChildByName(const std::string& name) const
{
    return _innerContainer->getChildByName(name);
}

RefVector<Node*>& ScrollView::getChildren()
{
    return _innerContainer->getChildren();
}

const RefVector<Node*>& ScrollView::getChildrenConst() const
{
    return _innerContainer->getChildrenConst();
}

ssize_t ScrollView::getChildrenCount() const
{
    return _innerContainer->getChildrenCount();
}

void ScrollView::removeChild(Node* child, bool cleanup)
{
    _innerContainer->removeChild(child, cleanup);
}

void ScrollView::removeAllChildren()
{
    removeAllChildrenWithCleanup(true);
}

void ScrollView::removeAllChildrenWithCleanup(bool cleanup)
{
    _innerContainer->removeAllChildrenWithCleanup(cleanup);
}

void ScrollView::setLayoutType(LayoutType type)
{
    _innerContainer->setLayoutType(type);
}

Layout::LayoutType ScrollView::getLayoutType() const
{
    return _innerContainer->getLayoutType();
}

// Only clears the flag. The layout type is forwarded to the inner container, so arranging the
// children is the container's work, not the view's.
void ScrollView::doLayout()
{
    _layoutDirty = false;
}

// Life cycle

void ScrollView::onEnter()
{
    Layout::onEnter();
    // Without the scheduled update, startAutoScroll would set up its state but nothing would
    // advance it.
    scheduleUpdate();
}

void ScrollView::onExit()
{
    Layout::onExit();
    // Ends a drag or an animation that is still running and raises its end events. A bounce back
    // started by stopScroll is ended again by stopAutoScroll right after it.
    stopOverallScroll();
}

void ScrollView::update(float delta)
{
    if (_autoScrolling)
    {
        processAutoScrolling(delta);
    }
}

// Sizes and the container's place

void ScrollView::onSizeChanged()
{
    Layout::onSizeChanged();
    _topBoundary = _contentSize.height;
    _rightBoundary = _contentSize.width;
    const Size& innerSize = _innerContainer->getContentSize();
    // The container is never made smaller than the view here; otherwise it could not cover both
    // opposite edges at once.
    _innerContainer->setContentSize(
        Size(std::max(innerSize.width, _contentSize.width), std::max(innerSize.height, _contentSize.height)));
    // Puts the container's top at the view's top for an anchor at the bottom left: a view 400 high
    // with a container 1000 high gives y = -600.
    setInnerContainerPosition(Vec2(0.0f, _contentSize.height - _innerContainer->getContentSize().height));
    updateScrollBars(getHowMuchOutOfBoundary());
}

void ScrollView::setInnerContainerSize(const Size& size)
{
    Size innerSize(std::max(size.width, _contentSize.width), std::max(size.height, _contentSize.height));
    _innerContainer->setContentSize(innerSize);

    // Keep the container's left edge at the view's left and its top edge at the view's top.
    Vec2 position = _innerContainer->getPosition();
    const Vec2& anchor = _innerContainer->getAnchorPoint();
    // Each axis is corrected only when its edge is out of place. With an anchor at 0 the left edge
    // needs x = 0 and the top needs y = view height - container height; other anchors shift these
    // by their share of the size.
    if (_innerContainer->getLeftBoundary() != 0.0f)
    {
        position.x = anchor.x * innerSize.width;
    }
    if (_innerContainer->getTopBoundary() != _contentSize.height)
    {
        position.y = _contentSize.height - (1.0f - anchor.y) * innerSize.height;
    }
    setInnerContainerPosition(position);
    updateScrollBars(Vec2::ZERO);
}

const Size& ScrollView::getInnerContainerSize() const
{
    return _innerContainer->getContentSize();
}

const Vec2& ScrollView::getInnerContainerPosition() const
{
    return _innerContainer->getPosition();
}

void ScrollView::setInnerContainerPosition(const Vec2& position)
{
    // An unchanged position raises no events and leaves the cached amount as it is.
    if (position == _innerContainer->getPosition())
    {
        return;
    }
    _innerContainer->setPosition(position);
    // Has to be set before the events below: raiseBounceEvents and listeners ask for the amount
    // and would otherwise get the one for the old position.
    _outOfBoundaryAmountDirty = true;
    if (_bounceEnabled)
    {
        raiseBounceEvents();
    }
    // The listener has no code for it.
    raiseCallbacks(EventType::CONTAINER_MOVED);
}

// Boundaries

Vec2 ScrollView::getHowMuchOutOfBoundary(const Vec2& addition)
{
    if (addition == Vec2::ZERO && !_outOfBoundaryAmountDirty)
    {
        return _outOfBoundaryAmount;
    }
    // Widening moves each limit towards the view's inside, so a positive value lets the container
    // go that much further before it counts as out.
    const float leftBoundary = _leftBoundary + _boundaryWidening.left;
    const float rightBoundary = _rightBoundary - _boundaryWidening.right;
    const float topBoundary = _topBoundary - _boundaryWidening.top;
    const float bottomBoundary = _bottomBoundary + _boundaryWidening.bottom;
    Vec2 amount;
    const float left = _innerContainer->getLeftBoundary() + addition.x;
    const float right = _innerContainer->getRightBoundary() + addition.x;
    if (left > leftBoundary)
    {
        amount.x = leftBoundary - left;
    }
    else if (right < rightBoundary)
    {
        amount.x = rightBoundary - right;
    }
    const float top = _innerContainer->getTopBoundary() + addition.y;
    const float bottom = _innerContainer->getBottomBoundary() + addition.y;
    if (top < topBoundary)
    {
        amount.y = topBoundary - top;
    }
    else if (bottom > bottomBoundary)
    {
        amount.y = bottomBoundary - bottom;
    }
    if (addition == Vec2::ZERO)
    {
        _outOfBoundaryAmount = amount;
        _outOfBoundaryAmountDirty = false;
    }
    return amount;
}

// Compares with exact zero, unlike the overload without a side, which allows the tolerance.
// Positive y means that the container's top is below the limit, positive x that its right edge is
// left of it.
bool ScrollView::isOutOfBoundary(Side side)
{
    const Vec2 amount = getHowMuchOutOfBoundary();
    switch (side)
    {
    case Side::TOP:
        return amount.y > 0.0f;
    case Side::BOTTOM:
        return amount.y < 0.0f;
    case Side::LEFT:
        return amount.x < 0.0f;
    case Side::RIGHT:
        return amount.x > 0.0f;
    }
    return false;
}

bool ScrollView::isOutOfBoundary()
{
    return !fuzzyZero(getHowMuchOutOfBoundary());
}

bool ScrollView::fuzzyZero(const Vec2& vector)
{
    return std::fabs(vector.x) <= kOutOfBoundaryTolerance && std::fabs(vector.y) <= kOutOfBoundaryTolerance;
}

// Clears the axis that a one-way view does not scroll. Any other direction value leaves the vector
// as it is.
Vec2 ScrollView::flattenVectorByDirection(const Vec2& vector) const
{
    Vec2 result = vector;
    if (_direction == Direction::VERTICAL)
    {
        result.x = 0.0f;
    }
    else if (_direction == Direction::HORIZONTAL)
    {
        result.y = 0.0f;
    }
    return result;
}

// Moving

void ScrollView::moveInnerContainer(const Vec2& delta, bool canStartBounceBack)
{
    setInnerContainerPosition(getInnerContainerPosition() + flattenVectorByDirection(delta));
    updateScrollBars(getHowMuchOutOfBoundary());
    if (_bounceEnabled && canStartBounceBack)
    {
        startBounceBackIfNeeded();
    }
}

void ScrollView::scrollChildren(const Vec2& delta)
{
    Vec2 realMove = delta;
    if (_bounceEnabled)
    {
        // Out of boundary, the container follows the finger at half speed.
        const Vec2 outOfBoundary = getHowMuchOutOfBoundary();
        realMove.x *= outOfBoundary.x == 0.0f ? 1.0f : 0.5f;
        realMove.y *= outOfBoundary.y == 0.0f ? 1.0f : 0.5f;
    }
    else
    {
        // Without bounce the move is shortened so that the container stops at the edge.
        realMove = clampMoveToBoundary(realMove);
    }

    // These four tests add the move to the present edges, so they must be made before the
    // container moves; afterwards the move would be counted twice. Reaching the edge is enough,
    // and with bounce each further push past it reports again.
    const bool toBottom =
        realMove.y > 0.0f && _innerContainer->getBottomBoundary() + realMove.y >= _bottomBoundary;
    const bool toTop = realMove.y < 0.0f && _innerContainer->getTopBoundary() + realMove.y <= _topBoundary;
    const bool toRight =
        realMove.x < 0.0f && _innerContainer->getRightBoundary() + realMove.x <= _rightBoundary;
    const bool toLeft = realMove.x > 0.0f && _innerContainer->getLeftBoundary() + realMove.x >= _leftBoundary;

    // Taken before the first call that can run a listener, as members are still used between and
    // after the events.
    WidgetHold hold(this);
    moveInnerContainer(realMove, false);

    if (realMove != Vec2::ZERO)
    {
        // The began event is raised once per drag, by its first real move; handleReleaseLogic or
        // stopScroll clears the flag.
        if (!_scrolling)
        {
            _scrolling = true;
            raiseEvent(EventType::SCROLLING_BEGAN, ListenerEvent::SCROLLING_BEGAN);
        }
        raiseEvent(EventType::SCROLLING, ListenerEvent::SCROLLING);
    }
    if (toBottom)
    {
        raiseEvent(EventType::SCROLLED_TO_BOTTOM, ListenerEvent::SCROLLED_TO_BOTTOM);
    }
    if (toTop)
    {
        raiseEvent(EventType::SCROLLED_TO_TOP, ListenerEvent::SCROLLED_TO_TOP);
    }
    if (toLeft)
    {
        raiseEvent(EventType::SCROLLED_TO_LEFT, ListenerEvent::SCROLLED_TO_LEFT);
    }
    if (toRight)
    {
        raiseEvent(EventType::SCROLLED_TO_RIGHT, ListenerEvent::SCROLLED_TO_RIGHT);
    }
}

// The move plus what it would overshoot, taken from the edge it would pass: a container already at its
// edge then moves by exactly nothing, however inexact the finger's move was.
Vec2 ScrollView::clampMoveToBoundary(const Vec2& move)
{
    const Vec2 outOfBoundary = getHowMuchOutOfBoundary(move);
    Vec2 clamped = move;
    if (outOfBoundary.x != 0.0f)
    {
        clamped.x = outOfBoundary.x < 0.0f
                        ? _leftBoundary + _boundaryWidening.left - _innerContainer->getLeftBoundary()
                        : _rightBoundary - _boundaryWidening.right - _innerContainer->getRightBoundary();
    }
    if (outOfBoundary.y != 0.0f)
    {
        clamped.y = outOfBoundary.y > 0.0f
                        ? _topBoundary - _boundaryWidening.top - _innerContainer->getTopBoundary()
                        : _bottomBoundary + _boundaryWidening.bottom - _innerContainer->getBottomBoundary();
    }
    return clamped;
}

// Touches

bool ScrollView::calculateTouchMoveDelta(Touch* touch, Vec2* delta)
{
    Vec3 current;
    Vec3 previous;
    if (!hitTest(touch->getLocation(), _hittingCamera, &current) ||
        !hitTest(touch->getPreviousLocation(), _hittingCamera, &previous))
    {
        return false;
    }
    *delta = Vec2(current.x - previous.x, current.y - previous.y);
    return true;
}

void ScrollView::gatherTouchMove(const Vec2& delta)
{
    // Both queues are trimmed and filled together, so that entry n of one belongs to entry n of
    // the other.
    while (_touchMoveDisplacements.size() >= kMovesKept)
    {
        _touchMoveDisplacements.pop_front();
        _touchMoveTimeDeltas.pop_front();
    }
    _touchMoveDisplacements.push_back(delta);
    const int64_t now = getTimeInMilliseconds();
    // Seconds since the previous recorded move, or since the press for the first one. The
    // difference is taken on the integers, before the conversion to float could lose milliseconds.
    _touchMoveTimeDeltas.push_back(static_cast<float>(now - _touchMovePreviousTimestamp) / 1000.0f);
    _touchMovePreviousTimestamp = now;
}

// Average over the kept moves: 60 units in 0.1 s give 600 units per second. When the moves took no
// time, which would divide by zero, or reach the time threshold, the finger counts as resting and
// the velocity is zero.
Vec2 ScrollView::calculateTouchMoveVelocity() const
{
    float totalTime = 0.0f;
    for (float timeDelta : _touchMoveTimeDeltas)
    {
        totalTime += timeDelta;
    }
    if (totalTime == 0.0f || totalTime >= _touchTotalTimeThreshold)
    {
        return Vec2::ZERO;
    }
    Vec2 totalMove;
    for (const Vec2& displacement : _touchMoveDisplacements)
    {
        totalMove += displacement;
    }
    return totalMove / totalTime;
}

// Stops a running automatic scroll without its end event and empties the history, so that the
// velocity comes from this touch alone.
void ScrollView::handlePressLogic(Touch* /*touch*/)
{
    _pressed = true;
    _autoScrolling = false;
    _touchMovePreviousTimestamp = getTimeInMilliseconds();
    _touchMoveDisplacements.clear();
    _touchMoveTimeDeltas.clear();
    forEachBar([](ScrollViewBar* bar) { bar->onTouchBegan(); });
}

void ScrollView::handleMoveLogic(Touch* touch)
{
    // No drag is in progress if the press was not handled here or stopScroll has ended it since.
    if (!_pressed)
    {
        return;
    }
    Vec2 delta;
    if (!calculateTouchMoveDelta(touch, &delta))
    {
        return;
    }
    scrollChildren(delta);
    gatherTouchMove(delta);
}

void ScrollView::handleReleaseLogic(Touch* touch)
{
    if (!_pressed)
    {
        return;
    }
    Vec2 delta;
    if (calculateTouchMoveDelta(touch, &delta))
    {
        // The last move counts for the velocity; it does not move the container.
        gatherTouchMove(delta);
    }
    _pressed = false;

    WidgetHold hold(this);
    // Bouncing back goes first: a container that is out of boundary returns and does not coast,
    // whatever the velocity was.
    if (!startBounceBackIfNeeded() && _inertiaScrollEnabled)
    {
        const Vec2 velocity = calculateTouchMoveVelocity();
        if (velocity != Vec2::ZERO)
        {
            startAttenuatingAutoScroll(velocity * kInertiaDistanceFactor, velocity);
        }
    }
    forEachBar([](ScrollViewBar* bar) { bar->onTouchEnded(); });
    if (_scrolling)
    {
        // Cleared before the event, so a listener that calls stopScroll finds nothing to stop and
        // the end is not reported twice.
        _scrolling = false;
        raiseEvent(EventType::SCROLLING_ENDED, ListenerEvent::SCROLLING_ENDED);
    }
}

bool ScrollView::onTouchBegan(Touch* touch, Event* event)
{
    WidgetHold hold(this);
    const bool claimed = Layout::onTouchBegan(touch, event);
    // While _interceptTouch is set, the gesture already arrives through interceptTouchEvent;
    // handling it here as well would move the container twice.
    if (claimed && !_interceptTouch)
    {
        handlePressLogic(touch);
    }
    return claimed;
}

void ScrollView::onTouchMoved(Touch* touch, Event* event)
{
    WidgetHold hold(this);
    Layout::onTouchMoved(touch, event);
    if (!_interceptTouch)
    {
        handleMoveLogic(touch);
    }
}

void ScrollView::onTouchEnded(Touch* touch, Event* event)
{
    WidgetHold hold(this);
    Layout::onTouchEnded(touch, event);
    finishOwnTouch(touch);
}

void ScrollView::onTouchCancelled(Touch* touch, Event* event)
{
    WidgetHold hold(this);
    Layout::onTouchCancelled(touch, event);
    finishOwnTouch(touch);
}

// Shared by the ended and cancelled touches. The release is skipped when the intercepted path has
// handled it, and the flag is then cleared for the next touch.
void ScrollView::finishOwnTouch(Touch* touch)
{
    if (!_interceptTouch)
    {
        handleReleaseLogic(touch);
    }
    _interceptTouch = false;
}

// Receives the touches of widgets inside the view. With the view's touch disabled they are passed
// on through Layout; with no scroll direction they are dropped here.
void ScrollView::interceptTouchEvent(TouchPhase phase, Widget* sender, Touch* touch)
{
    if (!_touchEnabled)
    {
        Layout::interceptTouchEvent(phase, sender, touch);
        return;
    }
    if (_direction == Direction::NONE)
    {
        return;
    }
    WidgetHold hold(this);
    switch (phase)
    {
    case TouchPhase::BEGAN:
        _interceptTouch = true;
        _touchBeganPosition = touch->getLocation();
        handlePressLogic(touch);
        break;
    case TouchPhase::MOVED:
    {
        _touchMovePosition = touch->getLocation();
        const Vec2& began = sender->getTouchBeganPosition();
        Vec2 offset;
        // Only travel along the scroll axis counts, so a sideways move in a vertical view does not
        // take the touch away from the child.
        switch (_direction)
        {
        case Direction::VERTICAL:
            offset = Vec2(0.0f, std::fabs(began.y - _touchMovePosition.y));
            break;
        case Direction::HORIZONTAL:
            offset = Vec2(std::fabs(began.x - _touchMovePosition.x), 0.0f);
            break;
        default:
            offset = began - _touchMovePosition;
            break;
        }
        // Inches of the physical screen: design units to pixels by the view's scale, then by the density.
        if (const GLView* view = Director::getInstance()->getOpenGLView())
        {
            offset.x *= view->getScaleX();
            offset.y *= view->getScaleY();
        }
        // Example: 30 design units at a view scale of 2 are 60 pixels, which is 0.2 inch at 300
        // dpi.
        offset = offset / static_cast<float>(Device::getDPI());
        // Up to this distance the child keeps its highlight and the container rests. Beyond it,
        // each event moves the container by its own step only, so the travel made before is not
        // caught up.
        if (offset.length() > _childFocusCancelOffsetInches)
        {
            sender->setHighlighted(false);
            handleMoveLogic(touch);
        }
        break;
    }
    case TouchPhase::ENDED:
    case TouchPhase::CANCELLED:
        handleReleaseLogic(touch);
        // A sender that swallows touches keeps the view from getting its own end event, so the
        // flag is cleared here. Otherwise it stays set until finishOwnTouch, which would else
        // handle the release a second time.
        if (sender->isSwallowsTouches())
        {
            _interceptTouch = false;
        }
        break;
    }
}

// Animated scrolls

bool ScrollView::startBounceBackIfNeeded()
{
    if (!_bounceEnabled)
    {
        return false;
    }
    const Vec2 outOfBoundary = getHowMuchOutOfBoundary();
    if (fuzzyZero(outOfBoundary))
    {
        return false;
    }
    startAutoScroll(outOfBoundary, true, kBounceBackDuration);
    return true;
}

// Replaces a running automatic scroll without raising its end event. It only records start, target
// and clock; the container first moves in the next update.
void ScrollView::startAutoScroll(const Vec2& deltaMove, bool attenuated, float timeInSec)
{
    const Vec2 adjustedDelta = flattenVectorByDirection(deltaMove);
    _autoScrolling = true;
    _autoScrollTargetDelta = adjustedDelta;
    _autoScrollAttenuated = attenuated;
    _autoScrollStartPosition = getInnerContainerPosition();
    _autoScrollTotalTime = timeInSec;
    _autoScrollAccumulatedTime = 0.0f;
    _autoScrollBraking = false;
    _autoScrollBrakingStartPosition = Vec2::ZERO;

    const Vec2 currentOutOfBoundary = getHowMuchOutOfBoundary();
    if (!fuzzyZero(currentOutOfBoundary))
    {
        _autoScrollCurrentlyOutOfBoundary = true;
        const Vec2 afterOutOfBoundary = getHowMuchOutOfBoundary(adjustedDelta);
        // Same sign before and after means that the scroll ends beyond the same edge it is already
        // past, so it brakes from the start. A bounce back ends at zero, the product is zero, and
        // it runs unbraked.
        if (currentOutOfBoundary.x * afterOutOfBoundary.x > 0.0f ||
            currentOutOfBoundary.y * afterOutOfBoundary.y > 0.0f)
        {
            _autoScrollBraking = true;
        }
    }
}

void ScrollView::startAutoScrollToDestination(const Vec2& destination, float timeInSec, bool attenuated)
{
    startAutoScroll(destination - getInnerContainerPosition(), attenuated, timeInSec);
}

// The duration is the fourth root of a fifth of the speed, so it grows slowly: 80 units per second
// give 2 s, and 1280 give 4 s.
void ScrollView::startAttenuatingAutoScroll(const Vec2& deltaMove, const Vec2& initialVelocity)
{
    const float time = std::sqrt(std::sqrt(initialVelocity.length() / 5.0f));
    startAutoScroll(deltaMove, true, time);
}

// Decides for each frame whether the scroll brakes, and records where braking began. Once on,
// braking lasts until the next startAutoScroll.
bool ScrollView::isNecessaryAutoScrollBrake()
{
    if (_autoScrollBraking)
    {
        return true;
    }
    if (isOutOfBoundary())
    {
        // Only the step from inside to outside starts the braking. A scroll that began outside,
        // such as a bounce back, has the flag set already and goes on at full pace.
        if (!_autoScrollCurrentlyOutOfBoundary)
        {
            _autoScrollCurrentlyOutOfBoundary = true;
            _autoScrollBraking = true;
            _autoScrollBrakingStartPosition = getInnerContainerPosition();
            return true;
        }
    }
    else
    {
        _autoScrollCurrentlyOutOfBoundary = false;
    }
    return false;
}

float ScrollView::getAutoScrollStopEpsilon() const
{
    return FLT_EPSILON;
}

void ScrollView::processAutoScrolling(float delta)
{
    const float brakingFactor = isNecessaryAutoScrollBrake() ? kBrakingFactor : 1.0f;
    // Braking divides by 0.05, so the clock runs 20 times as fast and the scroll soon ends.
    _autoScrollAccumulatedTime += delta / brakingFactor;

    // A scroll of no duration is over at once (and a frame of no time must not divide 0 by 0).
    float percentage = _autoScrollTotalTime > 0.0f
                           ? std::min(1.0f, _autoScrollAccumulatedTime / _autoScrollTotalTime)
                           : 1.0f;
    if (_autoScrollAttenuated)
    {
        // The ease-out is fast at first and slow at the end: with the usual quintic curve, half of
        // the time covers about 97 percent of the path.
        percentage = tweenQuinticEaseOut(percentage);
    }

    // At the end the full delta is used, not delta times percentage, so rounding cannot leave the
    // container just short of its target.
    bool reachedEnd = std::fabs(percentage - 1.0f) <= getAutoScrollStopEpsilon();
    Vec2 newPosition = reachedEnd ? _autoScrollStartPosition + _autoScrollTargetDelta
                                  : _autoScrollStartPosition + _autoScrollTargetDelta * percentage;
    if (_bounceEnabled)
    {
        // A factor of 1 leaves the position as computed. When braking, a scroll that crossed the
        // edge at 600 on its way to 1000 ends at 600 + 400 * 0.05 = 620.
        newPosition =
            _autoScrollBrakingStartPosition + (newPosition - _autoScrollBrakingStartPosition) * brakingFactor;
    }
    else
    {
        // Without bounce, the first step that would leave the boundary is cut at the edge and ends
        // the scroll, even if time remains.
        const Vec2 move = newPosition - getInnerContainerPosition();
        if (!fuzzyZero(getHowMuchOutOfBoundary(move)))
        {
            newPosition = getInnerContainerPosition() + clampMoveToBoundary(move);
            reachedEnd = true;
        }
    }

    WidgetHold hold(this);
    if (reachedEnd)
    {
        // Cleared before the event: clearing it afterwards would cancel a scroll that a listener
        // starts in response.
        _autoScrolling = false;
        raiseEvent(EventType::AUTO_SCROLL_ENDED, ListenerEvent::AUTO_SCROLL_ENDED);
    }
    // The last step may start a bounce back, which is how a scroll that ended past the edge
    // returns. Earlier steps must not, or they would replace the scroll in progress.
    moveInnerContainer(newPosition - getInnerContainerPosition(), reachedEnd);
}

// Stopping

void ScrollView::stopScroll()
{
    if (!_scrolling)
    {
        return;
    }
    WidgetHold hold(this);
    forEachBar([](ScrollViewBar* bar) { bar->onTouchEnded(); });
    _scrolling = false;
    _pressed = false;
    startBounceBackIfNeeded();
    raiseEvent(EventType::SCROLLING_ENDED, ListenerEvent::SCROLLING_ENDED);
}

// Leaves the container where it is, even out of boundary; no bounce back is started here.
void ScrollView::stopAutoScroll()
{
    if (!_autoScrolling)
    {
        return;
    }
    WidgetHold hold(this);
    forEachBar([](ScrollViewBar* bar) { bar->onTouchEnded(); });
    _autoScrolling = false;
    _autoScrollAttenuated = true;
    _autoScrollTotalTime = 0.0f;
    _autoScrollAccumulatedTime = 0.0f;
    raiseEvent(EventType::AUTO_SCROLL_ENDED, ListenerEvent::AUTO_SCROLL_ENDED);
}

void ScrollView::stopOverallScroll()
{
    // This order matters, because stopScroll can start a bounce back that stopAutoScroll then has
    // to end.
    stopScroll();
    stopAutoScroll();
}

// Destinations

float ScrollView::topDestinationY() const
{
    return _contentSize.height - getInnerContainerSize().height;
}

float ScrollView::rightDestinationX() const
{
    return _contentSize.width - getInnerContainerSize().width;
}

// Turns percentages into a container position: 0 is the left and top end, 100 the right and bottom
// end. For a view of 400 and a container of 1000 on both axes, 25 percent gives x = -(25 * 600 /
// 100) = -150 and y = -600 + 150 = -450. The percentages are not limited to 0 to 100.
Vec2 ScrollView::percentDestination(const Vec2& percent) const
{
    const float minY = topDestinationY();
    const float width = getInnerContainerSize().width - _contentSize.width;
    return Vec2(-(percent.x * width / 100.0f), minY - minY * percent.y / 100.0f);
}

void ScrollView::scrollToBottom(float timeInSec, bool attenuated)
{
    // A y of 0 puts the container's bottom edge on the view's when the anchor is at the bottom
    // left; x keeps its present value. The other destinations follow the same convention.
    startAutoScrollToDestination(Vec2(getInnerContainerPosition().x, 0.0f), timeInSec, attenuated);
}

void ScrollView::scrollToTop(float timeInSec, bool attenuated)
{
    startAutoScrollToDestination(Vec2(getInnerContainerPosition().x, topDestinationY()), timeInSec, attenuated);
}

void ScrollView::scrollToLeft(float timeInSec, bool attenuated)
{
    startAutoScrollToDestination(Vec2(0.0f, getInnerContainerPosition().y), timeInSec, attenuated);
}

void ScrollView::scrollToRight(float timeInSec, bool attenuated)
{
    startAutoScrollToDestination(Vec2(rightDestinationX(), getInnerContainerPosition().y), timeInSec,
                                 attenuated);
}

void ScrollView::scrollToTopLeft(float timeInSec, bool attenuated)
{
    // Scrolls to a corner need both axes; in a view that scrolls one way the call is ignored
    // without an event.
    if (!isBothAxes())
    {
        return;
    }
    startAutoScrollToDestination(Vec2(0.0f, topDestinationY()), timeInSec, attenuated);
}

void ScrollView::scrollToTopRight(float timeInSec, bool attenuated)
{
    if (!isBothAxes())
    {
        return;
    }
    startAutoScrollToDestination(Vec2(rightDestinationX(), topDestinationY()), timeInSec, attenuated);
}

void ScrollView::scrollToBottomLeft(float timeInSec, bool attenuated)
{
    if (!isBothAxes())
    {
        return;
    }
    startAutoScrollToDestination(Vec2::ZERO, timeInSec, attenuated);
}

void ScrollView::scrollToBottomRight(float timeInSec, bool attenuated)
{
    if (!isBothAxes())
    {
        return;
    }
    startAutoScrollToDestination(Vec2(rightDestinationX(), 0.0f), timeInSec, attenuated);
}

void ScrollView::scrollToPercentVertical(float percent, float timeInSec, bool attenuated)
{
    // Only the y of the result is used, so the 0 given for the horizontal percentage has no
    // effect.
    startAutoScrollToDestination(
        Vec2(getInnerContainerPosition().x, percentDestination(Vec2(0.0f, percent)).y), timeInSec, attenuated);
}

void ScrollView::scrollToPercentHorizontal(float percent, float timeInSec, bool attenuated)
{
    startAutoScrollToDestination(
        Vec2(percentDestination(Vec2(percent, 0.0f)).x, getInnerContainerPosition().y), timeInSec, attenuated);
}

void ScrollView::scrollToPercentBothDirection(const Vec2& percent, float timeInSec, bool attenuated)
{
    if (!isBothAxes())
    {
        return;
    }
    startAutoScrollToDestination(percentDestination(percent), timeInSec, attenuated);
}

// Moves at once and drops a running automatic scroll without its end event. The destination is not
// clamped, but with bounce enabled a position out of boundary starts a bounce back.
void ScrollView::jumpToDestination(const Vec2& destination)
{
    _autoScrolling = false;
    moveInnerContainer(destination - getInnerContainerPosition(), true);
}

void ScrollView::jumpToBottom()
{
    jumpToDestination(Vec2(getInnerContainerPosition().x, 0.0f));
}

void ScrollView::jumpToTop()
{
    jumpToDestination(Vec2(getInnerContainerPosition().x, topDestinationY()));
}

void ScrollView::jumpToLeft()
{
    jumpToDestination(Vec2(0.0f, getInnerContainerPosition().y));
}

void ScrollView::jumpToRight()
{
    jumpToDestination(Vec2(rightDestinationX(), getInnerContainerPosition().y));
}

void ScrollView::jumpToTopLeft()
{
    if (!isBothAxes())
    {
        return;
    }
    jumpToDestination(Vec2(0.0f, topDestinationY()));
}

void ScrollView::jumpToTopRight()
{
    if (!isBothAxes())
    {
        return;
    }
    jumpToDestination(Vec2(rightDestinationX(), topDestinationY()));
}

void ScrollView::jumpToBottomLeft()
{
    if (!isBothAxes())
    {
        return;
    }
    jumpToDestination(Vec2::ZERO);
}

void ScrollView::jumpToBottomRight()
{
    if (!isBothAxes())
    {
        return;
    }
    jumpToDestination(Vec2(rightDestinationX(), 0.0f));
}

void ScrollView::jumpToPercentVertical(float percent)
{
    jumpToDestination(Vec2(getInnerContainerPosition().x, percentDestination(Vec2(0.0f, percent)).y));
}

void ScrollView::jumpToPercentHorizontal(float percent)
{
    jumpToDestination(Vec2(percentDestination(Vec2(percent, 0.0f)).x, getInnerContainerPosition().y));
}

void ScrollView::jumpToPercentBothDirection(const Vec2& percent)
{
    if (!isBothAxes())
    {
        return;
    }
    jumpToDestination(percentDestination(percent));
}

// Events

void ScrollView::addEventListener(const ScrollCallback& callback)
{
    _scrollCallback = callback;
}

void ScrollView::setEventListener(Ref* target, ListenerSelector selector)
{
    _listenerTarget = target;
    _listenerSelector = selector;
}

// Reports to the selector listener first, then through raiseCallbacks to the function callback and
// the widget's own event.
void ScrollView::raiseEvent(EventType type, ListenerEvent listenerEvent)
{
    WidgetHold hold(this);
    if (_listenerTarget && _listenerSelector)
    {
        (_listenerTarget->*_listenerSelector)(this, static_cast<int32_t>(listenerEvent));
    }
    raiseCallbacks(type);
}

void ScrollView::raiseCallbacks(EventType type)
{
    WidgetHold hold(this);
    if (_scrollCallback)
    {
        // Calls a copy, since the callback may replace itself through addEventListener, which
        // would destroy the function object while it runs.
        ScrollCallback callback = _scrollCallback;
        callback(this, type);
    }
    raiseWidgetEvent(static_cast<int>(type));
}

// Runs on each change of position while bounce is enabled, so the events repeat for as long as the
// container moves out of boundary. In a corner two of them are raised.
void ScrollView::raiseBounceEvents()
{
    if (isOutOfBoundary(Side::TOP))
    {
        raiseEvent(EventType::BOUNCE_TOP, ListenerEvent::BOUNCE_TOP);
    }
    if (isOutOfBoundary(Side::BOTTOM))
    {
        raiseEvent(EventType::BOUNCE_BOTTOM, ListenerEvent::BOUNCE_BOTTOM);
    }
    if (isOutOfBoundary(Side::LEFT))
    {
        raiseEvent(EventType::BOUNCE_LEFT, ListenerEvent::BOUNCE_LEFT);
    }
    if (isOutOfBoundary(Side::RIGHT))
    {
        raiseEvent(EventType::BOUNCE_RIGHT, ListenerEvent::BOUNCE_RIGHT);
    }
}

// Scroll bars

void ScrollView::forEachBar(const std::function<void(ScrollViewBar*)>& action)
{
    if (_verticalScrollBar)
    {
        action(_verticalScrollBar);
    }
    if (_horizontalScrollBar)
    {
        action(_horizontalScrollBar);
    }
}

// The bar whose settings are reported for both: the vertical one if it exists, else the horizontal
// one, or null when there is none.
const ScrollViewBar* ScrollView::settingsBar() const
{
    return _verticalScrollBar ? _verticalScrollBar : _horizontalScrollBar;
}

void ScrollView::updateScrollBars(const Vec2& outOfBoundary)
{
    forEachBar([&outOfBoundary](ScrollViewBar* bar) { bar->onScrolled(outOfBoundary); });
}

// Creates the bars that the direction allows and that do not exist yet, so a repeated call adds
// none twice.
void ScrollView::initScrollBar()
{
    // A bar whose pictures cannot be made is left out; the view scrolls the same without it.
    if (_direction != Direction::HORIZONTAL && _verticalScrollBar == nullptr)
    {
        _verticalScrollBar = ScrollViewBar::create(this, Direction::VERTICAL);
        if (_verticalScrollBar)
        {
            addProtectedChildWithZOrder(_verticalScrollBar, 2);
        }
    }
    if (_direction != Direction::VERTICAL && _horizontalScrollBar == nullptr)
    {
        _horizontalScrollBar = ScrollViewBar::create(this, Direction::HORIZONTAL);
        if (_horizontalScrollBar)
        {
            addProtectedChildWithZOrder(_horizontalScrollBar, 2);
        }
    }
}

void ScrollView::removeScrollBar()
{
    if (_verticalScrollBar)
    {
        removeProtectedChild(_verticalScrollBar, true);
        _verticalScrollBar = nullptr;
    }
    if (_horizontalScrollBar)
    {
        removeProtectedChild(_horizontalScrollBar, true);
        _horizontalScrollBar = nullptr;
    }
}

void ScrollView::setDirection(Direction direction)
{
    _direction = direction;
    if (_scrollBarEnabled)
    {
        // The bars depend on the direction, so they are made anew. Settings given to the old ones,
        // such as width and colour, are not carried over.
        removeScrollBar();
        initScrollBar();
    }
}

void ScrollView::setScrollBarEnabled(bool enabled)
{
    if (_scrollBarEnabled == enabled)
    {
        return;
    }
    if (_scrollBarEnabled)
    {
        removeScrollBar();
    }
    // Set between the removal and the creation, so that each step runs only for its own side of
    // the change.
    _scrollBarEnabled = enabled;
    if (_scrollBarEnabled)
    {
        initScrollBar();
    }
}

void ScrollView::setScrollBarPositionFromCorner(const Vec2& positionFromCorner)
{
    if (_direction != Direction::HORIZONTAL)
    {
        setScrollBarPositionFromCornerForVertical(positionFromCorner);
    }
    if (_direction != Direction::VERTICAL)
    {
        setScrollBarPositionFromCornerForHorizontal(positionFromCorner);
    }
}

void ScrollView::setScrollBarPositionFromCornerForVertical(const Vec2& positionFromCorner)
{
    if (_verticalScrollBar)
    {
        _verticalScrollBar->setPositionFromCorner(positionFromCorner);
    }
}

Vec2 ScrollView::getScrollBarPositionFromCornerForVertical() const
{
    return _verticalScrollBar ? _verticalScrollBar->getPositionFromCorner() : Vec2::ZERO;
}

void ScrollView::setScrollBarPositionFromCornerForHorizontal(const Vec2& positionFromCorner)
{
    if (_horizontalScrollBar)
    {
        _horizontalScrollBar->setPositionFromCorner(positionFromCorner);
    }
}

Vec2 ScrollView::getScrollBarPositionFromCornerForHorizontal() const
{
    return _horizontalScrollBar ? _horizontalScrollBar->getPositionFromCorner() : Vec2::ZERO;
}

void ScrollView::setScrollBarWidth(float width)
{
    forEachBar([width](ScrollViewBar* bar) { bar->setWidth(width); });
}

float ScrollView::getScrollBarWidth() const
{
    const ScrollViewBar* bar = settingsBar();
    return bar ? bar->getWidth() : 0.0f;
}

void ScrollView::setScrollBarColor(const Color3B& color)
{
    forEachBar([&color](ScrollViewBar* bar) { bar->setColor(color); });
}

Color3B ScrollView::getScrollBarColor() const
{
    const ScrollViewBar* bar = settingsBar();
    return bar ? bar->getColor() : Color3B::WHITE;
}

void ScrollView::setScrollBarOpacity(uint8_t opacity)
{
    forEachBar([opacity](ScrollViewBar* bar) { bar->setOpacity(opacity); });
}

uint8_t ScrollView::getScrollBarOpacity() const
{
    const ScrollViewBar* bar = settingsBar();
    // Without a bar, this and the neighbouring getters return a fixed fallback, which cannot be
    // told apart from a bar with that same setting.
    return bar ? bar->getOpacity() : 0;
}

void ScrollView::setScrollBarAutoHideEnabled(bool enabled)
{
    forEachBar([enabled](ScrollViewBar* bar) { bar->setAutoHideEnabled(enabled); });
}

bool ScrollView::isScrollBarAutoHideEnabled() const
{
    const ScrollViewBar* bar = settingsBar();
    return bar ? bar->isAutoHideEnabled() : false;
}

void ScrollView::setScrollBarAutoHideTime(float seconds)
{
    forEachBar([seconds](ScrollViewBar* bar) { bar->setAutoHideTime(seconds); });
}

float ScrollView::getScrollBarAutoHideTime() const
{
    const ScrollViewBar* bar = settingsBar();
    return bar ? bar->getAutoHideTime() : 0.0f;
}

// Focus and cloning

Widget* ScrollView::findNextFocusedWidget(FocusDirection direction, Widget* current)
{
    const LayoutType type = getLayoutType();
    // For a vertical or horizontal layout the children are arranged in the inner container, so the
    // search for the next focus goes there.
    if (type == LayoutType::VERTICAL || type == LayoutType::HORIZONTAL)
    {
        return _innerContainer->findNextFocusedWidget(direction, current);
    }
    return Widget::findNextFocusedWidget(direction, current);
}

Widget* ScrollView::createCloneInstance()
{
    return ScrollView::create();
}

void ScrollView::copySpecialProperties(Widget* widget)
{
    // A widget of another type, or null, leaves this view unchanged, including the part that
    // Layout would copy.
    auto* model = dynamic_cast<ScrollView*>(widget);
    if (model == nullptr)
    {
        return;
    }
    Layout::copySpecialProperties(widget);
    setDirection(model->_direction);
    // The listeners are copied further down, so the move event raised here does not reach those of
    // the model.
    setInnerContainerPosition(model->getInnerContainerPosition());
    setInnerContainerSize(model->getInnerContainerSize());
    _topBoundary = model->_topBoundary;
    _bottomBoundary = model->_bottomBoundary;
    _leftBoundary = model->_leftBoundary;
    _rightBoundary = model->_rightBoundary;
    _pressed = model->_pressed;
    _childFocusCancelOffsetInches = model->_childFocusCancelOffsetInches;
    _touchMoveDisplacements = model->_touchMoveDisplacements;
    _touchMoveTimeDeltas = model->_touchMoveTimeDeltas;
    _touchMovePreviousTimestamp = model->_touchMovePreviousTimestamp;
    _autoScrolling = model->_autoScrolling;
    _autoScrollAttenuated = model->_autoScrollAttenuated;
    _autoScrollStartPosition = model->_autoScrollStartPosition;
    _autoScrollTargetDelta = model->_autoScrollTargetDelta;
    _autoScrollTotalTime = model->_autoScrollTotalTime;
    _autoScrollAccumulatedTime = model->_autoScrollAccumulatedTime;
    _autoScrollCurrentlyOutOfBoundary = model->_autoScrollCurrentlyOutOfBoundary;
    _autoScrollBraking = model->_autoScrollBraking;
    _autoScrollBrakingStartPosition = model->_autoScrollBrakingStartPosition;
    _inertiaScrollEnabled = model->_inertiaScrollEnabled;
    _bounceEnabled = model->_bounceEnabled;
    _listenerTarget = model->_listenerTarget;
    _listenerSelector = model->_listenerSelector;
    _scrollCallback = model->_scrollCallback;
    _eventCallback = model->_eventCallback;
    // Has to precede the bar settings below, since it creates or removes the bars that they apply
    // to.
    setScrollBarEnabled(model->_scrollBarEnabled);
    if (_scrollBarEnabled)
    {
        const ScrollViewBar* bar = model->settingsBar();
        // The model may have bars enabled and still have none, when they could not be made; there
        // are then no settings to copy.
        if (bar == nullptr)
        {
            return;
        }
        if (_direction != Direction::HORIZONTAL)
        {
            setScrollBarPositionFromCornerForVertical(model->getScrollBarPositionFromCornerForVertical());
        }
        if (_direction != Direction::VERTICAL)
        {
            setScrollBarPositionFromCornerForHorizontal(model->getScrollBarPositionFromCornerForHorizontal());
        }
        setScrollBarWidth(bar->getWidth());
        setScrollBarColor(bar->getColor());
        setScrollBarAutoHideEnabled(bar->isAutoHideEnabled());
        setScrollBarAutoHideTime(bar->getAutoHideTime());
    }
}
} // namespace kite::ui
