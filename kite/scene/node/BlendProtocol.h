// kite::BlendProtocol: the blend function of a node that draws with blending.
#pragma once

#include "kite/core/base/Types.h"

namespace kite
{
class BlendProtocol
{
public:
    virtual ~BlendProtocol() = default;
    virtual void setBlendFunc(const BlendFunc& blendFunc) = 0;
    virtual const BlendFunc& getBlendFunc() const = 0;
};
} // namespace kite
