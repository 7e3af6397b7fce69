// Progress timers: the radial sweep and the bar cut from the sprite's quad, their colours, and their
// draw from client memory.
#include "kite/scene/sprites/ProgressTimer.h"

#include "kite/director/Director.h"
#include "kite/core/Log.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/scene/sprites/Sprite.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <new>

namespace kite
{
namespace
{
// Shows part of a sprite, either as a clockwise sweep around a midpoint or as a growing bar.
// Shapes are worked out in a unit square, with (0, 0) at the bottom left and (1, 1) at the top
// right, and then mapped onto the sprite's quad for positions and texture coordinates. A change of
// percentage rebuilds the vertex buffer through updateProgress; draw only queues a command, and
// onDraw later sends the buffer to GL. The sprite supplies colour, texture and blending, while a
// missing buffer simply means nothing is drawn.
constexpr float kTwoPi = 6.2831855f;
} // namespace

ProgressTimer* ProgressTimer::create(Sprite* sprite)
{
    if (!sprite)
    {
        log("ProgressTimer::create: no sprite to show");
        return nullptr;
    }
    auto* timer = new (std::nothrow) ProgressTimer();
    if (timer && timer->initWithSprite(sprite))
    {
        timer->autorelease();
        return timer;
    }
    delete timer;
    return nullptr;
}

ProgressTimer::~ProgressTimer()
{
    // The buffer comes from calloc, so it goes back through free.
    std::free(_vertexData);
    if (_sprite)
    {
        _sprite->release();
    }
}

bool ProgressTimer::initWithSprite(Sprite* sprite)
{
    if (!sprite)
    {
        return false;
    }
    // No sprite is set yet, so this stores the value without building vertices. The buffer stays
    // empty after init until a percentage other than 0 arrives.
    setPercentage(0.0f);
    resizeVertexData(0);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    _type = Type::RADIAL;
    _reverseDirection = false;
    setMidpoint(Vec2(0.5f, 0.5f));
    setBarChangeRate(Vec2(1.0f, 1.0f));
    setSprite(sprite);
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramNameAndTexture(
        GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR, sprite->getTexture()));
    // The command calls back without arguments, so draw leaves the transform and flags in members
    // for it.
    _customCommand.func = [this] { onDraw(_drawTransform, _drawFlags); };
    return true;
}

void ProgressTimer::setSprite(Sprite* sprite)
{
    if (!sprite || sprite == _sprite)
    {
        return;
    }
    // Retained before the old sprite is released, in case the old one held the last reference to
    // the new one.
    sprite->retain();
    if (_sprite)
    {
        _sprite->release();
    }
    _sprite = sprite;
    setContentSize(sprite->getContentSize());
    if (_vertexData)
    {
        // Dropping the buffer forces a full rebuild. With an unchanged vertex count, updateRadial
        // would rewrite only the last vertex and leave the others with the old sprite's texture
        // coordinates.
        resizeVertexData(0);
        updateProgress();
    }
}

void ProgressTimer::setPercentage(float percentage)
{
    if (percentage == _percentage)
    {
        return;
    }
    // Values outside the range end up at 0 or 100, so alpha in the update methods stays within 0
    // to 1.
    _percentage = std::clamp(percentage, 0.0f, 100.0f);
    updateProgress();
}

void ProgressTimer::setMidpoint(const Vec2& midpoint)
{
    // Keeps the midpoint inside the unit square, where both shapes expect it.
    _midpoint = Vec2(std::clamp(midpoint.x, 0.0f, 1.0f), std::clamp(midpoint.y, 0.0f, 1.0f));
}

void ProgressTimer::setType(Type type)
{
    if (type == _type)
    {
        return;
    }
    // The two shapes differ in vertex count and order, and updateBar reuses whatever buffer it
    // finds, so a radial one must not survive the switch. The new shape is built by the next
    // updateProgress.
    resizeVertexData(0);
    _type = type;
}

void ProgressTimer::setAnchorPoint(const Vec2& anchorPoint)
{
    Node::setAnchorPoint(anchorPoint);
}

