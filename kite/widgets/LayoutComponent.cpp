// kite::ui::LayoutComponent: edge, percent and stretch placement of a node within its parent.
#include "kite/widgets/LayoutComponent.h"

#include "kite/scene/node/Node.h"
#include "kite/widgets/PageView.h"

#include <algorithm>
#include <new>
#include <typeinfo>

namespace kite::ui
{
// Fits a node to its parent's content size, one axis at a time, by margins, fractions of the
// parent's length or stretching. refreshLayout copies the owner's size and position, lets
// refreshAxis change the copies, writes them back and only then goes on to the components of the
// children, because those measure against the size just set. The percent setters take a shorter
// path: they resize the owner at once and work its margins out again from where it stands. Both
// paths need an owner that has a parent.
const std::string LayoutComponent::COMPONENT_NAME = "__ui_layout";

LayoutComponent* LayoutComponent::create()
{
    auto* component = new (std::nothrow) LayoutComponent();
    if (component && component->init())
    {
        component->autorelease();
        return component;
    }
    delete component;
    return nullptr;
}

LayoutComponent::LayoutComponent() = default;

LayoutComponent::~LayoutComponent() = default;

bool LayoutComponent::init()
{
    if (!Component::init())
    {
        return false;
    }
    setName(COMPONENT_NAME);
    return true;
}

void LayoutComponent::setUsingPercentContentSize(bool used)
{
    // Only the flags change; the owner keeps its size until a percent setter or refreshLayout
    // runs.
    _usingPercentWidth = _usingPercentHeight = used;
}

void LayoutComponent::setPercentContentSize(const Vec2& percent)
{
    setPercentWidth(percent.x);
    setPercentHeight(percent.y);
}

void LayoutComponent::setPercentWidth(float percent)
{
    // The fraction is kept even when it can't be applied yet, so that a later refreshLayout can
    // use it. In a parent 200 wide, 0.5 gives a width of 100.
    _percentWidth = percent;
    if (_usingPercentWidth && _owner != nullptr && _owner->getParent() != nullptr)
    {
        Size size = _owner->getContentSize();
        size.width = _owner->getParent()->getContentSize().width * percent;
        _owner->setContentSize(size);
        // The owner grows or shrinks around its anchor, which moves its edges, so the margins
        // stored before would no longer match.
        refreshHorizontalMargin();
    }
}

void LayoutComponent::setPercentHeight(float percent)
{
    _percentHeight = percent;
    if (_usingPercentHeight && _owner != nullptr && _owner->getParent() != nullptr)
    {
        Size size = _owner->getContentSize();
        size.height = _owner->getParent()->getContentSize().height * percent;
        _owner->setContentSize(size);
        refreshVerticalMargin();
    }
}

void LayoutComponent::refreshHorizontalMargin()
{
    if (_owner == nullptr || _owner->getParent() == nullptr)
    {
        return;
    }
    const float x = _owner->getPosition().x;
    const float anchor = _owner->getAnchorPoint().x;
    const float width = _owner->getContentSize().width;
    // With x 50, anchor 0.5 and width 40 in a parent 200 wide, the owner covers 30 to 70, so the
    // left margin is 30 and the right one 130.
    _leftMargin = x - anchor * width;
    _rightMargin = _owner->getParent()->getContentSize().width - (x + (1.0f - anchor) * width);
}

void LayoutComponent::refreshVerticalMargin()
{
    if (_owner == nullptr || _owner->getParent() == nullptr)
    {
        return;
    }
    const float y = _owner->getPosition().y;
    const float anchor = _owner->getAnchorPoint().y;
    const float height = _owner->getContentSize().height;
    _bottomMargin = y - anchor * height;
    _topMargin = _owner->getParent()->getContentSize().height - (y + (1.0f - anchor) * height);
}

namespace
{
// One axis of the refresh; the vertical axis reads bottom for left, top for right.
struct AxisRule
{
    int edge; // 0 none, 1 near (left, bottom), 2 far (right, top), 3 centre
    float nearMargin;
    float farMargin;
    bool usingPositionPercent;
    float positionPercent;
    bool usingStretch;
    bool usingPercentSize;
    float percentSize;
};

// length and position arrive with the owner's present values, and what a branch doesn't assign
// stays as it was. With percentOnly set, an axis that has an edge is therefore left untouched.
void refreshAxis(const AxisRule& rule, bool percentOnly, float parentLength, float anchor, float& length,
                 float& position)
{
    switch (rule.edge)
    {
    case 0:
        if (rule.usingStretch && !percentOnly)
        {
            // percentSize counts here even if usingPercentSize is off. Parent 200, fraction 0.5,
            // near margin 10 and anchor 0.5 give length 100 and position 60.
            length = parentLength * rule.percentSize;
            position = rule.nearMargin + anchor * length;
        }
        else
        {
            if (rule.usingPositionPercent)
            {
                position = parentLength * rule.positionPercent;
            }
            if (rule.usingPercentSize)
            {
                length = parentLength * rule.percentSize;
            }
        }
        break;
    case 1:
        if (percentOnly)
        {
            break;
        }
        if (rule.usingPercentSize || rule.usingStretch)
        {
            // The length must be settled before the position, which depends on it through the
            // anchor.
            length = parentLength * rule.percentSize;
        }
        position = rule.nearMargin + anchor * length;
        break;
    case 2:
        if (percentOnly)
        {
            break;
        }
        if (rule.usingPercentSize || rule.usingStretch)
        {
            length = parentLength * rule.percentSize;
        }
        // Parent 200, far margin 10, length 40 and anchor 0.5 give 170, so the far side ends at
        // 190.
        position = parentLength - (rule.farMargin + (1.0f - anchor) * length);
        break;
    case 3:
        if (percentOnly)
        {
            break;
        }
        if (rule.usingStretch)
        {
            // Margins of 10 and 30 in a parent of 200 leave 160; margins wider than the parent
            // give 0 instead of a negative length.
            length = std::max(parentLength - rule.nearMargin - rule.farMargin, 0.0f);
            position = rule.nearMargin + anchor * length;
        }
        else
        {
            if (rule.usingPercentSize)
            {
                length = parentLength * rule.percentSize;
            }
            // The position fraction applies here whatever its flag says; 0.5 puts the anchor on
            // the parent's middle.
            position = parentLength * rule.positionPercent;
        }
        break;
    default:
        break;
    }
}
} // namespace

void LayoutComponent::refreshLayout()
{
    // An inactive component also stops the walk, so components below it aren't refreshed through
    // it.
    if (!_active || _owner == nullptr || _owner->getParent() == nullptr)
    {
        return;
    }
    Node* owner = _owner;
    const Size parentSize = owner->getParent()->getContentSize();
    const Vec2 anchor = owner->getAnchorPoint();
    Size size = owner->getContentSize();
    Vec2 position = owner->getPosition();

    // Both edge enums number near as 1 and far as 2, which lets one function serve either axis.
    refreshAxis({static_cast<int>(_horizontalEdge), _leftMargin, _rightMargin, _usingPositionPercentX,
                 _positionPercentX, _usingStretchWidth, _usingPercentWidth, _percentWidth},
                _percentOnly, parentSize.width, anchor.x, size.width, position.x);
    refreshAxis({static_cast<int>(_verticalEdge), _bottomMargin, _topMargin, _usingPositionPercentY,
                 _positionPercentY, _usingStretchHeight, _usingPercentHeight, _percentHeight},
                _percentOnly, parentSize.height, anchor.y, size.height, position.y);

    owner->setPosition(position);
    owner->setContentSize(size);

    // A page view keeps its pages in its container: they follow its new size first.
    if (typeid(*owner) == typeid(PageView))
    {
        auto* pageView = static_cast<PageView*>(owner);
        pageView->forceDoLayout();
        for (Widget* page : pageView->getItems())
        {
            // This reaches the components on the page's children, not one on the page itself. The
            // typeid test matches PageView exactly, so a derived class takes the general path
            // below.
            refreshChildLayoutComponents(page);
        }
        return;
    }
    refreshChildLayoutComponents(owner);
}

// A child without the component ends the walk on its branch, even if nodes further down have one.
void refreshChildLayoutComponents(Node* node)
{
    for (Node* child : node->getChildren())
    {
        auto* component =
            dynamic_cast<LayoutComponent*>(child->getComponent(LayoutComponent::COMPONENT_NAME));
        if (component != nullptr && child->getParent() != nullptr)
        {
            component->refreshLayout();
        }
    }
}
} // namespace kite::ui
