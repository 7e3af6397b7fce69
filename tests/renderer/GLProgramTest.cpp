// Shader programs on llvmpipe: the prelude, uniform discovery, the uniform value cache and the
// reporting of compile and link failures.
#include "kite/renderer/GLProgram.h"
#include "kite/director/Director.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Shaders.h"

#include <gtest/gtest.h>

#include "tests/support/GLRecorder.h"
#include "tests/support/GLTestHarness.h"

namespace kite
{
namespace
{
using test::GLCall;
using test::GLRecorder;

// The engine's own position-and-texture vertex stage: it writes v_texCoord and reads KT_MVPMatrix.
const char* const kVert = shaders::sourceForType(GLProgramCache::kShaderType_PositionTexture).vert;

// KT_Texture0 is used without a declaration because the prelude supplies it. All three weights are
// read: a linker may report an array as shorter when its last elements are unused, and a test
// below expects size 3.
const char* const kFragUColor = R"(
uniform vec4 u_color;
uniform float u_weights[3];
varying vec2 v_texCoord;
void main()
{
    gl_FragColor = texture2D(KT_Texture0, v_texCoord) * u_color * (u_weights[0] + u_weights[1] + u_weights[2]);
}
)";

// Reads the built-in matrices and the clock only in the vertex stage (one precision per uniform).
const char* const kVertBuiltIns = R"(
attribute vec4 a_position;
attribute vec3 a_normal;
varying vec4 v_color;
void main()
{
    gl_Position = KT_MVPMatrix * a_position + KT_MVMatrix * a_position;
    v_color = vec4(KT_NormalMatrix * a_normal, 1.0) + KT_Time;
}
)";

class GLProgramTest : public test::GLTest
{
protected:
    void SetUp() override
    {
        test::GLTest::SetUp();
        // GL state remembered from an earlier test does not describe the new context; without this
        // a needed call could be skipped as redundant.
        GLStateCache::invalidate();
    }

    // Programs are owned through Ref; this keeps each test's program until the context goes.
    GLProgram* makeProgram()
    {
        // The program comes back without shaders, so each test chooses its own sources and can
        // check the result of the setup. The test must not release it, as TearDown does.
        auto* program = new GLProgram();
        programs.push_back(program);
        return program;
    }

    void TearDown() override
    {
        // Releasing comes before the base class TearDown, while the context that the GL programs
        // belong to still exists.
        for (GLProgram* program : programs)
        {
            program->release();
        }
        programs.clear();
        test::GLTest::TearDown();
    }

    std::vector<GLProgram*> programs;
};

TEST(GLProgramDefinesTest, DefinesBecomeOneDefineLinePerNonEmptyPiece)
{
    const struct
    {
        const char* defines;
        const char* converted;
    } cases[] = {
        {"", ""},
        {"A;B=2", "\n#define A\n#define B=2\n"},
        {"A;;B", "\n#define A\n#define B\n"},
        {"A;", "\n#define A\n"},
    };
    // An empty piece leaves no line, so "A;;B" gives two defines and "A;" gives one. Any non-empty
    // result starts with a newline, while empty input stays fully empty.
    for (const auto& c : cases)
    {
        EXPECT_EQ(GLProgram::convertDefines(c.defines), c.converted) << "defines: \"" << c.defines << "\"";
    }
}

TEST_F(GLProgramTest, LinkingFindsOnlyTheProgramsOwnUniformsAndSetsTheSamplerUnits)
{
    GLProgram* program = makeProgram();
    ASSERT_TRUE(program->initWithByteArrays(kVert, kFragUColor));
    // Created after the shaders are compiled, so the log holds only what linking and
    // updateUniforms do.
    GLRecorder recorder;
    ASSERT_TRUE(program->link());
    program->updateUniforms();

    // u_color and u_weights; the array counts once, and the built-in sampler and matrix are left
    // out.
    EXPECT_EQ(program->getUserUniforms().size(), 2u);
    ASSERT_NE(program->getUniform("u_color"), nullptr);
    EXPECT_EQ(program->getUniform("u_color")->type, static_cast<GLenum>(GL_FLOAT_VEC4));
    // Arrays are reported as u_weights[0] and kept under their plain name.
    ASSERT_NE(program->getUniform("u_weights"), nullptr);
    EXPECT_EQ(program->getUniform("u_weights")->size, 3);
    EXPECT_EQ(program->getUniform("KT_Texture0"), nullptr);

    const GLint sampler = program->getBuiltinUniformLocation(GLProgram::UNIFORM_SAMPLER0);
    ASSERT_NE(sampler, -1);
    // The shader reads one sampler, so one unit is set.
    EXPECT_EQ(recorder.count("glUniform1i"), 1);
    // The work ends with an error check. This also shows that the lookups above answer from stored
    // data, since another GL call from one of them would now be last in the log.
    EXPECT_EQ(recorder.calls().back().name, "glGetError");
    // The flags follow what the shaders read: the vertex stage uses KT_MVPMatrix, and neither
    // stage uses KT_Time.
    EXPECT_TRUE(program->usesMVP());
    EXPECT_FALSE(program->usesTime());

    ASSERT_NE(program->getVertexAttrib("a_position"), nullptr);
    EXPECT_EQ(program->getVertexAttrib("a_position")->index, 0u);
    EXPECT_EQ(program->getVertexAttrib("a_texCoord")->index, 2u);
}