uint8_t ProgressTimer::getOpacity() const
{
    // The sprite holds the real value; the node's own is a fallback for a timer without one.
    return _sprite ? _sprite->getOpacity() : Node::getOpacity();
}

void ProgressTimer::setOpacity(uint8_t opacity)
{
    if (_sprite)
    {
        _sprite->setOpacity(opacity);
    }
    // The vertices carry copies of the sprite's colour, so they have to be refreshed after the
    // sprite changes.
    updateColor();
}

const Color3B& ProgressTimer::getColor() const
{
    return _sprite ? _sprite->getColor() : Node::getColor();
}

void ProgressTimer::setColor(const Color3B& color)
{
    if (_sprite)
    {
        _sprite->setColor(color);
    }
    updateColor();
}

void ProgressTimer::updateColor()
{
    if (!_sprite || !_vertexData)
    {
        return;
    }
    // One corner's colour is used for the whole shape, so a sprite with differently coloured
    // corners shows the top left one throughout.
    const Color4B color = _sprite->getQuad().tl.colors;
    for (int i = 0; i < _vertexDataCount; ++i)
    {
        _vertexData[i].colors = color;
    }
}

bool ProgressTimer::resizeVertexData(int count)
{
    // Old contents are not carried over. After a failed allocation the pointer is null and the
    // count 0, which the drawing methods take as nothing to draw.
    std::free(_vertexData);
    _vertexData = nullptr;
    _vertexDataCount = 0;
    if (count == 0)
    {
        return true;
    }
    _vertexData = static_cast<V2F_C4B_T2F*>(std::calloc(static_cast<size_t>(count), sizeof(V2F_C4B_T2F)));
    if (!_vertexData)
    {
        log("ProgressTimer: no memory for %d vertices", count);
        return false;
    }
    _vertexDataCount = count;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Geometry

Tex2F ProgressTimer::alphaPointToTexCoord(const Vec2& alpha) const
{
    if (!_sprite)
    {
        return Tex2F(0.0f, 0.0f);
    }
    const V3F_C4B_T2F_Quad& quad = _sprite->getQuad();
    const Vec2 min(quad.bl.texCoords.u, quad.bl.texCoords.v);
    const Vec2 max(quad.tr.texCoords.u, quad.tr.texCoords.v);
    // A frame stored rotated runs its x along the texture's y.
    const Vec2 a = _sprite->isTextureRectRotated() ? Vec2(alpha.y, alpha.x) : alpha;
    // Blends linearly between the bottom left and top right corners, which also works when v runs
    // downwards. With u from 0.2 to 0.6, an x of 0.25 gives 0.2 * 0.75 + 0.6 * 0.25 = 0.3.
    return Tex2F(min.x * (1.0f - a.x) + max.x * a.x, min.y * (1.0f - a.y) + max.y * a.y);
}

Vec2 ProgressTimer::alphaPointToVertex(const Vec2& alpha) const
{
    if (!_sprite)
    {
        return Vec2(0.0f, 0.0f);
    }
    const V3F_C4B_T2F_Quad& quad = _sprite->getQuad();
    const Vec2 min(quad.bl.vertices.x, quad.bl.vertices.y);
    const Vec2 max(quad.tr.vertices.x, quad.tr.vertices.y);
    return Vec2(min.x * (1.0f - alpha.x) + max.x * alpha.x, min.y * (1.0f - alpha.y) + max.y * alpha.y);
}

Vec2 ProgressTimer::radialBoundaryCorner(int index)
{
    if (index < 0 || index > 3)
    {
        return Vec2(0.0f, 0.0f);
    }
    constexpr unsigned kCornerBits = 0x4b;
    // Each corner takes two bits, x above y. 0x4b is 01 00 10 11 in binary, so from the low end
    // indices 0 to 3 give (1, 1), (1, 0), (0, 0) and (0, 1): clockwise from the top right.
    return Vec2(static_cast<float>((kCornerBits >> (2 * index + 1)) & 1),
                static_cast<float>((kCornerBits >> (2 * index)) & 1));
}

void ProgressTimer::updateProgress()
{
    switch (_type)
    {
    case Type::RADIAL:
        updateRadial();
        break;
    case Type::BAR:
        updateBar();
        break;
    }
}

void ProgressTimer::updateRadial()
{
    if (!_sprite)
    {
        return;
    }
    const float alpha = _percentage / 100.0f;
    // Positive angles turn counterclockwise, so a clockwise sweep takes what is left of the
    // circle. At 25 percent this is 270 degrees, which puts the point at three o'clock.
    const float angle = kTwoPi * (1.0f - alpha);
    const Vec2 topMid(_midpoint.x, 1.0f);
    const Vec2 percentagePoint = topMid.rotateByAngle(_midpoint, angle);

    int index = 0;
    Vec2 hit;
    // At 0 and 100 percent the ray points at twelve o'clock alike, so the edge search couldn't
    // tell them apart. The index does: 0 gives a fan without area, 4 one with all four corners.
    if (alpha == 0.0f)
    {
        hit = topMid;
        index = 0;
    }
    else if (alpha == 1.0f)
    {
        hit = topMid;
        index = 4;
    }
    else
    {
        float minT = FLT_MAX;
        for (int i = 0; i <= 4; ++i)
        {
            // Edge i runs from corner i back to the corner before it: 1 is the right edge, 2 the
            // bottom, 3 the left. Adding 3 instead of subtracting 1 keeps the remainder from going
            // negative at i = 0.
            const int previous = (i + 3) % 4;
            Vec2 edgeA = radialBoundaryCorner(i % 4);
            Vec2 edgeB = radialBoundaryCorner(previous);
            // The top edge is split at twelve o'clock: it is the first and the last edge.
            if (i == 0)
            {
                // Measured from the top right corner: with a midpoint x of 0.3 the end lies at 1 -
                // 0.7 = 0.3, straight above the midpoint. Edge 0 is thus the part right of it, and
                // edge 4 the part left of it.
                edgeB = edgeA + (edgeB - edgeA) * (1.0f - _midpoint.x);
            }
            else if (i == 4)
            {
                edgeA = edgeA + (edgeB - edgeA) * (1.0f - _midpoint.x);
            }
            float s = 0.0f;
            float t = 0.0f;
            if (Vec2::isLineIntersect(edgeA, edgeB, _midpoint, percentagePoint, &s, &t))
            {
                // Both halves of the top lie on one line, so only s tells which half was hit. The
                // other edges need no such test, as the nearest crossing ahead of the midpoint
                // decides between them.
                if ((i == 0 || i == 4) && !(s >= 0.0f && s <= 1.0f))
                {
                    continue;
                }
                // A negative t is a crossing behind the midpoint, on the far side of the sweep.
                if (t >= 0.0f && t < minT)
                {
                    minT = t;
                    index = i;
                }
            }
        }
        hit = _midpoint + (percentagePoint - _midpoint) * minT;
    }

    // The fan holds the midpoint, the top point, the corners already passed and the hit. At 25
    // percent with a centred midpoint, the hit (1, 0.5) is on edge 1, giving 4 vertices with
    // corner (1, 1) between top and hit.
    const int count = index + 3;
    // An equal count means the hit is still on the same edge, so the passed corners are the same
    // and just the last vertex moves.
    bool sameCount = count == _vertexDataCount;
    if (!sameCount)
    {
        if (!resizeVertexData(count))
        {
            return;
        }
    }
    // A new buffer is zero-filled, which would be fully transparent, so the colours go in after
    // the resize.
    updateColor();
    if (!sameCount)
    {
        _vertexData[0].texCoords = alphaPointToTexCoord(_midpoint);
        _vertexData[0].vertices = alphaPointToVertex(_midpoint);
        _vertexData[1].texCoords = alphaPointToTexCoord(topMid);
        _vertexData[1].vertices = alphaPointToVertex(topMid);
        for (int i = 0; i < index; ++i)
        {
            const Vec2 corner = radialBoundaryCorner(i);
            _vertexData[i + 2].texCoords = alphaPointToTexCoord(corner);
            _vertexData[i + 2].vertices = alphaPointToVertex(corner);
        }
    }
    _vertexData[count - 1].texCoords = alphaPointToTexCoord(hit);
    _vertexData[count - 1].vertices = alphaPointToVertex(hit);
}

void ProgressTimer::updateBar()
{
    if (!_sprite)
    {
        return;
    }
    const float alpha = _percentage / 100.0f;
    // Half the bar's size on each axis; a rate of 0 keeps that axis at full size. At 25 percent
    // with rate (1, 0) this is (0.125, 0.5), so a centred bar spans x from 0.375 to 0.625 and the
    // whole height.
    const Vec2 offset(((1.0f - _barChangeRate.x) + alpha * _barChangeRate.x) * 0.5f,
                      ((1.0f - _barChangeRate.y) + alpha * _barChangeRate.y) * 0.5f);
    Vec2 min = _midpoint - offset;
    Vec2 max = _midpoint + offset;
    // What grows past an edge is moved back inside.
    if (min.x < 0.0f)
    {
        max.x += -min.x;
        min.x = 0.0f;
    }
    if (max.x > 1.0f)
    {
        min.x -= max.x - 1.0f;
        max.x = 1.0f;
    }
    if (min.y < 0.0f)
    {
        max.y += -min.y;
        min.y = 0.0f;
    }
    if (max.y > 1.0f)
    {
        min.y -= max.y - 1.0f;
        max.y = 1.0f;
    }

    if (!_vertexData)
    {
        if (!resizeVertexData(4))
        {
            return;
        }
    }
    // Top left, bottom left, top right, bottom right: the order in which a triangle strip covers
    // the rectangle.
    const Vec2 corners[4] = {Vec2(min.x, max.y), Vec2(min.x, min.y), Vec2(max.x, max.y), Vec2(max.x, min.y)};
    for (int i = 0; i < 4; ++i)
    {
        _vertexData[i].texCoords = alphaPointToTexCoord(corners[i]);
        _vertexData[i].vertices = alphaPointToVertex(corners[i]);
    }
    updateColor();
}

// ---------------------------------------------------------------------------------------------
// Drawing

void ProgressTimer::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (!_vertexData || !_sprite)
    {
        return;
    }
    _customCommand.init(_globalZOrder, transform, flags);
    // Stored because the command runs later, when the renderer gets to it. The command is a member
    // of this node, so the node has to live until then.
    _drawTransform = transform;
    _drawFlags = flags;
    renderer->addCommand(&_customCommand);
}

