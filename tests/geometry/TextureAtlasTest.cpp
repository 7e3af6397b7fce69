// The texture atlas on llvmpipe: its index pattern, the quad operations as a table (refusals
// included), the GL it issues with and without vertex array objects, and a batch command drawing it.
#include "kite/renderer/textures/TextureAtlas.h"
#include "kite/core/Configuration.h"
#include "kite/director/Director.h"
#include "kite/renderer/BatchCommand.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/RenderState.h"
#include "kite/renderer/Renderer.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/support/GLRecorder.h"
#include "tests/support/GLTestHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kite
{
namespace
{
using test::GLCall;
using test::GLRecorder;
using test::VAOPath;

// The tests split the frame at x = 32, so pixels sampled at x = 10 and x = 50 fall well inside the
// left and right halves.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A quad that carries an id in its top-left x, so that slots can be read back by id (0: untouched).
V3F_C4B_T2F_Quad tagged(int id)
{
    V3F_C4B_T2F_Quad quad;
    quad.tl.vertices.x = static_cast<float>(id);
    return quad;
}

// The loop checks no bounds, so slots may exceed the quad count but not the capacity. That lets a
// test look at slots past the count. With 0 slots the pointer is not read, which suits an atlas
// resized to nothing.
std::vector<int> idsOf(TextureAtlas& atlas, ssize_t slots)
{
    std::vector<int> ids;
    const V3F_C4B_T2F_Quad* quads = atlas.getQuads();
    for (ssize_t i = 0; i < slots; ++i)
    {
        ids.push_back(static_cast<int>(quads[i].tl.vertices.x));
    }
    return ids;
}

// Builds the director and renderer directly, without a scene, so that the recorded calls and the
// draw statistics come from the atlas under test. SetUp asks path() which vertex array path to
// force, and derived fixtures override it.
class TextureAtlasTest : public test::GLTest
{
protected:
    int frameWidth() const override { return kWidth; }
    int frameHeight() const override { return kHeight; }
    virtual VAOPath path() const { return VAOPath::WithVAO; }

    void SetUp() override
    {
        test::GLTest::SetUp();
        // A fatal failure in the base SetUp only ends that function, so it has to be checked for
        // here. Returning early leaves renderer null, which TearDown uses to skip its cleanup.
        if (HasFatalFailure())
        {
            return;
        }
        // Has to be in place before gatherGPUInfo, so that the configuration sees the forced path.
        _override.emplace(path());
        Configuration::getInstance()->gatherGPUInfo();
        // If the override had no effect, both parameter values would quietly test the same path.
        ASSERT_EQ(Configuration::getInstance()->supportsVertexArrayObject(), path() == VAOPath::WithVAO);
        director = Director::getInstance();
        renderer = director->getRenderer();
        // The cache may hold values from before this test; dropping them keeps it from skipping a
        // call that is needed now.
        GLStateCache::invalidate();
        RenderState::StateBlock::initialize();
        renderer->initGLView();
        renderer->setDepthTest(false);
        // Several tests compare exact batch and vertex counts, so these start from zero.
        renderer->clearDrawStats();
        Mat4 projection;
        // One unit is one pixel, so quads can be given in frame coordinates.
        Mat4::createOrthographicOffCenter(0, kWidth, 0, kHeight, -1024, 1024, &projection);
        director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
        glViewport(0, 0, kWidth, kHeight);
        // White leaves the vertex colour unchanged when the two are multiplied, so pixels can be
        // compared exactly.
        white = makeWhite();
    }

    void TearDown() override
    {
        if (renderer)
        {
            // The atlas goes first, while the GL context and the caches still exist, and the error
            // check that follows therefore covers its deletion too.
            atlas.reset();
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            GLProgramStateCache::destroyInstance();
            GLProgramCache::destroyInstance();
            test::destroyDirectorForTests();
        }
        // Lifted only after the objects created under the forced path are gone.
        _override.reset();
        test::GLTest::TearDown();
    }

    static Texture2D* makeWhite() { return test::makeTexture(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFF)); }

    // A fresh atlas of the given capacity holding quads tagged with the given ids.
    TextureAtlas& makeAtlas(ssize_t capacity, const std::vector<int>& ids = {})
    {
        // emplace destroys the atlas held before, so a reference returned by an earlier makeAtlas
        // call is no longer valid after this one.
        atlas.emplace();
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return a reference.
        EXPECT_TRUE(atlas->get().initWithTexture(white, capacity));
        for (size_t i = 0; i < ids.size(); ++i)
        {
            const V3F_C4B_T2F_Quad quad = tagged(ids[i]);
            // Writing at the current end raises the count by one, so ids {1, 2, 3} leave three
            // quads in slots 0 to 2.
            atlas->get().updateQuad(&quad, static_cast<ssize_t>(i));
        }
        return atlas->get();
    }

    // Owns one atlas the way its users do, through its reference count.
    struct Held
    {
        // The new atlas starts with one reference, which the destructor gives back. Held has to be
        // built in place, as emplace does: a copy would release the same reference twice.
        Held() : atlas(new TextureAtlas()) {}
        ~Held() { atlas->release(); }
        TextureAtlas& get() { return *atlas; }
        TextureAtlas* atlas;
    };

    Director* director = nullptr;
    Renderer* renderer = nullptr;
    Texture2D* white = nullptr;
    std::optional<Held> atlas;

private:
    std::optional<test::VAOPathOverride> _override;
};

// Quad i uses vertices 4i to 4i + 3 in the order 0, 1, 2, 3, 2, 1, so its two triangles share the
// edge between vertices 1 and 2.
TEST_F(TextureAtlasTest, EveryQuadUsesSixIndicesOfItsFourCorners)
{
    TextureAtlas& a = makeAtlas(3);
    const std::vector<GLushort> expected = {0, 1, 2, 3, 2, 1, 4, 5, 6, 7, 6, 5, 8, 9, 10, 11, 10, 9};
    EXPECT_EQ(std::vector<GLushort>(a.getIndices(), a.getIndices() + 18), expected);
    ASSERT_TRUE(a.resizeCapacity(4));
    // Index 23 is the last one of quad 3: 4 * 3 + 1 = 13. It is right only if growing also writes
    // indices for the added slot.
    EXPECT_EQ(a.getIndices()[23], 13);

    // The largest atlas ends on the last 16-bit vertex; one more quad would wrap.
    TextureAtlas& largest = makeAtlas(TextureAtlas::MAX_CAPACITY);
    // The fourth index of the last quad is its highest vertex: 4 * 16383 + 3 = 65535, the largest
    // value an unsigned short holds.
    EXPECT_EQ(largest.getIndices()[TextureAtlas::MAX_CAPACITY * 6 - 3], 65535);
}

// One row of the table: a starting atlas, one operation, and the state expected afterwards. The
// result has meaning only for operations that return a bool; for the others the lambda returns
// true through the comma operator.
struct QuadCase
{
    const char* name;
    ssize_t capacity;
    std::vector<int> ids; // written with updateQuad from slot 0
    std::function<bool(TextureAtlas&)> act;
    bool result;
    ssize_t total;
    ssize_t capacityAfter;
    // May be longer than total, to show what is left in slots that are no longer counted.
    std::vector<int> slots; // the first slots afterwards
    const char* logged;     // part of the log line, or null for none
};

TEST_F(TextureAtlasTest, QuadOperationsMoveCountAndRefuseAsTheTableSays)
{
    // The id 9 appears in no starting list, so it always marks the quad written by the operation.
    const V3F_C4B_T2F_Quad x = tagged(9);
    // The first row shows the pattern: capacity 8, ids 1 and 2, then a write to slot 5. The count
    // becomes 5 + 1 = 6 and the skipped slots 2 to 4 read 0. Refused operations leave count,
    // capacity and slots as they were and log a line. Removing the last quad leaves its data in
    // place, so slot 2 still reads 3 while the count is 2.
    const std::vector<QuadCase> cases = {
        {"update beyond the end extends the count",
         8,
         {1, 2},
         [&](TextureAtlas& a) { return a.updateQuad(&x, 5), true; },
         true,
         6,
         8,
         {1, 2, 0, 0, 0, 9},
         nullptr},
        {"insert at 0",
         4,
         {1, 2},
         [&](TextureAtlas& a) { return a.insertQuad(&x, 0), true; },
         true,
         3,
         4,
         {9, 1, 2},
         nullptr},
        {"insert in the middle",
         4,
         {1, 2},
         [&](TextureAtlas& a) { return a.insertQuad(&x, 1), true; },
         true,
         3,
         4,
         {1, 9, 2},
         nullptr},
        {"insert at the end",
         4,
         {1, 2},
         [&](TextureAtlas& a) { return a.insertQuad(&x, 2), true; },
         true,
         3,
         4,
         {1, 2, 9},
         nullptr},
        {"remove the first",
         4,
         {1, 2, 3},
         [](TextureAtlas& a) { return a.removeQuadAtIndex(0), true; },
         true,
         2,
         4,
         {2, 3},
         nullptr},
        {"remove the last only lowers the count",
         4,
         {1, 2, 3},
         [](TextureAtlas& a) { return a.removeQuadAtIndex(2), true; },
         true,
         2,
         4,
         {1, 2, 3},
         nullptr},
        {"remove all",
         4,
         {1, 2},
         [](TextureAtlas& a) { return a.removeAllQuads(), true; },
         true,
         0,
         4,
         {1, 2},
         nullptr},
        {"increase the count",
         4,
         {1},
         [](TextureAtlas& a) { return a.increaseTotalQuadsWith(2), true; },
         true,
         3,
         4,
         {1, 0, 0},
         nullptr},
        {"shrink below the count",
         10,
         {1, 2, 3, 4, 5, 6, 7},
         [](TextureAtlas& a) { return a.resizeCapacity(4); },
         true,
         4,
         4,
         {1, 2, 3, 4},
         nullptr},
        {"resize to the same capacity",
         4,
         {1, 2},
         [](TextureAtlas& a) { return a.resizeCapacity(4); },
         true,
         2,
         4,
         {1, 2},
         nullptr},
        {"grow zero-fills the new slots",
         2,
         {1, 2},
         [](TextureAtlas& a) { return a.resizeCapacity(5); },
         true,
         2,
         5,
         {1, 2, 0, 0, 0},
         nullptr},
        {"resize to nothing",
         3,
         {1, 2},
         [](TextureAtlas& a) { return a.resizeCapacity(0); },
         true,
         0,
         0,
         {},
         nullptr},
        {"resize past 16384 is refused",
         4,
         {1, 2},
         [](TextureAtlas& a) { return a.resizeCapacity(16385); },
         false,
         2,
         4,
         {1, 2},
         "outside 0 to 16384"},
        {"update at the capacity is ignored",
         2,
         {1, 2},
         [&](TextureAtlas& a) { return a.updateQuad(&x, 2), true; },
         true,
         2,
         2,
         {1, 2},
         "updateQuad at 2 ignored"},
        {"update below 0 is ignored",
         2,
         {1},
         [&](TextureAtlas& a) { return a.updateQuad(&x, -1), true; },
         true,
         1,
         2,
         {1},
         "updateQuad at -1 ignored"},
        {"insert into a full atlas is ignored",
         2,
         {1, 2},
         [&](TextureAtlas& a) { return a.insertQuad(&x, 0), true; },
         true,
         2,
         2,
         {1, 2},
         "insertQuad at 0 ignored"},
        {"insert past the count is ignored",
         4,
         {1},
         [&](TextureAtlas& a) { return a.insertQuad(&x, 2), true; },
         true,
         1,
         4,
         {1, 0},
         "insertQuad at 2 ignored"},
        {"remove at the count is ignored",
         4,
         {1, 2},
         [](TextureAtlas& a) { return a.removeQuadAtIndex(2), true; },
         true,
         2,
         4,
         {1, 2},
         "removeQuadAtIndex 2 ignored"},
        {"increase past the capacity is ignored",
         2,
         {1},
         [](TextureAtlas& a) { return a.increaseTotalQuadsWith(2), true; },
         true,
         1,
         2,
         {1},
         "adding 2 to 1"},
    };
    for (const QuadCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Made before the capture starts, so output from the setup cannot be taken for output of
        // the operation.
        TextureAtlas& a = makeAtlas(c.capacity, c.ids);
        testing::internal::CaptureStdout();
        const bool result = c.act(a);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(a.getTotalQuads(), c.total);
        EXPECT_EQ(a.getCapacity(), c.capacityAfter);
        EXPECT_EQ(idsOf(a, static_cast<ssize_t>(c.slots.size())), c.slots);
        if (c.logged)
        {
            EXPECT_NE(output.find(c.logged), std::string::npos) << output;
        }
        else
        {
            // Operations that are carried out must be silent, so a stray log line fails the row
            // too.
            EXPECT_EQ(output, "");
        }
    }
}

// 16385 quads would need 65540 vertices, more than 16-bit indices can address. A refused
// initialisation leaves the atlas empty, with no capacity and no texture, and a later one can
// still succeed.
TEST_F(TextureAtlasTest, InitialisationRefusesCapacitiesThatWouldWrapAndLetsGoOfAnEarlierOne)
{
    atlas.emplace();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(atlas->get().initWithTexture(white, TextureAtlas::MAX_CAPACITY + 1));
    EXPECT_FALSE(atlas->get().initWithTexture(white, -1));
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("capacity of 16385 quads is outside 0 to 16384"), std::string::npos) << output;
    EXPECT_EQ(atlas->get().getCapacity(), 0);
    EXPECT_EQ(atlas->get().getTexture(), nullptr);
    EXPECT_EQ(atlas->get().getDescription(), "<TextureAtlas | totalQuads = 0>");

    // Initialised again, it lets go of what the first initialisation made (the leak check sees it).
    ASSERT_TRUE(atlas->get().initWithTexture(white, 4));
    const V3F_C4B_T2F_Quad quad = tagged(1);
    // Writing slot 3 raises the count to 4, so the second initialisation has both a count and a
    // larger capacity to reset.
    atlas->get().updateQuad(&quad, 3);
    ASSERT_TRUE(atlas->get().initWithTexture(white, 2));
    EXPECT_EQ(atlas->get().getTotalQuads(), 0);
    EXPECT_EQ(atlas->get().getCapacity(), 2);
}

