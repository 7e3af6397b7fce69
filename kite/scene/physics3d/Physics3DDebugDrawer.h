// What Bullet draws of a physics world for debugging: its lines, kept in a vertex buffer and drawn in
// one custom render command with the position-colour program.
#pragma once

#include "kite/core/math/Mat4.h"
#include "kite/renderer/CustomCommand.h"
#include "kite/renderer/GLFunctions.h"

#include <LinearMath/btIDebugDraw.h>

#include <vector>

namespace kite
{
class GLProgram;
class Renderer;

class Physics3DDebugDrawer : public btIDebugDraw
{
public:
    Physics3DDebugDrawer();
    ~Physics3DDebugDrawer() override;
    Physics3DDebugDrawer(const Physics3DDebugDrawer&) = delete;
    Physics3DDebugDrawer& operator=(const Physics3DDebugDrawer&) = delete;

    // Queues the lines gathered since the last clear.
    void draw(Renderer* renderer);
    void clear();

    // Position (3 floats) and colour (4 floats) of each line end.
    struct LineVertex
    {
        float position[3];
        float color[4];
    };
    const std::vector<LineVertex>& getVertices() const { return _buffer; }

    // btIDebugDraw
    void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override;
    void drawContactPoint(const btVector3& pointOnB, const btVector3& normalOnB, btScalar distance,
                          int lifeTime, const btVector3& color) override;
    void reportErrorWarning(const char* warningString) override;
    void draw3dText(const btVector3& location, const char* textString) override;
    void setDebugMode(int debugMode) override { _debugMode = debugMode; }
    int getDebugMode() const override { return _debugMode; }

protected:
    void drawImplementation(const Mat4& transform, uint32_t flags);
    void ensureBuffers();

    std::vector<LineVertex> _buffer;
    GLuint _vbo = 0;
    GLuint _vao = 0;
    bool _dirty = true;
    bool _buffersMade = false;
    GLProgram* _program = nullptr;
    GLenum _blendSrc = GL_ONE;
    GLenum _blendDst = GL_ONE_MINUS_SRC_ALPHA;
    CustomCommand _customCommand;
    int _debugMode = DBG_DrawWireframe | DBG_DrawConstraints | DBG_DrawConstraintLimits;
};
} // namespace kite
