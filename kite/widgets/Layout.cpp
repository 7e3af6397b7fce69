// kite::ui::Layout: children with their layout parameters, the lazy layout pass, the background
// colour layers, scissor clipping and the focus rules.
#include "kite/widgets/Layout.h"

#include "kite/director/Director.h"
#include "kite/core/GLView.h"
#include "kite/core/Log.h"
#include "kite/core/base/ObjectFactory.h"
#include "kite/renderer/GLFunctions.h"
#include "kite/renderer/Renderer.h"
#include "kite/scene/Layer.h"
#include "kite/scene/StencilStateManager.h"
#include "kite/scene/node/DrawNode.h"
#include "kite/widgets/Scale9Sprite.h"

#include <cfloat>
#include <new>

namespace kite::ui
{
namespace
{
Ref* createLayout()
{
    return Layout::create();
}
} // namespace

// Registers while static objects are constructed. Nothing refers to it, so the build names it to the
// linker (CMakeLists.txt), which would otherwise leave the registration out of a program.
extern "C" const ObjectFactory::TypeEntry kite_ui_Layout_registration("Layout", createLayout);

// The callbacks capture this, and the commands are members that the visit methods queue by
// address. The layout therefore has to stay alive and at the same address until the renderer has
// run what was queued.
Layout::Layout() : _stencilStateManager(new StencilStateManager())
{
    // Bound once: the commands are queued every frame while clipping is on.
    _beforeVisitStencilCommand.func = [this] { _stencilStateManager->onBeforeVisit(); };
    _afterDrawStencilCommand.func = [this] { _stencilStateManager->onAfterDrawStencil(); };
    _afterVisitStencilCommand.func = [this] { _stencilStateManager->onAfterVisit(); };
    _beforeVisitScissorCommand.func = [this] { onBeforeVisitScissor(); };
    _afterVisitScissorCommand.func = [this] { onAfterVisitScissor(); };
}

Layout::~Layout()
{
    // The background image and colour layers are protected children: the node lets go of them.
    if (_clippingStencil)
    {
        // Balances the retain in setClippingEnabled. The stencil is held outside both child lists,
        // so no other code in this class lets go of it at destruction.
        _clippingStencil->release();
        _clippingStencil = nullptr;
    }
    delete _stencilStateManager;
}

Layout* Layout::create()
{
    // Gives null when either the allocation or init fails. The delete further down covers both
    // cases, since deleting a null pointer does nothing.
    auto* layout = new (std::nothrow) Layout();
    if (layout && layout->init())
    {
        layout->autorelease();
        return layout;
    }
    delete layout;
    return nullptr;
}

bool Layout::init()
{
    if (!Widget::init())
    {
        return false;
    }
    ignoreContentAdaptWithSize(false);
    setContentSize(Size::ZERO);
    setAnchorPoint(Vec2::ZERO);
    // The starting rule is to enter at the nearest child. chooseChildSearch replaces this function
    // as focus moves, so a handler assigned from outside lasts only until that method runs with a
    // focused widget and finds a plain widget inside.
    onPassFocusToChild = [this](FocusDirection direction, Widget* current)
    { return nearestChildIndex(direction, current); };
    return true;
}

std::string Layout::getDescription() const
{
    return "Layout";
}

// Children

void Layout::supplyLayoutParameter(Widget* child)
{
    // A parameter that already fits the layout type is kept along with its settings; one of the
    // wrong kind is replaced by a default. Types other than the three handled here leave the
    // child's parameter alone.
    LayoutParameter* parameter = child->getLayoutParameter();
    switch (_layoutType)
    {
    case LayoutType::VERTICAL:
    case LayoutType::HORIZONTAL:
        // A child without a parameter takes this path too, because dynamic_cast of a null pointer
        // gives null.
        if (dynamic_cast<LinearLayoutParameter*>(parameter) == nullptr)
        {
            child->setLayoutParameter(LinearLayoutParameter::create());
        }
        break;
    case LayoutType::RELATIVE:
        if (dynamic_cast<RelativeLayoutParameter*>(parameter) == nullptr)
        {
            child->setLayoutParameter(RelativeLayoutParameter::create());
        }
        break;
    default:
        break;
    }
}

void Layout::addChild(Node* child)
{
    // Null goes straight to the base class, because reading the z order and tag below would
    // dereference it.
    if (child == nullptr)
    {
        Widget::addChild(child);
        return;
    }
    addChildWithTag(child, child->getLocalZOrder(), child->getTag());
}

void Layout::addChildWithZOrder(Node* child, int localZOrder)
{
    if (child == nullptr)
    {
        Widget::addChildWithZOrder(child, localZOrder);
        return;
    }
    addChildWithTag(child, localZOrder, child->getTag());
}

void Layout::addChildWithTag(Node* child, int localZOrder, int tag)
{
    if (auto* widget = dynamic_cast<Widget*>(child))
    {
        supplyLayoutParameter(widget);
    }
    if (child)
    {
        // Keeps the child on the same global order as the clipping commands, which are queued with
        // _globalZOrder and have to enclose the child's drawing.
        child->setGlobalZOrder(_globalZOrder);
    }
    Widget::addChildWithTag(child, localZOrder, tag);
    _layoutDirty = true;
}

void Layout::addChildWithName(Node* child, int localZOrder, const std::string& name)
{
    if (auto* widget = dynamic_cast<Widget*>(child))
    {
        supplyLayoutParameter(widget);
    }
    if (child)
    {
        child->setGlobalZOrder(_globalZOrder);
    }
    Widget::addChildWithName(child, localZOrder, name);
    _layoutDirty = true;
}

void Layout::removeChild(Node* child, bool cleanup)
{
    Widget::removeChild(child, cleanup);
    _layoutDirty = true;
}

void Layout::removeAllChildren()
{
    Widget::removeAllChildren();
    _layoutDirty = true;
}

void Layout::removeAllChildrenWithCleanup(bool cleanup)
{
    Widget::removeAllChildrenWithCleanup(cleanup);
    _layoutDirty = true;
}

void Layout::setGlobalZOrder(float globalZOrder)
{
    Widget::setGlobalZOrder(globalZOrder);
    // The stencil is not in _children, so the loop below does not reach it and it has to be told
    // separately.
    if (_clippingStencil)
    {
        _clippingStencil->setGlobalZOrder(globalZOrder);
    }
    for (Node* child : _children)
    {
        child->setGlobalZOrder(globalZOrder);
    }
}

void Layout::setCameraMask(unsigned short mask, bool applyChildren)
{
    Widget::setCameraMask(mask, applyChildren);
    // The stencil is not a child, so the base call cannot pass the mask on to it. It has to be
    // drawn for the same cameras as the content it clips.
    if (_clippingStencil)
    {
        _clippingStencil->setCameraMask(mask, applyChildren);
    }
}

// Layout pass

void Layout::setLayoutType(LayoutType type)
{
    // Assigned before the loop because supplyLayoutParameter switches on _layoutType. In the other
    // order the children would be given parameters for the old type.
    _layoutType = type;
    for (Node* child : _children)
    {
        if (auto* widget = dynamic_cast<Widget*>(child))
        {
            supplyLayoutParameter(widget);
        }
    }
    _layoutDirty = true;
}

Layout::LayoutType Layout::getLayoutType() const
{
    return _layoutType;
}

void Layout::requestDoLayout()
{
    _layoutDirty = true;
}

void Layout::forceDoLayout()
{
    // doLayout returns at once on a clean layout, so the flag is raised first. The pass then runs
    // now instead of waiting for the next visit.
    requestDoLayout();
    doLayout();
}

LayoutManager* Layout::createLayoutManager()
{
    switch (_layoutType)
    {
    case LayoutType::VERTICAL:
        return LinearVerticalLayoutManager::create();
    case LayoutType::HORIZONTAL:
        return LinearHorizontalLayoutManager::create();
    case LayoutType::RELATIVE:
        return RelativeLayoutManager::create();
    // No manager means no automatic placement: doLayout still sorts the children and clears the
    // flag, but leaves their positions as they are.
    default:
        return nullptr;
    }
}

Size Layout::getLayoutContentSize() const
{
    return _contentSize;
}

const RefVector<Node*>& Layout::getLayoutElements() const
{
    return _children;
}

void Layout::doLayout()
{
    if (!_layoutDirty)
    {
        return;
    }
    // Sorting comes before the manager runs, so a manager that reads getLayoutElements sees the
    // children in their sorted order.
    sortAllChildren();
    if (LayoutManager* manager = createLayoutManager())
    {
        manager->doLayout(this);
    }
    // Cleared only after the manager has finished. Placing children may raise the flag again, and
    // clearing it here keeps the pass from repeating on the next visit; a requestDoLayout made
    // during the pass is absorbed in the same way.
    _layoutDirty = false;
}

// Life cycle and size

void Layout::onEnter()
{
    Widget::onEnter();
    if (_clippingStencil)
    {
        _clippingStencil->onEnter();
    }
    // The layout may have come back under another parent, with a different transform or clipping
    // ancestor, so neither the placement nor the cached clipping rectangle can be relied on.
    _layoutDirty = true;
    _clippingRectDirty = true;
}

void Layout::onExit()
{
    Widget::onExit();
    if (_clippingStencil)
    {
        _clippingStencil->onExit();
    }
}

void Layout::onSizeChanged()
{
    Widget::onSizeChanged();
    // The stencil polygon is built from _contentSize and does not follow it by itself. The call
    // does nothing unless stencil clipping is on.
    setStencilClippingSize();
    _layoutDirty = true;
    _clippingRectDirty = true;
    updateBackgroundImageSize();
    if (_colorLayer)
    {
        _colorLayer->setContentSize(_contentSize);
    }
    if (_gradientLayer)
    {
        _gradientLayer->setContentSize(_contentSize);
    }
}

// Drawing and clipping

void Layout::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // A hidden layout skips the layout pass as well. Its dirty flag stays up, and the pending pass
    // runs on the first visit after it is shown.
    if (!_visible)
    {
        return;
    }
    adaptRenderers();
    // Placement has to be settled before any child is visited, or this frame would draw the
    // children at their old positions.
    doLayout();
    if (!_clippingEnabled)
    {
        Widget::visit(renderer, parentTransform, parentFlags);
        return;
    }
    switch (_clippingType)
    {
    case ClippingType::STENCIL:
        stencilClippingVisit(renderer, parentTransform, parentFlags);
        break;
    case ClippingType::SCISSOR:
        scissorClippingVisit(renderer, parentTransform, parentFlags);
        break;
    }
}

