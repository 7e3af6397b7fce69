// kite::ui::ListView: items and their layout parameters, the container's size, selection events,
// scrolling to items and magnetism.
#include "kite/widgets/ListView.h"

#include "kite/core/base/ObjectFactory.h"
#include "kite/widgets/LayoutParameter.h"
#include "kite/widgets/WidgetHold.h"

#include <cmath>
#include <new>

namespace kite::ui
{
namespace
{
// Arranges widgets as one column or row inside a scrolling container, tracks which of them was
// touched and can snap scrolling to an item. Adding or removing children and changing spacing,
// gravity or insets mark the layout dirty; the next doLayout renumbers the items, writes their
// linear parameters, resizes the inner container and has it place them. The _items vector lists
// the widget children in order, and indexes, selection and magnetism rest on it. Magnetism finds
// the item nearest an anchor point and steers a scroll, or the end of a coast, towards it.
Ref* createListView()
{
    return ListView::create();
}
} // namespace

// Registers while static objects are constructed. Nothing refers to it, so the build names it to the
// linker (CMakeLists.txt), which would otherwise leave the registration out of a program.
extern "C" const ObjectFactory::TypeEntry kite_ui_ListView_registration("ListView", createListView);

// Keeps the half next to the nearer end until two candidates are left, so distanceAt is called a
// logarithmic number of times. This relies on distances that shrink towards one index and grow
// after it; for evenly spaced items the result is exact. With distances 30, 20, 10, 0, 10 the
// range goes from 0..4 to 2..4, since 30 exceeds 10, then to 2..3 on the tie, and index 3 wins
// with 0. An empty range gives -1.
ssize_t findClosestIndexByHalving(ssize_t count, const std::function<float(ssize_t index)>& distanceAt)
{
    if (count <= 0)
    {
        return -1;
    }
    ssize_t first = 0;
    ssize_t last = count - 1;
    float firstDistance = distanceAt(first);
    // With one item both ends are the same index, so its distance is computed once.
    float lastDistance = last == first ? firstDistance : distanceAt(last);
    while (last - first > 1)
    {
        const ssize_t middle = (first + last) / 2;
        const float middleDistance = distanceAt(middle);
        if (firstDistance <= lastDistance)
        {
            last = middle;
            lastDistance = middleDistance;
        }
        else
        {
            first = middle;
            firstDistance = middleDistance;
        }
    }
    if (first == last)
    {
        return first;
    }
    // A tie goes to the lower index.
    return firstDistance <= lastDistance ? first : last;
}

ListView::ListView()
{
    // interceptTouchEvent reports no selection while touch is disabled, so a list starts with it
    // enabled.
    setTouchEnabled(true);
}

ListView::~ListView()
{
    _selectionListenerTarget = nullptr;
    _selectionListenerSelector = nullptr;
    _items.clear();
    if (_model)
    {
        _model->release();
        _model = nullptr;
    }
}

ListView* ListView::create()
{
    auto* view = new (std::nothrow) ListView();
    // The object joins the autorelease pool only after init succeeds; on failure it is deleted
    // here instead, and deleting null after a failed allocation does nothing.
    if (view && view->init())
    {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

bool ListView::init()
{
    if (!ScrollView::init())
    {
        return false;
    }
    setDirection(Direction::VERTICAL);
    return true;
}

std::string ListView::getDescription() const
{
    return "ListView";
}

// Picks the layout type that matches the scroll direction before the base class takes the
// direction over. NONE and BOTH have no matching arrangement, so the former layout type stays, and
// a value outside the enum changes nothing.
void ListView::setDirection(Direction direction)
{
    switch (direction)
    {
    case Direction::VERTICAL:
        setLayoutType(LayoutType::VERTICAL);
        break;
    case Direction::HORIZONTAL:
        setLayoutType(LayoutType::HORIZONTAL);
        break;
    case Direction::NONE:
    case Direction::BOTH:
        break;
    default:
        return;
    }
    ScrollView::setDirection(direction);
}

// Items

void ListView::setItemModel(Widget* model)
{
    // Null is ignored, so a model once set can be replaced but not cleared through this method.
    if (model == nullptr)
    {
        return;
    }
    // Retaining before releasing matters when the same model is set again: the other order could
    // destroy it in between. The destructor gives up the reference taken here.
    model->retain();
    if (_model)
    {
        _model->release();
    }
    _model = model;
}

Widget* ListView::getItem(ssize_t index) const
{
    if (index < 0 || index >= _items.size())
    {
        return nullptr;
    }
    return _items.at(index);
}

ssize_t ListView::getIndex(Widget* item) const
{
    if (item == nullptr)
    {
        return -1;
    }
    return _items.getIndex(item);
}

// Shared tail of the add methods, run after the base class has attached the child. A child that is
// not a Widget stays in the node tree but gets no index and takes no part in sizing. A widget goes
// to the end of the list whatever z order it was added with, since doLayout later overwrites that
// order with the index.
void ListView::afterItemAdded(Node* child)
{
    if (auto* widget = dynamic_cast<Widget*>(child))
    {
        _items.pushBack(widget);
        onItemListChanged();
        // A new item changes the container's size and its neighbour's margins.
        requestDoLayout();
    }
}

void ListView::addChild(Node* child)
{
    // Goes through addChildWithName, so that the item is recorded once, in afterItemAdded.
    addChildWithName(child, child->getLocalZOrder(), child->getName());
}

void ListView::addChildWithZOrder(Node* child, int localZOrder)
{
    addChildWithName(child, localZOrder, child->getName());
}

void ListView::addChildWithTag(Node* child, int localZOrder, int tag)
{
    ScrollView::addChildWithTag(child, localZOrder, tag);
    afterItemAdded(child);
}

void ListView::addChildWithName(Node* child, int localZOrder, const std::string& name)
{
    ScrollView::addChildWithName(child, localZOrder, name);
    afterItemAdded(child);
}

// Updates the selection and the item list before the base class detaches the child, because the
// widget may be destroyed once its parent lets go of it. A child that is not an item skips that
// bookkeeping.
void ListView::removeChild(Node* child, bool cleanup)
{
    if (auto* widget = dynamic_cast<Widget*>(child))
    {
        const ssize_t index = getIndex(widget);
        if (index >= 0)
        {
            if (_currentSelectedIndex >= 0)
            {
                // The selection follows its item: with item 3 selected, removing item 1 makes it
                // 2, removing item 3 makes it -1, and removing item 5 leaves it alone.
                if (index < _currentSelectedIndex)
                {
                    --_currentSelectedIndex;
                }
                else if (index == _currentSelectedIndex)
                {
                    _currentSelectedIndex = -1;
                }
            }
            _items.eraseObject(widget);
            onItemListChanged();
        }
    }
    ScrollView::removeChild(child, cleanup);
    requestDoLayout();
}

void ListView::removeAllChildren()
{
    removeAllChildrenWithCleanup(true);
}

void ListView::removeAllChildrenWithCleanup(bool cleanup)
{
    ScrollView::removeAllChildrenWithCleanup(cleanup);
    _currentSelectedIndex = -1;
    _items.clear();
    onItemListChanged();
    requestDoLayout();
}

void ListView::onItemListChanged()
{
    // The allowed overscroll depends on the sizes of the first and last items, which may now be
    // different widgets, so the stored amount has to be computed again.
    _outOfBoundaryAmountDirty = true;
}

void ListView::onSizeChanged()
{
    ScrollView::onSizeChanged();
    // The container takes its cross-axis size from the list, so a resize makes the last layout
    // stale.
    requestDoLayout();
}

// Settings

void ListView::setGravity(Gravity gravity)
{
    if (_gravity == gravity)
    {
        return;
    }
    _gravity = gravity;
    requestDoLayout();
}

void ListView::setItemsMargin(float margin)
{
    if (_itemsMargin == margin)
    {
        return;
    }
    _itemsMargin = margin;
    requestDoLayout();
}

void ListView::setInsets(float left, float top, float right, float bottom)
{
    _leftInset = left;
    _topInset = top;
    _rightInset = right;
    _bottomInset = bottom;
    requestDoLayout();
}

void ListView::setMagneticType(MagneticType type)
{
    _magneticType = type;
    _outOfBoundaryAmountDirty = true;
    // Snaps at once, so the new type takes effect without waiting for the next touch.
    startMagneticScroll();
}

void ListView::setSelectionListener(Ref* target, ListenerSelector selector)
{
    // No reference is taken here and none is released in the destructor, so the target has to stay
    // alive for as long as it is registered.
    _selectionListenerTarget = target;
    _selectionListenerSelector = selector;
}

void ListView::setSelectionCallback(const SelectionCallback& callback)
{
    _selectionCallback = callback;
}

// Layout

void ListView::requestDoLayout()
{
    // Only sets a flag, so many changes in a row cost one layout pass when doLayout next runs.
    _itemsLayoutDirty = true;
}

// The order of steps matters: margins and gravity must be written and the container sized before
// forceDoLayout places the items from them. The flag is cleared last, so a request raised during
// the pass counts as served by it.
void ListView::doLayout()
{
    if (!_itemsLayoutDirty)
    {
        return;
    }
    for (ssize_t i = 0; i < _items.size(); ++i)
    {
        Widget* item = _items.at(i);
        // Draw order follows list order, replacing the z order given when the child was added.
        item->setLocalZOrder(static_cast<int>(i));
        remedyLayoutParameter(item);
    }
    updateInnerContainerSize();
    _innerContainer->forceDoLayout();
    _itemsLayoutDirty = false;
}

// Computes the scrollable length as item sizes plus gaps plus the two insets along the scroll
// axis; the other axis takes the list's own size. Three items 40 high with a gap of 10 and insets
// of 5 give 120 + 20 + 10 = 150. This sum has to agree with the margins written by
// remedyLayoutParameter. Other directions leave the container's size alone.
void ListView::updateInnerContainerSize()
{
    const ssize_t count = _items.size();
    // There is one gap fewer than there are items; the test keeps an empty list from getting a
    // negative gap.
    const float margins = count > 0 ? static_cast<float>(count - 1) * _itemsMargin : 0.0f;
    if (_direction == Direction::VERTICAL)
    {
        float height = margins + _topInset + _bottomInset;
        for (Widget* item : _items)
        {
            height += item->getContentSize().height;
        }
        setInnerContainerSize(Size(_contentSize.width, height));
    }
    else if (_direction == Direction::HORIZONTAL)
    {
        float width = margins + _leftInset + _rightInset;
        for (Widget* item : _items)
        {
            width += item->getContentSize().width;
        }
        setInnerContainerSize(Size(width, _contentSize.height));
    }
}

// Turns the list's gravity, gap and insets into the item's own linear parameter. The gap is stored
// as the leading margin of items after the first, so it is not counted twice between neighbours.
// With a gap of 10 and top and bottom insets of 5, three items in a column get top margins 5, 10,
// 10 and bottom margins 0, 0, 5. An existing linear parameter is edited in place; a missing one or
// one of another kind is replaced.
void ListView::remedyLayoutParameter(Widget* item)
{
    if (item == nullptr)
    {
        return;
    }
    auto* parameter = dynamic_cast<LinearLayoutParameter*>(item->getLayoutParameter());
    const bool isNew = parameter == nullptr;
    if (isNew)
    {
        parameter = LinearLayoutParameter::create();
    }
    const ssize_t index = getIndex(item);
    const ssize_t last = _items.size() - 1;
    using LinearGravity = LinearLayoutParameter::Gravity;
    if (_direction == Direction::VERTICAL)
    {
        switch (_gravity)
        {
        case Gravity::LEFT:
            parameter->setGravity(LinearGravity::LEFT);
            break;
        case Gravity::RIGHT:
            parameter->setGravity(LinearGravity::RIGHT);
            break;
        case Gravity::CENTER_HORIZONTAL:
            parameter->setGravity(LinearGravity::CENTER_HORIZONTAL);
            break;
        // A gravity that belongs to the other axis has no meaning here, so the parameter keeps the
        // one it had.
        default:
            break;
        }
        // Tested before the last index, so a lone item takes this branch; its bottom margin is 0,
        // while the container's height still includes the bottom inset.
        if (index == 0)
        {
            parameter->setMargin(Margin(_leftInset, _topInset, _rightInset, 0.0f));
        }
        else if (index == last)
        {
            parameter->setMargin(Margin(_leftInset, _itemsMargin, _rightInset, _bottomInset));
        }
        else
        {
            parameter->setMargin(Margin(_leftInset, _itemsMargin, _rightInset, 0.0f));
        }
    }
    else if (_direction == Direction::HORIZONTAL)
    {
        switch (_gravity)
        {
        case Gravity::TOP:
            parameter->setGravity(LinearGravity::TOP);
            break;
        case Gravity::BOTTOM:
            parameter->setGravity(LinearGravity::BOTTOM);
            break;
        case Gravity::CENTER_VERTICAL:
            parameter->setGravity(LinearGravity::CENTER_VERTICAL);
            break;
        default:
            break;
        }
        if (index == 0)
        {
            parameter->setMargin(Margin(_leftInset, _topInset, 0.0f, _bottomInset));
        }
        else if (index == last)
        {
            parameter->setMargin(Margin(_itemsMargin, _topInset, _rightInset, _bottomInset));
        }
        else
        {
            parameter->setMargin(Margin(_itemsMargin, _topInset, 0.0f, _bottomInset));
        }
    }
    if (isNew)
    {
        item->setLayoutParameter(parameter);
    }
}

// Jumps lay the container out first, so that the destination is computed on the final sizes.

void ListView::jumpToBottom()
{
    // Returns at once when no layout is pending, so repeated jumps do not lay the items out again.
    doLayout();
    ScrollView::jumpToBottom();
}

void ListView::jumpToTop()
{
    doLayout();
    ScrollView::jumpToTop();
}

void ListView::jumpToLeft()
{
    doLayout();
    ScrollView::jumpToLeft();
}

void ListView::jumpToRight()
{
    doLayout();
    ScrollView::jumpToRight();
}

void ListView::jumpToTopLeft()
{
    doLayout();
    ScrollView::jumpToTopLeft();
}

void ListView::jumpToTopRight()
{
    doLayout();
    ScrollView::jumpToTopRight();
}

void ListView::jumpToBottomLeft()
{
    doLayout();
    ScrollView::jumpToBottomLeft();
}

void ListView::jumpToBottomRight()
{
    doLayout();
    ScrollView::jumpToBottomRight();
}

void ListView::jumpToPercentVertical(float percent)
{
    doLayout();
    ScrollView::jumpToPercentVertical(percent);
}

void ListView::jumpToPercentHorizontal(float percent)
{
    doLayout();
    ScrollView::jumpToPercentHorizontal(percent);
}

void ListView::jumpToPercentBothDirection(const Vec2& percent)
{
    doLayout();
    ScrollView::jumpToPercentBothDirection(percent);
}

// Selection

void ListView::interceptTouchEvent(TouchPhase phase, Widget* sender, Touch* touch)
{
    WidgetHold hold(this);
    ScrollView::interceptTouchEvent(phase, sender, touch);
    if (!_touchEnabled || phase == TouchPhase::MOVED)
    {
        return;
    }
    Widget* item = sender;
    // The sender may be nested deep inside an item, so climb until the parent is the inner
    // container. If the climb runs out of widgets, item becomes null and the index below becomes
    // -1.
    while (item != nullptr && item->getParent() != _innerContainer)
    {
        item = dynamic_cast<Widget*>(item->getParent());
    }
    // Set before the event is raised, so that handlers already see the new selection.
    _currentSelectedIndex = getIndex(item);
    if (sender->isHighlighted())
    {
        raiseSelectionEvent(phase == TouchPhase::BEGAN ? EventType::SELECTED_ITEM_START
                                                       : EventType::SELECTED_ITEM_END);
    }
}

void ListView::raiseSelectionEvent(EventType type)
{
    WidgetHold hold(this);
    if (_selectionListenerTarget && _selectionListenerSelector)
    {
        (_selectionListenerTarget->*_selectionListenerSelector)(this, static_cast<int32_t>(type));
    }
    if (_selectionCallback)
    {
        // The call runs on a copy, so a handler that sets another callback does not replace the
        // function being executed.
        SelectionCallback callback = _selectionCallback;
        callback(this, type);
    }
    raiseWidgetEvent(static_cast<int>(type));
}

// Scrolling to items

Vec2 ListView::calculateItemPositionWithAnchor(Widget* item, const Vec2& itemAnchorPoint) const
{
    const Size& size = item->getContentSize();
    return Vec2(item->getLeftBoundary() + size.width * itemAnchorPoint.x,
                item->getBottomBoundary() + size.height * itemAnchorPoint.y);
}

Vec2 ListView::calculateItemDestination(const Vec2& positionRatioInView, Widget* item,
                                        const Vec2& itemAnchorPoint) const
{
    // Finds the container position that brings the item's anchor under the chosen view point. In a
    // view 200 high with ratio 0.5 the view point is at 100; an item anchor at 300 in the
    // container then needs the container at -(300 - 100) = -200.
    const Vec2 viewPoint(_contentSize.width * positionRatioInView.x,
                         _contentSize.height * positionRatioInView.y);
    return -(calculateItemPositionWithAnchor(item, itemAnchorPoint) - viewPoint);
}

void ListView::scrollToItem(ssize_t itemIndex, const Vec2& positionRatioInView, const Vec2& itemAnchorPoint)
{
    scrollToItem(itemIndex, positionRatioInView, itemAnchorPoint, _scrollTime);
}

void ListView::scrollToItem(ssize_t itemIndex, const Vec2& positionRatioInView, const Vec2& itemAnchorPoint,
                            float timeInSec)
{
    Widget* item = getItem(itemIndex);
    // An index outside the list is ignored and a scroll already running is left alone.
    if (item == nullptr)
    {
        return;
    }
    startAutoScrollToDestination(calculateItemDestination(positionRatioInView, item, itemAnchorPoint),
                                 timeInSec, true);
}

Widget* ListView::getClosestItemToPosition(const Vec2& targetPosition, const Vec2& itemAnchorPoint) const
{
    // The halving search suits items laid out in list order along one axis, where distance to the
    // target falls and then rises. An empty list gives -1, turned into null below.
    const ssize_t index = findClosestIndexByHalving(
        _items.size(),
        [&](ssize_t i) {
            return (targetPosition - calculateItemPositionWithAnchor(_items.at(i), itemAnchorPoint)).length();
        });
    return index < 0 ? nullptr : _items.at(index);
}

// Converts a ratio of the visible area into container coordinates, the reverse of
// calculateItemDestination: with the container at -200 and a view 200 high, ratio 0.5 gives 200 +
// 100 = 300.
Vec2 ListView::viewPointInContainer(const Vec2& positionRatioInView) const
{
    return -getInnerContainerPosition() +
           Vec2(_contentSize.width * positionRatioInView.x, _contentSize.height * positionRatioInView.y);
}

Widget* ListView::getClosestItemToPositionInCurrentView(const Vec2& positionRatioInView,
                                                        const Vec2& itemAnchorPoint) const
{
    return getClosestItemToPosition(viewPointInContainer(positionRatioInView), itemAnchorPoint);
}

Widget* ListView::getCenterItemInCurrentView() const
{
    return getClosestItemToPositionInCurrentView(Vec2(0.5f, 0.5f), Vec2(0.5f, 0.5f));
}

// Magnetism

Vec2 ListView::magneticAnchor(MagneticType type, const Vec2& movement) const
{
    switch (type)
    {
    case MagneticType::NONE:
        return Vec2::ZERO;
    case MagneticType::CENTER:
        return Vec2(0.5f, 0.5f);
    case MagneticType::BOTH_ENDS:
        // While coasting, the end it moves away from.
        if (_direction == Direction::HORIZONTAL && movement != Vec2::ZERO)
        {
            return movement.x > 0.0f ? Vec2(0.0f, 0.5f) : Vec2(1.0f, 0.5f);
        }
        if (_direction == Direction::VERTICAL && movement != Vec2::ZERO)
        {
            return movement.y > 0.0f ? Vec2(0.5f, 0.0f) : Vec2(0.5f, 1.0f);
        }
        // At rest BOTH_ENDS means the top left corner, which serves as the leading end of a column
        // as well as of a row.
        return Vec2(0.0f, 1.0f);
    case MagneticType::LEFT:
        return Vec2(0.0f, 0.5f);
    case MagneticType::RIGHT:
        return Vec2(1.0f, 0.5f);
    case MagneticType::TOP:
        return Vec2(0.5f, 1.0f);
    case MagneticType::BOTTOM:
        return Vec2(0.5f, 0.0f);
    }
    return Vec2::ZERO;
}

void ListView::startMagneticScroll()
{
    // Past this test the closest item exists, so getIndex gets a widget that is in the list.
    if (_items.empty() || _magneticType == MagneticType::NONE)
    {
        return;
    }
    const Vec2 anchor = magneticAnchor(_magneticType);
    scrollToItem(getIndex(getClosestItemToPositionInCurrentView(anchor, anchor)), anchor, anchor);
}

void ListView::handleReleaseLogic(Touch* touch)
{
    ScrollView::handleReleaseLogic(touch);
    // When the base class has started a coast, startAttenuatingAutoScroll has already aimed it at
    // an item, and a second scroll from here would override it.
    if (!_autoScrolling)
    {
        startMagneticScroll();
    }
}

// Bends the end of a coast so that it stops with an item on the magnetic point, which saves a
// separate snap afterwards.
void ListView::startAttenuatingAutoScroll(const Vec2& deltaMove, const Vec2& initialVelocity)
{
    Vec2 adjustedDelta = deltaMove;
    if (!_items.empty() && _magneticType != MagneticType::NONE)
    {
        adjustedDelta = flattenVectorByDirection(adjustedDelta);
        // Coasting that ends outside is brought back by the bounce instead.
        if (getHowMuchOutOfBoundary(adjustedDelta) == Vec2::ZERO)
        {
            const Vec2 anchor = magneticAnchor(_magneticType, adjustedDelta);
            const Vec2 magneticPosition = viewPointInContainer(anchor);
            // Moving the container by the delta shifts the view over it the opposite way, hence
            // the minus. With the magnetic point at 300 and a delta of -90, the coast would end at
            // 390; if the nearest item's anchor is at 400, the delta becomes 300 - 400 = -100.
            Widget* item = getClosestItemToPosition(magneticPosition - adjustedDelta, anchor);
            adjustedDelta = magneticPosition - calculateItemPositionWithAnchor(item, anchor);
        }
    }
    ScrollView::startAttenuatingAutoScroll(adjustedDelta, initialVelocity);
}

// Widens the scroll limits so that the first and last items can reach the magnetic point, then
// lets the base class compute the amount. The widening starts from zero on each call, so switching
// magnetism off or emptying the list removes it. BOTH_ENDS needs none, since the items at the ends
// already meet the view's edges.
Vec2 ListView::getHowMuchOutOfBoundary(const Vec2& addition)
{
    _boundaryWidening = BoundaryWidening();
    if (_magneticAllowedOutOfBoundary && !_items.empty() && _magneticType != MagneticType::NONE &&
        _magneticType != MagneticType::BOTH_ENDS)
    {
        const Size firstSize = _items.front()->getContentSize();
        const Size lastSize = _items.back()->getContentSize();
        Vec2 first;
        Vec2 last;
        switch (_magneticType)
        {
        case MagneticType::CENTER:
            // Half the space left beside the item: in a view 200 high, a first item 40 high gets
            // (200 - 40) / 2 = 80, just enough for its centre to reach the view's centre.
            first = Vec2((_contentSize.width - firstSize.width) / 2.0f,
                         (_contentSize.height - firstSize.height) / 2.0f);
            last = Vec2((_contentSize.width - lastSize.width) / 2.0f,
                        (_contentSize.height - lastSize.height) / 2.0f);
            break;
        case MagneticType::LEFT:
        case MagneticType::TOP:
            // The first item can already reach this edge, so extra room goes to the far end, for
            // the last item to travel across the view: 200 - 40 = 160 in the same view.
            last = Vec2(_contentSize.width - lastSize.width, _contentSize.height - lastSize.height);
            break;
        case MagneticType::RIGHT:
        case MagneticType::BOTTOM:
            first = Vec2(_contentSize.width - firstSize.width, _contentSize.height - firstSize.height);
            break;
        default:
            break;
        }
        _boundaryWidening.left = first.x;
        _boundaryWidening.right = last.x;
        _boundaryWidening.top = first.y;
        _boundaryWidening.bottom = last.y;
    }
    return ScrollView::getHowMuchOutOfBoundary(addition);
}

// Cloning

Widget* ListView::createCloneInstance()
{
    return ListView::create();
}

void ListView::copySpecialProperties(Widget* widget)
{
    auto* model = dynamic_cast<ListView*>(widget);
    if (model == nullptr)
    {
        return;
    }
    ScrollView::copySpecialProperties(widget);
    // The clone shares the model widget and takes its own reference to it; a list without a model
    // passes null, which setItemModel ignores.
    setItemModel(model->_model);
    setItemsMargin(model->_itemsMargin);
    setGravity(model->_gravity);
    _selectionListenerTarget = model->_selectionListenerTarget;
    _selectionListenerSelector = model->_selectionListenerSelector;
    _selectionCallback = model->_selectionCallback;
}

void ListView::copyClonedWidgetChildren(Widget* model)
{
    auto* list = dynamic_cast<ListView*>(model);
    if (list == nullptr)
    {
        ScrollView::copyClonedWidgetChildren(model);
        return;
    }
    // Walks the model's items rather than its node children, so the clones are added in list order
    // and get the same indexes.
    for (Widget* item : list->_items)
    {
        Widget* copy = item->clone();
        // The copy is not in this list yet, so its index is -1 and the margins written are
        // provisional; the next doLayout writes those for its real place.
        remedyLayoutParameter(copy);
        addChild(copy);
        requestDoLayout();
    }
}
} // namespace kite::ui
