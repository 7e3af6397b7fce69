// The layout managers: linear vertical and horizontal placement with gravity and margins, and relative
// placement in passes.
#include "kite/widgets/LayoutManager.h"

#include "kite/widgets/LayoutParameter.h"
#include "kite/widgets/Widget.h"

#include <iterator>
#include <new>

namespace kite::ui
{
namespace
{
template <class T> T* autoreleased(T* manager)
{
    if (manager)
    {
        manager->autorelease();
    }
    return manager;
}

LinearLayoutParameter* linearParameterOf(Widget* widget)
{
    return dynamic_cast<LinearLayoutParameter*>(widget->getLayoutParameter());
}

RelativeLayoutParameter* relativeParameterOf(Widget* widget)
{
    return dynamic_cast<RelativeLayoutParameter*>(widget->getLayoutParameter());
}

// Along one axis, which part of a child's box is placed: its start (left, bottom), its middle or its end
// (right, top).
enum class Edge
{
    START,
    MIDDLE,
    END,
};

// The anchor position that puts a child's edge at the same edge of the span from 0 to `extent`.
float placeInSpan(Edge edge, float extent, float anchor, float size)
{
    switch (edge)
    {
    case Edge::START:
        return anchor * size;
    case Edge::MIDDLE:
        return extent / 2.0f - size * (0.5f - anchor);
    case Edge::END:
        break;
    }
    return extent - (1.0f - anchor) * size;
}

// The anchor position that puts a child's edge on an edge of a sibling spanning `extent` from `start`;
// a middle goes on the sibling's middle.
float placeOnSibling(Edge edge, Edge siblingEdge, float start, float extent, float anchor, float size)
{
    if (edge == Edge::MIDDLE)
    {
        return start + extent / 2.0f + anchor * size - size / 2.0f;
    }
    const float on = siblingEdge == Edge::START ? start : start + extent;
    return edge == Edge::START ? on + anchor * size : on - (1.0f - anchor) * size;
}

// A child's margin moves the edge that is placed inwards; a middle takes none.
void shiftByMargin(float& position, Edge edge, float startMargin, float endMargin)
{
    if (edge == Edge::START)
    {
        position += startMargin;
    }
    else if (edge == Edge::END)
    {
        position -= endMargin;
    }
}

// Calls place(child, parameter) for each widget child with a linear parameter, in child order.
template <class Place> void forEachLinearChild(LayoutProtocol* layout, Place place)
{
    for (Node* node : layout->getLayoutElements())
    {
        auto* child = dynamic_cast<Widget*>(node);
        if (child == nullptr)
        {
            continue;
        }
        if (LinearLayoutParameter* parameter = linearParameterOf(child))
        {
            place(child, parameter);
        }
    }
}

// Where an alignment puts a child along each axis: the child's edge and, against a sibling, the
// sibling's edge it meets (against the parent, the parent's same edge).
struct AxisPlacement
{
    Edge edge;
    Edge siblingEdge;
};

struct Placement
{
    AxisPlacement x;
    AxisPlacement y;
};

constexpr Edge S = Edge::START;
constexpr Edge M = Edge::MIDDLE;
constexpr Edge E = Edge::END;

// By alignment value, NONE to BELOW_RIGHT.
constexpr Placement kPlacements[] = {
    {{S, S}, {E, E}}, // NONE
    {{S, S}, {E, E}}, // PARENT_TOP_LEFT
    {{M, M}, {E, E}}, // PARENT_TOP_CENTER
    {{E, E}, {E, E}}, // PARENT_TOP_RIGHT
    {{S, S}, {M, M}}, // PARENT_LEFT_CENTER
    {{M, M}, {M, M}}, // PARENT_CENTER
    {{E, E}, {M, M}}, // PARENT_RIGHT_CENTER
    {{S, S}, {S, S}}, // PARENT_BOTTOM_LEFT
    {{M, M}, {S, S}}, // PARENT_BOTTOM_CENTER
    {{E, E}, {S, S}}, // PARENT_BOTTOM_RIGHT
    {{S, S}, {S, E}}, // ABOVE_LEFT
    {{M, M}, {S, E}}, // ABOVE_CENTER
    {{E, E}, {S, E}}, // ABOVE_RIGHT
    {{E, S}, {E, E}}, // LEFT_OF_TOP
    {{E, S}, {M, M}}, // LEFT_OF_CENTER
    {{E, S}, {S, S}}, // LEFT_OF_BOTTOM
    {{S, E}, {E, E}}, // RIGHT_OF_TOP
    {{S, E}, {M, M}}, // RIGHT_OF_CENTER
    {{S, E}, {S, S}}, // RIGHT_OF_BOTTOM
    {{S, S}, {E, S}}, // BELOW_LEFT
    {{M, M}, {E, S}}, // BELOW_CENTER
    {{E, E}, {E, S}}, // BELOW_RIGHT
};
static_assert(std::size(kPlacements) == static_cast<size_t>(RelativeLayoutParameter::Align::BELOW_RIGHT) + 1);

// Null for a value outside the alignments.
const Placement* placementOf(RelativeLayoutParameter::Align align)
{
    const auto index = static_cast<int32_t>(align);
    if (index < 0 || static_cast<size_t>(index) >= std::size(kPlacements))
    {
        return nullptr;
    }
    return &kPlacements[index];
}
} // namespace

// Vertical

LinearVerticalLayoutManager* LinearVerticalLayoutManager::create()
{
    return autoreleased(new (std::nothrow) LinearVerticalLayoutManager());
}

void LinearVerticalLayoutManager::doLayout(LayoutProtocol* layout)
{
    const Size layoutSize = layout->getLayoutContentSize();
    float top = layoutSize.height;
    forEachLinearChild(
        layout,
        [&](Widget* child, LinearLayoutParameter* parameter)
        {
            Edge across = Edge::START;
            switch (parameter->getGravity())
            {
            case LinearLayoutParameter::Gravity::RIGHT:
                across = Edge::END;
                break;
            case LinearLayoutParameter::Gravity::CENTER_HORIZONTAL:
                across = Edge::MIDDLE;
                break;
            default:
                break;
            }
            // The bounding box, so that a scaled or turned child takes the room it covers.
            const Vec2 ap = child->getAnchorPoint();
            const Size cs = child->getBoundingBox().size;
            const Margin& margin = parameter->getMargin();
            const float x = placeInSpan(across, layoutSize.width, ap.x, cs.width) + margin.left;
            const float y = placeInSpan(Edge::END, top, ap.y, cs.height) - margin.top;
            child->setPosition(Vec2(x, y));
            top = child->getPositionY() - ap.y * child->getBoundingBox().size.height - margin.bottom;
        });
}

// Horizontal

LinearHorizontalLayoutManager* LinearHorizontalLayoutManager::create()
{
    return autoreleased(new (std::nothrow) LinearHorizontalLayoutManager());
}

void LinearHorizontalLayoutManager::doLayout(LayoutProtocol* layout)
{
    const Size layoutSize = layout->getLayoutContentSize();
    float left = 0.0f;
    forEachLinearChild(layout,
                       [&](Widget* child, LinearLayoutParameter* parameter)
                       {
                           Edge across = Edge::END;
                           switch (parameter->getGravity())
                           {
                           case LinearLayoutParameter::Gravity::BOTTOM:
                               across = Edge::START;
                               break;
                           case LinearLayoutParameter::Gravity::CENTER_VERTICAL:
                               across = Edge::MIDDLE;
                               break;
                           default:
                               break;
                           }
                           const Vec2 ap = child->getAnchorPoint();
                           const Size cs = child->getBoundingBox().size;
                           const Margin& margin = parameter->getMargin();
                           const float x = left + ap.x * cs.width + margin.left;
                           const float y =
                               placeInSpan(across, layoutSize.height, ap.y, cs.height) - margin.top;
                           child->setPosition(Vec2(x, y));
                           left = child->getRightBoundary() + margin.right;
                       });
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
            parameter->setPlaced(false);
        }
        _collected.pushBack(child);
    }
    _passesLeft = static_cast<int>(_collected.size());
}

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

