// Binding of a material pass's vertex attributes: through its vertex array object when it has one,
// otherwise by binding the mesh's buffers and pointing each attribute at them.
#pragma once

#include "kite/core/base/Ref.h"
#include "kite/renderer/GLFunctions.h"
#include "kite/renderer/GLProgramState.h"

#include <cstdint>
#include <vector>

namespace kite
{
class VertexAttribBinding : public Ref
{
public:
    // The GL buffers of the mesh whose vertices the pass draws.
    struct MeshBuffers
    {
        GLuint vertexBuffer = 0;
        GLuint indexBuffer = 0;
    };

    // vao is 0 when the pass has no vertex array object; attributeFlags is the mask of enabled
    // generic attributes (1 << location).
    static VertexAttribBinding* create(const MeshBuffers& mesh, GLuint vao, uint32_t attributeFlags,
                                       const std::vector<VertexAttribValue>& attributes);

    void bind();
    void unbind();

    GLuint getVAO() const { return _vao; }
    uint32_t getAttributeFlags() const { return _attributeFlags; }

private:
    VertexAttribBinding() = default;

    GLuint _vao = 0;
    MeshBuffers _mesh;
    uint32_t _attributeFlags = 0;
    std::vector<VertexAttribValue> _attributes;
};
} // namespace kite
