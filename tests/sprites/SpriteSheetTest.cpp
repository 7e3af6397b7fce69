// Sprite frames and sprite sheets: points from pixels, clones; the frame keys of each layout version,
// the "pixelFormat" names, integer lists, aliases, first-wins registration, polygons and malformed
// sheets; XML and binary copies of a sheet; the game's own sheets; nine-patch frames; the animation
// cache; and the caches going with the director.
#include "kite/core/files/FileUtils.h"
#include "kite/renderer/textures/Image.h"
#include "kite/renderer/textures/NinePatchImageParser.h"
#include "kite/scene/sprites/AnimationCache.h"
#include "kite/scene/sprites/PolygonInfo.h"
#include "tests/fuzz/SpriteSheetFuzzTarget.h"
#include "tests/sprites/SpriteTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace kite
{
namespace
{
using test::SpriteSceneTest;

// The sprite frame cache is one shared instance, and a name once registered stays with its first
// frame. Tests that reuse a frame name for several cases therefore destroy the cache between
// cases; otherwise a later case would be checked against the frame of an earlier one.
class SpriteSheetTest : public SpriteSceneTest
{
protected:
    // Looks the instance up on every call instead of keeping a pointer, because several tests
    // destroy the cache halfway through and go on using it; the next call gets a new, empty one.
    SpriteFrameCache* cache() { return SpriteFrameCache::getInstance(); }

    // A sheet of one frame entry in the given layout version, loaded onto the fixture texture.
    SpriteFrame* loadOneFrame(int version, const ValueMap& entry, const std::string& name = "frame.png")
    {
        // Builds the nesting the loader expects, frames by name next to a metadata dictionary
        // holding the version, and passes it as if read from a file. It does not clear the cache,
        // so a second call with the same name gives back the frame of the first call.
        ValueMap frames;
        frames[name] = Value(entry);
        ValueMap metadata;
        metadata["format"] = Value(version);
        ValueMap sheet;
        sheet["frames"] = Value(frames);
        sheet["metadata"] = Value(metadata);
        cache()->addSheetFrames(sheet, sheetTexture(), "table.plist");
        return cache()->getSpriteFrameByName(name);
    }
};

TEST_F(SpriteSheetTest, AFrameConvertsPixelsToPointsAndStartsWithoutAnchorOrCentre)
{
    // At a scale factor of 1, points and pixels would be equal and the checks could not tell them
    // apart. At 2 each pixel value halves: the rect (10, 20, 64, 32) becomes (5, 10, 32, 16) and
    // the offset (4, -2) becomes (2, -1).
    director->setContentScaleFactor(2.0f);
    Texture2D* texture = sheetTexture();
    SpriteFrame* frame =
        SpriteFrame::createWithTexture(texture, Rect(10, 20, 64, 32), true, Vec2(4, -2), Size(80, 40));
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->getRect().equals(Rect(5, 10, 32, 16)));
    EXPECT_TRUE(frame->getOffset().equals(Vec2(2, -1)));
    EXPECT_TRUE(frame->getUntrimmedSize().equals(Size(40, 20)));
    // The InPixels getter gives back the numbers passed in, untouched by the scale factor and not
    // swapped for the rotation.
    EXPECT_TRUE(frame->getRectInPixels().equals(Rect(10, 20, 64, 32)));
    EXPECT_TRUE(frame->isRotated());
    EXPECT_FALSE(frame->hasAnchorPoint());
    EXPECT_FALSE(frame->hasCenterRect());
    EXPECT_FALSE(frame->hasPolygonInfo());

    // A clone shares the texture and copies the polygon, not the anchor point.
    frame->setAnchorPoint(Vec2(0.2f, 0.8f));
    PolygonInfo polygon;
    ASSERT_TRUE(SpriteFrameCache::buildPolygonInfo(Size(64, 64), Size(10, 10), {0, 0, 10, 0, 10, 10},
                                                   {5, 5, 15, 5, 15, 15}, {0, 1, 2}, polygon));
    frame->setPolygonInfo(polygon);
    // Read right before cloning, so that the increase of exactly one can only be the clone's own
    // reference to the texture.
    const unsigned referencesBefore = texture->getReferenceCount();
    SpriteFrame* clone = frame->clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->getTexture(), texture);
    EXPECT_EQ(texture->getReferenceCount(), referencesBefore + 1);
    EXPECT_FALSE(clone->hasAnchorPoint());
    ASSERT_TRUE(clone->hasPolygonInfo());
    // Compares the addresses, not the contents: the clone has vertex storage of its own, so
    // neither frame depends on the other's mesh staying alive.
    EXPECT_NE(clone->getPolygonInfo().triangles.verts, frame->getPolygonInfo().triangles.verts);
    EXPECT_EQ(clone->getPolygonInfo().triangles.indexCount, 3);
    EXPECT_TRUE(clone->getRect().equals(frame->getRect()));
}