bool RelativeLayoutManager::calculateFinalPosition(LayoutProtocol* layout)
{
    using Align = RelativeLayoutParameter::Align;
    RelativeLayoutParameter* parameter = relativeParameterOf(_placing);
    const Align align = parameter->getAlign();
    const Placement* placement = placementOf(align);
    const Vec2 ap = _placing->getAnchorPoint();
    const Size cs = _placing->getBoundingBox().size;

    if (placement && static_cast<int32_t>(align) <= static_cast<int32_t>(Align::PARENT_BOTTOM_RIGHT))
    {
        const Size L = layout->getLayoutContentSize();
        _finalX = placeInSpan(placement->x.edge, L.width, ap.x, cs.width);
        _finalY = placeInSpan(placement->y.edge, L.height, ap.y, cs.height);
        return true;
    }

    _finalX = 0.0f;
    _finalY = 0.0f;
    if (static_cast<int32_t>(align) > static_cast<int32_t>(Align::BELOW_RIGHT))
    {
        return true;
    }
    // Against a sibling: none found leaves the origin; one not placed yet makes this child wait.
    Widget* sibling = findRelativeSibling(parameter);
    if (sibling == nullptr)
    {
        return true;
    }
    _siblingParameter = relativeParameterOf(sibling);
    if (_siblingParameter == nullptr || !_siblingParameter->isPlaced())
    {
        return false;
    }
    if (placement == nullptr)
    {
        return true;
    }
    const Rect box = sibling->getBoundingBox();
    _finalX = placeOnSibling(placement->x.edge, placement->x.siblingEdge, box.origin.x, box.size.width, ap.x,
                             cs.width);
    _finalY = placeOnSibling(placement->y.edge, placement->y.siblingEdge, box.origin.y, box.size.height, ap.y,
                             cs.height);
    return true;
}

void RelativeLayoutManager::applyMargins()
{
    RelativeLayoutParameter* parameter = relativeParameterOf(_placing);
    const Placement* placement = placementOf(parameter->getAlign());
    if (placement == nullptr)
    {
        return;
    }
    const Margin& m = parameter->getMargin();
    shiftByMargin(_finalX, placement->x.edge, m.left, m.right);
    shiftByMargin(_finalY, placement->y.edge, m.bottom, m.top);
}

void RelativeLayoutManager::doLayout(LayoutProtocol* layout)
{
    collectWidgetChildren(layout);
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
                continue;
            }
            applyMargins();
            child->setPosition(Vec2(_finalX, _finalY));
            parameter->setPlaced(true);
        }
    }
    _placing = nullptr;
    _siblingParameter = nullptr;
    _collected.clear();
}
} // namespace kite::ui
