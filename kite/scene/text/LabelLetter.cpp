// kite::LabelLetter: the quad of a letter written into its label's batch atlas.
#include "kite/scene/text/LabelLetter.h"

#include "kite/renderer/textures/TextureAtlas.h"

#include <new>

namespace kite
{
// Keeps one letter's quad in a shared texture atlas up to date instead of drawing it.
// setLetterAtlas binds the letter to an atlas and an index but writes nothing; updateTransform
// then writes the whole quad when the node is dirty, and updateColor rewrites the colours alone.
// Both check the index against the atlas's current quad count first. Visibility is a separate flag
// that reaches the quad as alpha.
LabelLetter* LabelLetter::create()
{
    auto* letter = new (std::nothrow) LabelLetter();
    if (letter && letter->init())
    {
        letter->autorelease();
        return letter;
    }
    delete letter;
    return nullptr;
}

// The hiding call names Sprite explicitly to get past this class's override, which would change
// the letter's own flag and leave the node visible.
LabelLetter* LabelLetter::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated)
{
    auto* letter = new (std::nothrow) LabelLetter();
    if (letter && letter->initWithTextureRotated(texture, rect, rotated))
    {
        // The node is not visited: its quad reaches the screen through the label's batch.
        letter->Sprite::setVisible(false);
        letter->autorelease();
        return letter;
    }
    delete letter;
    return nullptr;
}

// A hidden letter keeps its slot in the atlas with alpha 0, so the indices of other letters do not
// shift.
void LabelLetter::setVisible(bool visible)
{
    _letterVisible = visible;
    updateColor();
}

void LabelLetter::draw(Renderer* /*renderer*/, const Mat4& /*transform*/, uint32_t /*flags*/) {}

void LabelLetter::setLetterAtlas(TextureAtlas* atlas, ssize_t atlasIndex)
{
    // Atlas and index are cleared together: a null atlas with index 3 is stored as null and -1.
    _textureAtlas = atlasIndex >= 0 ? atlas : nullptr;
    _atlasIndex = _textureAtlas ? atlasIndex : -1;
}

void LabelLetter::updateTransform()
{
    if (isDirty())
    {
        _transformToBatch = getNodeToParentTransform();
        const float x1 = _offsetPosition.x;
        const float y1 = _offsetPosition.y;
        const float x2 = x1 + _rect.size.width;
        const float y2 = y1 + _rect.size.height;
        const float* m = _transformToBatch.m;
        // Applies the x and y part of the parent transform to a corner; depth comes straight from
        // the node's z.
        auto corner = [&](float x, float y)
        { return Vec3(x * m[0] + y * m[4] + m[12], x * m[1] + y * m[5] + m[13], _positionZ); };
        _quad.bl.vertices = corner(x1, y1);
        _quad.br.vertices = corner(x2, y1);
        _quad.tl.vertices = corner(x1, y2);
        _quad.tr.vertices = corner(x2, y2);
        if (_textureAtlas && _atlasIndex >= 0 && _atlasIndex < _textureAtlas->getTotalQuads())
        {
            _textureAtlas->updateQuad(&_quad, _atlasIndex);
        }
        _recursiveDirty = false;
        setDirty(false);
    }
    Node::updateTransform();
}

void LabelLetter::updateColor()
{
    if (!_textureAtlas || _atlasIndex < 0 || _atlasIndex >= _textureAtlas->getTotalQuads())
    {
        return;
    }
    const uint8_t alpha = _letterVisible ? _displayedOpacity : 0;
    Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, alpha);
    if (_opacityModifyRGB)
    {
        // Scales the colour by alpha for premultiplied blending: 200 at alpha 128 becomes 100, and
        // a hidden letter becomes 0 in every channel.
        color.r = static_cast<uint8_t>(color.r * alpha / 255.0f);
        color.g = static_cast<uint8_t>(color.g * alpha / 255.0f);
        color.b = static_cast<uint8_t>(color.b * alpha / 255.0f);
    }
    _quad.bl.colors = color;
    _quad.br.colors = color;
    _quad.tl.colors = color;
    _quad.tr.colors = color;
    // Only the colours: until the letter's transform is next updated its own corners are not yet
    // in the batch's space, and the quad there is right.
    V3F_C4B_T2F_Quad& inAtlas = _textureAtlas->getQuads()[_atlasIndex];
    inAtlas.bl.colors = color;
    inAtlas.br.colors = color;
    inAtlas.tl.colors = color;
    inAtlas.tr.colors = color;
}
} // namespace kite
