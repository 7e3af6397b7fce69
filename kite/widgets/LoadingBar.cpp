// kite::ui::LoadingBar: loading the bar image, the percentage cut or stretch, direction, nine-slice
// mode and cloning.
#include "kite/widgets/LoadingBar.h"

#include "kite/core/Log.h"
#include "kite/core/base/ObjectFactory.h"
#include "kite/widgets/ImageView.h"
#include "kite/widgets/Scale9Sprite.h"

#include <algorithm>
#include <new>

namespace kite::ui
{
namespace
{
Ref* createLoadingBar()
{
    return LoadingBar::create();
}
} // namespace

// Registers while static objects are constructed. Nothing refers to it, so the build names it to the
// linker (CMakeLists.txt), which would otherwise leave the registration out of a program.
extern "C" const ObjectFactory::TypeEntry kite_ui_LoadingBar_registration("LoadingBar", createLoadingBar);

LoadingBar::~LoadingBar() = default;

LoadingBar* LoadingBar::create()
{
    auto* bar = new (std::nothrow) LoadingBar();
    if (bar && bar->init())
    {
        bar->autorelease();
        return bar;
    }
    delete bar;
    return nullptr;
}

std::string LoadingBar::getDescription() const
{
    return "LoadingBar";
}

void LoadingBar::initRenderer()
{
    // Simple rendering and no stretching: the bar is cut to its percentage and scaled to its size.
    _barRenderer = Scale9Sprite::createDefault();
    _barRenderer->setScale9Enabled(false);
    addProtectedChildWithTag(_barRenderer, -1, -1);
    _barRenderer->setAnchorPoint(Vec2(0.0f, 0.5f));
}

void LoadingBar::loadTexture(const std::string& fileName, TextureSource source)
{
    if (fileName.empty())
    {
        return;
    }
    _textureFile = fileName;
    _textureSource = source;
    if (!loadRendererTexture(_barRenderer, fileName, source))
    {
        log("LoadingBar: cannot load the image \"%s\"", fileName.c_str());
    }
    if (!_ignoreSize && _customSize.equals(Size::ZERO))
    {
        _customSize = _barRenderer->getContentSize();
    }
    setupTexture();
}

void LoadingBar::placeRendererByDirection()
{
    if (_direction == Direction::LEFT)
    {
        _barRenderer->setAnchorPoint(Vec2(0.0f, 0.5f));
        if (!_scale9Enabled)
        {
            _barRenderer->setFlippedX(false);
        }
    }
    else
    {
        _barRenderer->setAnchorPoint(Vec2(1.0f, 0.5f));
        if (!_scale9Enabled)
        {
            _barRenderer->setFlippedX(true);
        }
    }
}

void LoadingBar::setupTexture()
{
    _barTextureSize = _barRenderer->getContentSize();
    _fullTextureRect = _barRenderer->getTextureRect();
    placeRendererByDirection();
    _barRenderer->setCapInsets(_capInsets);
    updateChildrenDisplayedRGBA();
    scaleRendererToSize();
    adaptContentSizeToTexture(_barTextureSize);
    updateProgressBar();
    _barRendererAdaptDirty = true;
}

void LoadingBar::setDirection(Direction direction)
{
    if (direction == _direction)
    {
        return;
    }
    _direction = direction;
    placeRendererByDirection();
    _barRenderer->setPosition(
        Vec2(_direction == Direction::LEFT ? 0.0f : _totalLength, _contentSize.height / 2.0f));
}

void LoadingBar::setPercent(float percent)
{
    const float clamped = std::clamp(percent, 0.0f, 100.0f);
    if (clamped == _percent)
    {
        return;
    }
    _percent = clamped;
    if (_totalLength > 0.0f)
    {
        updateProgressBar();
    }
}

void LoadingBar::updateProgressBar()
{
    if (_scale9Enabled)
    {
        _barRenderer->setPreferredSize(Size(_percent / 100.0f * _totalLength, _contentSize.height));
        return;
    }
    // Cut, not squeezed: the rectangle keeps its origin and height and loses width. The share is
    // one of the whole (untrimmed) image, of which a trimmed frame holds only a part: the cut stays
    // inside that part, and the untrimmed width shrinks by what was cut off, so that the part left
    // keeps its place (the frame's offset included) in either direction.
    const float shown = _barTextureSize.width * _percent / 100.0f;
    const Vec2 offset = _barRenderer->getUnflippedOffset();
    const float trimmedWidth = _fullTextureRect.size.width;
    const float trimmedLeft = (_barTextureSize.width - trimmedWidth) / 2.0f + offset.x;
    Rect rect = _fullTextureRect;
    rect.size.width = std::clamp(shown - trimmedLeft, 0.0f, trimmedWidth);
    const Size untrimmed(_barTextureSize.width - (trimmedWidth - rect.size.width), _barTextureSize.height);
    _barRenderer->setTextureRectRotated(rect, _barRenderer->isTextureRectRotated(), untrimmed);
}

void LoadingBar::scaleRendererToSize()
{
    if (_ignoreSize)
    {
        if (!_scale9Enabled)
        {
            _totalLength = _barTextureSize.width;
            _barRenderer->setScale(1.0f);
        }
    }
    else
    {
        _totalLength = _contentSize.width;
        if (_scale9Enabled)
        {
            _barRenderer->setPreferredSize(Size(_percent / 100.0f * _totalLength, _contentSize.height));
            _barRenderer->setScale(1.0f);
        }
        else
        {
            if (_barTextureSize.width <= 0.0f || _barTextureSize.height <= 0.0f)
            {
                _barRenderer->setScale(1.0f);
                return;
            }
            _barRenderer->setScaleX(_contentSize.width / _barTextureSize.width);
            _barRenderer->setScaleY(_contentSize.height / _barTextureSize.height);
        }
    }
    _barRenderer->setPosition(
        Vec2(_direction == Direction::LEFT ? 0.0f : _totalLength, _contentSize.height / 2.0f));
}

void LoadingBar::setScale9Enabled(bool enabled)
{
    if (enabled == _scale9Enabled)
    {
        return;
    }
    _scale9Enabled = enabled;
    _barRenderer->setScale9Enabled(enabled);
    if (_scale9Enabled)
    {
        const bool ignoreBefore = _ignoreSize;
        ignoreContentAdaptWithSize(false);
        _previousIgnoreSize = ignoreBefore;
    }
    else
    {
        ignoreContentAdaptWithSize(_previousIgnoreSize);
    }
    setCapInsets(_capInsets);
    updateProgressBar();
    _barRendererAdaptDirty = true;
}

void LoadingBar::setCapInsets(const Rect& capInsets)
{
    _capInsets = clampCapInsets(capInsets, _barTextureSize);
    if (_scale9Enabled)
    {
        // Whatever simple mode cut off comes back before the insets apply.
        _barRenderer->setTextureRectRotated(_fullTextureRect, _barRenderer->isTextureRectRotated(),
                                            _barTextureSize);
        _barRenderer->setCapInsets(_capInsets);
    }
}

void LoadingBar::ignoreContentAdaptWithSize(bool ignore)
{
    if (_scale9Enabled && ignore)
    {
        return;
    }
    Widget::ignoreContentAdaptWithSize(ignore);
    _previousIgnoreSize = ignore;
}

void LoadingBar::onSizeChanged()
{
    Widget::onSizeChanged();
    _barRendererAdaptDirty = true;
}

void LoadingBar::adaptRenderers()
{
    if (_barRendererAdaptDirty)
    {
        scaleRendererToSize();
        _barRendererAdaptDirty = false;
    }
}

Node* LoadingBar::getVirtualRenderer()
{
    return _barRenderer;
}

Size LoadingBar::getVirtualRendererSize() const
{
    return _barTextureSize;
}

Widget* LoadingBar::createCloneInstance()
{
    return LoadingBar::create();
}

void LoadingBar::copySpecialProperties(Widget* model)
{
    auto* bar = dynamic_cast<LoadingBar*>(model);
    if (bar == nullptr)
    {
        return;
    }
    _previousIgnoreSize = bar->_previousIgnoreSize;
    setScale9Enabled(bar->_scale9Enabled);
    bar->_barRenderer->copyTo(_barRenderer);
    // The model's renderer may be cut to its percentage: the copy starts from the whole image.
    _barRenderer->setTextureRectRotated(bar->_fullTextureRect, bar->_barRenderer->isTextureRectRotated(),
                                        bar->_barTextureSize);
    setupTexture();
    setCapInsets(bar->_capInsets);
    setPercent(bar->_percent);
    setDirection(bar->_direction);
    _textureFile = bar->_textureFile;
    _totalLength = bar->_totalLength;
    _barTextureSize = bar->_barTextureSize;
}
} // namespace kite::ui
