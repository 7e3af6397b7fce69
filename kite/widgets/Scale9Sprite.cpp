// kite::ui::Scale9Sprite: creation, the initialisers that keep or take cap insets, the nine-patch
// set-up, the inset conversion into the sprite's centre rectangle, and copying.
#include "kite/widgets/Scale9Sprite.h"

#include "kite/director/Director.h"
#include "kite/core/Log.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/scene/sprites/SpriteBatchNode.h"
#include "kite/scene/sprites/SpriteFrame.h"

#include <algorithm>
#include <new>

namespace kite::ui
{
namespace
{
// Builds sprites that can be stretched by a 3 x 3 grid. Creators run one initialiser through a
// shared helper, which returns an autoreleased sprite, or deletes a failed one and returns null.
// Initialisers load the image through Sprite and then choose the insets: those found in a
// nine-patch texture win over the requested ones. setCapInsets stores them as four margins on the
// untrimmed image and derives the centre rectangle on the trimmed one. The margins are the lasting
// state from which the centre is rebuilt, so they must be read before a new image changes the size
// they are measured against.
template <class Init> Scale9Sprite* made(Scale9Sprite* sprite, Init&& init)
{
    if (sprite && init(sprite))
    {
        sprite->autorelease();
        return sprite;
    }
    delete sprite;
    return nullptr;
}
} // namespace

Scale9Sprite::~Scale9Sprite() = default;

Scale9Sprite* Scale9Sprite::createDefault()
{
    return made(new (std::nothrow) Scale9Sprite(), [](Scale9Sprite* s) { return s->init(); });
}

Scale9Sprite* Scale9Sprite::createWithInsets(const Rect& capInsets, const std::string& file)
{
    return made(new (std::nothrow) Scale9Sprite(),
                [&](Scale9Sprite* s) { return s->initWithInsetsAndFile(capInsets, file); });
}

Scale9Sprite* Scale9Sprite::createFromFile(const std::string& file)
{
    return createWithInsets(Rect::ZERO, file);
}

Scale9Sprite* Scale9Sprite::createFromSpriteFrameName(const std::string& name)
{
    Scale9Sprite* sprite = made(new (std::nothrow) Scale9Sprite(), [&](Scale9Sprite* s)
                                { return s->initWithSpriteFrameNameInsets(name, Rect::ZERO); });
    if (sprite == nullptr)
    {
        log("Could not allocate Scale9Sprite()");
    }
    return sprite;
}

// Rebuilds the rectangle from the margins, so its size depends on the untrimmed size at the time
// of the call. Margins of 30 and 20 on a width of 90 give a centre 40 wide.
Rect Scale9Sprite::getCapInsets() const
{
    const Size& untrimmed = getUntrimmedSize();
    return Rect(_insetLeft, _insetTop, untrimmed.width - _insetLeft - _insetRight,
                untrimmed.height - _insetTop - _insetBottom);
}

bool Scale9Sprite::init()
{
    const bool result = Sprite::init();
    // Runs even when Sprite::init failed; the result of the base class is what the caller gets.
    // The zero rectangle asks for the thirds.
    setupNineSlice(getTexture(), Rect::ZERO);
    return result;
}

bool Scale9Sprite::initWithFile(const std::string& file)
{
    // Read before the load, which can change the untrimmed size. Margins of 30 and 30 on a width
    // of 90 mean a centre of 30; read after loading an image 150 wide, they would give 90.
    const Rect insets = getCapInsets();
    const bool result = Sprite::initWithFile(file);
    setupNineSlice(getTexture(), insets);
    return result;
}

bool Scale9Sprite::initWithFileRect(const std::string& file, const Rect& rect)
{
    const Rect insets = getCapInsets();
    const bool result = Sprite::initWithFileRect(file, rect);
    setupNineSlice(getTexture(), insets);
    return result;
}

bool Scale9Sprite::initWithSpriteFrameName(const std::string& name)
{
    const Rect insets = getCapInsets();
    const bool result = Sprite::initWithSpriteFrameName(name);
    setupNineSlice(getTexture(), insets);
    return result;
}

bool Scale9Sprite::initWithInsetsAndFile(const Rect& capInsets, const std::string& file)
{
    const bool result = Sprite::initWithFile(file);
    setupNineSlice(getTexture(), capInsets);
    return result;
}

bool Scale9Sprite::initWithSpriteFrameInsets(SpriteFrame* frame, const Rect& capInsets)
{
    const bool result = Sprite::initWithSpriteFrame(frame);
    setupNineSlice(getTexture(), capInsets);
    return result;
}

bool Scale9Sprite::initWithSpriteFrameNameInsets(const std::string& name, const Rect& capInsets)
{
    const bool result = Sprite::initWithSpriteFrameName(name);
    setupNineSlice(getTexture(), capInsets);
    return result;
}

bool Scale9Sprite::initWithFileRectInsets(const std::string& file, const Rect& rect, const Rect& capInsets)
{
    // A zero rectangle stands for the whole file.
    const bool result =
        rect.equals(Rect::ZERO) ? Sprite::initWithFile(file) : Sprite::initWithFileRect(file, rect);
    setupNineSlice(getTexture(), capInsets);
    return result;
}

// Takes nothing but the texture from the given sprite; the frame is built from the other
// arguments. Without a sprite it still initialises, with no texture.
bool Scale9Sprite::initWithSpriteFull(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset,
                                      const Size& untrimmedSize, const Rect& capInsets)
{
    if (sprite == nullptr)
    {
        const bool result = Sprite::initWithTextureRotated(nullptr, rect, rotated);
        if (!_isNinePatch)
        {
            setCapInsets(capInsets);
        }
        return result;
    }
    Texture2D* texture = sprite->getTexture();
    Rect frameRect = rect;
    // A zero rectangle means the whole texture. Without a texture there is no size to take, and
    // the rectangle stays zero.
    if (frameRect.equals(Rect::ZERO) && texture)
    {
        frameRect = Rect(Vec2::ZERO, texture->getContentSize());
    }
    SpriteFrame* frame = SpriteFrame::createWithTexture(texture, frameRect, rotated, offset, untrimmedSize);
    const bool result = Sprite::initWithSpriteFrame(frame);
    setupNineSlice(texture, capInsets);
    return result;
}

bool Scale9Sprite::initWithSpriteRotated(Sprite* sprite, const Rect& rect, bool rotated,
                                         const Rect& capInsets)
{
    // A zero offset and the rectangle's own size as the untrimmed size say that nothing was
    // trimmed away.
    return initWithSpriteFull(sprite, rect, rotated, Vec2::ZERO, rect.size, capInsets);
}

bool Scale9Sprite::initWithSpriteRect(Sprite* sprite, const Rect& rect, const Rect& capInsets)
{
    return initWithSpriteRotated(sprite, rect, false, capInsets);
}

bool Scale9Sprite::initWithBatchNodeRotated(SpriteBatchNode* batchNode, const Rect& rect, bool rotated,
                                            const Rect& capInsets)
{
    // The temporary sprite only carries the batch's texture to the sprite-based initialiser. A
    // null batch becomes a null sprite, which initWithSpriteFull handles.
    Sprite* sprite = batchNode ? Sprite::createWithTexture(batchNode->getTexture()) : nullptr;
    return initWithSpriteRotated(sprite, rect, rotated, capInsets);
}

bool Scale9Sprite::initWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, const Rect& capInsets)
{
    return initWithBatchNodeRotated(batchNode, rect, false, capInsets);
}

