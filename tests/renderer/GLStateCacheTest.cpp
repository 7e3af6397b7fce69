// The GL state cache, render state blocks and frame buffers: which GL calls reach the driver.
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/FrameBuffer.h"
#include "kite/renderer/RenderState.h"

#include <gtest/gtest.h>

#include "tests/support/GLRecorder.h"

namespace kite
{
namespace
{
using test::GLCall;
using test::GLRecorder;

// Each test talks to the real static cache while a recorder in record-only mode stands in for the
// driver, so the expectations are lists of GL calls. The cache outlives a test, which is why it is
// reset here instead of being constructed.
class GLStateCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        recorder = std::make_unique<GLRecorder>(GLRecorder::Mode::RecordOnly);
        // Forgets what an earlier test left behind; otherwise the bind below could be taken for a
        // repeat and dropped, leaving another unit active.
        GLStateCache::invalidate();
        // Unit 0 active and known, so each test starts from the same place.
        GLStateCache::bindTexture2DN(0, 999);
        // Forgets texture 999 again but keeps unit 0 active, since invalidation does not touch the
        // active unit.
        GLStateCache::invalidate();
        recorder->clear();
    }

    void TearDown() override
    {
        // Runs after the tests that never called initialize as well, so finalize has to cope with
        // a state that was not set up.
        RenderState::StateBlock::finalize();
        recorder.reset();
    }

    std::unique_ptr<GLRecorder> recorder;
};

TEST_F(GLStateCacheTest, RepeatedTextureBindsReachGLOnceAndSwitchUnitOnlyWhenNeeded)
{
    GLStateCache::bindTexture2DN(0, 7);
    GLStateCache::bindTexture2DN(0, 7);
    EXPECT_EQ(recorder->count("glBindTexture"), 1);
    // Set-up left unit 0 active, so the first bind needs no unit switch.
    EXPECT_EQ(recorder->count("glActiveTexture"), 0);

    // Bindings are kept per unit, so texture 7 on unit 1 is not a repeat of texture 7 on unit 0.
    // It costs one unit switch and one bind, and the second request adds nothing.
    GLStateCache::bindTexture2DN(1, 7);
    GLStateCache::bindTexture2DN(1, 7);
    EXPECT_EQ(recorder->calls(), (std::vector<GLCall>{
                                     {"glBindTexture", {GL_TEXTURE_2D, 7}},
                                     {"glActiveTexture", {GL_TEXTURE1}},
                                     {"glBindTexture", {GL_TEXTURE_2D, 7}},
                                 }));
}

TEST_F(GLStateCacheTest, BlendFuncTurnsBlendingOffForOneZeroAndOnOtherwise)
{
    // GL_ONE with GL_ZERO writes the source unchanged, which equals no blending, so the cache
    // disables GL_BLEND and sends no glBlendFunc.
    GLStateCache::blendFunc(GL_ONE, GL_ZERO);
    GLStateCache::blendFunc(GL_ONE, GL_ZERO);
    GLStateCache::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(recorder->calls(), (std::vector<GLCall>{
                                     {"glDisable", {GL_BLEND}},
                                     {"glEnable", {GL_BLEND}},
                                     {"glBlendFunc", {GL_ONE, GL_ONE_MINUS_SRC_ALPHA}},
                                 }));
}

TEST_F(GLStateCacheTest, InvalidateMakesEveryCachedCallReachGLAgain)
{
    GLStateCache::useProgram(3);
    GLStateCache::bindTexture2D(4);
    GLStateCache::blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    GLStateCache::invalidate();
    // Drops the calls made so far, so the counts below cover only the repeated requests. Without
    // the invalidation those counts would be 0.
    recorder->clear();

    GLStateCache::useProgram(3);
    GLStateCache::bindTexture2D(4);
    GLStateCache::blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(recorder->count("glUseProgram"), 1);
    EXPECT_EQ(recorder->count("glBindTexture"), 1);
    EXPECT_EQ(recorder->count("glBlendFunc"), 1);
    // The active unit survives invalidation.
    EXPECT_EQ(recorder->count("glActiveTexture"), 0);
}

TEST_F(GLStateCacheTest, DeletingATextureForgetsItOnEveryUnitThatHeldIt)
{
    GLStateCache::bindTexture2DN(0, 5);
    GLStateCache::bindTexture2DN(3, 5);
    GLStateCache::bindTexture2DN(2, 6);
    // GL may hand out a deleted name again. A stale entry on unit 0 or 3 would then make the bind
    // of the new texture look like a repeat. Unit 2 holds another texture and has to keep it.
    GLStateCache::deleteTexture(5);
    EXPECT_EQ(GLStateCache::boundTexture(0), -1);
    EXPECT_EQ(GLStateCache::boundTexture(3), -1);
    EXPECT_EQ(GLStateCache::boundTexture(2), 6);
    EXPECT_EQ(recorder->count("glDeleteTextures"), 1);
}

TEST_F(GLStateCacheTest, DeletingTheCurrentProgramForgetsIt)
{
    GLStateCache::useProgram(9);
    GLStateCache::deleteProgram(9);
    // The same number may now name a new program, so this request has to reach GL. Had the cache
    // kept 9 as current, the count would be 1.
    GLStateCache::useProgram(9);
    EXPECT_EQ(recorder->count("glUseProgram"), 2);
    EXPECT_EQ(recorder->count("glDeleteProgram"), 1);
}

