// kite::ui::ScrollViewBar: two round ends and a stretched body, sized and placed from the scroll view's
// offset, and the fade-out after scrolling.
#include "kite/widgets/ScrollViewBar.h"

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
// Texture-cache keys of the decoded built-in pictures.
constexpr const char* kHalfCircleKey = "/__halfCircleImage";
// The two pictures need separate keys, since a shared key would make both sprites draw the same
// cached texture.
constexpr const char* kBodyKey = "/__bodyImage";
} // namespace

const Color3B ScrollViewBar::DEFAULT_COLOR(52, 65, 87);

ScrollViewBar::ScrollViewBar(ScrollView* parent, ScrollView::Direction direction)
    : _parentScrollView(parent), _direction(direction)
{
    // The bar node has no picture of its own, so its colour and the opacity given to showAtOpacity
    // show only through the sprites. Cascading is what hands them down.
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
}

ScrollViewBar::~ScrollViewBar() = default;

ScrollViewBar* ScrollViewBar::create(ScrollView* parent, ScrollView::Direction direction)
{
    // Construction only stores the arguments. init() does the work that can fail, and a half-built
    // bar is deleted here. The bar handed out is autoreleased, so the caller must add it to a node
    // or retain it to keep it.
    auto* bar = new (std::nothrow) ScrollViewBar(parent, direction);
    if (bar && bar->init())
    {
        bar->autorelease();
        return bar;
    }
    delete bar;
    return nullptr;
}

bool ScrollViewBar::init()
{
    if (!ProtectedNode::init())
    {
        return false;
    }
    _upperHalfCircle = createSpriteFromBase64Cached(kScrollBarHalfCircleImage, kHalfCircleKey);
    _body = createSpriteFromBase64Cached(kScrollBarBodyImage, kBodyKey);
    if (_upperHalfCircle == nullptr || _body == nullptr)
    {
        return false;
    }
    _upperHalfCircle->setAnchorPoint(Vec2(0.5f, 0.0f));
    addProtectedChild(_upperHalfCircle);

    // The lower end is the same texture area as the upper one, mirrored by a negative y scale, so
    // no second picture is decoded. Its anchor on the flat edge makes it grow downwards from the
    // bar's origin.
    _lowerHalfCircle =
        Sprite::createWithTextureRect(_upperHalfCircle->getTexture(), _upperHalfCircle->getTextureRect(),
                                      _upperHalfCircle->isTextureRectRotated());
    _lowerHalfCircle->setScaleY(-1.0f);
    _lowerHalfCircle->setAnchorPoint(Vec2(0.5f, 0.0f));
    addProtectedChild(_lowerHalfCircle);

    _body->setAnchorPoint(Vec2(0.5f, 0.0f));
    addProtectedChild(_body);

    for (Sprite* sprite : {_upperHalfCircle, _lowerHalfCircle, _body})
    {
        sprite->setCascadeColorEnabled(true);
        sprite->setCascadeOpacityEnabled(true);
    }

    setColor(DEFAULT_COLOR);
    // onScrolled reads the view's inner container at once, so the scroll view must have one before
    // it creates its bars. With auto-hide on, the call also shows the bar and starts the fade
    // time. The next two lines undo that, so a new bar starts hidden.
    onScrolled(Vec2::ZERO);
    showAtOpacity(0);
    _autoHideRemainingTime = 0.0f;

    // The bar is built upright and its length is worked out along y. For a horizontal bar the
    // whole node is turned, so updateLength needs no second case.
    if (_direction == ScrollView::Direction::HORIZONTAL)
    {
        setRotation(90.0f);
    }
    return true;
}

void ScrollViewBar::onEnter()
{
    ProtectedNode::onEnter();
    // The per-frame update drives processAutoHide. Without it a bar shown by a scroll would stay
    // at full strength.
    scheduleUpdate();
}

void ScrollViewBar::update(float delta)
{
    processAutoHide(delta);
}

uint8_t ScrollViewBar::getOpacity() const
{
    return _barOpacity;
}

// Only the stored value changes. It is read the next time a scroll, a fade step or
// setAutoHideEnabled shows the bar.
void ScrollViewBar::setOpacity(uint8_t opacity)
{
    _barOpacity = opacity;
}

// The bar's own opacity stays full; what it shows is its displayed opacity, passed on to the sprites.
void ScrollViewBar::showAtOpacity(uint8_t opacity)
{
    ProtectedNode::updateDisplayedOpacity(opacity);
}

void ScrollViewBar::setPositionFromCorner(const Vec2& positionFromCorner)
{
    // Both margins are plain inputs to onScrolled, so a change moves the bar at the next scroll.
    // For a vertical bar (10, 20) means 10 in from the side edge and 20 kept free at each end of
    // the track.
    if (_direction == ScrollView::Direction::VERTICAL)
    {
        _marginForLength = positionFromCorner.y;
        _marginFromBoundary = positionFromCorner.x;
    }
    else
    {
        _marginForLength = positionFromCorner.x;
        _marginFromBoundary = positionFromCorner.y;
    }
}

