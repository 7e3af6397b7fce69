// kite::ui::ListView, a scroll view whose widget children are items in one column or one row, with
// gravity, margins between items and insets, selection events, scrolling to an item, and magnetism
// that ends every scroll with an item on a chosen anchor of the view.
#pragma once

#include "kite/core/base/RefVector.h"
#include "kite/widgets/ScrollView.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kite::ui
{
// The index among `count` monotonically laid out entries whose distance (as `distanceAt` answers it) is
// smallest, found by halving the range: about log2(count) + 2 distances. -1 for no entries.
ssize_t findClosestIndexByHalving(ssize_t count, const std::function<float(ssize_t index)>& distanceAt);

class ListView : public ScrollView
{
public:
    enum class Gravity : int32_t
    {
        LEFT = 0,
        RIGHT = 1,
        CENTER_HORIZONTAL = 2,
        TOP = 3,
        BOTTOM = 4,
        CENTER_VERTICAL = 5,
    };

    enum class MagneticType : int32_t
    {
        NONE = 0,
        CENTER = 1,
        BOTH_ENDS = 2,
        LEFT = 3,
        RIGHT = 4,
        TOP = 5,
        BOTTOM = 6,
    };

    enum class EventType : int32_t
    {
        SELECTED_ITEM_START = 0,
        SELECTED_ITEM_END = 1,
    };

    using ListenerSelector = void (Ref::*)(Ref* sender, int32_t event);
    using SelectionCallback = std::function<void(Ref* sender, EventType type)>;

    static ListView* create();

    ~ListView() override;

    std::string getDescription() const override;
    void addChild(Node* child) override;
    void addChildWithZOrder(Node* child, int localZOrder) override;
    void addChildWithTag(Node* child, int localZOrder, int tag) override;
    void addChildWithName(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    bool init() override;
    void interceptTouchEvent(TouchPhase phase, Widget* sender, Touch* touch) override;
    void onSizeChanged() override;

protected:
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void copyClonedWidgetChildren(Widget* model) override;

public:
    void requestDoLayout() override;
    void doLayout() override;
    void setDirection(Direction direction) override;
    void jumpToBottom() override;
    void jumpToTop() override;
    void jumpToLeft() override;
    void jumpToRight() override;
    void jumpToTopLeft() override;
    void jumpToTopRight() override;
    void jumpToBottomLeft() override;
    void jumpToBottomRight() override;
    void jumpToPercentVertical(float percent) override;
    void jumpToPercentHorizontal(float percent) override;
    void jumpToPercentBothDirection(const Vec2& percent) override;
    Vec2 getHowMuchOutOfBoundary(const Vec2& addition = Vec2::ZERO) override;

protected:
    void startAttenuatingAutoScroll(const Vec2& deltaMove, const Vec2& initialVelocity) override;
    void handleReleaseLogic(Touch* touch) override;

    virtual void onItemListChanged();
    virtual void remedyLayoutParameter(Widget* item);

public:
    // The model is retained and kept as a template; the list never copies it by itself.
    void setItemModel(Widget* model);
    Widget* getItemModel() const { return _model; }
    const RefVector<Widget*>& getItems() const { return _items; }
    Widget* getItem(ssize_t index) const;
    ssize_t getIndex(Widget* item) const;

    void setGravity(Gravity gravity);
    Gravity getGravity() const { return _gravity; }
    void setMagneticType(MagneticType type);
    MagneticType getMagneticType() const { return _magneticType; }
    // Whether the first and last items may stand past the view's edges to reach the magnetic anchor.
    void setMagneticAllowedOutOfBoundary(bool allowed) { _magneticAllowedOutOfBoundary = allowed; }
    bool isMagneticAllowedOutOfBoundary() const { return _magneticAllowedOutOfBoundary; }
    void setItemsMargin(float margin);
    float getItemsMargin() const { return _itemsMargin; }
    // Space between the items and the container's edges; plain settings, used at the next layout.
    void setInsets(float left, float top, float right, float bottom);
    float getLeftInset() const { return _leftInset; }
    float getTopInset() const { return _topInset; }
    float getRightInset() const { return _rightInset; }
    float getBottomInset() const { return _bottomInset; }
    // Duration of magnetic and item scrolls.
    void setScrollTime(float seconds) { _scrollTime = seconds; }
    float getScrollTime() const { return _scrollTime; }
    // The item last touched; -1 for none.
    ssize_t getCurrentSelectedIndex() const { return _currentSelectedIndex; }

    // Selection events: the listener (not retained), then the typed callback, then the widget's event
    // callback hear them.
    void setSelectionListener(Ref* target, ListenerSelector selector);
    void setSelectionCallback(const SelectionCallback& callback);

    void scrollToItem(ssize_t itemIndex, const Vec2& positionRatioInView, const Vec2& itemAnchorPoint);
    void scrollToItem(ssize_t itemIndex, const Vec2& positionRatioInView, const Vec2& itemAnchorPoint,
                      float timeInSec);

    // In the container's space.
    Vec2 calculateItemPositionWithAnchor(Widget* item, const Vec2& itemAnchorPoint) const;
    // The container position that puts the item's anchor on the view point (W, H) × ratio.
    Vec2 calculateItemDestination(const Vec2& positionRatioInView, Widget* item,
                                  const Vec2& itemAnchorPoint) const;
    Widget* getClosestItemToPosition(const Vec2& targetPosition, const Vec2& itemAnchorPoint) const;
    Widget* getClosestItemToPositionInCurrentView(const Vec2& positionRatioInView,
                                                  const Vec2& itemAnchorPoint) const;
    Widget* getCenterItemInCurrentView() const;

protected:
    ListView();

    void updateInnerContainerSize();
    // The point of the container now at the view point (W, H) × ratio.
    Vec2 viewPointInContainer(const Vec2& positionRatioInView) const;
    void startMagneticScroll();
    Vec2 magneticAnchor(MagneticType type, const Vec2& movement = Vec2::ZERO) const;
    void raiseSelectionEvent(EventType type);
    void afterItemAdded(Node* child);

    Widget* _model = nullptr;
    RefVector<Widget*> _items;
    Gravity _gravity = Gravity::CENTER_VERTICAL;
    MagneticType _magneticType = MagneticType::NONE;
    bool _magneticAllowedOutOfBoundary = true;
    float _itemsMargin = 0.0f;
    float _leftInset = 0.0f;
    float _topInset = 0.0f;
    float _rightInset = 0.0f;
    float _bottomInset = 0.0f;
    float _scrollTime = 1.0f;
    ssize_t _currentSelectedIndex = -1;
    bool _itemsLayoutDirty = true;
    Ref* _selectionListenerTarget = nullptr;
    ListenerSelector _selectionListenerSelector = nullptr;
    SelectionCallback _selectionCallback;
};
} // namespace kite::ui
