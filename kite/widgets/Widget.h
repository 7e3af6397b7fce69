// kite::ui::Widget, the base of every UI widget: touches, hit test, press state, flipping, sizes,
// layout parameters, focus and cloning, on a node with protected children.
#pragma once

#include "kite/core/math/Geometry.h"
#include "kite/core/math/Vec2.h"
#include "kite/core/math/Vec3.h"
#include "kite/scene/node/ProtectedNode.h"
#include "kite/widgets/LayoutParameter.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace kite
{
class Camera;
class Event;
class EventListenerTouchOneByOne;
class Touch;
} // namespace kite

namespace kite::ui
{
class LayoutComponent;
class Scale9Sprite;

class Widget : public ProtectedNode, public LayoutParameterProtocol
{
public:
    enum class FocusDirection : int32_t
    {
        LEFT = 0,
        RIGHT = 1,
        UP = 2,
        DOWN = 3,
    };

    enum class PressState : int32_t
    {
        NONE = -1,
        NORMAL = 0,
        PRESSED = 1,
    };

    enum class TouchPhase : int32_t
    {
        BEGAN = 0,
        MOVED = 1,
        ENDED = 2,
        CANCELLED = 3,
    };

    // Where a widget's image comes from: a path on the search paths, or a name in the sprite-frame
    // cache.
    enum class TextureSource : int32_t
    {
        LOCAL_FILE = 0,
        SPRITE_FRAME = 1,
    };

    using TouchCallback = std::function<void(Ref* sender, TouchPhase phase)>;
    using ClickCallback = std::function<void(Ref* sender)>;
    using EventCallback = std::function<void(Ref* sender, int eventCode)>;

    static Widget* create();

    ~Widget() override;

    std::string getDescription() const override;
    // What callers read and write is the unflipped scale; a flip is the sign of the node's own.
    void setScaleX(float scaleX) override;
    float getScaleX() const override;
    void setScaleY(float scaleY) override;
    float getScaleY() const override;
    void setScale(float scale) override;
    float getScale() const override;
    void setScaleXY(float scaleX, float scaleY) override;
    void setContentSize(const Size& contentSize) override;
    void onEnter() override;
    void onExit() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    bool init() override;

    virtual void setEnabled(bool enabled);
    virtual void setTouchEnabled(bool enabled);
    virtual void setWidgetEventCallback(const EventCallback& callback);
    virtual void setFlippedX(bool flippedX);
    virtual bool isFlippedX() const;
    virtual void setFlippedY(bool flippedY);
    virtual bool isFlippedY() const;
    virtual void setSize(const Size& size);
    // A size as a fraction of the parent's, while the widget is running.
    virtual void setSizePercent(const Vec2& percent);
    virtual Size getSize() const;
    // Whether the ray of the camera through the window point meets the widget's rectangle.
    virtual bool hitTest(const Vec2& point, const Camera* camera, Vec3* hitPoint) const;
    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);
    LayoutParameter* getLayoutParameter() const override;
    // True: the content size follows the renderer's; false: it is the custom size.
    virtual void ignoreContentAdaptWithSize(bool ignore);
    virtual Node* getVirtualRenderer();
    virtual Size getVirtualRendererSize() const;
    virtual Widget* findNextFocusedWidget(FocusDirection direction, Widget* current);
    // A widget child's touch phase on its way up; the base passes it on to its own parent widget.
    virtual void interceptTouchEvent(TouchPhase phase, Widget* sender, Touch* touch);
    virtual void onSizeChanged();

protected:
    virtual void initRenderer();
    virtual void onPressStateChangedToNormal();
    virtual void onPressStateChangedToPressed();
    virtual void onPressStateChangedToDisabled();

public:
    virtual void releaseUpEvent();
    virtual void cancelUpEvent();

protected:
    virtual void adaptRenderers();
    virtual Widget* createCloneInstance();
    virtual void copySpecialProperties(Widget* model);
    virtual void copyClonedWidgetChildren(Widget* model);

public:
    void setClickCallback(const ClickCallback& callback);
    void setTouchCallback(const TouchCallback& callback);

