// A render command that draws a whole texture atlas with one call.
#pragma once

#include "kite/core/math/Mat4.h"
#include "kite/core/base/Types.h"
#include "kite/renderer/GLFunctions.h"
#include "kite/renderer/RenderCommand.h"

namespace kite
{
class GLProgram;
class TextureAtlas;

class BatchCommand : public RenderCommand
{
public:
    BatchCommand();
    ~BatchCommand() override;

    void init(float globalZOrder, GLProgram* shader, BlendFunc blendType, TextureAtlas* textureAtlas,
              const Mat4& modelViewTransform, uint32_t flags);
    void execute();

protected:
    GLuint _textureID = 0;
    GLProgram* _shader = nullptr;
    BlendFunc _blendType = {GL_ONE, GL_ZERO};
    TextureAtlas* _textureAtlas = nullptr;
    Mat4 _mv;
};
} // namespace kite
