// Sprites: initialisers and factories, texture and frame changes, the quad, nine-slice and polygon
// geometry with trimming, rotation, flipping and stretching, culling and drawing, and the bookkeeping
// of a sprite kept inside a batch node's atlas.
#include "kite/scene/sprites/Sprite.h"

#include "kite/director/Director.h"
#include "kite/core/Log.h"
#include "kite/core/base/Utils.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/textures/Image.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/renderer/textures/TextureAtlas.h"
#include "kite/renderer/textures/TextureCache.h"
#include "kite/scene/Camera.h"
#include "kite/scene/sprites/AnimationCache.h"
#include "kite/scene/sprites/SpriteBatchNode.h"
#include "kite/scene/sprites/SpriteFrame.h"
#include "kite/scene/sprites/SpriteFrameCache.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace kite
{
// Keeps a sprite's vertices in step with its texture rectangle, size, flips and colour, and passes
// them to the renderer or to a batch node's atlas. Changes to rectangle, size or centre run
// through updateStretchFactor and then updatePoly, which gets texture coordinates from
// setTextureCoordsOf and positions from setVertexCoords and leaves the result in _polygon for
// draw. _drawMode decides the path: a plain quad, a nine-slice mesh in _slices, a polygon mesh, or
// a batched quad. A batched sprite is only marked dirty by such changes, and updateTransform later
// writes its quad into the atlas. The texture and offset must be set before the rectangle, because
// the geometry is computed from them at once.
static_assert(sizeof(ssize_t) == 8, "a sprite's atlas index is a signed 64-bit number");

// setTexture looks up and stores its white image under this key, so sprites without a texture
// share one.
const char* const Sprite::WHITE_TEXTURE_KEY = "/kt_2x2_white_image";

namespace
{
// A 3 x 3 grid of pieces has 4 x 4 corner points, and neighbouring pieces share them.
constexpr int kSliceVertexCount = 16;
// Nine pieces of two triangles with three indices each: 9 * 2 * 3 = 54.
constexpr int kSliceIndexCount = 54;

// Runs the initialiser on a new sprite and autoreleases it; null (the sprite deleted) when it fails.
template <class Init> Sprite* initialisedOrNull(Sprite* sprite, Init&& init)
{
    // The nothrow new of the callers yields null when memory runs out; the initialiser is then
    // skipped and the delete below does nothing.
    if (sprite && init(sprite))
    {
        sprite->autorelease();
        return sprite;
    }
    delete sprite;
    return nullptr;
}

float contentScaleFactor()
{
    // Multiplying by this turns points into pixels and dividing turns pixels back into points.
    return Director::getInstance()->getContentScaleFactor();
}

// a / b, or 0 where b leaves nothing to divide by (an empty sprite, an empty nine-slice centre).
float ratioOrZero(float a, float b)
{
    // The comparison is exact, so a negative b still divides; updateStretchFactor clamps the
    // negative ratios that can come of it.
    return b == 0.0f ? 0.0f : a / b;
}

// (x1, y1) is the lower left corner and (x2, y2) the upper right one. Depth is 0 here, whereas
// updateTransform gives a batched quad the node's own depth.
void setQuadPositions(V3F_C4B_T2F_Quad& quad, float x1, float y1, float x2, float y2)
{
    quad.bl.vertices = Vec3(x1, y1, 0.0f);
    quad.br.vertices = Vec3(x2, y1, 0.0f);
    quad.tl.vertices = Vec3(x1, y2, 0.0f);
    quad.tr.vertices = Vec3(x2, y2, 0.0f);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Creation

Sprite* Sprite::createWithTexture(Texture2D* texture)
{
    return initialisedOrNull(new (std::nothrow) Sprite(),
                             [texture](Sprite* s) { return s->initWithTexture(texture); });
}

Sprite* Sprite::createWithTextureRect(Texture2D* texture, const Rect& rect, bool rotated)
{
    // The rectangle's size is the size as shown, even when rotated: a rotated 100 x 40 rectangle
    // covers 40 x 100 in the texture.
    return initialisedOrNull(new (std::nothrow) Sprite(),
                             [&](Sprite* s) { return s->initWithTextureRotated(texture, rect, rotated); });
}

Sprite* Sprite::createFromFile(const std::string& filename)
{
    return initialisedOrNull(new (std::nothrow) Sprite(),
                             [&](Sprite* s) { return s->initWithFile(filename); });
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* spriteFrame)
{
    if (!spriteFrame)
    {
        return nullptr;
    }
    return initialisedOrNull(new (std::nothrow) Sprite(),
                             [spriteFrame](Sprite* s) { return s->initWithSpriteFrame(spriteFrame); });
}

Sprite* Sprite::createWithSpriteFrameName(const std::string& spriteFrameName)
{
    // A name for which the cache has no frame gives null, through the null check of
    // createWithSpriteFrame.
    return createWithSpriteFrame(SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName));
}

Sprite* Sprite::createEmpty()
{
    return initialisedOrNull(new (std::nothrow) Sprite(), [](Sprite* s) { return s->init(); });
}

Sprite::Sprite() = default;

Sprite::~Sprite()
{
    // The slice mesh is owned outright, while the frame and the texture are counted references
    // taken in setSpriteFrame and setTexture and given back here.
    freeSliceArrays();
    if (_spriteFrame)
    {
        _spriteFrame->release();
    }
    if (_texture)
    {
        _texture->release();
    }
}

// ---------------------------------------------------------------------------------------------
// Initialisers

bool Sprite::init()
{
    // setTexture replaces the null with the shared white texture, and the zero rectangle leaves
    // the sprite without size until one is set.
    initWithTextureRect(nullptr, Rect::ZERO);
    return true;
}

bool Sprite::initWithTexture(Texture2D* texture)
{
    const Rect rect = texture ? Rect(Vec2::ZERO, texture->getContentSize()) : Rect::ZERO;
    return initWithTextureRotated(texture, rect, false);
}

bool Sprite::initWithTextureRect(Texture2D* texture, const Rect& rect)
{
    return initWithTextureRotated(texture, rect, false);
}

// The other initialisers end up here. State is reset first, then the texture is set, then the
// rectangle, since texture coordinates are divided by the size of the texture in use.
bool Sprite::initWithTextureRotated(Texture2D* texture, const Rect& rect, bool rotated)
{
    const bool result = Node::init();
    if (result)
    {
        _batchNode = nullptr;
        _recursiveDirty = false;
        setDirty(false);
        _opacityModifyRGB = true;
        _flippedX = false;
        _flippedY = false;
        _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
        setAnchorPoint(Vec2(0.5f, 0.5f));
        _offsetPosition = Vec2::ZERO;
        _quad = V3F_C4B_T2F_Quad{};
        // White has to be written here: setTexture recolours only if it changes _opacityModifyRGB,
        // so with a premultiplied texture these values stay.
        _quad.bl.colors = _quad.br.colors = _quad.tl.colors = _quad.tr.colors = Color4B::WHITE;
        setTexture(texture);
        // The rectangle's own size is passed as the untrimmed size, so nothing counts as trimmed
        // until a frame says otherwise.
        setTextureRectRotated(rect, rotated, rect.size);
        setBatchNode(nullptr);
    }
    // Set after setBatchNode, which clears both flags, so that the first updateTransform in a
    // batch places the quad.
    _recursiveDirty = true;
    setDirty(true);
    return result;
}

bool Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame)
{
    if (!spriteFrame)
    {
        return false;
    }
    // This first pass knows only the frame's texture, rectangle and rotation.
    const bool result =
        initWithTextureRotated(spriteFrame->getTexture(), spriteFrame->getRect(), spriteFrame->isRotated());
    // Adds what the pass above left out: the trim offset, the untrimmed size, and any polygon,
    // anchor point or centre rectangle of the frame. It also takes the reference to the frame.
    setSpriteFrame(spriteFrame);
    return result;
}

bool Sprite::initWithSpriteFrameName(const std::string& spriteFrameName)
{
    if (spriteFrameName.empty())
    {
        return false;
    }
    _fileName = spriteFrameName;
    // 1 marks _fileName as a sprite frame's name; the file initialisers store 0.
    _fileType = 1;
    return initWithSpriteFrame(SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName));
}

