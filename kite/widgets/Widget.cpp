// kite::ui::Widget: touch handling through its own listener, the press state, sizing, flipping,
// layout parameters, focus and cloning.
#include "kite/widgets/Widget.h"

#include "kite/director/Director.h"
#include "kite/core/GLView.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventFocus.h"
#include "kite/core/events/EventListenerTouch.h"
#include "kite/core/events/Touch.h"
#include "kite/scene/Camera.h"
#include "kite/widgets/LayoutComponent.h"
#include "kite/widgets/Layout.h"
#include "kite/widgets/Scale9Sprite.h"
#include "kite/widgets/WidgetHold.h"

#include <cmath>
#include <cstring>
#include <new>

namespace kite::ui
{
// The one widget holding focus, shared by all widgets. The pointer does not own it, so
// cleanupWidget clears it when that widget is destroyed.
Widget* Widget::s_focusedWidget = nullptr;

namespace
{
// The world ray through a window point for a camera, kept for the next widget asked: every widget
// offered a touch asks for the same ray, and unprojecting it inverts the view-projection twice. It
// depends only on the point, the window size and the camera's view-projection, which are its key.
struct WorldRay
{
    // False until the first ray is stored, so that a zeroed key is not taken for a real result.
    bool known = false;
    Vec2 point;
    Size window;
    Mat4 viewProjection;
    Vec3 nearPoint;
    Vec3 farPoint;
};

// A single entry, overwritten on each miss. The reference worldRayThrough returns shows these
// values only until a call with another key.
WorldRay s_worldRay;

const WorldRay& worldRayThrough(const Vec2& point, const Camera* camera)
{
    const Size& window = Director::getInstance()->getWinSize();
    const Mat4& viewProjection = camera->getViewProjectionMatrix();
    WorldRay& ray = s_worldRay;
    // The keys are compared bit by bit, with no tolerance, so the smallest camera movement gives a
    // new ray. Values that are equal but differ in bits, such as 0.0 and -0.0, merely cost one
    // more computation.
    if (!ray.known || std::memcmp(&ray.point, &point, sizeof(Vec2)) != 0 ||
        std::memcmp(&ray.window, &window, sizeof(Size)) != 0 ||
        std::memcmp(&ray.viewProjection, &viewProjection, sizeof(Mat4)) != 0)
    {
        // Depths -1 and 1 are the two ends of the GL depth range, so these points span the whole
        // stretch the camera can see under the touch.
        ray.nearPoint = camera->unprojectGL(Vec3(point.x, point.y, -1.0f));
        ray.farPoint = camera->unprojectGL(Vec3(point.x, point.y, 1.0f));
        ray.point = point;
        ray.window = window;
        ray.viewProjection = viewProjection;
        ray.known = true;
    }
    return ray;
}

// A touch's location in the world, kept for the next widget asked. It is the director's conversion of
// the point in the view, which reads only the design size and the projection and model-view at the
// bottom of their stacks: those, with the point, are its key.
struct TouchLocation
{
    bool known = false;
    Vec2 inView;
    Size glSize;
    Mat4 projection;
    Mat4 modelView;
    Vec2 location;
};

TouchLocation s_touchLocation;

// Only onTouchBegan goes through this cache, because a new touch is offered to many widgets in
// turn while a move goes to the one that claimed it.
Vec2 locationOf(const Touch* touch)
{
    Director* director = Director::getInstance();
    const Vec2 inView = touch->getLocationInView();
    const GLView* view = director->getOpenGLView();
    // With no GL view yet the director's window size stands in, so the key is always filled.
    const Size glSize = view ? view->getDesignResolutionSize() : director->getWinSize();
    const Mat4& projection = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    const Mat4& modelView = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    TouchLocation& cached = s_touchLocation;
    if (!cached.known || std::memcmp(&cached.inView, &inView, sizeof(Vec2)) != 0 ||
        std::memcmp(&cached.glSize, &glSize, sizeof(Size)) != 0 ||
        std::memcmp(&cached.projection, &projection, sizeof(Mat4)) != 0 ||
        std::memcmp(&cached.modelView, &modelView, sizeof(Mat4)) != 0)
    {
        // The conversion runs before the key is stored, and the key is stored whole, so a later
        // match means that each input was the same as for this location.
        cached.location = touch->getLocation();
        cached.inView = inView;
        cached.glSize = glSize;
        cached.projection = projection;
        cached.modelView = modelView;
        cached.known = true;
    }
    return cached.location;
}
} // namespace

Widget::Widget() = default;

Widget::~Widget()
{
    cleanupWidget();
}

void Widget::cleanupWidget()
{
    // The listener's functions capture this, so it must leave the dispatcher before the widget is
    // gone. The release matches the retain in setTouchEnabled.
    if (_touchListener)
    {
        _eventDispatcher->removeEventListener(_touchListener);
        _touchListener->release();
        _touchListener = nullptr;
    }
    // Without this, getCurrentFocusedWidget and the next dispatchFocusEvent would use a destroyed
    // widget.
    if (s_focusedWidget == this)
    {
        s_focusedWidget = nullptr;
    }
    _touchCallback = nullptr;
    _clickCallback = nullptr;
    _eventCallback = nullptr;
    // Each entry carries the one reference taken by setLayoutParameter.
    for (auto& entry : _layoutParameters)
    {
        entry.second->release();
    }
    _layoutParameters.clear();
}

Widget* Widget::create()
{
    // Only the constructor runs here. init() follows on the finished object, so its virtual calls
    // reach a subclass's overrides when a subclass uses the same pattern.
    auto* widget = new (std::nothrow) Widget();
    if (widget && widget->init())
    {
        widget->autorelease();
        return widget;
    }
    delete widget;
    return nullptr;
}

bool Widget::init()
{
    if (!ProtectedNode::init())
    {
        return false;
    }
    // Renderers come first because setBright calls the press-state hooks, and a subclass's hooks
    // may draw on what its initRenderer made.
    initRenderer();
    setBright(true);
    // The default handler keeps the focus flags. It is a replaceable member, and
    // dispatchFocusEvent calls it on both the gaining and the losing widget.
    onFocusChanged = [this](Widget* lost, Widget* gained) { onFocusChange(lost, gained); };
    onNextFocusedWidget = nullptr;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    ignoreContentAdaptWithSize(true);
    return true;
}

std::string Widget::getDescription() const
{
    return "Widget";
}

// Touch listener and hit testing

void Widget::setTouchEnabled(bool enabled)
{
    // Enabling twice without this check would overwrite _touchListener while the first listener
    // stayed registered and retained.
    if (enabled == _touchEnabled)
    {
        return;
    }
    _touchEnabled = enabled;
    if (_touchEnabled)
    {
        _touchListener = EventListenerTouchOneByOne::create();
        // The widget keeps its own reference, so the pointer stays valid for isSwallowsTouches and
        // for the later removal, whatever the dispatcher does with its own.
        _touchListener->retain();
        // A touch this widget claims is not offered to the listeners after it. One that
        // onTouchBegan turns down goes on to them.
        _touchListener->setSwallowTouches(true);
        _touchListener->onTouchBegan = [this](Touch* touch, Event* event)
        { return onTouchBegan(touch, event); };
        _touchListener->onTouchMoved = [this](Touch* touch, Event* event) { onTouchMoved(touch, event); };
        _touchListener->onTouchEnded = [this](Touch* touch, Event* event) { onTouchEnded(touch, event); };
        _touchListener->onTouchCancelled = [this](Touch* touch, Event* event)
        { onTouchCancelled(touch, event); };
        _eventDispatcher->addEventListenerWithSceneGraphPriority(_touchListener, this);
    }
    else
    {
        // Removal comes before the release, as the release may destroy the listener.
        _eventDispatcher->removeEventListener(_touchListener);
        _touchListener->release();
        _touchListener = nullptr;
    }
}

bool Widget::isSwallowsTouches() const
{
    // The setting lives in the listener, so a widget with touch disabled reports false.
    return _touchListener != nullptr && _touchListener->isSwallowTouches();
}

// The screen-point test of the scene graph (isScreenPointInRect), step for step, with the world ray and
// the inverted world transform taken from what was kept.
bool Widget::hitTest(const Vec2& point, const Camera* camera, Vec3* hitPoint) const
{
    const Rect rect(0.0f, 0.0f, _contentSize.width, _contentSize.height);
    if (camera == nullptr || rect.size.width <= 0.0f || rect.size.height <= 0.0f)
    {
        return false;
    }
    // The inverse is kept with the exact transform it was made from. Any change to the widget or
    // an ancestor that alters the world transform shows up in the comparison, so no setter has to
    // mark the inverse stale.
    const Mat4 nodeToWorld = getNodeToWorldTransform();
    if (!_hitTransformKnown || std::memcmp(&nodeToWorld, &_hitNodeToWorld, sizeof(Mat4)) != 0)
    {
        _hitNodeToWorld = nodeToWorld;
        _hitWorldToNode = nodeToWorld.inverted();
        _hitDeterminant = _hitWorldToNode.determinant();
        _hitTransformKnown = true;
    }
    // A widget scaled to nothing covers no area (its transform has no inverse).
    if (std::fabs(_hitDeterminant) <= MATH_TOLERANCE)
    {
        return false;
    }
    // The same arithmetic in the same order as the vector and matrix helpers, written out so that it
    // stays inline: it runs once for every widget a touch is offered to.
    const WorldRay& ray = worldRayThrough(point, camera);
    // The matrix is stored by columns, so elements 12 to 14 hold the translation. The factor 1.0f
    // is the fourth coordinate of a point, which is what makes the translation count.
    const float* m = _hitWorldToNode.m;
    const auto toNode = [m](const Vec3& p)
    {
        return Vec3(p.x * m[0] + p.y * m[4] + p.z * m[8] + 1.0f * m[12],
                    p.x * m[1] + p.y * m[5] + p.z * m[9] + 1.0f * m[13],
                    p.x * m[2] + p.y * m[6] + p.z * m[10] + 1.0f * m[14]);
    };
    const auto dot = [](const Vec3& u, const Vec3& v) { return u.x * v.x + u.y * v.y + u.z * v.z; };
    const Vec3 nearPoint = toNode(ray.nearPoint);
    const Vec3 farPoint = toNode(ray.farPoint);

    // In the widget's own space the rectangle lies flat at z = 0, whatever rotation or scale the
    // node has. What remains is to find where the ray crosses that plane.
    const Vec3 direction(farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z);
    const Vec3 a(rect.origin.x, rect.origin.y, 0.0f);
    const Vec3 b(rect.origin.x + rect.size.width - a.x, rect.origin.y - a.y, 0.0f - a.z);
    const Vec3 c(rect.origin.x - a.x, rect.origin.y + rect.size.height - a.y, 0.0f - a.z);
    // The cross product of the two edges. For a widget of 200 by 100 the edges are (200, 0, 0) and
    // (0, 100, 0), giving the normal (0, 0, 20000).
    const Vec3 normal(b.y * c.z - b.z * c.y, b.z * c.x - b.x * c.z, b.x * c.y - b.y * c.x);
    const float denominator = dot(normal, direction);
    // The ray runs parallel to the widget's plane, as when the widget is seen exactly edge-on.
    // There is no single crossing point and the division below would fail.
    if (denominator == 0.0f)
    {
        return false;
    }
    // t is 0 at the near point and 1 at the far one. With that normal, near z 10 and far z -10, it
    // is (0 - 200000) / -400000 = 0.5, which puts the hit at z = 0.
    const float t = (dot(normal, a) - dot(normal, nearPoint)) / denominator;
    const Vec3 hit(nearPoint.x + direction.x * t, nearPoint.y + direction.y * t,
                   nearPoint.z + direction.z * t);
    // The crossing point is written even when it lies outside the rectangle. On the earlier
    // returns the caller's value is left untouched.
    if (hitPoint)
    {
        *hitPoint = hit;
    }
    // All four edges count as inside, so a point on the border shared by two adjoining widgets
    // hits both.
    return hit.x >= rect.origin.x && hit.x <= rect.origin.x + rect.size.width && hit.y >= rect.origin.y &&
           hit.y <= rect.origin.y + rect.size.height;
}

bool Widget::isClippingParentContainsPoint(const Vec2& point)
{
    Layout* clippingParent = nullptr;
    // Looks for the nearest ancestor layout that clips. That layout then asks the same question of
    // its own ancestors, so a point passes only if every clipping layout up the tree contains it.
    for (Node* parent = getParent(); parent != nullptr; parent = parent->getParent())
    {
        auto* layout = dynamic_cast<Layout*>(parent);
        if (layout && layout->isClippingEnabled())
        {
            clippingParent = layout;
            break;
        }
    }
    if (clippingParent == nullptr)
    {
        return true;
    }
    // Outside a camera's visit there is no visiting camera. The one that was used when the touch
    // began then takes its place.
    const Camera* camera = Camera::getVisitingCamera();
    if (camera == nullptr)
    {
        camera = _hittingCamera;
    }
    if (!clippingParent->hitTest(point, camera, nullptr))
    {
        return false;
    }
    return clippingParent->isClippingParentContainsPoint(point);
}

bool Widget::onTouchBegan(Touch* touch, Event* /*event*/)
{
    // Cleared first, so that a touch turned down by any check below does not leave the previous
    // touch's claim standing.
    _claimed = false;
    if (!isVisible() || !isEnabled())
    {
        return false;
    }
    // Every ancestor visible, and every widget among them enabled.
    for (Node* ancestor = getParent(); ancestor != nullptr; ancestor = ancestor->getParent())
    {
        if (!ancestor->isVisible())
        {
            return false;
        }
        auto* widget = dynamic_cast<Widget*>(ancestor);
        if (widget && !widget->isEnabled())
        {
            return false;
        }
    }

    _touchBeganPosition = locationOf(touch);
    const Camera* camera = Camera::getVisitingCamera();
    // The widget's own rectangle is tested first because it is cheaper than walking up the tree.
    // It also rules out a null camera before the clipping test.
    if (hitTest(_touchBeganPosition, camera, nullptr) && isClippingParentContainsPoint(_touchBeganPosition))
    {
        // Later moves of this touch are tested through the same camera, so that a widget seen by
        // several cameras keeps reacting to the one that was touched.
        _hittingCamera = camera;
        _claimed = true;
    }
    if (!_claimed)
    {
        return false;
    }
    // The ancestors and callbacks told below may remove this widget from the scene, so it is held
    // until the method is done with it.
    WidgetHold hold(this);
    // The pressed state is set first, so ancestors and the touch callback already see it when they
    // hear of the touch.
    setHighlighted(true);
    if (_propagateTouchEvents)
    {
        propagateTouchEvent(TouchPhase::BEGAN, this, touch);
    }
    pushDownEvent();
    return true;
}

void Widget::onTouchMoved(Touch* touch, Event* /*event*/)
{
    WidgetHold hold(this);
    _touchMovePosition = touch->getLocation();
    // The highlight follows the finger in and out of the rectangle, and onTouchEnded later reads
    // it to tell a click from a cancel. Clipping parents are not asked again here.
    setHighlighted(hitTest(_touchMovePosition, _hittingCamera, nullptr));
    if (_propagateTouchEvents)
    {
        propagateTouchEvent(TouchPhase::MOVED, this, touch);
    }
    moveEvent();
}

void Widget::onTouchEnded(Touch* touch, Event* /*event*/)
{
    WidgetHold hold(this);
    // Ancestors hear of the end before the highlight is cleared and before this widget's own
    // callbacks run.
    if (_propagateTouchEvents)
    {
        propagateTouchEvent(TouchPhase::ENDED, this, touch);
    }
    // The last move decided the highlight, and the end position is not tested again. A finger
    // lifted after sliding off the widget therefore raises CANCELLED and no click.
    if (_highlight)
    {
        setHighlighted(false);
        releaseUpEvent();
    }
    else
    {
        cancelUpEvent();
    }
}

void Widget::onTouchCancelled(Touch* touch, Event* /*event*/)
{
    WidgetHold hold(this);
    if (_propagateTouchEvents)
    {
        propagateTouchEvent(TouchPhase::CANCELLED, this, touch);
    }
    // Even a highlighted widget ends in CANCELLED here, so a touch taken away by the system does
    // not count as a click.
    if (_highlight)
    {
        setHighlighted(false);
    }
    cancelUpEvent();
}

void Widget::propagateTouchEvent(TouchPhase phase, Widget* sender, Touch* touch)
{
    // Only the direct parent is told, and only if it is a widget. A plain node in between ends the
    // chain.
    auto* parent = dynamic_cast<Widget*>(getParent());
    if (parent)
    {
        // The parent borrows the camera for the length of the call, so that it can hit-test the
        // touch although it did not claim it.
        parent->_hittingCamera = _hittingCamera;
        parent->interceptTouchEvent(phase, sender, touch);
        parent->_hittingCamera = nullptr;
    }
}

void Widget::interceptTouchEvent(TouchPhase phase, Widget* sender, Touch* touch)
{
    // The default just passes the event upwards with the original sender. A container that wants
    // to react to touches on its children does so by overriding this.
    propagateTouchEvent(phase, sender, touch);
}

// Phase events

void Widget::raiseTouchPhase(TouchPhase phase)
{
    if (_touchCallback)
    {
        WidgetHold hold(this);
        // A copy: the callback may replace itself.
        TouchCallback callback = _touchCallback;
        callback(this, phase);
    }
}

void Widget::raiseWidgetEvent(int eventCode)
{
    if (_eventCallback)
    {
        // A copy: the callback may replace itself.
        EventCallback callback = _eventCallback;
        callback(this, eventCode);
    }
}

void Widget::pushDownEvent()
{
    raiseTouchPhase(TouchPhase::BEGAN);
}

void Widget::moveEvent()
{
    raiseTouchPhase(TouchPhase::MOVED);
}

void Widget::releaseUpEvent()
{
    WidgetHold hold(this);
    // Focus moves before the callbacks run, so the touch and click callbacks already find this
    // widget focused. The click comes last, after ENDED.
    if (_focusEnabled && s_focusedWidget != this)
    {
        dispatchFocusEvent(s_focusedWidget, this);
    }
    raiseTouchPhase(TouchPhase::ENDED);
    if (_clickCallback)
    {
        // Copied for the same reason as the touch callback: assigning a new function to the member
        // during the call would destroy the one that is running.
        ClickCallback callback = _clickCallback;
        callback(this);
    }
}

void Widget::cancelUpEvent()
{
    raiseTouchPhase(TouchPhase::CANCELLED);
}

void Widget::setClickCallback(const ClickCallback& callback)
{
    _clickCallback = callback;
}

void Widget::setTouchCallback(const TouchCallback& callback)
{
    _touchCallback = callback;
}

void Widget::setWidgetEventCallback(const EventCallback& callback)
{
    _eventCallback = callback;
}

// Press state

void Widget::setHighlighted(bool highlighted)
{
    // The press-state hooks run only on a change, so the repeated calls from onTouchMoved cost
    // nothing while the finger stays on one side of the edge.
    if (highlighted == _highlight)
    {
        return;
    }
    _highlight = highlighted;
    // A widget that is not bright keeps its disabled look under the finger. The flag is recorded
    // all the same, because onTouchEnded depends on it.
    if (!_bright)
    {
        onPressStateChangedToDisabled();
        return;
    }
    if (_highlight)
    {
        if (_pressState != PressState::PRESSED)
        {
            _pressState = PressState::PRESSED;
        }
        onPressStateChangedToPressed();
    }
    else
    {
        if (_pressState != PressState::NORMAL)
        {
            _pressState = PressState::NORMAL;
        }
        onPressStateChangedToNormal();
    }
}

void Widget::setEnabled(bool enabled)
{
    _enabled = enabled;
    // Enabling and brightness move together here, while setBright alone changes the look and
    // leaves the widget accepting touches.
    setBright(enabled);
}

void Widget::setBright(bool bright)
{
    _bright = bright;
    if (_bright)
    {
        // Becoming bright resets the press state to normal, even under a finger. Going dull leaves
        // the stored state as it was and only changes the look.
        _pressState = PressState::NORMAL;
        onPressStateChangedToNormal();
    }
    else
    {
        onPressStateChangedToDisabled();
    }
}

// The empty bodies below are hooks for subclasses. A plain widget has nothing to draw, so none of
// them needs to do anything here.
void Widget::initRenderer() {}
void Widget::onPressStateChangedToNormal() {}
void Widget::onPressStateChangedToPressed() {}
void Widget::onPressStateChangedToDisabled() {}
void Widget::adaptRenderers() {}
void Widget::copySpecialProperties(Widget* /*model*/) {}

// Flipping: the node keeps the signed scale, callers see the unsigned one.

void Widget::setScaleX(float scaleX)
{
    // On a flipped widget setScaleX(2) stores -2 in the node, and getScaleX turns it back into 2.
    ProtectedNode::setScaleX(_flippedX ? -scaleX : scaleX);
}

float Widget::getScaleX() const
{
    const float scale = ProtectedNode::getScaleX();
    return _flippedX ? -scale : scale;
}

void Widget::setScaleY(float scaleY)
{
    ProtectedNode::setScaleY(_flippedY ? -scaleY : scaleY);
}

float Widget::getScaleY() const
{
    const float scale = ProtectedNode::getScaleY();
    return _flippedY ? -scale : scale;
}

void Widget::setScale(float scale)
{
    // Going through the widget's own setters keeps a flip in place. Depth has no flip, so z takes
    // the scale as given.
    setScaleX(scale);
    setScaleY(scale);
    ProtectedNode::setScaleZ(scale);
}

float Widget::getScale() const
{
    return getScaleX();
}

void Widget::setScaleXY(float scaleX, float scaleY)
{
    setScaleX(scaleX);
    setScaleY(scaleY);
}

void Widget::setFlippedX(bool flippedX)
{
    // The scale is read under the old flag and written back under the new one. An unflipped 1.5
    // becomes -1.5 in the node while callers still read 1.5. Changing the flag first would make
    // the getter return the wrong sign.
    const float scale = getScaleX();
    _flippedX = flippedX;
    setScaleX(scale);
}

bool Widget::isFlippedX() const
{
    return _flippedX;
}

void Widget::setFlippedY(bool flippedY)
{
    // The same order as in setFlippedX: read, change the flag, write back.
    const float scale = getScaleY();
    _flippedY = flippedY;
    setScaleY(scale);
}

bool Widget::isFlippedY() const
{
    return _flippedY;
}

// Sizing

void Widget::setContentSize(const Size& contentSize)
{
    // A size equal to the present one stops here. It does not update _customSize and does not lay
    // out the children again.
    if (_contentSize.equals(contentSize))
    {
        return;
    }
    ProtectedNode::setContentSize(contentSize);
    // The requested size is remembered, then replaced by the renderer's size if the widget sizes
    // itself to its content. A plain widget's renderer size is its content size, so there the
    // requested size stands.
    _customSize = contentSize;
    if (_ignoreSize)
    {
        ProtectedNode::setContentSize(getVirtualRendererSize());
    }
    onSizeChanged();
}

void Widget::setSize(const Size& size)
{
    setContentSize(size);
}

Size Widget::getSize() const
{
    return _contentSize;
}

void Widget::ignoreContentAdaptWithSize(bool ignore)
{
    if (ignore == _ignoreSize)
    {
        return;
    }
    // The flag changes before setContentSize is called, because that method reads it to decide
    // which size wins.
    _ignoreSize = ignore;
    setContentSize(_ignoreSize ? getVirtualRendererSize() : _customSize);
}

Node* Widget::getVirtualRenderer()
{
    return this;
}

// A subclass that draws something overrides this to give the natural size of its picture or text.
Size Widget::getVirtualRendererSize() const
{
    return _contentSize;
}

void Widget::setSizePercent(const Vec2& percent)
{
    if (_usingLayoutComponent)
    {
        // With layout components the percentage is kept by the component, which works the size out
        // itself. The code below is the path without one.
        LayoutComponent* component = getOrCreateLayoutComponent();
        component->setUsingPercentContentSize(true);
        component->setPercentContentSize(percent);
        component->refreshLayout();
        return;
    }
    Size size = _customSize;
    // The percentage is a fraction: 0.5 of a parent 400 wide gives 200. Off the scene or without a
    // parent there is nothing to measure against, so the custom size is kept.
    if (_running && _parent != nullptr)
    {
        const Size& parentSize = _parent->getContentSize();
        size = Size(parentSize.width * percent.x, parentSize.height * percent.y);
    }
    setContentSize(_ignoreSize ? getVirtualRendererSize() : size);
    // Assigned again because setContentSize may have returned early or stored the renderer's size.
    // The size worked out here has to survive for a later switch to custom sizing.
    _customSize = size;
}

void Widget::onSizeChanged()
{
    // With layout components the children are not resized from here. Otherwise each child widget
    // is refreshed against the new size, and its own size change carries this further down the
    // tree.
    if (_usingLayoutComponent)
    {
        return;
    }
    for (Node* child : _children)
    {
        if (auto* widget = dynamic_cast<Widget*>(child))
        {
            widget->updateSizeAndPosition();
        }
    }
}

void Widget::updateSizeAndPosition()
{
    // A widget without a parent is handed a zero size. The base version ignores the argument, and
    // overrides can use it for sizes relative to the parent.
    updateSizeAndPositionWithParentSize(_parent ? _parent->getContentSize() : Size::ZERO);
}

void Widget::updateSizeAndPositionWithParentSize(const Size& /*parentSize*/)
{
    setContentSize(_ignoreSize ? getVirtualRendererSize() : _customSize);
    // Again through the virtual setter, so that what subclasses derive from the position follows.
    const Vec2 position = getPosition();
    setPosition(position);
}

void Widget::adaptContentSizeToTexture(const Size& size)
{
    // The texture's size counts only while the widget sizes itself to its content. Otherwise a new
    // picture leaves the custom size in force.
    setContentSize(_ignoreSize ? size : _customSize);
}

bool Widget::loadRendererTexture(Scale9Sprite* renderer, const std::string& fileName, TextureSource source)
{
    switch (source)
    {
    case TextureSource::LOCAL_FILE:
        return renderer->initWithFile(fileName);
    case TextureSource::SPRITE_FRAME:
        return renderer->initWithSpriteFrameName(fileName);
    }
    return true;
}

void Widget::updateChildrenDisplayedRGBA()
{
    // Setting the present values again looks idle, but it makes the setters pass colour and
    // opacity on to the children.
    setColor(getColor());
    setOpacity(getOpacity());
}

float Widget::getLeftBoundary() const
{
    // The four boundaries are in the parent's coordinates and include the widget's scale and
    // rotation, as its bounding box does.
    return getBoundingBox().origin.x;
}

float Widget::getBottomBoundary() const
{
    return getBoundingBox().origin.y;
}

float Widget::getRightBoundary() const
{
    const Rect box = getBoundingBox();
    return box.origin.x + box.size.width;
}

float Widget::getTopBoundary() const
{
    const Rect box = getBoundingBox();
    return box.origin.y + box.size.height;
}

Widget* Widget::getWidgetParent(Node* node)
{
    // Plain nodes on the way up are skipped, unlike in propagateTouchEvent. A null node has no
    // widget parent.
    for (Node* parent = node ? node->getParent() : nullptr; parent != nullptr; parent = parent->getParent())
    {
        if (auto* widget = dynamic_cast<Widget*>(parent))
        {
            return widget;
        }
    }
    return nullptr;
}

// Life cycle and drawing

void Widget::onEnter()
{
    if (!_usingLayoutComponent)
    {
        // The size is brought up to date before the base class carries the entry on to the
        // children, so they do not start from an outdated parent size.
        updateSizeAndPosition();
    }
    ProtectedNode::onEnter();
}

void Widget::onExit()
{
    // A subclass that relies on per-frame updates has to schedule them again each time it enters a
    // scene.
    unscheduleUpdate();
    ProtectedNode::onExit();
}

void Widget::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (_visible)
    {
        // Renderers are fitted just before drawing, so several changes within a frame cost one
        // adjustment. A hidden widget skips this too and catches up on its first visible visit.
        adaptRenderers();
        ProtectedNode::visit(renderer, parentTransform, parentFlags);
    }
}

