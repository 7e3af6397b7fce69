// Render commands: index trimming, material ids, the shared quad index array and queue ids.
#include "kite/director/Director.h"
#include "kite/renderer/CustomCommand.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/GroupCommand.h"
#include "kite/renderer/QuadCommand.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/TrianglesCommand.h"
#include "kite/renderer/textures/Texture2D.h"

#include <gtest/gtest.h>

#include "tests/support/GLTestHarness.h"

#include <memory>
#include <vector>

namespace kite
{
namespace
{
// Program states are only compared by address here, so any distinct addresses serve.
GLProgramState* fakeState(uintptr_t n)
{
    // No object lives at these addresses, so a command made with one must not be drawn or have its
    // material applied.
    return reinterpret_cast<GLProgramState*>(0x1000 * n);
}

TrianglesCommand::Triangles trianglesWithIndices(int indexCount)
{
    // Static, because the returned struct carries plain pointers that must stay valid after the
    // return. All commands built from it share these arrays.
    static V3F_C4B_T2F verts[4];
    // Nine entries are the upper limit for indexCount; the largest request in these tests is 7.
    static unsigned short indices[9] = {0, 1, 2, 3, 2, 1, 0, 1, 2};
    return {verts, indices, 4, indexCount};
}

TEST(TrianglesCommandTest, IndexCountsAreCutToWholeTriangles)
{
    // The kept count is the given one rounded down to a multiple of 3: 7 holds two triangles and
    // one spare index, so 6 remain. With 2 indices there is no whole triangle and the command ends
    // up empty.
    const struct
    {
        int given;
        int kept;
    } cases[] = {{7, 6}, {5, 3}, {6, 6}, {2, 0}};
    for (const auto& c : cases)
    {
        TrianglesCommand command;
        command.init(0, 1, fakeState(1), BlendFunc::DISABLE, trianglesWithIndices(c.given), Mat4::IDENTITY,
                     0);
        EXPECT_EQ(command.getIndexCount(), c.kept) << "given " << c.given;
    }
}

TEST(TrianglesCommandTest, MaterialIdFollowsStateTextureAndBlendOnly)
{
    TrianglesCommand a;
    TrianglesCommand b;
    a.init(0, 7, fakeState(1), BlendFunc::ALPHA_PREMULTIPLIED, trianglesWithIndices(6), Mat4::IDENTITY, 0);
    // Differs from the first command in global order (5 against 0) and in index count (3 against
    // 6), and neither may enter the id.
    b.init(5, 7, fakeState(1), BlendFunc::ALPHA_PREMULTIPLIED, trianglesWithIndices(3), Mat4::IDENTITY, 0);
    EXPECT_EQ(a.getMaterialID(), b.getMaterialID());

    const uint32_t before = a.getMaterialID();
    a.init(0, 7, fakeState(1), BlendFunc::ALPHA_PREMULTIPLIED, trianglesWithIndices(6), Mat4::IDENTITY, 0);
    EXPECT_EQ(a.getMaterialID(), before);

    // From here one input changes at a time, first the blend function, then the texture, then the
    // program state, so each check pins a single part of the id.
    a.init(0, 7, fakeState(1), BlendFunc{GL_ONE, GL_ONE}, trianglesWithIndices(6), Mat4::IDENTITY, 0);
    EXPECT_NE(a.getMaterialID(), before);
    b.init(0, 8, fakeState(1), BlendFunc::ALPHA_PREMULTIPLIED, trianglesWithIndices(6), Mat4::IDENTITY, 0);
    EXPECT_NE(b.getMaterialID(), before);
    b.init(0, 7, fakeState(2), BlendFunc::ALPHA_PREMULTIPLIED, trianglesWithIndices(6), Mat4::IDENTITY, 0);
    EXPECT_NE(b.getMaterialID(), before);
}

// Textures need GL names, hence a context.
class TrianglesCommandGLTest : public test::GLTest
{
protected:
    void SetUp() override
    {
        test::GLTest::SetUp();
        // The cache may remember a binding of another test's context.
        GLStateCache::invalidate();
    }

