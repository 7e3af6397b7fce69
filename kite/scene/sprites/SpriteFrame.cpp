// Sprite frames: pixel geometry converted to points with the director's content scale factor, the
// texture (or the one its file name loads), and clones.
#include "kite/scene/sprites/SpriteFrame.h"

#include "kite/director/Director.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/renderer/textures/TextureCache.h"

#include <limits>
#include <new>

namespace kite
{
namespace
{
// NaN is the one float value that differs from itself, and hasAnchorPoint and hasCenterRect rely
// on that to tell an unset value from a given zero.
constexpr float kUnset = std::numeric_limits<float>::quiet_NaN();
} // namespace

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rectInPixels, bool rotated,
                                            const Vec2& offsetInPixels, const Size& untrimmedSizeInPixels)
{
    auto* frame = new (std::nothrow) SpriteFrame();
    if (frame &&
        frame->initWithTexture(texture, rectInPixels, rotated, offsetInPixels, untrimmedSizeInPixels))
    {
        frame->autorelease();
        return frame;
    }
    // Reached with a null frame, where delete does nothing, or after a failed init, where the
    // destructor gives back a texture already retained.
    delete frame;
    return nullptr;
}

SpriteFrame::SpriteFrame() = default;

SpriteFrame::~SpriteFrame()
{
    if (_texture)
    {
        _texture->release();
    }
}

bool SpriteFrame::initWithTexture(Texture2D* texture, const Rect& rectInPixels, bool rotated,
                                  const Vec2& offsetInPixels, const Size& untrimmedSizeInPixels)
{
    if (texture)
    {
        // The new texture is retained before the old one is released, so initializing again with
        // the same texture cannot drop its last reference in between.
        texture->retain();
    }
    if (_texture)
    {
        _texture->release();
    }
    _texture = texture;

    const float scale = Director::getInstance()->getContentScaleFactor();
    _rectInPixels = rectInPixels;
    // Both forms are kept, pixels as given and points for layout. With a scale factor of 2, a 64 x
    // 32 pixel rectangle at (10, 20) becomes 32 x 16 points at (5, 10). The factor is read once
    // here, so a later change of it does not reach existing frames.
    _rect = Rect(rectInPixels.origin.x / scale, rectInPixels.origin.y / scale,
                 rectInPixels.size.width / scale, rectInPixels.size.height / scale);
    _offsetInPixels = offsetInPixels;
    _offset = Vec2(offsetInPixels.x / scale, offsetInPixels.y / scale);
    _untrimmedSizeInPixels = untrimmedSizeInPixels;
    _untrimmedSize = Size(untrimmedSizeInPixels.width / scale, untrimmedSizeInPixels.height / scale);
    _rotated = rotated;
    // Initializing again also drops an anchor point or centre rectangle set earlier.
    _anchorPoint = Vec2(kUnset, kUnset);
    _centerRect = Rect(kUnset, kUnset, kUnset, kUnset);
    return true;
}

Texture2D* SpriteFrame::getTexture() const
{
    if (_texture)
    {
        return _texture;
    }
    if (!_textureFilename.empty())
    {
        return Director::getInstance()->getTextureCache()->addImage(_textureFilename);
    }
    return nullptr;
}

SpriteFrame* SpriteFrame::clone() const
{
    SpriteFrame* frame =
        createWithTexture(_texture, _rectInPixels, _rotated, _offsetInPixels, _untrimmedSizeInPixels);
    if (frame)
    {
        frame->setPolygonInfo(_polygonInfo);
    }
    return frame;
}
} // namespace kite
