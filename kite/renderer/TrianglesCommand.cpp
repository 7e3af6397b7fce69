// Triangles commands and their material id: program state, texture and blend pair hashed together.
#include "kite/renderer/TrianglesCommand.h"

#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/textures/Texture2D.h"

#include <xxhash.h>

#include <cstring>

namespace kite
{
// Stores one draw's triangles, matrix and material inputs, and later puts that material into GL.
// init hashes the material ID again only when the texture, blend pair or program state differs
// from the stored one, so a command reused with the same material skips the hash. useMaterial
// reads what init stored, so init comes first.
TrianglesCommand::TrianglesCommand()
{
    _type = Type::TRIANGLES_COMMAND;
}

TrianglesCommand::~TrianglesCommand() = default;

void TrianglesCommand::init(float globalOrder, GLuint textureID, GLProgramState* glProgramState,
                            BlendFunc blendType, const Triangles& triangles, const Mat4& mv, uint32_t flags)
{
    RenderCommand::init(globalOrder, mv, flags);

    _triangles = triangles;
    // Keeps whole triangles only: an index count of 8 becomes 6. The caller's struct is unchanged,
    // since the count is cut in the copy.
    if (_triangles.indexCount % 3 != 0)
    {
        _triangles.indexCount -= _triangles.indexCount % 3;
    }
    _mv = mv;

    if (_textureID != textureID || _blendType.src != blendType.src || _blendType.dst != blendType.dst ||
        _glProgramState != glProgramState)
    {
        _textureID = textureID;
        _blendType = blendType;
        _glProgramState = glProgramState;
        generateMaterialID();
    }
}

void TrianglesCommand::initWithTexture(float globalOrder, Texture2D* texture, GLProgramState* glProgramState,
                                       BlendFunc blendType, const Triangles& triangles, const Mat4& mv,
                                       uint32_t flags)
{
    init(globalOrder, texture ? texture->getName() : 0, glProgramState, blendType, triangles, mv, flags);
    // init leaves the alpha name alone, so it is set here each time; a null texture resets it to 0
    // and a reused command drops its earlier one.
    _alphaTextureID = texture ? texture->getAlphaTextureName() : 0;
}

void TrianglesCommand::generateMaterialID()
{
    // Program state address, texture, blend pair and 4 zero bytes, in that order.
    unsigned char key[24] = {};
    // Widened to 64 bits so that the 8-byte copy below is filled even where pointers have 4 bytes.
    const uint64_t state = reinterpret_cast<uintptr_t>(_glProgramState);
    const uint32_t texture = _textureID;
    const uint32_t src = _blendType.src;
    const uint32_t dst = _blendType.dst;
    std::memcpy(key, &state, 8);
    std::memcpy(key + 8, &texture, 4);
    std::memcpy(key + 12, &src, 4);
    std::memcpy(key + 16, &dst, 4);
    _materialID = XXH32(key, sizeof(key), 0);
}

void TrianglesCommand::useMaterial() const
{
    useMaterialWith(_glProgramState);
}

void TrianglesCommand::useMaterialWith(GLProgramState* glProgramState) const
{
    GLStateCache::bindTexture2DN(0, _textureID);
    // Without an alpha texture, unit 1 keeps its previous binding.
    if (_alphaTextureID)
    {
        GLStateCache::bindTexture2DN(1, _alphaTextureID);
    }
    GLStateCache::blendFunc(_blendType.src, _blendType.dst);
    if (glProgramState)
    {
        glProgramState->apply(_mv);
    }
}
} // namespace kite