// A frame that names its texture file instead of holding a texture.
class FrameOfAFile : public SpriteFrame
{
public:
    // Initialises the frame with a null texture and then writes the file name straight into the
    // member, which leaves the first getTexture() to do the loading. The frame is autoreleased, so
    // the caller owns no reference to it.
    static FrameOfAFile* create(const std::string& filename)
    {
        auto* frame = new FrameOfAFile();
        frame->initWithTexture(nullptr, Rect(0, 0, 4, 4), false, Vec2::ZERO, Size(4, 4));
        frame->_textureFilename = filename;
        frame->autorelease();
        return frame;
    }
};

// Without a texture the frame's texture file name gives it one, through the texture cache; with
// neither, or a file that cannot be read, there is none.
TEST_F(SpriteSheetTest, AFrameWithoutATextureLoadsTheOneItsFileNameNames)
{
    // The returned texture is not used here; the call is made for the files and state it sets up,
    // before picture.png is read from the directory.
    sheetTexture();
    TextureCache* textures = director->getTextureCache();
    const std::string picture = dir / "picture.png";
    // A precondition: were the picture cached already, the lookup below would succeed without
    // showing that the frame had loaded anything.
    ASSERT_EQ(textures->getTextureForKey(picture), nullptr);
    SpriteFrame* named = FrameOfAFile::create(picture);
    Texture2D* loaded = named->getTexture();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded, textures->getTextureForKey(picture)) << "loaded into the cache";
    EXPECT_EQ(named->getTexture(), loaded) << "and found there again";
    EXPECT_TRUE(loaded->getContentSize().equals(Size(test::kPictureWidth, test::kPictureHeight)));

    EXPECT_EQ(FrameOfAFile::create("")->getTexture(), nullptr);
    EXPECT_EQ(FrameOfAFile::create(dir / "missing.png")->getTexture(), nullptr);

    // A sprite showing the frame draws that texture.
    Sprite* sprite = Sprite::createWithSpriteFrame(named);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getTexture(), loaded);
}

// Each layout version reads its own keys; missing keys read as zero.
TEST_F(SpriteSheetTest, EachLayoutVersionReadsItsOwnKeys)
{
    // The expected rect, offset and untrimmed size are in pixels, since they are compared with the
    // InPixels getters.
    struct Case
    {
        const char* name;
        int version;
        ValueMap entry;
        Rect rect;
        bool rotated;
        Vec2 offset;
        Size untrimmed;
    };
    // Version 0 takes its numbers as float, string, integer or double, drops the sign of the
    // original size (-40 gives 40) and ignores "rotated". Version 1 ignores "rotated" as well,
    // version 2 honours it. Version 3 takes only the origin from "textureRect" and the size from
    // "spriteSize", so {{1,2},{99,99}} with {3,4} gives (1, 2, 3, 4). A string that does not parse
    // gives zero as a whole: "{{1,2},{3}}" keeps neither the 1 nor the 2.
    const std::vector<Case> cases = {
        {"v0",
         0,
         {{"x", Value(1.5f)},
          {"y", Value("2")},
          {"width", Value(30)},
          {"height", Value(40.0)},
          {"offsetX", Value(3)},
          {"offsetY", Value(-4)},
          {"originalWidth", Value(-40)},
          {"originalHeight", Value(50)},
          {"rotated", Value(true)}},
         Rect(1.5f, 2, 30, 40),
         false,
         Vec2(3, -4),
         Size(40, 50)},
        {"v0 empty", 0, {}, Rect::ZERO, false, Vec2::ZERO, Size::ZERO},
        {"v1 never rotated",
         1,
         {{"frame", Value("{{1,2},{3,4}}")},
          {"offset", Value("{5,-6}")},
          {"sourceSize", Value("{7,8}")},
          {"rotated", Value(true)}},
         Rect(1, 2, 3, 4),
         false,
         Vec2(5, -6),
         Size(7, 8)},
        {"v2",
         2,
         {{"frame", Value("{{1,2},{3,4}}")},
          {"offset", Value("{5,-6}")},
          {"sourceSize", Value("{7,8}")},
          {"rotated", Value(true)}},
         Rect(1, 2, 3, 4),
         true,
         Vec2(5, -6),
         Size(7, 8)},
        {"v2 malformed strings",
         2,
         {{"frame", Value("{{1,2},{3}}")}, {"offset", Value("5,6")}},
         Rect::ZERO,
         false,
         Vec2::ZERO,
         Size::ZERO},
        {"v3 size from spriteSize",
         3,
         {{"spriteSize", Value("{3,4}")},
          {"spriteOffset", Value("{5,-6}")},
          {"spriteSourceSize", Value("{7,8}")},
          {"textureRect", Value("{{1,2},{99,99}}")},
          {"textureRotated", Value(true)},
          {"aliases", Value(ValueVector())}},
         Rect(1, 2, 3, 4),
         true,
         Vec2(5, -6),
         Size(7, 8)},
        {"v3 without aliases",
         3,
         {{"spriteSize", Value("{3,4}")}},
         Rect(0, 0, 3, 4),
         false,
         Vec2::ZERO,
         Size::ZERO},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case registers the same name, "frame.png". Without the reset the first case's frame
        // would keep the name and be returned for all the later ones.
        SpriteFrameCache::destroyInstance();
        SpriteFrame* frame = loadOneFrame(c.version, c.entry);
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->getRectInPixels().equals(c.rect));
        EXPECT_EQ(frame->isRotated(), c.rotated);
        EXPECT_TRUE(frame->getOffsetInPixels().equals(c.offset));
        EXPECT_TRUE(frame->getUntrimmedSizeInPixels().equals(c.untrimmed));
        // This relies on sheetTexture() handing out the same texture object on repeated calls
        // within a test.
        EXPECT_EQ(frame->getTexture(), sheetTexture());
    }
}

