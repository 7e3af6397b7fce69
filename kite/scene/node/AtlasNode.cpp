// The atlas node: tile counts from the texture size, the opacity-premultiplied colour, and one quad
// command over the atlas's quads each frame.
#include "kite/scene/node/AtlasNode.h"

#include "kite/core/Log.h"
#include "kite/core/math/MathBase.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/renderer/textures/TextureAtlas.h"

#include <algorithm>
#include <new>

namespace kite
{
// Wraps a TextureAtlas and draws its quads with one QuadCommand per frame. initWithTexture must
// succeed before anything is drawn: it builds the atlas, derives the blend function and tile
// counts from the texture, and picks the shader. The node holds one reference to the atlas,
// dropped on re-initialisation, on failure and here. Colour, opacity and the premultiply flag are
// tied together: a change to one of them reruns setColor, which works out the colour handed to
// Node.
AtlasNode::~AtlasNode()
{
    if (_textureAtlas)
    {
        _textureAtlas->release();
        _textureAtlas = nullptr;
    }
}

bool AtlasNode::initWithTexture(Texture2D* texture, int tileWidth, int tileHeight, int itemsToRender)
{
    if (!texture || tileWidth <= 0 || tileHeight <= 0)
    {
        log("AtlasNode: cannot cut %s into tiles of %d x %d", texture ? "a texture" : "no texture", tileWidth,
            tileHeight);
        return false;
    }
    _itemWidth = tileWidth;
    _itemHeight = tileHeight;
    // White and the flag go in before updateBlendFunc runs, because that call reads the colour
    // back through getColor, which returns _colorUnmodified only while the flag is true.
    _colorUnmodified = Color3B::WHITE;
    _isOpacityModifyRGB = true;
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;

    if (_textureAtlas)
    {
        _textureAtlas->release();
    }
    _textureAtlas = new (std::nothrow) TextureAtlas();
    if (!_textureAtlas)
    {
        return false;
    }
    if (!_textureAtlas->initWithTexture(texture, itemsToRender))
    {
        log("AtlasNode: no texture atlas of %d quads", itemsToRender);
        _textureAtlas->release();
        _textureAtlas = nullptr;
        return false;
    }

    // Needs the atlas in place, since the texture is fetched through it.
    updateBlendFunc();
    _isOpacityModifyRGB = texture->hasPremultipliedAlpha();
    calculateMaxItems();
    _quadsToDraw = itemsToRender;
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramNameAndTexture(
        GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP, texture));
    return true;
}

void AtlasNode::updateAtlasValues() {}

// Overwrites whatever setBlendFunc stored, so a custom blend function has to be set after
// initWithTexture or setTexture.
void AtlasNode::updateBlendFunc()
{
    Texture2D* texture = getTexture();
    const bool premultiplied = texture && texture->hasPremultipliedAlpha();
    _blendFunc = premultiplied ? BlendFunc::ALPHA_PREMULTIPLIED : BlendFunc::ALPHA_NON_PREMULTIPLIED;
    setOpacityModifyRGB(premultiplied);
}

// Counts whole tiles only: a texture 100 wide with tiles of 32 gives 3.125, so 3 per row, and the
// leftover strip is ignored. With no texture or tile size the earlier counts stay.
// _ignoreContentScaleFactor is read here, so it must be set before initialisation to have an
// effect.
void AtlasNode::calculateMaxItems()
{
    Texture2D* texture = getTexture();
    if (!texture || _itemWidth <= 0 || _itemHeight <= 0)
    {
        return;
    }
    const Size size =
        _ignoreContentScaleFactor ? texture->getContentSizeInPixels() : texture->getContentSize();
    _itemsPerRow = truncateSaturating<int>(size.width / static_cast<float>(_itemWidth));
    _itemsPerColumn = truncateSaturating<int>(size.height / static_cast<float>(_itemHeight));
}

void AtlasNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (!_textureAtlas || !_glProgramState)
    {
        return;
    }
    // Never more quads than the atlas holds: the command reads them in place.
    const ssize_t quads = std::min(_quadsToDraw, _textureAtlas->getCapacity());
    _quadCommand.initWithTexture(_globalZOrder, _textureAtlas->getTexture(), _glProgramState, _blendFunc,
                                 _textureAtlas->getQuads(), quads, transform, flags);
    // The renderer is given the address of a member, so the node must stay alive until the command
    // has been executed.
    renderer->addCommand(&_quadCommand);
}

void AtlasNode::setColor(const Color3B& color)
{
    _colorUnmodified = color;
    Color3B shown = color;
    if (_isOpacityModifyRGB)
    {
        // The product is computed as int, so it cannot wrap at 255: 200 at opacity 128 is 25600 /
        // 255, which truncates to 100.
        shown.r = static_cast<uint8_t>(color.r * _displayedOpacity / 255);
        shown.g = static_cast<uint8_t>(color.g * _displayedOpacity / 255);
        shown.b = static_cast<uint8_t>(color.b * _displayedOpacity / 255);
    }
    Node::setColor(shown);
}

const Color3B& AtlasNode::getColor() const
{
    return _isOpacityModifyRGB ? _colorUnmodified : Node::getColor();
}

void AtlasNode::setOpacity(uint8_t opacity)
{
    // Goes first because setColor scales by _displayedOpacity. Starting again from the unmodified
    // colour keeps repeated fades from darkening it step by step.
    Node::setOpacity(opacity);
    if (_isOpacityModifyRGB)
    {
        setColor(Color3B(_colorUnmodified));
    }
}

void AtlasNode::setOpacityModifyRGB(bool value)
{
    // Copied before the flag changes, because getColor picks its source by the flag. White at
    // opacity 128 is shown as 128; switching the flag off reads 255 here and hands 255 to Node.
    const Color3B color = getColor();
    _isOpacityModifyRGB = value;
    setColor(color);
}

bool AtlasNode::isOpacityModifyRGB() const
{
    return _isOpacityModifyRGB;
}

Texture2D* AtlasNode::getTexture() const
{
    return _textureAtlas ? _textureAtlas->getTexture() : nullptr;
}

void AtlasNode::setTexture(Texture2D* texture)
{
    if (!_textureAtlas)
    {
        return;
    }
    _textureAtlas->setTexture(texture);
    updateBlendFunc();
    _isOpacityModifyRGB = texture && texture->hasPremultipliedAlpha();
}
} // namespace kite