    bool isEnabled() const { return _enabled; }
    bool isBright() const { return _bright; }
    // Bright false draws the disabled state; the press state follows as for setEnabled.
    void setBright(bool bright);
    PressState getPressState() const { return _pressState; }
    bool isTouchEnabled() const { return _touchEnabled; }
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return _highlight; }
    bool isFocused() const { return _focused; }
    bool isFocusEnabled() const { return _focusEnabled; }
    bool isSwallowsTouches() const;
    bool isIgnoreContentAdaptWithSize() const { return _ignoreSize; }
    bool isPropagateTouchEvents() const { return _propagateTouchEvents; }
    const Size& getCustomSize() const { return _customSize; }
    const Vec2& getTouchBeganPosition() const { return _touchBeganPosition; }
    const Vec2& getTouchMovePosition() const { return _touchMovePosition; }

    // The nearest ancestor of `node` that is a widget; null when none is.
    static Widget* getWidgetParent(Node* node);

    float getLeftBoundary() const;
    float getBottomBoundary() const;
    float getRightBoundary() const;
    float getTopBoundary() const;

    // Stores the parameter (retained) under its type, which becomes the current one; null is ignored.
    void setLayoutParameter(LayoutParameter* parameter);

    // Sets the colour and opacity again so that the displayed values reach the protected children.
    void updateChildrenDisplayedRGBA();
    // For a widget whose renderer took a new texture: the texture's size while following the
    // renderer, else the custom size.
    void adaptContentSizeToTexture(const Size& size);
    void updateSizeAndPosition();
    void updateSizeAndPositionWithParentSize(const Size& parentSize);

    LayoutComponent* getOrCreateLayoutComponent();
    // On: percentage sizing goes through the layout component, and the widget's own sizing of its
    // children stands aside.
    void setLayoutComponentEnabled(bool enabled) { _usingLayoutComponent = enabled; }
    bool isLayoutComponentEnabled() const { return _usingLayoutComponent; }

    // Moves focus from `lost` to `gained`: both widgets' focus callbacks, then one focus event.
    void dispatchFocusEvent(Widget* lost, Widget* gained);
    static Widget* getCurrentFocusedWidget();

    // A copy of this widget with its widget children (other children are not copied).
    Widget* clone();
    void copyProperties(Widget* model);

    // Whether every clipping layout above this widget contains the point.
    bool isClippingParentContainsPoint(const Vec2& point);
    void propagateTouchEvent(TouchPhase phase, Widget* sender, Touch* touch);

    // Run on both widgets of a focus change; bound to onFocusChange by init.
    std::function<void(Widget* lost, Widget* gained)> onFocusChanged;
    // When set, decides the widget that focus moves to.
    std::function<Widget*(FocusDirection direction)> onNextFocusedWidget;

protected:
    Widget();

    // Loads a file or a sprite frame into one of the widget's renderers; false when it cannot be found.
    static bool loadRendererTexture(Scale9Sprite* renderer, const std::string& fileName,
                                    TextureSource source);
    void pushDownEvent();
    void moveEvent();
    void onFocusChange(Widget* lost, Widget* gained);
    // Each phase event keeps the widget alive while its callbacks run: they may remove it.
    void raiseTouchPhase(TouchPhase phase);
    // Calls the widget event callback, when there is one, with the code; the caller keeps the widget alive.
    void raiseWidgetEvent(int eventCode);
    void cleanupWidget();

    bool _usingLayoutComponent = false;
    bool _enabled = true;
    bool _bright = true;
    bool _touchEnabled = false;
    bool _highlight = false;
    bool _ignoreSize = false;
    bool _propagateTouchEvents = true;
    PressState _pressState = PressState::NONE;
    Size _customSize;
    bool _claimed = false;
    const Camera* _hittingCamera = nullptr;
    EventListenerTouchOneByOne* _touchListener = nullptr;
    Vec2 _touchBeganPosition;
    Vec2 _touchMovePosition;
    bool _flippedX = false;
    bool _flippedY = false;
    std::map<LayoutParameter::Type, LayoutParameter*> _layoutParameters;
    LayoutParameter::Type _layoutParameterType = LayoutParameter::Type::NONE;
    bool _focused = false;
    bool _focusEnabled = true;
    TouchCallback _touchCallback;
    ClickCallback _clickCallback;
    EventCallback _eventCallback;

    // What the hit test derived from the widget's world transform, kept while that transform stays
    // the same: a touch offered to a screenful of widgets then inverts no matrix per widget.
    mutable Mat4 _hitNodeToWorld;
    mutable Mat4 _hitWorldToNode;
    mutable float _hitDeterminant = 0.0f;
    mutable bool _hitTransformKnown = false;

    static Widget* s_focusedWidget;
};
} // namespace kite::ui