void Layout::scissorClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // The layout's own move counts as much as an ancestor's: either moves the rectangle.
    if ((parentFlags & FLAGS_TRANSFORM_DIRTY) != 0 || _transformUpdated)
    {
        _clippingRectDirty = true;
    }
    _beforeVisitScissorCommand.initWithGlobalOrder(_globalZOrder);
    renderer->addCommand(&_beforeVisitScissorCommand);

    // Calls ProtectedNode directly instead of Widget::visit. The two scissor commands have to be
    // queued on either side of this call, so that they enclose the drawing of both child lists.
    ProtectedNode::visit(renderer, parentTransform, parentFlags);

    _afterVisitScissorCommand.initWithGlobalOrder(_globalZOrder);
    renderer->addCommand(&_afterVisitScissorCommand);
}

void Layout::onBeforeVisitScissor()
{
    // Runs when the renderer executes the queue, not during visit. The earlier scissor state is
    // saved in members for onAfterVisitScissor, and each layout has its own copy, so nested
    // clipping layouts can restore one another's state in turn.
    GLView* view = Director::getInstance()->getOpenGLView();
    _scissorWasEnabled = view->isScissorEnabled();
    if (!_scissorWasEnabled)
    {
        glEnable(GL_SCISSOR_TEST);
    }
    const Rect& clippingRect = getClippingRect();
    // Read before the new rectangle is set, since afterwards the view would report this layout's
    // own. When the two are equal the call is skipped.
    _previousScissorRect = view->getScissorRect();
    if (!_previousScissorRect.equals(clippingRect))
    {
        view->setScissorInPoints(clippingRect.origin.x, clippingRect.origin.y, clippingRect.size.width,
                                 clippingRect.size.height);
    }
}