TEST_F(GLStateCacheTest, AttributeEnablesChangeOnlyTheBitsThatDiffer)
{
    // The argument is a mask with one bit per attribute index: 5 is binary 101, attributes 0 and
    // 2.
    GLStateCache::enableVertexAttribs(5);
    recorder->clear();
    // 7 differs from 5 only in bit 1, so a single enable goes out.
    GLStateCache::enableVertexAttribs(7);
    EXPECT_EQ(recorder->calls(), (std::vector<GLCall>{{"glEnableVertexAttribArray", {1}}}));

    recorder->clear();
    GLStateCache::enableVertexAttribs(7);
    EXPECT_EQ(recorder->size(), 0u);

    // From 7 (111) to 2 (010), bits 0 and 2 fall away and bit 1 stays, giving two disables in
    // ascending order and no enable.
    GLStateCache::enableVertexAttribs(2);
    EXPECT_EQ(recorder->calls(), (std::vector<GLCall>{
                                     {"glDisableVertexAttribArray", {0}},
                                     {"glDisableVertexAttribArray", {2}},
                                 }));
}

TEST_F(GLStateCacheTest, BlendChangedBehindTheCacheIsReappliedOnTheNextRequest)
{
    GLStateCache::blendFunc(GL_ONE, GL_ZERO);
    // Someone turned GL_BLEND on directly; the next "blending off" request must reach GL.
    GLStateCache::noteBlendingSet(true);
    recorder->clear();
    GLStateCache::blendFunc(GL_ONE, GL_ZERO);
    EXPECT_EQ(recorder->calls(), (std::vector<GLCall>{{"glDisable", {GL_BLEND}}}));

    // The mirror case: a blending function is cached as active, then blending is noted as off, so
    // the same function must enable it again.
    GLStateCache::blendFunc(GL_SRC_ALPHA, GL_ONE);
    GLStateCache::noteBlendingSet(false);
    recorder->clear();
    GLStateCache::blendFunc(GL_SRC_ALPHA, GL_ONE);
    EXPECT_EQ(recorder->count("glEnable"), 1);
}

TEST_F(GLStateCacheTest, AStateBlockThatSwitchesBlendingKeepsTheCacheInStep)
{
    RenderState::StateBlock::initialize();
    GLStateCache::blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    RenderState::StateBlock* block = RenderState::StateBlock::create();
    block->setBlend(false);
    block->bind();
    // Fatal on failure, because the steps below assume that the block really switched blending off
    // in GL.
    ASSERT_EQ(recorder->count("glDisable"), 1);

    // GL has blending off now: asking for the same function again must turn it back on.
    recorder->clear();
    // The function equals the last one requested, yet glBlendFunc is sent along with the enable:
    // the block's change made the cache drop the whole request, not just the on/off flag.
    GLStateCache::blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(recorder->calls(), (std::vector<GLCall>{
                                     {"glEnable", {GL_BLEND}},
                                     {"glBlendFunc", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}},
                                 }));

    // Restoring the defaults turns blending on behind the cache: "off" must then reach GL.
    GLStateCache::blendFunc(GL_ONE, GL_ZERO);
    block->bind();
    RenderState::StateBlock::restore(0);
    recorder->clear();
    GLStateCache::blendFunc(GL_ONE, GL_ZERO);
    EXPECT_EQ(recorder->calls(), (std::vector<GLCall>{{"glDisable", {GL_BLEND}}}));
}

TEST_F(GLStateCacheTest, StateBlockAppliesOnlyDifferencesAndRestoresDefaults)
{
    RenderState::StateBlock::initialize();
    RenderState::StateBlock* block = RenderState::StateBlock::create();
    block->setDepthTest(false);
    recorder->clear();

    block->bind();
    EXPECT_EQ(recorder->calls(), (std::vector<GLCall>{{"glDisable", {GL_DEPTH_TEST}}}));
    // defaultState doubles as the record of what is applied now, so it turns false here. The
    // second bind compares against it, finds no difference and sends nothing.
    EXPECT_FALSE(RenderState::StateBlock::defaultState->isDepthTest());

    recorder->clear();
    block->bind();
    EXPECT_EQ(recorder->size(), 0u);

    RenderState::StateBlock::restore(0);
    EXPECT_EQ(recorder->calls(), (std::vector<GLCall>{{"glEnable", {GL_DEPTH_TEST}}}));
    EXPECT_TRUE(RenderState::StateBlock::defaultState->isDepthTest());
    // A set bit marks a state that differs from its default, so a full restore leaves 0.
    EXPECT_EQ(RenderState::StateBlock::defaultState->getBits(), 0);
}

TEST_F(GLStateCacheTest, StateBlockBitsFollowTheSetters)
{
    RenderState::StateBlock* block = RenderState::StateBlock::create();
    block->setBlend(false);
    block->setBlendSrc(GL_SRC_ALPHA);
    block->setCullFace(true);
    block->setDepthWrite(true);
    block->setDepthFunction(GL_LEQUAL);
    // Five setters moved five states off their defaults, and each contributes one bit, 0x37
    // together.
    EXPECT_EQ(block->getBits(), 0x1 | 0x2 | 0x4 | 0x10 | 0x20);

    // Setting a state to its default value clears its bit instead of recording an explicit choice.
    block->setBlend(true);
    block->setBlendSrc(GL_ONE);
    block->setCullFace(false);
    block->setDepthWrite(false);
    block->setDepthFunction(GL_LESS);
    EXPECT_EQ(block->getBits(), 0);
}

TEST_F(GLStateCacheTest, ClearingFrameBuffersWithNoneRegisteredIssuesNoGLCall)
{
    FrameBuffer::clearAll();
    EXPECT_EQ(recorder->size(), 0u);
}
} // namespace
} // namespace kite
