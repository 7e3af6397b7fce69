// The navigation mesh's debug primitives: gathered from Recast/Detour's drawing helpers, uploaded when
// they changed and drawn range by range with their own depth-write state and line width.
#include "kite/scene/navmesh/NavMeshDebugDraw.h"

#include "kite/director/Director.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/RenderCommand.h"
#include "kite/renderer/Renderer.h"

#include <cstddef>

namespace kite
{
// Gathers coloured vertices into one shared array, where each begin and end pair records a range
// with its primitive type, depth-write state and size. Calling draw only queues a command; when
// the renderer runs it, drawImplementation uploads the array if it changed and issues one draw
// call per non-empty line or triangle range. Unchanged geometry can therefore be drawn again
// without another upload, until clear or a new vertex marks the buffer dirty. If the program or
// state block could not be obtained, nothing is drawn.
NavMeshDebugDraw::NavMeshDebugDraw()
{
    _program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR);
    if (_program)
    {
        _program->retain();
    }
    _stateBlock = RenderState::StateBlock::create();
    if (_stateBlock)
    {
        _stateBlock->retain();
        // Detour's debug colours are translucent.
        _stateBlock->setBlend(true);
        // Weights the new colour by its alpha and the existing one by the rest: alpha 0.25 keeps
        // three quarters of the background.
        _stateBlock->setBlendSrc(GL_SRC_ALPHA);
        _stateBlock->setBlendDst(GL_ONE_MINUS_SRC_ALPHA);
    }
}

NavMeshDebugDraw::~NavMeshDebugDraw()
{
    // The buffer is made on the first real draw, so zero means there is nothing to delete.
    if (_vbo)
    {
        glDeleteBuffers(1, &_vbo);
    }
    if (_stateBlock)
    {
        _stateBlock->release();
    }
    if (_program)
    {
        _program->release();
    }
}

void NavMeshDebugDraw::begin(duDebugDrawPrimitives prim, float size)
{
    // Ranges do not nest: a second begin is ignored, and the open range keeps its settings and
    // takes the vertices that follow.
    if (_primitiveOpen)
    {
        return;
    }
    GLenum type = GL_POINTS;
    if (prim == DU_DRAW_LINES)
    {
        type = GL_LINES;
    }
    else if (prim == DU_DRAW_TRIS)
    {
        type = GL_TRIANGLES;
    }
    // The depth mask is captured now, so later changes affect only later ranges. The end stays 0
    // until end() fills it in.
    _currentPrimitive = {type, _currentDepthMask, static_cast<uint16_t>(_vertices.size()), 0, size};
    _primitiveOpen = true;
}

void NavMeshDebugDraw::vertex(const float* pos, unsigned int color)
{
    vertex(pos[0], pos[1], pos[2], color);
}

void NavMeshDebugDraw::vertex(const float x, const float y, const float z, unsigned int color)
{
    // Ranges are 16-bit: what would not fit is left out rather than drawn from the wrong place.
    if (!_primitiveOpen || _vertices.size() >= 0xFFFF)
    {
        return;
    }
    // Packed red in the low byte, then green, blue and alpha.
    constexpr float scale = 1.0f / 255.0f;
    // For example, 0x80FF0000 gives red 0, green 0, blue 1 and alpha 128 / 255, about 0.5.
    _vertices.push_back({{x, y, z},
                         {float(color & 0xff) * scale, float((color >> 8) & 0xff) * scale,
                          float((color >> 16) & 0xff) * scale, float((color >> 24) & 0xff) * scale}});
    _dirtyBuffer = true;
}

// Texture coordinates are dropped, as a stored vertex has only a position and a colour.
void NavMeshDebugDraw::vertex(const float* pos, unsigned int color, const float* /*uv*/)
{
    vertex(pos[0], pos[1], pos[2], color);
}

void NavMeshDebugDraw::vertex(const float x, const float y, const float z, unsigned int color,
                              const float /*u*/, const float /*v*/)
{
    vertex(x, y, z, color);
}

void NavMeshDebugDraw::end()
{
    if (!_primitiveOpen)
    {
        return;
    }
    // The cap in vertex keeps the size within 16 bits. The end is exclusive: six vertices added
    // after ten give start 10, end 16 and a count of 6.
    _currentPrimitive.end = static_cast<uint16_t>(_vertices.size());
    _primitives.push_back(_currentPrimitive);
    _primitiveOpen = false;
}

void NavMeshDebugDraw::clear()
{
    _vertices.clear();
    _primitives.clear();
    // An open range is dropped too, so vertices are ignored until the next begin.
    _primitiveOpen = false;
    _dirtyBuffer = true;
}

void NavMeshDebugDraw::draw(Renderer* renderer)
{
    _customCommand.init(0.0f, Mat4::IDENTITY, RenderCommand::FLAGS_RENDER_AS_3D);
    const Mat4 transform = Mat4::IDENTITY;
    // The function captures this and the command is a member, so this object must stay alive until
    // the renderer has run it.
    _customCommand.func = [this, transform]
    { drawImplementation(transform, RenderCommand::FLAGS_RENDER_AS_3D); };
    renderer->addCommand(&_customCommand);
}

void NavMeshDebugDraw::drawImplementation(const Mat4& transform, uint32_t /*flags*/)
{
    if (_program == nullptr || _stateBlock == nullptr || _vertices.empty())
    {
        return;
    }
    _program->use();
    _program->setBuiltinUniformsWithMatrix(transform);
    if (_vbo == 0)
    {
        glGenBuffers(1, &_vbo);
    }
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    if (_dirtyBuffer)
    {
        // Replaces the buffer's whole contents, so ranges can index it with the same positions as
        // the array.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(Vertex) * _vertices.size()),
                     _vertices.data(), GL_STATIC_DRAW);
        _dirtyBuffer = false;
    }
    GLStateCache::enableVertexAttribs(GLStateCache::VERTEX_ATTRIB_FLAG_POSITION |
                                      GLStateCache::VERTEX_ATTRIB_FLAG_COLOR);
    // With a buffer bound, the last argument is a byte offset into it, not a memory address.
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, position)));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, color)));
    Renderer* renderer = Director::getInstance()->getRenderer();
    for (const Primitive& primitive : _primitives)
    {
        // Points are left out: they carry nothing the other primitives do not show.
        if (primitive.type == GL_POINTS || primitive.end <= primitive.start)
        {
            continue;
        }
        // Set before bind, because neighbouring ranges can differ in depth writing.
        _stateBlock->setDepthWrite(primitive.depthMask);
        if (primitive.type == GL_LINES)
        {
            glLineWidth(primitive.size);
        }
        _stateBlock->bind();
        const GLsizei count = primitive.end - primitive.start;
        glDrawArrays(primitive.type, primitive.start, count);
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(count);
    }
    // Left bound, the buffer would make later client-side vertex pointers be read as offsets into
    // it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}
} // namespace kite
