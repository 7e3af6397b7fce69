// Stencil clipping: the exact GL of each stencil step (first level, nested level, inverted) and the
// state put back after, the full-screen quad drawn from client memory with VAO 0, and clipping nodes:
// goldens of nested and inverted clipping, the alpha threshold's program, life cycle, and the cases
// with nothing to clip or nothing to clip with.
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/RenderState.h"
#include "kite/renderer/Renderer.h"
#include "kite/scene/ClippingNode.h"
#include "kite/scene/StencilStateManager.h"
#include "kite/scene/node/DrawNode.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/GLRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace kite
{
namespace
{
using test::GLCall;
using test::GLRecorder;
using test::TiledAtlasNode;
using test::VAOPath;

// The stencil, depth and draw calls of a recording: what the steps decide, without the program,
// uniform and attribute calls that depend on what the state cache already holds.
std::vector<GLCall> stencilCalls(const GLRecorder& recorder)
{
    // The quad's glVertexAttribPointer and glBindBuffer calls are not in this set, so they never
    // enter the comparison of step lists; StencilStepsTest keeps them separately in lastQuad and
    // lastBinds.
    static const std::set<std::string> kept = {
        "glIsEnabled",   "glGetIntegerv", "glGetBooleanv", "glEnable",    "glDisable",
        "glStencilMask", "glDepthMask",   "glStencilFunc", "glStencilOp", "glDrawArrays"};
    std::vector<GLCall> out;
    for (const GLCall& call : recorder.calls())
    {
        if (kept.count(call.name))
        {
            out.push_back(call);
        }
    }
    return out;
}

// The stencil state GL holds now, as the steps save it.
struct StencilState
{
    // StencilState::read fills these fields by position, so their order has to match the order of
    // its initialiser list. The integers are 64 bits wide so that a full 32-bit mask fits unsigned
    // and can go straight into a GLCall argument list.
    bool enabled;
    int64_t writeMask, func, ref, valueMask, fail, depthFail, depthPass;
    bool depthWrite;

    static StencilState read()
    {
        // The cast through GLuint matters for masks: all 32 bits set comes back from glGetIntegerv
        // as -1 and becomes 4294967295, the value an unsigned mask has once widened to int64_t.
        auto get = [](GLenum name)
        {
            GLint value = 0;
            glGetIntegerv(name, &value);
            return static_cast<int64_t>(static_cast<GLuint>(value));
        };
        GLboolean depth = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depth);
        return {glIsEnabled(GL_STENCIL_TEST) == GL_TRUE,
                get(GL_STENCIL_WRITEMASK),
                get(GL_STENCIL_FUNC),
                get(GL_STENCIL_REF),
                get(GL_STENCIL_VALUE_MASK),
                get(GL_STENCIL_FAIL),
                get(GL_STENCIL_PASS_DEPTH_FAIL),
                get(GL_STENCIL_PASS_DEPTH_PASS),
                depth == GL_TRUE};
    }
    // Field by field equality lets a test check with one EXPECT_EQ that a level put everything
    // back, the depth mask included.
    bool operator==(const StencilState&) const = default;
};

// What entering a level issues, where bit is that level's own stencil bit: 1 for the first, 2 for
// one nested in it. The queries come first because they read what is put back later. GL_NEVER
// makes every fragment fail, so the fail operation writes the stencil and no colour is drawn. The
// full-screen quad first sets the bit to 0, or to 1 when inverted; the last two calls then make
// the stencil shape write the opposite.
std::vector<GLCall> expectedBeforeVisit(int64_t bit, bool inverted)
{
    return {{"glIsEnabled", {GL_STENCIL_TEST}},
            {"glGetIntegerv", {GL_STENCIL_WRITEMASK}},
            {"glGetIntegerv", {GL_STENCIL_FUNC}},
            {"glGetIntegerv", {GL_STENCIL_REF}},
            {"glGetIntegerv", {GL_STENCIL_VALUE_MASK}},
            {"glGetIntegerv", {GL_STENCIL_FAIL}},
            {"glGetIntegerv", {GL_STENCIL_PASS_DEPTH_FAIL}},
            {"glGetIntegerv", {GL_STENCIL_PASS_DEPTH_PASS}},
            {"glEnable", {GL_STENCIL_TEST}},
            {"glStencilMask", {bit}},
            {"glGetBooleanv", {GL_DEPTH_WRITEMASK}},
            {"glDepthMask", {GL_FALSE}},
            {"glStencilFunc", {GL_NEVER, bit, bit}},
            {"glStencilOp", {inverted ? GL_REPLACE : GL_ZERO, GL_KEEP, GL_KEEP}},
            {"glDrawArrays", {GL_TRIANGLE_FAN, 0, 4}},
            {"glStencilFunc", {GL_NEVER, bit, bit}},
            {"glStencilOp", {inverted ? GL_ZERO : GL_REPLACE, GL_KEEP, GL_KEEP}}};
}

// Between the shape and the clipped content. The layers value holds the bits of this level and the
// levels around it: 1 for the first, 1 | 2 = 3 for the second. GL_EQUAL with that mask passes
// content only where all those bits are set, and GL_KEEP stops the content from changing them.
// Depth writing returns here because the content needs it.
std::vector<GLCall> expectedAfterDrawStencil(const StencilState& before, int64_t layers)
{
    return {{"glDepthMask", {before.depthWrite ? GL_TRUE : GL_FALSE}},
            {"glStencilFunc", {GL_EQUAL, layers, layers}},
            {"glStencilOp", {GL_KEEP, GL_KEEP, GL_KEEP}}};
}

// Leaving a level puts back the state saved on entry. The depth mask is absent because the step
// after drawing the stencil has already restored it.
std::vector<GLCall> expectedAfterVisit(const StencilState& before)
{
    std::vector<GLCall> calls = {{"glStencilFunc", {before.func, before.ref, before.valueMask}},
                                 {"glStencilOp", {before.fail, before.depthFail, before.depthPass}},
                                 {"glStencilMask", {before.writeMask}}};
    // A level that began with the stencil test on, as a nested one does, must leave it on for the
    // level around it, so no glDisable is expected then.
    if (!before.enabled)
    {
        calls.push_back({"glDisable", {GL_STENCIL_TEST}});
    }
    return calls;
}

// Drives a StencilStateManager by hand, with no clipping node, so that the calls of one step can
// be compared exactly.
class StencilStepsTest : public test::GeometrySceneTest
{
protected:
    // Runs one step under a fresh recorder and compares its stencil calls.
    template <class Step> void expectStep(const char* name, Step step, const std::vector<GLCall>& expected)
    {
        SCOPED_TRACE(name);
        // The recorder has to exist before the step runs, and a new one for each step keeps the
        // calls of earlier steps out of the comparison.
        GLRecorder recorder;
        step();
        EXPECT_EQ(stencilCalls(recorder), expected);
        lastQuad = test::callsNamed(recorder, "glVertexAttribPointer");
        lastBinds = test::callsNamed(recorder, "glBindBuffer");
    }

    // Both lists are overwritten by the next expectStep, so a test has to look at them before it
    // runs another step.
    std::vector<GLCall> lastQuad;
    std::vector<GLCall> lastBinds;
};

// Walks two levels like brackets: outer in, inner in, inner out, outer out. The current layer goes
// -1, 0, 1, 0, -1, and each exit has to bring back the state seen before the matching entry.
TEST_P(StencilStepsTest, EachStepIssuesItsStencilCallsAndTheLevelsNest)
{
    driver().step();
    const StencilState initial = StencilState::read();
    // Starting with the test off makes the two exits differ: the outer one must end with
    // glDisable, the inner one must not.
    ASSERT_FALSE(initial.enabled);
    const bool initialDepthWrite = RenderState::StateBlock::defaultState->isDepthWrite();
    ASSERT_EQ(StencilStateManager::getCurrentLayer(), -1);

    // A vertex array object left bound: the full-screen quad must not draw with it.
    GLuint vao = 0;
    // Without vertex array objects vao stays 0, which also skips the deletion at the end.
    if (path() == VAOPath::WithVAO)
    {
        glGenVertexArraysOES(1, &vao);
        // Bound through the cache, so that the cache knows of it and the later check for VAO 0
        // shows that the step itself unbound it.
        GLStateCache::bindVAO(vao);
    }

    StencilStateManager outer;
    StencilStateManager inner;
    expectStep(
        "outer before visit", [&] { outer.onBeforeVisit(); }, expectedBeforeVisit(1, false));
    EXPECT_EQ(StencilStateManager::getCurrentLayer(), 0);
    EXPECT_FALSE(RenderState::StateBlock::defaultState->isDepthWrite());
    // The quad: position only, from client memory, no buffer bound, VAO 0 through the cache.
    ASSERT_EQ(lastQuad.size(), 1u);
    // The recorded arguments are index, size, type, normalised and stride; the client memory
    // pointer is not among them.
    EXPECT_EQ(lastQuad[0].args,
              (std::vector<int64_t>{GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0}));
    // Buffer 0 is required for client memory: with a buffer bound, GL would take the pointer for
    // an offset into that buffer.
    EXPECT_EQ(lastBinds, (std::vector<GLCall>{{"glBindBuffer", {GL_ARRAY_BUFFER, 0}}}));
    EXPECT_EQ(GLStateCache::currentVAO(), 0u);
    EXPECT_EQ(GLStateCache::enabledVertexAttribs(), GLStateCache::VERTEX_ATTRIB_FLAG_POSITION);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    expectStep(
        "outer after drawing the stencil", [&] { outer.onAfterDrawStencil(); },
        expectedAfterDrawStencil(initial, 1));
    EXPECT_EQ(RenderState::StateBlock::defaultState->isDepthWrite(), initial.depthWrite);

    // This is what the inner level must save and later restore: the test enabled, GL_EQUAL with
    // reference 1 and mask 1, and write mask 1.
    const StencilState insideOuter = StencilState::read();
    EXPECT_EQ(insideOuter.func, GL_EQUAL);
    // The write mask of 2 keeps the inner level's full-screen clear away from bit 1, so the outer
    // shape survives in the stencil buffer.
    expectStep(
        "inner before visit", [&] { inner.onBeforeVisit(); }, expectedBeforeVisit(2, false));
    EXPECT_EQ(StencilStateManager::getCurrentLayer(), 1);
    expectStep(
        "inner after drawing the stencil", [&] { inner.onAfterDrawStencil(); },
        expectedAfterDrawStencil(insideOuter, 3));
    expectStep(
        "inner after visit", [&] { inner.onAfterVisit(); }, expectedAfterVisit(insideOuter));
    EXPECT_EQ(StencilStateManager::getCurrentLayer(), 0);
    EXPECT_EQ(StencilState::read(), insideOuter);
    expectStep(
        "outer after visit", [&] { outer.onAfterVisit(); }, expectedAfterVisit(initial));

    EXPECT_EQ(StencilStateManager::getCurrentLayer(), -1);
    EXPECT_EQ(StencilState::read(), initial);
    // StateBlock keeps its own record of depth writing beside GL's, so both are checked; if they
    // disagreed, a later state change could be skipped wrongly.
    EXPECT_EQ(RenderState::StateBlock::defaultState->isDepthWrite(), initialDepthWrite);
    if (vao)
    {
        glDeleteVertexArraysOES(1, &vao);
    }
}

// Inversion swaps only the two stencil operations on entry: the quad writes 1 everywhere and the
// shape writes 0. The content is still tested for equality with 1, so it shows outside the shape.
TEST_P(StencilStepsTest, InvertedTheLayerIsFilledThenClearedUnderTheShape)
{
    driver().step();
    const StencilState initial = StencilState::read();
    StencilStateManager manager;
    // Set before onBeforeVisit, because that step already issues the operations that depend on it.
    manager.setInverted(true);
    expectStep(
        "before visit", [&] { manager.onBeforeVisit(); }, expectedBeforeVisit(1, true));
    expectStep(
        "after drawing the stencil", [&] { manager.onAfterDrawStencil(); },
        expectedAfterDrawStencil(initial, 1));
    expectStep(
        "after visit", [&] { manager.onAfterVisit(); }, expectedAfterVisit(initial));
    EXPECT_EQ(StencilStateManager::getCurrentLayer(), -1);
    EXPECT_EQ(StencilState::read(), initial);
}

INSTANTIATE_TEST_SUITE_P(Paths, StencilStepsTest, testing::Values(VAOPath::WithVAO, VAOPath::WithoutVAO),
                         test::vaoPathName);

// Clipping nodes in a running scene.
class ClippingNodeTest : public test::GeometrySceneTest
{
protected:
    static DrawNode* polygon(const std::vector<Vec2>& points, const Color4F& color)
    {
        DrawNode* node = DrawNode::create();
        node->drawPolygon(points.data(), static_cast<int>(points.size()), color, 0, color);
        return node;
    }

    // The content covers the whole frame, so the stencil alone decides which pixels it reaches.
    static DrawNode* fullFrame(const Color4F& color)
    {
        return polygon({{0, 0}, {kSize, 0}, {kSize, kSize}, {0, kSize}}, color);
    }

    // A texture of 8 x 8 texels: a transparent surround around an opaque white plus sign.
    static Texture2D* plusWithTransparentSurround()
    {
        std::vector<uint32_t> texels(64, 0x00000000);
        // With i from 2 to 5 this fills rows 3 and 4 and columns 3 and 4, giving arms two texels
        // thick. For i = 2 the indices are 26, 34, 19 and 20. The four centre texels are written
        // twice, so 12 of the 64 end up opaque.
        for (int i = 2; i < 6; ++i)
        {
            texels[static_cast<size_t>(3 * 8 + i)] = 0xFFFFFFFF;
            texels[static_cast<size_t>(4 * 8 + i)] = 0xFFFFFFFF;
            texels[static_cast<size_t>(i * 8 + 3)] = 0xFFFFFFFF;
            texels[static_cast<size_t>(i * 8 + 4)] = 0xFFFFFFFF;
        }
        return test::makeTexture(8, 8, texels);
    }
};

// The golden tests run on both vertex array paths and are compared with the same image, so the
// path must not change a pixel.
class ClippingNodePathTest : public ClippingNodeTest
{
};

// A square and a triangle overlap in part. At (10, 10) only the square covers, so the blue shows;
// at (50, 50) both do, so the orange shows; at (80, 44) the triangle alone covers, and the orange
// must stay hidden.
TEST_P(ClippingNodePathTest, NestedClippingShowsContentOnlyInsideEveryStencil)
{
    ClippingNode* outer = ClippingNode::create();
    outer->setStencil(polygon({{8, 8}, {64, 8}, {64, 64}, {8, 64}}, Color4F::WHITE));
    outer->addChild(fullFrame(Color4F(0, 0, 0.5f, 1)));
    ClippingNode* inner = ClippingNode::create();
    inner->setStencil(polygon({{24, 24}, {92, 40}, {40, 92}}, Color4F::WHITE));
    inner->addChild(fullFrame(Color4F(1, 0.5f, 0, 1)));
    outer->addChild(inner);
    scene->addChild(outer);
    driver().step();
    EXPECT_EQ(StencilStateManager::getCurrentLayer(), -1);
    EXPECT_TRUE(frameMatchesGolden("clipping_nested_stencils"));
}

// Without the alpha threshold the stencil's whole quad would cut a square hole, since transparent
// fragments would write the stencil as well.
TEST_P(ClippingNodePathTest, InvertedWithThresholdZeroOnlyOpaqueTexelsCutTheHole)
{
    // A yellow background darkened everywhere except under the plus sign's opaque texels.
    scene->addChild(fullFrame(Color4F(1, 1, 0, 1)));
    ClippingNode* clip = ClippingNode::create();
    // The threshold is set while there is still no stencil, so it has to take effect on the one
    // set further down.
    clip->setAlphaThreshold(0);
    clip->setInverted(true);
    clip->addChild(fullFrame(Color4F(0, 0, 0, 180.0f / 255.0f)));
    TiledAtlasNode* stencil = TiledAtlasNode::create(plusWithTransparentSurround(), 8, 8, 1);
    ASSERT_NE(stencil, nullptr);
    stencil->setTiles(1);
    // Eight texels become 48 units a side, so each texel is a 6 x 6 block in the golden.
    stencil->setScale(6);
    stencil->setPosition(Vec2(24, 24));
    clip->setStencil(stencil);
    scene->addChild(clip);
    driver().step();
    EXPECT_TRUE(frameMatchesGolden("clipping_inverted_alpha_threshold"));
}

INSTANTIATE_TEST_SUITE_P(Paths, ClippingNodePathTest, testing::Values(VAOPath::WithVAO, VAOPath::WithoutVAO),
                         test::vaoPathName);

class ClippingNodeUnitTest : public ClippingNodeTest
{
protected:
    // TEST_F supplies no parameter, so the path is fixed here.
    VAOPath path() const override { return VAOPath::WithVAO; }

    // Outlives the scene, whose nodes write into it until the director goes.
    test::Log log;
};

TEST_F(ClippingNodeUnitTest, AThresholdBackToOneRestoresTheStencilsProgram)
{
    TiledAtlasNode* stencil = TiledAtlasNode::create(plusWithTransparentSurround(), 8, 8, 1);
    // Read before the clipping node touches the stencil, since this is the program that has to
    // come back.
    GLProgram* own = stencil->getGLProgram();
    GLProgram* alphaTest =
        GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV);
    ClippingNode* clip = ClippingNode::create();
    clip->setStencil(stencil);
    clip->addChild(fullFrame(Color4F::RED));
    scene->addChild(clip);

    clip->setAlphaThreshold(0.5f);
    driver().step();
    EXPECT_EQ(stencil->getGLProgram(), alphaTest);
    GLfloat threshold = 0;
    // Read from GL instead of from the node, which shows that the value reached the program. 0.5
    // is exact in a float, so plain equality works.
    glGetUniformfv(alphaTest->getProgram(), alphaTest->getUniformLocation("KT_alpha_value"), &threshold);
    EXPECT_EQ(threshold, 0.5f);

    // No frame runs before the next check: the setter itself has to put the program back.
    clip->setAlphaThreshold(1);
    EXPECT_EQ(stencil->getGLProgram(), own);
    EXPECT_EQ(clip->getAlphaThreshold(), 1.0f);

    // Already at 1: the stencil keeps whatever program it has now.
    stencil->setGLProgram(alphaTest);
    // Setting 1 again must not restore the program saved earlier, or it would overwrite one chosen
    // since.
    clip->setAlphaThreshold(1);
    EXPECT_EQ(stencil->getGLProgram(), alphaTest);
}

