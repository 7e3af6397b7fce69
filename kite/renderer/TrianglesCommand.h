// A render command of textured triangles that the renderer merges with its neighbours of the same
// material (program state, texture and blend function) into one draw call.
#pragma once

#include "kite/core/math/Mat4.h"
#include "kite/core/base/Types.h"
#include "kite/renderer/GLFunctions.h"
#include "kite/renderer/RenderCommand.h"

#include <cstdint>

namespace kite
{
class GLProgramState;
class Texture2D;

class TrianglesCommand : public RenderCommand
{
public:
    // Points into memory the node owns; nothing is copied until the renderer batches it.
    struct Triangles
    {
        V3F_C4B_T2F* verts = nullptr;
        unsigned short* indices = nullptr;
        int vertCount = 0;
        int indexCount = 0;
    };

    TrianglesCommand();
    ~TrianglesCommand() override;

    void init(float globalOrder, GLuint textureID, GLProgramState* glProgramState, BlendFunc blendType,
              const Triangles& triangles, const Mat4& mv, uint32_t flags);
    void initWithTexture(float globalOrder, Texture2D* texture, GLProgramState* glProgramState,
                         BlendFunc blendType, const Triangles& triangles, const Mat4& mv, uint32_t flags);

    // Binds the texture(s), sets the blend function and applies the program state.
    void useMaterial() const;
    // The same with another program state in place of the command's own.
    void useMaterialWith(GLProgramState* glProgramState) const;

    uint32_t getMaterialID() const { return _materialID; }
    GLuint getTextureID() const { return _textureID; }
    GLuint getAlphaTextureID() const { return _alphaTextureID; }
    void setAlphaTextureID(GLuint name) { _alphaTextureID = name; }
    const Triangles& getTriangles() const { return _triangles; }
    int getVertexCount() const { return _triangles.vertCount; }
    int getIndexCount() const { return _triangles.indexCount; }
    const V3F_C4B_T2F* getVertices() const { return _triangles.verts; }
    const unsigned short* getIndices() const { return _triangles.indices; }
    GLProgramState* getGLProgramState() const { return _glProgramState; }
    BlendFunc getBlendType() const { return _blendType; }
    const Mat4& getModelView() const { return _mv; }

protected:
    void generateMaterialID();

    uint32_t _materialID = 0;
    GLuint _textureID = 0;
    GLProgramState* _glProgramState = nullptr;
    BlendFunc _blendType = {GL_ONE, GL_ZERO};
    Triangles _triangles;
    Mat4 _mv;
    GLuint _alphaTextureID = 0;
};
} // namespace kite
