// kite::LabelAtlas: a quad per byte, cut from the character map, and their colour.
#include "kite/scene/text/LabelAtlas.h"

#include "kite/director/Director.h"
#include "kite/core/base/Utils.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/renderer/textures/TextureAtlas.h"

#include <algorithm>
#include <new>

namespace kite
{
// Turns a byte string into textured quads in the node's atlas. initWithStringAndTexture sets up
// the atlas, then calls setString, which grows it if needed, stores the text and has
// updateAtlasValues write positions, texture coordinates and colours. updateColor later rewrites
// just the colours of quads already there. A label fresh from create has no atlas, and setString
// drops its text until there is one.
LabelAtlas* LabelAtlas::create()
{
    auto* label = new (std::nothrow) LabelAtlas();
    if (label)
    {
        // The autorelease pool takes over the creation reference, so a caller that keeps the label
        // must retain it.
        label->autorelease();
    }
    return label;
}

LabelAtlas::~LabelAtlas()
{
    _string.clear();
}

bool LabelAtlas::initWithStringAndTexture(const std::string& string, Texture2D* texture, int itemWidth,
                                          int itemHeight, int startCharMap)
{
    if (!AtlasNode::initWithTexture(texture, itemWidth, itemHeight, static_cast<int>(string.size())))
    {
        return false;
    }
    // Must be set before setString, which already uses it to find the cells.
    _mapStartChar = startCharMap;
    setString(string);
    return true;
}

std::string LabelAtlas::getDescription() const
{
    return formatString("<LabelAtlas | Tag = %d, Label = '%s'>", _tag, _string.c_str());
}

void LabelAtlas::setString(const std::string& label)
{
    if (!_textureAtlas)
    {
        return;
    }
    const auto length = static_cast<ssize_t>(label.size());
    if (length > _textureAtlas->getTotalQuads())
    {
        _textureAtlas->resizeCapacity(length);
    }
    _string = label;
    updateAtlasValues();
    // What the atlas could not make room for is not shown.
    const ssize_t shown = std::min(length, _textureAtlas->getCapacity());
    setContentSize(Size(static_cast<float>(shown * _itemWidth), static_cast<float>(_itemHeight)));
    _quadsToDraw = shown;
}

void LabelAtlas::updateAtlasValues()
{
    // Zero cells per row would make the division and remainder below undefined.
    if (_itemsPerRow == 0 || !_textureAtlas)
    {
        return;
    }
    const ssize_t count = std::min(static_cast<ssize_t>(_string.size()), _textureAtlas->getCapacity());
    Texture2D* texture = _textureAtlas->getTexture();
    const float textureWide = static_cast<float>(texture->getPixelsWide());
    const float textureHigh = static_cast<float>(texture->getPixelsHigh());
    const float scaleFactor =
        _ignoreContentScaleFactor ? 1.0f : Director::getInstance()->getContentScaleFactor();
    const float itemWidthInPixels = static_cast<float>(_itemWidth) * scaleFactor;
    const float itemHeightInPixels = static_cast<float>(_itemHeight) * scaleFactor;
    const Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);

    V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
    for (ssize_t i = 0; i < count; ++i)
    {
        // A byte below the start character wraps round to a high cell.
        const auto cell = static_cast<unsigned char>(
            static_cast<unsigned char>(_string[static_cast<size_t>(i)]) - _mapStartChar);
        // With start character 32 and 16 cells per row, 'A' (65) gives cell 33: column 1, row 2.
        // Byte 10 wraps to 234: column 10, row 14.
        const int column = cell % _itemsPerRow;
        const int row = cell / _itemsPerRow;
        // Texture coordinates are fractions of the texture, with row 0 at the top, while the
        // vertices below count y upwards from the baseline edge.
        const float left = static_cast<float>(column) * itemWidthInPixels / textureWide;
        const float right = left + itemWidthInPixels / textureWide;
        const float top = static_cast<float>(row) * itemHeightInPixels / textureHigh;
        const float bottom = top + itemHeightInPixels / textureHigh;

        V3F_C4B_T2F_Quad& quad = quads[i];
        quad.tl.texCoords = Tex2F(left, top);
        quad.tr.texCoords = Tex2F(right, top);
        quad.bl.texCoords = Tex2F(left, bottom);
        quad.br.texCoords = Tex2F(right, bottom);
        const float x = static_cast<float>(i * _itemWidth);
        const float w = static_cast<float>(_itemWidth);
        const float h = static_cast<float>(_itemHeight);
        quad.bl.vertices = Vec3(x, 0, 0);
        quad.br.vertices = Vec3(x + w, 0, 0);
        quad.tl.vertices = Vec3(x, h, 0);
        quad.tr.vertices = Vec3(x + w, h, 0);
        quad.bl.colors = color;
        quad.br.colors = color;
        quad.tl.colors = color;
        quad.tr.colors = color;
    }
    // The quads were written straight into the array, so the atlas has to be told of the new ones.
    // The total is not lowered for a shorter text; setString limits the drawing through
    // _quadsToDraw.
    if (count > _textureAtlas->getTotalQuads())
    {
        _textureAtlas->increaseTotalQuadsWith(count - _textureAtlas->getTotalQuads());
    }
}

void LabelAtlas::updateColor()
{
    if (!_textureAtlas)
    {
        return;
    }
    Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    // Premultiplies the colour: red 200 at opacity 128 becomes 200 * 128 / 255, cut to 100.
    if (_isOpacityModifyRGB)
    {
        color.r = static_cast<uint8_t>(color.r * _displayedOpacity / 255.0f);
        color.g = static_cast<uint8_t>(color.g * _displayedOpacity / 255.0f);
        color.b = static_cast<uint8_t>(color.b * _displayedOpacity / 255.0f);
    }
    // The string may be longer than the quads the atlas holds, so the smaller count keeps the loop
    // inside the array.
    const ssize_t count = std::min(static_cast<ssize_t>(_string.size()), _textureAtlas->getTotalQuads());
    V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
    for (ssize_t i = 0; i < count; ++i)
    {
        // Works on a copy of the whole quad, so positions and texture coordinates go back
        // unchanged with the new colour.
        V3F_C4B_T2F_Quad quad = quads[i];
        quad.bl.colors = color;
        quad.br.colors = color;
        quad.tl.colors = color;
        quad.tr.colors = color;
        _textureAtlas->updateQuad(&quad, i);
    }
}
} // namespace kite
