// Scene graphs on llvmpipe through a test-only node that draws its content rectangle in its
// displayed colour: z-order around a parent, nested transforms with anchors, the colour and
// opacity cascade, camera masks; and visiting itself talks no GL.
#include "kite/director/Director.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/QuadCommand.h"
#include "kite/renderer/Renderer.h"
#include "kite/scene/Scene.h"
#include "kite/scene/node/Node.h"
#include "kite/scene/node/ProtectedNode.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/DirectorDriver.h"
#include "tests/support/GLRecorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kite
{
namespace
{
// Draws small trees of coloured rectangles through the real renderer and compares the frames with
// stored pictures. ColorQuadNode turns its displayed colour, opacity and size into a quad command
// on each visit, and the renderer issues the GL work afterwards. The fixture provides a white
// texture, a shader state and a running scene, and its quad helper adds a node to a parent in one
// call. The last test visits a tree without rendering it and checks that no GL call is made.
constexpr int kSize = 96;

// Draws its content rectangle, in its displayed colour and opacity, with one quad.
class ColorQuadNode : public Node
{
public:
    static ColorQuadNode* create(GLuint texture, GLProgramState* state, const Color3B& color,
                                 const Size& size)
    {
        auto* node = test::makeNode<ColorQuadNode>(texture, state);
        node->setColor(color);
        node->setContentSize(size);
        return node;
    }

    ColorQuadNode(GLuint texture, GLProgramState* state) : _texture(texture), _state(state) {}

    // Only fills in and queues a command, without calling GL itself. It reads the displayed
    // values, which already include what the parents pass down.
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override
    {
        const uint8_t a = _displayedOpacity;
        // Premultiplied, as the blend function expects.
        const Color4B color(static_cast<uint8_t>(_displayedColor.r * a / 255),
                            static_cast<uint8_t>(_displayedColor.g * a / 255),
                            static_cast<uint8_t>(_displayedColor.b * a / 255), a);
        const float w = _contentSize.width;
        const float h = _contentSize.height;
        // Corners are in the node's own space, since the transform goes to the command separately.
        // Texture v runs downwards, so the bottom corners have v = 1.
        _quad.bl = {Vec3(0, 0, 0), color, Tex2F(0, 1)};
        _quad.br = {Vec3(w, 0, 0), color, Tex2F(1, 1)};
        _quad.tl = {Vec3(0, h, 0), color, Tex2F(0, 0)};
        _quad.tr = {Vec3(w, h, 0), color, Tex2F(1, 0)};
        _command.init(_globalZOrder, _texture, _state, BlendFunc::ALPHA_PREMULTIPLIED, &_quad, 1, transform,
                      flags);
        renderer->addCommand(&_command);
    }

private:
    // Borrowed: the fixture creates the texture and deletes it in TearDown.
    GLuint _texture;
    GLProgramState* _state;
    // The quad and the command are members, not locals of draw, because their addresses are handed
    // over and rendering comes after the visit.
    V3F_C4B_T2F_Quad _quad;
    QuadCommand _command;
};

class SceneGraphRenderTest : public test::PixelStageGLTest
{
protected:
    int stageWidth() const override { return kSize; }
    int stageHeight() const override { return kSize; }

    void SetUp() override
    {
        DirectorGLTest::SetUp();
        // Stops if the base SetUp failed, before any GL call is made.
        if (HasFatalFailure())
        {
            return;
        }
        director = Director::getInstance();
        director->setProjection(Director::Projection::_2D);
        state = GLProgramState::getOrCreateWithGLProgramName("ShaderPositionTextureColor_noMVP");
        ASSERT_NE(state, nullptr);
        // Four white pixels of 4 bytes. White leaves the vertex colour unchanged when the two are
        // multiplied.
        const uint8_t white[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                   255, 255, 255, 255, 255, 255, 255, 255};
        glGenTextures(1, &texture);
        // Binds through the cache, so that the cache's record of the bound texture agrees with GL.
        GLStateCache::bindTexture2D(texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
        // GL's default minifying filter needs mipmaps. This texture has a single level and would
        // be incomplete without this line.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        scene = Scene::create();
        director->runWithScene(scene);
    }

    void TearDown() override
    {
        // Still 0 if SetUp stopped early, and then there is nothing to check or delete. Otherwise
        // this catches a GL error left behind by the test body.
        if (texture)
        {
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            GLStateCache::deleteTexture(texture);
        }
        DirectorGLTest::TearDown();
    }

    // With the default anchor, x and y place the lower-left corner in the parent's space. A test
    // that sets another anchor afterwards makes them the place of that anchor.
    ColorQuadNode* quad(Node* parent, const Color3B& color, float x, float y, float w, float h, int z = 0)
    {
        ColorQuadNode* node = ColorQuadNode::create(texture, state, color, Size(w, h));
        node->setPosition(Vec2(x, y));
        parent->addChildWithZOrder(node, z);
        return node;
    }

    Director* director = nullptr;
    GLProgramState* state = nullptr;
    GLuint texture = 0;
    Scene* scene = nullptr;
};

const Color3B kGrey(128, 128, 128);
const Color3B kOrange(255, 140, 0);
const Color3B kCyan(0, 220, 220);

TEST_F(SceneGraphRenderTest, ChildrenDrawAroundTheirParentByZOrderAndArrival)
{
    ColorQuadNode* parent = quad(scene, kGrey, 28, 28, 40, 40);
    quad(parent, Color3B::RED, -10, -10, 24, 24, -1); // behind the parent
    // In the parent's space yellow spans x 16 to 40 and y -10 to 14, green x 26 to 50 and y 0 to
    // 24. The overlap, 26 to 40 by 0 to 14, shows which one is on top.
    Node* yellow = quad(parent, Color3B::YELLOW, 16, -10, 24, 24);
    quad(parent, Color3B::GREEN, 26, 0, 24, 24);    // over the yellow one, arriving later...
    parent->reorderChild(yellow, 0);                // ...until the yellow one is reordered
    quad(parent, Color3B::BLUE, 20, 20, 24, 24, 1); // over everything
    driver().step();
    EXPECT_TRUE(frameMatchesGolden("scene_z_order"));
}

TEST_F(SceneGraphRenderTest, NestedRotationSkewAndScaleTurnAboutTheirAnchors)
{
    ColorQuadNode* bar = quad(scene, kOrange, 48, 48, 40, 20);
    bar->setAnchorPoint(Vec2(0.5f, 0.5f));
    bar->setRotation(30.0f);
    // (40, 20) is the bar's upper-right corner. The anchor stays at the lower left, so scale and
    // skew leave that corner in place.
    ColorQuadNode* skewed = quad(bar, kCyan, 40, 20, 16, 16);
    skewed->setScale(0.75f);
    skewed->setSkewX(20.0f);
    ColorQuadNode* arm = quad(skewed, Color3B::MAGENTA, 16, 0, 6, 24);
    // The arm swings about the middle of its base, which sits on the lower-right corner of the
    // skewed square.
    arm->setAnchorPoint(Vec2(0.5f, 0.0f));
    arm->setRotation(-45.0f);
    arm->setScaleY(1.25f);
    ColorQuadNode* sheared = quad(scene, Color3B::WHITE, 14, 70, 16, 16);
    sheared->setAnchorPoint(Vec2(0.5f, 0.5f));
    // Unequal X and Y parts lean the two axes by different amounts, so this square is sheared, not
    // just turned.
    sheared->setRotationSkewX(20.0f);
    sheared->setRotationSkewY(-10.0f);
    driver().step();
    EXPECT_TRUE(frameMatchesGolden("scene_nested_transforms"));
}

TEST_F(SceneGraphRenderTest, OpacityAndColourCascadeOneLevelAtATime)
{
    ColorQuadNode* tinted = quad(scene, Color3B(255, 200, 100), 6, 30, 40, 40);
    tinted->setOpacity(160);
    // The white child takes on this tint and the opacity of 160. Both switches are needed, one for
    // colour and one for opacity.
    tinted->setCascadeColorEnabled(true);
    tinted->setCascadeOpacityEnabled(true);
    ColorQuadNode* child = quad(tinted, Color3B::WHITE, 20, 20, 24, 24);
    // The child does not cascade: its own child keeps its colour and opacity.
    quad(child, Color3B::RED, 14, 14, 12, 12);

    // The counterpart: opacity without the cascade switches, so its white child stays fully
    // opaque.
    ColorQuadNode* plain = quad(scene, Color3B(100, 100, 255), 52, 10, 36, 36);
    plain->setOpacity(160);
    quad(plain, Color3B::WHITE, 18, 18, 20, 20);
    driver().step();
    EXPECT_TRUE(frameMatchesGolden("scene_cascade"));
}

TEST_F(SceneGraphRenderTest, ACameraMaskHidesAParentButNotItsMatchingChild)
{
    ColorQuadNode* hidden = quad(scene, Color3B::RED, 0, 0, 60, 60);
    // Set before the green child exists. That child keeps the default mask, so it is drawn
    // although its parent is not.
    hidden->setCameraMask(2, false);
    quad(hidden, Color3B::GREEN, 30, 30, 20, 20);
    ColorQuadNode* shown = quad(scene, Color3B::BLUE, 66, 10, 20, 20);
    // The reverse case: the parent is drawn and its child is not.
    quad(shown, Color3B::WHITE, 5, 5, 10, 10)->setCameraMask(4);
    driver().step();
    EXPECT_TRUE(frameMatchesGolden("scene_camera_mask"));
}

TEST_F(SceneGraphRenderTest, VisitingATreeIssuesNoGLCall)
{
    driver().step(); // enters the scene
    ProtectedNode* owner = ProtectedNode::create();
    scene->addChild(owner);
    Node* branch = owner;
    for (int depth = 0; depth < 6; ++depth)
    {
        // The z-order cycles through -1, 0 and 1, so the tree has children both behind and in
        // front of their parents.
        Node* next = quad(branch, Color3B::WHITE, 1, 1, 4, 4, depth % 3 - 1);
        Node* renderer = Node::create();
        owner->addProtectedChildWithZOrder(renderer, -depth);
        branch->setRotation(static_cast<float>(depth * 10));
        branch = next;
    }
    Renderer* renderer = director->getRenderer();
    {
        // The inner scope ends the recording before the render call below, which does talk to GL.
        test::GLRecorder recorder;
        scene->visit(renderer, Mat4::IDENTITY, 0);
        // Makes the second visit work out the transforms below the owner again, so that path is
        // covered as well.
        owner->setPosition(Vec2(3, 3));
        scene->visit(renderer, Mat4::IDENTITY, 0);
        EXPECT_EQ(recorder.size(), 0u);
    }
    // Works off the commands queued by the two visits while the nodes that own them are still in
    // the scene.
    renderer->render();
}
} // namespace
} // namespace kite
