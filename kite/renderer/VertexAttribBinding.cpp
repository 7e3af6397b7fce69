// Vertex attribute binding of material passes.
#include "kite/renderer/VertexAttribBinding.h"

#include "kite/renderer/GLStateCache.h"

#include <new>

namespace kite
{
// Keeps a pass's vertex setup, which bind puts in place before a draw and unbind releases
// afterwards, both choosing their path by whether the VAO name is 0. create copies the attribute
// list and returns an autoreleased object, so a caller that keeps it must retain it.
VertexAttribBinding* VertexAttribBinding::create(const MeshBuffers& mesh, GLuint vao, uint32_t attributeFlags,
                                                 const std::vector<VertexAttribValue>& attributes)
{
    auto* binding = new (std::nothrow) VertexAttribBinding();
    if (!binding)
    {
        return nullptr;
    }
    binding->_mesh = mesh;
    binding->_vao = vao;
    binding->_attributeFlags = attributeFlags;
    binding->_attributes = attributes;
    binding->autorelease();
    return binding;
}

void VertexAttribBinding::bind()
{
    if (_vao != 0)
    {
        // The vertex array object holds the buffers and attribute pointers already.
        GLStateCache::bindVAO(_vao);
        return;
    }
    // The buffers are bound before the attributes are applied, because a GL attribute pointer
    // refers to the array buffer bound when it is set.
    glBindBuffer(GL_ARRAY_BUFFER, _mesh.vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _mesh.indexBuffer);
    GLStateCache::enableVertexAttribs(_attributeFlags);
    for (auto& attribute : _attributes)
    {
        attribute.apply();
    }
}

void VertexAttribBinding::unbind()
{
    if (_vao != 0)
    {
        GLStateCache::bindVAO(0);
        return;
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}
} // namespace kite