bool Scale9Sprite::updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset,
                                    const Size& untrimmedSize, const Rect& capInsets)
{
    // The rectangle, offset and untrimmed size come in points and are scaled to pixels for the
    // frame: with a factor of 2, (10, 10, 50, 40) becomes (20, 20, 100, 80). The insets stay
    // unscaled.
    const float scale = Director::getInstance()->getContentScaleFactor();
    SpriteFrame* frame = SpriteFrame::createWithTexture(
        sprite ? sprite->getTexture() : nullptr,
        Rect(rect.origin.x * scale, rect.origin.y * scale, rect.size.width * scale, rect.size.height * scale),
        rotated, offset * scale, untrimmedSize * scale);
    setSpriteFrame(frame);
    // Has to follow setSpriteFrame, because the insets are measured against the new frame's size.
    // The texture's own nine-patch insets are not consulted on this path.
    setCapInsets(capInsets);
    return true;
}

bool Scale9Sprite::updateWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, bool rotated,
                                       const Rect& capInsets)
{
    Sprite* sprite = batchNode ? Sprite::createWithTexture(batchNode->getTexture()) : nullptr;
    return updateWithSprite(sprite, rect, rotated, Vec2::ZERO, rect.size, capInsets);
}

void Scale9Sprite::setSpriteFrameWithInsets(SpriteFrame* frame, const Rect& capInsets)
{
    setSpriteFrame(frame);
    setCapInsets(capInsets);
}

void Scale9Sprite::setupNineSlice(Texture2D* texture, const Rect& capInsets)
{
    // Cleared first, so that a sprite initialised again with an ordinary image does not stay
    // marked as a nine-patch.
    _isNinePatch = false;
    if (texture && texture->hasNinePatchInfo())
    {
        const Rect parsed = texture->getSpriteFrameCapInset(getSpriteFrame());
        if (!parsed.equals(Rect::ZERO))
        {
            // The marker border is drawn around the image; stepping in by a little more than its
            // pixel keeps filtering from bleeding it into the edges.
            const Rect& present = getTextureRect();
            const Rect inner(present.origin.x + 1.3f, present.origin.y + 1.3f, present.size.width - 2.0f,
                             present.size.height - 2.0f);
            // The inner size also becomes the untrimmed size. This must happen before setCapInsets
            // below, which reads both the untrimmed size and the texture rectangle.
            setTextureRectRotated(inner, isTextureRectRotated(), inner.size);
            _isNinePatch = true;
            // The parser measures from the corner of the image with its marker border; the drawn
            // rectangle no longer has that border, so the insets move in by its one pixel.
            const float border = 1.0f / Director::getInstance()->getContentScaleFactor();
            // With a scale factor of 2 the border is 0.5, so a parsed left of 12 becomes 11.5. The
            // size is kept, since both edges of the centre shift together.
            setCapInsets(Rect(parsed.origin.x - border, parsed.origin.y - border, parsed.size.width,
                              parsed.size.height));
        }
    }
    if (!_isNinePatch)
    {
        setCapInsets(capInsets);
    }
}

