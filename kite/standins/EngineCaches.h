// STAND-IN: delete each class here when its real cache lands: the draw primitives' state
// (kite/scene/DrawingPrimitives.h), AnimationCache and SpriteFrameCache (kite/scene). The director's
// reset purges them in a fixed order; these hold nothing yet.
#pragma once

namespace kite
{
inline void freePrimitiveDrawState() {}

class AnimationCache
{
public:
    static void destroyInstance() {}
};

class SpriteFrameCache
{
public:
    static void destroyInstance() {}
};
} // namespace kite
