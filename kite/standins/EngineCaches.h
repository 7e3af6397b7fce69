// STAND-IN: delete each class here when its real cache lands: FontFNT (kite/scene/FontFNT.h),
// FontAtlasCache (kite/scene/FontAtlasCache.h), FontFreeType (kite/scene/FontFreeType.h),
// AnimationCache and SpriteFrameCache (kite/scene). The director's reset purges them in a fixed
// order; these hold nothing yet.
#pragma once

namespace kite
{
class FontFNT
{
public:
    static void purgeCachedData() {}
};

class FontAtlasCache
{
public:
    static void purgeCachedData() {}
};

class FontFreeType
{
public:
    static void shutdownFreeType() {}
};
} // namespace kite