void Scale9Sprite::setCapInsets(const Rect& capInsets)
{
    const Size untrimmed = getUntrimmedSize();
    const float W = untrimmed.width;
    const float H = untrimmed.height;
    Rect insets = capInsets;
    // Only a rectangle that is zero in all four values selects the thirds: an image of 90 x 60
    // gets (30, 20, 30, 20).
    if (insets.equals(Rect::ZERO))
    {
        insets = Rect(W / 3.0f, H / 3.0f, W / 3.0f, H / 3.0f);
    }
    // Each value is checked on its own against the image: an origin beyond it falls back to 0, a
    // size larger than it to 1. Values equal to the full size pass.
    if (insets.origin.x > W)
    {
        insets.origin.x = 0.0f;
    }
    if (insets.origin.y > H)
    {
        insets.origin.y = 0.0f;
    }
    if (insets.size.width > W)
    {
        insets.size.width = 1.0f;
    }
    if (insets.size.height > H)
    {
        insets.size.height = 1.0f;
    }
    _insetLeft = insets.origin.x;
    _insetTop = insets.origin.y;
    // What remains after the left margin and the centre: a width of 90 with left 30 and centre 40
    // leaves 20 on the right.
    _insetRight = W - insets.origin.x - insets.size.width;
    _insetBottom = H - insets.origin.y - insets.size.height;

    // From the untrimmed image to the trimmed rectangle that is drawn.
    const Size trimmed = getTextureRect().size;
    const Vec2 offset = getUnflippedOffset();
    // Subtracts the blank strip trimmed off the left. For W 100, a trimmed width of 80 and
    // offset.x 5, the strip is 10 + 5 = 15, so a left inset of 30 becomes 15.
    const float x = insets.origin.x - ((W - trimmed.width) / 2.0f + offset.x);
    // The offset has the opposite sign here, because insets count down from the top while the
    // offset counts up.
    const float y = insets.origin.y - ((H - trimmed.height) / 2.0f - offset.y);
    // The centre is cut to the trimmed rectangle. If x is -5 and the centre 30 wide in a trimmed
    // width of 80, left becomes 0 and the width 25.
    const float left = std::max(x, 0.0f);
    const float top = std::max(y, 0.0f);
    const Rect centre(left, top, std::min(trimmed.width, x + insets.size.width) - left,
                      std::min(trimmed.height, y + insets.size.height) - top);
    // In simple or polygon mode only the margins are stored; switching to SLICE later applies them
    // through updateCapInsets.
    if (_renderingType == RenderingType::SLICE && getDrawMode() != DrawMode::POLYGON)
    {
        setCenterRect(centre);
    }
}

void Scale9Sprite::updateCapInsets()
{
    if (_renderingType == RenderingType::SLICE)
    {
        // Feeding the stored margins back through setCapInsets recomputes the centre rectangle for
        // the present size and trimming.
        setCapInsets(getCapInsets());
    }
}

void Scale9Sprite::setRenderingType(RenderingType type)
{
    if (getDrawMode() == DrawMode::POLYGON || type == _renderingType)
    {
        return;
    }
    _renderingType = type;
    if (_renderingType == RenderingType::SLICE)
    {
        updateCapInsets();
    }
    else
    {
        // A centre that covers the whole image leaves no fixed borders, so everything stretches
        // evenly. The margins are kept for a return to SLICE.
        setCenterRectNormalized(Rect(0.0f, 0.0f, 1.0f, 1.0f));
    }
}

void Scale9Sprite::setScale9Enabled(bool enabled)
{
    if (getDrawMode() == DrawMode::POLYGON)
    {
        return;
    }
    setRenderingType(enabled ? RenderingType::SLICE : RenderingType::SIMPLE);
    setStretchEnabled(enabled);
}

void Scale9Sprite::setPreferredSize(const Size& size)
{
    setContentSize(size);
}

void Scale9Sprite::copyTo(Scale9Sprite* target) const
{
    // The cast is needed because getSpriteFrame is not const. This call goes first, as it resets
    // the nine-patch flag and the insets of the target; the lines below then overwrite what it
    // set.
    target->initWithSpriteFrameInsets(const_cast<Scale9Sprite*>(this)->getSpriteFrame(), getCapInsets());
    target->setRenderingType(_renderingType);
    target->setScale9Enabled(isScale9Enabled());
    target->_isNinePatch = _isNinePatch;
    target->setContentSize(getContentSize());
    target->setPosition(getPosition());
    target->setScaleX(getScaleX());
    target->setScaleY(getScaleY());
    target->setRotation(getRotation());
    target->setRotationSkewX(getRotationSkewX());
    target->setRotationSkewY(getRotationSkewY());
    target->setColor(getColor());
    target->setOpacity(getOpacity());
    target->_untrimmedSize = _untrimmedSize;
}
} // namespace kite::ui