Vec2 ScrollViewBar::getPositionFromCorner() const
{
    if (_direction == ScrollView::Direction::VERTICAL)
    {
        return Vec2(_marginFromBoundary, _marginForLength);
    }
    return Vec2(_marginForLength, _marginFromBoundary);
}

void ScrollViewBar::setWidth(float width)
{
    // The ends take the same scale as the body to stay as wide as it is. The minus sign keeps the
    // lower end pointing away from the body, which a plain scale would undo.
    const float scale = width / _body->getContentSize().width;
    _body->setScaleX(scale);
    _upperHalfCircle->setScale(scale);
    _lowerHalfCircle->setScale(-scale);
}

float ScrollViewBar::getWidth() const
{
    return _body->getBoundingBox().size.width;
}

void ScrollViewBar::setAutoHideEnabled(bool enabled)
{
    _autoHideEnabled = enabled;
    const bool shown = !_autoHideEnabled && !_touching && _autoHideRemainingTime <= 0.0f;
    showAtOpacity(shown ? _barOpacity : 0);
}

void ScrollViewBar::onTouchBegan()
{
    if (!_autoHideEnabled)
    {
        return;
    }
    // While this is set processAutoHide does nothing, so the bar neither fades nor loses remaining
    // time under a resting finger.
    _touching = true;
}

void ScrollViewBar::onTouchEnded()
{
    if (!_autoHideEnabled)
    {
        return;
    }
    _touching = false;
    if (_autoHideRemainingTime > 0.0f)
    {
        // The fade starts again from full once the finger is up.
        _autoHideRemainingTime = _autoHideTime;
    }
}

void ScrollViewBar::processAutoHide(float delta)
{
    if (!_autoHideEnabled || _autoHideRemainingTime <= 0.0f || _touching)
    {
        return;
    }
    _autoHideRemainingTime -= delta;
    // The remaining time can exceed the fade time if setAutoHideTime shortened it during a fade.
    // Waiting until it fits keeps the quotient at or below 1, and so the opacity within
    // _barOpacity. With a fade time of 0.2, 0.1 left and opacity 102, the bar shows at about 51.
    if (_autoHideRemainingTime <= _autoHideTime)
    {
        _autoHideRemainingTime = std::max(_autoHideRemainingTime, 0.0f);
        showAtOpacity(static_cast<uint8_t>(_barOpacity * _autoHideRemainingTime / _autoHideTime));
    }
}

void ScrollViewBar::onScrolled(const Vec2& outOfBoundary)
{
    if (_autoHideEnabled)
    {
        _autoHideRemainingTime = _autoHideTime;
        showAtOpacity(_barOpacity);
    }

    Layout* inner = _parentScrollView->getInnerContainer();
    const bool vertical = _direction == ScrollView::Direction::VERTICAL;
    const float innerLength = vertical ? inner->getContentSize().height : inner->getContentSize().width;
    const float viewLength =
        vertical ? _parentScrollView->getContentSize().height : _parentScrollView->getContentSize().width;
    const float out = vertical ? outOfBoundary.y : outOfBoundary.x;
    // The container moves against the scroll direction, so its negated position is the distance
    // scrolled from the low end of the axis.
    const float offset = vertical ? -inner->getPositionY() : -inner->getPositionX();

    // Pulled past its boundary, the content shortens the bar quickly.
    float lengthDenominator = innerLength;
    // With content 1000, view 400 and margin 20 the bar is 400 / 1000 * 360 = 144 long. Pulled 50
    // past the boundary, the denominator becomes 2000 and the length 72.
    if (out != 0.0f)
    {
        lengthDenominator += 20.0f * std::fabs(out);
    }
    // Before the view and its container have a size there is nothing to show: no length, not 0 / 0.
    const float length = lengthDenominator == 0.0f ? 0.0f
                                                   : viewLength / lengthDenominator *
                                                         std::fabs(viewLength - 2.0f * _marginForLength);
    updateLength(length);

    float positionDenominator = innerLength - viewLength;
    if (out != 0.0f)
    {
        positionDenominator += std::fabs(out);
    }
    float ratio = 0.0f;
    // Content exactly as long as the view leaves nothing to scroll, so the ratio stays 0.
    // Otherwise the clamp keeps the bar on its track when the content is pulled past an end.
    if (positionDenominator != 0.0f)
    {
        ratio = std::clamp(offset / positionDenominator, 0.0f, 1.0f);
    }
    // Continuing the example, an offset of 300 out of 600 gives ratio 0.5. The free track is 400 -
    // 144 - 40 = 216, so the bar starts at 108 + 20 = 128.
    const float along = (viewLength - length - 2.0f * _marginForLength) * ratio + _marginForLength;
    if (vertical)
    {
        setPosition(Vec2(_parentScrollView->getContentSize().width - _marginFromBoundary, along));
    }
    else
    {
        setPosition(Vec2(along, _marginFromBoundary));
    }
}

void ScrollViewBar::updateLength(float length)
{
    // The body's anchor is at its bottom, so it stretches upwards only and the lower end can stay
    // put. The upper end is moved to the body's new top. Both round ends lie outside the given
    // length.
    _body->setScaleY(length / _body->getTextureRect().size.height);
    _upperHalfCircle->setPositionY(_body->getPositionY() + length);
}
} // namespace kite::ui
