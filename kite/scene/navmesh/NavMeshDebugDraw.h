// What Recast/Detour draws of a navigation mesh for debugging: its primitives (lines, triangles and
// points with their depth-write state and size), kept in one vertex buffer and drawn in one custom
// render command.
#pragma once

#include "kite/core/math/Mat4.h"
#include "kite/renderer/CustomCommand.h"
#include "kite/renderer/GLFunctions.h"
#include "kite/renderer/RenderState.h"

#include <DebugDraw.h>

#include <cstdint>
#include <vector>

namespace kite
{
class GLProgram;
class Renderer;

class NavMeshDebugDraw : public duDebugDraw
{
public:
    NavMeshDebugDraw();
    ~NavMeshDebugDraw() override;
    NavMeshDebugDraw(const NavMeshDebugDraw&) = delete;
    NavMeshDebugDraw& operator=(const NavMeshDebugDraw&) = delete;

    // duDebugDraw
    void depthMask(bool state) override { _currentDepthMask = state; }
    void texture(bool /*state*/) override {}
    void begin(duDebugDrawPrimitives prim, float size = 1.0f) override;
    void vertex(const float* pos, unsigned int color) override;
    void vertex(const float x, const float y, const float z, unsigned int color) override;
    void vertex(const float* pos, unsigned int color, const float* uv) override;
    void vertex(const float x, const float y, const float z, unsigned int color, const float u,
                const float v) override;
    void end() override;

    void clear();
    // Queues the primitives gathered since the last clear.
    void draw(Renderer* renderer);

    struct Vertex
    {
        float position[3];
        float color[4];
    };
    struct Primitive
    {
        GLenum type;
        bool depthMask;
        uint16_t start;
        uint16_t end;
        float size;
    };
    const std::vector<Vertex>& getVertices() const { return _vertices; }
    const std::vector<Primitive>& getPrimitives() const { return _primitives; }

protected:
    void drawImplementation(const Mat4& transform, uint32_t flags);

    std::vector<Vertex> _vertices;
    std::vector<Primitive> _primitives;
    Primitive _currentPrimitive{};
    bool _primitiveOpen = false;
    bool _currentDepthMask = true;
    bool _dirtyBuffer = true;
    GLuint _vbo = 0;
    GLProgram* _program = nullptr;
    RenderState::StateBlock* _stateBlock = nullptr;
    CustomCommand _customCommand;
};
} // namespace kite
