// The layout managers: linear vertical and horizontal placement with gravity and margins, and relative
// placement in passes.
#include "kite/widgets/LayoutManager.h"

#include "kite/widgets/LayoutParameter.h"
#include "kite/widgets/Widget.h"

#include <new>

namespace kite::ui
{
namespace
{
// Places the widget children of a layout by the layout parameter each child carries. The two
// linear managers make one pass in child order and keep a running edge, which each placed child
// moves on by its own extent and margins. The relative manager first collects the children, then
// goes over them repeatedly, because a child aligned to a sibling can be placed only after that
// sibling; its working state lives in members that are filled at the start of doLayout and emptied
// at its end. Children without the matching kind of parameter keep their position.
template <class T> T* autoreleased(T* manager)
{
    if (manager)
    {
        manager->autorelease();
    }
    return manager;
}

// A widget with no parameter, or with one of another kind, gives null, which the linear managers
// take as a reason to skip it.
LinearLayoutParameter* linearParameterOf(Widget* widget)
{
    return dynamic_cast<LinearLayoutParameter*>(widget->getLayoutParameter());
}

RelativeLayoutParameter* relativeParameterOf(Widget* widget)
{
    return dynamic_cast<RelativeLayoutParameter*>(widget->getLayoutParameter());
}
} // namespace

// Vertical

LinearVerticalLayoutManager* LinearVerticalLayoutManager::create()
{
    // A failed allocation comes back as null. Otherwise the manager is autoreleased, so a caller
    // that wants to keep it has to retain it.
    return autoreleased(new (std::nothrow) LinearVerticalLayoutManager());
}

void LinearVerticalLayoutManager::doLayout(LayoutProtocol* layout)
{
    const Size layoutSize = layout->getLayoutContentSize();
    // The y coordinate grows upwards, so the column starts at the layout's height and top falls
    // with each child.
    float top = layoutSize.height;
    for (Node* node : layout->getLayoutElements())
    {
        auto* child = dynamic_cast<Widget*>(node);
        if (child == nullptr)
        {
            continue;
        }
        LinearLayoutParameter* parameter = linearParameterOf(child);
        if (parameter == nullptr)
        {
            // Skipped children leave top alone and so take up no room in the column.
            continue;
        }
        // The bounding box, so that a scaled or turned child takes the room it covers.
        const Vec2 ap = child->getAnchorPoint();
        const Size cs = child->getBoundingBox().size;
        // By default the child's left side lies on the layout's left edge; the anchor share turns
        // that side into the position to set.
        float x = ap.x * cs.width;
        float y = top - (1.0f - ap.y) * cs.height;
        switch (parameter->getGravity())
        {
        case LinearLayoutParameter::Gravity::RIGHT:
            x = layoutSize.width - (1.0f - ap.x) * cs.width;
            break;
        case LinearLayoutParameter::Gravity::CENTER_HORIZONTAL:
            // In a layout 200 wide, a child 40 wide with anchor 0 gets 100 - 20 = 80 and covers 80
            // to 120; with anchor 0.5 it gets 100 and covers the same span.
            x = layoutSize.width / 2.0f - cs.width * (0.5f - ap.x);
            break;
        default:
            break;
        }
        const Margin& margin = parameter->getMargin();
        // The left and top margins shift the child after its gravity is resolved, whichever
        // gravity that was.
        x += margin.left;
        y -= margin.top;
        child->setPosition(Vec2(x, y));
        // The next child starts at this one's lower side less the bottom margin. With height 100,
        // a child 20 high, anchor 0.5, top margin 5 and bottom margin 3, y is 90 - 5 = 85 and top
        // becomes 85 - 10 - 3 = 72.
        top = child->getPositionY() - ap.y * child->getBoundingBox().size.height - margin.bottom;
    }
}

// Horizontal

LinearHorizontalLayoutManager* LinearHorizontalLayoutManager::create()
{
    return autoreleased(new (std::nothrow) LinearHorizontalLayoutManager());
}

void LinearHorizontalLayoutManager::doLayout(LayoutProtocol* layout)
{
    const Size layoutSize = layout->getLayoutContentSize();
    // The row runs from the left edge, and left is where the next child's box begins before its
    // own left margin.
    float left = 0.0f;
    for (Node* node : layout->getLayoutElements())
    {
        auto* child = dynamic_cast<Widget*>(node);
        if (child == nullptr)
        {
            continue;
        }
        LinearLayoutParameter* parameter = linearParameterOf(child);
        if (parameter == nullptr)
        {
            continue;
        }
        const Vec2 ap = child->getAnchorPoint();
        const Size cs = child->getBoundingBox().size;
        float x = left + ap.x * cs.width;
        // By default the child's upper side touches the top of the layout: height 100, child
        // height 20 and anchor 0.5 give 90, while BOTTOM gives 10.
        float y = layoutSize.height - (1.0f - ap.y) * cs.height;
        switch (parameter->getGravity())
        {
        case LinearLayoutParameter::Gravity::BOTTOM:
            y = ap.y * cs.height;
            break;
        case LinearLayoutParameter::Gravity::CENTER_VERTICAL:
            y = layoutSize.height / 2.0f - cs.height * (0.5f - ap.y);
            break;
        default:
            break;
        }
        const Margin& margin = parameter->getMargin();
        x += margin.left;
        y -= margin.top;
        child->setPosition(Vec2(x, y));
        // The left margin is already part of the child's position, so only the right one is added
        // for the next child.
        left = child->getRightBoundary() + margin.right;
    }
}

// Relative

RelativeLayoutManager* RelativeLayoutManager::create()
{
    return autoreleased(new (std::nothrow) RelativeLayoutManager());
}

void RelativeLayoutManager::collectWidgetChildren(LayoutProtocol* layout)
{
    _collected.clear();
    for (Node* node : layout->getLayoutElements())
    {
        auto* child = dynamic_cast<Widget*>(node);
        if (child == nullptr)
        {
            continue;
        }
        if (RelativeLayoutParameter* parameter = relativeParameterOf(child))
        {
            // The flags live on the parameters and outlast a run. Left set, they would let a child
            // align to a sibling's position from the previous layout.
            parameter->setPlaced(false);
        }
        _collected.pushBack(child);
    }
    // One pass per collected child is enough for the longest chain of siblings, since a pass that
    // places nothing means no later one can.
    _passesLeft = static_cast<int>(_collected.size());
}

// The first child in order with the name wins, placed or not; the caller checks that. The search
// includes the child being placed, so one that names itself waits through every pass and is never
// placed.
Widget* RelativeLayoutManager::findRelativeSibling(const RelativeLayoutParameter* parameter) const
{
    const std::string& name = parameter->getRelativeToWidgetName();
    if (name.empty())
    {
        return nullptr;
    }
    for (Widget* sibling : _collected)
    {
        RelativeLayoutParameter* siblingParameter = relativeParameterOf(sibling);
        if (siblingParameter && siblingParameter->getRelativeName() == name)
        {
            return sibling;
        }
    }
    return nullptr;
}

// Leaves the anchor position, before margins, in _finalX and _finalY. False means that the child
// must wait for its sibling and try again in a later pass. _placing must carry a relative
// parameter, which doLayout checks beforehand.
bool RelativeLayoutManager::calculateFinalPosition(LayoutProtocol* layout)
{
    using Align = RelativeLayoutParameter::Align;
    RelativeLayoutParameter* parameter = relativeParameterOf(_placing);
    const Align align = parameter->getAlign();
    const Size L = layout->getLayoutContentSize();
    const Vec2 ap = _placing->getAnchorPoint();
    const Size cs = _placing->getBoundingBox().size;

    // These six values are anchor positions that put the child's box against an edge or the middle
    // of the layout. For a layout 100 high and a child 20 high with anchor 0.5, top is 90, bottom
    // 10 and middle 50.
    const float parentTop = L.height - (1.0f - ap.y) * cs.height;
    const float parentBottom = ap.y * cs.height;
    const float parentMiddleY = L.height / 2.0f - cs.height * (0.5f - ap.y);
    const float parentLeft = ap.x * cs.width;
    const float parentRight = L.width - (1.0f - ap.x) * cs.width;
    const float parentMiddleX = L.width / 2.0f - cs.width * (0.5f - ap.x);

    bool againstParent = true;
    switch (align)
    {
    case Align::NONE:
    case Align::PARENT_TOP_LEFT:
        _finalX = parentLeft;
        _finalY = parentTop;
        break;
    case Align::PARENT_TOP_CENTER:
        _finalX = parentMiddleX;
        _finalY = parentTop;
        break;
    case Align::PARENT_TOP_RIGHT:
        _finalX = parentRight;
        _finalY = parentTop;
        break;
    case Align::PARENT_LEFT_CENTER:
        _finalX = parentLeft;
        _finalY = parentMiddleY;
        break;
    case Align::PARENT_CENTER:
        _finalX = parentMiddleX;
        _finalY = parentMiddleY;
        break;
    case Align::PARENT_RIGHT_CENTER:
        _finalX = parentRight;
        _finalY = parentMiddleY;
        break;
    case Align::PARENT_BOTTOM_LEFT:
        _finalX = parentLeft;
        _finalY = parentBottom;
        break;
    case Align::PARENT_BOTTOM_CENTER:
        _finalX = parentMiddleX;
        _finalY = parentBottom;
        break;
    case Align::PARENT_BOTTOM_RIGHT:
        _finalX = parentRight;
        _finalY = parentBottom;
        break;
    default:
        againstParent = false;
        break;
    }
    if (againstParent)
    {
        return true;
    }

    _finalX = 0.0f;
    _finalY = 0.0f;
    // The comparison relies on the order of the enum: the sibling alignments must not come after
    // BELOW_RIGHT. Values beyond it settle at the origin.
    if (static_cast<int32_t>(align) > static_cast<int32_t>(Align::BELOW_RIGHT))
    {
        return true;
    }
    // Against a sibling: none found leaves the origin; one not placed yet makes this child wait.
    Widget* sibling = findRelativeSibling(parameter);
    if (sibling == nullptr)
    {
        // True counts the child as placed at the origin, plus its margins, so siblings that depend
        // on it can still go ahead.
        return true;
    }
    _siblingParameter = relativeParameterOf(sibling);
    if (_siblingParameter == nullptr || !_siblingParameter->isPlaced())
    {
        return false;
    }
    // The sibling has its final position by now, with its margins applied, so the box read here is
    // the one it will keep.
    const Rect S = sibling->getBoundingBox();
    const float sLeft = S.origin.x;
    const float sBottom = S.origin.y;
    const float sRight = S.origin.x + S.size.width;
    const float sTop = S.origin.y + S.size.height;
    const Size& ss = S.size;

    float x = 0.0f;
    float y = 0.0f;
    // Take a sibling covering 10 to 50 across and 20 to 40 up, and a child 20 by 10 with anchor
    // 0.5. ABOVE_LEFT gives (20, 45), so the child covers 10 to 30 and 40 to 50; BELOW_RIGHT gives
    // (40, 15), covering 30 to 50 and 10 to 20.
    switch (align)
    {
    case Align::ABOVE_LEFT:
        x = sLeft + ap.x * cs.width;
        y = sTop + ap.y * cs.height;
        break;
    case Align::ABOVE_CENTER:
        x = sLeft + ss.width / 2.0f + ap.x * cs.width - cs.width / 2.0f;
        y = sTop + ap.y * cs.height;
        break;
    case Align::ABOVE_RIGHT:
        x = sRight - (1.0f - ap.x) * cs.width;
        y = sTop + ap.y * cs.height;
        break;
    case Align::LEFT_OF_TOP:
        x = sLeft - (1.0f - ap.x) * cs.width;
        y = sTop - (1.0f - ap.y) * cs.height;
        break;
    case Align::LEFT_OF_CENTER:
        x = sLeft - (1.0f - ap.x) * cs.width;
        y = sBottom + ss.height / 2.0f + ap.y * cs.height - cs.height / 2.0f;
        break;
    case Align::LEFT_OF_BOTTOM:
        x = sLeft - (1.0f - ap.x) * cs.width;
        y = sBottom + ap.y * cs.height;
        break;
    case Align::RIGHT_OF_TOP:
        x = sRight + ap.x * cs.width;
        y = sTop - (1.0f - ap.y) * cs.height;
        break;
    case Align::RIGHT_OF_CENTER:
        x = sRight + ap.x * cs.width;
        y = sBottom + ss.height / 2.0f + ap.y * cs.height - cs.height / 2.0f;
        break;
    case Align::RIGHT_OF_BOTTOM:
        x = sRight + ap.x * cs.width;
        y = sBottom + ap.y * cs.height;
        break;
    case Align::BELOW_LEFT:
        x = sLeft + ap.x * cs.width;
        y = sBottom - (1.0f - ap.y) * cs.height;
        break;
    case Align::BELOW_CENTER:
        x = sLeft + ss.width / 2.0f + ap.x * cs.width - cs.width / 2.0f;
        y = sBottom - (1.0f - ap.y) * cs.height;
        break;
    case Align::BELOW_RIGHT:
        x = sRight - (1.0f - ap.x) * cs.width;
        y = sBottom - (1.0f - ap.y) * cs.height;
        break;
    default:
        break;
    }
    _finalX = x;
    _finalY = y;
    return true;
}

// Margins push the child inwards from the layout's edge, or away from the sibling and inwards from
// the side they share. An axis that is centred takes no margin. PARENT_BOTTOM_RIGHT with right
// margin 5 and bottom margin 3 moves the child 5 left and 3 up.
void RelativeLayoutManager::applyMargins()
{
    using Align = RelativeLayoutParameter::Align;
    RelativeLayoutParameter* parameter = relativeParameterOf(_placing);
    const Margin& m = parameter->getMargin();
    switch (parameter->getAlign())
    {
    case Align::NONE:
    case Align::PARENT_TOP_LEFT:
    case Align::RIGHT_OF_TOP:
    case Align::BELOW_LEFT:
        _finalX += m.left;
        _finalY -= m.top;
        break;
    case Align::PARENT_TOP_CENTER:
    case Align::BELOW_CENTER:
        _finalY -= m.top;
        break;
    case Align::PARENT_TOP_RIGHT:
    case Align::LEFT_OF_TOP:
    case Align::BELOW_RIGHT:
        _finalX -= m.right;
        _finalY -= m.top;
        break;
    case Align::PARENT_LEFT_CENTER:
    case Align::RIGHT_OF_CENTER:
        _finalX += m.left;
        break;
    case Align::PARENT_CENTER:
        break;
    case Align::PARENT_RIGHT_CENTER:
    case Align::LEFT_OF_CENTER:
        _finalX -= m.right;
        break;
    case Align::PARENT_BOTTOM_LEFT:
    case Align::ABOVE_LEFT:
    case Align::RIGHT_OF_BOTTOM:
        _finalX += m.left;
        _finalY += m.bottom;
        break;
    case Align::PARENT_BOTTOM_CENTER:
    case Align::ABOVE_CENTER:
        _finalY += m.bottom;
        break;
    case Align::PARENT_BOTTOM_RIGHT:
    case Align::ABOVE_RIGHT:
    case Align::LEFT_OF_BOTTOM:
        _finalX -= m.right;
        _finalY += m.bottom;
        break;
    default:
        break;
    }
}

void RelativeLayoutManager::doLayout(LayoutProtocol* layout)
{
    collectWidgetChildren(layout);
    // A copy is needed because _passesLeft counts down inside the loop; comparing with the member
    // would end the loop about halfway.
    const int passes = _passesLeft;
    for (int pass = 0; pass < passes; ++pass, --_passesLeft)
    {
        for (Widget* child : _collected)
        {
            RelativeLayoutParameter* parameter = relativeParameterOf(child);
            if (parameter == nullptr || parameter->isPlaced())
            {
                continue;
            }
            _placing = child;
            if (!calculateFinalPosition(layout))
            {
                // If A hangs on B and B on C, in that child order, the first pass places C, the
                // second B and the third A. Children that wait on each other in a ring run out of
                // passes and stay where they were.
                continue;
            }
            applyMargins();
            child->setPosition(Vec2(_finalX, _finalY));
            // Set only after the position, and at once, so that a sibling later in the same pass
            // can already align to this child.
            parameter->setPlaced(true);
        }
    }
    // Nothing collected for this layout is carried over to the next run.
    _placing = nullptr;
    _siblingParameter = nullptr;
    _collected.clear();
}
} // namespace kite::ui
