// The batch command: a texture atlas drawn in one call.
#include "kite/renderer/BatchCommand.h"

#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/renderer/textures/TextureAtlas.h"

namespace kite
{
// Captures a texture atlas with its shader, blend factors and matrix in `init`, then replays them
// as GL state followed by one quad draw in `execute`. The shader and atlas are kept as plain
// pointers, so both must live until `execute` has run.
BatchCommand::BatchCommand()
{
    _type = Type::BATCH_COMMAND;
}

BatchCommand::~BatchCommand() = default;

void BatchCommand::init(float globalZOrder, GLProgram* shader, BlendFunc blendType,
                        TextureAtlas* textureAtlas, const Mat4& modelViewTransform, uint32_t flags)
{
    RenderCommand::init(globalZOrder, modelViewTransform, flags);
    // The texture name is read now, not at draw time, and is 0 without an atlas or texture; if the
    // atlas changes texture, `init` must run again.
    _textureID = textureAtlas && textureAtlas->getTexture() ? textureAtlas->getTexture()->getName() : 0;
    _shader = shader;
    _blendType = blendType;
    _textureAtlas = textureAtlas;
    _mv = modelViewTransform;
}

void BatchCommand::execute()
{
    if (!_shader || !_textureAtlas)
    {
        return;
    }
    _shader->use();
    // Uniforms go to the program in use, so `use` has to come first.
    _shader->setBuiltinUniformsWithMatrix(_mv);
    GLStateCache::bindTexture2D(_textureID);
    GLStateCache::blendFunc(_blendType.src, _blendType.dst);
    _textureAtlas->drawQuads();
}
} // namespace kite
