// kite::TextureProtocol: a node drawn from one texture offers its texture besides its blend function.
#pragma once

#include "kite/scene/node/BlendProtocol.h"

namespace kite
{
class Texture2D;

class TextureProtocol : public BlendProtocol
{
public:
    ~TextureProtocol() override = default;
    virtual Texture2D* getTexture() const = 0;
    virtual void setTexture(Texture2D* texture) = 0;
};
} // namespace kite
