// kite::TextureProtocol: what a node drawn from one texture offers: its texture and blend function.
#pragma once

#include "kite/core/base/Types.h"

namespace kite
{
class Texture2D;

class TextureProtocol
{
public:
    virtual ~TextureProtocol() = default;
    virtual void setBlendFunc(const BlendFunc& blendFunc) = 0;
    virtual const BlendFunc& getBlendFunc() const = 0;
    virtual Texture2D* getTexture() const = 0;
    virtual void setTexture(Texture2D* texture) = 0;
};
} // namespace kite
