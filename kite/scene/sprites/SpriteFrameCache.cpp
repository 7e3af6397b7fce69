// Sprite sheets: the four layouts of a sheet's frame entries, aliases, polygon meshes and nine-patch
// insets, the sheet's own texture format, and the registry of frames by name.
#include "kite/scene/sprites/SpriteFrameCache.h"

#include "kite/director/Director.h"
#include "kite/core/Log.h"
#include "kite/core/files/FileUtils.h"
#include "kite/renderer/textures/Image.h"
#include "kite/renderer/textures/NinePatchImageParser.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/renderer/textures/TextureCache.h"
#include "kite/scene/sprites/PolygonInfo.h"
#include "kite/scene/sprites/SpriteFrame.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kite
{
namespace
{
// Made by the first getInstance and set back to null by destroyInstance.
SpriteFrameCache* s_sharedSpriteFrameCache = nullptr;

// The "pixelFormat" names a sheet may give its texture.
const std::unordered_map<std::string, PixelFormat>& pixelFormatsByName()
{
    // Built on the first call and never changed afterwards, so addSheetWithTextureFile can hold a
    // pointer to one of its values. Some formats have two names: "RGB5A1" and "RGBA5551" give the
    // same one.
    static const std::unordered_map<std::string, PixelFormat> table = {
        {"RGBA8888", PixelFormat::RGBA8888}, {"RGBA4444", PixelFormat::RGBA4444},
        {"RGB5A1", PixelFormat::RGB5A1},     {"RGBA5551", PixelFormat::RGB5A1},
        {"RGB565", PixelFormat::RGB565},     {"A8", PixelFormat::A8},
        {"ALPHA", PixelFormat::A8},          {"I8", PixelFormat::I8},
        {"AI88", PixelFormat::AI88},         {"ALPHA_INTENSITY", PixelFormat::AI88},
        {"RGB888", PixelFormat::RGB888},
    };
    return table;
}

// The value under the key, or a none value (which reads as 0, false or empty text).
const Value& entry(const ValueMap& map, const char* key)
{
    // The result refers into the map itself, so it must not outlive the dictionary it was read
    // from.
    auto it = map.find(key);
    return it == map.end() ? Value::Null : it->second;
}

bool isMap(const Value& value)
{
    return value.getType() == Value::Type::MAP;
}

// Whether a pixel rectangle can be walked with int coordinates.
bool isWholeImageRect(const Rect& rect)
{
    // A power of two, which a float holds exactly and an int can represent.
    constexpr float kLimit = 1 << 30;
    const float values[] = {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
    for (float v : values)
    {
        // The finite test is needed besides the limit: NaN compares false with everything and
        // would pass the second test alone.
        if (!std::isfinite(v) || std::fabs(v) > kLimit)
        {
            return false;
        }
    }
    return true;
}
} // namespace

SpriteFrameCache* SpriteFrameCache::getInstance()
{
    // After destroyInstance the next call ends up here again and makes a new, empty cache.
    if (!s_sharedSpriteFrameCache)
    {
        s_sharedSpriteFrameCache = new SpriteFrameCache();
        s_sharedSpriteFrameCache->init();
    }
    return s_sharedSpriteFrameCache;
}

void SpriteFrameCache::destroyInstance()
{
    if (s_sharedSpriteFrameCache)
    {
        SpriteFrameCache* cache = s_sharedSpriteFrameCache;
        // Cleared before the release, so code that runs during destruction cannot reach the dying
        // cache through this pointer.
        s_sharedSpriteFrameCache = nullptr;
        cache->release();
    }
}

SpriteFrameCache::~SpriteFrameCache()
{
    clearFrames();
}

bool SpriteFrameCache::init()
{
    _spriteFramesAliases.reserve(20);
    _spriteFrames.reserve(20);
    clearFrames();
    return true;
}

void SpriteFrameCache::addSpriteFramesWithFileAndTexture(const std::string& plist,
                                                         const std::string& textureFileName)
{
    FileUtils* files = FileUtils::getInstance();
    const std::string fullPath = files->fullPathForFilename(plist);
    // A sheet that is not found becomes an empty dictionary rather than an early return: the
    // texture is still requested, and addSheetFrames then logs that there is no frames dictionary.
    // The name passed on is `plist` as the caller wrote it, not the resolved path.
    ValueMap dictionary = fullPath.empty() ? ValueMap() : files->getValueMapFromFile(fullPath);
    addSheetWithTextureFile(dictionary, textureFileName, plist);
}

void SpriteFrameCache::addSheetWithTextureFile(const ValueMap& dictionary, const std::string& textureFileName,
                                               const std::string& sheetName)
{
    TextureCache* textures = Director::getInstance()->getTextureCache();
    // Stays null when the sheet has no metadata, names no format or names one that is not in the
    // table; the texture then loads with the current default format.
    const PixelFormat* sheetFormat = nullptr;
    const Value& metadata = entry(dictionary, "metadata");
    if (isMap(metadata))
    {
        const Value& name = entry(metadata.asValueMap(), "pixelFormat");
        if (!name.isNull())
        {
            const auto& table = pixelFormatsByName();
            auto found = table.find(name.asString());
            if (found != table.end())
            {
                sheetFormat = &found->second;
            }
        }
    }

    Texture2D* texture = nullptr;
    if (sheetFormat)
    {
        // The default format is global to Texture2D, so it is changed only around this one load
        // and put back at once. Without the restore, textures loaded later would take this sheet's
        // format.
        const PixelFormat saved = Texture2D::getDefaultAlphaPixelFormat();
        Texture2D::setDefaultAlphaPixelFormat(*sheetFormat);
        texture = textures->addImage(textureFileName);
        Texture2D::setDefaultAlphaPixelFormat(saved);
    }
    else
    {
        texture = textures->addImage(textureFileName);
    }

    if (!texture)
    {
        log("SpriteFrameCache: no texture '%s' for the sheet '%s'; no frames added", textureFileName.c_str(),
            sheetName.c_str());
        return;
    }
    addSheetFrames(dictionary, texture, sheetName);
}

// Works in two stages. The checks on the frames dictionary, the metadata and the layout number
// come first and return before anything is registered. The loop then turns each entry into a
// SpriteFrame, adds the optional mesh, anchor and nine-patch inset, and files it; a bad entry
// costs only itself or its mesh, not the rest of the sheet.
void SpriteFrameCache::addSheetFrames(const ValueMap& dictionary, Texture2D* texture,
                                      const std::string& sheetName)
{
    const Value& framesValue = entry(dictionary, "frames");
    if (!isMap(framesValue))
    {
        log("SpriteFrameCache: the sheet '%s' has no frames dictionary", sheetName.c_str());
        return;
    }
    const Value& metadataValue = entry(dictionary, "metadata");
    if (!metadataValue.isNull() && !isMap(metadataValue))
    {
        log("SpriteFrameCache: the metadata of the sheet '%s' is not a dictionary; no frames added",
            sheetName.c_str());
        return;
    }
    // Gives the reference below something to bind to when there is no metadata. It is static and
    // const so that both branches of the conditional are const lvalues, which avoids copying the
    // sheet's map.
    static const ValueMap kNoMetadata;
    const ValueMap& metadata = isMap(metadataValue) ? metadataValue.asValueMap() : kNoMetadata;
    // A sheet without metadata, or without this key, reads as 0 and so uses the first layout.
    const int format = entry(metadata, "format").asInt();
    if (format < 0 || format > 3)
    {
        log("SpriteFrameCache: the sheet '%s' has the unknown format %d; no frames added", sheetName.c_str(),
            format);
        return;
    }
    const Value& sizeValue = entry(metadata, "size");
    // Used only for polygon texture coordinates. When it is missing, the zero size makes
    // buildPolygonInfo refuse each mesh, and the frames are still registered as plain rectangles.
    const Size textureSize = sizeValue.isNull() ? Size::ZERO : sizeFromString(sizeValue.asString());

    TextureCache* textures = Director::getInstance()->getTextureCache();
    const std::string texturePath = textures->getTextureFilePath(texture);
    Image* ninePatchImage = nullptr;
    // Kept apart from the pointer because a null image can mean either not tried yet or failed;
    // with the flag, a file that cannot be decoded is tried and logged once, not for each
    // nine-patch frame.
    bool ninePatchImageTried = false;

    for (const auto& [frameName, frameValue] : framesValue.asValueMap())
    {
        if (_spriteFrames.contains(frameName))
        {
            // Skips the whole entry, so the aliases listed in it are not recorded either.
            continue;
        }
        if (!isMap(frameValue))
        {
            log("SpriteFrameCache: the entry '%s' of the sheet '%s' is not a dictionary; skipped",
                frameName.c_str(), sheetName.c_str());
            continue;
        }
        const ValueMap& frameDict = frameValue.asValueMap();

        Rect rect;
        bool rotated = false;
        Vec2 offset;
        Size untrimmedSize;
        if (format == 0)
        {
            // Layout 0 keeps each number under its own key and has no rotation. The original size
            // may be negative and only its magnitude counts: -64 gives 64.
            rect = Rect(entry(frameDict, "x").asFloat(), entry(frameDict, "y").asFloat(),
                        entry(frameDict, "width").asFloat(), entry(frameDict, "height").asFloat());
            offset = Vec2(entry(frameDict, "offsetX").asFloat(), entry(frameDict, "offsetY").asFloat());
            // Widened first: the magnitude of the smallest int does not fit in an int.
            const auto originalWidth = static_cast<long long>(entry(frameDict, "originalWidth").asInt());
            const auto originalHeight = static_cast<long long>(entry(frameDict, "originalHeight").asInt());
            untrimmedSize = Size(static_cast<float>(std::llabs(originalWidth)),
                                 static_cast<float>(std::llabs(originalHeight)));
        }
        else if (format == 1 || format == 2)
        {
            rect = rectFromString(entry(frameDict, "frame").asString());
            // Layout 1 shares this branch but has no rotation, so a "rotated" key in such a sheet
            // is ignored.
            rotated = format == 2 && entry(frameDict, "rotated").asBool();
            offset = pointFromString(entry(frameDict, "offset").asString());
            untrimmedSize = sizeFromString(entry(frameDict, "sourceSize").asString());
        }
        else
        {
            const Size spriteSize = sizeFromString(entry(frameDict, "spriteSize").asString());
            offset = pointFromString(entry(frameDict, "spriteOffset").asString());
            untrimmedSize = sizeFromString(entry(frameDict, "spriteSourceSize").asString());
            const Rect textureRect = rectFromString(entry(frameDict, "textureRect").asString());
            rotated = entry(frameDict, "textureRotated").asBool();
            // Only the origin comes from "textureRect"; the size comes from "spriteSize". With a
            // texture rectangle at (2, 4) sized 30 x 50 and a sprite size of 50 x 30, the frame
            // gets (2, 4) and 50 x 30.
            rect = Rect(textureRect.origin, spriteSize);

            const Value& aliases = entry(frameDict, "aliases");
            if (aliases.getType() == Value::Type::VECTOR)
            {
                for (const Value& alias : aliases.asValueVector())
                {
                    // An alias stores the frame's name, not the frame, and is resolved at lookup.
                    // Unlike frame names, a repeated alias is overwritten, so the last entry to
                    // claim it wins.
                    _spriteFramesAliases[alias.asString()] = Value(frameName);
                }
            }
        }

        SpriteFrame* frame = SpriteFrame::createWithTexture(texture, rect, rotated, offset, untrimmedSize);
        if (!frame)
        {
            continue;
        }

        if (format == 3)
        {
            // A mesh is optional and its failure is not fatal: the frame keeps its rectangle and
            // is registered without a polygon.
            if (frameDict.count("vertices"))
            {
                PolygonInfo polygon;
                if (buildPolygonInfo(textureSize, untrimmedSize,
                                     readIntegerList(entry(frameDict, "vertices").asString()),
                                     readIntegerList(entry(frameDict, "verticesUV").asString()),
                                     readIntegerList(entry(frameDict, "triangles").asString()), polygon))
                {
                    frame->setPolygonInfo(polygon);
                }
                else
                {
                    log("SpriteFrameCache: the polygon of '%s' in the sheet '%s' is dropped",
                        frameName.c_str(), sheetName.c_str());
                }
            }
            // Without this key the anchor stays NaN, which hasAnchorPoint reports as not given.
            if (frameDict.count("anchor"))
            {
                frame->setAnchorPoint(pointFromString(entry(frameDict, "anchor").asString()));
            }
        }

        // The frame's name alone decides this, in any layout.
        if (NinePatchImageParser::isNinePatchImage(frameName))
        {
            if (!ninePatchImageTried)
            {
                ninePatchImageTried = true;
                // The parser works on a decoded image, so the texture's file is decoded here, on
                // the first nine-patch frame, and that one image then serves the remaining frames
                // of the sheet.
                ninePatchImage = new (std::nothrow) Image();
                if (ninePatchImage && !ninePatchImage->initWithImageFile(texturePath))
                {
                    log("SpriteFrameCache: cannot decode '%s' for the nine-patch frames of '%s'",
                        texturePath.c_str(), sheetName.c_str());
                    ninePatchImage->release();
                    ninePatchImage = nullptr;
                }
            }
            // The rectangle comes from sheet text and may hold infinities or huge numbers; such a
            // frame gets no inset but is still registered.
            if (ninePatchImage && isWholeImageRect(rect))
            {
                NinePatchImageParser parser(ninePatchImage, rect, rotated);
                // The inset is stored on the texture under this frame; the frame's own centre
                // rectangle stays unset.
                texture->addSpriteFrameCapInset(frame, parser.parseCapInset());
            }
        }

        registerFrame(sheetName, frameName, frame);
    }

    // Set only once the loop is through. Sheets refused by the checks above return earlier and get
    // no mark.
    _sheetFullyLoaded[sheetName] = true;
    if (ninePatchImage)
    {
        // Released after the loop because the nine-patch frames of the sheet share the image.
        ninePatchImage->release();
    }
}

void SpriteFrameCache::registerFrame(const std::string& sheetName, const std::string& frameName,
                                     SpriteFrame* frame)
{
    if (!frame)
    {
        log("SpriteFrameCache: no frame to register under '%s'", frameName.c_str());
        return;
    }
    _spriteFrames.insert(frameName, frame);
    // The old owner must be forgotten before the new one is written. If "hero" moves from sheet A
    // to sheet B, this takes it out of A's set and the next lines file it under B; run afterwards,
    // it would look up B and erase the entry just made.
    forgetSheetOf(frameName);
    _framesOfSheet[sheetName].insert(frameName);
    _sheetOfFrame[frameName] = sheetName;
}

void SpriteFrameCache::forgetSheetOf(const std::string& frameName)
{
    // Keeps the two maps in step: a frame listed in a sheet's set has that sheet as its owner in
    // _sheetOfFrame. A frame with no owner yet is left alone.
    auto sheet = _sheetOfFrame.find(frameName);
    if (sheet == _sheetOfFrame.end())
    {
        return;
    }
    auto frames = _framesOfSheet.find(sheet->second);
    if (frames != _framesOfSheet.end())
    {
        frames->second.erase(frameName);
    }
    // Erased last, because the lookup above still reads the sheet's name through this iterator.
    _sheetOfFrame.erase(sheet);
}

SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) const
{
    // A real frame is looked up first, so an alias can never hide a frame of the same name.
    if (SpriteFrame* frame = _spriteFrames.at(name))
    {
        return frame;
    }
    auto alias = _spriteFramesAliases.find(name);
    if (alias == _spriteFramesAliases.end())
    {
        return nullptr;
    }
    const std::string frameName = alias->second.asString();
    // The alias's target is sought only among the frames, so an alias of an alias gives null, as
    // does one whose frame is not registered.
    return frameName.empty() ? nullptr : _spriteFrames.at(frameName);
}

// Runs every check and allocation before it touches `polygon`, which is how a refused mesh leaves
// the caller's polygon as it was.
bool SpriteFrameCache::buildPolygonInfo(const Size& textureSize, const Size& untrimmedSize,
                                        const std::vector<int>& vertices, const std::vector<int>& verticesUV,
                                        const std::vector<int>& indices, PolygonInfo& polygon)
{
    const size_t vertexCount = vertices.size();
    // The list holds x and y in turn, so two integers make one point; a lone last integer is
    // ignored, 7 integers giving 3 points.
    const size_t pointCount = vertexCount / 2;
    // Written as negated comparisons so that a NaN size is refused along with zero and negative
    // ones; the texture coordinates are divided by these values below.
    if (!(textureSize.width > 0) || !(textureSize.height > 0))
    {
        log("SpriteFrameCache: a polygon needs the sheet's texture size");
        return false;
    }
    if (verticesUV.size() < pointCount * 2)
    {
        log("SpriteFrameCache: a polygon has %zu texture coordinates for %zu points", verticesUV.size() / 2,
            pointCount);
        return false;
    }
    // The batch buffers take at most 65,536 vertices, the count being twice the points.
    if (vertexCount > 65536 || indices.size() > 98304)
    {
        log("SpriteFrameCache: a polygon of %zu points and %zu indices is too large", pointCount,
            indices.size());
        return false;
    }
    for (int index : indices)
    {
        // The sign is tested first, since the cast would turn a negative index into a huge one and
        // the message should print it as written.
        if (index < 0 || static_cast<size_t>(index) >= pointCount)
        {
            log("SpriteFrameCache: a polygon index %d is outside its %zu points", index, pointCount);
            return false;
        }
    }

    // The parentheses zero the whole array, which matters because only the first pointCount
    // entries are filled: 8 integers make 4 points in an array of 8 vertices. The rest stay zero
    // and no accepted index refers to them.
    auto* verts = new (std::nothrow) V3F_C4B_T2F[vertexCount]();
    auto* triangleIndices = new (std::nothrow) unsigned short[indices.size()];
    if ((vertexCount && !verts) || (!indices.empty() && !triangleIndices))
    {
        log("SpriteFrameCache: no memory for a polygon of %zu points", pointCount);
        // Either array may be the one that failed; delete[] on the null one does nothing.
        delete[] verts;
        delete[] triangleIndices;
        return false;
    }
    const float scale = Director::getInstance()->getContentScaleFactor();
    for (size_t i = 0; i < pointCount; ++i)
    {
        V3F_C4B_T2F& vertex = verts[i];
        // The flip is done in pixels and the result then scaled. With an untrimmed height of 100
        // and a scale factor of 2, the point (20, 30) becomes (10, 35).
        vertex.vertices =
            Vec3(static_cast<float>(vertices[i * 2]) / scale,
                 (untrimmedSize.height - static_cast<float>(vertices[i * 2 + 1])) / scale, 0.0f);
        vertex.colors = Color4B::WHITE;
        // Texture coordinates are a ratio of pixels to pixels, so the scale factor plays no part
        // and y is not flipped: 64 on a texture 256 wide gives 0.25.
        vertex.texCoords = Tex2F(static_cast<float>(verticesUV[i * 2]) / textureSize.width,
                                 static_cast<float>(verticesUV[i * 2 + 1]) / textureSize.height);
    }
    for (size_t i = 0; i < indices.size(); ++i)
    {
        // The narrowing loses nothing: the size limit above allows at most 32,768 points and each
        // index was checked to be below the point count.
        triangleIndices[i] = static_cast<unsigned short>(indices[i]);
    }

    // Arrays the polygon held before must go while it still points at them. The new ones then
    // belong to it, as isVertsOwner records, so they are not deleted here.
    polygon.releaseVertsAndIndices();
    polygon.isVertsOwner = true;
    polygon.triangles.verts = verts;
    polygon.triangles.indices = triangleIndices;
    // An empty vertex list passes the checks and leaves this at 0, which
    // SpriteFrame::hasPolygonInfo reads as having no polygon.
    polygon.triangles.vertCount = static_cast<int>(vertexCount);
    polygon.triangles.indexCount = static_cast<int>(indices.size());
    polygon.rect = Rect(0, 0, untrimmedSize.width, untrimmedSize.height);
    return true;
}

std::vector<int> SpriteFrameCache::readIntegerList(const std::string& text)
{
    std::vector<int> values;
    const char* cursor = text.c_str();
    while (true)
    {
        while (*cursor == ' ' || *cursor == '\t' || *cursor == '\n' || *cursor == '\r' || *cursor == '\f' ||
               *cursor == '\v')
        {
            ++cursor;
        }
        char* end = nullptr;
        errno = 0;
        // Out of range clamps to the 64-bit limits; the value then keeps its low 32 bits.
        const long long value = std::strtoll(cursor, &end, 10);
        // strtoll leaves `end` at the start when it finds no digits, which covers both the end of
        // the text and a word that is not a number. What was read so far is returned without an
        // error.
        if (end == cursor)
        {
            break;
        }
        // Keeping the low 32 bits makes 4294967295 read as -1. A number above the 64-bit range
        // clamps to the largest value and also reads as -1, which buildPolygonInfo refuses as an
        // index.
        values.push_back(static_cast<int>(static_cast<unsigned long long>(value) & 0xFFFFFFFFull));
        cursor = end;
        // "1,2" is the single value 1: a number must be followed by white space or the end.
        if (*cursor != '\0' && !std::strchr(" \t\n\r\f\v", *cursor))
        {
            // The number just read is kept; only the text after it is dropped, so "4 5,6 7" gives
            // 4 and 5.
            break;
        }
    }
    return values;
}

void SpriteFrameCache::clearFrames()
{
    _spriteFrames.clear();
    // The sheet records are emptied together with the frames, so no name keeps an owner after its
    // frame is gone and no sheet still counts as loaded.
    _framesOfSheet.clear();
    _sheetOfFrame.clear();
    _sheetFullyLoaded.clear();
}
} // namespace kite