void Layout::onAfterVisitScissor()
{
    if (_scissorWasEnabled)
    {
        // Equal rectangles mean that onBeforeVisitScissor changed nothing, so there is nothing to
        // put back.
        if (!_previousScissorRect.equals(_clippingRect))
        {
            GLView* view = Director::getInstance()->getOpenGLView();
            view->setScissorInPoints(_previousScissorRect.origin.x, _previousScissorRect.origin.y,
                                     _previousScissorRect.size.width, _previousScissorRect.size.height);
        }
    }
    else
    {
        // The test was off before this layout, so only the switch is restored. The rectangle can
        // stay, because the next clipping layout compares it with its own before drawing.
        glDisable(GL_SCISSOR_TEST);
    }
}

const Rect& Layout::getClippingRect()
{
    // The result is cached in world coordinates. It is worked out again after a move seen by
    // scissorClippingVisit, a size change or onEnter.
    if (!_clippingRectDirty)
    {
        return _clippingRect;
    }
    const Vec2 worldOrigin = convertToWorldSpace(Vec2::ZERO);
    const AffineTransform toWorld = getNodeToWorldAffineTransform();
    // Without rotation or skew, a and d are the horizontal and vertical world scale. A width of
    // 200 under a scale of 0.5 gives 100.
    const float scaledWidth = _contentSize.width * toWorld.a;
    const float scaledHeight = _contentSize.height * toWorld.d;

    _clippingParent = nullptr;
    // Layouts that do not clip are stepped over. The search ends at the first clipping layout, or
    // at the first ancestor that is not a Layout.
    for (Node* parent = getParent(); parent != nullptr; parent = parent->getParent())
    {
        auto* layout = dynamic_cast<Layout*>(parent);
        if (layout == nullptr)
        {
            break;
        }
        if (layout->isClippingEnabled())
        {
            _clippingParent = layout;
            break;
        }
    }

    float x = worldOrigin.x - scaledWidth * _anchorPoint.x;
    float y = worldOrigin.y - scaledHeight * _anchorPoint.y;
    float width = scaledWidth;
    float height = scaledHeight;
    if (_clippingParent)
    {
        // The parent's rectangle has already been cut by its own clipping ancestor, so this
        // recursion yields the overlap of the whole chain. Example: the parent spans x 100 to 300
        // and this layout starts at 80 with width 100. leftOffset is -20, so x becomes 100 and
        // width 80. Starting at 250 instead, rightOffset is 50 and width becomes 50.
        const Rect parentRect = _clippingParent->getClippingRect();
        const float leftOffset = worldOrigin.x - parentRect.origin.x;
        if (leftOffset < 0.0f)
        {
            x = parentRect.origin.x;
            width += leftOffset;
        }
        const float rightOffset =
            (worldOrigin.x + scaledWidth) - (parentRect.origin.x + parentRect.size.width);
        if (rightOffset > 0.0f)
        {
            width -= rightOffset;
        }
        const float topOffset =
            (worldOrigin.y + scaledHeight) - (parentRect.origin.y + parentRect.size.height);
        if (topOffset > 0.0f)
        {
            height -= topOffset;
        }
        const float bottomOffset = worldOrigin.y - parentRect.origin.y;
        if (bottomOffset < 0.0f)
        {
            y = parentRect.origin.y;
            height += bottomOffset;
        }
        // A layout wholly outside its parent would end up with a negative size. Starting at 350
        // with width 100 against a right edge of 300, rightOffset is 150 and the width would be
        // -50; it becomes 0, which clips everything.
        width = std::max(width, 0.0f);
        height = std::max(height, 0.0f);
    }
    _clippingRect = Rect(x, y, width, height);
    _clippingRectDirty = false;
    return _clippingRect;
}

void Layout::setClippingType(ClippingType type)
{
    if (type == _clippingType)
    {
        return;
    }
    // setClippingEnabled acts on the current _clippingType, so the order matters. Switching off
    // under the old type drops its stencil, and switching on again under the new type creates one
    // if that type needs it. Changing the type first would leave the old stencil behind.
    const bool enabled = _clippingEnabled;
    setClippingEnabled(false);
    _clippingType = type;
    setClippingEnabled(enabled);
}

bool Layout::isClippingEnabled() const
{
    return _clippingEnabled;
}

// Background colour

void Layout::setBackgroundColorType(BackgroundColorType type)
{
    if (type == _colorType)
    {
        return;
    }
    // Takes down the layer of the old type. The pointer is cleared with it, because the size,
    // colour and opacity code treats a non-null pointer as a live layer.
    switch (_colorType)
    {
    case BackgroundColorType::NONE:
        if (_colorLayer)
        {
            removeProtectedChild(_colorLayer, true);
            _colorLayer = nullptr;
        }
        if (_gradientLayer)
        {
            removeProtectedChild(_gradientLayer, true);
            _gradientLayer = nullptr;
        }
        break;
    case BackgroundColorType::SOLID:
        if (_colorLayer)
        {
            removeProtectedChild(_colorLayer, true);
            _colorLayer = nullptr;
        }
        break;
    case BackgroundColorType::GRADIENT:
        if (_gradientLayer)
        {
            removeProtectedChild(_gradientLayer, true);
            _gradientLayer = nullptr;
        }
        break;
    }
    _colorType = type;
    switch (_colorType)
    {
    case BackgroundColorType::SOLID:
        // The new layer is filled from the stored settings, so colours and opacity set while there
        // was no layer take effect now. Its z order of -2 puts it beneath the background image,
        // which sits at -1.
        _colorLayer = LayerColor::create();
        _colorLayer->setContentSize(_contentSize);
        _colorLayer->setOpacity(_backgroundColorOpacity);
        _colorLayer->setColor(_backgroundColor);
        addProtectedChildWithTag(_colorLayer, -2, -1);
        break;
    case BackgroundColorType::GRADIENT:
        _gradientLayer = LayerGradient::create();
        _gradientLayer->setContentSize(_contentSize);
        _gradientLayer->setOpacity(_backgroundColorOpacity);
        _gradientLayer->setStartColor(_gradientStartColor);
        _gradientLayer->setEndColor(_gradientEndColor);
        _gradientLayer->setAlongVector(_gradientVector);
        addProtectedChildWithTag(_gradientLayer, -2, -1);
        break;
    default:
        break;
    }
}

