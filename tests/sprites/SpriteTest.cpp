// Sprites: factories and the shared white texture, the quad of trimmed, rotated and flipped frames,
// stretching on and off, nine slices (also narrower than their borders), polygon frames, blending and
// colour, the frame a sprite describes, and sprites made from base64 text.
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/Renderer.h"
#include "kite/scene/sprites/Base64Sprite.h"
#include "kite/scene/sprites/PolygonInfo.h"
#include "tests/sprites/SpriteTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace kite
{
namespace
{
using test::SpriteSceneTest;

class SpriteTest : public SpriteSceneTest
{
protected:
    // The sheet is loaded before the lookup because the name is only found among registered
    // frames. An unknown name gives null, so callers assert the result before they use it.
    Sprite* frameSprite(const std::string& sheet, const std::string& frame)
    {
        loadSheet(sheet);
        return Sprite::createWithSpriteFrameName(frame);
    }
};

// Bottom-left and top-right of a quad, for comparing whole rectangles.
Rect quadRect(const V3F_C4B_T2F_Quad& quad)
{
    // Only two opposite corners are read, so a fault in the other two would not show here.
    // Flipping swaps texture coordinates and leaves bottom-left at the lower left, so width and
    // height stay positive for flipped sprites too.
    return Rect(quad.bl.vertices.x, quad.bl.vertices.y, quad.tr.vertices.x - quad.bl.vertices.x,
                quad.tr.vertices.y - quad.bl.vertices.y);
}

// The comparison allows a few units of rounding in the last place, so expected values can be
// written as texels over texture size, such as 30.f / 64. The corner name is added to the failure
// message, since several corners are checked in a row.
void expectTex(const Tex2F& actual, float u, float v, const char* corner)
{
    EXPECT_FLOAT_EQ(actual.u, u) << corner;
    EXPECT_FLOAT_EQ(actual.v, v) << corner;
}

// Infinity and NaN both fail. A mesh without vertices passes, so a test that needs a mesh to exist
// has to check the vertex count as well.
bool allFinite(const PolygonInfo& polygon)
{
    for (int i = 0; i < polygon.triangles.vertCount; ++i)
    {
        const Vec3& p = polygon.triangles.verts[i].vertices;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
        {
            return false;
        }
    }
    return true;
}

// Every three bytes become four digits of six bits, and a short last group is filled up with '='.
// The two bytes 0x4D 0x61 give n = 0x4D6100, whose six-bit parts are 19, 22 and 4, so the result
// is "TWE=". Empty input gives an empty string.
std::string base64Of(const test::Bytes& bytes)
{
    static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3)
    {
        // Bytes beyond the end count as zero bits, which keeps the last group from reading past
        // the vector.
        const uint32_t n = (bytes[i] << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

TEST_F(SpriteTest, FactoriesGiveNullForWhatCannotBeShown)
{
    // The images must be on disk before the file factory is tried, so that the null for
    // missing.png comes from that one name and not from an empty directory.
    test::writeSheetImages(dir);
    EXPECT_EQ(Sprite::createFromFile(dir / "missing.png"), nullptr);
    EXPECT_EQ(Sprite::createFromFile(""), nullptr);
    EXPECT_EQ(Sprite::createWithSpriteFrame(nullptr), nullptr);
    EXPECT_EQ(Sprite::createWithSpriteFrameName("never-registered.png"), nullptr);
    EXPECT_EQ(Sprite::createWithSpriteFrameName(""), nullptr);

    Sprite* picture = Sprite::createFromFile(dir / "picture.png");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->getTextureRect().equals(Rect(0, 0, 20, 16)));
    EXPECT_TRUE(picture->getContentSize().equals(Size(20, 16)));
    EXPECT_TRUE(picture->getAnchorPoint().equals(Vec2(0.5f, 0.5f)));
    EXPECT_EQ(picture->getResourceName(), dir / "picture.png");
    EXPECT_EQ(picture->getResourceType(), 0);
    // Comparing pointers works because the program state is looked up by program name and shared,
    // not built anew for each sprite.
    EXPECT_EQ(picture->getGLProgramState(), GLProgramState::getOrCreateWithGLProgramName(
                                                GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));

    Sprite* named = frameSprite("sheet_v2.plist", "pic_v2.png");
    ASSERT_NE(named, nullptr);
    // The alias is asked for once before its sheet is loaded and once after, which shows that
    // sheet_v3.plist is what makes the name known.
    EXPECT_EQ(Sprite::createWithSpriteFrameName("pic_alias.png"), nullptr);
    loadSheet("sheet_v3.plist");
    Sprite* aliased = Sprite::createWithSpriteFrameName("pic_alias.png");
    ASSERT_NE(aliased, nullptr);
    // An alias leads to the same frame object as the real name, not to an equal copy.
    EXPECT_EQ(aliased->getSpriteFrame(), SpriteFrameCache::getInstance()->getSpriteFrameByName("pic_v3.png"));

    EXPECT_NE(picture->getDescription().find("<Sprite | Tag = -1, TextureID = "), std::string::npos);
    EXPECT_EQ(picture->getDescription(),
              "<Sprite | Tag = -1, TextureID = " + std::to_string(picture->getTexture()->getName()) + ">");
}

TEST_F(SpriteTest, AnEmptySpriteShowsTheSharedWhiteTextureAndStaysFiniteAtAnySize)
{
    Sprite* first = Sprite::createEmpty();
    Sprite* second = Sprite::createEmpty();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    Texture2D* white = director->getTextureCache()->getTextureForKey(Sprite::WHITE_TEXTURE_KEY);
    ASSERT_NE(white, nullptr);
    // Both checks compare pointers: empty sprites share one texture, so creating many of them does
    // not create many textures.
    EXPECT_EQ(first->getTexture(), white);
    EXPECT_EQ(second->getTexture(), white);
    EXPECT_EQ(white->getPixelsWide(), 2);
    EXPECT_EQ(white->getPixelsHigh(), 2);
    EXPECT_TRUE(first->getContentSize().equals(Size::ZERO));

    // An empty untrimmed size has nothing to stretch: factor 0, never infinity.
    first->setContentSize(Size(10, 10));
    EXPECT_TRUE(first->getStretchFactor().equals(Vec2::ZERO));
    EXPECT_TRUE(allFinite(first->getPolygonInfo()));
    // Setting null does not leave the sprite without a texture; it falls back to the shared white
    // one.
    second->setTexture(nullptr);
    EXPECT_EQ(second->getTexture(), white);
}

TEST_F(SpriteTest, ATrimmedFrameSitsAtItsOffsetAndFlippingMirrorsOffsetAndTexture)
{
    Sprite* sprite = frameSprite("sheet_v0.plist", "pic_v0.png");
    ASSERT_NE(sprite, nullptr);
    // (untrimmed - rectangle) / 2 + offset = (2, 2) + (1, 1).
    EXPECT_TRUE(sprite->getOffsetPosition().equals(Vec2(3, 3)));
    EXPECT_TRUE(quadRect(sprite->getQuad()).equals(Rect(3, 3, 16, 12)));
    EXPECT_TRUE(sprite->getContentSize().equals(Size(20, 16)));
    const V3F_C4B_T2F_Quad& quad = sprite->getQuad();
    // Texture rows count from the top, so the bottom corner has the larger v. The 16 x 12 region
    // starts at texel (30, 2) of a 64 x 64 sheet and therefore ends at (46, 14).
    expectTex(quad.bl.texCoords, 30.f / 64, 14.f / 64, "bl");
    expectTex(quad.tr.texCoords, 46.f / 64, 2.f / 64, "tr");

    sprite->setFlippedX(true);
    EXPECT_TRUE(sprite->isFlippedX());
    // Only the horizontal offset changes sign: (20 - 16) / 2 - 1 = 1, while y stays at 3. The gap
    // of 3 that was on the left is now on the right, as 20 - 1 - 16 = 3.
    EXPECT_TRUE(quadRect(sprite->getQuad()).equals(Rect(1, 3, 16, 12)));
    // The u values trade places and the v values stay, because the flip is horizontal and this
    // frame is not rotated.
    expectTex(sprite->getQuad().bl.texCoords, 46.f / 64, 14.f / 64, "flipped bl");
    expectTex(sprite->getQuad().tr.texCoords, 30.f / 64, 2.f / 64, "flipped tr");
}

TEST_F(SpriteTest, ARotatedFrameTurnsItsTextureSpanAndCorners)
{
    Sprite* sprite = frameSprite("sheet_v2.plist", "pic_v2.png");
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->isTextureRectRotated());
    // Rotation concerns only how the picture lies in the sheet, so the quad has the same place and
    // size as that of an unrotated frame with the same trim.
    EXPECT_TRUE(quadRect(sprite->getQuad()).equals(Rect(3, 3, 16, 12)));
    // The 16 x 12 picture spans 12 x 16 texels: bottom-left is the region's top-left.
    const V3F_C4B_T2F_Quad& quad = sprite->getQuad();
    // Going right in the picture means going down the sheet, v from 24 to 40, and going up in the
    // picture means going right in the sheet, u from 2 to 14. All four corners are checked because
    // two opposite ones could not tell which axis was turned.
    expectTex(quad.bl.texCoords, 2.f / 64, 24.f / 64, "bl");
    expectTex(quad.br.texCoords, 2.f / 64, 40.f / 64, "br");
    expectTex(quad.tl.texCoords, 14.f / 64, 24.f / 64, "tl");
    expectTex(quad.tr.texCoords, 14.f / 64, 40.f / 64, "tr");

    // Flipped horizontally, a rotated frame swaps its texture's top and bottom.
    sprite->setFlippedX(true);
    expectTex(sprite->getQuad().bl.texCoords, 2.f / 64, 40.f / 64, "flipped bl");
    expectTex(sprite->getQuad().tr.texCoords, 14.f / 64, 24.f / 64, "flipped tr");
}

TEST_F(SpriteTest, StretchingFollowsTheContentSizeAndOffKeepsTheImageCentred)
{
    // The expected quads follow from a 20 x 16 untrimmed size set to 40 x 32. Stretched,
    // everything doubles: the trimmed quad (3, 3, 16, 12) becomes (6, 6, 32, 24). Unstretched, the
    // box is centred with margins (40 - 20) / 2 = 10 and (32 - 16) / 2 = 8, and the trim offset is
    // added: (10 + 3, 8 + 3) = (13, 11).
    struct Case
    {
        const char* frame;
        bool stretch;
        Rect quad;
    };
    // Content size doubled to 40 x 32.
    const std::vector<Case> cases = {
        {"pic_v1.png", true, Rect(0, 0, 40, 32)},
        {"pic_v1.png", false, Rect(10, 8, 20, 16)},
        // Trimmed: the offset stretches with the image, or stays put inside the centred untrimmed box.
        {"pic_v0.png", true, Rect(6, 6, 32, 24)},
        {"pic_v0.png", false, Rect(13, 11, 16, 12)},
    };
    loadSheet("sheet_v0.plist");
    loadSheet("sheet_v1.plist");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.frame) + (c.stretch ? " stretched" : " unstretched"));
        // Each case gets a fresh sprite, so neither the stretch flag nor the content size carries
        // over from the case before.
        Sprite* sprite = Sprite::createWithSpriteFrameName(c.frame);
        ASSERT_NE(sprite, nullptr);
        sprite->setStretchEnabled(c.stretch);
        sprite->setContentSize(Size(40, 32));
        EXPECT_EQ(sprite->isStretchEnabled(), c.stretch);
        EXPECT_TRUE(quadRect(sprite->getQuad()).equals(c.quad))
            << quadRect(sprite->getQuad()).origin.x << "," << quadRect(sprite->getQuad()).origin.y;
    }
}

