// The configuration: engine keys, GL capabilities gathered from a real llvmpipe context, the
// platform's masks and the test overrides of the extension text and texture size.
#include "kite/core/Configuration.h"

#include "kite/core/Version.h"
#include "tests/support/GLTestHarness.h"

#include <gtest/gtest.h>

namespace kite
{
namespace
{
class ConfigurationTest : public test::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        Configuration::destroyInstance();
        Configuration::setOverrides({});
        configuration = Configuration::getInstance();
    }
    void TearDown() override
    {
        Configuration::setOverrides({});
        Configuration::destroyInstance();
        GLTest::TearDown();
    }

    Configuration* configuration = nullptr;
};

TEST_F(ConfigurationTest, EngineKeysAreSetAndMissingKeysYieldTheDefault)
{
    EXPECT_EQ(configuration->getValue("kite.build_type").asString(), "RELEASE");
    EXPECT_EQ(configuration->getValue("kite.version").asString(), engineVersion());
    EXPECT_EQ(std::string(engineVersion()), "kite-1.0.0");
    EXPECT_TRUE(configuration->getValue("kite.compiled_with_gl_state_cache").asBool());
    EXPECT_EQ(configuration->getValue("kite.fps", Value(60)).asInt(), 60);
    EXPECT_TRUE(configuration->getValue("kite.gl.projection").isNull());
}

TEST_F(ConfigurationTest, NothingIsKnownAboutTheGPUBeforeTheProbe)
{
    EXPECT_FALSE(configuration->supportsVertexArrayObject());
    EXPECT_EQ(configuration->getMaxTextureSize(), 0);
    EXPECT_TRUE(configuration->getValue("gl.vendor").isNull());
    EXPECT_EQ(configuration->getMaxDirectionalLights(), 1);
}

TEST_F(ConfigurationTest, ProbeReadsTheContextAndMasksETC1AndS3TC)
{
    configuration->gatherGPUInfo();
    EXPECT_NE(configuration->getValue("gl.renderer").asString().find("llvmpipe"), std::string::npos);
    EXPECT_EQ(configuration->getMaxTextureSize(), 16384);
    EXPECT_EQ(configuration->getValue("gl.max_texture_size").asInt(), 16384);
    EXPECT_GT(configuration->getMaxTextureUnits(), 0);
    EXPECT_TRUE(configuration->supportsNPOT());
    // Mesa reports both; the platform treats them as unsupported.
    EXPECT_TRUE(configuration->checkForGLExtension("GL_OES_compressed_ETC1_RGB8_texture"));
    EXPECT_FALSE(configuration->supportsETC());
    EXPECT_FALSE(configuration->supportsS3TC());
    EXPECT_FALSE(configuration->getValue("gl.supports_S3TC").asBool());
    EXPECT_EQ(configuration->supportsVertexArrayObject(),
              configuration->checkForGLExtension("GL_OES_vertex_array_object"));
    EXPECT_FALSE(configuration->getInfo().empty());
}

TEST_F(ConfigurationTest, InjectedExtensionsAndTextureSizeReplaceTheDrivers)
{
    Configuration::Overrides overrides;
    overrides.extensions = "GL_OES_vertex_array_objectX GL_IMG_texture_compression_pvrtc "
                           "GL_OES_compressed_ETC1_RGB8_texture";
    overrides.maxTextureSize = 2048;
    overrides.maskETC1 = false;
    Configuration::setOverrides(overrides);
    configuration->gatherGPUInfo();
    EXPECT_EQ(configuration->getMaxTextureSize(), 2048);
    EXPECT_TRUE(configuration->supportsPVRTC());
    EXPECT_TRUE(configuration->supportsETC());
    // A substring of a longer name counts.
    EXPECT_TRUE(configuration->supportsVertexArrayObject());
    EXPECT_FALSE(configuration->supportsMapBuffer());
    EXPECT_FALSE(configuration->getValue("gl.supports_OES_map_buffer").asBool());

    // The probe keeps its own copy of the injected text: replacing the overrides changes nothing
    // until the next probe.
    Configuration::setOverrides({});
    EXPECT_TRUE(configuration->checkForGLExtension("GL_IMG_texture_compression_pvrtc"));
}
} // namespace
} // namespace kite
