// STAND-IN: delete when the real texture cache lands (kite/renderer/TextureCache.h). The director
// creates it, and stops its loader thread before releasing it; this one has no thread.
#pragma once

#include "kite/core/base/Ref.h"

namespace kite
{
class TextureCache : public Ref
{
public:
    TextureCache() = default;
    void waitForQuit() {}
};
} // namespace kite
