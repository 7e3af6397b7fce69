// The layers: input listeners bound to a layer's handlers, the one-colour fill with its own draw
// command, and the four-corner gradient.
#include "kite/scene/Layer.h"

#include "kite/director/Director.h"
#include "kite/core/base/Utils.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventListenerAcceleration.h"
#include "kite/core/events/EventListenerKeyboard.h"
#include "kite/core/events/EventListenerTouch.h"
#include "kite/platform/ios/Device.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Renderer.h"

#include "kite/core/math/Vec4.h"

#include <cmath>
#include <new>

namespace kite
{
// Layer

Layer::Layer()
{
    setIgnoreAnchorPointForPosition(true);
    setAnchorPoint(Vec2(0.5f, 0.5f));
}

Layer::~Layer() = default;

Layer* Layer::create()
{
    auto* layer = new (std::nothrow) Layer();
    if (layer && layer->init())
    {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

bool Layer::init()
{
    // A virtual call: in a LayerColor it already writes the corners, which initWithColorAndSize
    // then clears and sets again.
    setContentSize(_director->getWinSize());
    return true;
}

std::string Layer::getDescription() const
{
    return formatString("<Layer | Tag = %d>", _tag);
}

bool Layer::onTouchBegan(Touch* /*touch*/, Event* /*event*/)
{
    // The one-by-one listener gets this result back through its callback, so an override can
    // answer for each touch separately.
    return true;
}

void Layer::onTouchMoved(Touch* /*touch*/, Event* /*event*/) {}

void Layer::onTouchEnded(Touch* /*touch*/, Event* /*event*/) {}

void Layer::onTouchCancelled(Touch* /*touch*/, Event* /*event*/) {}

void Layer::onTouchesBegan(const std::vector<Touch*>& /*touches*/, Event* /*event*/) {}

void Layer::onTouchesMoved(const std::vector<Touch*>& /*touches*/, Event* /*event*/) {}

void Layer::onTouchesEnded(const std::vector<Touch*>& /*touches*/, Event* /*event*/) {}

void Layer::onTouchesCancelled(const std::vector<Touch*>& /*touches*/, Event* /*event*/) {}

void Layer::onAcceleration(Acceleration* /*acceleration*/, Event* /*event*/) {}

void Layer::onKeyPressed(EventKeyboard::KeyCode /*keyCode*/, Event* /*event*/) {}

void Layer::onKeyReleased(EventKeyboard::KeyCode /*keyCode*/, Event* /*event*/) {}

// Builds the listener from the mode and swallowing as they are at this moment. Later changes to
// either reach it through switching off and on again, which is how setTouchMode and
// setSwallowsTouches work. A call with the current value does nothing.
void Layer::setTouchEnabled(bool enabled)
{
    if (_touchEnabled == enabled)
    {
        return;
    }
    _touchEnabled = enabled;
    if (!enabled)
    {
        _eventDispatcher->removeEventListener(_touchListener);
        // Cleared so that the next enable gets past the check for an existing listener and creates
        // a new one.
        _touchListener = nullptr;
        return;
    }
    if (_touchListener)
    {
        return;
    }
    // The callbacks go through the virtual handlers, so a subclass's handlers receive the touches.
    if (_touchMode == TouchMode::ONE_BY_ONE)
    {
        auto* listener = EventListenerTouchOneByOne::create();
        // Swallowing is passed on in this mode only; the all-at-once listener below is not given
        // it.
        listener->setSwallowTouches(_swallowsTouches);
        listener->onTouchBegan = [this](Touch* touch, Event* event) { return onTouchBegan(touch, event); };
        listener->onTouchMoved = [this](Touch* touch, Event* event) { onTouchMoved(touch, event); };
        listener->onTouchEnded = [this](Touch* touch, Event* event) { onTouchEnded(touch, event); };
        listener->onTouchCancelled = [this](Touch* touch, Event* event) { onTouchCancelled(touch, event); };
        _touchListener = listener;
    }
    else
    {
        auto* listener = EventListenerTouchAllAtOnce::create();
        listener->onTouchesBegan = [this](const std::vector<Touch*>& touches, Event* event)
        { onTouchesBegan(touches, event); };
        listener->onTouchesMoved = [this](const std::vector<Touch*>& touches, Event* event)
        { onTouchesMoved(touches, event); };
        listener->onTouchesEnded = [this](const std::vector<Touch*>& touches, Event* event)
        { onTouchesEnded(touches, event); };
        listener->onTouchesCancelled = [this](const std::vector<Touch*>& touches, Event* event)
        { onTouchesCancelled(touches, event); };
        _touchListener = listener;
    }
    _eventDispatcher->addEventListenerWithSceneGraphPriority(_touchListener, this);
}

void Layer::setTouchMode(TouchMode mode)
{
    if (_touchMode == mode)
    {
        return;
    }
    _touchMode = mode;
    if (_touchEnabled)
    {
        // Both calls are needed: enabling alone would return at once, as touch is already on. With
        // touch off, the new mode just waits for the next enable.
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

void Layer::setSwallowsTouches(bool swallowsTouches)
{
    if (_swallowsTouches == swallowsTouches)
    {
        return;
    }
    _swallowsTouches = swallowsTouches;
    if (_touchEnabled)
    {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

void Layer::setAccelerometerEnabled(bool enabled)
{
    if (_accelerometerEnabled == enabled)
    {
        return;
    }
    _accelerometerEnabled = enabled;
    Device::setAccelerometerEnabled(enabled);
    // Runs for enabling too, so that the layer keeps at most one acceleration listener registered.
    _eventDispatcher->removeEventListener(_accelerationListener);
    _accelerationListener = nullptr;
    if (enabled)
    {
        _accelerationListener = EventListenerAcceleration::create(
            [this](Acceleration* acceleration, Event* event) { onAcceleration(acceleration, event); });
        _eventDispatcher->addEventListenerWithSceneGraphPriority(_accelerationListener, this);
    }
}

void Layer::setAccelerometerInterval(double interval)
{
    // The value is not stored: a call made before the accelerometer is on and the layer is running
    // is dropped and must be repeated later.
    if (_accelerometerEnabled && _running)
    {
        Device::setAccelerometerInterval(static_cast<float>(interval));
    }
}

void Layer::setKeyboardEnabled(bool enabled)
{
    if (_keyboardEnabled == enabled)
    {
        return;
    }
    _keyboardEnabled = enabled;
    _eventDispatcher->removeEventListener(_keyboardListener);
    _keyboardListener = nullptr;
    if (enabled)
    {
        auto* listener = EventListenerKeyboard::create();
        listener->onKeyPressed = [this](EventKeyboard::KeyCode key, Event* event)
        { onKeyPressed(key, event); };
        listener->onKeyReleased = [this](EventKeyboard::KeyCode key, Event* event)
        { onKeyReleased(key, event); };
        _keyboardListener = listener;
        _eventDispatcher->addEventListenerWithSceneGraphPriority(_keyboardListener, this);
    }
}

// LayerColor

LayerColor::~LayerColor() = default;

LayerColor* LayerColor::create()
{
    auto* layer = new (std::nothrow) LayerColor();
    if (layer && layer->init())
    {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

LayerColor* LayerColor::createWithColor(const Color4B& color)
{
    auto* layer = new (std::nothrow) LayerColor();
    if (layer && layer->initWithColor(color))
    {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

LayerColor* LayerColor::createWithColorAndSize(const Color4B& color, float width, float height)
{
    auto* layer = new (std::nothrow) LayerColor();
    if (layer && layer->initWithColorAndSize(color, width, height))
    {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

bool LayerColor::init()
{
    const Size& size = _director->getWinSize();
    return initWithColorAndSize(Color4B(0, 0, 0, 0), size.width, size.height);
}

bool LayerColor::initWithColor(const Color4B& color)
{
    const Size& size = _director->getWinSize();
    return initWithColorAndSize(color, size.width, size.height);
}

// The order matters. Layer::init first gives the window's size, the colour fields are filled
// directly and so need an explicit updateColor, and the size comes late so that the corners end up
// with the requested one. Because updateColor is virtual, a gradient blends its corners within
// this call and must have its own fields set beforehand.
bool LayerColor::initWithColorAndSize(const Color4B& color, float width, float height)
{
    Layer::init();
    // Replaces the premultiplied default, because updateColor stores the colour channels without
    // multiplying them by alpha.
    _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    _displayedColor.r = _realColor.r = color.r;
    _displayedColor.g = _realColor.g = color.g;
    _displayedColor.b = _realColor.b = color.b;
    _displayedOpacity = _realOpacity = color.a;
    // setContentSize writes just the coordinates that depend on the size; the rest, such as both
    // of corner 0, get their zero here.
    for (Vec2& vertex : _squareVertices)
    {
        vertex = Vec2::ZERO;
    }
    updateColor();
    setContentSize(Size(width, height));
    // The shader must not apply the model-view, because draw has already put the corners through
    // it.
    setGLProgramState(
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP));
    return true;
}

std::string LayerColor::getDescription() const
{
    return formatString("<LayerColor | Tag = %d>", _tag);
}

// The corners stay in the layer's own coordinates; draw derives the transformed ones from them for
// each command.
void LayerColor::setContentSize(const Size& size)
{
    _squareVertices[1].x = size.width;
    _squareVertices[2].y = size.height;
    _squareVertices[3].x = size.width;
    _squareVertices[3].y = size.height;
    Layer::setContentSize(size);
}

void LayerColor::updateColor()
{
    // Bytes become floats from 0 to 1: 51 gives 0.2 and 255 gives 1.
    const Color4F color(_displayedColor.r / 255.0f, _displayedColor.g / 255.0f, _displayedColor.b / 255.0f,
                        _displayedOpacity / 255.0f);
    for (Color4F& corner : _squareColors)
    {
        corner = color;
    }
}

void LayerColor::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    _customCommand.init(_globalZOrder, transform, flags);
    // The command draws this frame's copy; its callback, bound once, allocates nothing.
    _drawTransform = transform;
    _drawFlags = flags;
    if (!_customCommand.func)
    {
        _customCommand.func = [this] { onDraw(_drawTransform, _drawFlags); };
    }
    renderer->addCommand(&_customCommand);

    // Each corner (x, y, position z, 1) through the model-view, as the matrix's own transform does it,
    // written out so the compiler keeps the matrix in registers across the four corners.
    const float* m = _modelViewTransform.m;
    const float z = _positionZ;
    for (int i = 0; i < 4; ++i)
    {
        const float x = _squareVertices[i].x;
        const float y = _squareVertices[i].y;
        // The matrix is column-major, with the translation in m[12] to m[14]: under a plain move
        // by (10, 20), corner (200, 0) ends at (210, 20).
        const float cx = x * m[0] + y * m[4] + z * m[8] + 1.0f * m[12];
        const float cy = x * m[1] + y * m[5] + z * m[9] + 1.0f * m[13];
        const float cz = x * m[2] + y * m[6] + z * m[10] + 1.0f * m[14];
        const float cw = x * m[3] + y * m[7] + z * m[11] + 1.0f * m[15];
        // Dividing by w lets three floats carry the whole result; under an affine model-view w is
        // 1 and nothing changes.
        _noMVPVertices[i] = Vec3(cx / cw, cy / cw, cz / cw);
    }
}

void LayerColor::onDraw(const Mat4& transform, uint32_t /*flags*/)
{
    GLProgram* program = getGLProgram();
    if (program == nullptr)
    {
        return;
    }
    program->use();
    program->setBuiltinUniformsWithMatrix(transform);

    // The arrays live in this object, not in a GL buffer, so neither a vertex array object nor an
    // array buffer may stay bound: with a buffer bound, GL would read the pointers below as
    // offsets into it.
    GLStateCache::bindVAO(0);
    GLStateCache::enableVertexAttribs(GLStateCache::VERTEX_ATTRIB_FLAG_POSITION |
                                      GLStateCache::VERTEX_ATTRIB_FLAG_COLOR);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, 0, _noMVPVertices);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_FLOAT, GL_FALSE, 0, _squareColors);
    GLStateCache::blendFunc(_blendFunc.src, _blendFunc.dst);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

    Renderer* renderer = _director->getRenderer();
    renderer->addDrawnBatches(1);
    renderer->addDrawnVertices(4);
}

// LayerGradient

LayerGradient::~LayerGradient() = default;

LayerGradient* LayerGradient::create()
{
    auto* layer = new (std::nothrow) LayerGradient();
    if (layer && layer->init())
    {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

bool LayerGradient::init()
{
    return initWithColors(Color4B(0, 0, 0, 255), Color4B(0, 0, 0, 255), Vec2(0.0f, -1.0f));
}

// Sets the gradient's fields before the base init, which calls updateColor and so reads them. The
// start alpha goes into _startOpacity while the node's own opacity starts at 255; passing the
// alpha on as well would apply it twice.
bool LayerGradient::initWithColors(const Color4B& start, const Color4B& end, const Vec2& along)
{
    _endColor.r = end.r;
    _endColor.g = end.g;
    _endColor.b = end.b;
    _endOpacity = end.a;
    _startOpacity = start.a;
    _alongVector = along;
    _compressedInterpolation = true;
    return LayerColor::initWithColor(Color4B(start.r, start.g, start.b, 255));
}

std::string LayerGradient::getDescription() const
{
    return formatString("<LayerGradient | Tag = %d>", _tag);
}

void LayerGradient::setEndColor(const Color3B& color)
{
    _endColor = color;
    updateColor();
}

// Only the direction counts, since updateColor divides by the length: (0, -1) and (0, -5) give the
// same blend.
void LayerGradient::setAlongVector(const Vec2& along)
{
    _alongVector = along;
    updateColor();
}

void LayerGradient::updateColor()
{
    // Gives the corners a plain fill first, which stays if the vector has no length and so no
    // direction to derive.
    LayerColor::updateColor();

    const float h = _alongVector.length();
    if (h == 0.0f)
    {
        return;
    }
    constexpr float c = 1.4142135f; // sqrt(2)
    Vec2 u(_alongVector.x / h, _alongVector.y / h);
    if (_compressedInterpolation)
    {
        // Stretch so that the corner furthest along the vector reaches the end colour.
        const float stretch = c / (std::fabs(u.x) + std::fabs(u.y));
        // For (0, -1) the stretch is about 1.414, giving (0, -1.414); for an exact diagonal it is
        // 1, as the corners are already reached.
        u.x *= stretch;
        u.y *= stretch;
    }

    // The node's opacity scales both ends: a start opacity of 128 under a displayed opacity of 51
    // gives 128 × 0.2 / 255, about 0.1.
    const float opacity = _displayedOpacity / 255.0f;
    const Color4F start(_displayedColor.r / 255.0f, _displayedColor.g / 255.0f, _displayedColor.b / 255.0f,
                        _startOpacity * opacity / 255.0f);
    const Color4F end(_endColor.r / 255.0f, _endColor.g / 255.0f, _endColor.b / 255.0f,
                      _endOpacity * opacity / 255.0f);

    const float twoC = 2.0f * c;
    // A factor of 1 means the start colour, 0 the end colour. For the vector (0, -1), stretched to
    // (0, -1.414), the two bottom corners get 0 and the two top ones 1, so the start colour is at
    // the top. Unstretched they would get about 0.15 and 0.85, and neither colour would be reached
    // in full.
    const float factors[4] = {
        (c + u.x + u.y) / twoC,
        (c - u.x + u.y) / twoC,
        (c + u.x - u.y) / twoC,
        (c - u.x - u.y) / twoC,
    };
    for (int i = 0; i < 4; ++i)
    {
        const float f = factors[i];
        // The index follows the order of _squareVertices. With an end channel of 0.2, a start
        // channel of 1 and a factor of 0.25, the corner gets 0.4.
        _squareColors[i] = Color4F(end.r + (start.r - end.r) * f, end.g + (start.g - end.g) * f,
                                   end.b + (start.b - end.b) * f, end.a + (start.a - end.a) * f);
    }
}
} // namespace kite
