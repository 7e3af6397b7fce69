// STAND-IN for kite::Texture2D until the texture code lands: only the GL names the renderer reads.
// Delete this file when kite/renderer/Texture2D.h arrives and point its includes there.
#pragma once

#include "kite/core/base/Ref.h"
#include "kite/renderer/GLFunctions.h"

namespace kite
{
class Texture2D : public Ref
{
public:
    Texture2D() = default;
    ~Texture2D() override
    {
        if (_alphaTexture)
        {
            _alphaTexture->release();
        }
    }

    GLuint getName() const { return _name; }

    void setAlphaTexture(Texture2D* alphaTexture)
    {
        if (alphaTexture)
        {
            alphaTexture->retain();
        }
        if (_alphaTexture)
        {
            _alphaTexture->release();
        }
        _alphaTexture = alphaTexture;
    }
    Texture2D* getAlphaTexture() const { return _alphaTexture; }
    GLuint getAlphaTextureName() const { return _alphaTexture ? _alphaTexture->getName() : 0; }

    // Stand-in only: adopts an existing GL texture name (the real class makes its own).
    void standInSetName(GLuint name) { _name = name; }

private:
    GLuint _name = 0;
    Texture2D* _alphaTexture = nullptr;
};
} // namespace kite