TEST_F(SpriteTest, NineSlicesStretchTheirCentreAndShareTheGridsSixteenVertices)
{
    Sprite* sprite =
        Sprite::createWithTexture(test::makeTexture(32, 32, std::vector<uint32_t>(1024, 0xFFFFFFFF)));
    ASSERT_NE(sprite, nullptr);
    // The centre covers 8 to 24 on both axes of the 32 x 32 texture, which leaves a border of 8 on
    // every side. Normalized, that is 8 / 32 = 0.25 for the origin and 16 / 32 = 0.5 for the size.
    sprite->setCenterRect(Rect(8, 8, 16, 16));
    ASSERT_EQ(sprite->getDrawMode(), Sprite::DrawMode::SLICE_9);
    EXPECT_TRUE(sprite->getCenterRect().equals(Rect(8, 8, 16, 16)));
    EXPECT_TRUE(sprite->getCenterRectNormalized().equals(Rect(0.25f, 0.25f, 0.5f, 0.5f)));
    const auto& triangles = sprite->getPolygonInfo().triangles;
    ASSERT_EQ(triangles.vertCount, 16);
    // Nine cells of two triangles with three indices each make 54; the cells share the corners of
    // a 4 x 4 grid, hence 16 vertices instead of 36.
    ASSERT_EQ(triangles.indexCount, 54);
    // Vertices run left to right in rows of four from the bottom, so the bottom-left cell has
    // corners 0, 1, 4 and 5.
    EXPECT_EQ(std::vector<unsigned short>(triangles.indices, triangles.indices + 6),
              (std::vector<unsigned short>{4, 0, 5, 1, 5, 0}));
    // Index 24 is where the fifth cell starts, four cells of six indices in. That is the centre,
    // with corners 5, 6, 9 and 10.
    EXPECT_EQ(std::vector<unsigned short>(triangles.indices + 24, triangles.indices + 30),
              (std::vector<unsigned short>{9, 5, 10, 6, 10, 5}));

    // The first four vertices are the bottom row, so their x values are the grid's column
    // positions.
    auto gridColumns = [&]
    {
        std::vector<float> xs;
        for (int i = 0; i < 4; ++i)
        {
            xs.push_back(triangles.verts[i].vertices.x);
        }
        return xs;
    };
    // A step of four stays in the left column and climbs one row each time.
    auto gridRows = [&]
    {
        std::vector<float> ys;
        for (int i = 0; i < 16; i += 4)
        {
            ys.push_back(triangles.verts[i].vertices.y);
        }
        return ys;
    };
    struct Case
    {
        Size size;
        std::vector<float> columns;
        std::vector<float> rows;
    };
    // Borders keep their 8 units and the centre takes the rest: at 64 x 48 it is 64 - 16 = 48
    // wide, from 8 to 56, and 48 - 16 = 32 high, from 8 to 40. The axes are independent, so at 12
    // x 32 the columns are squeezed while the rows stay as they were.
    const std::vector<Case> cases = {
        {Size(32, 32), {0, 8, 24, 32}, {0, 8, 24, 32}},
        {Size(64, 48), {0, 8, 56, 64}, {0, 8, 40, 48}},
        // Narrower than its borders: each border takes half, the centre nothing.
        {Size(12, 32), {0, 6, 6, 12}, {0, 8, 24, 32}},
        {Size(0, 0), {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        // The width alone identifies a case in the failure output, so a new case needs a width of
        // its own.
        SCOPED_TRACE(c.size.width);
        sprite->setContentSize(c.size);
        EXPECT_EQ(sprite->getPolygonInfo().triangles.verts, triangles.verts);
        EXPECT_EQ(gridColumns(), c.columns);
        EXPECT_EQ(gridRows(), c.rows);
        EXPECT_TRUE(allFinite(sprite->getPolygonInfo()));
    }

    // Texture coordinates of the grid: the centre's corners in the texture (rows from the top).
    sprite->setContentSize(Size(32, 32));
    // Vertex 5 is the centre's bottom-left corner and vertex 10 its top-right. As v counts from
    // the top, the lower corner has v = 24 / 32 = 0.75 and the upper one 8 / 32 = 0.25.
    EXPECT_EQ(triangles.verts[5].texCoords.u, 0.25f);
    EXPECT_EQ(triangles.verts[5].texCoords.v, 0.75f);
    EXPECT_EQ(triangles.verts[10].texCoords.u, 0.75f);
    EXPECT_EQ(triangles.verts[10].texCoords.v, 0.25f);

    // A centre of zero width stretches nothing and stays finite.
    sprite->setCenterRectNormalized(Rect(0.5f, 0.25f, 0.0f, 0.5f));
    sprite->setContentSize(Size(50, 50));
    EXPECT_EQ(sprite->getStretchFactor().x, 0.0f);
    EXPECT_TRUE(allFinite(sprite->getPolygonInfo()));

    // The whole texture as centre is one quad again.
    sprite->setCenterRectNormalized(Rect(0, 0, 1, 1));
    EXPECT_EQ(sprite->getDrawMode(), Sprite::DrawMode::QUAD);
    EXPECT_EQ(sprite->getPolygonInfo().triangles.vertCount, 4);
    // The size of 50 x 50 set for the zero-width centre still holds, and the single quad has to
    // fill it.
    EXPECT_TRUE(quadRect(sprite->getQuad()).equals(Rect(0, 0, 50, 50)));
}

TEST_F(SpriteTest, APolygonFrameDrawsItsMeshFlipsItAndIgnoresCentresUntilAPlainFrameReplacesIt)
{
    Sprite* sprite = frameSprite("sheet_v3.plist", "poly_v3.png");
    ASSERT_NE(sprite, nullptr);
    ASSERT_EQ(sprite->getDrawMode(), Sprite::DrawMode::POLYGON);
    // The anchor comes with the frame here; a sprite made from a plain picture file has (0.5, 0.5)
    // instead.
    EXPECT_TRUE(sprite->getAnchorPoint().equals(Vec2(0.25f, 0.75f)));
    const PolygonInfo& polygon = sprite->getPolygonInfo();
    ASSERT_EQ(polygon.triangles.vertCount, 12);
    // The first point (3, 7) of the untrimmed 20 x 16 picture, y up.
    EXPECT_EQ(polygon.triangles.verts[0].vertices, Vec3(3, 9, 0));
    sprite->setFlippedX(true);
    // The mirror axis is the middle of the untrimmed width: x = 20 - 3 = 17, with y unchanged.
    EXPECT_EQ(sprite->getPolygonInfo().triangles.verts[0].vertices, Vec3(17, 9, 0));

    sprite->setCenterRectNormalized(Rect(0.25f, 0.25f, 0.5f, 0.5f));
    EXPECT_EQ(sprite->getDrawMode(), Sprite::DrawMode::POLYGON);

    sprite->setSpriteFrameByName("pic_v3.png");
    // The result is a plain quad and not nine slices, so the centre set while the mesh was shown
    // does not come into effect afterwards.
    EXPECT_EQ(sprite->getDrawMode(), Sprite::DrawMode::QUAD);
    EXPECT_EQ(sprite->getPolygonInfo().triangles.vertCount, 4);
}

TEST_F(SpriteTest, BlendingFollowsTheTexturesAlphaAndColourItsOpacity)
{
    // The two textures hold the same pixels and differ only in the last argument, the
    // premultiplied flag, so any difference in blending or colour below comes from that flag.
    Texture2D* premultiplied = test::makeTexture(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFF), true);
    Texture2D* straight = test::makeTexture(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFF), false);
    Sprite* sprite = Sprite::createWithTexture(premultiplied);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED);
    EXPECT_TRUE(sprite->isOpacityModifyRGB());
    // A different blend function is put in place first, so that the value checked next can only
    // come from setTexture. It also shows that setting a texture, even the one already in use,
    // replaces a blend function chosen by hand.
    sprite->setBlendFunc(BlendFunc::DISABLE);
    sprite->setTexture(premultiplied);
    EXPECT_EQ(sprite->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED);

    sprite->setColor(Color3B(255, 128, 0));
    sprite->setOpacity(128);
    // With premultiplied alpha the colour is scaled by the opacity: 255 * 128 / 255 = 128 and 128
    // * 128 / 255 = 64, rounded down.
    EXPECT_EQ(sprite->getQuad().tl.colors, Color4B(128, 64, 0, 128));
    sprite->setTexture(straight);
    EXPECT_EQ(sprite->getBlendFunc(), BlendFunc::ALPHA_NON_PREMULTIPLIED);
    EXPECT_FALSE(sprite->isOpacityModifyRGB());
    // No colour setter runs between the two textures, so setTexture itself has to rewrite the
    // vertex colours. With straight alpha they hold the full colour, and the opacity only goes
    // into alpha.
    EXPECT_EQ(sprite->getQuad().br.colors, Color4B(255, 128, 0, 128));
}