// Runs the drawing tests once with vertex array objects and once without, since the atlas uploads
// and binds differently on the two paths.
class TextureAtlasPathTest : public TextureAtlasTest, public testing::WithParamInterface<VAOPath>
{
protected:
    VAOPath path() const override { return GetParam(); }

    // Two quads, red on the left half of the frame and blue on the right.
    TextureAtlas& redAndBlue()
    {
        // The capacity of 4 is twice the number of quads, so a draw or upload sized by capacity
        // instead of by count would show.
        TextureAtlas& a = makeAtlas(4);
        const V3F_C4B_T2F_Quad red = test::makeQuad(0, 0, kWidth / 2, kHeight, Color4B::RED);
        const V3F_C4B_T2F_Quad blue = test::makeQuad(kWidth / 2, 0, kWidth / 2, kHeight, Color4B::BLUE);
        a.updateQuad(&red, 0);
        a.updateQuad(&blue, 1);
        return a;
    }

    void drawWithBatchCommand(TextureAtlas& a)
    {
        GLProgram* program =
            GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
        // The command lives on the stack and the renderer is given its address, so render has to
        // run before this function returns.
        BatchCommand command;
        command.init(0, program, BlendFunc::DISABLE, &a, Mat4::IDENTITY, 0);
        renderer->addCommand(&command);
        renderer->render();
    }