// Layout parameters

void Widget::setLayoutParameter(LayoutParameter* parameter)
{
    if (parameter == nullptr)
    {
        return;
    }
    const LayoutParameter::Type type = parameter->getLayoutType();
    // Retained before the old entry is released, so setting the parameter that is already stored
    // does not destroy it.
    parameter->retain();
    // One parameter is kept per layout type, and setting one makes its type the current one.
    // Parameters of the other types stay stored.
    auto it = _layoutParameters.find(type);
    if (it != _layoutParameters.end())
    {
        it->second->release();
        it->second = parameter;
    }
    else
    {
        _layoutParameters.emplace(type, parameter);
    }
    _layoutParameterType = type;
}

LayoutParameter* Widget::getLayoutParameter() const
{
    auto it = _layoutParameters.find(_layoutParameterType);
    return it != _layoutParameters.end() ? it->second : nullptr;
}

LayoutComponent* Widget::getOrCreateLayoutComponent()
{
    // An existing component is reused, so a widget does not collect several. The result is null if
    // a new one cannot be created or added, and callers must allow for that.
    auto* component = dynamic_cast<LayoutComponent*>(getComponent(LayoutComponent::COMPONENT_NAME));
    if (component == nullptr)
    {
        component = LayoutComponent::create();
        if (component == nullptr || !addComponent(component))
        {
            return nullptr;
        }
    }
    return component;
}

