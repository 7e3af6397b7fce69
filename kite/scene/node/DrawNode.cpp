// The draw node: polygon fans with mitred outlines, lines and points, uploaded only when they change
// and drawn with one call per kind.
#include "kite/scene/node/DrawNode.h"

#include "kite/core/Configuration.h"
#include "kite/director/Director.h"
#include "kite/core/Log.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Renderer.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

namespace kite
{
namespace
{
// Collects geometry in three growable CPU arrays (triangles, lines, points), each with its own
// vertex buffer, count and dirty flag. The drawing methods append vertices and mark their array
// dirty; draw queues a command for each array that is not empty; when the renderer runs the
// command, the matching onDraw method uploads the array if dirty and issues one GL call. Shapes
// accumulate until clear. init must run first, since it creates the GL buffers that those methods
// bind.
constexpr GLsizei kStride = sizeof(V2F_C4B_T2F);

// The pointers are byte offsets into whichever buffer is bound to GL_ARRAY_BUFFER, so the caller
// binds that first. Colour bytes are normalised, so 255 reaches the shader as 1.0.
void setVertexAttribPointers()
{
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, kStride,
                          reinterpret_cast<const void*>(offsetof(V2F_C4B_T2F, vertices)));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, kStride,
                          reinterpret_cast<const void*>(offsetof(V2F_C4B_T2F, colors)));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, kStride,
                          reinterpret_cast<const void*>(offsetof(V2F_C4B_T2F, texCoords)));
}

GLsizeiptr bufferBytes(int capacity)
{
    return static_cast<GLsizeiptr>(static_cast<size_t>(capacity) * sizeof(V2F_C4B_T2F));
}

// Grows a vertex buffer so that `count` more vertices fit: by doubling, or by the request when larger.
// False (buffer untouched) when the memory cannot be had.
bool growBuffer(V2F_C4B_T2F*& buffer, int& capacity, int used, int count)
{
    if (count < 0)
    {
        return false;
    }
    // Widened so that the sum cannot overflow int.
    if (static_cast<long long>(used) + count <= capacity)
    {
        return true;
    }
    // Enough in either case because used never exceeds capacity: 512 with 12 more wanted becomes
    // 1024, 512 with 2000 more becomes 2512, and an empty buffer gets exactly the request.
    const long long grown = static_cast<long long>(capacity) + std::max(capacity, count);
    if (grown > INT_MAX / static_cast<long long>(sizeof(V2F_C4B_T2F)))
    {
        log("DrawNode: %d more vertices would overflow the buffer", count);
        return false;
    }
    // Kept in a separate pointer because a failed realloc returns null and leaves the old block
    // allocated; assigning it straight to buffer would lose that block.
    auto* bigger =
        static_cast<V2F_C4B_T2F*>(std::realloc(buffer, static_cast<size_t>(grown) * sizeof(V2F_C4B_T2F)));
    if (!bigger)
    {
        log("DrawNode: cannot grow a vertex buffer to %lld vertices", grown);
        return false;
    }
    buffer = bigger;
    capacity = static_cast<int>(grown);
    return true;
}

void countDraw(int elements)
{
    Renderer* renderer = Director::getInstance()->getRenderer();
    renderer->addDrawnBatches(1);
    renderer->addDrawnVertices(elements);
}

// The current program's "u_alpha": the node's displayed opacity, looked up by name on each draw.
void setAlpha(GLProgram* program, uint8_t displayedOpacity)
{
    program->setUniform1f(program->getUniformLocation("u_alpha"),
                          static_cast<float>(displayedOpacity) / 255.0f);
}

// The unit normal of the edge from a to b (its direction turned a quarter counter-clockwise); false
// when the edge has no length to turn.
bool edgeNormal(const Vec2& a, const Vec2& b, Vec2& normal)
{
    const Vec2 d = b - a;
    // Tested before normalising, which has no meaningful result for a zero vector. An edge of (3,
    // 0) turns into (0, 3) and then (0, 1).
    if (std::sqrt(d.x * d.x + d.y * d.y) < MATH_TOLERANCE)
    {
        return false;
    }
    normal = Vec2(-d.y, d.x);
    normal.normalize();
    return true;
}
} // namespace