    void clearFrame()
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // What one unchanged draw of n quads issues on this path (texture already bound).
    std::vector<std::string> unchangedDraw() const
    {
        // A vertex array object remembers the buffers and attribute pointers, so binding it,
        // drawing and unbinding is enough. Without one, the vertex buffer, three attribute
        // pointers and the index buffer are set for each draw, and both buffers are unbound
        // afterwards.
        if (path() == VAOPath::WithVAO)
        {
            return {"glBindVertexArrayOES", "glDrawElements", "glBindVertexArrayOES"};
        }
        return {"glBindBuffer", "glVertexAttribPointer", "glVertexAttribPointer", "glVertexAttribPointer",
                "glBindBuffer", "glDrawElements",        "glBindBuffer",          "glBindBuffer"};
    }
};

// Covers an empty atlas and an explicit count of 0 with a start past the end. Neither may upload,
// bind or count as a batch.
TEST_P(TextureAtlasPathTest, DrawingNoQuadsIssuesNoGLCall)
{
    TextureAtlas& a = makeAtlas(4);
    GLRecorder recorder;
    a.drawQuads();
    a.drawNumberOfQuads(0, 2);
    EXPECT_EQ(recorder.size(), 0u);
    EXPECT_EQ(renderer->getDrawnBatches(), 0);
}