// Focus

Widget* Widget::getCurrentFocusedWidget()
{
    return s_focusedWidget;
}

void Widget::onFocusChange(Widget* lost, Widget* gained)
{
    // dispatchFocusEvent runs this for both widgets with the same pair. The second run sets the
    // same values again and does no harm.
    if (lost)
    {
        lost->_focused = false;
    }
    if (gained)
    {
        gained->_focused = true;
        s_focusedWidget = gained;
    }
}

void Widget::dispatchFocusEvent(Widget* lost, Widget* gained)
{
    // The caller's idea of who had focus may be out of date. If that widget is no longer focused,
    // the current holder takes its place, so the right one is told of the loss.
    if (lost && !lost->isFocused())
    {
        lost = s_focusedWidget;
    }
    // Checked after the correction above, so focusing the widget that already has it raises no
    // event.
    if (gained == lost)
    {
        return;
    }
    // The gaining widget's handler runs first, then the losing one's, and the event last.
    // Listeners to the event therefore see the focus flags as the handlers left them.
    if (gained && gained->onFocusChanged)
    {
        gained->onFocusChanged(lost, gained);
    }
    if (lost && lost->onFocusChanged)
    {
        lost->onFocusChanged(lost, gained);
    }
    EventFocus event(lost, gained);
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
}

