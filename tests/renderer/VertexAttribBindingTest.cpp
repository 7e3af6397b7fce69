// Vertex attribute binding: a vertex array object stands for the whole binding; without one the
// buffers, the attribute mask and every attribute pointer are set.
#include "kite/renderer/VertexAttribBinding.h"
#include "kite/core/base/AutoreleasePool.h"
#include "kite/core/Configuration.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLStateCache.h"

#include <gtest/gtest.h>

#include "tests/support/GLRecorder.h"
#include "tests/support/GLTestHarness.h"

namespace kite
{
namespace
{
using test::GLRecorder;

// Runs a VertexAttribBinding on a GL context and judges it by the calls GLRecorder logged and the
// state GLStateCache holds. SetUp creates the GL names and starts the recorder last, so its own
// calls stay out of the counts. Each test then binds and unbinds a binding made from attributes(),
// passing either the real vertex array name or 0. TearDown stops recording before it cleans up.
class VertexAttribBindingTest : public test::GLTest
{
protected:
    void SetUp() override
    {
        test::GLTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // GL calls below would still run.
        if (HasFatalFailure())
        {
            return;
        }
        Configuration::getInstance()->gatherGPUInfo();
        ASSERT_TRUE(Configuration::getInstance()->supportsVertexArrayObject());
        glGenVertexArraysOES(1, &vao);
        glGenBuffers(2, buffers);
        GLStateCache::invalidate();
        position.index = 0;
        position.size = 3;
        position.type = GL_FLOAT;
        color.index = 1;
        color.size = 4;
        color.type = GL_UNSIGNED_BYTE;
        recorder = std::make_unique<GLRecorder>();
    }

    void TearDown() override
    {
        recorder.reset();
        PoolManager::getInstance()->getCurrentPool()->clear();
        GLStateCache::bindVAO(0);
        GLStateCache::enableVertexAttribs(0);
        glDeleteBuffers(2, buffers);
        glDeleteVertexArraysOES(1, &vao);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        GLStateCache::invalidate();
        Configuration::destroyInstance();
        test::GLTest::TearDown();
    }

    // Describes one interleaved 16-byte vertex: three floats fill bytes 0 to 11 and four
    // normalized colour bytes fill 12 to 15. SetUp must have filled position and color first.
    std::vector<VertexAttribValue> attributes()
    {
        VertexAttribValue p(&position);
        p.setPointer(3, GL_FLOAT, GL_FALSE, 16, nullptr);
        VertexAttribValue c(&color);
        c.setPointer(4, GL_UNSIGNED_BYTE, GL_TRUE, 16, reinterpret_cast<GLvoid*>(12));
        return {p, c};
    }

    std::unique_ptr<GLRecorder> recorder;
    GLuint vao = 0;
    GLuint buffers[2] = {};
    VertexAttrib position;
    VertexAttrib color;
};

TEST_F(VertexAttribBindingTest, WithAVertexArrayObjectOnlyThatObjectIsBound)
{
    auto* binding = VertexAttribBinding::create({buffers[0], buffers[1]}, vao, 3, attributes());
    binding->bind();
    EXPECT_EQ(recorder->size(), 1u);
    EXPECT_EQ(recorder->count("glBindVertexArrayOES"), 1);
    EXPECT_EQ(GLStateCache::currentVAO(), vao);

    binding->unbind();
    EXPECT_EQ(GLStateCache::currentVAO(), 0u);
    EXPECT_EQ(recorder->count("glBindBuffer"), 0);
}

TEST_F(VertexAttribBindingTest, WithoutOneTheBuffersMaskAndPointersAreSet)
{
    // Mask 3 sets bits 0 and 1, matching the attribute indices 0 and 1.
    auto* binding = VertexAttribBinding::create({buffers[0], buffers[1]}, 0, 3, attributes());
    binding->bind();
    EXPECT_EQ(recorder->count("glBindBuffer"), 2);
    EXPECT_EQ(recorder->count("glEnableVertexAttribArray"), 2);
    EXPECT_EQ(recorder->count("glVertexAttribPointer"), 2);
    EXPECT_EQ(GLStateCache::enabledVertexAttribs(), 3u);

    recorder->clear();
    binding->unbind();
    EXPECT_EQ(recorder->count("glBindBuffer"), 2);
    // The two buffer calls are all that unbind() issues, so the attribute arrays stay enabled
    // until TearDown switches them off.
    EXPECT_EQ(recorder->size(), 2u);
}
} // namespace
} // namespace kite