TEST_F(SpriteSheetTest, PixelFormatNamesDecodeTheSheetTextureAndLeaveTheDefaultAlone)
{
    // Some formats have two names: RGB5A1 and RGBA5551, A8 and ALPHA, AI88 and ALPHA_INTENSITY.
    // BGRA8888 decodes as RGBA8888. The lower-case "rgba4444" also ends as RGBA8888 and not
    // RGBA4444, so the names are case-sensitive.
    const std::vector<std::pair<std::string, Texture2D::PixelFormat>> names = {
        {"RGBA8888", Texture2D::PixelFormat::RGBA8888}, {"RGBA4444", Texture2D::PixelFormat::RGBA4444},
        {"RGB5A1", Texture2D::PixelFormat::RGB5A1},     {"RGBA5551", Texture2D::PixelFormat::RGB5A1},
        {"RGB565", Texture2D::PixelFormat::RGB565},     {"A8", Texture2D::PixelFormat::A8},
        {"ALPHA", Texture2D::PixelFormat::A8},          {"I8", Texture2D::PixelFormat::I8},
        {"AI88", Texture2D::PixelFormat::AI88},         {"ALPHA_INTENSITY", Texture2D::PixelFormat::AI88},
        {"RGB888", Texture2D::PixelFormat::RGB888},     {"BGRA8888", Texture2D::PixelFormat::RGBA8888},
        {"rgba4444", Texture2D::PixelFormat::RGBA8888},
    };
    test::writeSheetImages(dir);
    const test::Bytes png = test::encodeRgbaPng(test::kSheetSize, test::kSheetSize, test::sheetPixels());
    // Taken once before the loop and compared after each load, so a sheet that leaves the global
    // default changed fails under its own name in the trace.
    const Texture2D::PixelFormat defaultFormat = Texture2D::getDefaultAlphaPixelFormat();
    int n = 0;
    for (const auto& [name, format] : names)
    {
        SCOPED_TRACE(name);
        // A texture already cached keeps its format: each name gets a file of its own.
        const std::string file = dir / ("sheet" + std::to_string(n++) + ".png");
        test::writeFile(file, std::string(png.begin(), png.end()));
        ValueMap metadata{{"format", Value(2)}, {"pixelFormat", Value(name)}};
        // The frame is named after the format, as in "RGB565.png", so the entries do not collide
        // although the cache is not reset between rounds.
        ValueMap frames{{name + ".png", Value(ValueMap{{"frame", Value("{{0,0},{8,8}}")}})}};
        // This entry point takes the path of the texture and loads it itself, which is what lets
        // "pixelFormat" influence the decoding. addSheetFrames() is handed a finished texture,
        // whose format is already settled.
        cache()->addSheetWithTextureFile(ValueMap{{"frames", Value(frames)}, {"metadata", Value(metadata)}},
                                         file, name + ".plist");
        // A plain lookup that loads nothing, so it also shows that the loader stored the texture
        // under the path it was given.
        Texture2D* texture = director->getTextureCache()->getTextureForKey(file);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getPixelFormat(), format);
        EXPECT_EQ(Texture2D::getDefaultAlphaPixelFormat(), defaultFormat);
        EXPECT_NE(cache()->getSpriteFrameByName(name + ".png"), nullptr);
    }
}

TEST_F(SpriteSheetTest, IntegerListsStopAtTheFirstTextThatIsNoInteger)
{
    // Reading is decimal and keeps what came before the bad text: "12abc 4" gives 12 and never
    // reaches the 4, and "0x10" gives 0 and stops at the x. Values too large for an int keep their
    // low 32 bits: 4294967297 is 2^32 + 1 and gives 1. Past 64 bits the results match clamping
    // first and cutting afterwards: the largest value has all its low bits set and gives -1, the
    // smallest has them all clear and gives 0.
    const std::vector<std::pair<std::string, std::vector<int>>> cases = {
        {"12 40 0 40 12 0", {12, 40, 0, 40, 12, 0}},
        {"", {}},
        {"  7\n-3\t+9 ", {7, -3, 9}},
        {"1,2", {1}},
        {"5 x 6", {5}},
        {"12abc 4", {12}},
        {"4294967297", {1}},
        {"99999999999999999999", {-1}},
        {"-99999999999999999999", {0}},
        {"0x10", {0}},
    };
    for (const auto& [text, expected] : cases)
    {
        EXPECT_EQ(SpriteFrameCache::readIntegerList(text), expected) << '"' << text << '"';
    }
}