TEST_F(ClippingNodeUnitTest, WithoutChildrenNothingIsQueuedNotEvenTheStencil)
{
    auto* stencil = test::makeNode<test::RecordingNode>(&log, "stencil");
    ClippingNode* clip = ClippingNode::create();
    clip->setStencil(stencil);
    scene->addChild(clip);
    driver().step();
    Renderer* renderer = director->getRenderer();
    // This visit is not followed by a render, so anything it queued would still be there to count.
    clip->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    EXPECT_EQ(renderer->getRenderQueue(0).size(), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "stencil.draw"), 0);
    EXPECT_FALSE(clip->hasContent());
}

// Pixels read as RGBA with red in the top byte: 0x000000FF is the opaque black background,
// 0xFF0000FF the red content.
TEST_F(ClippingNodeUnitTest, WithoutAStencilNothingShowsOrEverythingWhenInverted)
{
    ClippingNode* clip = ClippingNode::create();
    clip->addChild(fullFrame(Color4F::RED));
    scene->addChild(clip);
    driver().step();
    EXPECT_EQ(readFrame().at(48, 48), 0x000000FFu);
    clip->setInverted(true);
    driver().step();
    EXPECT_EQ(readFrame().at(48, 48), 0xFF0000FFu);
    EXPECT_EQ(StencilStateManager::getCurrentLayer(), -1);
}