TEST_P(TextureAtlasPathTest, DrawnTwiceUnchangedItUploadsOnce)
{
    TextureAtlas& a = redAndBlue();
    // The upload goes through a mapped buffer on one path and through glBufferSubData on the
    // other, so the test counts a different call for each.
    const std::string upload = path() == VAOPath::WithVAO ? "glMapBufferOES" : "glBufferSubData";
    GLRecorder recorder;
    a.drawQuads();
    EXPECT_EQ(recorder.count(upload), 1);
    EXPECT_FALSE(a.isDirty());
    recorder.clear();
    a.drawQuads();
    EXPECT_EQ(recorder.names(), unchangedDraw());
    const std::vector<GLCall> draws = test::callsNamed(recorder, "glDrawElements");
    ASSERT_EQ(draws.size(), 1u);
    // Two quads of six indices make 12. The index pointer, the fourth argument of the GL call, is
    // not recorded.
    EXPECT_EQ(draws[0].args, (std::vector<int64_t>{GL_TRIANGLES, 12, GL_UNSIGNED_SHORT}));
    EXPECT_EQ(GLStateCache::currentVAO(), 0u);
    EXPECT_EQ(renderer->getDrawnBatches(), 2);
    // Vertices are counted by index: two draws of 12 make 24.
    EXPECT_EQ(renderer->getDrawnVertices(), 24);

    // Editing the quads in place marks them for the next draw, which uploads the quads in use.
    recorder.clear();
    // Calling getQuads is what marks the atlas dirty, since a write through the returned pointer
    // cannot be noticed.
    a.getQuads()[0].tl.colors = Color4B::GREEN;
    a.drawNumberOfQuads(1, 0);
    EXPECT_EQ(recorder.count(upload), 1);
    if (path() == VAOPath::WithoutVAO)
    {
        const std::vector<GLCall> uploads = test::callsNamed(recorder, "glBufferSubData");
        ASSERT_EQ(uploads.size(), 1u);
        // The draw asks for one quad, yet both quads in use are uploaded: 2 * 96 = 192 bytes. A
        // quad is four vertices of 24 bytes: 12 for position, 4 for colour, 8 for texture
        // coordinates. The two unused slots are left out.
        EXPECT_EQ(uploads[0].args, (std::vector<int64_t>{GL_ARRAY_BUFFER, 0, 2 * 96}));
    }
}