void Layout::setBackgroundGradientColors(const Color3B& start, const Color3B& end)
{
    // Stored even without a gradient layer, because setBackgroundColorType reads these values when
    // it creates one.
    _gradientStartColor = start;
    _gradientEndColor = end;
    if (_gradientLayer)
    {
        _gradientLayer->setStartColor(start);
        _gradientLayer->setEndColor(end);
    }
}

// Cloning

Widget* Layout::createCloneInstance()
{
    return Layout::create();
}

void Layout::copyClonedWidgetChildren(Widget* model)
{
    Widget::copyClonedWidgetChildren(model);
}

// Focus

bool Layout::hasFocusableChild() const
{
    // Looks at direct children only. A layout inside counts by its own focus flag, whatever it
    // contains.
    for (Node* child : _children)
    {
        auto* widget = dynamic_cast<Widget*>(child);
        if (widget && widget->isFocusEnabled())
        {
            return true;
        }
    }
    return false;
}

int Layout::firstFocusableChildIndex() const
{
    // Counts every child, widget or not, so the result is a valid position in _children. The
    // answer 0 also stands for "none found", so callers that need the difference have to ask
    // hasFocusableChild first, as passFocusToChild does.
    int index = 0;
    for (Node* child : _children)
    {
        auto* widget = dynamic_cast<Widget*>(child);
        if (widget && widget->isFocusEnabled())
        {
            return index;
        }
        ++index;
    }
    return 0;
}

Size Layout::getLayoutAccumulatedSize() const
{
    Size size;
    int counted = 0;
    for (Node* child : _children)
    {
        if (auto* layout = dynamic_cast<Layout*>(child))
        {
            size = size + layout->getLayoutAccumulatedSize();
        }
        else if (auto* widget = dynamic_cast<Widget*>(child))
        {
            ++counted;
            Size own = widget->getContentSize();
            if (LayoutParameter* parameter = widget->getLayoutParameter())
            {
                const Margin& m = parameter->getMargin();
                // Half of each margin pair is added: left 4 and right 6 widen the widget by 5.
                own = own + Size((m.left + m.right) * 0.5f, (m.top + m.bottom) * 0.5f);
            }
            size = size + own;
        }
    }
    // Along the running axis the sizes add up; across it one is enough. Without widgets there is
    // nothing to take back.
    if (counted > 0)
    {
        // Replaces the summed cross size by its average. Three widgets of 100 x 30 in a vertical
        // layout, without margins, sum to 300 x 90; the width loses 300 / 3 * 2 = 200, leaving 100
        // x 90.
        const float n = static_cast<float>(counted);
        if (_layoutType == LayoutType::VERTICAL)
        {
            size.width -= size.width / n * (n - 1.0f);
        }
        else if (_layoutType == LayoutType::HORIZONTAL)
        {
            size.height -= size.height / n * (n - 1.0f);
        }
    }
    return size;
}

Vec2 Layout::worldCenterOf(Widget* widget)
{
    // A layout is measured by what its children take up rather than by its own content size, so a
    // large, mostly empty layout is judged by its contents.
    auto* layout = dynamic_cast<Layout*>(widget);
    const Size size = layout ? layout->getLayoutAccumulatedSize() : widget->getContentSize();
    return widget->convertToWorldSpace(Vec2(size.width / 2.0f, size.height / 2.0f));
}