TEST_F(SpriteSheetTest, AliasesNameTheirFrameAndTheLastDeclarationWins)
{
    loadSheet("sheet_v3.plist");
    SpriteFrame* frame = cache()->getSpriteFrameByName("pic_v3.png");
    ASSERT_NE(frame, nullptr);
    // The alias leads to the very same object, not to a copy, so a change made through one name is
    // seen through the others.
    EXPECT_EQ(cache()->getSpriteFrameByName("pic_alias.png"), frame);
    EXPECT_EQ(cache()->getSpriteFrameByName("pic_other_alias.png"), frame);
    EXPECT_EQ(cache()->getSpriteFrameByName("nothing.png"), nullptr);
    EXPECT_EQ(cache()->getSpriteFrameByName(""), nullptr);

    // A later sheet's frame declaring the same alias takes it over; an alias of a frame that never
    // registered leads nowhere; a frame name beats an alias of the same name.
    ValueMap frames{
        {"late.png",
         Value(ValueMap{{"spriteSize", Value("{2,2}")},
                        {"aliases", Value(ValueVector{Value("pic_alias.png"), Value("poly_v3.png")})}})}};
    // The new frame claims one name that is an alias of pic_v3.png so far and one that belongs to
    // a registered frame, which tests both conflicts with a single sheet.
    cache()->addSheetFrames(
        ValueMap{{"frames", Value(frames)}, {"metadata", Value(ValueMap{{"format", Value(3)}})}},
        sheetTexture(), "late.plist");
    SpriteFrame* late = cache()->getSpriteFrameByName("late.png");
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(cache()->getSpriteFrameByName("pic_alias.png"), late);
    // Aliases move one at a time: only the name declared again now leads to the late frame, while
    // the earlier frame keeps its other alias.
    EXPECT_EQ(cache()->getSpriteFrameByName("pic_other_alias.png"), frame);
    EXPECT_NE(cache()->getSpriteFrameByName("poly_v3.png"), late);
}

TEST_F(SpriteSheetTest, TheFirstSheetToRegisterANameKeepsItAndReloadingChangesNothing)
{
    loadSheet("sheet_v2.plist");
    SpriteFrame* first = cache()->getSpriteFrameByName("pic_v2.png");
    ASSERT_NE(first, nullptr);
    // The count is compared after the reload because the pointer check alone would not notice an
    // extra reference taken on a frame that is already registered.
    const unsigned references = first->getReferenceCount();
    loadSheet("sheet_v2.plist");
    EXPECT_EQ(cache()->getSpriteFrameByName("pic_v2.png"), first);
    EXPECT_EQ(first->getReferenceCount(), references);

    ValueMap frames{{"pic_v2.png", Value(ValueMap{{"frame", Value("{{9,9},{1,1}}")}})}};
    cache()->addSheetFrames(
        ValueMap{{"frames", Value(frames)}, {"metadata", Value(ValueMap{{"format", Value(2)}})}},
        sheetTexture(), "other.plist");
    EXPECT_EQ(cache()->getSpriteFrameByName("pic_v2.png"), first);
    // The other sheet gave {{9,9},{1,1}} for this name. Checking the rect as well as the pointer
    // shows that the existing frame was not rewritten in place.
    EXPECT_TRUE(first->getRectInPixels().equals(Rect(2, 24, 16, 12)));
}

TEST_F(SpriteSheetTest, APolygonFrameHasItsPointsInPointsAndTwiceTheirCountAsVertices)
{
    PolygonInfo polygon;
    // The arguments are the texture size, the untrimmed sprite size, the points, their places in
    // the texture, and the triangles. Points and places are flat x, y pairs, while the triangle
    // list counts whole points: index 1 means the pair (10, 0), not the second number.
    ASSERT_TRUE(SpriteFrameCache::buildPolygonInfo(Size(64, 64), Size(10, 10), {0, 0, 10, 0, 10, 10},
                                                   {5, 5, 15, 5, 15, 15}, {0, 1, 2}, polygon));
    // The vertex count equals the length of the coordinate list, six numbers for three points.
    // Code that walks the vertices must therefore not take the count for the number of corners.
    ASSERT_EQ(polygon.triangles.vertCount, 6);
    ASSERT_EQ(polygon.triangles.indexCount, 3);
    // The sheet's y runs down and the mesh's runs up, so y becomes the height minus y: the point
    // (10, 0) in a sprite 10 high lands at (10, 10), and (10, 10) lands at (10, 0).
    const Vec3 positions[3] = {Vec3(0, 10, 0), Vec3(10, 10, 0), Vec3(10, 0, 0)};
    // Texture coordinates are divided by the texture size but not flipped. As 64 is a power of
    // two, 5/64 and 15/64 are exact floats and can be compared with plain equality.
    const Tex2F uvs[3] = {Tex2F(5.f / 64, 5.f / 64), Tex2F(15.f / 64, 5.f / 64), Tex2F(15.f / 64, 15.f / 64)};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(polygon.triangles.verts[i].vertices, positions[i]) << i;
        EXPECT_EQ(polygon.triangles.verts[i].texCoords.u, uvs[i].u) << i;
        EXPECT_EQ(polygon.triangles.verts[i].texCoords.v, uvs[i].v) << i;
        EXPECT_EQ(polygon.triangles.verts[i].colors, Color4B::WHITE) << i;
        EXPECT_EQ(polygon.triangles.indices[i], i);
    }
    // The second half of the vertices stays at zero. The indices only name vertices 0 to 2, so
    // these spare ones take no part in a triangle.
    for (int i = 3; i < 6; ++i)
    {
        EXPECT_EQ(polygon.triangles.verts[i].vertices, Vec3()) << i;
    }
    EXPECT_TRUE(polygon.rect.equals(Rect(0, 0, 10, 10)));

    // Through a sheet, with its anchor.
    loadSheet("sheet_v3.plist");
    SpriteFrame* frame = cache()->getSpriteFrameByName("poly_v3.png");
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->hasPolygonInfo());
    // By the doubling checked above, 12 vertices stand for a polygon of 6 points; 12 indices are 4
    // triangles.
    EXPECT_EQ(frame->getPolygonInfo().triangles.vertCount, 12);
    EXPECT_EQ(frame->getPolygonInfo().triangles.indexCount, 12);
    EXPECT_TRUE(frame->hasAnchorPoint());
    EXPECT_TRUE(frame->getAnchorPoint().equals(Vec2(0.25f, 0.75f)));
}

