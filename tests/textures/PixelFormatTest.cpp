// The pixel-format table, byte for byte, and the default alpha pixel format: AUTO until the director
// applies its configuration, then what "kite.texture.pixel_format_for_png" says.
#include "kite/core/Configuration.h"
#include "kite/director/Director.h"
#include "kite/renderer/textures/Image.h"
#include "kite/renderer/textures/Texture2D.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/DirectorDriver.h"
#include "tests/support/GLTestHarness.h"
#include "tests/support/ImageFixtures.h"

namespace kite
{
namespace
{
using PF = Texture2D::PixelFormat;

TEST(PixelFormatTableTest, RowsOfEveryFormat)
{
    // A format with hasRow false must be missing from the table; its empty row is never compared.
    // A format added to the table needs a case here too, or the size check at the end fails.
    const struct
    {
        PF format;
        bool hasRow;
        PixelFormatInfo row;
    } cases[] = {
        {PF::AUTO, false, {}},
        {PF::BGRA8888, true, {0x80E1, 0x80E1, 0x1401, 32, false, true}},
        {PF::RGBA8888, true, {0x1908, 0x1908, 0x1401, 32, false, true}},
        {PF::RGB888, true, {0x1907, 0x1907, 0x1401, 24, false, false}},
        {PF::RGB565, true, {0x1907, 0x1907, 0x8363, 16, false, false}},
        {PF::A8, true, {0x1906, 0x1906, 0x1401, 8, false, false}},
        {PF::I8, true, {0x1909, 0x1909, 0x1401, 8, false, false}},
        {PF::AI88, true, {0x190A, 0x190A, 0x1401, 16, false, true}},
        {PF::RGBA4444, true, {0x1908, 0x1908, 0x8033, 16, false, true}},
        {PF::RGB5A1, true, {0x1908, 0x1908, 0x8034, 16, false, true}},
        {PF::PVRTC4, true, {0x8C00, 0xFFFFFFFF, 0xFFFFFFFF, 4, true, false}},
        {PF::PVRTC4A, true, {0x8C02, 0xFFFFFFFF, 0xFFFFFFFF, 4, true, true}},
        {PF::PVRTC2, true, {0x8C01, 0xFFFFFFFF, 0xFFFFFFFF, 2, true, false}},
        {PF::PVRTC2A, true, {0x8C03, 0xFFFFFFFF, 0xFFFFFFFF, 2, true, true}},
        {PF::ETC, false, {}},
        {PF::S3TC_DXT1, false, {}},
        {PF::S3TC_DXT3, false, {}},
        {PF::S3TC_DXT5, false, {}},
        {PF::ATC_RGB, false, {}},
        {PF::ATC_EXPLICIT_ALPHA, false, {}},
        {PF::ATC_INTERPOLATED_ALPHA, false, {}},
        {PF::NONE, false, {}},
    };
    const auto& table = Texture2D::getPixelFormatInfoMap();
    // Counts the formats found, so that the final comparison with the table's size catches a row
    // that no case lists.
    size_t rows = 0;
    for (const auto& c : cases)
    {
        const auto it = table.find(c.format);
        // Fatal on purpose: past this point a case with hasRow set dereferences the iterator,
        // which must not be the end.
        ASSERT_EQ(it != table.end(), c.hasRow) << static_cast<int>(c.format);
        // Checked before the skip below, so formats without a row are covered as well: they must
        // report 0 bits per pixel.
        EXPECT_EQ(Texture2D::getBitsPerPixelForFormat(c.format),
                  c.hasRow ? static_cast<unsigned>(c.row.bpp) : 0u);
        if (!c.hasRow)
        {
            continue;
        }
        ++rows;
        const PixelFormatInfo& row = it->second;
        EXPECT_EQ(row.internalFormat, c.row.internalFormat) << static_cast<int>(c.format);
        EXPECT_EQ(row.format, c.row.format) << static_cast<int>(c.format);
        EXPECT_EQ(row.type, c.row.type) << static_cast<int>(c.format);
        EXPECT_EQ(row.bpp, c.row.bpp) << static_cast<int>(c.format);
        EXPECT_EQ(row.compressed, c.row.compressed) << static_cast<int>(c.format);
        EXPECT_EQ(row.alpha, c.row.alpha) << static_cast<int>(c.format);
    }
    EXPECT_EQ(table.size(), rows);
}

// A fresh process (the thread-safe death-test style re-runs the binary), so nothing has set the
// default before.
TEST(DefaultAlphaPixelFormatTest, IsAutoUntilTheDirectorAppliesItsConfiguration)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so its findings come back through the exit code: 0
    // only if both readings were right. The first reading must precede getInstance, which creates
    // the director and thereby changes the default. The parent's own director and default format
    // are not touched.
    EXPECT_EXIT(
        {
            const bool autoAtFirst = Texture2D::getDefaultAlphaPixelFormat() == PF::AUTO;
            Director::getInstance();
            const bool rgbaAfter = Texture2D::getDefaultAlphaPixelFormat() == PF::RGBA8888;
            std::exit(autoAtFirst && rgbaAfter ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Tests that start a director under chosen configuration values. The overrides, the default alpha
// format and the PVR flag are static state that outlives a test, so the teardown puts each back
// for whatever test runs next in the process.
class TextureSettingsTest : public test::GLTest
{
protected:
    void TearDown() override
    {
        // The director goes first, before the settings it was started with are reset, and the base
        // class's teardown comes last.
        test::destroyDirectorForTests();
        Configuration::setOverrides(Configuration::Overrides());
        Texture2D::setDefaultAlphaPixelFormat(PF::AUTO);
        Image::setPVRImagesHavePremultipliedAlpha(false);
        test::GLTest::TearDown();
    }

    // A director made with these settings in its configuration.
    void startDirectorWith(const ValueMap& values)
    {
        // The settings are applied when a director is created, so one that already exists would
        // keep the old ones. Both singletons are therefore destroyed, the overrides set, and only
        // then is the director made again. Each call replaces the earlier overrides as a whole.
        test::destroyDirectorForTests();
        Configuration::destroyInstance();
        Configuration::Overrides overrides;
        overrides.values = values;
        Configuration::setOverrides(overrides);
        Director::getInstance();
    }
};

TEST_F(TextureSettingsTest, TheDirectorAppliesThePngFormatAndThePvrFlag)
{
    const struct
    {
        const char* text;
        PF expected;
    } cases[] = {
        {"rgba8888", PF::RGBA8888},
        {"rgba4444", PF::RGBA4444},
        {"rgba5551", PF::RGB5A1},
        // Any other text leaves the format as it was.
        {"rgb565", PF::I8},
    };
    for (const auto& c : cases)
    {
        // Set again for every case to a format that none of the recognised texts selects. A
        // setting that was ignored then shows as I8, and the last case can't be confused by the
        // RGB5A1 left from the one before it.
        Texture2D::setDefaultAlphaPixelFormat(PF::I8);
        startDirectorWith({{"kite.texture.pixel_format_for_png", Value(c.text)}});
        EXPECT_EQ(Texture2D::getDefaultAlphaPixelFormat(), c.expected) << c.text;
    }

    // One file serves both passes, so a difference in the result can come only from the setting.
    const test::Bytes pvr = test::pvrV2(0x12, 2, 2, test::patternBytes(16 + 4, 1));
    // True comes first, so the second pass also shows that a false setting clears a flag that was
    // on, rather than merely leaving it off.
    for (bool premultiplied : {true, false})
    {
        startDirectorWith({{"kite.texture.pvrv2_has_alpha_premultiplied", Value(premultiplied)}});
        auto* image = new Image();
        // The flag is read from the image after loading, so a failed load ends the test here.
        ASSERT_TRUE(image->initWithImageData(pvr.data(), static_cast<ssize_t>(pvr.size())));
        EXPECT_EQ(image->hasPremultipliedAlpha(), premultiplied);
        // Gives up the reference that came with new.
        image->release();
    }
}
} // namespace
} // namespace kite