// Shows the program state a sprite's last draw queued.
class InspectedSprite : public Sprite
{
public:
    static InspectedSprite* create(Texture2D* texture)
    {
        auto* sprite = new InspectedSprite();
        // The sprite goes to the autorelease pool before it is initialized, so it is also freed
        // when initialization fails and the caller gets null.
        sprite->autorelease();
        return sprite->initWithTexture(texture) ? sprite : nullptr;
    }
    // The answer is taken from the draw command and not from the node, so it is meaningful only
    // after a frame has been drawn. Null means that the command holds no program state.
    GLProgram* drawnProgram() const
    {
        GLProgramState* state = _trianglesCommand.getGLProgramState();
        return state ? state->getGLProgram() : nullptr;
    }
};

// A sprite draws with the program state its node holds, whichever setter put it there and whatever
// its colour.
TEST_F(SpriteTest, ASpriteDrawsWithTheProgramItsNodeHolds)
{
    Texture2D* texture = test::makeTexture(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFF));
    GLProgram* grey = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_GRAYSCALE);
    ASSERT_NE(grey, nullptr);
    const struct
    {
        const char* name;
        std::function<void(Sprite*)> setUp;
        // Null stands for the default sprite program, which is looked up after the table.
        GLProgram* expected;
    } cases[] = {
        {"default, white", [](Sprite*) {}, nullptr},
        {"default, tinted", [](Sprite* s) { s->setColor(Color3B(255, 0, 0)); }, nullptr},
        {"default, faded", [](Sprite* s) { s->setOpacity(200); }, nullptr},
        {"program, white", [grey](Sprite* s) { s->setGLProgram(grey); }, grey},
        {"program state, white",
         [grey](Sprite* s) { s->setGLProgramState(GLProgramState::getOrCreateWithGLProgram(grey)); }, grey},
        {"program, tinted",
         [grey](Sprite* s)
         {
             s->setColor(Color3B(0, 0, 255));
             s->setGLProgram(grey);
         },
         grey},
    };
    GLProgram* spriteDefault =
        GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
    for (const auto& c : cases)
    {
        InspectedSprite* sprite = InspectedSprite::create(texture);
        // The texture has only 2 x 2 pixels; the larger rectangle gives the sprite a visible area.
        sprite->setTextureRect(Rect(0, 0, 10, 10));
        sprite->setPosition(Vec2(20, 20));
        c.setUp(sprite);
        scene->addChild(sprite);
        // The frame has to be drawn after setUp and before the checks, because drawing is what
        // fills the command that drawnProgram reads.
        driver().step();
        // This check fixes which program was drawn, and the next one that it agrees with the node.
        // A setter that was ignored by node and command alike would pass the second check but not
        // this one.
        EXPECT_EQ(sprite->drawnProgram(), c.expected ? c.expected : spriteDefault) << c.name;
        EXPECT_EQ(sprite->drawnProgram(), sprite->getGLProgram()) << c.name;
        // The sprite stays a child of the scene, so it is hidden to keep it out of the frames of
        // the following cases.
        sprite->setVisible(false);
    }
}

