// kite::ui::PageView: page sizes, current-page tracking and the page turn on release; and
// kite::ui::PageViewIndicator: its dots and their arrangement.
#include "kite/widgets/PageView.h"

#include "kite/core/base/ObjectFactory.h"
#include "kite/scene/sprites/Base64Sprite.h"
#include "kite/scene/sprites/Sprite.h"
#include "kite/widgets/ScrollImages.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace kite::ui
{
namespace
{
// Gives the factory entry below a plain function returning Ref*, since create() returns the
// narrower PageView*.
Ref* createPageView()
{
    return PageView::create();
}

// A flick at least this fast (units a second) turns the page.
constexpr float kPageTurnVelocity = 500.0f;
} // namespace

// Registers while static objects are constructed. Nothing refers to it, so the build names it to the
// linker (CMakeLists.txt), which would otherwise leave the registration out of a program.
extern "C" const ObjectFactory::TypeEntry kite_ui_PageView_registration("PageView", createPageView);

// Indicator

PageViewIndicator::PageViewIndicator() = default;

PageViewIndicator::~PageViewIndicator() = default;

// Returns null when allocation or init() fails. autorelease() comes only after init() has
// succeeded, so a failed indicator can be deleted here without the pool still holding it.
PageViewIndicator* PageViewIndicator::create()
{
    auto* indicator = new (std::nothrow) PageViewIndicator();
    if (indicator && indicator->init())
    {
        indicator->autorelease();
        return indicator;
    }
    delete indicator;
    return nullptr;
}

bool PageViewIndicator::init()
{
    if (!ProtectedNode::init())
    {
        return false;
    }
    // The highlight: the built-in disc in white, above the page dots.
    _currentIndexNode = createSpriteFromBase64(kPageIndicatorDotImage);
    // Failing here lets reset(), indicate() and rearrange() use the highlight without a null
    // check.
    if (_currentIndexNode == nullptr)
    {
        return false;
    }
    _currentIndexNode->setVisible(false);
    addProtectedChildWithZOrder(_currentIndexNode, 1);
    return true;
}

void PageViewIndicator::setDirection(ScrollView::Direction direction)
{
    _direction = direction;
    rearrange();
}

void PageViewIndicator::setSpaceBetweenIndexNodes(float space)
{
    _spaceBetweenIndexNodes = space;
    rearrange();
}

void PageViewIndicator::setIndexNodesTexture(const std::string& name, TextureType type)
{
    _useDefaultTexture = false;
    _indexNodesTextureFile = name;
    _indexNodesTextureType = type;
}

// Adds or removes one dot at a time until the counts match, then lays the dots out again. Any
// change of count also forgets which dot was covered, so the highlight gets its new place only at
// the next indicate(). With an unchanged count the covered dot stays and rearrange() moves the
// highlight along with it.
void PageViewIndicator::reset(ssize_t numberOfPages)
{
    while (_indexNodes.size() < numberOfPages)
    {
        const ssize_t before = _indexNodes.size();
        increaseNumberOfPages();
        if (_indexNodes.size() == before)
        {
            // A dot that cannot be made (its picture is missing) would loop forever.
            break;
        }
    }
    while (_indexNodes.size() > numberOfPages)
    {
        decreaseNumberOfPages();
    }
    rearrange();
    _currentIndexNode->setVisible(!_indexNodes.empty());
}

// The result may be null; increaseNumberOfPages() then leaves the count as it was, which is how
// reset() notices the failure.
Sprite* PageViewIndicator::makeDot() const
{
    if (_useDefaultTexture)
    {
        return createSpriteFromBase64(kPageIndicatorDotImage);
    }
    if (_indexNodesTextureType == TextureType::SPRITE_FRAME)
    {
        return Sprite::createWithSpriteFrameName(_indexNodesTextureFile);
    }
    return Sprite::createFromFile(_indexNodesTextureFile);
}

void PageViewIndicator::increaseNumberOfPages()
{
    // The covered dot is invisible, so it must be shown again before it is forgotten. Clearing the
    // pointer also keeps indicate() from returning early when the same dot is chosen next.
    if (_currentOverlappingIndexNode)
    {
        _currentOverlappingIndexNode->setVisible(true);
        _currentOverlappingIndexNode = nullptr;
    }
    Sprite* dot = makeDot();
    if (dot == nullptr)
    {
        return;
    }
    dot->setColor(_indexNodesColor);
    dot->setScale(_indexNodesScale);
    dot->setOpacity(_indexNodesOpacity);
    addProtectedChild(dot);
    _indexNodes.pushBack(dot);
}

void PageViewIndicator::decreaseNumberOfPages()
{
    // The dot about to go may be the covered one, and the pointer must not outlive it.
    if (_currentOverlappingIndexNode)
    {
        _currentOverlappingIndexNode->setVisible(true);
        _currentOverlappingIndexNode = nullptr;
    }
    if (_indexNodes.empty())
    {
        return;
    }
    Sprite* first = _indexNodes.front();
    removeProtectedChild(first, true);
    _indexNodes.eraseObject(first);
}

// Swaps the highlight in for one dot: the dot covered before reappears, the new one is hidden and
// the highlight takes its position. An index out of range, such as -1, leaves the highlight where
// it was.
void PageViewIndicator::indicate(ssize_t index)
{
    if (index < 0 || index >= _indexNodes.size())
    {
        return;
    }
    Sprite* dot = _indexNodes.at(index);
    if (dot == _currentOverlappingIndexNode)
    {
        return;
    }
    if (_currentOverlappingIndexNode)
    {
        _currentOverlappingIndexNode->setVisible(true);
    }
    _currentOverlappingIndexNode = dot;
    dot->setVisible(false);
    _currentIndexNode->setPosition(dot->getPosition());
}

// Centres the dots around zero along the direction, using the first dot's size for all. Three dots
// of width 10 with spacing 10 take 3 * 10 + 2 * 10 = 50, so their centres are at 5 - 25 = -20,
// then 0 and 20. A column negates these values, which gives the first dot the largest y.
void PageViewIndicator::rearrange()
{
    if (_indexNodes.empty())
    {
        return;
    }
    const bool row = _direction == ScrollView::Direction::HORIZONTAL;
    const Size& firstSize = _indexNodes.front()->getContentSize();
    const float size = row ? firstSize.width : firstSize.height;
    const auto count = static_cast<float>(_indexNodes.size());
    const float total = size * count + _spaceBetweenIndexNodes * (count - 1.0f);
    float along = size / 2.0f - total / 2.0f;
    for (Sprite* dot : _indexNodes)
    {
        dot->setPosition(row ? Vec2(along, firstSize.height / 2.0f) : Vec2(firstSize.width / 2.0f, -along));
        along += size + _spaceBetweenIndexNodes;
    }
    if (_currentOverlappingIndexNode)
    {
        _currentIndexNode->setPosition(_currentOverlappingIndexNode->getPosition());
    }
}

// Page view

PageView::PageView() = default;

PageView::~PageView()
{
    _indicator = nullptr;
}

PageView* PageView::create()
{
    auto* view = new (std::nothrow) PageView();
    if (view && view->init())
    {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

bool PageView::init()
{
    if (!ListView::init())
    {
        return false;
    }
    setDirection(Direction::HORIZONTAL);
    // Pages rest with their centre on the view's centre, the same anchors that
    // handleReleaseLogic() uses for a page turn.
    setMagneticType(MagneticType::CENTER);
    setScrollBarEnabled(false);
    return true;
}

std::string PageView::getDescription() const
{
    return "PageView";
}

// Going horizontal or vertical puts the indicator back at that direction's default place, so a
// custom position has to be set after the direction.
void PageView::setDirection(Direction direction)
{
    ListView::setDirection(direction);
    if (direction == Direction::HORIZONTAL)
    {
        _indicatorPositionAsAnchorPoint = Vec2(0.5f, 0.1f);
    }
    else if (direction == Direction::VERTICAL)
    {
        _indicatorPositionAsAnchorPoint = Vec2(0.1f, 0.5f);
    }
    if (_indicator)
    {
        _indicator->setDirection(direction);
        refreshIndicatorPosition();
    }
}

void PageView::setIndicatorEnabled(bool enabled)
{
    if (enabled == (_indicator != nullptr))
    {
        return;
    }
    if (!enabled)
    {
        removeProtectedChild(_indicator, true);
        _indicator = nullptr;
        return;
    }
    _indicator = PageViewIndicator::create();
    if (_indicator == nullptr)
    {
        return;
    }
    // The direction comes first so that reset() arranges the dots along the right axis, and the
    // dots must exist before the last call here, because indicate() ignores an index without a
    // dot.
    _indicator->setDirection(_direction);
    addProtectedChildWithZOrder(_indicator, 10000);
    _indicator->reset(_items.size());
    refreshIndicatorPosition();
    updateCurrentPageFromCentre();
}

void PageView::setIndicatorPositionAsAnchorPoint(const Vec2& anchor)
{
    _indicatorPositionAsAnchorPoint = anchor;
    refreshIndicatorPosition();
}

// With the anchor (0.5, 0.1), a view of 400 by 200 has its indicator at (200, 20).
void PageView::refreshIndicatorPosition()
{
    if (_indicator)
    {
        _indicator->setPosition(Vec2(_contentSize.width * _indicatorPositionAsAnchorPoint.x,
                                     _contentSize.height * _indicatorPositionAsAnchorPoint.y));
    }
}

void PageView::onSizeChanged()
{
    ListView::onSizeChanged();
    refreshIndicatorPosition();
}

// Only the number of dots is matched here. The highlighted page is found again in doLayout(), once
// the items have their new places.
void PageView::onItemListChanged()
{
    ListView::onItemListChanged();
    if (_indicator)
    {
        _indicator->reset(_items.size());
    }
}

void PageView::remedyLayoutParameter(Widget* item)
{
    item->setContentSize(_contentSize);
    ListView::remedyLayoutParameter(item);
}

float PageView::getAutoScrollStopEpsilon() const
{
    return _autoScrollStopEpsilon;
}

void PageView::updateCurrentPageFromCentre()
{
    _currentPageIndex = getIndex(getCenterItemInCurrentView());
    if (_indicator)
    {
        _indicator->indicate(_currentPageIndex);
    }
}

// The current page is found again after every move, so during a drag it changes as soon as another
// page is the closest to the centre.
void PageView::moveInnerContainer(const Vec2& delta, bool canStartBounceBack)
{
    ListView::moveInnerContainer(delta, canStartBounceBack);
    updateCurrentPageFromCentre();
}

void PageView::doLayout()
{
    if (!_itemsLayoutDirty)
    {
        return;
    }
    ListView::doLayout();
    if (_indicator)
    {
        updateCurrentPageFromCentre();
    }
}

void PageView::handlePressLogic(Touch* touch)
{
    ListView::handlePressLogic(touch);
    // Before the first move the index may still be -1, and a release needs a current page to turn
    // from. Later moves keep it up to date.
    if (!_firstPressSeen)
    {
        _currentPageIndex = getIndex(getCenterItemInCurrentView());
        _firstPressSeen = true;
    }
}

void PageView::handleReleaseLogic(Touch* touch)
{
    // The scroll view's release: the page turn below takes the place of the list's magnetic snap.
    ScrollView::handleReleaseLogic(touch);
    // This also protects the clamp below, whose upper bound would be -1 with no pages, under its
    // lower bound of 0.
    if (_items.empty())
    {
        return;
    }
    const Vec2 velocity = flattenVectorByDirection(calculateTouchMoveVelocity());
    if (velocity.length() < kPageTurnVelocity)
    {
        startMagneticScroll();
        return;
    }
    Widget* currentPage = getItem(_currentPageIndex);
    if (currentPage == nullptr)
    {
        startMagneticScroll();
        return;
    }
    const Vec2 destination = calculateItemDestination(Vec2(0.5f, 0.5f), currentPage, Vec2(0.5f, 0.5f));
    // The way from the container's present position to where the current page is centred. Take
    // pages 400 wide without margins, page 1 resting at x = -400. Dragged to -450, toRest is 50: a
    // flick at -600 has the opposite sign and turns to page 2, one at 600 settles back on page 1.
    // Dragged to -650, page 2 is already current and toRest is -150, so a flick at -600 settles
    // there and does not skip to page 3.
    const Vec2 toRest = flattenVectorByDirection(destination - getInnerContainerPosition());
    if (velocity.x * toRest.x > 0.0f || velocity.y * toRest.y > 0.0f)
    {
        // Flicked back toward the current page's resting place.
        startMagneticScroll();
        return;
    }
    // The container moving left or up brings in the next page, any other flick the previous one.
    // On page 0 a flick to the right gives -1, clamped to 0, so the view scrolls back to the first
    // page.
    ssize_t page = _currentPageIndex + ((velocity.y > 0.0f || velocity.x < 0.0f) ? 1 : -1);
    page = std::clamp<ssize_t>(page, 0, _items.size() - 1);
    _currentPageIndex = page;
    if (_itemsLayoutDirty)
    {
        forceDoLayout();
    }
    scrollToItem(_currentPageIndex, Vec2(0.5f, 0.5f), Vec2(0.5f, 0.5f));
}

Widget* PageView::createCloneInstance()
{
    return PageView::create();
}

void PageView::copySpecialProperties(Widget* widget)
{
    auto* model = dynamic_cast<PageView*>(widget);
    if (model == nullptr)
    {
        return;
    }
    // The base copy goes first: a direction set during it would pass through setDirection() and
    // overwrite the indicator position copied below.
    ListView::copySpecialProperties(widget);
    _currentPageIndex = model->_currentPageIndex;
    _autoScrollStopEpsilon = model->_autoScrollStopEpsilon;
    _indicatorPositionAsAnchorPoint = model->_indicatorPositionAsAnchorPoint;
    _firstPressSeen = model->_firstPressSeen;
}
} // namespace kite::ui