TEST_F(GLProgramTest, AnUnchangedUniformValueIsNotSentAgain)
{
    GLProgram* program = makeProgram();
    ASSERT_TRUE(program->initWithByteArrays(kVert, kFragUColor));
    ASSERT_TRUE(program->link());
    program->updateUniforms();
    // glUniform calls act on the program in use, so it has to be current before any value is set.
    program->use();
    const GLint location = program->getUniform("u_color")->location;

    GLRecorder recorder;
    // The first call sends, the identical second one is held back by the cache, and the third
    // differs, so the count goes 1, 1, 2.
    program->setUniform4f(location, 1, 0, 0, 1);
    program->setUniform4f(location, 1, 0, 0, 1);
    EXPECT_EQ(recorder.count("glUniform4f"), 1);
    program->setUniform4f(location, 0, 1, 0, 1);
    EXPECT_EQ(recorder.count("glUniform4f"), 2);
    // A location of -1 is never sent.
    program->setUniform1f(-1, 3.0f);
    EXPECT_EQ(recorder.count("glUniform1f"), 0);
}

TEST_F(GLProgramTest, UniformCacheComparesBytesAndGrowsForLongerValues)
{
    // Never compiled or linked: updateUniformLocation only compares and stores bytes, so any
    // location can be tried. True means the value is new and has to be sent.
    GLProgram* program = makeProgram();
    const float two[2] = {1, 2};
    const float four[4] = {1, 2, 3, 4};
    // Small locations and large ones are remembered in different places; both behave alike.
    for (const GLint location : {5, 4000})
    {
        SCOPED_TRACE(location);
        EXPECT_TRUE(program->updateUniformLocation(location, two, sizeof(two)));
        EXPECT_FALSE(program->updateUniformLocation(location, two, sizeof(two)));
        // The first 8 bytes equal what is stored, but the value is now 16 bytes long. The longer
        // length alone has to count as a change, or the last two floats would never be sent.
        EXPECT_TRUE(program->updateUniformLocation(location, four, sizeof(four)));
        EXPECT_FALSE(program->updateUniformLocation(location, four, sizeof(four)));
        // A shorter value compares against the start of the longer one it replaced.
        EXPECT_FALSE(program->updateUniformLocation(location, two, sizeof(two)));
        // Every byte of a matrix counts, the last one included.
        float matrix[16] = {};
        // A neighbouring location with nothing stored yet. The matrix is all zeros, and still the
        // first value counts as a change, so an unset entry must not pass for a zero one.
        EXPECT_TRUE(program->updateUniformLocation(location + 1, matrix, sizeof(matrix)));
        // Changes only bytes 60 to 63 of 64, which a comparison that stops short would miss.
        matrix[15] = 1;
        EXPECT_TRUE(program->updateUniformLocation(location + 1, matrix, sizeof(matrix)));
        EXPECT_FALSE(program->updateUniformLocation(location + 1, matrix, sizeof(matrix)));
    }
    EXPECT_FALSE(program->updateUniformLocation(-1, two, sizeof(two)));
}