Widget* Widget::findNextFocusedWidget(FocusDirection direction, Widget* current)
{
    // A custom finder has the first word. If it offers no widget, the ordinary search below goes
    // on.
    if (onNextFocusedWidget)
    {
        if (Widget* next = onNextFocusedWidget(direction))
        {
            dispatchFocusEvent(this, next);
            return next;
        }
    }
    const bool currentIsLayout = dynamic_cast<Layout*>(current) != nullptr;
    // Starting from a widget that is neither focused nor a layout there is nothing to move, so the
    // current one is handed back.
    if (!_focused && !currentIsLayout)
    {
        return current;
    }
    // A parent layout knows the order of its children, so the search is passed to it. Without one,
    // a current layout searches for itself, and any other widget keeps the focus.
    if (auto* parentLayout = dynamic_cast<Layout*>(getParent()))
    {
        return parentLayout->findNextFocusedWidget(direction, current);
    }
    if (currentIsLayout)
    {
        return current->findNextFocusedWidget(direction, current);
    }
    return current;
}

// Cloning

Widget* Widget::createCloneInstance()
{
    // A subclass overrides this to supply its own type. Otherwise clone() would produce a plain
    // widget.
    return Widget::create();
}

Widget* Widget::clone()
{
    Widget* copy = createCloneInstance();
    if (copy)
    {
        // Properties come before children, so the copied children are added to a widget that
        // already has its size, scale and flags. The copy itself has no parent.
        copy->copyProperties(this);
        copy->copyClonedWidgetChildren(this);
    }
    return copy;
}