// The draw calls of a frame follow texture, blend and program state alone: sprites of one texture
// take one call however they are tinted, and a program of their own splits them.
TEST_F(SpriteTest, TintDoesNotSplitABatch)
{
    // All sprites of all cases share this texture, since a second texture would split the batch
    // for a reason this test is not about.
    Texture2D* texture = test::makeTexture(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFF));
    const struct
    {
        const char* name;
        // Receives the sprite's place in the row, 0 to 7.
        std::function<bool(int)> tinted;
        int draws;
    } cases[] = {
        {"all white", [](int) { return false; }, 1},
        {"all tinted", [](int) { return true; }, 1},
        {"every other one tinted", [](int i) { return i % 2 == 1; }, 1},
        {"only the last tinted", [](int i) { return i == 7; }, 1},
    };
    std::vector<Sprite*> row;
    for (const auto& c : cases)
    {
        // Sprites of the previous case are still in the scene. Left visible, they would take part
        // in the next frame and its batch count.
        for (Sprite* sprite : row)
        {
            sprite->setVisible(false);
        }
        row.clear();
        for (int i = 0; i < 8; ++i)
        {
            Sprite* sprite = Sprite::createWithTexture(texture);
            sprite->setTextureRect(Rect(0, 0, 8, 8));
            // Centres are 10 apart and the sprites 8 wide, so sprite i covers x from 2 + 10 * i to
            // 10 + 10 * i. The gaps of 2 make sure that the pixel read at a centre belongs to that
            // sprite alone.
            sprite->setPosition(Vec2(6 + 10 * i, 20));
            if (c.tinted(i))
            {
                sprite->setColor(Color3B(255, 0, 0));
            }
            scene->addChild(sprite);
            row.push_back(sprite);
        }
        driver().step();
        EXPECT_EQ(director->getRenderer()->getDrawnBatches(), c.draws) << c.name;
        // One batch, and still each sprite in its own colour.
        const test::RGBAImage frame = readFrame();
        for (int i = 0; i < 8; ++i)
        {
            // Image rows count from the top and scene positions from the bottom, so y = 20 is read
            // at height() - 20. The expected values are opaque red and opaque white.
            EXPECT_EQ(frame.at(6 + 10 * i, height() - 20), c.tinted(i) ? 0xFF0000FFu : 0xFFFFFFFFu)
                << c.name << ", sprite " << i;
        }
    }
    GLProgram* grey = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_GRAYSCALE);
    // The last case's row is still visible here. Changing sprite 3 cuts it into sprites 0 to 2,
    // sprite 3 alone and sprites 4 to 7, which makes three batches.
    row[3]->setGLProgram(grey);
    driver().step();
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 3);
}

