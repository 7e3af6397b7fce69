// The renderer on llvmpipe: queue order, batching by material, the draw-call counters, golden
// frames, and the GL state it leaves behind.
#include "kite/renderer/Renderer.h"
#include "kite/core/Configuration.h"
#include "kite/director/Director.h"
#include "kite/renderer/CustomCommand.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/GroupCommand.h"
#include "kite/renderer/QuadCommand.h"
#include "kite/renderer/RenderState.h"
#include "kite/renderer/TrianglesCommand.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/GLRecorder.h"
#include "tests/support/GLTestHarness.h"

namespace kite
{
namespace
{
using test::GLRecorder;

// The projection, the viewport and the golden images all rely on this frame size, so a change here
// calls for new golden images.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Positions grow upwards while v grows downwards: v0 goes to the top corners and v1 to the bottom
// ones, so the first texel row of a texture appears at the top of the quad.
V3F_C4B_T2F_Quad makeQuad(float x, float y, float w, float h, Color4B color, float u0 = 0, float v0 = 0,
                          float u1 = 1, float v1 = 1)
{
    V3F_C4B_T2F_Quad quad;
    quad.tl = {Vec3(x, y + h, 0), color, Tex2F(u0, v0)};
    quad.bl = {Vec3(x, y, 0), color, Tex2F(u0, v1)};
    quad.tr = {Vec3(x + w, y + h, 0), color, Tex2F(u1, v0)};
    quad.br = {Vec3(x + w, y, 0), color, Tex2F(u1, v1)};
    return quad;
}

class RendererTest : public test::GLTest
{
protected:
    int frameWidth() const override { return kWidth; }
    int frameHeight() const override { return kHeight; }

    void SetUp() override
    {
        test::GLTest::SetUp();
        // A fatal failure in the base set-up only leaves that function, so it has to be checked
        // here before GL is used. The renderer then stays null, which TearDown looks at.
        if (HasFatalFailure())
        {
            return;
        }
        prepare();
    }