// Sheets the loader cannot make sense of: a polygon that is no mesh is dropped (the frame still
// registers); a structure or version it cannot read registers nothing.
TEST_F(SpriteSheetTest, MalformedPolygonsAreDroppedAndUnreadableSheetsRegisterNothing)
{
    // The points and sizes are fixed, and only the texture coordinates and triangles vary. With "5
    // 5 15 5 15 15", "0 1 2" and a metadata size this is the same triangle that buildPolygonInfo()
    // accepts in the test above, so each case spoils exactly one thing.
    auto polygonEntry = [](const char* uv, const char* triangles)
    {
        return ValueMap{{"spriteSize", Value("{10,10}")},
                        {"spriteSourceSize", Value("{10,10}")},
                        {"vertices", Value("0 0 10 0 10 10")},
                        {"verticesUV", Value(uv)},
                        {"triangles", Value(triangles)}};
    };
    struct PolygonCase
    {
        const char* name;
        ValueMap entry;
        bool withSize;
    };
    // The first case has five texture numbers for six coordinates. Index 3 is out of range because
    // the limit is the three points, even though a built mesh would count six vertices. Without
    // the metadata size there is nothing to divide the texture coordinates by.
    const std::vector<PolygonCase> polygons = {
        {"short texture coordinates", polygonEntry("5 5 15 5 15", "0 1 2"), true},
        {"index past the points", polygonEntry("5 5 15 5 15 15", "0 1 3"), true},
        {"negative index", polygonEntry("5 5 15 5 15 15", "0 -1 2"), true},
        {"no metadata size", polygonEntry("5 5 15 5 15 15", "0 1 2"), false},
    };
    for (const PolygonCase& c : polygons)
    {
        SCOPED_TRACE(c.name);
        // All cases register "p.png", so a frame left from the previous one would hide what the
        // current sheet does.
        SpriteFrameCache::destroyInstance();
        ValueMap metadata{{"format", Value(3)}};
        if (c.withSize)
        {
            metadata["size"] = Value("{64,64}");
        }
        cache()->addSheetFrames(
            ValueMap{{"frames", Value(ValueMap{{"p.png", Value(c.entry)}})}, {"metadata", Value(metadata)}},
            sheetTexture(), "bad.plist");
        SpriteFrame* frame = cache()->getSpriteFrameByName("p.png");
        ASSERT_NE(frame, nullptr);
        EXPECT_FALSE(frame->hasPolygonInfo());
        EXPECT_NE(Sprite::createWithSpriteFrame(frame), nullptr);
    }

    // The entry carries the frame keys of version 2 as well as version 3, so it would be readable
    // if an unsupported version were mistaken for one of those. That leaves the sheet's structure
    // as the reason nothing registers.
    const ValueMap entry{{"frame", Value("{{0,0},{4,4}}")}, {"spriteSize", Value("{4,4}")}};
    struct SheetCase
    {
        const char* name;
        ValueMap sheet;
    };
    // Versions 0 to 3 are supported, so 4 and -1 lie just outside at either end. The other cases
    // put a list or a string where a dictionary belongs, or leave the frames out.
    const std::vector<SheetCase> sheets = {
        {"format 4",
         {{"frames", Value(ValueMap{{"f.png", Value(entry)}})},
          {"metadata", Value(ValueMap{{"format", Value(4)}})}}},
        {"format -1",
         {{"frames", Value(ValueMap{{"f.png", Value(entry)}})},
          {"metadata", Value(ValueMap{{"format", Value(-1)}})}}},
        {"frames not a dictionary", {{"frames", Value(ValueVector{Value(entry)})}}},
        {"no frames", {{"metadata", Value(ValueMap{{"format", Value(2)}})}}},
        {"metadata not a dictionary",
         {{"frames", Value(ValueMap{{"f.png", Value(entry)}})}, {"metadata", Value("2")}}},
    };
    for (const SheetCase& c : sheets)
    {
        SCOPED_TRACE(c.name);
        SpriteFrameCache::destroyInstance();
        cache()->addSheetFrames(c.sheet, sheetTexture(), "bad.plist");
        EXPECT_EQ(cache()->getSpriteFrameByName("f.png"), nullptr);
    }

    // An entry that is no dictionary is skipped; its neighbours register.
    SpriteFrameCache::destroyInstance();
    // This sheet has no metadata at all and f.png still registers: missing metadata is accepted,
    // while metadata of the wrong type rejects the sheet.
    cache()->addSheetFrames(
        ValueMap{{"frames", Value(ValueMap{{"f.png", Value(entry)}, {"g.png", Value("text")}})}},
        sheetTexture(), "mixed.plist");
    EXPECT_NE(cache()->getSpriteFrameByName("f.png"), nullptr);
    EXPECT_EQ(cache()->getSpriteFrameByName("g.png"), nullptr);

    // A sheet that cannot be read, or whose texture cannot, adds nothing.
    cache()->addSpriteFramesWithFileAndTexture(dir / "missing.plist", dir / "missing.png");
    // Here the sheet itself is readable and only the texture is missing. The lookup below uses a
    // name from that sheet, so it would catch frames registered before the texture was known to
    // load.
    cache()->addSpriteFramesWithFileAndTexture(test::spriteDataPath("sheet_v2.plist"), dir / "missing.png");
    EXPECT_EQ(cache()->getSpriteFrameByName("pic_v2.png"), nullptr);
}