TEST_F(SpriteTest, WithoutAFrameASpriteDescribesWhatItShows)
{
    // With a factor of 2, points and pixels differ, so a forgotten conversion shows up in the
    // numbers. The rectangle (1, 2, 8, 6) in points is (2, 4, 16, 12) in pixels.
    director->setContentScaleFactor(2.0f);
    Texture2D* texture = sheetTexture();
    Sprite* sprite = Sprite::createWithTextureRect(texture, Rect(1, 2, 8, 6), true);
    ASSERT_NE(sprite, nullptr);
    // No frame was ever set, so the sprite has to put one together from its texture, rectangle and
    // rotation. Its untrimmed size is that of the rectangle, which means no trim.
    SpriteFrame* frame = sprite->getSpriteFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->getRectInPixels().equals(Rect(2, 4, 16, 12)));
    EXPECT_TRUE(frame->isRotated());
    EXPECT_TRUE(frame->getUntrimmedSizeInPixels().equals(Size(16, 12)));
    EXPECT_EQ(frame->getTexture(), texture);
    EXPECT_TRUE(sprite->isFrameDisplayed(frame));

    sprite->setSpriteFrame(frame);
    // Once a frame is set, the getter returns that very object instead of a newly described one.
    EXPECT_EQ(sprite->getSpriteFrame(), frame);
    EXPECT_EQ(sprite->getSpriteFrameAliasB(), frame);
    // Null is ignored: the frame set before stays in place.
    sprite->setSpriteFrame(nullptr);
    EXPECT_EQ(sprite->getSpriteFrame(), frame);
}

