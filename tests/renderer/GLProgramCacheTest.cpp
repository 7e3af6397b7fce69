// The built-in programs and program states on llvmpipe: every program builds, states are shared,
// and the light-dependent programs reload in place.
#include "kite/renderer/GLProgramCache.h"
#include "kite/core/Configuration.h"
#include "kite/core/events/EventCustom.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/director/Director.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/textures/Texture2D.h"

#include <gtest/gtest.h>

#include "tests/support/GLRecorder.h"
#include "tests/support/GLTestHarness.h"

namespace kite
{
namespace
{
using test::GLRecorder;

class GLProgramCacheTest : public test::GLTest
{
protected:
    void SetUp() override
    {
        // The base class comes first because the two calls after it depend on this test's context:
        // the GPU is queried through it, and GL state remembered from an earlier test must not be
        // taken for its state.
        test::GLTest::SetUp();
        Configuration::getInstance()->gatherGPUInfo();
        GLStateCache::invalidate();
    }

    // A 1 x 1 texture with a GL name of its own.
    static Texture2D* uploadedTexture()
    {
        // The caller owns the reference that comes from new and has to release it. The check
        // inside is EXPECT, since ASSERT can't be used in a function that returns a value; the
        // texture is therefore returned even when the upload fails.
        static const unsigned char pixel[4] = {255, 255, 255, 255};
        auto* texture = new Texture2D();
        EXPECT_TRUE(texture->initWithData(pixel, 4, Texture2D::PixelFormat::RGBA8888, 1, 1, Size(1, 1)));
        return texture;
    }