namespace
{
bool isKnownDirection(Widget::FocusDirection direction)
{
    // Guards against enum values outside the four moves, for which the focus searches have no
    // rule.
    switch (direction)
    {
    case Widget::FocusDirection::LEFT:
    case Widget::FocusDirection::RIGHT:
    case Widget::FocusDirection::UP:
    case Widget::FocusDirection::DOWN:
        return true;
    }
    return false;
}

// The directions that go back and forth along a linear layout; false for the other layout types.
bool directionsAlong(Layout::LayoutType type, Widget::FocusDirection& before, Widget::FocusDirection& after)
{
    // The outputs are written only when the result is true, so callers must test it before reading
    // before or after.
    switch (type)
    {
    case Layout::LayoutType::HORIZONTAL:
        before = Widget::FocusDirection::LEFT;
        after = Widget::FocusDirection::RIGHT;
        return true;
    case Layout::LayoutType::VERTICAL:
        before = Widget::FocusDirection::UP;
        after = Widget::FocusDirection::DOWN;
        return true;
    default:
        return false;
    }
}

// The two focus searches differ only in which of two distances wins and how far a layout inside is.
struct Nearest
{
    // The starting value loses to any real distance, so the first candidate measured is taken.
    // Farthest uses the negative extreme for the same reason. Both comparisons are strict, which
    // leaves a tie with the earlier child.
    static constexpr float kWorst = FLT_MAX;
    static bool better(float length, float best) { return length < best; }
    static float distanceInside(Layout* layout, Widget* base) { return layout->nearestDistanceTo(base); }
};

struct Farthest
{
    static constexpr float kWorst = -FLT_MAX;
    static bool better(float length, float best) { return length > best; }
    static float distanceInside(Layout* layout, Widget* base) { return layout->farthestDistanceTo(base); }
};

// Over a layout's own child list (not what a subclass may answer for getChildren).
template <class Order> float extremeDistance(const RefVector<Node*>& children, Widget* base)
{
    // Gives the distance from base to the closest or farthest focusable widget, following layouts
    // inside through distanceInside, which calls back into this template for the inner child list.
    // A list without candidates gives kWorst.
    float distance = Order::kWorst;
    const Vec2 baseCenter = Layout::worldCenterOf(base);
    for (Node* child : children)
    {
        float length;
        if (auto* inner = dynamic_cast<Layout*>(child))
        {
            length = Order::distanceInside(inner, base);
        }
        else
        {
            auto* widget = dynamic_cast<Widget*>(child);
            if (widget == nullptr || !widget->isFocusEnabled())
            {
                continue;
            }
            length = (Layout::worldCenterOf(widget) - baseCenter).length();
        }
        // Whole points: layouts a fraction apart count as equally near, so child order decides.
        length = static_cast<float>(static_cast<int>(length));
        if (Order::better(length, distance))
        {
            distance = length;
        }
    }
    return distance;
}

template <class Order>
int extremeChildIndex(Layout* layout, const RefVector<Node*>& children, Widget::FocusDirection direction,
                      Widget* base)
{
    // With no starting widget, or with the layout itself as the start, there is no distance to
    // compare, so the first focusable child is chosen.
    if (base == nullptr || base == layout)
    {
        return layout->firstFocusableChildIndex();
    }
    if (!isKnownDirection(direction) || children.empty())
    {
        return 0;
    }
    const Vec2 baseCenter = Layout::worldCenterOf(base);
    float best = Order::kWorst;
    int found = 0;
    int index = 0;
    for (Node* child : children)
    {
        auto* widget = dynamic_cast<Widget*>(child);
        if (widget && widget->isFocusEnabled())
        {
            // A layout is judged by the widgets inside it, not by its own centre. A wide row can
            // thus win because one of its cells lies close to base.
            auto* inner = dynamic_cast<Layout*>(widget);
            const float length = inner ? Order::distanceInside(inner, base)
                                       : (Layout::worldCenterOf(widget) - baseCenter).length();
            if (Order::better(length, best))
            {
                best = length;
                found = index;
            }
        }
        // Advances for skipped children too, because the caller uses the result as a position in
        // _children.
        ++index;
    }
    return found;
}
} // namespace

float Layout::nearestDistanceTo(Widget* base)
{
    return extremeDistance<Nearest>(_children, base);
}

float Layout::farthestDistanceTo(Widget* base)
{
    return extremeDistance<Farthest>(_children, base);
}

int Layout::nearestChildIndex(FocusDirection direction, Widget* base)
{
    return extremeChildIndex<Nearest>(this, _children, direction, base);
}

int Layout::farthestChildIndex(FocusDirection direction, Widget* base)
{
    return extremeChildIndex<Farthest>(this, _children, direction, base);
}

Widget* Layout::childWidgetAtOrAfter(ssize_t index) const
{
    // Searches from index to the end, then wraps to the children before it. A caller that must not
    // wrap has to check the position of the result, as focusNextChild does. A negative index scans
    // the whole list once in the first loop.
    const ssize_t count = _children.size();
    for (ssize_t i = std::max<ssize_t>(index, 0); i < count; ++i)
    {
        if (auto* widget = dynamic_cast<Widget*>(_children.at(i)))
        {
            return widget;
        }
    }
    for (ssize_t i = 0; i < std::min(index, count); ++i)
    {
        if (auto* widget = dynamic_cast<Widget*>(_children.at(i)))
        {
            return widget;
        }
    }
    return nullptr;
}

Widget* Layout::childWidgetAtOrBefore(ssize_t index) const
{
    // The mirror of childWidgetAtOrAfter: down to the start first, then from the end back to just
    // above index. An index past the end is brought back to the last child, and a negative one
    // leaves the whole search to the second loop.
    const ssize_t count = _children.size();
    for (ssize_t i = std::min(index, count - 1); i >= 0; --i)
    {
        if (auto* widget = dynamic_cast<Widget*>(_children.at(i)))
        {
            return widget;
        }
    }
    for (ssize_t i = count - 1; i > std::max<ssize_t>(index, -1); --i)
    {
        if (auto* widget = dynamic_cast<Widget*>(_children.at(i)))
        {
            return widget;
        }
    }
    return nullptr;
}

Widget* Layout::firstNonLayoutDescendant() const
{
    // Depth first in child order, whether or not the widget can take focus. chooseChildSearch uses
    // the result only to judge on which side of the focused widget this layout lies.
    for (Node* child : _children)
    {
        if (auto* layout = dynamic_cast<Layout*>(child))
        {
            if (Widget* widget = layout->firstNonLayoutDescendant())
            {
                return widget;
            }
        }
        else if (auto* widget = dynamic_cast<Widget*>(child))
        {
            return widget;
        }
    }
    return nullptr;
}

void Layout::chooseChildSearch(FocusDirection direction, Widget* base)
{
    if (base == nullptr)
    {
        return;
    }
    Widget* first = firstNonLayoutDescendant();
    if (first == nullptr)
    {
        return;
    }
    const Vec2 b = worldCenterOf(base);
    const Vec2 w = worldCenterOf(first);
    // Nearest is used when the layout lies ahead in the direction of the move, farthest when it
    // lies behind, as after a wrap. Moving RIGHT from x = 50 to a first widget at 200 takes the
    // nearest child. Moving RIGHT from x = 400 into children at 100, 200 and 300 takes the
    // farthest, 100, so focus enters at the left end.
    bool nearest = true;
    switch (direction)
    {
    case FocusDirection::LEFT:
        nearest = b.x > w.x;
        break;
    case FocusDirection::RIGHT:
        nearest = !(b.x > w.x);
        break;
    // World y grows upwards, so a layout that lies ahead for UP has the larger y.
    case FocusDirection::UP:
        nearest = b.y < w.y;
        break;
    case FocusDirection::DOWN:
        nearest = b.y > w.y;
        break;
    }
    if (nearest)
    {
        onPassFocusToChild = [this](FocusDirection d, Widget* current)
        { return nearestChildIndex(d, current); };
    }
    else
    {
        onPassFocusToChild = [this](FocusDirection d, Widget* current)
        { return farthestChildIndex(d, current); };
    }
}