void ProgressTimer::onDraw(const Mat4& transform, uint32_t /*flags*/)
{
    GLProgram* program = getGLProgram();
    // Checked again because the buffer may have been dropped since draw queued the command, for
    // example by setType.
    if (!program || !_sprite || !_vertexData)
    {
        return;
    }
    program->use();
    program->setBuiltinUniformsWithMatrix(transform);
    const BlendFunc& blend = _sprite->getBlendFunc();
    GLStateCache::blendFunc(blend.src, blend.dst);
    // From client memory: VAO 0 (enableVertexAttribs binds it) and no array buffer.
    GLStateCache::enableVertexAttribs(GLStateCache::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
    Texture2D* texture = _sprite->getTexture();
    GLStateCache::bindTexture2D(texture ? texture->getName() : 0);
    // With a buffer bound, GL would read the pointers below as offsets into it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    constexpr GLsizei stride = sizeof(V2F_C4B_T2F);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, stride,
                          &_vertexData[0].vertices);
    // Normalised, so a byte of 255 reaches the shader as 1.0.
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          &_vertexData[0].colors);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, stride,
                          &_vertexData[0].texCoords);
    // The fan turns around vertex 0, the midpoint that updateRadial puts first; the strip follows
    // the corner order of updateBar.
    glDrawArrays(_type == Type::RADIAL ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP, 0, _vertexDataCount);

    Renderer* renderer = Director::getInstance()->getRenderer();
    // This draw goes straight to GL, so it adds its own batch and vertices to the renderer's
    // counts.
    renderer->addDrawnBatches(1);
    renderer->addDrawnVertices(_vertexDataCount);
}
} // namespace kite
