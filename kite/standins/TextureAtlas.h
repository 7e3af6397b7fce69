// STAND-IN for kite::TextureAtlas until the texture atlas lands: what a batch command reads from it.
// Delete this file when kite/renderer/TextureAtlas.h arrives and point its includes there.
#pragma once

#include "kite/core/base/Ref.h"
#include "kite/renderer/textures/Texture2D.h"

namespace kite
{
class TextureAtlas : public Ref
{
public:
    TextureAtlas() = default;
    ~TextureAtlas() override = default;

    Texture2D* getTexture() const { return _texture; }
    void setTexture(Texture2D* texture) { _texture = texture; }
    // The real atlas draws its quads here; the stand-in only counts the calls.
    void drawQuads() { ++_drawCount; }
    int standInDrawCount() const { return _drawCount; }

private:
    Texture2D* _texture = nullptr;
    int _drawCount = 0;
};
} // namespace kite
