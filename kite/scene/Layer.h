// kite::Layer, a full-screen node whose input listeners call its own handlers; kite::LayerColor, filled
// with one colour; kite::LayerGradient, whose corners blend from a start to an end colour.
#pragma once

#include "kite/core/base/Types.h"
#include "kite/core/events/EventKeyboard.h"
#include "kite/core/math/Vec2.h"
#include "kite/core/math/Vec3.h"
#include "kite/renderer/CustomCommand.h"
#include "kite/scene/node/BlendProtocol.h"
#include "kite/scene/node/Node.h"

#include <cstdint>
#include <vector>

namespace kite
{
class Acceleration;
class Event;
class EventListener;
class EventListenerAcceleration;
class EventListenerKeyboard;
class Touch;

class Layer : public Node
{
public:
    enum class TouchMode : int32_t
    {
        ALL_AT_ONCE = 0,
        ONE_BY_ONE = 1,
    };

    static Layer* create();

    ~Layer() override;

    std::string getDescription() const override;
    // The content size becomes the window size.
    bool init() override;

    // Extension points that no class overrides; they keep the place of the operations after them.
    virtual bool emptyHook1() { return false; }
    virtual void emptyHook2() {}
    virtual void emptyHook3() {}
    virtual void emptyHook4() {}
    virtual void emptyHook5() {}
    virtual void emptyHook6() {}
    virtual void emptyHook7() {}
    virtual void emptyHook8() {}

    // The handlers the listeners call; subclasses override them to receive input.
    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);
    virtual void onTouchesBegan(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesMoved(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesEnded(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesCancelled(const std::vector<Touch*>& touches, Event* event);
    virtual void emptyHook9() {}
    virtual void onAcceleration(Acceleration* acceleration, Event* event);
    virtual void emptyHook10() {}

    // Changing the mode or the swallowing while touch is on replaces the listener.
    virtual void setTouchMode(TouchMode mode);
    virtual TouchMode getTouchMode() const { return _touchMode; }
    virtual void setSwallowsTouches(bool swallowsTouches);
    virtual bool isSwallowsTouches() const { return _swallowsTouches; }
    virtual bool isAccelerometerEnabled() const { return _accelerometerEnabled; }
    // Also switches the device's accelerometer.
    virtual void setAccelerometerEnabled(bool enabled);
    // Reaches the device only while the accelerometer is on and the layer runs.
    virtual void setAccelerometerInterval(double interval);
    virtual bool isKeyboardEnabled() const { return _keyboardEnabled; }
    virtual void setKeyboardEnabled(bool enabled);
    virtual void emptyHook11() {}
    virtual void emptyHook12() {}
    virtual void onKeyPressed(EventKeyboard::KeyCode keyCode, Event* event);
    virtual void onKeyReleased(EventKeyboard::KeyCode keyCode, Event* event);
    virtual bool isKeyboardEnabledAlias() const { return _keyboardEnabled; }
    virtual void setKeyboardEnabledAlias(bool enabled) { setKeyboardEnabled(enabled); }
    virtual void emptyHook13() {}
    virtual void emptyHook14() {}

    bool isTouchEnabled() const { return _touchEnabled; }
    // Registers (or removes) a single-touch listener in mode ONE_BY_ONE, a multi-touch one otherwise,
    // with the layer's place in the scene graph as its priority.
    void setTouchEnabled(bool enabled);

    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

protected:
    Layer();

    bool _touchEnabled = false;
    bool _accelerometerEnabled = false;
    bool _keyboardEnabled = false;
    // Owned by the event dispatcher once added; kept to remove them again.
    EventListener* _touchListener = nullptr;
    EventListenerKeyboard* _keyboardListener = nullptr;
    EventListenerAcceleration* _accelerationListener = nullptr;
    TouchMode _touchMode = TouchMode::ALL_AT_ONCE;
    bool _swallowsTouches = true;
};

class LayerColor : public Layer, public BlendProtocol
{
public:
    // Transparent black over the window.
    static LayerColor* create();
    static LayerColor* createWithColor(const Color4B& color);
    static LayerColor* createWithColorAndSize(const Color4B& color, float width, float height);

    ~LayerColor() override;

    std::string getDescription() const override;
    void setContentSize(const Size& size) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    bool init() override;
    // Every corner takes the displayed colour and opacity.
    void updateColor() override;

    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    bool initWithColor(const Color4B& color);
    bool initWithColorAndSize(const Color4B& color, float width, float height);

    // Corners in triangle-strip order: (0, 0), (width, 0), (0, height), (width, height).
    const Vec2* getSquareVertices() const { return _squareVertices; }
    const Color4F* getSquareColors() const { return _squareColors; }

protected:
    LayerColor() = default;

    void onDraw(const Mat4& transform, uint32_t flags);

    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    Vec2 _squareVertices[4];
    Color4F _squareColors[4];
    CustomCommand _customCommand;
    Mat4 _drawTransform;
    uint32_t _drawFlags = 0;
    // The corners after the model-view transform, written by draw for the draw it queues.
    Vec3 _noMVPVertices[4];
};

class LayerGradient : public LayerColor
{
public:
    // Opaque black to opaque black, downwards.
    static LayerGradient* create();

    ~LayerGradient() override;

    std::string getDescription() const override;
    bool init() override;
    void updateColor() override;

    bool initWithColors(const Color4B& start, const Color4B& end, const Vec2& along);

    // The start colour is the node's own colour.
    void setStartColor(const Color3B& color) { setColor(color); }
    void setEndColor(const Color3B& color);
    const Color3B& getEndColor() const { return _endColor; }
    void setAlongVector(const Vec2& along);
    const Vec2& getAlongVector() const { return _alongVector; }

protected:
    LayerGradient() = default;

    // Kept but not read: the start colour is the node's colour.
    Color3B _startColor = Color3B::BLACK;
    Color3B _endColor = Color3B::BLACK;
    uint8_t _startOpacity = 255;
    uint8_t _endOpacity = 255;
    Vec2 _alongVector = Vec2(0.0f, -1.0f);
    // Stretches the gradient so that the corners reach the full start and end colours.
    bool _compressedInterpolation = true;
};
} // namespace kite