bool Sprite::initWithFile(const std::string& filename)
{
    if (filename.empty())
    {
        return false;
    }
    // The name is stored before loading, so it is kept even when the texture cannot be had and
    // false is returned.
    _fileName = filename;
    _fileType = 0;
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(filename);
    if (!texture)
    {
        return false;
    }
    return initWithTextureRect(texture, Rect(Vec2::ZERO, texture->getContentSize()));
}

bool Sprite::initWithFileRect(const std::string& filename, const Rect& rect)
{
    if (filename.empty())
    {
        return false;
    }
    _fileName = filename;
    _fileType = 0;
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(filename);
    if (!texture)
    {
        return false;
    }
    // The rectangle is in points and is not checked against the texture's size.
    return initWithTextureRect(texture, rect);
}

bool Sprite::initWithPolygon(const PolygonInfo& polygon)
{
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(polygon.filename);
    if (!texture || !initWithTexture(texture))
    {
        return false;
    }
    // Mesh and mode are set after initWithTexture, which ends in QUAD mode with _polygon holding
    // the plain quad; set earlier, both would be lost.
    _polygon = polygon;
    _drawMode = DrawMode::POLYGON;
    const float scale = contentScaleFactor();
    // The polygon's rectangle is in pixels: a width of 200 at a scale factor of 2 becomes a
    // content width of 100 points.
    Node::setContentSize(Size(polygon.rect.size.width / scale, polygon.rect.size.height / scale));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Texture and blending

void Sprite::setTexture(Texture2D* texture)
{
    if (!texture)
    {
        TextureCache* cache = Director::getInstance()->getTextureCache();
        // The cache is asked first, so the white image is built only when no earlier sprite has
        // left one there.
        texture = cache->getTextureForKey(WHITE_TEXTURE_KEY);
        if (!texture)
        {
            // 2 x 2 pixels of 4 bytes make 16 bytes; all bits set means opaque white.
            unsigned char white[16];
            std::memset(white, 0xFF, sizeof(white));
            auto* image = new (std::nothrow) Image();
            if (image && image->initWithRawData(white, sizeof(white), 2, 2, 8, false))
            {
                texture = cache->addImageWithKey(image, WHITE_TEXTURE_KEY);
            }
            if (image)
            {
                // Gives up the reference from new, whether or not the image could be initialised.
                image->release();
            }
        }
    }
    // Only a sprite without a program state gets the default one, so a state chosen earlier
    // survives a change of texture.
    if (!_glProgramState)
    {
        setGLProgramState(GLProgramState::getOrCreateWithGLProgramNameAndTexture(
            GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP, texture));
    }
    // A batched sprite is drawn with the atlas's texture, so _texture and the blending stay as
    // they were.
    if (_drawMode == DrawMode::BATCHED_QUAD)
    {
        return;
    }
    // texture can still be null here if the white image could not be made; the sprite then holds
    // none and draw skips it.
    if (texture != _texture)
    {
        if (texture)
        {
            texture->retain();
        }
        if (_texture)
        {
            _texture->release();
        }
        _texture = texture;
    }
    // Runs even for the same texture, so a blend function chosen by hand is replaced on each
    // unbatched call.
    updateBlendFunc();
}

Texture2D* Sprite::getTexture() const
{
    return _texture;
}

void Sprite::setTextureByFile(const std::string& filename)
{
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(filename);
    setTexture(texture);
    // A whole image has no trim offset. It is cleared before the rectangle is set, because
    // setVertexCoords reads it during that call.
    _unflippedOffset = Vec2::ZERO;
    setTextureRect(texture ? Rect(Vec2::ZERO, texture->getContentSize()) : Rect::ZERO);
}

// Blending and colour have to agree: with premultiplied alpha the vertex colour must be multiplied
// by the opacity too, otherwise a fading sprite would stay too bright. A missing texture counts as
// not premultiplied.
void Sprite::updateBlendFunc()
{
    if (_texture && _texture->hasPremultipliedAlpha())
    {
        _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
        setOpacityModifyRGB(true);
    }
    else
    {
        _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
        setOpacityModifyRGB(false);
    }
}

void Sprite::setOpacityModifyRGB(bool modify)
{
    // The check spares rewriting the vertices, and for a batched sprite the atlas quad, when
    // nothing changes.
    if (_opacityModifyRGB != modify)
    {
        _opacityModifyRGB = modify;
        updateColor();
    }
}

bool Sprite::isOpacityModifyRGB() const
{
    return _opacityModifyRGB;
}

void Sprite::updateColor()
{
    Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    if (_opacityModifyRGB)
    {
        // The product is an int, at most 255 * 255, so it cannot overflow. Red 200 at opacity 128
        // gives 25600 / 255 = 100, rounded down.
        color.r = static_cast<uint8_t>(color.r * _displayedOpacity / 255);
        color.g = static_cast<uint8_t>(color.g * _displayedOpacity / 255);
        color.b = static_cast<uint8_t>(color.b * _displayedOpacity / 255);
    }
    // Covers whatever mesh is current, be it polygon, slices or quad; there may be none yet.
    if (V3F_C4B_T2F* verts = _polygon.triangles.verts)
    {
        for (int i = 0; i < _polygon.triangles.vertCount; ++i)
        {
            verts[i].colors = color;
        }
    }
    // _quad is coloured in every mode, because the batched path sends it to the atlas and
    // updatePoly copies it as the starting point of each slice piece.
    _quad.bl.colors = _quad.br.colors = _quad.tl.colors = _quad.tr.colors = color;

    if (_drawMode == DrawMode::BATCHED_QUAD)
    {
        // With a place in the atlas the colour is sent at once; otherwise the dirty flag leaves it
        // to the next updateTransform.
        if (_atlasIndex != INDEX_NOT_INITIALIZED && _textureAtlas)
        {
            _textureAtlas->updateQuad(&_quad, _atlasIndex);
        }
        else
        {
            setDirty(true);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Rectangles and geometry

void Sprite::setTextureRect(const Rect& rect)
{
    setTextureRectRotated(rect, false, rect.size);
}

void Sprite::setTextureRectRotated(const Rect& rect, bool rotated, const Size& untrimmedSize)
{
    _rectRotated = rotated;
    // The node's setter is called directly: the sprite's own would rebuild the geometry here with
    // the old rectangle and untrimmed size. It replaces any content size set before, so a plain
    // quad returns to a stretch factor of 1 unless the size is 0.
    Node::setContentSize(untrimmedSize);
    _untrimmedSize = untrimmedSize;
    setVertexRect(rect);
    // The factor comes before the vertices because updatePoly multiplies by it.
    updateStretchFactor();
    updatePoly();
}

void Sprite::setVertexRect(const Rect& rect)
{
    _rect = rect;
}

// Leaves _untrimmedSize alone, and the ratio between the two sizes is what stretches the image.
void Sprite::setContentSize(const Size& contentSize)
{
    Node::setContentSize(contentSize);
    updateStretchFactor();
    updatePoly();
}

void Sprite::setStretchEnabled(bool enabled)
{
    if (_stretchEnabled == enabled)
    {
        return;
    }
    _stretchEnabled = enabled;
    if (!enabled)
    {
        // The full rectangle means no slicing, so a nine-slice sprite becomes a single quad again.
        // If the centre was already full this call does nothing, which is why the geometry is
        // rebuilt below as well.
        setCenterRectNormalized(Rect(0.0f, 0.0f, 1.0f, 1.0f));
    }
    updateStretchFactor();
    updatePoly();
}

// Modes other than QUAD and SLICE_9 keep the last factor. Negative results become 0, so a size too
// small for the image collapses it instead of turning it inside out.
void Sprite::updateStretchFactor()
{
    const Size& size = _contentSize;
    if (_drawMode == DrawMode::QUAD)
    {
        // An untrimmed width of 100 shown at a content width of 150 gives 1.5.
        _stretchFactor = Vec2(std::max(0.0f, ratioOrZero(size.width, _untrimmedSize.width)),
                              std::max(0.0f, ratioOrZero(size.height, _untrimmedSize.height)));
    }
    else if (_drawMode == DrawMode::SLICE_9)
    {
        const Size& t = _rect.size;
        const Rect& c = _centerRectNormalized;
        // The width that does not stretch: the trimmed margin plus the left and right borders.
        // With untrimmed width 100, rectangle width 90 and a centre from 0.2 of width 0.5, that is
        // 10 + 18 + 27 = 55.
        const float fixedWidth = (_untrimmedSize.width - t.width) + t.width * c.origin.x +
                                 t.width * (1.0f - c.origin.x - c.size.width);
        const float fixedHeight = (_untrimmedSize.height - t.height) + t.height * c.origin.y +
                                  t.height * (1.0f - c.origin.y - c.size.height);
        // What is left is shared out over the centre: in the example above a content width of 145
        // leaves 90 for a centre of 45, a factor of 2.
        _stretchFactor =
            Vec2(std::max(0.0f, ratioOrZero(size.width - fixedWidth, t.width * c.size.width)),
                 std::max(0.0f, ratioOrZero(size.height - fixedHeight, t.height * c.size.height)));
    }
}

// Rebuilds the mesh from the rectangle, flips, stretch factor and content size. A polygon mesh is
// left as it is, since it cannot be derived from these.
void Sprite::updatePoly()
{
    if (_drawMode == DrawMode::QUAD || _drawMode == DrawMode::BATCHED_QUAD)
    {
        Rect vertexRect;
        if (_stretchEnabled)
        {
            // The origin stays 0 because setVertexCoords adds the trim offset, which it scales by
            // the same factor.
            vertexRect =
                Rect(0.0f, 0.0f, _rect.size.width * _stretchFactor.x, _rect.size.height * _stretchFactor.y);
        }
        else
        {
            // Without stretching the image keeps its size and is centred in the content size:
            // content width 120 and untrimmed width 100 start it at 10.
            vertexRect = Rect((_contentSize.width - _untrimmedSize.width) / 2.0f,
                              (_contentSize.height - _untrimmedSize.height) / 2.0f, _rect.size.width,
                              _rect.size.height);
        }
        setTextureCoordsOf(_rect, &_quad);
        setVertexCoords(vertexRect, &_quad);
        _polygon.setQuad(&_quad);
        return;
    }
    if (_drawMode != DrawMode::SLICE_9 || !_slices)
    {
        return;
    }

    // Texture side: the rectangle cut into a 3 x 3 grid, pieces numbered row by row from the bottom.
    const Rect& c = _centerRectNormalized;
    const float x = _rect.origin.x;
    const float y = _rect.origin.y;
    float a0, a1, b0, b1, spanW, spanH;
    if (!_rectRotated)
    {
        // a0 and a1 are the cuts along the texture's x, b0 and b1 those along its y counted from
        // the lower edge, as fractions.
        a0 = c.origin.x;
        a1 = c.origin.x + c.size.width;
        b0 = c.origin.y;
        b1 = c.origin.y + c.size.height;
        spanW = _rect.size.width;
        spanH = _rect.size.height;
    }
    else
    {
        // In a rotated image the sprite's y runs along the texture's x, and its x runs down the
        // texture's y. Hence the swapped spans and the reversed b: a centre from 0.2 to 0.7 across
        // the sprite gives b0 = 0.3 and b1 = 0.8.
        a0 = c.origin.y;
        a1 = c.origin.y + c.size.height;
        b0 = 1.0f - (c.origin.x + c.size.width);
        b1 = 1.0f - c.origin.x;
        spanW = _rect.size.height;
        spanH = _rect.size.width;
    }
    const float w0 = a0 * spanW, w1 = (a1 - a0) * spanW, w2 = (1.0f - a1) * spanW;
    const float h0 = b0 * spanH, h1 = (b1 - b0) * spanH, h2 = (1.0f - b1) * spanH;
    const float u0 = x, u1 = x + w0, u2 = u1 + w1;
    // Texture y grows downwards, so the row numbered 2, the top one, starts at y and the bottom
    // row starts below the other two.
    const float p2 = y, p1 = y + h2, p0 = p1 + h1;
    Rect textureRects[9];
    if (!_rectRotated)
    {
        const float us[3] = {u0, u1, u2}, ws[3] = {w0, w1, w2};
        const float ps[3] = {p0, p1, p2}, hs[3] = {h0, h1, h2};
        for (int i = 0; i < 9; ++i)
        {
            textureRects[i] = Rect(us[i % 3], ps[i / 3], ws[i % 3], hs[i / 3]);
        }
    }
    else
    {
        // Rows run along the texture's x and columns along its y (reversed).
        const float us[3] = {u0, u1, u2}, ws[3] = {w0, w1, w2};
        // Reversed because the sprite's left column lies at the top of the rotated region.
        const float ps[3] = {p2, p1, p0}, hs[3] = {h2, h1, h0};
        for (int i = 0; i < 9; ++i)
        {
            // Width and height are given as the sprite shows the piece, since setTextureCoordsOf
            // swaps them again for a rotated rectangle.
            textureRects[i] = Rect(us[i / 3], ps[i % 3], hs[i % 3], ws[i / 3]);
        }
    }

    // Vertex side: the centre column and row stretch; borders shrink to half when they do not fit.
    const float width = _rect.size.width;
    // The vertex side uses the rectangle as shown, so rotation needs no special case from here on.
    const float height = _rect.size.height;
    float colX0 = width * c.origin.x;
    const float colX1 = width * c.size.width * _stretchFactor.x;
    float colX2 = width * (1.0f - c.origin.x - c.size.width);
    float rowY0 = height * c.origin.y;
    const float rowY1 = height * c.size.height * _stretchFactor.y;
    float rowY2 = height * (1.0f - c.origin.y - c.size.height);
    // Borders of 18 and 27 in a content width of 40 become 20 each. In such a case the stretch
    // factor has been clamped to 0, so the centre takes no width and the two borders meet.
    if (_contentSize.width < colX0 + colX2)
    {
        colX0 = colX2 = _contentSize.width / 2.0f;
    }
    if (_contentSize.height < rowY0 + rowY2)
    {
        rowY0 = rowY2 = _contentSize.height / 2.0f;
    }
    const float colWidths[3] = {colX0, colX1, colX2};
    const float rowHeights[3] = {rowY0, rowY1, rowY2};
    float colStart[3], rowStart[3];
    if (!_flippedX)
    {
        colStart[0] = 0.0f;
        colStart[1] = colX0;
        colStart[2] = colX0 + colX1;
    }
    else
    {
        // Mirrored, the right column comes first. Each piece keeps its number, width and texture
        // part; only its place changes.
        colStart[2] = 0.0f;
        colStart[1] = colX2;
        colStart[0] = colX2 + colX1;
    }
    if (!_flippedY)
    {
        rowStart[0] = 0.0f;
        rowStart[1] = rowY0;
        rowStart[2] = rowY0 + rowY1;
    }
    else
    {
        // The same for rows: the top row now starts at 0.
        rowStart[2] = 0.0f;
        rowStart[1] = rowY2;
        rowStart[0] = rowY2 + rowY1;
    }

    for (int i = 0; i < 9; ++i)
    {
        // Only the corner pieces are kept: their corners are every vertex of the grid.
        if (i != 0 && i != 2 && i != 6 && i != 8)
        {
            continue;
        }
        // Copied for its colours; positions and texture coordinates are replaced below.
        V3F_C4B_T2F_Quad piece = _quad;
        const Rect vertexRect(colStart[i % 3], rowStart[i / 3], colWidths[i % 3], rowHeights[i / 3]);
        setTextureCoordsOf(textureRects[i], &piece);
        setVertexCoords(vertexRect, &piece);
        storeSliceCorners(i, piece);
    }
    TrianglesCommand::Triangles triangles;
    triangles.verts = _slices->vertices;
    triangles.indices = _slices->indices;
    triangles.vertCount = kSliceVertexCount;
    triangles.indexCount = kSliceIndexCount;
    _polygon.setTriangles(triangles);
}

// Writes one corner piece into the shared 4 x 4 grid. Under a flip the piece stands on the
// opposite side, so it is stored in that side's slot; the grid then still runs from left to right
// and bottom to top, and the index list fits unchanged.
void Sprite::storeSliceCorners(int piece, const V3F_C4B_T2F_Quad& quad)
{
    int index = piece;
    if (_flippedX)
    {
        // Swaps pieces 0 and 2 as well as 6 and 8. It holds for the corner pieces only, since a
        // middle column would land in the wrong place.
        index = index % 3 == 0 ? index + 2 : index - 2;
    }
    if (_flippedY)
    {
        index = index <= 2 ? index + 6 : index - 6;
    }
    // Turns the piece number into the grid index of its lower left corner by integer division: 0,
    // 2, 6 and 8 give 0, 2, 8 and 10. The next row of the grid is 4 further on, so the four pieces
    // fill the 16 vertices without overlap.
    const int base = index * 4 / 3;
    _slices->vertices[base + 5] = quad.tr;
    _slices->vertices[base + 1] = quad.br;
    _slices->vertices[base + 4] = quad.tl;
    _slices->vertices[base] = quad.bl;
}

void Sprite::freeSliceArrays()
{
    delete _slices;
    // The null makes a second call harmless and is what updatePoly tests before building slices.
    _slices = nullptr;
}

void Sprite::setTextureCoords(const Rect& rect)
{
    setTextureCoordsOf(rect, &_quad);
}

// Turns a rectangle in points into texture coordinates between the texture's edges. Without a
// texture or quad, the coordinates stay as they were.
void Sprite::setTextureCoordsOf(const Rect& rectInPoints, V3F_C4B_T2F_Quad* quad)
{
    Texture2D* texture = _drawMode == DrawMode::BATCHED_QUAD
                             ? (_textureAtlas ? _textureAtlas->getTexture() : nullptr)
                             : _texture;
    if (!texture || !quad)
    {
        return;
    }
    const float scale = contentScaleFactor();
    const float x = rectInPoints.origin.x * scale;
    const float y = rectInPoints.origin.y * scale;
    float rw = rectInPoints.size.width * scale;
    float rh = rectInPoints.size.height * scale;
    if (_rectRotated)
    {
        // The size is that of the upright image, while the region in the texture lies on its side.
        std::swap(rw, rh);
    }
    const auto atlasWidth = static_cast<float>(texture->getPixelsWide());
    const auto atlasHeight = static_cast<float>(texture->getPixelsHigh());
    // With x = 10, width 20, a scale factor of 2 and a texture 100 pixels wide, left is 20 / 100 =
    // 0.2 and right is 60 / 100 = 0.6.
    float left = x / atlasWidth;
    float right = (x + rw) / atlasWidth;
    float top = y / atlasHeight;
    float bottom = (y + rh) / atlasHeight;

    // Flipping swaps texture edges, not vertices. For a rotated image the axes trade places: the
    // sprite's y follows the texture's x, so the vertical flip swaps left and right.
    if (_rectRotated ? _flippedY : _flippedX)
    {
        std::swap(left, right);
    }
    if (_rectRotated ? _flippedX : _flippedY)
    {
        std::swap(top, bottom);
    }

    if (_rectRotated)
    {
        // The image is stored turned a quarter clockwise: its top edge lies on the region's right
        // side and its left edge at the region's top.
        quad->bl.texCoords = Tex2F(left, top);
        quad->br.texCoords = Tex2F(left, bottom);
        quad->tl.texCoords = Tex2F(right, top);
        quad->tr.texCoords = Tex2F(right, bottom);
    }
    else
    {
        // The sprite's lower corners take the larger vertical coordinate, because texture rows
        // count from the top.
        quad->bl.texCoords = Tex2F(left, bottom);
        quad->br.texCoords = Tex2F(right, bottom);
        quad->tl.texCoords = Tex2F(left, top);
        quad->tr.texCoords = Tex2F(right, top);
    }
}

// Works out where the trimmed rectangle lies in the untrimmed image, then places the given
// rectangle relative to it. _offsetPosition is updated even when no quad is written, and
// updateTransform and setBatchNode rely on that.
void Sprite::setVertexCoords(const Rect& rect, V3F_C4B_T2F_Quad* quad)
{
    Vec2 relativeOffset = _unflippedOffset;
    if (_flippedX)
    {
        relativeOffset.x = -relativeOffset.x;
    }
    if (_flippedY)
    {
        relativeOffset.y = -relativeOffset.y;
    }
    // The frame's offset is measured between centres, hence half the size difference. Untrimmed
    // width 100, rectangle width 60 and offset 5 give 5 + 20 = 25; flipped it is -5 + 20 = 15, the
    // mirrored margin.
    _offsetPosition.x = relativeOffset.x + (_untrimmedSize.width - _rect.size.width) / 2.0f;
    _offsetPosition.y = relativeOffset.y + (_untrimmedSize.height - _rect.size.height) / 2.0f;
    // A stretched image moves its trimmed part with it; an unstretched one keeps it where it lies in
    // the untrimmed image.
    if (_drawMode == DrawMode::QUAD && _stretchEnabled)
    {
        _offsetPosition.x *= _stretchFactor.x;
        _offsetPosition.y *= _stretchFactor.y;
    }

    if (_drawMode == DrawMode::BATCHED_QUAD)
    {
        // The corners of a batched quad need the transform as well, so updateTransform computes
        // them from the offset stored above.
        setDirty(true);
        return;
    }
    if (!quad)
    {
        return;
    }
    const float x1 = _offsetPosition.x + rect.origin.x;
    const float y1 = _offsetPosition.y + rect.origin.y;
    setQuadPositions(*quad, x1, y1, x1 + rect.size.width, y1 + rect.size.height);
}

// ---------------------------------------------------------------------------------------------
// Centre rectangle

void Sprite::setCenterRectNormalized(const Rect& rectTopBased)
{
    // A polygon or batched sprite has no slices, so the request is ignored and the stored centre
    // stays.
    if (_drawMode != DrawMode::QUAD && _drawMode != DrawMode::SLICE_9)
    {
        return;
    }
    // Callers measure from the top, the geometry from the bottom: y = 0.2 with height 0.5 is
    // stored as y = 0.3.
    const Rect rect(rectTopBased.origin.x, 1.0f - rectTopBased.origin.y - rectTopBased.size.height,
                    rectTopBased.size.width, rectTopBased.size.height);
    if (rect.equals(_centerRectNormalized))
    {
        return;
    }
    _centerRectNormalized = rect;

    if (rect.equals(Rect(0.0f, 0.0f, 1.0f, 1.0f)))
    {
        // A centre that covers everything leaves no borders, so one quad does the same job and the
        // mesh is given up.
        _drawMode = DrawMode::QUAD;
        freeSliceArrays();
    }
    else if (_drawMode != DrawMode::SLICE_9)
    {
        // Reached only when slicing begins. A later change of centre reuses the mesh, whose index
        // list does not depend on where the cuts lie.
        _slices = new (std::nothrow) SliceMesh();
        if (!_slices)
        {
            log("Sprite: no memory for the nine slices; the sprite stays one quad");
            // Puts the centre back to the value that belongs to QUAD mode, so that mode and
            // rectangle still agree.
            _centerRectNormalized = Rect(0.0f, 0.0f, 1.0f, 1.0f);
            return;
        }
        _drawMode = DrawMode::SLICE_9;
        for (int i = 0; i < 9; ++i)
        {
            // The piece's lower-left corner in the 4 x 4 grid numbered row by row from the bottom.
            const auto o = static_cast<unsigned short>(i + i / 3);
            // Two triangles per piece, in upper left, lower left, upper right order and then lower
            // right, upper right, lower left. For the middle piece, i = 4 and o = 5, that is 9, 5,
            // 10 and 6, 10, 5.
            const unsigned short piece[6] = {
                static_cast<unsigned short>(o + 4), o,
                static_cast<unsigned short>(o + 5), static_cast<unsigned short>(o + 1),
                static_cast<unsigned short>(o + 5), o};
            std::copy(piece, piece + 6, _slices->indices + i * 6);
        }
    }
    // Has to follow the change of mode, because the factor is worked out differently for a quad
    // and for slices.
    updateStretchFactor();
    updatePoly();
    updateColor();
}

Rect Sprite::getCenterRectNormalized() const
{
    const Rect& c = _centerRectNormalized;
    // The same subtraction as in the setter converts back to a rectangle measured from the top.
    return Rect(c.origin.x, 1.0f - c.origin.y - c.size.height, c.size.width, c.size.height);
}

void Sprite::setCenterRect(const Rect& rectInPoints)
{
    if (_drawMode != DrawMode::QUAD && _drawMode != DrawMode::SLICE_9)
    {
        return;
    }
    // An empty texture rectangle has no centre to speak of (and nothing to divide by).
    if (_untrimmedSize.equals(Size::ZERO) || _rect.size.width == 0.0f || _rect.size.height == 0.0f)
    {
        return;
    }
    const float width = _rect.size.width;
    const float height = _rect.size.height;
    // The fractions are of the trimmed rectangle, not of the content size: x = 18 and width 45 in
    // a rectangle 90 wide become 0.2 and 0.5.
    setCenterRectNormalized(Rect(rectInPoints.origin.x / width, rectInPoints.origin.y / height,
                                 rectInPoints.size.width / width, rectInPoints.size.height / height));
}

Rect Sprite::getCenterRect() const
{
    const Rect normalized = getCenterRectNormalized();
    const float width = _rect.size.width;
    const float height = _rect.size.height;
    return Rect(normalized.origin.x * width, normalized.origin.y * height, normalized.size.width * width,
                normalized.size.height * height);
}

// ---------------------------------------------------------------------------------------------
// Frames

void Sprite::setSpriteFrameByName(const std::string& spriteFrameName)
{
    if (spriteFrameName.empty())
    {
        return;
    }
    // An unknown name leaves the current frame showing.
    if (SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName))
    {
        setSpriteFrame(frame);
    }
}

// Applies a frame in a fixed order: mode, offset, texture, rectangle, and only then polygon,
// anchor point and centre. A null frame changes nothing.
void Sprite::setSpriteFrame(SpriteFrame* spriteFrame)
{
    if (!spriteFrame)
    {
        return;
    }
    // Only the ownership depends on this test; the same frame set again is still applied in full.
    if (spriteFrame != _spriteFrame)
    {
        spriteFrame->retain();
        if (_spriteFrame)
        {
            _spriteFrame->release();
        }
        _spriteFrame = spriteFrame;
    }
    // A polygon sprite shown a plain frame draws that frame's quad, not the old mesh.
    if (_drawMode == DrawMode::POLYGON && !spriteFrame->hasPolygonInfo())
    {
        _drawMode = DrawMode::QUAD;
    }
    // Comes before the rectangle, whose geometry pass already uses the offset.
    _unflippedOffset = spriteFrame->getOffset();
    Texture2D* texture = spriteFrame->getTexture();
    if (texture != _texture)
    {
        setTexture(texture);
    }
    _rectRotated = spriteFrame->isRotated();
    setTextureRectRotated(spriteFrame->getRect(), _rectRotated, spriteFrame->getUntrimmedSize());

    if (spriteFrame->hasPolygonInfo())
    {
        // Taken after the rectangle, since updatePoly may have put a plain quad into _polygon.
        _polygon = spriteFrame->getPolygonInfo();
        _drawMode = DrawMode::POLYGON;
        // The frame's mesh comes unflipped while the sprite's flags are already set, so each
        // active flip is applied once to the new vertices.
        if (_flippedX)
        {
            applyFlipX();
        }
        if (_flippedY)
        {
            applyFlipY();
        }
        // The new mesh brings its own vertex colours, which have to give way to the sprite's.
        updateColor();
    }
    if (spriteFrame->hasAnchorPoint())
    {
        setAnchorPoint(spriteFrame->getAnchorPoint());
    }
    if (spriteFrame->hasCenterRect())
    {
        // Has no effect on a polygon or batched sprite. A frame without a centre rectangle leaves
        // the sprite's earlier one in force.
        setCenterRect(spriteFrame->getCenterRect());
    }
}

void Sprite::setSpriteFrameAlias(SpriteFrame* spriteFrame)
{
    setSpriteFrame(spriteFrame);
}

SpriteFrame* Sprite::getSpriteFrame() const
{
    if (_spriteFrame)
    {
        return _spriteFrame;
    }
    const float scale = contentScaleFactor();
    // With no frame set, one is built from the current state on each call and not kept. The values
    // are scaled from points to pixels for it.
    return SpriteFrame::createWithTexture(_texture,
                                          Rect(_rect.origin.x * scale, _rect.origin.y * scale,
                                               _rect.size.width * scale, _rect.size.height * scale),
                                          _rectRotated,
                                          Vec2(_unflippedOffset.x * scale, _unflippedOffset.y * scale),
                                          Size(_untrimmedSize.width * scale, _untrimmedSize.height * scale));
}

SpriteFrame* Sprite::getSpriteFrameAliasA() const
{
    return getSpriteFrame();
}

SpriteFrame* Sprite::getSpriteFrameAliasB() const
{
    return getSpriteFrame();
}

// Compares what is shown, not the frame object: two frames with equal rectangle, texture name and
// offset both count as displayed. Rotation and untrimmed size are not compared.
bool Sprite::isFrameDisplayed(SpriteFrame* spriteFrame) const
{
    if (!spriteFrame)
    {
        return false;
    }
    const Texture2D* frameTexture = spriteFrame->getTexture();
    const GLuint frameName = frameTexture ? frameTexture->getName() : 0;
    const GLuint ownName = _texture ? _texture->getName() : 0;
    return spriteFrame->getRect().equals(_rect) && frameName == ownName &&
           spriteFrame->getOffset().equals(_unflippedOffset);
}

void Sprite::setDisplayFrameWithAnimationName(const std::string& animationName, ssize_t frameIndex)
{
    if (animationName.empty())
    {
        return;
    }
    Animation* animation = AnimationCache::getInstance()->getAnimation(animationName);
    if (!animation)
    {
        log("Sprite: no animation named '%s'", animationName.c_str());
        return;
    }
    const RefVector<AnimationFrame*>& frames = animation->getFrames();
    // Valid indices run from 0 to size - 1; anything else is logged and the current frame stays.
    if (frameIndex < 0 || frameIndex >= frames.size())
    {
        log("Sprite: the animation '%s' has no frame %zd", animationName.c_str(), frameIndex);
        return;
    }
    setSpriteFrame(frames.at(frameIndex)->getSpriteFrame());
}

// ---------------------------------------------------------------------------------------------
// Flipping

void Sprite::setFlippedX(bool flippedX)
{
    // Acting only on a change matters for polygons: their vertices are mirrored in place, and a
    // second mirroring would undo the first.
    if (_flippedX != flippedX)
    {
        _flippedX = flippedX;
        applyFlipX();
    }
}

void Sprite::applyFlipX()
{
    applyFlip(&Vec3::x, _contentSize.width);
}

void Sprite::applyFlipY()
{
    applyFlip(&Vec3::y, _contentSize.height);
}

// The member pointer picks the coordinate, so one routine serves both axes. The matching flag must
// already hold its new value, as the rebuilding branches read it.
void Sprite::applyFlip(float Vec3::*axis, float extent)
{
    if (_drawMode == DrawMode::BATCHED_QUAD)
    {
        // The offset of a trimmed frame mirrors with the flip: recomputed here, the batch node
        // places the quad with it at its next update.
        setVertexCoords(_rect, &_quad);
    }
    else if (_drawMode == DrawMode::POLYGON)
    {
        // A polygon mirrors in place; every other mode rebuilds its geometry, which reads the flags.
        for (int i = 0; i < _polygon.triangles.vertCount; ++i)
        {
            float& coordinate = _polygon.triangles.verts[i].vertices.*axis;
            // In a content width of 100 a vertex at 30 moves to 70, and another flip brings it
            // back to 30.
            coordinate = extent - coordinate;
        }
    }
    else
    {
        updatePoly();
    }
}

// ---------------------------------------------------------------------------------------------
// Transform setters: the node's, then the batched quad is due for an update.

void Sprite::setScaleX(float scaleX)
{
    Node::setScaleX(scaleX);
    // Follows the node's setter here and in the setters below, so the mark is made once the new
    // value is in place.
    markTransformChanged();
}

void Sprite::setScaleY(float scaleY)
{
    Node::setScaleY(scaleY);
    markTransformChanged();
}

void Sprite::setScale(float scale)
{
    Node::setScale(scale);
    markTransformChanged();
}

void Sprite::setScaleXY(float scaleX, float scaleY)
{
    Node::setScaleXY(scaleX, scaleY);
    markTransformChanged();
}

void Sprite::setPosition(const Vec2& position)
{
    Node::setPosition(position);
    markTransformChanged();
}

void Sprite::setPositionXY(float x, float y)
{
    Node::setPositionXY(x, y);
    markTransformChanged();
}

void Sprite::setPositionZ(float positionZ)
{
    Node::setPositionZ(positionZ);
    markTransformChanged();
}

void Sprite::setSkewX(float skewX)
{
    Node::setSkewX(skewX);
    markTransformChanged();
}

void Sprite::setSkewY(float skewY)
{
    Node::setSkewY(skewY);
    markTransformChanged();
}

void Sprite::setAnchorPoint(const Vec2& anchorPoint)
{
    Node::setAnchorPoint(anchorPoint);
    markTransformChanged();
}

void Sprite::setVisible(bool visible)
{
    Node::setVisible(visible);
    // Visibility matters to a batched quad as well: updateTransform collapses the quad of a hidden
    // sprite.
    markTransformChanged();
}

void Sprite::setRotation(float rotation)
{
    Node::setRotation(rotation);
    markTransformChanged();
}

void Sprite::setRotationSkewX(float rotationX)
{
    Node::setRotationSkewX(rotationX);
    markTransformChanged();
}

void Sprite::setRotationSkewY(float rotationY)
{
    Node::setRotationSkewY(rotationY);
    markTransformChanged();
}

void Sprite::setIgnoreAnchorPointForPosition(bool ignore)
{
    Node::setIgnoreAnchorPointForPosition(ignore);
}

// ---------------------------------------------------------------------------------------------
// Children and batching

bool Sprite::acceptsBatchedChild(Node* child, const char* caller) const
{
    // _batchNode must be set, which the callers have tested. The checks come before anything is
    // appended, so a refused child leaves both the batch node and the child list untouched.
    auto* sprite = dynamic_cast<Sprite*>(child);
    if (!sprite)
    {
        log("Sprite::%s: a batched sprite takes only sprites as children; ignored", caller);
        return false;
    }
    if (!canAdopt(child, caller))
    {
        return false;
    }
    return _batchNode->acceptsSprite(sprite, caller);
}

void Sprite::addChildWithTag(Node* child, int localZOrder, int tag)
{
    if (!child)
    {
        return;
    }
    if (_drawMode == DrawMode::BATCHED_QUAD && _batchNode)
    {
        if (!acceptsBatchedChild(child, "addChildWithTag"))
        {
            return;
        }
        // The cast is sound because acceptsBatchedChild has just proved the type.
        _batchNode->appendSprite(static_cast<Sprite*>(child));
        if (!_reorderChildDirty)
        {
            // The atlas order now has to be worked out again. A flag already set means that the
            // sprites above were marked with it.
            setReorderChildDirtyRecursively();
        }
    }
    Node::addChildWithTag(child, localZOrder, tag);
}

void Sprite::addChildWithName(Node* child, int localZOrder, const std::string& name)
{
    if (!child)
    {
        return;
    }
    if (_drawMode == DrawMode::BATCHED_QUAD && _batchNode)
    {
        if (!acceptsBatchedChild(child, "addChildWithName"))
        {
            return;
        }
        // Follows the same order as addChildWithTag: check, append to the batch node, mark for
        // sorting, then join the node tree.
        _batchNode->appendSprite(static_cast<Sprite*>(child));
        if (!_reorderChildDirty)
        {
            setReorderChildDirtyRecursively();
        }
    }
    Node::addChildWithName(child, localZOrder, name);
}

void Sprite::removeChild(Node* child, bool cleanup)
{
    // The lookup makes sure that a node which is not a child here is not taken out of the batch.
    if (_drawMode == DrawMode::BATCHED_QUAD && _batchNode && child && _children.getIndex(child) != -1)
    {
        if (auto* sprite = dynamic_cast<Sprite*>(child))
        {
            // Done while the child list still refers to the sprite; Node::removeChild comes last.
            _batchNode->detachSprite(sprite);
        }
    }
    Node::removeChild(child, cleanup);
}

void Sprite::removeAllChildrenWithCleanup(bool cleanup)
{
    if (_drawMode == DrawMode::BATCHED_QUAD && _batchNode)
    {
        // The sprites leave the batch first, while _children can still be walked; the call below
        // then empties the list.
        for (Node* child : _children)
        {
            if (auto* sprite = dynamic_cast<Sprite*>(child))
            {
                _batchNode->detachSprite(sprite);
            }
        }
    }
    Node::removeAllChildrenWithCleanup(cleanup);
}

void Sprite::reorderChild(Node* child, int localZOrder)
{
    if (!child)
    {
        return;
    }
    if (_drawMode == DrawMode::BATCHED_QUAD && _batchNode && !_reorderChildDirty)
    {
        setReorderChildDirtyRecursively();
        // Set separately because the upward marking stops below the batch node.
        _batchNode->_reorderChildDirty = true;
    }
    Node::reorderChild(child, localZOrder);
}

void Sprite::sortAllChildren()
{
    if (!_reorderChildDirty)
    {
        return;
    }
    sortNodes(_children);
    if (_drawMode == DrawMode::BATCHED_QUAD)
    {
        // In a batch the order of the whole subtree matters, so the sort goes on downwards through
        // the children.
        for (Node* child : _children)
        {
            child->sortAllChildren();
        }
    }
    _reorderChildDirty = false;
}

void Sprite::setReorderChildDirtyRecursively()
{
    // Also ends the upward walk early: a sprite already marked has passed the mark on to the
    // sprites above it.
    if (_reorderChildDirty)
    {
        return;
    }
    _reorderChildDirty = true;
    Node* node = _parent;
    while (node && node != _batchNode)
    {
        auto* sprite = dynamic_cast<Sprite*>(node);
        // A parent that is no sprite ends the chain, even if sprites lie above it.
        if (!sprite)
        {
            break;
        }
        sprite->setReorderChildDirtyRecursively();
        node = node->getParent();
    }
}

void Sprite::setDirtyRecursively(bool value)
{
    _recursiveDirty = value;
    setDirty(value);
    // A child's quad is placed with this sprite's _transformToBatch, so the children have to be
    // rebuilt along with it.
    for (Node* child : _children)
    {
        if (auto* sprite = dynamic_cast<Sprite*>(child))
        {
            sprite->setDirtyRecursively(true);
        }
    }
}

SpriteBatchNode* Sprite::getBatchNode() const
{
    return _batchNode;
}

// Switches between drawing through a batch and drawing alone. Null also serves as the reset at the
// end of initialisation.
void Sprite::setBatchNode(SpriteBatchNode* batchNode)
{
    _batchNode = batchNode;
    if (batchNode)
    {
        _drawMode = DrawMode::BATCHED_QUAD;
        // A neutral value until updateTransform computes the real one.
        _transformToBatch = Mat4::IDENTITY;
        _textureAtlas = batchNode->getTextureAtlas();
        return;
    }
    // Slices survive the reset, while a polygon or batched sprite falls back to the plain quad.
    if (_drawMode != DrawMode::SLICE_9)
    {
        _drawMode = DrawMode::QUAD;
    }
    _atlasIndex = INDEX_NOT_INITIALIZED;
    _textureAtlas = nullptr;
    _recursiveDirty = false;
    setDirty(false);
    // In a batch the corners were in the batch node's space; here they return to the sprite's own
    // space.
    const float x1 = _offsetPosition.x;
    const float y1 = _offsetPosition.y;
    setQuadPositions(_quad, x1, y1, x1 + _rect.size.width, y1 + _rect.size.height);
}

void Sprite::updateTransform()
{
    // A clean sprite keeps its atlas quad. Parents have to be updated before their children,
    // because a child multiplies by the parent's _transformToBatch and reads its
    // _hiddenByAncestor.
    if (isDirty())
    {
        // A letter whose quad a label inserted may sit below a node that is no sprite.
        auto* parentSprite = _parent && _parent != _batchNode ? dynamic_cast<Sprite*>(_parent) : nullptr;
        if (!_visible || (parentSprite && parentSprite->_hiddenByAncestor))
        {
            // Four corners at one point cover no area, so nothing is drawn while the sprite keeps
            // its atlas slot. The flag below hides its child sprites in the same way.
            _quad.bl.vertices = _quad.br.vertices = _quad.tl.vertices = _quad.tr.vertices = Vec3();
            _hiddenByAncestor = true;
        }
        else
        {
            _hiddenByAncestor = false;
            if (!parentSprite)
            {
                // Directly below the batch node, or below a node that is no sprite, the node's own
                // transform is enough.
                _transformToBatch = getNodeToParentTransform();
            }
            else
            {
                _transformToBatch = parentSprite->_transformToBatch * getNodeToParentTransform();
            }
            // The matrix is stored by columns, with the translation in elements 12 and 13. With
            // m[12] = 50, a horizontal scale of 2 and no rotation, a corner at x = 10 lands at 70.
            const float* m = _transformToBatch.m;
            const float x1 = _offsetPosition.x;
            const float y1 = _offsetPosition.y;
            const float x2 = x1 + _rect.size.width;
            const float y2 = y1 + _rect.size.height;
            const float z = _positionZ;
            auto corner = [m, z](float px, float py)
            { return Vec3(m[12] + px * m[0] + py * m[4], m[13] + px * m[1] + py * m[5], z); };
            _quad.bl.vertices = corner(x1, y1);
            _quad.br.vertices = corner(x2, y1);
            _quad.tl.vertices = corner(x1, y2);
            _quad.tr.vertices = corner(x2, y2);
            // Flips and new rectangles of a batched sprite may only have marked it dirty, so the
            // texture coordinates are refreshed along with the positions.
            setTextureCoords(_rect);
        }
        if (_textureAtlas)
        {
            _textureAtlas->updateQuad(&_quad, _atlasIndex);
        }
        _recursiveDirty = false;
        setDirty(false);
    }
    Node::updateTransform();
}

// ---------------------------------------------------------------------------------------------
// Drawing

void Sprite::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (!_texture)
    {
        return;
    }
    Camera* camera = Camera::getVisitingCamera();
    if (!camera)
    {
        // Without a visiting camera there is nothing to test against, so the sprite counts as
        // visible.
        _insideBounds = true;
    }
    else if (camera == Camera::getDefaultCamera())
    {
        // For the default camera the last answer is reused until the sprite or the view has moved,
        // which spares still sprites the test.
        if ((flags & FLAGS_TRANSFORM_DIRTY) || camera->isViewProjectionUpdated())
        {
            _insideBounds = renderer->checkVisibility(transform, _contentSize);
        }
    }
    else
    {
        // With another camera the stored answer may belong to a different view, so the test runs
        // on each draw.
        _insideBounds = renderer->checkVisibility(transform, _contentSize);
    }
    if (_insideBounds)
    {
        _trianglesCommand.initWithTexture(_globalZOrder, _texture, _glProgramState, _blendFunc,
                                          _polygon.triangles, transform, flags);
        // The renderer receives the address of a member, so the sprite must outlive the processing
        // of the command.
        renderer->addCommand(&_trianglesCommand);
    }
}

std::string Sprite::getDescription() const
{
    // setTexture leaves _texture alone while batched, so the batch node's texture is the one in
    // use. A missing texture is printed as 0.
    const Texture2D* texture =
        _drawMode == DrawMode::BATCHED_QUAD && _batchNode ? _batchNode->getTexture() : _texture;
    return formatString("<Sprite | Tag = %d, TextureID = %d>", _tag,
                        texture ? static_cast<int>(texture->getName()) : 0);
}
} // namespace kite
