// kite::FontAtlasCache: the process-wide map from a font configuration's key to its atlas, so every
// label of one font, size and effect shares one atlas and its pages.
#pragma once

#include "kite/core/math/Vec2.h"
#include "kite/scene/text/TTFConfig.h"

#include <string>

namespace kite
{
class FontAtlas;
class Texture2D;

class FontAtlasCache
{
public:
    // Each getter answers the cached atlas for its key (not retained for the caller) or makes,
    // caches and answers a new one; null, with nothing cached, when the font cannot be made.
    static FontAtlas* getFontAtlasTTF(const TTFConfig* config);
    static FontAtlas* getFontAtlasFNT(const std::string& fontFileName, const Vec2& imageOffset = Vec2::ZERO);
    static FontAtlas* getFontAtlasCharMap(const std::string& plistFile);
    static FontAtlas* getFontAtlasCharMap(Texture2D* texture, int itemWidth, int itemHeight,
                                          int startCharMap);
    static FontAtlas* getFontAtlasCharMap(const std::string& charMapFile, int itemWidth, int itemHeight,
                                          int startCharMap);

    // Gives back a reference a holder took: drops the entry too when the atlas is down to one
    // reference. False for an atlas the cache does not know.
    static bool releaseFontAtlas(FontAtlas* atlas);
    // Drops the cache's reference to every atlas; atlases that labels still hold are purged, which
    // makes those labels fetch new ones.
    static void purgeCachedData();

    // The key an atlas of this configuration is cached under.
    static std::string keyForTTF(const TTFConfig& config);
    // How many atlases the cache holds.
    static size_t size();
};
} // namespace kite