TEST_F(GLProgramTest, BuiltInUniformsFollowTheDirectorsMatricesAndClock)
{
    GLProgram* program = makeProgram();
    ASSERT_TRUE(program->initWithByteArrays(
        kVertBuiltIns, "varying vec4 v_color;\nvoid main() { gl_FragColor = v_color; }"));
    ASSERT_TRUE(program->link());
    program->updateUniforms();

    Director* director = Director::getInstance();
    Mat4 projection;
    Mat4::createOrthographicOffCenter(0, 64, 0, 48, -1, 1, &projection);
    // Only the model-view matrix is passed to the program below; the projection is taken from the
    // Director's stack, so it has to be loaded first.
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
    Mat4 mv; // a scale of (2, 4, 1), moved 5 along x
    // Matrices are stored column by column: 0 and 5 lie on the diagonal, and 12 is the x part of
    // the translation.
    mv.m[0] = 2;
    mv.m[5] = 4;
    mv.m[12] = 5;
    program->use();
    program->setBuiltinUniformsWithMatrix(mv);

    // Reads a uniform back from GL. The count must match the uniform's size (16 for a 4 x 4
    // matrix, 9 for a 3 x 3, 4 for a vector), because glGetUniformfv writes that many floats
    // whatever the buffer holds.
    const auto uniform = [&](const char* name, int count)
    {
        std::vector<float> values(static_cast<size_t>(count));
        glGetUniformfv(program->getProgram(), program->getUniformLocation(name), values.data());
        return values;
    };
    Mat4 mvp;
    // Projection on the left, model-view on the right. The expected value comes from the engine's
    // own multiplication, so the floats can be compared exactly.
    Mat4::multiplyMatrices(projection, mv, &mvp);
    EXPECT_EQ(uniform("KT_MVMatrix", 16), std::vector<float>(mv.m, mv.m + 16));
    EXPECT_EQ(uniform("KT_MVPMatrix", 16), std::vector<float>(mvp.m, mvp.m + 16));
    // The inverse transpose of the scale, without the translation.
    EXPECT_EQ(uniform("KT_NormalMatrix", 9), (std::vector<float>{0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 1}));
    // Time is the frame interval times the number of frames, not a wall clock, so it can be worked
    // out again here as long as no frame passes in between.
    const float t = static_cast<float>(director->getAnimationInterval() * director->getTotalFrames());
    EXPECT_EQ(uniform("KT_Time", 4), (std::vector<float>{t / 10.0f, t, t * 2, t * 4}));
}

TEST_F(GLProgramTest, ACompileFailureIsReportedAndLogged)
{
    GLProgram* program = makeProgram();
    testing::internal::CaptureStdout();
    // Compiling happens in this call, so the failure shows here and not at link. The undeclared
    // name is distinctive, so finding it in the output shows that the compiler's own message was
    // logged.
    const bool ok = program->initWithByteArrays(kVert, "void main() { gl_FragColor = undefinedThing; }");
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_NE(output.find("Failed to compile fragment shader"), std::string::npos) << output;
    EXPECT_NE(output.find("undefinedThing"), std::string::npos) << output;
}

TEST_F(GLProgramTest, ALinkFailureDeletesTheProgramAndLogsTheInfoLog)
{
    GLProgram* program = makeProgram();
    // The varying the fragment reads is never written by the vertex stage.
    ASSERT_TRUE(program->initWithByteArrays(kVert, "varying vec3 v_missing;\n"
                                                   "void main() { gl_FragColor = vec4(v_missing, 1.0); }"));
    testing::internal::CaptureStdout();
    // Each stage is valid by itself, so the setup above succeeds and the mismatch appears only at
    // link. Starting the recorder here keeps the delete count to what link does.
    GLRecorder recorder;
    const bool ok = program->link();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    // The name is reset as well as deleted, so a caller can tell from 0 that no program is left.
    EXPECT_EQ(program->getProgram(), 0u);
    EXPECT_EQ(recorder.count("glDeleteProgram"), 1);
    EXPECT_NE(output.find("Failed to link program"), std::string::npos) << output;
}

TEST_F(GLProgramTest, DescriptionNamesTheGLObjects)
{
    GLProgram* program = makeProgram();
    ASSERT_TRUE(program->initWithByteArrays(kVert, kFragUColor));
    const std::string description = program->getDescription();
    // rfind with position 0 matches only at the very start, which makes it a prefix test.
    EXPECT_EQ(description.rfind("<GLProgram = ", 0), 0u) << description;
    // The GL program name exists before any link. The trailing comma matters: without it, name 3
    // would also match a description that says 31.
    EXPECT_NE(description.find("| Program = " + std::to_string(program->getProgram()) + ","),
              std::string::npos)
        << description;
}
} // namespace
} // namespace kite