TEST_F(SpriteTest, Base64TextMakesSpritesAndTheCachedFormDecodesOnce)
{
    // The text is built from a real PNG of known pixels, so the size expected below is that of the
    // picture.
    const std::string text =
        base64Of(test::encodeRgbaPng(test::kPictureWidth, test::kPictureHeight, test::picturePixels()));
    Sprite* a = createSpriteFromBase64(text.c_str());
    Sprite* b = createSpriteFromBase64(text.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The plain form makes a new texture on each call, even for identical text.
    EXPECT_NE(a->getTexture(), b->getTexture());
    EXPECT_TRUE(a->getContentSize().equals(Size(20, 16)));

    Sprite* c = createSpriteFromBase64Cached(text.c_str(), "emoji-1");
    // The key alone decides: as "emoji-1" is already cached, the text is not used, and text that
    // holds no image still yields a sprite. Two different pictures therefore need two different
    // keys.
    Sprite* d = createSpriteFromBase64Cached("not used again", "emoji-1");
    ASSERT_NE(c, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(c->getTexture(), d->getTexture());
    EXPECT_EQ(director->getTextureCache()->getTextureForKey("emoji-1"), c->getTexture());

    // Text that holds no image gives no sprite.
    EXPECT_EQ(createSpriteFromBase64("bm90IGFuIGltYWdl"), nullptr);
    EXPECT_EQ(createSpriteFromBase64(""), nullptr);
    EXPECT_EQ(createSpriteFromBase64(nullptr), nullptr);
    EXPECT_EQ(createSpriteFromBase64Cached("bm90IGFuIGltYWdl", "emoji-2"), nullptr);
    // A failed decode leaves no entry behind under its key.
    EXPECT_EQ(director->getTextureCache()->getTextureForKey("emoji-2"), nullptr);
}
} // namespace
} // namespace kite