TEST_F(ClippingNodeUnitTest, TheStencilEntersAndExitsWithTheNodeAndWhenReplaced)
{
    ClippingNode* clip = ClippingNode::create();
    auto* first = test::makeNode<test::RecordingNode>(&log, "first");
    clip->setStencil(first);
    clip->addChild(test::makeNode<test::RecordingNode>(&log, "child"));
    scene->addChild(clip);
    driver().step();
    // The stencil has to draw before the child, since its shape must be in the stencil buffer when
    // the content is tested. The shared log is what makes the order between the two nodes visible.
    EXPECT_EQ(log, (test::Log{"child.enter", "first.enter", "child.finish", "first.finish", "first.draw",
                              "child.draw"}));

    log.clear();
    auto* second = test::makeNode<test::RecordingNode>(&log, "second");
    clip->setStencil(second);
    // The clipping node is already running, so the swap sends these events at once, without a
    // frame: the old stencil leaves completely before the new one enters.
    EXPECT_EQ(log, (test::Log{"first.start", "first.exit", "second.enter", "second.finish"}));

    log.clear();
    clip->removeFromParent();
    // The stencil exits ahead of the children, and the cleanup event is expected for the child
    // alone.
    EXPECT_EQ(log, (test::Log{"second.start", "child.start", "second.exit", "child.exit", "child.cleanup"}));
}
} // namespace
} // namespace kite
