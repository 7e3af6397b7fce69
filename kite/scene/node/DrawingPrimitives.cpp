// The shared state of immediate primitive drawing. Nothing sets it up any more; the director's reset
// still frees it, so a program set by hand is never leaked.
#include "kite/scene/node/DrawingPrimitives.h"

#include "kite/core/base/Types.h"
#include "kite/renderer/GLProgram.h"

namespace kite
{
namespace
{
struct PrimitiveDrawState
{
    GLProgram* shader = nullptr;
    bool initialized = false;
    Color4F color{1.0f, 1.0f, 1.0f, 1.0f};
};

PrimitiveDrawState s_state;
} // namespace

void freePrimitiveDrawState()
{
    if (s_state.shader)
    {
        s_state.shader->release();
        s_state.shader = nullptr;
    }
    s_state.initialized = false;
}
} // namespace kite