    void TearDown() override
    {
        // Comes before the base tear-down, so the programs are let go while their context is still
        // there.
        GLProgramCache::destroyInstance();
        test::GLTest::TearDown();
    }

    // The caller owns the returned texture and has to release it. The check inside is an EXPECT
    // because the fatal ASSERT macros only work in functions returning void.
    static Texture2D* uploadedTexture()
    {
        static const unsigned char pixel[4] = {255, 255, 255, 255};
        auto* texture = new Texture2D();
        EXPECT_TRUE(texture->initWithData(pixel, 4, Texture2D::PixelFormat::RGBA8888, 1, 1, Size(1, 1)));
        return texture;
    }
};

TEST_F(TrianglesCommandGLTest, ATexturesSeparateAlphaIsCarriedButIsNotPartOfTheMaterial)
{
    auto* texture = uploadedTexture();
    auto* alpha = uploadedTexture();
    // With equal names the alpha check further down could pass on the wrong texture.
    ASSERT_NE(texture->getName(), alpha->getName());
    TrianglesCommand plain;
    plain.initWithTexture(0, texture, fakeState(1), BlendFunc::DISABLE, trianglesWithIndices(3),
                          Mat4::IDENTITY, 0);
    EXPECT_EQ(plain.getTextureID(), texture->getName());
    EXPECT_EQ(plain.getAlphaTextureID(), 0u);

    // Attached between the two inits, so the only difference between the two commands is the alpha
    // texture.
    texture->setAlphaTexture(alpha);
    TrianglesCommand withAlpha;
    withAlpha.initWithTexture(0, texture, fakeState(1), BlendFunc::DISABLE, trianglesWithIndices(3),
                              Mat4::IDENTITY, 0);
    EXPECT_EQ(withAlpha.getAlphaTextureID(), alpha->getName());
    // Equal ids mean that the id alone cannot tell these two commands apart.
    EXPECT_EQ(withAlpha.getMaterialID(), plain.getMaterialID());
    texture->release();
    alpha->release();
}

TEST(RenderCommandTest, ThreeDFlagTakesDepthOnlyFromNodeFlags)
{
    CustomCommand command;
    // A value that init would not produce by itself, so a kept depth can be told from a reset one.
    command.setDepth(4.0f);
    command.init(2.0f, Mat4::IDENTITY, RenderCommand::FLAGS_RENDER_AS_3D);
    EXPECT_TRUE(command.is3D());
    // No camera visits, so the depth stays.
    EXPECT_EQ(command.getDepth(), 4.0f);
    // Without the 3D flag the depth is set back to 0 instead of being kept.
    command.init(2.0f, Mat4::IDENTITY, 0);
    EXPECT_FALSE(command.is3D());
    EXPECT_EQ(command.getDepth(), 0.0f);
    EXPECT_EQ(command.getGlobalOrder(), 2.0f);
}

// The shared array is process-wide, so its whole life is one test, from a fresh start.
TEST(QuadCommandTest, SharedIndexArrayGrowsAndTheGrowerOwnsTheOldArray)
{
    // Without this the capacities below would depend on which quad commands ran earlier in the
    // process.
    QuadCommand::resetSharedIndicesForTests();
    // 10922 is the number of whole quads in 65536 indices: 10922 * 6 = 65532, with four entries
    // left over.
    std::vector<V3F_C4B_T2F_Quad> quads(10922);
    auto first = std::make_unique<QuadCommand>();
    first->init(0, 1, fakeState(1), BlendFunc::DISABLE, quads.data(), 1, Mat4::IDENTITY, 0);
    // The array starts at 2560 indices even though one quad needs only 6.
    EXPECT_EQ(QuadCommand::sharedIndicesCapacity(), 2560);
    EXPECT_EQ(first->getIndexCount(), 6);
    const unsigned short* firstArray = QuadCommand::sharedIndices();
    // Quad n uses vertices 4n to 4n + 3 in the pattern 0, 1, 2, 3, 2, 1. Quad 2 therefore starts
    // at index 12 with vertex 8.
    const unsigned short quad2[6] = {8, 9, 10, 11, 10, 9};
    EXPECT_TRUE(std::equal(quad2, quad2 + 6, firstArray + 12));

    auto second = std::make_unique<QuadCommand>();
    // 500 quads need 3000 indices, more than 2560, and growth adds a quarter: 3000 * 1.25 = 3750.
    second->init(0, 1, fakeState(1), BlendFunc::DISABLE, quads.data(), 500, Mat4::IDENTITY, 0);
    EXPECT_EQ(QuadCommand::sharedIndicesCapacity(), 3750);
    EXPECT_EQ(second->getIndexSize(), 3750);
    // The first command was set up with the old array, so it cannot be freed on growth; the
    // command that caused the growth keeps it instead.
    EXPECT_EQ(second->ownedIndexArrayCount(), 1u);
    EXPECT_NE(QuadCommand::sharedIndices(), firstArray);

    auto third = std::make_unique<QuadCommand>();
    // 60000 indices plus a quarter would be 75000, so the capacity stops at 65536.
    third->init(0, 1, fakeState(1), BlendFunc::DISABLE, quads.data(), 10000, Mat4::IDENTITY, 0);
    EXPECT_EQ(QuadCommand::sharedIndicesCapacity(), 65536);
    EXPECT_EQ(third->getIndexCount(), 60000);
    // The last whole quad, number 10921, starts at vertex 10921 * 4 = 43684. Its sixth index is
    // that base plus 1.
    const unsigned short* last = QuadCommand::sharedIndices() + 10921 * 6;
    EXPECT_EQ(last[0], 43684);
    EXPECT_EQ(last[5], 43685);

    // A command within the capacity does not grow it.
    auto fourth = std::make_unique<QuadCommand>();
    fourth->init(0, 1, fakeState(1), BlendFunc::DISABLE, quads.data(), 2, Mat4::IDENTITY, 0);
    EXPECT_EQ(fourth->getIndexSize(), 12);
    EXPECT_EQ(fourth->ownedIndexArrayCount(), 0u);
}

TEST(GroupCommandTest, ReleasedQueueIdsAreReusedAndLiveOnesAreNeverShared)
{
    Renderer* renderer = Director::getInstance()->getRenderer();
    ASSERT_NE(renderer, nullptr);
    int firstId;
    {
        GroupCommand first;
        firstId = first.getRenderQueueID();
        // Queue 0 is the renderer's main queue, so a group's id has to be above it.
        EXPECT_GT(firstId, 0);
    }
    // The first group died with the scope above and gave its id back, so this one receives the
    // same number.
    GroupCommand again;
    EXPECT_EQ(again.getRenderQueueID(), firstId);
    GroupCommand other;
    EXPECT_NE(other.getRenderQueueID(), again.getRenderQueueID());

    // Taken before init is called on a live group: init must keep the id it holds, and an extra
    // queue would show up in this count.
    const size_t queues = renderer->getRenderQueueCount();
    again.init(3.0f);
    EXPECT_EQ(again.getRenderQueueID(), firstId);
    EXPECT_EQ(again.getGlobalOrder(), 3.0f);
    EXPECT_EQ(renderer->getRenderQueueCount(), queues);
    // Both groups are still alive here, so their destructors run without a director, the case the
    // next test covers on its own.
    Director::destroyInstanceForTests();
}

TEST(GroupCommandTest, ACommandThatOutlivesTheDirectorDoesNotMakeANewOne)
{
    auto command = std::make_unique<GroupCommand>();
    Director::destroyInstanceForTests();
    // The destructor has an id to give back but no renderer to give it to, and it must not create
    // a director just for that.
    command.reset();
    EXPECT_EQ(Director::getInstanceIfExists(), nullptr);
}
} // namespace
} // namespace kite
