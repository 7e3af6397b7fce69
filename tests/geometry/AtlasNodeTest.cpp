// The atlas node: tiles per row and column, the opacity-premultiplied colour, the blend function by
// the texture's alpha, refused initialisations, and drawing its quads through the renderer.
#include "kite/scene/node/AtlasNode.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/Renderer.h"
#include "tests/geometry/GeometryTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kite
{
namespace
{
using test::TiledAtlasNode;
using test::VAOPath;

// Builds atlas nodes from small generated textures and checks what initialisation derives from
// them: the tile counts, the blend function and whether the colour is multiplied by the opacity.
// Most checks read the node straight after initWithTexture() or a setter, with no drawing. The
// last two tests add nodes to the running scene and step a frame, one to show that refused nodes
// are harmless, the other to read pixels back.
class AtlasNodeTest : public test::GeometrySceneTest
{
protected:
    // The tests here use TEST_F and so have no parameter; the base path() calls GetParam(), which
    // needs one.
    VAOPath path() const override { return VAOPath::WithVAO; }

    // Opaque white texels, since these tests depend on the size and the premultiplied flag and not
    // on the picture.
    Texture2D* blankTexture(int width, int height, bool premultiplied = true)
    {
        return test::makeTexture(width, height,
                                 std::vector<uint32_t>(static_cast<size_t>(width * height), 0xFFFFFFFF),
                                 premultiplied);
    }

    TiledAtlasNode* atlasNode(Texture2D* texture, int tileWidth, int tileHeight, int items = 4)
    {
        auto* node = new TiledAtlasNode();
        // Autoreleased before initialisation, so the node is freed even if the expectation below
        // fails.
        node->autorelease();
        EXPECT_TRUE(node->initWithTexture(texture, tileWidth, tileHeight, items));
        return node;
    }
};

TEST_F(AtlasNodeTest, TilesPerRowAndColumnComeFromTheTextureSize)
{
    struct Tiles
    {
        int tileWidth;
        int tileHeight;
        float contentScale;
        bool ignoreContentScale;
        int perRow;
        int perColumn;
    };
    // Only whole tiles count: 256 / 24 is 10.67 and gives 10 per row, 64 / 24 is 2.67 and gives 2
    // per column. At scale 2 the texture measures 128 x 32 points, so tiles of 16 x 32 fit 8 by 1.
    const std::vector<Tiles> cases = {
        {16, 32, 1, false, 16, 2},
        {24, 24, 1, false, 10, 2},
        // In points, a scale of 2 halves the texture...
        {16, 32, 2, false, 8, 1},
        // ...unless the node works in pixels.
        {16, 32, 2, true, 16, 2},
    };
    for (const Tiles& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.tileWidth << " x " << c.tileHeight << " at scale " << c.contentScale);
        director->setContentScaleFactor(c.contentScale);
        auto* node = new TiledAtlasNode();
        node->autorelease();
        // Must come before initWithTexture(), which works out the tile counts.
        node->setIgnoreContentScaleFactor(c.ignoreContentScale);
        ASSERT_TRUE(node->initWithTexture(blankTexture(256, 64), c.tileWidth, c.tileHeight, 4));
        EXPECT_EQ(node->getItemsPerRow(), c.perRow);
        EXPECT_EQ(node->getItemsPerColumn(), c.perColumn);
        // The number of quads to draw is the item count passed in, not the number of tiles in the
        // texture, which is 32 in the first case.
        EXPECT_EQ(node->getQuadsToDraw(), 4);
    }
    // The director outlives the nodes, so its scale is put back to 1.
    director->setContentScaleFactor(1);
}

TEST_F(AtlasNodeTest, WithPremultipliedAlphaTheColourFollowsTheOpacity)
{
    TiledAtlasNode* node = atlasNode(blankTexture(16, 16), 8, 8);
    EXPECT_TRUE(node->isOpacityModifyRGB());
    EXPECT_EQ(node->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED);
    node->setOpacity(128);
    node->setColor(Color3B(255, 128, 0));
    EXPECT_EQ(node->getColor(), Color3B(255, 128, 0));
    // Each channel is scaled by 128 / 255: 255 becomes 128, and 128 becomes 64.25, cut to 64.
    // getColor() still gives the colour that was set.
    EXPECT_EQ(node->getDisplayedColor(), Color3B(128, 64, 0));
    node->setOpacity(255);
    EXPECT_EQ(node->getDisplayedColor(), Color3B(255, 128, 0));

    // Switching the premultiplication off keeps the colour the node shows the same.
    node->setOpacity(128);
    node->setOpacityModifyRGB(false);
    EXPECT_EQ(node->getColor(), Color3B(255, 128, 0));
    EXPECT_EQ(node->getDisplayedColor(), Color3B(255, 128, 0));
}

TEST_F(AtlasNodeTest, WithoutPremultipliedAlphaItBlendsBySourceAlphaAndKeepsItsColour)
{
    TiledAtlasNode* node = atlasNode(blankTexture(16, 16, false), 8, 8);
    EXPECT_EQ(node->getBlendFunc(), BlendFunc::ALPHA_NON_PREMULTIPLIED);
    EXPECT_FALSE(node->isOpacityModifyRGB());
    node->setOpacity(128);
    node->setColor(Color3B(255, 128, 0));
    EXPECT_EQ(node->getDisplayedColor(), Color3B(255, 128, 0));

    // A new texture makes the node choose again: both the blend function and the colour mode
    // follow its alpha.
    node->setTexture(blankTexture(16, 16, true));
    EXPECT_EQ(node->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED);
    EXPECT_TRUE(node->isOpacityModifyRGB());
}

TEST_F(AtlasNodeTest, InitialisationFailsForWhatCannotBeCut)
{
    struct Refusal
    {
        const char* name;
        bool texture;
        int tileWidth;
        int tileHeight;
        int items;
        // A part of the message that the refusal must print to standard output.
        const char* logged;
    };
    // Each quad has four vertices, so 20000 quads need 80000, more than the 65536 that a 16-bit
    // index can address.
    const std::vector<Refusal> cases = {
        {"zero tile width", true, 0, 8, 4, "into tiles of 0 x 8"},
        {"negative tile height", true, 8, -1, 4, "into tiles of 8 x -1"},
        {"no texture", false, 8, 8, 4, "cannot cut no texture"},
        {"an atlas too large for 16-bit indices", true, 8, 8, 20000, "no texture atlas of 20000 quads"},
    };
    for (const Refusal& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* node = new TiledAtlasNode();
        node->autorelease();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(node->initWithTexture(c.texture ? blankTexture(16, 16) : nullptr, c.tileWidth,
                                           c.tileHeight, c.items));
        // Ends the capture, so that output from the checks below is not swallowed.
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_NE(output.find(c.logged), std::string::npos) << output;
        EXPECT_EQ(node->getTexture(), nullptr);
        // An uninitialised node draws nothing and does not crash.
        scene->addChild(node);
    }
    // One frame visits all four refused nodes, which are still children of the scene.
    driver().step();
}

TEST_F(AtlasNodeTest, ItsQuadsGoThroughTheRenderersBatching)
{
    // Two tiles, red then green, side by side.
    Texture2D* texture = test::makeTexture(2, 1, {0xFF0000FF, 0x00FF00FF});
    TiledAtlasNode* node = atlasNode(texture, 1, 1, 2);
    node->setTiles(2);
    // Each tile is one texel, so at scale 16 from (8, 8) red covers x from 8 to 24 and green from
    // 24 to 40.
    node->setScale(16);
    node->setPosition(Vec2(8, 8));
    scene->addChild(node);
    EXPECT_EQ(node->getGLProgram(), GLProgramState::getOrCreateWithGLProgramName(
                                        GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP)
                                        ->getGLProgram());
    driver().step();
    const test::RGBAImage frame = readFrame();
    // Image rows count from the top, so row 96 - 16 = 80 lies inside the quads, which reach from 8
    // to 24 above the bottom. Column 16 is red, 32 green, and 48 is past both.
    EXPECT_EQ(frame.at(16, kSize - 16), 0xFF0000FFu);
    EXPECT_EQ(frame.at(32, kSize - 16), 0x00FF00FFu);
    EXPECT_EQ(frame.at(48, kSize - 16), 0x000000FFu);
    // Both quads go out in a single batch.
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);
}
} // namespace
} // namespace kite
