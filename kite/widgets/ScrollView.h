// kite::ui::ScrollView, a clipping layout whose children live in an inner container that the finger
// drags: release velocity, bouncing, coasting with braking, animated and immediate scrolls, scroll
// bars, and take-over of a child's touch once the finger has moved far enough.
#pragma once

#include "kite/core/math/Vec2.h"
#include "kite/widgets/Layout.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace kite::ui
{
class ScrollViewBar;

class ScrollView : public Layout
{
public:
    enum class Direction : int32_t
    {
        NONE = 0,
        VERTICAL = 1,
        HORIZONTAL = 2,
        BOTH = 3,
    };

    // The view's sides, for the out-of-boundary test and the edge events.
    enum class Side : int32_t
    {
        TOP = 0,
        BOTTOM = 1,
        LEFT = 2,
        RIGHT = 3,
    };

    // What the typed callback and the widget event callback hear.
    enum class EventType : int32_t
    {
        SCROLLED_TO_TOP = 0,
        SCROLLED_TO_BOTTOM = 1,
        SCROLLED_TO_LEFT = 2,
        SCROLLED_TO_RIGHT = 3,
        SCROLLING = 4,
        BOUNCE_TOP = 5,
        BOUNCE_BOTTOM = 6,
        BOUNCE_LEFT = 7,
        BOUNCE_RIGHT = 8,
        CONTAINER_MOVED = 9,
        SCROLLING_BEGAN = 10,
        SCROLLING_ENDED = 11,
        AUTO_SCROLL_ENDED = 12,
    };

    // What the target-and-selector listener hears: the same as EventType up to the bounces, and no
    // container-moved code, so the later codes sit one lower.
    enum class ListenerEvent : int32_t
    {
        SCROLLED_TO_TOP = 0,
        SCROLLED_TO_BOTTOM = 1,
        SCROLLED_TO_LEFT = 2,
        SCROLLED_TO_RIGHT = 3,
        SCROLLING = 4,
        BOUNCE_TOP = 5,
        BOUNCE_BOTTOM = 6,
        BOUNCE_LEFT = 7,
        BOUNCE_RIGHT = 8,
        SCROLLING_BEGAN = 9,
        SCROLLING_ENDED = 10,
        AUTO_SCROLL_ENDED = 11,
    };

    using ListenerSelector = void (Ref::*)(Ref* sender, int32_t listenerEvent);
    using ScrollCallback = std::function<void(Ref* sender, EventType type)>;

    static ScrollView* create();

    ~ScrollView() override;

    std::string getDescription() const override;
    void addChild(Node* child) override;
    void addChildWithZOrder(Node* child, int localZOrder) override;
    void addChildWithTag(Node* child, int localZOrder, int tag) override;
    void addChildWithName(Node* child, int localZOrder, const std::string& name) override;
    Node* getChildByTag(int tag) const override;
    Node* getChildByName(const std::string& name) const override;
    RefVector<Node*>& getChildren() override;
    const RefVector<Node*>& getChildrenConst() const override;
    ssize_t getChildrenCount() const override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void setLayoutType(LayoutType type) override;
    LayoutType getLayoutType() const override;
    // The view itself arranges nothing: its container does.
    void doLayout() override;
    void onEnter() override;
    void onExit() override;
    void update(float delta) override;
    bool init() override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;
    Widget* findNextFocusedWidget(FocusDirection direction, Widget* current) override;
    void interceptTouchEvent(TouchPhase phase, Widget* sender, Touch* touch) override;
    void onSizeChanged() override;

protected:
    void initRenderer() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

public:
    virtual void setDirection(Direction direction);
    virtual void stopScroll();
    virtual void stopAutoScroll();
    virtual void stopOverallScroll();
    virtual void scrollToBottom(float timeInSec, bool attenuated);
    virtual void scrollToTop(float timeInSec, bool attenuated);
    virtual void scrollToLeft(float timeInSec, bool attenuated);
    virtual void scrollToRight(float timeInSec, bool attenuated);
    virtual void scrollToTopLeft(float timeInSec, bool attenuated);
    virtual void scrollToTopRight(float timeInSec, bool attenuated);
    virtual void scrollToBottomLeft(float timeInSec, bool attenuated);
    virtual void scrollToBottomRight(float timeInSec, bool attenuated);
    virtual void scrollToPercentVertical(float percent, float timeInSec, bool attenuated);
    virtual void scrollToPercentHorizontal(float percent, float timeInSec, bool attenuated);
    virtual void scrollToPercentBothDirection(const Vec2& percent, float timeInSec, bool attenuated);
    virtual void jumpToBottom();
    virtual void jumpToTop();
    virtual void jumpToLeft();
    virtual void jumpToRight();
    virtual void jumpToTopLeft();
    virtual void jumpToTopRight();
    virtual void jumpToBottomLeft();
    virtual void jumpToBottomRight();
    virtual void jumpToPercentVertical(float percent);
    virtual void jumpToPercentHorizontal(float percent);
    virtual void jumpToPercentBothDirection(const Vec2& percent);
    virtual void addEventListener(const ScrollCallback& callback);

protected:
    virtual void initScrollBar();
    virtual void removeScrollBar();

public:
    // How far the container, moved by `addition`, would stand outside the view: positive x pushes it
    // right, positive y up.
    virtual Vec2 getHowMuchOutOfBoundary(const Vec2& addition = Vec2::ZERO);

protected:
    virtual void moveInnerContainer(const Vec2& delta, bool canStartBounceBack);
    virtual void startAttenuatingAutoScroll(const Vec2& deltaMove, const Vec2& initialVelocity);
    virtual void scrollChildren(const Vec2& delta);
    virtual void handlePressLogic(Touch* touch);
    virtual void handleMoveLogic(Touch* touch);
    virtual void handleReleaseLogic(Touch* touch);
    virtual float getAutoScrollStopEpsilon() const;

public:
    Direction getDirection() const { return _direction; }
    Layout* getInnerContainer() const { return _innerContainer; }
    const Vec2& getInnerContainerPosition() const;
    void setInnerContainerPosition(const Vec2& position);
    void setInnerContainerSize(const Size& size);
    const Size& getInnerContainerSize() const;
    bool isOutOfBoundary(Side side);
    bool isOutOfBoundary();

    void setBounceEnabled(bool enabled) { _bounceEnabled = enabled; }
    bool isBounceEnabled() const { return _bounceEnabled; }
    void setInertiaScrollEnabled(bool enabled) { _inertiaScrollEnabled = enabled; }
    bool isInertiaScrollEnabled() const { return _inertiaScrollEnabled; }
    bool isScrolling() const { return _scrolling; }
    bool isAutoScrolling() const { return _autoScrolling; }

    void setScrollBarEnabled(bool enabled);
    bool isScrollBarEnabled() const { return _scrollBarEnabled; }
    ScrollViewBar* getVerticalScrollBar() const { return _verticalScrollBar; }
    ScrollViewBar* getHorizontalScrollBar() const { return _horizontalScrollBar; }
    void setScrollBarPositionFromCorner(const Vec2& positionFromCorner);
    void setScrollBarPositionFromCornerForVertical(const Vec2& positionFromCorner);
    Vec2 getScrollBarPositionFromCornerForVertical() const;
    void setScrollBarPositionFromCornerForHorizontal(const Vec2& positionFromCorner);
    Vec2 getScrollBarPositionFromCornerForHorizontal() const;
    void setScrollBarWidth(float width);
    float getScrollBarWidth() const;
    void setScrollBarColor(const Color3B& color);
    Color3B getScrollBarColor() const;
    void setScrollBarOpacity(uint8_t opacity);
    uint8_t getScrollBarOpacity() const;
    void setScrollBarAutoHideEnabled(bool enabled);
    bool isScrollBarAutoHideEnabled() const;
    void setScrollBarAutoHideTime(float seconds);
    float getScrollBarAutoHideTime() const;

    // The listener is not retained.
    void setEventListener(Ref* target, ListenerSelector selector);
    // Inches of finger travel after which a child's touch becomes a scroll.
    float getChildFocusCancelOffsetInInches() const { return _childFocusCancelOffsetInches; }

protected:
    ScrollView();

    Vec2 flattenVectorByDirection(const Vec2& vector) const;
    bool isBothAxes() const { return _direction == Direction::BOTH; }
    static bool fuzzyZero(const Vec2& vector);
    Vec2 clampMoveToBoundary(const Vec2& move);
    void gatherTouchMove(const Vec2& delta);
    Vec2 calculateTouchMoveVelocity() const;
    // The touch's move in the view's own space; false when either point falls outside the view.
    bool calculateTouchMoveDelta(Touch* touch, Vec2* delta);
    // The end of the view's own touch: the release, unless the view was watching it for a child, whose
    // end has released it already.
    void finishOwnTouch(Touch* touch);
    bool startBounceBackIfNeeded();
    void startAutoScroll(const Vec2& deltaMove, bool attenuated, float timeInSec);
    void startAutoScrollToDestination(const Vec2& destination, float timeInSec, bool attenuated);
    bool isNecessaryAutoScrollBrake();
    void processAutoScrolling(float delta);
    void jumpToDestination(const Vec2& destination);
    // The container positions that put its top edge on the view's top, its right edge on the view's
    // right, and the given percentages of its travel (x from the left, y from the top) in view.
    float topDestinationY() const;
    float rightDestinationX() const;
    Vec2 percentDestination(const Vec2& percent) const;
    void updateScrollBars(const Vec2& outOfBoundary);
    void raiseEvent(EventType type, ListenerEvent listenerEvent);
    // The typed callback and the widget event callback only, without the listener.
    void raiseCallbacks(EventType type);
    void raiseBounceEvents();
    void forEachBar(const std::function<void(ScrollViewBar*)>& action);
    // The bar the scroll-bar settings are read from: the vertical one where there is one.
    const ScrollViewBar* settingsBar() const;

    // How far the boundaries are pushed outwards for the present out-of-boundary test (the list's
    // magnetism lets its end items past the edges); zero for a plain scroll view.
    struct BoundaryWidening
    {
        float left = 0.0f;
        float right = 0.0f;
        float top = 0.0f;
        float bottom = 0.0f;
    };

    Layout* _innerContainer = nullptr;
    BoundaryWidening _boundaryWidening;
    Direction _direction = Direction::VERTICAL;
    float _topBoundary = 0.0f;
    float _bottomBoundary = 0.0f;
    float _leftBoundary = 0.0f;
    float _rightBoundary = 0.0f;
    bool _pressed = false;
    float _childFocusCancelOffsetInches = 7.0f / 160.0f;
    std::deque<Vec2> _touchMoveDisplacements;
    std::deque<float> _touchMoveTimeDeltas;
    int64_t _touchMovePreviousTimestamp = 0;
    float _touchTotalTimeThreshold = 0.5f;
    bool _scrolling = false;
    bool _autoScrolling = false;
    bool _autoScrollAttenuated = true;
    Vec2 _autoScrollStartPosition;
    Vec2 _autoScrollTargetDelta;
    float _autoScrollTotalTime = 0.0f;
    float _autoScrollAccumulatedTime = 0.0f;
    bool _autoScrollCurrentlyOutOfBoundary = false;
    bool _autoScrollBraking = false;
    Vec2 _autoScrollBrakingStartPosition;
    bool _inertiaScrollEnabled = true;
    bool _bounceEnabled = false;
    Vec2 _outOfBoundaryAmount;
    bool _outOfBoundaryAmountDirty = true;
    bool _scrollBarEnabled = true;
    ScrollViewBar* _verticalScrollBar = nullptr;
    ScrollViewBar* _horizontalScrollBar = nullptr;
    Ref* _listenerTarget = nullptr;
    ListenerSelector _listenerSelector = nullptr;
    ScrollCallback _scrollCallback;
};
} // namespace kite::ui