Widget* Layout::passFocusToChild(FocusDirection direction, Widget* current)
{
    // Returning this layout tells findNextFocusedWidget that it has nothing to hand the focus to
    // and should take it itself.
    if (!hasFocusableChild())
    {
        return this;
    }
    Widget* focused = getCurrentFocusedWidget();
    // Has to come before the call below, because it decides which search onPassFocusToChild
    // performs for this move.
    chooseChildSearch(direction, focused);
    const int index = onPassFocusToChild ? onPassFocusToChild(direction, focused) : 0;
    Widget* widget = childWidgetAtOrAfter(index);
    if (auto* layout = dynamic_cast<Layout*>(widget))
    {
        // The flag sends the inner call into its hand-down branch although that layout is not
        // focused. Without it the inner layout would treat the call as a step between its own
        // children, with itself as the current child.
        layout->_focusPassing = true;
        return layout->findNextFocusedWidget(direction, layout);
    }
    dispatchFocusEvent(current, widget);
    return widget;
}

bool Layout::isAtContainerEdge(Widget* widget, FocusDirection direction)
{
    // Tells whether nothing lies further in this direction, through all enclosing linear layouts.
    // Reaching a parent that is not a Layout counts as the edge; a parent Layout that is not
    // linear never does.
    auto* parent = dynamic_cast<Layout*>(widget->getParent());
    if (parent == nullptr)
    {
        return true;
    }
    const ssize_t index = parent->getChildren().getIndex(widget);
    const ssize_t last = parent->getChildren().size() - 1;
    FocusDirection before;
    FocusDirection after;
    if (!directionsAlong(parent->getLayoutType(), before, after))
    {
        return false;
    }
    if (direction == before)
    {
        return index == 0 ? isAtContainerEdge(parent, direction) : false;
    }
    if (direction == after)
    {
        return index == last ? isAtContainerEdge(parent, direction) : false;
    }
    // The move runs across the parent's axis, so the position among siblings does not matter and
    // the parent is examined in its turn. For DOWN from a cell of a horizontal row, the row's own
    // place in the surrounding column decides.
    return isAtContainerEdge(parent, direction);
}

bool Layout::ancestorLoopsFocus(Widget* widget, FocusDirection direction)
{
    // Looks for an enclosing layout that wraps along the axis of the move. For a row inside a
    // looping vertical list, UP finds the list and gives true, while LEFT passes over it and asks
    // further up.
    auto* parent = dynamic_cast<Layout*>(widget->getParent());
    if (parent == nullptr)
    {
        return false;
    }
    if (!parent->isLoopFocus())
    {
        return ancestorLoopsFocus(parent, direction);
    }
    const bool horizontalMove = direction == FocusDirection::LEFT || direction == FocusDirection::RIGHT;
    switch (parent->getLayoutType())
    {
    case LayoutType::HORIZONTAL:
        return horizontalMove ? true : ancestorLoopsFocus(parent, direction);
    case LayoutType::VERTICAL:
        return horizontalMove ? ancestorLoopsFocus(parent, direction) : true;
    default:
        return false;
    }
}

Widget* Layout::focusChildFrom(FocusDirection direction, Widget* current, Widget* candidate, bool forward)
{
    if (candidate == nullptr)
    {
        return current;
    }
    // A focusable layout is entered rather than focused outright, and its own search picks the
    // final widget. A plain widget receives the focus event here.
    if (candidate->isFocusEnabled())
    {
        if (auto* layout = dynamic_cast<Layout*>(candidate))
        {
            layout->_focusPassing = true;
            return layout->findNextFocusedWidget(direction, layout);
        }
        dispatchFocusEvent(current, candidate);
        return candidate;
    }
    // Steps on from the skipped candidate. With A focused, B not focusable and C after it, the
    // search moves from A to B and then, with B as current, to C.
    return forward ? focusNextChild(direction, candidate) : focusPreviousChild(direction, candidate);
}

Widget* Layout::focusNextChild(FocusDirection direction, Widget* current)
{
    // Order of attempts: the next sibling, then a wrap within this layout, then leaving it, and
    // last keeping the focus where it is.
    const ssize_t index = _children.getIndex(current) + 1;
    if (index < _children.size())
    {
        // The lookup may wrap. With two widgets followed by a plain node and the second widget as
        // current, index is 2 and the result is the widget at 0. Since 0 is below 2 it is
        // rejected, and the end-of-list rules below apply.
        Widget* next = childWidgetAtOrAfter(index);
        // Only non-widgets from here to the end: past the end, rather than round to the same widget.
        if (next == nullptr || _children.getIndex(next) >= index)
        {
            return focusChildFrom(direction, current, next, true);
        }
    }
    if (_loopFocus)
    {
        if (hasFocusableChild())
        {
            Widget* first = childWidgetAtOrAfter(0);
            // The wrap goes round once: a non-focusable first child continues forward from itself.
            return focusChildFrom(direction, current, first, true);
        }
        return dynamic_cast<Layout*>(current) ? current : getCurrentFocusedWidget();
    }
    // Leaves this layout when an enclosing one has more in this direction or wraps along it. The
    // qualified call runs the base version instead of this override.
    if (!isAtContainerEdge(current, direction) || ancestorLoopsFocus(this, direction))
    {
        return Widget::findNextFocusedWidget(direction, this);
    }
    // After skipped siblings, current may be a widget that cannot take focus, so the real holder
    // of the focus is looked up. A layout stands for itself.
    return dynamic_cast<Layout*>(current) ? current : getCurrentFocusedWidget();
}