TEST_F(SpriteSheetTest, XmlAndBinaryCopiesOfASheetGiveIdenticalFrames)
{
    // Holds copies of the values instead of frame pointers, because the cache that owned the
    // frames is destroyed before the second sheet is loaded. The defaulted comparison covers every
    // field and compares the floats in the polygon exactly.
    struct Snapshot
    {
        std::string name;
        Rect rect;
        bool rotated;
        Vec2 offset;
        Size untrimmed;
        bool hasAnchor;
        Vec2 anchor;
        std::vector<float> polygon;
        std::vector<unsigned short> indices;
        bool operator==(const Snapshot&) const = default;
    };
    auto snapshot = [this](const std::string& sheet)
    {
        // Both sheets use the same frame names. Without this reset the second pass would find the
        // frames of the first, and the comparison would pass whatever the binary copy held.
        SpriteFrameCache::destroyInstance();
        loadSheet(sheet);
        std::vector<Snapshot> out;
        for (const char* name : {"pic_v3.png", "poly_v3.png", "pic_alias.png", "pic_other_alias.png"})
        {
            SpriteFrame* frame = cache()->getSpriteFrameByName(name);
            EXPECT_NE(frame, nullptr) << sheet << ' ' << name;
            // A fatal assertion returns without a value and so cannot be used in a lambda that
            // returns a vector. A missing frame is recorded as a failure and skipped here, and the
            // size check after both passes notices the gap.
            if (!frame)
            {
                continue;
            }
            Snapshot s{name,
                       frame->getRectInPixels(),
                       frame->isRotated(),
                       frame->getOffsetInPixels(),
                       frame->getUntrimmedSizeInPixels(),
                       frame->hasAnchorPoint(),
                       frame->hasAnchorPoint() ? frame->getAnchorPoint() : Vec2::ZERO,
                       {},
                       {}};
            // Read without asking hasPolygonInfo() first, so a frame without a polygon has to
            // report zero counts; the loop then adds nothing and the index range is empty.
            const auto& triangles = frame->getPolygonInfo().triangles;
            for (int i = 0; i < triangles.vertCount; ++i)
            {
                const V3F_C4B_T2F& v = triangles.verts[i];
                // Each vertex adds four floats: x, y, u and v. Its z and colour are not part of
                // the comparison.
                s.polygon.insert(s.polygon.end(), {v.vertices.x, v.vertices.y, v.texCoords.u, v.texCoords.v});
            }
            s.indices.assign(triangles.indices, triangles.indices + triangles.indexCount);
            out.push_back(s);
        }
        return out;
    };
    const std::vector<Snapshot> xml = snapshot("sheet_v3.plist");
    const std::vector<Snapshot> binary = snapshot("sheet_v3_binary.plist");
    // Two empty lists would also be equal, so the number of frames is fixed first. Element 1 is
    // poly_v3.png, following the order of the names in the lambda, and must have brought a real
    // mesh along.
    ASSERT_EQ(xml.size(), 4u);
    EXPECT_FALSE(xml[1].polygon.empty());
    EXPECT_TRUE(xml == binary);
}

