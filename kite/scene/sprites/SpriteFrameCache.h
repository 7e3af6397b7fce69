// kite::SpriteFrameCache: the process-wide registry of named sprite frames, and the loader of sprite
// sheets: a property list of the frames packed into one texture (layouts 0 to 3, version 3 with aliases
// and polygon meshes), read from XML or binary property lists.
#pragma once

#include "kite/core/base/Ref.h"
#include "kite/core/base/RefMap.h"
#include "kite/core/base/Value.h"
#include "kite/core/math/Geometry.h"
#include "kite/scene/sprites/SpriteFrame.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kite
{
class PolygonInfo;
class Texture2D;

class SpriteFrameCache : public Ref
{
public:
    static SpriteFrameCache* getInstance();
    static void destroyInstance();

    ~SpriteFrameCache() override;

    bool init();

    // Reads the sheet from the search paths and loads its frames on the named texture file.
    void addSpriteFramesWithFileAndTexture(const std::string& plist, const std::string& textureFileName);
    // Loads the sheet's texture (in the sheet's "pixelFormat" when it names one) and registers its
    // frames under the sheet name.
    void addSheetWithTextureFile(const ValueMap& dictionary, const std::string& textureFileName,
                                 const std::string& sheetName);
    // Registers every frame of the sheet that no earlier sheet registered; the first name wins. A sheet
    // whose structure or layout version cannot be read registers nothing, with a log line.
    void addSheetFrames(const ValueMap& dictionary, Texture2D* texture, const std::string& sheetName);
    // Files the frame under its name, replacing (and releasing) one filed there.
    void registerFrame(const std::string& sheetName, const std::string& frameName, SpriteFrame* frame);

    // The frame registered under the name, else the frame an alias of that name stands for, else null.
    SpriteFrame* getSpriteFrameByName(const std::string& name) const;

    // The mesh of a polygon frame: points in pixels of the untrimmed image (y down) become vertices
    // in points (y up) with texture coordinates over the texture size. False, with a log line and the
    // polygon left as it was, when the lists do not make a mesh: texture coordinates missing for some
    // point, an index past the points, or no texture size.
    static bool buildPolygonInfo(const Size& textureSize, const Size& untrimmedSize,
                                 const std::vector<int>& vertices, const std::vector<int>& verticesUV,
                                 const std::vector<int>& indices, PolygonInfo& polygon);
    // Base-10 integers separated by white space, up to the first text that is not one.
    static std::vector<int> readIntegerList(const std::string& text);

    // Releases every frame and forgets which sheet gave which.
    void clearFrames();

private:
    SpriteFrameCache() = default;

    void forgetSheetOf(const std::string& frameName);

    ValueMap _spriteFramesAliases;
    RefMap<SpriteFrame*> _spriteFrames;
    // Which sheet filed which frame, and whether a sheet finished loading.
    std::unordered_map<std::string, std::unordered_set<std::string>> _framesOfSheet;
    std::unordered_map<std::string, std::string> _sheetOfFrame;
    std::unordered_map<std::string, bool> _sheetFullyLoaded;
};
} // namespace kite