    // Everything GL-side is per context: capabilities, cached state, buffers, programs.
    void prepare()
    {
        // Comes before initGLView, whose choice between vertex array objects and plain buffers
        // follows from the gathered capabilities.
        Configuration::getInstance()->gatherGPUInfo();
        director = Director::getInstance();
        renderer = director->getRenderer();
        ASSERT_NE(renderer, nullptr);
        GLStateCache::invalidate();
        RenderState::StateBlock::initialize();
        renderer->initGLView();
        // Without a depth test, overlapping quads are settled by draw order alone, which the
        // golden frames of the ordering tests depend on.
        renderer->setDepthTest(false);
        renderer->clearDrawStats();
        // Starts each test with blending on, so the first opaque material has to send a glDisable;
        // the separate-alpha test counts on exactly one.
        GLStateCache::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

        Mat4 projection;
        // One unit equals one pixel with the origin at the bottom left, so quad coordinates in the
        // tests can be read as pixels.
        Mat4::createOrthographicOffCenter(0, kWidth, 0, kHeight, -1024, 1024, &projection);
        director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
        glViewport(0, 0, kWidth, kHeight);

        state = GLProgramState::getOrCreateWithGLProgramName("ShaderPositionTextureColor_noMVP");
        ASSERT_NE(state, nullptr);
        white = makeTexture({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
        // Red, green on the top row; blue, white below.
        checker = makeTexture({0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF});
    }

    void TearDown() override
    {
        // A null renderer means that set-up stopped early, possibly without a usable context, so
        // GL is not asked for errors.
        if (renderer)
        {
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
        for (GLuint name : textures)
        {
            // Deleted through the cache so that its unit entries go too; a later context may hand
            // out the same names.
            GLStateCache::deleteTexture(name);
        }
        // Program states refer to programs, so they go first, and both go before the base
        // tear-down.
        GLProgramStateCache::destroyInstance();
        GLProgramCache::destroyInstance();
        test::GLTest::TearDown();
    }

    // A 2x2 RGBA texture from 0xRRGGBBAA texels, rows from the top, sampled without filtering.
    GLuint makeTexture(const std::vector<uint32_t>& texels)
    {
        std::vector<uint8_t> bytes;
        for (uint32_t texel : texels)
        {
            // Pushing from the high byte down gives R, G, B, A in memory whatever the machine's
            // byte order: 0x00FF00FF becomes 00 FF 00 FF, opaque green.
            bytes.push_back(static_cast<uint8_t>(texel >> 24));
            bytes.push_back(static_cast<uint8_t>(texel >> 16));
            bytes.push_back(static_cast<uint8_t>(texel >> 8));
            bytes.push_back(static_cast<uint8_t>(texel));
        }
        GLuint name = 0;
        glGenTextures(1, &name);
        // Bound through the cache, not with a direct GL call, so the cached binding stays in step
        // with GL.
        GLStateCache::bindTexture2D(name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        // Only level 0 is uploaded. The default minifying filter expects mipmaps, and without this
        // line the texture would be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        textures.push_back(name);
        return name;
    }

    // A quad command that owns its quads, kept alive until the test ends.
    QuadCommand* quadCommand(float globalOrder, GLuint texture, BlendFunc blend,
                             std::vector<V3F_C4B_T2F_Quad> quads, const Mat4& mv = Mat4::IDENTITY)
    {
        // The command receives a raw pointer to the quads. Each vector sits behind its own
        // unique_ptr, so when quadStore grows, only the owners move and the quads stay where they
        // are.
        quadStore.push_back(std::make_unique<std::vector<V3F_C4B_T2F_Quad>>(std::move(quads)));
        auto& stored = *quadStore.back();
        commands.push_back(std::make_unique<QuadCommand>());
        auto* command = static_cast<QuadCommand*>(commands.back().get());
        command->init(globalOrder, texture, state, blend, stored.data(),
                      static_cast<ptrdiff_t>(stored.size()), mv, 0);
        return command;
    }

    // The commands of the "renderer_texture_triangles_quads" frame, all of one material: a quad with
    // the whole checker, a quad with its top-right texel, and a triangle.
    std::pair<QuadCommand*, TrianglesCommand*> checkerQuadsAndTriangle()
    {
        auto* quads = quadCommand(0, checker, BlendFunc::ALPHA_PREMULTIPLIED,
                                  {makeQuad(2, 2, 20, 20, Color4B::WHITE),
                                   makeQuad(24, 2, 10, 10, Color4B::WHITE, 0.5f, 0, 1, 0.5f)});
        // Static, like the indices below, because the command refers to these arrays after this
        // function has returned.
        static V3F_C4B_T2F triangleVerts[3] = {
            {Vec3(0, 0, 0), Color4B::WHITE, Tex2F(0, 1)},
            {Vec3(20, 0, 0), Color4B::WHITE, Tex2F(1, 1)},
            {Vec3(0, 20, 0), Color4B::WHITE, Tex2F(0, 0)},
        };
        static unsigned short triangleIndices[3] = {0, 1, 2};
        commands.push_back(std::make_unique<TrianglesCommand>());
        auto* triangle = static_cast<TrianglesCommand*>(commands.back().get());
        Mat4 moved;
        // Moves the triangle's corners to (40, 24), (60, 24) and (40, 44), inside the frame and
        // clear of the quads, which end at x = 34.
        Mat4::createTranslation(40, 24, 0, &moved);
        triangle->init(0, checker, state, BlendFunc::ALPHA_PREMULTIPLIED,
                       {triangleVerts, triangleIndices, 3, 3}, moved, 0);
        return {quads, triangle};
    }

    // The fixture owns the command and frees it after the test body, but func may capture locals
    // by reference, so it may only be rendered while those locals exist.
    CustomCommand* customCommand(float globalOrder, std::function<void()> func)
    {
        commands.push_back(std::make_unique<CustomCommand>());
        auto* command = static_cast<CustomCommand*>(commands.back().get());
        command->initWithGlobalOrder(globalOrder);
        command->func = std::move(func);
        return command;
    }

    void clearTo(const Color4F& color)
    {
        renderer->setClearColor(color);
        renderer->clear();
    }

    // Counts draws since the recorder was created, which are batches and not commands.
    int drawCalls(const GLRecorder& recorder) const { return recorder.count("glDrawElements"); }

    Director* director = nullptr;
    Renderer* renderer = nullptr;
    GLProgramState* state = nullptr;
    GLuint white = 0;
    GLuint checker = 0;
    std::vector<GLuint> textures;
    std::vector<std::unique_ptr<std::vector<V3F_C4B_T2F_Quad>>> quadStore;
    // Declared after quadStore and so destroyed before it, which means no command outlives the
    // quads it points to.
    std::vector<std::unique_ptr<RenderCommand>> commands;
};

TEST_F(RendererTest, RunsOfOneMaterialDrawOnceAndACustomCommandSplitsThem)
{
    clearTo(Color4F(0, 0, 0, 1));
    auto* a = quadCommand(0, white, BlendFunc::DISABLE, {makeQuad(4, 4, 12, 12, Color4B::RED)});
    auto* b = quadCommand(0, white, BlendFunc::DISABLE, {makeQuad(20, 4, 12, 12, Color4B::GREEN)});
    auto* c = quadCommand(0, white, BlendFunc::DISABLE, {makeQuad(36, 4, 24, 30, Color4B::BLUE)});
    {
        // In its default mode the recorder still passes calls on to GL, unlike RecordOnly: the
        // golden frame below is drawn while one is active.
        GLRecorder recorder;
        renderer->addCommand(a);
        renderer->addCommand(b);
        renderer->addCommand(c);
        renderer->render();
        EXPECT_EQ(drawCalls(recorder), 1);
        EXPECT_EQ(renderer->getDrawnBatches(), 1);
        // The counter adds up indices, not corners: three quads give 3 * 6 = 18, not 12.
        EXPECT_EQ(renderer->getDrawnVertices(), 18);
    }

    // The custom command clears a strip after the first two quads and before the third.
    renderer->clearDrawStats();
    clearTo(Color4F(0, 0, 0, 1));
    // The strip covers rows 10 to 17 and so cuts through the red and green quads, which reach row
    // 15. The blue quad is drawn later and covers it. The scissor test is switched off again, or
    // the blue quad would be clipped to the strip.
    auto* strip = customCommand(0,
                                []
                                {
                                    glEnable(GL_SCISSOR_TEST);
                                    glScissor(0, 10, kWidth, 8);
                                    glClearColor(1, 1, 0, 1);
                                    glClear(GL_COLOR_BUFFER_BIT);
                                    glDisable(GL_SCISSOR_TEST);
                                });
    GLRecorder recorder;
    // The same commands can be queued again because rendering emptied the queue without taking
    // ownership of them.
    renderer->addCommand(a);
    renderer->addCommand(b);
    renderer->addCommand(strip);
    renderer->addCommand(c);
    renderer->render();
    // The first two quads have to be drawn before the function runs and the third after it, giving
    // draws of 12 and 6 indices.
    EXPECT_EQ(drawCalls(recorder), 2);
    EXPECT_EQ(renderer->getDrawnBatches(), 2);
    EXPECT_EQ(renderer->getDrawnVertices(), 18);
    EXPECT_TRUE(frameMatchesGolden("renderer_custom_splits_batch"));
}

TEST_F(RendererTest, ASkipBatchingCommandDrawsAloneAndTheNextStartsANewDraw)
{
    auto* a = quadCommand(0, white, BlendFunc::DISABLE, {makeQuad(0, 0, 8, 8, Color4B::RED)});
    auto* b = quadCommand(0, white, BlendFunc::DISABLE, {makeQuad(10, 0, 8, 8, Color4B::RED)});
    auto* c = quadCommand(0, white, BlendFunc::DISABLE, {makeQuad(20, 0, 8, 8, Color4B::RED)});
    // All three share one material, so this flag is the only thing that can split them.
    a->setSkipBatching(true);
    GLRecorder recorder;
    renderer->addCommand(a);
    renderer->addCommand(b);
    renderer->addCommand(c);
    renderer->render();
    std::vector<int64_t> counts;
    for (const auto& call : recorder.calls())
    {
        if (call.name == "glDrawElements")
        {
            // The second argument of glDrawElements is the index count: 6 for the lone quad, then
            // 12 for the two that still batch.
            counts.push_back(call.args[1]);
        }
    }
    EXPECT_EQ(counts, (std::vector<int64_t>{6, 12}));
}

TEST_F(RendererTest, CommandsRunByGlobalOrderThenByQueuingOrder)
{
    std::vector<std::string> ran;
    // The orders are queued unsorted, with negatives on both sides of 0. The two entries at 3 show
    // that equal orders keep their queuing order.
    const struct
    {
        float order;
        const char* name;
    } queued[] = {{3, "3 first"}, {-1, "-1"}, {0, "0"}, {-5, "-5"}, {3, "3 second"}};
    for (const auto& q : queued)
    {
        // The name is copied into the closure because q is gone by the time render runs; ran is
        // captured by reference and lives until the checks.
        renderer->addCommand(customCommand(q.order, [&ran, name = q.name] { ran.push_back(name); }));
    }
    renderer->render();
    EXPECT_EQ(ran, (std::vector<std::string>{"-5", "-1", "0", "3 first", "3 second"}));
}

TEST_F(RendererTest, AGroupCommandDrawsItsQueueAtItsOwnOrder)
{
    clearTo(Color4F(0, 0, 0, 1));
    // Lives on the stack and is queued by address, so it must stay in scope until render returns.
    GroupCommand group;
    group.init(0);
    // Red below everything, the group's yellow in the middle, green on top; all overlap.
    renderer->addCommand(
        quadCommand(1, white, BlendFunc::DISABLE, {makeQuad(24, 12, 24, 24, Color4B::GREEN)}));
    renderer->addCommand(&group);
    // Until popGroup, commands go to the group's own queue. The yellow quad is therefore drawn
    // when the group's turn comes in the main queue.
    renderer->pushGroup(group.getRenderQueueID());
    renderer->addCommand(
        quadCommand(0, white, BlendFunc::DISABLE, {makeQuad(14, 8, 24, 24, Color4B::YELLOW)}));
    renderer->popGroup();
    // Queued last but drawn first because of its order of -1.
    renderer->addCommand(quadCommand(-1, white, BlendFunc::DISABLE, {makeQuad(4, 4, 24, 24, Color4B::RED)}));
    renderer->render();
    // The three quads share one material, so the count shows that the group's quad joins neither
    // the one before nor the one after it.
    EXPECT_EQ(renderer->getDrawnBatches(), 3);
    EXPECT_TRUE(frameMatchesGolden("renderer_z_groups"));
    EXPECT_EQ(renderer->getRenderQueue(group.getRenderQueueID()).size(), 0);
}

TEST_F(RendererTest, BlendFunctionsMixWithWhatIsBelow)
{
    clearTo(Color4F(0, 0, 0, 1));
    // Not premultiplied, so the blend function scales it: over blue, red becomes about 128 and
    // blue about 127. The green below is scaled already and is added as it stands.
    const Color4B halfRed(255, 0, 0, 128);
    const Color4B halfGreenPremultiplied(0, 128, 0, 128);
    // Covers only the left half, x 0 to 31. The two quads from x = 16 to 47 therefore blend over
    // blue on one side and over black on the other.
    renderer->addCommand(quadCommand(0, white, BlendFunc::DISABLE, {makeQuad(0, 0, 32, 48, Color4B::BLUE)}));
    renderer->addCommand(
        quadCommand(0, white, BlendFunc::ALPHA_NON_PREMULTIPLIED, {makeQuad(16, 8, 32, 16, halfRed)}));
    renderer->addCommand(quadCommand(0, white, BlendFunc::ALPHA_PREMULTIPLIED,
                                     {makeQuad(16, 28, 32, 16, halfGreenPremultiplied)}));
    // Additive blending ignores alpha, so the strip comes out as full red in spite of the 128.
    renderer->addCommand(quadCommand(0, white, BlendFunc{GL_ONE, GL_ONE}, {makeQuad(52, 0, 8, 48, halfRed)}));
    renderer->render();
    // Same texture and program state throughout, but four different blend functions, hence four
    // batches.
    EXPECT_EQ(renderer->getDrawnBatches(), 4);
    EXPECT_TRUE(frameMatchesGolden("renderer_blending"));
}

TEST_F(RendererTest, TrianglesAndQuadsOfOneTextureDrawInOneCall)
{
    clearTo(Color4F(0.2f, 0.2f, 0.2f, 1));
    const auto [quads, triangle] = checkerQuadsAndTriangle();

    GLRecorder recorder;
    // Batching goes by material and not by command type, so quads and loose triangles can share
    // one draw.
    renderer->addCommand(quads);
    renderer->addCommand(triangle);
    renderer->render();
    EXPECT_EQ(drawCalls(recorder), 1);
    // Two quads give 12 indices and the triangle 3.
    EXPECT_EQ(renderer->getDrawnVertices(), 15);
    // The batch VAO is bound for the upload and draw and released after, all through the cache.
    EXPECT_EQ(recorder.count("glBindVertexArrayOES"), 2);
    EXPECT_EQ(GLStateCache::currentVAO(), 0u);
    EXPECT_TRUE(frameMatchesGolden("renderer_texture_triangles_quads"));
}

TEST_F(RendererTest, AnOpaqueMaterialStaysOpaqueAfterTheRendererTurnsBlendingOn)
{
    // GL has a blending function set while the cache records blending off.
    GLStateCache::blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    GLStateCache::blendFunc(GL_ONE, GL_ZERO);
    clearTo(Color4F(1, 0, 0, 1));
    // The low alpha makes wrong blending visible: with the leftover function the pixel would have
    // about 191 of red and only 64 of blue.
    renderer->addCommand(
        quadCommand(0, white, BlendFunc::DISABLE, {makeQuad(0, 0, kWidth, kHeight, Color4B(0, 0, 255, 64))}));
    renderer->render();
    const test::RGBAImage frame = readFrame();
    // Drawn as is: blue with its own alpha, none of the red below.
    EXPECT_EQ(frame.at(kWidth / 2, kHeight / 2), 0x0000FF40u);
}

TEST_F(RendererTest, AMaterialWithASeparateAlphaTextureBindsItToUnitOne)
{
    TrianglesCommand command;
    // The contents do not matter, since this test only applies the material and draws nothing.
    static V3F_C4B_T2F verts[3];
    static unsigned short indices[3] = {0, 1, 2};
    command.init(0, white, state, BlendFunc::DISABLE, {verts, indices, 3, 3}, Mat4::IDENTITY, 0);
    command.setAlphaTextureID(checker);
    GLRecorder recorder;
    // Called directly instead of through a queue, so the cache can be examined before a draw or
    // its clean-up changes the bindings.
    command.useMaterial();
    EXPECT_EQ(GLStateCache::boundTexture(0), static_cast<GLint>(white));
    EXPECT_EQ(GLStateCache::boundTexture(1), static_cast<GLint>(checker));
    EXPECT_EQ(GLStateCache::currentProgram(), static_cast<GLint>(state->getGLProgram()->getProgram()));
    // Set-up left blending on, so the opaque blend function needs exactly one disable.
    EXPECT_EQ(recorder.count("glDisable"), 1);
}

TEST_F(RendererTest, TooManyVerticesForOneBufferDrawThePendingOnesFirst)
{
    // 40000 + 25537 = 65537 vertices, one more than unsigned short indices can address. The first
    // command has to be drawn before the second can enter the buffer.
    std::vector<V3F_C4B_T2F> many(40000);
    std::vector<V3F_C4B_T2F> more(25537);
    // Three indices per command keep the index side far from full, so the vertex count alone
    // forces the split.
    unsigned short indices[3] = {0, 1, 2};
    TrianglesCommand first;
    TrianglesCommand second;
    first.init(0, white, state, BlendFunc::DISABLE, {many.data(), indices, 40000, 3}, Mat4::IDENTITY, 0);
    second.init(0, white, state, BlendFunc::DISABLE, {more.data(), indices, 25537, 3}, Mat4::IDENTITY, 0);
    GLRecorder recorder;
    renderer->addCommand(&first);
    renderer->addCommand(&second);
    renderer->render();
    EXPECT_EQ(drawCalls(recorder), 2);
    // Both commands have the same material and would otherwise merge into one batch.
    EXPECT_EQ(renderer->getDrawnBatches(), 2);
}

TEST_F(RendererTest, ACommandLargerThanTheBatchBuffersIsSkippedWithALogLine)
{
    // One vertex more than an empty buffer holds, so drawing the pending commands first would not
    // make room. The command has to be skipped as a whole.
    std::vector<V3F_C4B_T2F> huge(Renderer::VBO_SIZE + 1);
    unsigned short indices[3] = {0, 1, 2};
    TrianglesCommand command;
    command.init(0, white, state, BlendFunc::DISABLE, {huge.data(), indices, Renderer::VBO_SIZE + 1, 3},
                 Mat4::IDENTITY, 0);
    GLRecorder recorder;
    // The log line goes to standard output, so the capture has to be running before render is
    // called.
    testing::internal::CaptureStdout();
    renderer->addCommand(&command);
    renderer->render();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(drawCalls(recorder), 0);
    EXPECT_NE(output.find("exceeds the batch buffers"), std::string::npos) << output;
}

TEST_F(RendererTest, RenderingNothingIssuesNoDrawAndLeavesTheQueuesEmpty)
{
    GLRecorder recorder;
    renderer->render();
    EXPECT_EQ(drawCalls(recorder), 0);
    EXPECT_EQ(renderer->getDrawnBatches(), 0);
    EXPECT_EQ(renderer->getRenderQueue(0).size(), 0);
    // The flag has to be down again even when there was nothing to draw.
    EXPECT_FALSE(renderer->isRendering());
}

TEST_F(RendererTest, WithoutVertexArrayObjectsTheSameFrameIsDrawn)
{
    Configuration::Overrides overrides = Configuration::getOverrides();
    // The overrides apply to the whole process, so the previous ones are kept and put back at the
    // end for later tests.
    const Configuration::Overrides saved = overrides;
    // Replaces the extension list with one that lacks vertex array objects, although the context
    // may well offer them.
    overrides.extensions = std::string("GL_OES_mapbuffer");
    Configuration::setOverrides(overrides);
    Configuration::getInstance()->gatherGPUInfo();
    ASSERT_FALSE(Configuration::getInstance()->supportsVertexArrayObject());
    // Repeats the set-up done in prepare, which had used the capabilities gathered before the
    // override.
    renderer->initGLView();

    clearTo(Color4F(0.2f, 0.2f, 0.2f, 1));
    const auto [quads, triangle] = checkerQuadsAndTriangle();
    {
        GLRecorder recorder;
        renderer->addCommand(quads);
        renderer->addCommand(triangle);
        renderer->render();
        EXPECT_EQ(recorder.count("glBindVertexArrayOES"), 0);
        EXPECT_EQ(drawCalls(recorder), 1);
    }
    // The same golden image as in the test with vertex array objects: both paths have to produce
    // the same frame.
    EXPECT_TRUE(frameMatchesGolden("renderer_texture_triangles_quads"));

    Configuration::setOverrides(saved);
    Configuration::getInstance()->gatherGPUInfo();
}

TEST_F(RendererTest, MoreAlternatingMaterialsThanTheBatchListHoldsEachDrawOnce)
{
    // 600 one-quad runs: more records than the list starts with, so it grows mid-frame.
    constexpr int kQuads = 600;
    for (int i = 0; i < kQuads; ++i)
    {
        // Alternating textures keep neighbours from sharing a material, so no two quads merge. The
        // x position wraps at 60, and with a width of 4 each quad ends at 63 or less, inside the
        // frame.
        renderer->addCommand(quadCommand(0, i % 2 ? checker : white, BlendFunc::ALPHA_PREMULTIPLIED,
                                         {makeQuad(static_cast<float>(i % 60), 0, 4, 4, Color4B::WHITE)}));
    }
    GLRecorder recorder;
    renderer->render();
    int draws = 0;
    for (const auto& call : recorder.calls())
    {
        if (call.name == "glDrawElements")
        {
            // Six indices in each of the 600 draws show that runs were neither merged nor lost
            // while the list grew.
            EXPECT_EQ(call.args[1], 6);
            ++draws;
        }
    }
    EXPECT_EQ(draws, kQuads);
    EXPECT_EQ(renderer->getDrawnBatches(), kQuads);
    EXPECT_EQ(renderer->getDrawnVertices(), kQuads * 6);
}

TEST_F(RendererTest, AGroupCommandMadeWhileTheFrameIsDrawnLeavesTheVisitedQueuesInPlace)
{
    // Kept outside the callback so that the groups stay alive. If each died within the loop, its
    // id would be reused and the list of queues would hardly grow.
    std::vector<std::unique_ptr<GroupCommand>> madeDuringTheFrame;
    bool laterCommandRan = false;
    renderer->addCommand(customCommand(0,
                                       [&]
                                       {
                                           // Enough new queues to outgrow any room set aside.
                                           for (int i = 0; i < 64; ++i)
                                           {
                                               // Each new group adds a queue while the renderer is
                                               // still walking queue 0. If growth moved the queues,
                                               // that walk would continue in freed memory.
                                               madeDuringTheFrame.push_back(std::make_unique<GroupCommand>());
                                           }
                                       }));
    // Sits in the same queue behind the command that adds the groups, so it runs only if the walk
    // survives the growth.
    renderer->addCommand(customCommand(0, [&] { laterCommandRan = true; }));
    renderer->render();
    EXPECT_TRUE(laterCommandRan);
    EXPECT_EQ(renderer->getRenderQueue(0).size(), 0);
}

TEST_F(RendererTest, NothingIsCulledWhileNoSceneRuns)
{
    Mat4 far;
    // Far outside the 64 by 48 frame, so a true result cannot come from the object being in view.
    Mat4::createTranslation(100000, 100000, 0, &far);
    EXPECT_TRUE(renderer->checkVisibility(far, Size(10, 10)));
}
} // namespace
} // namespace kite