TEST_F(SpriteSheetTest, TheGamesSheetsLoadEveryFrameInsideTheirTexture)
{
    const char* const sheets[] = {"splash-screen", "game", "nav", "menu", "consent", "tut", "daily_rewards"};
    for (const char* sheet : sheets)
    {
        SCOPED_TRACE(sheet);
        const std::string plist = std::string("sprite_frames/") + sheet + ".plist";
        // The test reads the dictionary on its own, so the list of names to expect comes from the
        // file and not from the cache being tested. Reading it needs the resolved path, whereas
        // the loader below is given the relative one.
        const ValueMap dictionary = FileUtils::getInstance()->getValueMapFromFile(
            FileUtils::getInstance()->fullPathForFilename(plist));
        const ValueMap& frames = dictionary.at("frames").asValueMap();
        ASSERT_FALSE(frames.empty());
        cache()->addSpriteFramesWithFileAndTexture(plist, std::string("sprite_frames/") + sheet + ".png");
        for (const auto& entry : frames)
        {
            SpriteFrame* frame = cache()->getSpriteFrameByName(entry.first);
            ASSERT_NE(frame, nullptr) << entry.first;
            Texture2D* texture = frame->getTexture();
            ASSERT_NE(texture, nullptr);
            const Rect& r = frame->getRectInPixels();
            // The rect keeps the size of the upright picture, so for a rotated frame the area
            // covered in the texture has its sides swapped: a 30 x 20 frame takes up 20 x 30
            // texels.
            const float w = frame->isRotated() ? r.size.height : r.size.width;
            const float h = frame->isRotated() ? r.size.width : r.size.height;
            EXPECT_GE(r.origin.x, 0.0f) << entry.first;
            EXPECT_GE(r.origin.y, 0.0f) << entry.first;
            EXPECT_LE(r.origin.x + w, static_cast<float>(texture->getPixelsWide())) << entry.first;
            EXPECT_LE(r.origin.y + h, static_cast<float>(texture->getPixelsHigh())) << entry.first;
            // Missing or malformed keys read as zero, so an empty area would mean that the entry
            // was not understood, although it passes the bounds checks above.
            EXPECT_GT(w * h, 0.0f) << entry.first;
        }
    }
}

TEST_F(SpriteSheetTest, NinePatchFramesRecordTheirInsetsInTheTexture)
{
    // A 12 x 12 frame at (4, 4) of a 24 x 24 image: markers along its top row (x 8 to 11) and left
    // column (y 7 to 12).
    test::Bytes pixels(24 * 24 * 4, 0);
    // Fills the whole frame with opaque grey first. The next two loops then overwrite its top row
    // and left column with black where a marker is and transparent elsewhere; they share the
    // corner (4, 4), which both leave transparent.
    for (int i = 0; i < 12; ++i)
    {
        for (int j = 0; j < 12; ++j)
        {
            test::putTexel(pixels, 24, 4 + i, 4 + j, 0x808080FF);
        }
    }
    for (int x = 4; x < 16; ++x)
    {
        test::putTexel(pixels, 24, x, 4, x >= 8 && x < 12 ? 0x000000FF : 0);
    }
    for (int y = 4; y < 16; ++y)
    {
        test::putTexel(pixels, 24, 4, y, y >= 7 && y < 13 ? 0x000000FF : 0);
    }
    const test::Bytes png = test::encodeRgbaPng(24, 24, pixels);
    test::writeFile(dir / "panel.png", std::string(png.begin(), png.end()));
    // Both entries cut out the same texels and differ only in their names, so the insets recorded
    // for the first and not for the second come from the ".9.png" ending.
    ValueMap frames{{"panel.9.png", Value(ValueMap{{"frame", Value("{{4,4},{12,12}}")}})},
                    {"plain.png", Value(ValueMap{{"frame", Value("{{4,4},{12,12}}")}})}};
    cache()->addSheetWithTextureFile(
        ValueMap{{"frames", Value(frames)}, {"metadata", Value(ValueMap{{"format", Value(2)}})}},
        dir / "panel.png", "panel.plist");
    SpriteFrame* panel = cache()->getSpriteFrameByName("panel.9.png");
    ASSERT_NE(panel, nullptr);
    Texture2D* texture = panel->getTexture();
    ASSERT_TRUE(texture->hasNinePatchInfo());

    // The test owns this image through the reference from new and releases it once the parser has
    // run. The expected rect is a value and outlives it.
    auto* image = new Image();
    ASSERT_TRUE(image->initWithImageFile(dir / "panel.png"));
    const Rect expected = NinePatchImageParser(image, Rect(4, 4, 12, 12), false).parseCapInset();
    image->release();
    EXPECT_TRUE(texture->getSpriteFrameCapInset(panel).equals(expected));
    // Zero is also the answer for a frame without insets, as plain.png shows below, so without
    // this check two zero rects would pass as a match.
    EXPECT_FALSE(expected.equals(Rect::ZERO));
    EXPECT_TRUE(
        texture->getSpriteFrameCapInset(cache()->getSpriteFrameByName("plain.png")).equals(Rect::ZERO));
}