    void TearDown() override
    {
        // The programs belong to this test's context.
        GLProgramStateCache::destroyInstance();
        // The states go before the programs they refer to, and both go before the base class takes
        // the context down, because deleting a program needs it.
        GLProgramCache::destroyInstance();
        test::GLTest::TearDown();
    }
};

TEST_F(GLProgramCacheTest, EveryBuiltInProgramCompilesAndLinks)
{
    GLProgramCache* cache = GLProgramCache::getInstance();
    ASSERT_NE(cache, nullptr);
    // Shader errors are logged to stdout, so the capture has to be running before the first
    // program is built. It catches messages that a non-zero program name alone would not reveal.
    testing::internal::CaptureStdout();
    for (int type = 0; type < GLProgramCache::kShaderType_MAX; ++type)
    {
        const char* key = GLProgramCache::keyForType(type);
        GLProgram* program = cache->getGLProgram(key);
        ASSERT_NE(program, nullptr) << key;
        EXPECT_NE(program->getProgram(), 0u) << key;
    }
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
    // kShaderType_MAX is one past the last type, so it has no key; the loop above stops just
    // before it.
    EXPECT_EQ(GLProgramCache::keyForType(GLProgramCache::kShaderType_MAX), nullptr);
}

TEST_F(GLProgramCacheTest, AProgramIsBuiltOnTheFirstAskForItsKeyOnly)
{
    // The recorder starts before the cache is first asked for, so the zero link count below shows
    // that creating the cache builds nothing.
    GLRecorder recorder;
    GLProgramCache* cache = GLProgramCache::getInstance();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(recorder.count("glLinkProgram"), 0);

    GLProgram* first = cache->getGLProgram("ShaderPositionColor");
    ASSERT_NE(first, nullptr);
    // One vertex and one fragment shader for the single program.
    EXPECT_EQ(recorder.count("glCompileShader"), 2);
    EXPECT_EQ(recorder.count("glLinkProgram"), 1);

    EXPECT_EQ(cache->getGLProgram("ShaderPositionColor"), first);
    EXPECT_EQ(cache->getGLProgram("NoSuchShader"), nullptr);
    // Neither the repeated key nor the unknown one has caused another link.
    EXPECT_EQ(recorder.count("glLinkProgram"), 1);

    // Loading the defaults builds the others and keeps the one already there.
    cache->loadDefaultGLPrograms();
    // The count runs from the start of the test: one link for the first ask plus kShaderType_MAX -
    // 1 for the rest. Building ShaderPositionColor a second time would make it one too many.
    EXPECT_EQ(recorder.count("glLinkProgram"), GLProgramCache::kShaderType_MAX);
    EXPECT_EQ(cache->getGLProgram("ShaderPositionColor"), first);
}

TEST_F(GLProgramCacheTest, AProgramAddedUnderABuiltInKeyStandsInItsPlace)
{
    GLProgramCache* cache = GLProgramCache::getInstance();
    // The program is never given any shaders. The test compares pointers only, so an empty object
    // will do.
    auto* own = new GLProgram();
    cache->addGLProgram(own, "ShaderPositionTexture");
    EXPECT_EQ(cache->getGLProgram("ShaderPositionTexture"), own);
    cache->loadDefaultGLPrograms();
    EXPECT_EQ(cache->getGLProgram("ShaderPositionTexture"), own);
    // Gives back the test's own reference from new; the pointer is not used after this.
    own->release();
}

TEST_F(GLProgramCacheTest, TheAlphaTestColourAndLengthProgramsCarryTheirUniformsAndAttribute)
{
    GLProgramCache* cache = GLProgramCache::getInstance();
    GLProgram* alphaTest = cache->getGLProgram("ShaderPositionTextureColorAlphaTest_NoMV");
    ASSERT_NE(alphaTest, nullptr);
    // GL answers -1 for a uniform that is missing or that the linker dropped as unused, so this
    // shows the alpha value really takes part in the shader. It is asked for by location because
    // getUniform covers a program's own uniforms, not built-in ones such as KT_Texture0.
    EXPECT_NE(alphaTest->getUniformLocation("KT_alpha_value"), -1);
    GLProgram* uColor = cache->getGLProgram("ShaderPosition_uColor");
    ASSERT_NE(uColor, nullptr);
    EXPECT_NE(uColor->getUniform("u_color"), nullptr);
    GLProgram* length = cache->getGLProgram("ShaderPositionLengthTextureColor");
    ASSERT_NE(length, nullptr);
    ASSERT_NE(length->getVertexAttrib("a_texcoord"), nullptr);
    // This attribute is spelled with a small c, unlike a_texCoord in the other programs, yet it
    // has to land on the same index 2 for the vertex data to reach it.
    EXPECT_EQ(length->getVertexAttrib("a_texcoord")->index, 2u);
}

TEST_F(GLProgramCacheTest, StatesAreSharedPerProgramAndUnknownKeysGiveNull)
{
    GLProgramState* first = GLProgramState::getOrCreateWithGLProgramName("ShaderPositionTextureColor_noMVP");
    GLProgramState* second = GLProgramState::getOrCreateWithGLProgramName("ShaderPositionTextureColor_noMVP");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // The state refers to the very program the cache holds, not to a second build of it.
    EXPECT_EQ(first->getGLProgram(),
              GLProgramCache::getInstance()->getGLProgram("ShaderPositionTextureColor_noMVP"));
    EXPECT_EQ(GLProgramState::getOrCreateWithGLProgramName("NoSuchShader"), nullptr);
}

TEST_F(GLProgramCacheTest, ATextureWithSeparateAlphaSwitchesToTheSeparateAlphaProgram)
{
    auto* plain = uploadedTexture();
    auto* withAlpha = uploadedTexture();
    auto* alpha = uploadedTexture();
    withAlpha->setAlphaTexture(alpha);

    // Three requests have a separate-alpha counterpart, and the grey one maps to a key with a
    // different stem. ShaderPositionColor keeps its program even with an alpha texture, and so
    // does any request here whose texture has no alpha part or is null.
    const struct
    {
        const char* requested;
        Texture2D* texture;
        const char* expected;
    } cases[] = {
        {"ShaderPositionTextureColor_noMVP", withAlpha, "#ShaderETC1ASPositionTextureColor_noMVP"},
        {"ShaderPositionTextureColor", withAlpha, "#ShaderETC1ASPositionTextureColor"},
        {"ShaderUIGrayScale", withAlpha, "#ShaderETC1ASPositionTextureGray_noMVP"},
        {"ShaderPositionColor", withAlpha, "ShaderPositionColor"},
        {"ShaderPositionTextureColor_noMVP", plain, "ShaderPositionTextureColor_noMVP"},
        {"ShaderPositionTextureColor_noMVP", nullptr, "ShaderPositionTextureColor_noMVP"},
    };
    for (const auto& c : cases)
    {
        // Comparing pointers is enough because states are shared per program: asking for the
        // expected key directly gives the same object.
        EXPECT_EQ(GLProgramState::getOrCreateWithGLProgramNameAndTexture(c.requested, c.texture),
                  GLProgramState::getOrCreateWithGLProgramName(c.expected))
            << c.requested;
    }
    plain->release();
    withAlpha->release();
    alpha->release();
}

TEST_F(GLProgramCacheTest, TheConfigLoadedEventRebuildsOnlyTheLitProgramsInPlace)
{
    GLProgramCache* cache = GLProgramCache::getInstance();
    GLProgram* lit = cache->getGLProgram("Shader3DPositionNormal");
    GLProgram* plain = cache->getGLProgram("ShaderPositionColor");
    ASSERT_NE(lit, nullptr);
    // The GL names are noted before the event, since a rebuild changes the name while the
    // GLProgram object stays.
    const GLuint litName = lit->getProgram();
    const GLuint plainName = plain->getProgram();

    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    const bool wasEnabled = dispatcher->isEnabled();
    // The Director's dispatcher outlives this test and may be switched off, in which case the
    // event would not be delivered. It is enabled for this one dispatch and then put back as it
    // was.
    dispatcher->setEnabled(true);
    EventCustom event("config_file_loaded");
    dispatcher->dispatchEvent(&event);
    dispatcher->setEnabled(wasEnabled);

    // The same object under a new GL name: pointers that others keep to the program stay good
    // across the reload. A GL name or uniform location stored elsewhere would not.
    EXPECT_EQ(cache->getGLProgram("Shader3DPositionNormal"), lit);
    EXPECT_NE(lit->getProgram(), 0u);
    EXPECT_NE(lit->getProgram(), litName);
    EXPECT_EQ(plain->getProgram(), plainName);
}

TEST_F(GLProgramCacheTest, AUserUniformIsSentAsZeroUntilSomethingSetsIt)
{
    GLProgramState* state = GLProgramState::getOrCreateWithGLProgramName("ShaderPosition_uColor");
    ASSERT_NE(state, nullptr);
    {
        GLRecorder recorder;
        state->apply(Mat4::IDENTITY);
        std::vector<test::GLCall> uColor;
        const GLint location = state->getGLProgram()->getUniform("u_color")->location;
        for (const auto& call : recorder.calls())
        {
            // apply may send other uniforms too, so calls are picked by location, the first
            // argument. The recorder keeps no floats, so the colour itself is read back from GL
            // further down.
            if (call.name == "glUniform4f" && call.args.size() >= 1 && call.args[0] == location)
            {
                uColor.push_back(call);
            }
        }
        // The zero colour matches nothing cached yet, so it is sent once.
        EXPECT_EQ(uColor.size(), 1u);
    }
    // Starts as ones so that the zeros checked below can only have come from GL.
    GLfloat sent[4] = {1, 1, 1, 1};
    glGetUniformfv(state->getGLProgram()->getProgram(),
                   state->getGLProgram()->getUniform("u_color")->location, sent);
    EXPECT_EQ(sent[0], 0.0f);
    EXPECT_EQ(sent[3], 0.0f);

    state->setUniformVec4("u_color", Vec4(0.25f, 0.5f, 0.75f, 1.0f));
    state->apply(Mat4::IDENTITY);
    glGetUniformfv(state->getGLProgram()->getProgram(),
                   state->getGLProgram()->getUniform("u_color")->location, sent);
    // The components are exact in binary floating point, so plain equality is fine.
    EXPECT_EQ(sent[1], 0.5f);
    EXPECT_EQ(sent[3], 1.0f);
}
TEST(UniformValueTest, ASamplerHoldsItsTextureOnlyWhileItIsTheValue)
{
    // Filled in by hand with just the type, and the value gets no program, so reference counting
    // is tested without any GL context.
    Uniform sampler;
    sampler.type = GL_SAMPLER_2D;
    auto* texture = new Texture2D();
    {
        UniformValue value(&sampler, nullptr);
        value.setTexture(texture, 4);
        // One reference from new and one held by the value. The copy below adds a third, and its
        // end brings the count back to 2.
        EXPECT_EQ(texture->getReferenceCount(), 2u);
        {
            const UniformValue copy = value;
            EXPECT_EQ(texture->getReferenceCount(), 3u);
        }
        // A value of another kind on the same sampler lets the texture go, and its bytes are never
        // taken for a texture later.
        value.setVec4(Vec4(1, 2, 3, 4));
        EXPECT_EQ(texture->getReferenceCount(), 1u);
    }
    // The value gave up its reference when the vector replaced the texture, so its destructor must
    // not release again. A second release would take the count to 0 and destroy the texture early.
    EXPECT_EQ(texture->getReferenceCount(), 1u);
    texture->release();
}

} // namespace
} // namespace kite