Widget* Layout::focusPreviousChild(FocusDirection direction, Widget* current)
{
    const ssize_t index = _children.getIndex(current) - 1;
    if (index >= 0)
    {
        // Mirrors focusNextChild. With a plain node at 0 and widgets at 1 and 2, going back from 1
        // gives index 0; the lookup wraps to 2, which is above 0, so the start of the list counts
        // as reached.
        Widget* previous = childWidgetAtOrBefore(index);
        if (previous == nullptr || _children.getIndex(previous) <= index)
        {
            return focusChildFrom(direction, current, previous, false);
        }
    }
    if (_loopFocus)
    {
        if (hasFocusableChild())
        {
            Widget* last = childWidgetAtOrBefore(_children.size() - 1);
            return focusChildFrom(direction, current, last, false);
        }
        return dynamic_cast<Layout*>(current) ? current : getCurrentFocusedWidget();
    }
    if (!isAtContainerEdge(current, direction) || ancestorLoopsFocus(this, direction))
    {
        return Widget::findNextFocusedWidget(direction, this);
    }
    return dynamic_cast<Layout*>(current) ? current : getCurrentFocusedWidget();
}

Widget* Layout::findNextFocusedWidget(FocusDirection direction, Widget* current)
{
    // Two kinds of call arrive here. If this layout holds the focus, or was marked through
    // _focusPassing, the focus is handed down or on to the parent. Otherwise a child asks for its
    // neighbour, which the code below resolves along the layout axis.
    if (_focusPassing || isFocused())
    {
        auto* parent = dynamic_cast<Layout*>(getParent());
        // The mark is good for one call. Left standing, it would make a later request from a child
        // look like another hand-down.
        _focusPassing = false;
        if (_passFocusToChild)
        {
            Widget* widget = passFocusToChild(direction, current);
            // A layout with nothing focusable inside takes the focus itself; handing it back to the
            // parent would offer it to this layout again, round and round.
            if (widget == this)
            {
                dispatchFocusEvent(current, this);
                return this;
            }
            if (dynamic_cast<Layout*>(widget) && parent)
            {
                parent->_focusPassing = true;
                return parent->findNextFocusedWidget(direction, this);
            }
            return widget;
        }
        // With handing down switched off, the parent is asked to go on from this layout. Without a
        // parent Layout the focus stays here.
        if (parent)
        {
            parent->_focusPassing = true;
            return parent->findNextFocusedWidget(direction, this);
        }
        return this;
    }
    if (current->isFocused() || dynamic_cast<Layout*>(current))
    {
        FocusDirection before;
        FocusDirection after;
        if (!directionsAlong(_layoutType, before, after))
        {
            return current;
        }
        if (direction == before)
        {
            return focusPreviousChild(direction, current);
        }
        if (direction == after)
        {
            return focusNextChild(direction, current);
        }
        if (!isKnownDirection(direction))
        {
            return current;
        }
        // Only the moves across the layout axis get this far, so no sibling can be the answer. The
        // request leaves the layout if an enclosing one can use it; otherwise the current widget
        // is kept.
        if (!isAtContainerEdge(this, direction) || ancestorLoopsFocus(current, direction))
        {
            return Widget::findNextFocusedWidget(direction, this);
        }
        return current;
    }
    return current;
}
} // namespace kite::ui

namespace kite::ui
{
// Clipping switch, stencil and background image

void Layout::setClippingEnabled(bool enabled)
{
    if (enabled == _clippingEnabled)
    {
        return;
    }
    // Set before the stencil is built, because setStencilClippingSize returns at once while
    // clipping is off.
    _clippingEnabled = enabled;
    // Scissor clipping keeps no node of its own; visit checks the flag on each frame, so there is
    // nothing to build or drop.
    if (_clippingType != ClippingType::STENCIL)
    {
        return;
    }
    if (_clippingEnabled)
    {
        // Not a child: it follows the layout's enter and exit by hand.
        _clippingStencil = DrawNode::create(2.0f);
        _clippingStencil->setGlobalZOrder(_globalZOrder);
        // onEnter has already passed for a running layout, so the stencil is brought in here. The
        // switch-off branch does the same with onExit before the release.
        if (_running)
        {
            _clippingStencil->onEnter();
        }
        // This reference keeps the stencil alive, since no child list holds it. It is given back
        // when clipping is switched off or in the destructor.
        _clippingStencil->retain();
        setStencilClippingSize();
    }
    else
    {
        if (_running)
        {
            _clippingStencil->onExit();
        }
        _clippingStencil->release();
        _clippingStencil = nullptr;
    }
}

void Layout::setStencilClippingSize()
{
    if (!_clippingEnabled || _clippingType != ClippingType::STENCIL || _clippingStencil == nullptr)
    {
        return;
    }
    const Vec2 corners[4] = {Vec2::ZERO, Vec2(_contentSize.width, 0.0f),
                             Vec2(_contentSize.width, _contentSize.height), Vec2(0.0f, _contentSize.height)};
    const Color4F green(0.0f, 1.0f, 0.0f, 1.0f);
    // Without clearing, the new polygon would be added to the old one, and a layout that has
    // shrunk would still clip to its former, larger area.
    _clippingStencil->clear();
    _clippingStencil->drawPolygon(corners, 4, green, 0.0f, green);
}

void Layout::stencilClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // Comes first because it brings _modelViewTransform up to date, which both the matrix push and
    // the stencil visit use.
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    _director->pushModelViewMatrix(_modelViewTransform);

    _groupCommand.init(_globalZOrder);
    renderer->addCommand(&_groupCommand);
    // Everything queued until popGroup goes into the group's own queue, which keeps the stencil
    // steps and the content together. Both the group and the matrix pushed above must be popped
    // before returning.
    renderer->pushGroup(_groupCommand.getRenderQueueID());

