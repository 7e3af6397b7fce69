// The physics world's debug lines: gathered from Bullet, uploaded when they changed and drawn as
// GL_LINES with depth testing.
#include "kite/scene/physics3d/Physics3DDebugDrawer.h"

#include "kite/core/Configuration.h"
#include "kite/director/Director.h"
#include "kite/core/Log.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Renderer.h"

#include <cstddef>

namespace kite
{
// Collects debug lines as pairs of coloured vertices and draws them in one batch. Bullet's
// callbacks append to _buffer and set _dirty; draw queues a command, and drawImplementation
// uploads and draws the buffer when the renderer runs it. The GL buffers are made on the first run
// that has lines to show. The program is retained here for the drawer's lifetime, and without it
// drawing does nothing. Lines accumulate until clear is called, so an owner that redraws the world
// each frame has to clear before gathering again.
Physics3DDebugDrawer::Physics3DDebugDrawer()
{
    _program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR);
    if (_program)
    {
        _program->retain();
    }
}

Physics3DDebugDrawer::~Physics3DDebugDrawer()
{
    if (_vao)
    {
        // GL drops the binding of a deleted vertex array by itself, so unbinding through the state
        // cache first keeps the two in agreement.
        GLStateCache::bindVAO(0);
        glDeleteVertexArraysOES(1, &_vao);
    }
    if (_vbo)
    {
        glDeleteBuffers(1, &_vbo);
    }
    if (_program)
    {
        _program->release();
    }
}

void Physics3DDebugDrawer::ensureBuffers()
{
    if (_buffersMade)
    {
        return;
    }
    // Set before any GL call, so the buffers are generated once per drawer. A drawer that has had
    // no lines to draw owns none, and the destructor then finds both names 0.
    _buffersMade = true;
    glGenBuffers(1, &_vbo);
    if (Configuration::getInstance()->supportsVertexArrayObject())
    {
        glGenVertexArraysOES(1, &_vao);
        GLStateCache::bindVAO(_vao);
        // glVertexAttribPointer records the buffer bound at the time of the call, so _vbo must be
        // bound before the pointers are set. It needs no data yet.
        glBindBuffer(GL_ARRAY_BUFFER, _vbo);
        glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION);
        // With 4-byte floats a vertex takes 28 bytes: the position starts at byte 0 and the colour
        // at byte 12.
        glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, sizeof(LineVertex),
                              reinterpret_cast<const void*>(offsetof(LineVertex, position)));
        glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR);
        glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_FLOAT, GL_FALSE, sizeof(LineVertex),
                              reinterpret_cast<const void*>(offsetof(LineVertex, color)));
        GLStateCache::bindVAO(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
}

void Physics3DDebugDrawer::draw(Renderer* renderer)
{
    _customCommand.init(0.0f, Mat4::IDENTITY, 0);
    const Mat4 transform = Mat4::IDENTITY;
    // The lambda holds this, so the drawer must outlive the queued command. The vertices are read
    // when the command runs: lines added after this call still appear, and a clear before then
    // removes them.
    _customCommand.func = [this, transform] { drawImplementation(transform, 0); };
    renderer->addCommand(&_customCommand);
}

void Physics3DDebugDrawer::drawImplementation(const Mat4& transform, uint32_t /*flags*/)
{
    // Returning early on an empty buffer leaves _dirty set, so the next lines are still uploaded.
    if (_program == nullptr || _buffer.empty())
    {
        return;
    }
    ensureBuffers();
    _program->use();
    _program->setBuiltinUniformsWithMatrix(transform);
    glEnable(GL_DEPTH_TEST);
    GLStateCache::blendFunc(_blendSrc, _blendDst);
    // Unchanged lines are drawn again from the data already in the buffer object, without another
    // upload.
    if (_dirty)
    {
        glBindBuffer(GL_ARRAY_BUFFER, _vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(LineVertex) * _buffer.size()),
                     _buffer.data(), GL_STREAM_DRAW);
        _dirty = false;
    }
    if (_vao)
    {
        GLStateCache::bindVAO(_vao);
    }
    else
    {
        // Without a vertex array object nothing remembers the attribute layout, so it is set for
        // every draw. The buffer is bound again because the upload above may have been skipped.
        GLStateCache::enableVertexAttribs(GLStateCache::VERTEX_ATTRIB_FLAG_POSITION |
                                          GLStateCache::VERTEX_ATTRIB_FLAG_COLOR);
        glBindBuffer(GL_ARRAY_BUFFER, _vbo);
        glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, sizeof(LineVertex),
                              reinterpret_cast<const void*>(offsetof(LineVertex, position)));
        glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_FLOAT, GL_FALSE, sizeof(LineVertex),
                              reinterpret_cast<const void*>(offsetof(LineVertex, color)));
    }
    // The count is in vertices, not lines: three lines give 6.
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(_buffer.size()));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (_vao)
    {
        GLStateCache::bindVAO(0);
    }
    Renderer* renderer = Director::getInstance()->getRenderer();
    renderer->addDrawnBatches(1);
    renderer->addDrawnVertices(static_cast<ssize_t>(_buffer.size()));
    glDisable(GL_DEPTH_TEST);
}

void Physics3DDebugDrawer::clear()
{
    _buffer.clear();
    _dirty = true;
}

// Adds exactly two vertices per call, which keeps the buffer length even as GL_LINES needs.
// Bullet's colour has no alpha, so each end is given 1.
void Physics3DDebugDrawer::drawLine(const btVector3& from, const btVector3& to, const btVector3& color)
{
    const float r = static_cast<float>(color.x());
    const float g = static_cast<float>(color.y());
    const float b = static_cast<float>(color.z());
    _buffer.push_back({{float(from.x()), float(from.y()), float(from.z())}, {r, g, b, 1.0f}});
    _buffer.push_back({{float(to.x()), float(to.y()), float(to.z())}, {r, g, b, 1.0f}});
    _dirty = true;
}

void Physics3DDebugDrawer::drawContactPoint(const btVector3& pointOnB, const btVector3& normalOnB,
                                            btScalar distance, int /*lifeTime*/, const btVector3& color)
{
    // The contact is shown as a line along the normal whose length is the distance: from (0, 0, 0)
    // with normal (0, 1, 0) and distance 0.5 it ends at (0, 0.5, 0). A negative distance points it
    // the other way.
    drawLine(pointOnB, pointOnB + normalOnB * distance, color);
}

void Physics3DDebugDrawer::reportErrorWarning(const char* warningString)
{
    log("Physics3D: %s", warningString);
}

void Physics3DDebugDrawer::draw3dText(const btVector3& /*location*/, const char* /*textString*/) {}
} // namespace kite