void Widget::copyClonedWidgetChildren(Widget* model)
{
    for (Node* child : model->getChildren())
    {
        // Each child widget clones its own subtree in turn. Children that are plain nodes are left
        // out of the copy.
        if (auto* widget = dynamic_cast<Widget*>(child))
        {
            if (Widget* copy = widget->clone())
            {
                addChild(copy);
            }
        }
    }
}

void Widget::copyProperties(Widget* model)
{
    setEnabled(model->isEnabled());
    setVisible(model->isVisible());
    // Must follow setEnabled, which sets brightness as well. In the other order a model that is
    // enabled but dull would give a bright copy.
    setBright(model->isBright());
    setTouchEnabled(model->isTouchEnabled());
    setLocalZOrder(model->getLocalZOrder());
    setTag(model->getTag());
    setName(model->getName());
    // Assigned directly, because ignoreContentAdaptWithSize would resize the copy. It is set
    // before setContentSize, which reads it.
    _ignoreSize = model->_ignoreSize;
    setContentSize(model->_contentSize);
    // setContentSize has just stored the content size as the custom one. The model's real custom
    // size is put back here, as the two differ when the size comes from the content.
    _customSize = model->_customSize;
    setPosition(model->getPosition());
    setAnchorPoint(model->getAnchorPoint());
    setScaleX(model->getScaleX());
    setScaleY(model->getScaleY());
    setRotation(model->getRotation());
    setRotationSkewX(model->getRotationSkewX());
    setRotationSkewY(model->getRotationSkewY());
    // The scales copied above are the unsigned ones. Flipping now turns 1.5 into a stored -1.5,
    // the same as in the model.
    setFlippedX(model->isFlippedX());
    setFlippedY(model->isFlippedY());
    setColor(model->getColor());
    setOpacity(model->getOpacity());
    setCascadeColorEnabled(model->isCascadeColorEnabled());
    setCascadeOpacityEnabled(model->isCascadeOpacityEnabled());
    _touchCallback = model->_touchCallback;
    _clickCallback = model->_clickCallback;
    _focused = model->_focused;
    _focusEnabled = model->_focusEnabled;
    _propagateTouchEvents = model->_propagateTouchEvents;

    // Subclass properties come after the common ones, so an override can rely on the size and
    // flags already being in place.
    copySpecialProperties(model);

    for (auto& entry : model->_layoutParameters)
    {
        // Each parameter is cloned, so changing the copy's layout later does not affect the model.
        // setLayoutParameter takes its own reference to it.
        setLayoutParameter(entry.second->clone());
    }
    // The clone lays out as its model does, whichever kind was copied last.
    if (_layoutParameters.count(model->_layoutParameterType) != 0)
    {
        _layoutParameterType = model->_layoutParameterType;
    }
}
} // namespace kite::ui