    // The order is fixed: prepare the stencil state, draw the shape, switch to testing against it,
    // draw the content, restore. The stencil is not a child, so it has to be visited by hand in
    // between.
    _beforeVisitStencilCommand.initWithGlobalOrder(_globalZOrder);
    renderer->addCommand(&_beforeVisitStencilCommand);
    _clippingStencil->visit(renderer, _modelViewTransform, flags);
    _afterDrawStencilCommand.initWithGlobalOrder(_globalZOrder);
    renderer->addCommand(&_afterDrawStencilCommand);

    visitBothListsAndDraw(renderer, flags);

    _afterVisitStencilCommand.initWithGlobalOrder(_globalZOrder);
    renderer->addCommand(&_afterVisitStencilCommand);

    renderer->popGroup();
    _director->popModelViewMatrix();
}

// Background image

void Layout::addBackgroundImageRenderer()
{
    _backgroundImage = Scale9Sprite::createDefault();
    _backgroundImage->setRenderingType(Scale9Sprite::RenderingType::SIMPLE);
    // A protected child is not in _children, so the layout pass and the focus search do not see
    // the image. The z order of -1 places it above the colour layers.
    addProtectedChildWithTag(_backgroundImage, -1, -1);
    _backgroundImage->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
}

void Layout::setBackgroundImage(const std::string& fileName, TextureSource source)
{
    // An empty name is ignored rather than clearing the image, so whatever was shown before stays.
    if (fileName.empty())
    {
        return;
    }
    if (_backgroundImage == nullptr)
    {
        addBackgroundImageRenderer();
        _backgroundImage->setRenderingType(_backgroundImageNineSliceEnabled
                                               ? Scale9Sprite::RenderingType::SLICE
                                               : Scale9Sprite::RenderingType::SIMPLE);
    }
    _backgroundImageFileName = fileName;
    _backgroundImageSource = source;
    loadBackgroundImage();
}

void Layout::loadBackgroundImage()
{
    // A failed load is only logged. The sprite remains and is still sized, coloured and made
    // opaque from the stored settings.
    if (!loadRendererTexture(_backgroundImage, _backgroundImageFileName, _backgroundImageSource))
    {
        log("Layout: cannot load the background image \"%s\"", _backgroundImageFileName.c_str());
    }
    // Taken before updateBackgroundImageSize, which uses it as the preferred size of an image that
    // is not sliced.
    _backgroundImageTextureSize = _backgroundImage->getContentSize();
    updateBackgroundImageSize();
    _backgroundImage->setColor(_backgroundImageColor);
    _backgroundImage->setOpacity(_backgroundImageOpacity);
}

void Layout::updateBackgroundImageSize()
{
    if (_backgroundImage == nullptr)
    {
        return;
    }
    _backgroundImage->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
    // A sliced image fills the layout, while a simple one keeps its texture size in the middle. In
    // a 300 x 200 layout, a 64 x 64 texture becomes 300 x 200 when sliced; otherwise it stays 64 x
    // 64, centred at (150, 100).
    _backgroundImage->setPreferredSize(_backgroundImageNineSliceEnabled ? _contentSize
                                                                        : _backgroundImageTextureSize);
}

void Layout::setBackgroundImageNineSliceEnabled(bool enabled)
{
    if (enabled == _backgroundImageNineSliceEnabled)
    {
        return;
    }
    _backgroundImageNineSliceEnabled = enabled;
    if (_backgroundImage == nullptr)
    {
        // The sprite may be created before any file is named. setBackgroundImage then finds it in
        // place and leaves its rendering type alone, since it is set here.
        addBackgroundImageRenderer();
        if (!_backgroundImageFileName.empty())
        {
            loadBackgroundImage();
        }
    }
    _backgroundImage->setRenderingType(enabled ? Scale9Sprite::RenderingType::SLICE
                                               : Scale9Sprite::RenderingType::SIMPLE);
    updateBackgroundImageSize();
    // Insets given while slicing was off were only stored, so they are applied once the mode is
    // on.
    setBackgroundImageCapInsets(_backgroundImageCapInsets);
}

void Layout::setBackgroundImageCapInsets(const Rect& insets)
{
    _backgroundImageCapInsets = insets;
    if (_backgroundImage && _backgroundImageNineSliceEnabled)
    {
        _backgroundImage->setCapInsets(insets);
    }
}

void Layout::copySpecialProperties(Widget* model)
{
    auto* layout = dynamic_cast<Layout*>(model);
    if (layout == nullptr)
    {
        return;
    }
    // Comes before the image, so that the load below already sizes the sprite for the right mode.
    setBackgroundImageNineSliceEnabled(layout->_backgroundImageNineSliceEnabled);
    setBackgroundImage(layout->_backgroundImageFileName, layout->_backgroundImageSource);
    setBackgroundImageCapInsets(layout->_backgroundImageCapInsets);
    // Creates the layer from this layout's own stored colours. The model's values are copied
    // afterwards and pushed to whichever layer now exists.
    setBackgroundColorType(layout->_colorType);
    _backgroundColor = layout->_backgroundColor;
    if (_colorLayer)
    {
        _colorLayer->setColor(_backgroundColor);
    }
    setBackgroundGradientColors(layout->_gradientStartColor, layout->_gradientEndColor);
    _backgroundColorOpacity = layout->_backgroundColorOpacity;
    if (_colorLayer)
    {
        _colorLayer->setOpacity(_backgroundColorOpacity);
    }
    if (_gradientLayer)
    {
        _gradientLayer->setOpacity(_backgroundColorOpacity);
    }
    _gradientVector = layout->_gradientVector;
    if (_gradientLayer)
    {
        _gradientLayer->setAlongVector(_gradientVector);
    }
    setLayoutType(layout->_layoutType);
    // May build a stencil for the current type first. setClippingType then switches clipping off
    // and on again if the model's type differs, so the result matches the model either way.
    setClippingEnabled(layout->_clippingEnabled);
    setClippingType(layout->_clippingType);
    _interceptTouch = layout->_interceptTouch;
    _loopFocus = layout->_loopFocus;
    _passFocusToChild = layout->_passFocusToChild;
}
} // namespace kite::ui
