// What is left of immediate primitive drawing: its shared state and the clean-up the director's reset
// calls. Shapes are drawn with DrawNode.
#pragma once

namespace kite
{
// Releases the shared primitive program and marks the state uninitialised.
void freePrimitiveDrawState();
} // namespace kite
