// The scissor clipping node: the box it sets from its region and every ancestor's scale, nothing at
// all when disabled, and an inner clipping that hands the scissor back to the outer one.
#include "kite/scene/ClippingRectangleNode.h"
#include "kite/scene/node/DrawNode.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/support/GLRecorder.h"

#include <gtest/gtest.h>

#include <vector>

namespace kite
{
namespace
{
using test::GLCall;
using test::GLRecorder;
using test::VAOPath;

// The scissor state calls of a frame, in order.
std::vector<GLCall> scissorCalls(const GLRecorder& recorder)
{
    std::vector<GLCall> out;
    for (const GLCall& call : recorder.calls())
    {
        const bool aboutTheTest =
            (call.name == "glEnable" || call.name == "glDisable" || call.name == "glIsEnabled") &&
            call.args == std::vector<int64_t>{GL_SCISSOR_TEST};
        const bool aboutTheBox =
            call.name == "glScissor" ||
            (call.name == "glGetIntegerv" && call.args == std::vector<int64_t>{GL_SCISSOR_BOX});
        if (aboutTheTest || aboutTheBox)
        {
            out.push_back(call);
        }
    }
    return out;
}

const GLCall kIsEnabled{"glIsEnabled", {GL_SCISSOR_TEST}};
const GLCall kGetBox{"glGetIntegerv", {GL_SCISSOR_BOX}};
const GLCall kEnable{"glEnable", {GL_SCISSOR_TEST}};
const GLCall kDisable{"glDisable", {GL_SCISSOR_TEST}};

GLCall scissor(int64_t x, int64_t y, int64_t w, int64_t h)
{
    return {"glScissor", {x, y, w, h}};
}

class ClippingRectangleNodeTest : public test::GeometrySceneTest
{
protected:
    VAOPath path() const override { return VAOPath::WithVAO; }

    // A filled rectangle in the colour, as a child of the parent.
    DrawNode* fill(Node* parent, const Rect& r, const Color4F& color)
    {
        DrawNode* node = DrawNode::create();
        const Vec2 corners[4] = {{r.origin.x, r.origin.y},
                                 {r.origin.x + r.size.width, r.origin.y},
                                 {r.origin.x + r.size.width, r.origin.y + r.size.height},
                                 {r.origin.x, r.origin.y + r.size.height}};
        node->drawPolygon(corners, 4, color, 0, color);
        parent->addChild(node);
        return node;
    }
};

TEST_F(ClippingRectangleNodeTest, TheBoxIsTheRegionInWorldSpaceScaledByEveryAncestor)
{
    struct Case
    {
        float parentScale;
        GLCall box;
    };
    // Region (4, 6, 100, 50) of a node at (10, 10) with scale 2: its origin lands at (18, 22) in the
    // parent, which scales it again.
    const std::vector<Case> cases = {{0.5f, scissor(9, 11, 100, 50)}, {1.0f, scissor(18, 22, 200, 100)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.parentScale);
        Node* parent = Node::create();
        parent->setScale(c.parentScale);
        ClippingRectangleNode* clip = ClippingRectangleNode::createWithRect(Rect(4, 6, 100, 50));
        clip->setScale(2);
        clip->setPosition(Vec2(10, 10));
        fill(clip, Rect(0, 0, 96, 96), Color4F::RED);
        parent->addChild(clip);
        scene->addChild(parent);
        GLRecorder recorder;
        driver().step();
        EXPECT_EQ(scissorCalls(recorder),
                  (std::vector<GLCall>{kIsEnabled, kGetBox, kEnable, c.box, kDisable}));
        parent->removeFromParent();
    }
}

TEST_F(ClippingRectangleNodeTest, WithClippingDisabledNothingTouchesTheScissor)
{
    ClippingRectangleNode* clip = ClippingRectangleNode::createWithRect(Rect(0, 0, 10, 10));
    clip->setClippingEnabled(false);
    fill(clip, Rect(0, 0, 96, 96), Color4F::RED);
    scene->addChild(clip);
    GLRecorder recorder;
    driver().step();
    EXPECT_EQ(scissorCalls(recorder), std::vector<GLCall>{});
    EXPECT_EQ(readFrame().at(48, 48), 0xFF0000FFu);
}

TEST_F(ClippingRectangleNodeTest, AnInnerClippingHandsTheScissorBackToTheOuterOne)
{
    // Dark blue through the outer box; red through the inner box; then a green band across the whole
    // frame, which must still be cut to the outer box.
    ClippingRectangleNode* outer = ClippingRectangleNode::createWithRect(Rect(8, 8, 80, 72));
    fill(outer, Rect(0, 0, 96, 96), Color4F(0, 0, 0.5f, 1));
    ClippingRectangleNode* inner = ClippingRectangleNode::createWithRect(Rect(28, 36, 40, 32));
    fill(inner, Rect(0, 0, 96, 96), Color4F::RED);
    outer->addChild(inner);
    fill(outer, Rect(0, 16, 96, 12), Color4F::GREEN);
    scene->addChild(outer);

    GLRecorder recorder;
    driver().step();
    const GLCall outerBox = scissor(8, 8, 80, 72);
    EXPECT_EQ(scissorCalls(recorder),
              (std::vector<GLCall>{kIsEnabled, kGetBox, kEnable, outerBox, kIsEnabled, kGetBox, kEnable,
                                   scissor(28, 36, 40, 32), outerBox, kDisable}));
    EXPECT_TRUE(frameMatchesGolden("clipping_rectangle_nested"));
}
} // namespace
} // namespace kite