DrawNode* DrawNode::create(float defaultLineWidth)
{
    auto* node = new (std::nothrow) DrawNode(defaultLineWidth);
    if (node && node->init())
    {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

// The callbacks are bound once and capture this, so they read the transform from the members when
// the renderer runs them, not when they are queued. The node must outlive any queued command.
DrawNode::DrawNode(float lineWidth) : _lineWidth(lineWidth), _defaultLineWidth(lineWidth)
{
    _customCommand.func = [this] { onDraw(_drawTransform, _drawFlags); };
    _customCommandGLPoint.func = [this] { onDrawGLPoint(_drawTransform, _drawFlags); };
    _customCommandGLLine.func = [this] { onDrawGLLine(_drawTransform, _drawFlags); };
}

DrawNode::~DrawNode()
{
    std::free(_buffer);
    std::free(_bufferGLPoint);
    std::free(_bufferGLLine);
    _buffer = nullptr;
    _bufferGLPoint = nullptr;
    _bufferGLLine = nullptr;
    for (GLuint* vbo : {&_vbo, &_vboGLPoint, &_vboGLLine})
    {
        if (*vbo)
        {
            glDeleteBuffers(1, vbo);
            *vbo = 0;
        }
    }
    if (_vao || _vaoGLPoint || _vaoGLLine)
    {
        // Unbound through the cache before deletion, so the cache does not go on recording a
        // deleted array as the bound one.
        GLStateCache::bindVAO(0);
        for (GLuint* vao : {&_vao, &_vaoGLPoint, &_vaoGLLine})
        {
            if (*vao)
            {
                glDeleteVertexArraysOES(1, vao);
                *vao = 0;
            }
        }
    }
}

bool DrawNode::init()
{
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    setGLProgramState(
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR));
    // The CPU arrays are allocated before setupBuffer, which sizes the GL buffers from their
    // capacities. The dirty flags then make the first draw of each kind upload the real vertices.
    ensureCapacity(512);
    ensureCapacityGLPoint(64);
    ensureCapacityGLLine(256);
    setupBuffer();
    _dirty = true;
    _dirtyGLLine = true;
    _dirtyGLPoint = true;
    return true;
}

// The result of growBuffer is dropped here and in the two methods below, so a caller has to
// compare count and capacity again before writing.
void DrawNode::ensureCapacity(int count)
{
    growBuffer(_buffer, _bufferCapacity, _bufferCount, count);
}

void DrawNode::ensureCapacityGLPoint(int count)
{
    growBuffer(_bufferGLPoint, _bufferCapacityGLPoint, _bufferCountGLPoint, count);
}

void DrawNode::ensureCapacityGLLine(int count)
{
    growBuffer(_bufferGLLine, _bufferCapacityGLLine, _bufferCountGLLine, count);
}

void DrawNode::setupBuffer()
{
    struct Kind
    {
        GLuint* vao;
        GLuint* vbo;
        int capacity;
        const V2F_C4B_T2F* data;
    };
    // Copies the current pointers and capacities, so the table is good only within this call:
    // later growth may move the arrays.
    const Kind kinds[] = {{&_vao, &_vbo, _bufferCapacity, _buffer},
                          {&_vaoGLLine, &_vboGLLine, _bufferCapacityGLLine, _bufferGLLine},
                          {&_vaoGLPoint, &_vboGLPoint, _bufferCapacityGLPoint, _bufferGLPoint}};
    if (Configuration::getInstance()->supportsVertexArrayObject())
    {
        for (const Kind& kind : kinds)
        {
            glGenVertexArraysOES(1, kind.vao);
            // While the vertex array is bound it records the enabled attributes and the buffer
            // each one reads, so drawing later needs only this one bind.
            GLStateCache::bindVAO(*kind.vao);
            glGenBuffers(1, kind.vbo);
            glBindBuffer(GL_ARRAY_BUFFER, *kind.vbo);
            glBufferData(GL_ARRAY_BUFFER, bufferBytes(kind.capacity), kind.data, GL_STREAM_DRAW);
            glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION);
            glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR);
            glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_TEX_COORD);
            setVertexAttribPointers();
        }
        GLStateCache::bindVAO(0);
    }
    else
    {
        // Without vertex array objects there is nowhere to keep the attribute setup, so the onDraw
        // methods repeat it on each draw.
        for (const Kind& kind : kinds)
        {
            glGenBuffers(1, kind.vbo);
            glBindBuffer(GL_ARRAY_BUFFER, *kind.vbo);
            glBufferData(GL_ARRAY_BUFFER, bufferBytes(kind.capacity), kind.data, GL_STREAM_DRAW);
        }
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void DrawNode::drawPolygon(const Vec2* vertices, int count, const Color4F& fillColor, float borderWidth,
                           const Color4F& borderColor)
{
    if (!vertices || count < 3)
    {
        log("DrawNode: a polygon needs at least 3 points (got %d); nothing drawn", vertices ? count : 0);
        return;
    }
    const bool outline = borderColor.a > 0.0f && borderWidth > 0.0f;
    // The fill takes count - 2 triangles and the outline two per edge, together 3 * count - 2. A
    // square needs 3 * 10 = 30 vertices, 6 for the fill and 24 for the outline. This is an upper
    // bound, as skipped edges write nothing.
    const long long wanted = outline ? 3LL * (3LL * count - 2) : 3LL * (count - 2);
    if (wanted > INT_MAX)
    {
        log("DrawNode: a polygon of %d points is too large to draw", count);
        return;
    }
    ensureCapacity(static_cast<int>(wanted));
    // Growth may have failed; returning before the first write leaves the existing shapes as they
    // were.
    if (static_cast<long long>(_bufferCount) + wanted > _bufferCapacity)
    {
        return;
    }

    // Taken only after ensureCapacity, because realloc may have moved the array.
    V2F_C4B_T2F* out = _buffer + _bufferCount;
    const Color4B fill = Color4B::fromColor4F(fillColor);
    // A fan around point 0: a square gives triangles 0-1-2 and 0-2-3. It covers the shape exactly
    // when the polygon is convex.
    for (int i = 0; i < count - 2; ++i)
    {
        *out++ = {vertices[0], fill, Tex2F(0.0f, 0.0f)};
        *out++ = {vertices[i + 1], fill, Tex2F(0.0f, 0.0f)};
        *out++ = {vertices[i + 2], fill, Tex2F(0.0f, 0.0f)};
    }

    if (outline)
    {
        // Edge i runs from point i to point i + 1. An edge without length has no normal and draws
        // nothing; a corner takes its miter from the nearest edges on either side that have one.
        std::vector<Vec2> normals(static_cast<size_t>(count));
        std::vector<char> hasNormal(static_cast<size_t>(count));
        int edgesWithNormal = 0;
        for (int i = 0; i < count; ++i)
        {
            hasNormal[i] = edgeNormal(vertices[i], vertices[(i + 1) % count], normals[i]);
            edgesWithNormal += hasNormal[i] ? 1 : 0;
        }
        std::vector<Vec2> offsets(static_cast<size_t>(count));
        std::vector<char> mitred(static_cast<size_t>(count));
        // The check for at least one usable normal is what lets the two searches below end. If all
        // points coincide, no corner is computed and the outline stays empty.
        for (int i = 0; edgesWithNormal > 0 && i < count; ++i)
        {
            int prev = (i - 1 + count) % count;
            // Two coincident points both skip the empty edge between them and arrive at the same
            // pair of normals, so they get the same offset and the outline stays joined.
            while (!hasNormal[prev])
            {
                prev = (prev - 1 + count) % count;
            }
            int next = i;
            while (!hasNormal[next])
            {
                next = (next + 1) % count;
            }
            const Vec2& nPrev = normals[prev];
            const Vec2& nNext = normals[next];
            const float dot = nPrev.x * nNext.x + nPrev.y * nNext.y;
            // Scales the sum of the normals so that the corner lies one unit from both edges.
            // Normals (1, 0) and (0, 1) have dot 0 and give (1, 1); on a straight run dot is 1 and
            // the result is the normal itself. Opposite normals have dot -1, and zero times
            // infinity gives NaN, which the next test catches.
            offsets[i] = (nPrev + nNext) * (1.0f / (dot + 1.0f));
            // An edge that turns straight back has no miter: its corner is infinitely far out.
            mitred[i] = std::isfinite(offsets[i].x) && std::isfinite(offsets[i].y);
        }

        const Color4B border = Color4B::fromColor4F(borderColor);
        for (int i = 0; i < count; ++i)
        {
            const int j = (i + 1) % count;
            if (!hasNormal[i] || !mitred[i] || !mitred[j])
            {
                continue;
            }
            const Vec2& n = normals[i];
            // The offset is applied to both sides of the edge, so the outline is twice borderWidth
            // thick and centred on the polygon's path. At a right-angled corner with width 2 the
            // outer point is moved by (2, 2).
            const Vec2 inner0 = vertices[i] - offsets[i] * borderWidth;
            const Vec2 outer0 = vertices[i] + offsets[i] * borderWidth;
            const Vec2 inner1 = vertices[j] - offsets[j] * borderWidth;
            const Vec2 outer1 = vertices[j] + offsets[j] * borderWidth;
            // Runs from -n on the inner rim to n on the outer one, so the interpolated length is 1
            // at both rims and 0 along the path. The fill uses (0, 0) throughout.
            const Tex2F in(-n.x, -n.y);
            const Tex2F outside(n.x, n.y);
            *out++ = {inner0, border, in};
            *out++ = {inner1, border, in};
            *out++ = {outer1, border, outside};
            *out++ = {inner0, border, in};
            *out++ = {outer0, border, outside};
            *out++ = {outer1, border, outside};
        }
    }
    // Taken from the write position rather than from wanted, because edges may have been skipped.
    _bufferCount = static_cast<int>(out - _buffer);
    _dirty = true;
}

void DrawNode::drawLine(const Vec2& from, const Vec2& to, const Color4F& color)
{
    ensureCapacityGLLine(2);
    // When growth failed, the line is dropped and the earlier ones remain.
    if (_bufferCountGLLine + 2 > _bufferCapacityGLLine)
    {
        return;
    }
    const Color4B c = Color4B::fromColor4F(color);
    V2F_C4B_T2F* out = _bufferGLLine + _bufferCountGLLine;
    out[0] = {from, c, Tex2F(0.0f, 0.0f)};
    out[1] = {to, c, Tex2F(0.0f, 0.0f)};
    _bufferCountGLLine += 2;
    _dirtyGLLine = true;
}

// Only the counts are reset; the arrays keep their capacity, so refilling them to the same size
// allocates nothing. The line width also goes back to the one given at construction.
void DrawNode::clear()
{
    _bufferCount = 0;
    _dirty = true;
    _bufferCountGLLine = 0;
    _dirtyGLLine = true;
    _bufferCountGLPoint = 0;
    _dirtyGLPoint = true;
    _lineWidth = _defaultLineWidth;
}

// An isolated node starts from the identity matrix, so its ancestors' transforms do not move it;
// its own transform still belongs to Node::visit.
void DrawNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    Node::visit(renderer, _isolated ? Mat4::IDENTITY : parentTransform, parentFlags);
}

