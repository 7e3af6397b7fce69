// kite::FontAtlasCache: keys, the getters of the four font kinds, release and purge.
#include "kite/scene/text/FontAtlasCache.h"

#include "kite/core/base/Utils.h"
#include "kite/core/files/FileUtils.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/scene/text/FontAtlas.h"
#include "kite/scene/text/FontCharMap.h"
#include "kite/scene/text/FontFNT.h"
#include "kite/scene/text/FontFreeType.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kite
{
namespace
{
// Main thread only. Holds the reference each atlas was made with.
std::unordered_map<std::string, FontAtlas*>& atlasMap()
{
    static auto* map = new std::unordered_map<std::string, FontAtlas*>();
    return *map;
}

// While a purge walks the map: the atlases made meanwhile.
std::vector<FontAtlas*>* s_madeDuringPurge = nullptr;

// The cached atlas for the key, or the one `make` gives (cached when not null).
template <class Make> FontAtlas* findOrMake(const std::string& key, Make make)
{
    auto it = atlasMap().find(key);
    if (it != atlasMap().end())
    {
        return it->second;
    }
    FontAtlas* atlas = make();
    if (atlas)
    {
        atlasMap().emplace(key, atlas);
        if (s_madeDuringPurge)
        {
            s_madeDuringPurge->push_back(atlas);
        }
    }
    return atlas;
}

bool usesDistanceField(const TTFConfig& config)
{
    return config.distanceFieldEnabled && config.outlineSize <= 0;
}
} // namespace

std::string FontAtlasCache::keyForTTF(const TTFConfig& config)
{
    const std::string fileName = FileUtils::getInstance()->lookupFilename(config.fontFilePath);
    // The file name goes after the formatted part whole: two long names that only differ near their
    // ends must not share an atlas.
    return formatString(usesDistanceField(config) ? "df %.2f %d " : "%.2f %d ",
                        static_cast<double>(config.fontSize), config.outlineSize) +
           fileName;
}

size_t FontAtlasCache::size()
{
    return atlasMap().size();
}

FontAtlas* FontAtlasCache::getFontAtlasTTF(const TTFConfig* config)
{
    if (!config)
    {
        return nullptr;
    }
    return findOrMake(keyForTTF(*config),
                      [config]() -> FontAtlas*
                      {
                          const std::string fileName =
                              FileUtils::getInstance()->lookupFilename(config->fontFilePath);
                          FontFreeType* font = FontFreeType::create(
                              fileName, config->fontSize, config->glyphs, config->customGlyphs,
                              usesDistanceField(*config), static_cast<float>(config->outlineSize));
                          return font ? font->createFontAtlas() : nullptr;
                      });
}

FontAtlas* FontAtlasCache::getFontAtlasFNT(const std::string& fontFileName, const Vec2& imageOffset)
{
    const std::string fileName = FileUtils::getInstance()->lookupFilename(fontFileName);
    const std::string key =
        formatString("%.2f %.2f ", static_cast<double>(imageOffset.x), static_cast<double>(imageOffset.y)) +
        fileName;
    return findOrMake(key,
                      [&]() -> FontAtlas*
                      {
                          FontFNT* font = FontFNT::create(fileName, imageOffset);
                          return font ? font->createFontAtlas() : nullptr;
                      });
}

FontAtlas* FontAtlasCache::getFontAtlasCharMap(const std::string& plistFile)
{
    return findOrMake(plistFile,
                      [&]() -> FontAtlas*
                      {
                          FontCharMap* font = FontCharMap::createWithPlist(plistFile);
                          return font ? font->createFontAtlas() : nullptr;
                      });
}

FontAtlas* FontAtlasCache::getFontAtlasCharMap(Texture2D* texture, int itemWidth, int itemHeight,
                                               int startCharMap)
{
    if (!texture)
    {
        return nullptr;
    }
    const std::string key =
        formatString("name:%u_%d_%d_%d", texture->getName(), itemWidth, itemHeight, startCharMap);
    return findOrMake(key,
                      [&]() -> FontAtlas*
                      {
                          FontCharMap* font =
                              FontCharMap::createWithTexture(texture, itemWidth, itemHeight, startCharMap);
                          return font ? font->createFontAtlas() : nullptr;
                      });
}

FontAtlas* FontAtlasCache::getFontAtlasCharMap(const std::string& charMapFile, int itemWidth, int itemHeight,
                                               int startCharMap)
{
    const std::string key = formatString("%d %d %d ", itemWidth, itemHeight, startCharMap) + charMapFile;
    return findOrMake(key,
                      [&]() -> FontAtlas*
                      {
                          FontCharMap* font =
                              FontCharMap::createWithFile(charMapFile, itemWidth, itemHeight, startCharMap);
                          return font ? font->createFontAtlas() : nullptr;
                      });
}

bool FontAtlasCache::releaseFontAtlas(FontAtlas* atlas)
{
    if (!atlas)
    {
        return false;
    }
    for (auto it = atlasMap().begin(); it != atlasMap().end(); ++it)
    {
        if (it->second == atlas)
        {
            if (atlas->getReferenceCount() == 1)
            {
                atlasMap().erase(it);
            }
            atlas->release();
            return true;
        }
    }
    return false;
}

void FontAtlasCache::purgeCachedData()
{
    std::vector<FontAtlas*> madeMeanwhile;
    s_madeDuringPurge = &madeMeanwhile;
    // A copy: the purge events make labels give atlases back (erasing entries) and fetch new ones
    // (adding entries) while this walks.
    const std::vector<std::pair<std::string, FontAtlas*>> walked(atlasMap().begin(), atlasMap().end());
    for (const auto& [key, atlas] : walked)
    {
        if (atlas->getReferenceCount() == 1)
        {
            // Nobody else holds it: it goes now, and so does its entry, so no label finds it later.
            atlasMap().erase(key);
            atlas->release();
            continue;
        }
        atlas->release();
        atlas->purgeTexturesAtlas();
    }
    // What is left is dropped. Atlases made during the walk still hold the cache's reference, which
    // goes with the entry; their labels keep their own and give it back later.
    for (const auto& [key, atlas] : atlasMap())
    {
        if (std::find(madeMeanwhile.begin(), madeMeanwhile.end(), atlas) != madeMeanwhile.end())
        {
            atlas->release();
        }
    }
    atlasMap().clear();
    s_madeDuringPurge = nullptr;
}
} // namespace kite
