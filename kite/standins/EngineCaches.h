// STAND-IN: delete each class here when its real cache lands: AnimationCache and SpriteFrameCache
// (kite/scene). The director's reset purges them in a fixed order; these hold nothing yet.
#pragma once

namespace kite
{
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