TEST_F(SpriteSheetTest, ASpriteShowsAFrameOfANamedAnimationByIndex)
{
    loadSheet("sheet_v2.plist");
    loadSheet("sheet_v3.plist");
    AnimationCache* animations = AnimationCache::getInstance();
    EXPECT_EQ(animations->getAnimation("walk"), nullptr);
    RefVector<SpriteFrame*> frames;
    frames.pushBack(cache()->getSpriteFrameByName("pic_v2.png"));
    frames.pushBack(cache()->getSpriteFrameByName("pic_v3.png"));
    animations->addAnimation(Animation::createWithSpriteFrames(frames), "walk");

    // The sprite starts on the frame at index 0, so the switch to index 1 is a visible change.
    Sprite* sprite = Sprite::createWithSpriteFrameName("pic_v2.png");
    ASSERT_NE(sprite, nullptr);
    sprite->setDisplayFrameWithAnimationName("walk", 1);
    EXPECT_EQ(sprite->getSpriteFrame(), frames.at(1));
    EXPECT_TRUE(sprite->isFrameDisplayed(frames.at(1)));
    EXPECT_FALSE(sprite->isFrameDisplayed(frames.at(0)));
    // An unknown animation, an index outside it or an empty name change nothing.
    sprite->setDisplayFrameWithAnimationName("walk", 2);
    // The animation has two frames, so 2 and -1 are the nearest indices outside it. The frame is
    // checked once after all four calls and must still be the one at index 1.
    sprite->setDisplayFrameWithAnimationName("walk", -1);
    sprite->setDisplayFrameWithAnimationName("run", 0);
    sprite->setDisplayFrameWithAnimationName("", 0);
    EXPECT_EQ(sprite->getSpriteFrame(), frames.at(1));
}

// The fuzz entry over the game's sheets and the fixtures, every 13th truncation and a sample of
// single-byte corruptions of each, so the suite runs the loader on damaged sheets under the sanitizers.
TEST_F(SpriteSheetTest, TheSheetFuzzEntrySurvivesSeedsTruncationsAndCorruptions)
{
    Texture2D* texture = sheetTexture();
    std::vector<std::string> seeds;
    for (const std::string& folder : {std::string(KITE_SOURCE_DIR) + "/resources/sprite_frames",
                                      std::string(KITE_SOURCE_DIR) + "/tests/sprites/data"})
    {
        for (const auto& file : std::filesystem::directory_iterator(folder))
        {
            if (file.path().extension() == ".plist")
            {
                seeds.push_back(test::readFile(file.path().string()));
            }
        }
    }
    // The exact count keeps the loop from passing on an empty or wrong folder. Adding or removing
    // a .plist in either folder means changing it; the seven game sheets and the five fixture
    // sheets named in these tests make up the twelve.
    ASSERT_EQ(seeds.size(), 12u);
    for (const std::string& seed : seeds)
    {
        ASSERT_FALSE(seed.empty());
        const auto* bytes = reinterpret_cast<const uint8_t*>(seed.data());
        test::spriteSheetFuzzOneInput(bytes, seed.size(), texture);
        // Starts at length 0, so the entry must also accept empty input, for which the vector's
        // data pointer may be null.
        for (size_t length = 0; length < seed.size(); length += 13)
        {
            // A copy of exactly this length, so reading past it is caught.
            const std::vector<uint8_t> prefix(bytes, bytes + length);
            test::spriteSheetFuzzOneInput(prefix.data(), prefix.size(), texture);
        }
        for (size_t i = 0; i < seed.size(); i += 17)
        {
            std::vector<uint8_t> damaged(bytes, bytes + seed.size());
            // Each round damages a fresh copy, so exactly one byte differs from the seed. The
            // exclusive or with a non-zero value always changes the byte, whatever it was.
            damaged[i] ^= 0xA5;
            test::spriteSheetFuzzOneInput(damaged.data(), damaged.size(), texture);
        }
    }
}

TEST_F(SpriteSheetTest, TheDirectorsResetTakesBothCachesWithIt)
{
    loadSheet("sheet_v2.plist");
    // An animation without frames is enough, as only its name is looked up afterwards.
    AnimationCache::getInstance()->addAnimation(Animation::createWithSpriteFrames({}), "walk");
    ASSERT_NE(cache()->getSpriteFrameByName("pic_v2.png"), nullptr);
    // The fixture's pointers are cleared before the director is destroyed, so that they do not go
    // on pointing at objects that go with it.
    scene = nullptr;
    director = nullptr;
    test::destroyDirectorForTests();
    EXPECT_EQ(SpriteFrameCache::getInstance()->getSpriteFrameByName("pic_v2.png"), nullptr);
    EXPECT_EQ(AnimationCache::getInstance()->getAnimation("walk"), nullptr);
    // The two lookups above created new, empty caches after the director had gone, so they are
    // destroyed by hand to leave none behind for the next test.
    SpriteFrameCache::destroyInstance();
    AnimationCache::destroyInstance();
}
} // namespace
} // namespace kite
