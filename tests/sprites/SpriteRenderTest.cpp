// What sprites look like, against reference images: one frame of each sheet layout next to its source
// picture, trimmed and rotated frames flipped, stretching on and off, nine slices, a polygon frame and
// its flip, the shared white texture, a batched sprite tree against the same tree unbatched, radial and
// bar progress timers, and the tutorial's inverted clipping with a sprite for a hole.
#include "kite/renderer/Renderer.h"
#include "kite/scene/ClippingNode.h"
#include "kite/scene/Layer.h"
#include "kite/scene/sprites/ProgressTimer.h"
#include "kite/scene/sprites/SpriteBatchNode.h"
#include "tests/sprites/SpriteTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kite
{
namespace
{
using test::RGBAImage;

// Whether two blocks of the frame (x, y from the top) hold the same pixels.
::testing::AssertionResult sameBlock(const RGBAImage& frame, int ax, int ay, int bx, int by, int width,
                                     int height)
{
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            if (frame.at(ax + x, ay + y) != frame.at(bx + x, by + y))
            {
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") differs: " << std::hex << frame.at(ax + x, ay + y)
                       << " against " << frame.at(bx + x, by + y);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

class SpriteRenderTest : public test::SpriteSceneTest
{
protected:
    int width() const override { return 128; }
    int height() const override { return 64; }

    // A sprite of the source picture, sampled without filtering as the sheet is.
    Sprite* pictureSprite()
    {
        sheetTexture();
        Texture2D* texture = director->getTextureCache()->addImage(dir / "picture.png");
        texture->setAliasTexParameters();
        return Sprite::createWithTexture(texture);
    }

    // Adds the sprite with its lower-left corner at (x, y) (a 20 x 16 picture, anchored at its centre).
    Sprite* place(Sprite* sprite, float x, float y)
    {
        sprite->setPosition(Vec2(x + 10, y + 8));
        scene->addChild(sprite);
        return sprite;
    }

    // A texture of 4-texel borders around a 4 x 4 centre: red corners, green edges, a blue centre, with
    // a white mark in the top-left corner so flips show.
    Texture2D* sliceTexture()
    {
        std::vector<uint32_t> texels;
        for (int y = 0; y < 12; ++y)
        {
            for (int x = 0; x < 12; ++x)
            {
                const int edges = (x < 4 || x >= 8 ? 1 : 0) + (y < 4 || y >= 8 ? 1 : 0);
                uint32_t texel = edges == 2 ? 0xE03020FF : edges == 1 ? 0x30C040FF : 0x3050E0FF;
                if (x < 2 && y < 2)
                {
                    texel = 0xFFFFFFFF;
                }
                texels.push_back(texel);
            }
        }
        return test::makeTexture(12, 12, texels);
    }
};

// Layouts 0 to 3 (trimmed, whole, trimmed and rotated twice) above the source picture: the same pixels.
TEST_F(SpriteRenderTest, OneFrameOfEachLayoutVersionMatchesItsSourcePicture)
{
    const char* const sheets[] = {"sheet_v0.plist", "sheet_v1.plist", "sheet_v2.plist", "sheet_v3.plist"};
    const char* const frames[] = {"pic_v0.png", "pic_v1.png", "pic_v2.png", "pic_v3.png"};
    for (int i = 0; i < 4; ++i)
    {
        loadSheet(sheets[i]);
        Sprite* sprite = Sprite::createWithSpriteFrameName(frames[i]);
        ASSERT_NE(sprite, nullptr) << frames[i];
        place(sprite, 8.0f + 30.0f * i, 36);
        place(pictureSprite(), 8.0f + 30.0f * i, 8);
    }
    driver().step();
    const RGBAImage frame = readFrame();
    for (int i = 0; i < 4; ++i)
    {
        // Rows from the top: the upper sprites span 12..28, the lower ones 40..56.
        EXPECT_TRUE(sameBlock(frame, 8 + 30 * i, 12, 8 + 30 * i, 40, 20, 16)) << frames[i];
    }
    EXPECT_TRUE(frameMatchesGolden("sprite_sheet_versions"));
}

// Trimmed and rotated frames flipped: the same pixels as the source picture flipped.
TEST_F(SpriteRenderTest, TrimmedAndRotatedFramesFlipLikeTheirPicture)
{
    loadSheet("sheet_v0.plist");
    loadSheet("sheet_v2.plist");
    loadSheet("sheet_v3.plist");
    const char* const frames[] = {"pic_v0.png", "pic_v2.png", "pic_v3.png"};
    for (int i = 0; i < 3; ++i)
    {
        Sprite* sprite = Sprite::createWithSpriteFrameName(frames[i]);
        sprite->setFlippedX(true);
        place(sprite, 8.0f + 30.0f * i, 36);
        place(pictureSprite(), 8.0f + 30.0f * i, 8)->setFlippedX(true);
    }
    // Unflipped, for the eye: a trimmed and a rotated frame.
    place(Sprite::createWithSpriteFrameName("pic_v0.png"), 98, 36);
    place(Sprite::createWithSpriteFrameName("pic_v2.png"), 98, 8);
    driver().step();
    const RGBAImage frame = readFrame();
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(sameBlock(frame, 8 + 30 * i, 12, 8 + 30 * i, 40, 20, 16)) << frames[i];
    }
    EXPECT_TRUE(frameMatchesGolden("sprite_frames_flipped"));
}

TEST_F(SpriteRenderTest, StretchingOnFillsTheContentSizeAndOffCentresTheImage)
{
    loadSheet("sheet_v0.plist");
    Sprite* stretched = Sprite::createWithSpriteFrameName("pic_v0.png");
    stretched->setContentSize(Size(40, 32));
    stretched->setPosition(Vec2(30, 32));
    scene->addChild(stretched);
    Sprite* centred = Sprite::createWithSpriteFrameName("pic_v0.png");
    centred->setStretchEnabled(false);
    centred->setContentSize(Size(40, 32));
    centred->setPosition(Vec2(90, 32));
    scene->addChild(centred);
    // The content box of the unstretched one, for the eye.
    auto* box = LayerColor::createWithColorAndSize(Color4B(60, 60, 60, 255), 40, 32);
    box->setPosition(Vec2(70, 16));
    scene->addChildWithZOrder(box, -1);
    driver().step();
    EXPECT_TRUE(frameMatchesGolden("sprite_stretch_on_off"));
}

TEST_F(SpriteRenderTest, NineSlicesKeepTheirBordersAlsoWhenNarrowerThanThem)
{
    struct Piece
    {
        Size size;
        Vec2 centre;
        bool flipped;
    };
    const Piece pieces[] = {
        {Size(48, 40), Vec2(30, 32), false},
        {Size(6, 40), Vec2(66, 32), false},
        {Size(36, 24), Vec2(100, 32), true},
    };
    for (const Piece& piece : pieces)
    {
        Sprite* sprite = Sprite::createWithTexture(sliceTexture());
        sprite->setCenterRect(Rect(4, 4, 4, 4));
        sprite->setFlippedX(piece.flipped);
        sprite->setContentSize(piece.size);
        sprite->setPosition(piece.centre);
        scene->addChild(sprite);
        ASSERT_EQ(sprite->getDrawMode(), Sprite::DrawMode::SLICE_9);
    }
    driver().step();
    EXPECT_TRUE(frameMatchesGolden("sprite_nine_slice"));
}

TEST_F(SpriteRenderTest, APolygonFrameDrawsItsMeshAndItsMirrorImage)
{
    loadSheet("sheet_v3.plist");
    Sprite* polygon = Sprite::createWithSpriteFrameName("poly_v3.png");
    Sprite* flipped = Sprite::createWithSpriteFrameName("poly_v3.png");
    flipped->setFlippedX(true);
    // Anchored at (0.25, 0.75) by the frame.
    polygon->setPosition(Vec2(25, 44));
    flipped->setPosition(Vec2(65, 44));
    scene->addChild(polygon);
    scene->addChild(flipped);
    Sprite* big = Sprite::createWithSpriteFrameName("poly_v3.png");
    big->setScale(2.0f);
    big->setPosition(Vec2(98, 40));
    scene->addChild(big);
    driver().step();
    EXPECT_TRUE(frameMatchesGolden("sprite_polygon_and_flip"));
}

TEST_F(SpriteRenderTest, EmptySpritesShowTheSharedWhiteTextureInTheirColour)
{
    const struct
    {
        Rect rect;
        Color3B colour;
        uint8_t opacity;
        Vec2 position;
    } shapes[] = {
        {Rect(0, 0, 30, 20), Color3B::WHITE, 255, Vec2(24, 40)},
        {Rect(0, 0, 20, 40), Color3B(230, 120, 20), 255, Vec2(64, 32)},
        {Rect(0, 0, 36, 16), Color3B(40, 160, 230), 128, Vec2(100, 20)},
    };
    for (const auto& shape : shapes)
    {
        Sprite* sprite = Sprite::createEmpty();
        sprite->setTextureRect(shape.rect);
        sprite->setColor(shape.colour);
        sprite->setOpacity(shape.opacity);
        sprite->setPosition(shape.position);
        scene->addChild(sprite);
    }
    driver().step();
    EXPECT_TRUE(frameMatchesGolden("sprite_white_texture"));
}

// A tree with children in front and behind, scaled, flipped and half-transparent: batched, it
// draws the very pixels it draws unbatched.
TEST_F(SpriteRenderTest, ABatchedSpriteTreeDrawsTheSamePixelsAsUnbatched)
{
    Texture2D* sheet = sheetTexture();
    auto makeTree = [sheet]
    {
        auto frame = [sheet](float x, float y)
        { return Sprite::createWithTextureRect(sheet, Rect(x, y, 16, 12)); };
        Sprite* root = frame(30, 2);
        root->setPosition(Vec2(40, 30));
        root->setScale(2.0f);
        Sprite* behind = frame(40, 24);
        behind->setPosition(Vec2(0, 0));
        root->addChildWithZOrder(behind, -1);
        Sprite* front = frame(30, 2);
        front->setPosition(Vec2(16, 12));
        front->setFlippedX(true);
        front->setOpacity(160);
        root->addChildWithZOrder(front, 1);
        Sprite* grandchild = frame(40, 24);
        grandchild->setPosition(Vec2(16, 0));
        grandchild->setScaleXY(0.5f, 1.0f);
        front->addChild(grandchild);
        Sprite* second = frame(2, 2);
        second->setPosition(Vec2(100, 30));
        second->setScaleXY(2.0f, 3.0f);
        return std::vector<Sprite*>{root, second};
    };

    for (Sprite* sprite : makeTree())
    {
        scene->addChild(sprite);
    }
    driver().step();
    const RGBAImage unbatched = readFrame();

    scene->removeAllChildren();
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(sheet, 0);
    scene->addChild(batch);
    for (Sprite* sprite : makeTree())
    {
        batch->addChild(sprite);
    }
    driver().step();
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);
    EXPECT_EQ(batch->getDescendants().size(), 5u);
    const RGBAImage batched = readFrame();
    ASSERT_EQ(batched.pixels.size(), unbatched.pixels.size());
    EXPECT_TRUE(batched.pixels == unbatched.pixels);
    EXPECT_TRUE(frameMatchesGolden("sprite_batched_tree"));
}

TEST_F(SpriteRenderTest, RadialAndBarTimersShowTheirShareOfTheSprite)
{
    Texture2D* texture = sheetTexture();
    ProgressTimer* radial = ProgressTimer::create(Sprite::createWithTextureRect(texture, Rect(2, 2, 20, 16)));
    radial->setScale(2.0f);
    radial->setPosition(Vec2(32, 32));
    radial->setPercentage(25);
    scene->addChild(radial);
    ProgressTimer* bar = ProgressTimer::create(Sprite::createWithTextureRect(texture, Rect(2, 2, 20, 16)));
    bar->setType(ProgressTimer::Type::BAR);
    bar->setMidpoint(Vec2(0, 0.5f));
    bar->setBarChangeRate(Vec2(1, 0));
    bar->setScale(2.0f);
    bar->setPosition(Vec2(92, 32));
    bar->setPercentage(40);
    scene->addChild(bar);
    driver().step();
    EXPECT_TRUE(frameMatchesGolden("progress_timer_radial_and_bar"));
}

// As the tutorial builds it: a darkening layer in an inverted clipping node of threshold 0, whose
// stencil is an untextured sprite: the hole.
TEST_F(SpriteRenderTest, AnInvertedClipWithASpriteStencilCutsAHoleInTheDarkening)
{
    scene->addChildWithZOrder(LayerColor::createWithColor(Color4B(240, 200, 60, 255)), -1);
    loadSheet("sheet_v1.plist");
    Sprite* picture = Sprite::createWithSpriteFrameName("pic_v1.png");
    picture->setScale(2.0f);
    picture->setPosition(Vec2(64, 32));
    scene->addChild(picture);

    ClippingNode* clip = ClippingNode::create();
    clip->setContentSize(Size(128, 64));
    clip->setAlphaThreshold(0);
    clip->setInverted(true);
    clip->addChild(LayerColor::createWithColorAndSize(Color4B(0, 0, 0, 180), 128, 64));
    Sprite* hole = Sprite::createEmpty();
    hole->setTextureRect(Rect(0, 0, 44, 28));
    hole->setPosition(Vec2(70, 30));
    clip->setStencil(hole);
    scene->addChild(clip);
    driver().step();
    EXPECT_TRUE(frameMatchesGolden("clipping_inverted_sprite_hole"));
}

// With threshold 0 only the stencil's pixels of some alpha clip: under a sprite's transparent ring
// the children of an inverted clip still show, and only its opaque centre cuts through.
TEST_F(SpriteRenderTest, AnInvertedClipOfThresholdZeroCutsOnlyWhereTheStencilIsOpaque)
{
    const uint32_t background = 0xF0C83CFF;
    scene->addChildWithZOrder(LayerColor::createWithColor(Color4B(0xF0, 0xC8, 0x3C, 255)), -1);
    ClippingNode* clip = ClippingNode::create();
    clip->setAlphaThreshold(0);
    clip->setInverted(true);
    clip->addChild(LayerColor::createWithColorAndSize(Color4B(0, 0, 0, 255), 128, 64));
    // 8 x 8 texels: an opaque 4 x 4 centre in a transparent ring, shown 4 times as large.
    std::vector<uint32_t> texels(64, 0);
    for (int y = 2; y < 6; ++y)
    {
        for (int x = 2; x < 6; ++x)
        {
            texels[static_cast<size_t>(y * 8 + x)] = 0xFFFFFFFF;
        }
    }
    Texture2D* ring = test::makeTexture(8, 8, texels);
    ring->setAliasTexParameters();
    Sprite* stencil = Sprite::createWithTexture(ring);
    stencil->setScale(4.0f);
    stencil->setPosition(Vec2(64, 32));
    clip->setStencil(stencil);
    scene->addChild(clip);
    driver().step();

    const RGBAImage frame = readFrame();
    EXPECT_EQ(frame.at(64, 32), background) << "the opaque centre cuts the hole";
    EXPECT_EQ(frame.at(52, 32), 0x000000FFu) << "under the transparent ring";
    EXPECT_EQ(frame.at(64, 20), 0x000000FFu) << "under the transparent ring";
    EXPECT_EQ(frame.at(10, 10), 0x000000FFu) << "outside the stencil";
}

// A flipped trimmed frame mirrors its offset inside a batch node as it does outside one, whether it
// was flipped before it joined the batch or after.
TEST_F(SpriteRenderTest, AFlippedTrimmedSpriteLiesAlikeInAndOutOfABatch)
{
    loadSheet("sheet_v0.plist");
    auto trimmed = []
    {
        Sprite* sprite = Sprite::createWithSpriteFrameName("pic_v0.png");
        sprite->setScale(2.0f);
        sprite->setPosition(Vec2(40, 32));
        return sprite;
    };
    Sprite* alone = trimmed();
    alone->setFlippedX(true);
    scene->addChild(alone);
    driver().step();
    const RGBAImage unbatched = readFrame();
    alone->removeFromParent();

    for (bool flipAfterJoining : {false, true})
    {
        SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(sheetTexture(), 0);
        scene->addChild(batch);
        Sprite* sprite = trimmed();
        if (!flipAfterJoining)
        {
            sprite->setFlippedX(true);
        }
        batch->addChild(sprite);
        driver().step();
        sprite->setFlippedX(true);
        driver().step();
        EXPECT_TRUE(readFrame().pixels == unbatched.pixels)
            << (flipAfterJoining ? "flipped inside the batch" : "flipped before joining it");
        batch->removeFromParent();
    }
}
} // namespace
} // namespace kite