TEST_P(TextureAtlasPathTest, ABatchCommandDrawsTheAtlasQuads)
{
    clearFrame();
    drawWithBatchCommand(redAndBlue());
    const test::RGBAImage frame = readFrame();
    EXPECT_EQ(frame.at(10, 24), 0xFF0000FFu);
    EXPECT_EQ(frame.at(50, 24), 0x0000FFFFu);
    EXPECT_EQ(renderer->getDrawnBatches(), 1);
}

TEST_P(TextureAtlasPathTest, ARunFromTheMiddleDrawsOnlyItsQuads)
{
    TextureAtlas& a = redAndBlue();
    clearFrame();
    GLProgram* program =
        GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
    // Drawing the atlas directly sets up no program, matrix or blending, which a batch command
    // would otherwise do, so the test does it by hand.
    program->use();
    program->setBuiltinUniformsWithMatrix(Mat4::IDENTITY);
    GLStateCache::blendFunc(GL_ONE, GL_ZERO);
    // The arguments are the count and then the first quad: one quad from slot 1, the blue one.
    a.drawNumberOfQuads(1, 1);
    testing::internal::CaptureStdout();
    // Slot 3 lies past the two quads in use, so the call is ignored and logged. The frame is read
    // afterwards, so it also shows that nothing was drawn.
    a.drawNumberOfQuads(2, 3);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("drawing 2 quads from 3 ignored"),
              std::string::npos);
    const test::RGBAImage frame = readFrame();
    // The left half still has the clear colour, which proves that red was not drawn along with
    // blue.
    EXPECT_EQ(frame.at(10, 24), 0x000000FFu);
    EXPECT_EQ(frame.at(50, 24), 0x0000FFFFu);
}

TEST_P(TextureAtlasPathTest, AGrownAtlasDrawsFromItsNewBuffers)
{
    TextureAtlas& a = redAndBlue();
    ASSERT_TRUE(a.resizeCapacity(64));
    const V3F_C4B_T2F_Quad green = test::makeQuad(0, 0, kWidth, kHeight / 2, Color4B::GREEN);
    // Writing slot 40 makes the count 41. Slots 2 to 39 were zero-filled by the growth, so their
    // quads have no area and draw no pixels.
    a.updateQuad(&green, 40);
    clearFrame();
    drawWithBatchCommand(a);
    const test::RGBAImage frame = readFrame();
    // The green quad spans y from 0 to 24 in GL's upward coordinates, yet it is found at row 40:
    // image rows count from the top. Row 10 is therefore in the upper half, where red and blue
    // remain.
    EXPECT_EQ(frame.at(10, 10), 0xFF0000FFu);
    EXPECT_EQ(frame.at(50, 10), 0x0000FFFFu);
    EXPECT_EQ(frame.at(10, 40), 0x00FF00FFu);
    // The empty quads in between are drawn and counted too: 41 * 6 = 246.
    EXPECT_EQ(renderer->getDrawnVertices(), 41 * 6);
}

INSTANTIATE_TEST_SUITE_P(Paths, TextureAtlasPathTest, testing::Values(VAOPath::WithVAO, VAOPath::WithoutVAO),
                         test::vaoPathName);
} // namespace
} // namespace kite