// Only queues work. The three callbacks share one stored transform, so the last value written
// before they run is the one they use. Empty kinds queue nothing, which also leaves their dirty
// flag set until there is something to upload.
void DrawNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    _drawTransform = transform;
    _drawFlags = flags;
    if (_bufferCount)
    {
        _customCommand.init(_globalZOrder, transform, flags);
        renderer->addCommand(&_customCommand);
    }
    if (_bufferCountGLPoint)
    {
        _customCommandGLPoint.init(_globalZOrder, transform, flags);
        renderer->addCommand(&_customCommandGLPoint);
    }
    if (_bufferCountGLLine)
    {
        _customCommandGLLine.init(_globalZOrder, transform, flags);
        renderer->addCommand(&_customCommandGLLine);
    }
}

void DrawNode::onDraw(const Mat4& transform, uint32_t /*flags*/)
{
    GLProgramState* state = getGLProgramState();
    if (!state)
    {
        return;
    }
    // Comes before setAlpha, which writes a uniform of the program this state puts to use.
    state->apply(transform);
    setAlpha(state->getGLProgram(), _displayedOpacity);
    GLStateCache::blendFunc(_blendFunc.src, _blendFunc.dst);
    if (_dirty)
    {
        glBindBuffer(GL_ARRAY_BUFFER, _vbo);
        // Uploads the whole capacity, not just the used part, so the GL buffer follows the array's
        // size after growth. The buffer name stays the same, so the recorded vertex array remains
        // valid.
        glBufferData(GL_ARRAY_BUFFER, bufferBytes(_bufferCapacity), _buffer, GL_STREAM_DRAW);
        _dirty = false;
    }
    if (_vao)
    {
        GLStateCache::bindVAO(_vao);
    }
    else
    {
        GLStateCache::enableVertexAttribs(GLStateCache::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
        glBindBuffer(GL_ARRAY_BUFFER, _vbo);
        setVertexAttribPointers();
    }
    glDrawArrays(GL_TRIANGLES, 0, _bufferCount);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Unbound so that attribute changes made by later drawing code are not recorded into this
    // node's vertex array.
    if (_vao)
    {
        GLStateCache::bindVAO(0);
    }
    countDraw(_bufferCount);
}

// Takes its program from the cache by name instead of from the node's program state, so a state
// set on the node affects the triangles but not the lines.
void DrawNode::onDrawGLLine(const Mat4& transform, uint32_t /*flags*/)
{
    GLProgram* program =
        GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR);
    program->use();
    program->setBuiltinUniformsWithMatrix(transform);
    setAlpha(program, _displayedOpacity);
    GLStateCache::blendFunc(_blendFunc.src, _blendFunc.dst);
    if (_dirtyGLLine)
    {
        glBindBuffer(GL_ARRAY_BUFFER, _vboGLLine);
        glBufferData(GL_ARRAY_BUFFER, bufferBytes(_bufferCapacityGLLine), _bufferGLLine, GL_STREAM_DRAW);
        _dirtyGLLine = false;
    }
    if (_vaoGLLine)
    {
        GLStateCache::bindVAO(_vaoGLLine);
    }
    else
    {
        GLStateCache::enableVertexAttribs(GLStateCache::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
        glBindBuffer(GL_ARRAY_BUFFER, _vboGLLine);
        setVertexAttribPointers();
    }
    // Line width is global GL state and is set on each draw, since other code may have changed it.
    // It applies to the whole batch: lines added under different widths all come out with the
    // current one. GL limits the widths it supports.
    glLineWidth(_lineWidth);
    glDrawArrays(GL_LINES, 0, _bufferCountGLLine);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (_vaoGLLine)
    {
        GLStateCache::bindVAO(0);
    }
    countDraw(_bufferCountGLLine);
}

// Follows the same steps as the lines but with a different cached program, and each vertex is a
// primitive of its own.
void DrawNode::onDrawGLPoint(const Mat4& transform, uint32_t /*flags*/)
{
    GLProgram* program =
        GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR_TEXASPOINTSIZE);
    program->use();
    program->setBuiltinUniformsWithMatrix(transform);
    setAlpha(program, _displayedOpacity);
    GLStateCache::blendFunc(_blendFunc.src, _blendFunc.dst);
    if (_dirtyGLPoint)
    {
        glBindBuffer(GL_ARRAY_BUFFER, _vboGLPoint);
        glBufferData(GL_ARRAY_BUFFER, bufferBytes(_bufferCapacityGLPoint), _bufferGLPoint, GL_STREAM_DRAW);
        _dirtyGLPoint = false;
    }
    if (_vaoGLPoint)
    {
        GLStateCache::bindVAO(_vaoGLPoint);
    }
    else
    {
        GLStateCache::enableVertexAttribs(GLStateCache::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
        glBindBuffer(GL_ARRAY_BUFFER, _vboGLPoint);
        setVertexAttribPointers();
    }
    glDrawArrays(GL_POINTS, 0, _bufferCountGLPoint);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (_vaoGLPoint)
    {
        GLStateCache::bindVAO(0);
    }
    countDraw(_bufferCountGLPoint);
}
} // namespace kite
