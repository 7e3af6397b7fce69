// kite::Texture2D: every cell of the pixel-format conversions, the GL an upload issues (recorded),
// the size limit, images and text into textures, and one golden frame with a quad per upload format.
#include "kite/renderer/textures/Texture2D.h"

#include "kite/core/Configuration.h"
#include "kite/director/Director.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/QuadCommand.h"
#include "kite/renderer/RenderState.h"
#include "kite/renderer/Renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/support/DirectorDriver.h"
#include "tests/support/GLRecorder.h"
#include "tests/support/GLTestHarness.h"
#include "tests/support/ImageFixtures.h"

namespace kite
{
namespace
{
using PF = Texture2D::PixelFormat;
using test::Bytes;
using test::GLCall;
using test::GLRecorder;

// Two pixels of each source; 16-bit results are native words, compared as such.
struct Converted
{
    PF format;
    Bytes bytes;
    // True when the converter answered the caller's own pointer, which also settles ownership: a
    // buffer of its own has to be freed, the caller's must not be.
    bool sameBuffer;
};

// Runs one conversion and copies the result out, so the test can compare it after the converter's
// buffer is gone. The copy has to come before the free, and the free is skipped when the output is
// the source, since that memory belongs to the vector passed in.
Converted convert(const Bytes& source, PF from, PF to)
{
    unsigned char* out = nullptr;
    ssize_t outLen = 0;
    Converted result;
    result.format = Texture2D::convertDataToFormat(source.data(), static_cast<ssize_t>(source.size()), from,
                                                   to, &out, &outLen);
    result.sameBuffer = out == source.data();
    result.bytes.assign(out, out + outLen);
    if (!result.sameBuffer)
    {
        // The converter's own buffers are released with free, so they have to come from malloc and
        // not from new[].
        std::free(out);
    }
    return result;
}

// Lays 16-bit values out in the machine's own byte order through memcpy, so an expected value can
// be written as a word whatever the endianness. On a little-endian machine 0xCE59 becomes the
// bytes 59 CE.
Bytes words(std::initializer_list<uint16_t> values)
{
    Bytes bytes;
    for (uint16_t v : values)
    {
        unsigned char b[2];
        std::memcpy(b, &v, 2);
        bytes.insert(bytes.end(), b, b + 2);
    }
    return bytes;
}

// The packed words come from dropping low bits. For l = 200, RGB565 takes 200 >> 3 = 25 and 200 >>
// 2 = 50, so (25 << 11) | (50 << 5) | 25 = 0xCE59. RGBA4444 takes 200 >> 4 = 0xC three times and
// an opaque alpha of 0xF, giving 0xCCCF. With a = 100 the alpha nibble is 6, and the single alpha
// bit of RGB5A1 is 100 >> 7 = 0, which turns 0xCE73 into 0xCE72.
TEST(TextureConversionTest, EveryCellOfTheTable)
{
    // Two equal pixels per source: l = 200; l = 200 with a = 100; (200, 100, 50); and with a = 100.
    // The luminance of (200, 100, 50) is (299*200 + 587*100 + 114*50 + 500) / 1000 = 124.
    const Bytes i8 = {200, 200};
    const Bytes ai88 = {200, 100, 200, 100};
    const Bytes rgb = {200, 100, 50, 200, 100, 50};
    const Bytes rgba = {200, 100, 50, 100, 200, 100, 50, 100};
    const struct
    {
        PF from;
        // Held by reference, so the source vectors above have to outlive the table. The expected
        // bytes are stored by value because most are built in place.
        const Bytes& source;
        PF to;
        // The format the converter reports, which can differ from the one asked for: I8 to A8
        // stays I8 since both hold one byte per pixel, and a pair that has no conversion reports
        // its source format.
        PF result;
        Bytes expected;
    } cases[] = {
        {PF::I8, i8, PF::RGBA8888, PF::RGBA8888, {200, 200, 200, 255, 200, 200, 200, 255}},
        {PF::I8, i8, PF::RGB888, PF::RGB888, {200, 200, 200, 200, 200, 200}},
        {PF::I8, i8, PF::RGB565, PF::RGB565, words({0xCE59, 0xCE59})},
        {PF::I8, i8, PF::A8, PF::I8, i8},
        {PF::I8, i8, PF::I8, PF::I8, i8},
        {PF::I8, i8, PF::AI88, PF::AI88, {200, 255, 200, 255}},
        {PF::I8, i8, PF::RGBA4444, PF::RGBA4444, words({0xCCCF, 0xCCCF})},
        {PF::I8, i8, PF::RGB5A1, PF::RGB5A1, words({0xCE73, 0xCE73})},

        {PF::AI88, ai88, PF::RGBA8888, PF::RGBA8888, {200, 200, 200, 100, 200, 200, 200, 100}},
        {PF::AI88, ai88, PF::RGB888, PF::RGB888, {200, 200, 200, 200, 200, 200}},
        {PF::AI88, ai88, PF::RGB565, PF::RGB565, words({0xCE59, 0xCE59})},
        {PF::AI88, ai88, PF::A8, PF::A8, {100, 100}},
        {PF::AI88, ai88, PF::I8, PF::I8, {200, 200}},
        {PF::AI88, ai88, PF::AI88, PF::AI88, ai88},
        {PF::AI88, ai88, PF::RGBA4444, PF::RGBA4444, words({0xCCC6, 0xCCC6})},
        {PF::AI88, ai88, PF::RGB5A1, PF::RGB5A1, words({0xCE72, 0xCE72})},

        {PF::RGB888, rgb, PF::RGBA8888, PF::RGBA8888, {200, 100, 50, 255, 200, 100, 50, 255}},
        {PF::RGB888, rgb, PF::RGB888, PF::RGB888, rgb},
        {PF::RGB888, rgb, PF::RGB565, PF::RGB565, words({0xCB26, 0xCB26})},
        {PF::RGB888, rgb, PF::A8, PF::A8, {124, 124}},
        {PF::RGB888, rgb, PF::I8, PF::I8, {124, 124}},
        {PF::RGB888, rgb, PF::AI88, PF::AI88, {124, 255, 124, 255}},
        {PF::RGB888, rgb, PF::RGBA4444, PF::RGBA4444, words({0xC63F, 0xC63F})},
        {PF::RGB888, rgb, PF::RGB5A1, PF::RGB5A1, words({0xCB0D, 0xCB0D})},

        {PF::RGBA8888, rgba, PF::RGBA8888, PF::RGBA8888, rgba},
        {PF::RGBA8888, rgba, PF::RGB888, PF::RGB888, {200, 100, 50, 200, 100, 50}},
        {PF::RGBA8888, rgba, PF::RGB565, PF::RGB565, words({0xCB26, 0xCB26})},
        {PF::RGBA8888, rgba, PF::A8, PF::A8, {100, 100}},
        {PF::RGBA8888, rgba, PF::I8, PF::I8, {124, 124}},
        {PF::RGBA8888, rgba, PF::AI88, PF::AI88, {124, 100, 124, 100}},
        {PF::RGBA8888, rgba, PF::RGBA4444, PF::RGBA4444, words({0xC636, 0xC636})},
        {PF::RGBA8888, rgba, PF::RGB5A1, PF::RGB5A1, words({0xCB0C, 0xCB0C})},

        // AUTO keeps the source; other sources and targets pass unchanged.
        {PF::RGBA8888, rgba, PF::AUTO, PF::RGBA8888, rgba},
        {PF::RGB565, i8, PF::RGBA8888, PF::RGB565, i8},
        {PF::RGBA8888, rgba, PF::BGRA8888, PF::RGBA8888, rgba},
    };
    for (const auto& c : cases)
    {
        const Converted out = convert(c.source, c.from, c.to);
        // The formats as numbers label each failure, since all cells run through the same three
        // expectations.
        const std::string name =
            std::to_string(static_cast<int>(c.from)) + " -> " + std::to_string(static_cast<int>(c.to));
        EXPECT_EQ(out.format, c.result) << name;
        EXPECT_EQ(out.bytes, c.expected) << name;
        // What is used as it is comes back as the caller's own buffer.
        EXPECT_EQ(out.sameBuffer, c.result == c.from) << name;
    }
}

// One GL context and director per test; the recorded GL is what an upload issues.
class Texture2DTest : public test::DirectorGLTest
{
protected:
    // Releases the textures before the base class takes down the context and director they were
    // made under. The overrides and the default alpha format are set through static functions, so
    // they are put back here or they would leak into the next test.
    void TearDown() override
    {
        for (Texture2D* texture : textures)
        {
            texture->release();
        }
        textures.clear();
        Configuration::setOverrides(Configuration::Overrides());
        Texture2D::setDefaultAlphaPixelFormat(PF::AUTO);
        test::DirectorGLTest::TearDown();
    }

    // Hands out a texture whose single reference the fixture keeps. Tests must not release it
    // themselves, and textures whose initialisation is expected to fail are cleaned up the same
    // way.
    Texture2D* newTexture()
    {
        textures.push_back(new Texture2D());
        return textures.back();
    }

    // The overrides have to be in place before the GPU information is gathered again, because the
    // gathering is what turns them into the limits and extensions that uploads consult.
    void configure(const Configuration::Overrides& overrides)
    {
        Configuration::setOverrides(overrides);
        Configuration::getInstance()->gatherGPUInfo();
    }

    // Answers copies of the matching calls in the order they were recorded. It is a snapshot, so a
    // test that issues more GL has to ask again to see the new calls.
    static std::vector<GLCall> callsNamed(const GLRecorder& recorder, const std::string& name)
    {
        std::vector<GLCall> out;
        for (const GLCall& call : recorder.calls())
        {
            if (call.name == name)
            {
                out.push_back(call);
            }
        }
        return out;
    }

    // Image helpers.
    static Image* rawImage(int width, int height)
    {
        auto* image = new Image();
        const Bytes pixels = test::patternBytes(static_cast<size_t>(width) * height * 4, 3);
        EXPECT_TRUE(
            image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), width, height, 8));
        return image;
    }

    // Decodes an encoded file held in memory. The caller owns the reference. A failed decode is
    // reported as a test failure, yet the image is still returned, so the caller's release stays
    // valid.
    static Image* decoded(const Bytes& file)
    {
        auto* image = new Image();
        EXPECT_TRUE(image->initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
        return image;
    }

    // Owns one reference to each texture made by newTexture, given back in TearDown.
    std::vector<Texture2D*> textures;
};

// The alignment is the largest of 8, 4, 2 and 1 that divides the bytes of a row. A 3 pixel RGB888
// row is 9 bytes, so 1; 2 pixels make 6 bytes, so 2. Too large a value would make GL skip padding
// that the tightly packed data does not have. A mipmapped upload uses 1 throughout, because its
// rows shrink from level to level.
TEST_F(Texture2DTest, UnpackAlignmentFollowsTheRowLength)
{
    const Bytes pixels = test::patternBytes(16 * 4 * 4, 1);
    // The levels share one buffer, since the content does not matter here. The lengths still have
    // to cover the pixels of the widest case: 16 x 2 in RGBA8888 needs 128 bytes of the 256.
    // MipmapInfo takes a mutable pointer, hence the casts.
    Image::MipmapInfo levels[2] = {{const_cast<unsigned char*>(pixels.data()), 16 * 16},
                                   {const_cast<unsigned char*>(pixels.data()), 8 * 8}};
    const struct
    {
        const char* name;
        PF format;
        int width;
        int levelCount;
        int alignment;
    } cases[] = {
        {"rgb888 3 wide: 9 bytes", PF::RGB888, 3, 1, 1},
        {"rgb888 2 wide: 6 bytes", PF::RGB888, 2, 1, 2},
        {"rgba8888 1 wide: 4 bytes", PF::RGBA8888, 1, 1, 4},
        {"rgba8888 16 wide: 64 bytes", PF::RGBA8888, 16, 1, 8},
        {"mipmapped", PF::RGBA8888, 4, 2, 1},
    };
    for (const auto& c : cases)
    {
        // A recorder per case, so the single glPixelStorei expected below is counted for this
        // upload alone.
        GLRecorder recorder;
        ASSERT_TRUE(newTexture()->initWithMipmaps(levels, c.levelCount, c.format, c.width, 2)) << c.name;
        const auto stores = callsNamed(recorder, "glPixelStorei");
        ASSERT_EQ(stores.size(), 1u) << c.name;
        EXPECT_EQ(stores[0].args, (std::vector<int64_t>{GL_UNPACK_ALIGNMENT, c.alignment})) << c.name;
    }
}

// Follows the sampler parameters through a texture's life: the defaults set at upload, the
// mipmap-aware minifying filter, switching between nearest and linear afterwards, and a choice
// made before there is any GL texture.
TEST_F(Texture2DTest, FiltersWithAndWithoutMipmapsAndAliasingChangesGLOnce)
{
    const Bytes pixels = test::patternBytes(64, 2);
    // The exact sizes of a 4 x 4 RGBA8888 chain: 4 * 4 * 4 = 64 bytes, 2 * 2 * 4 = 16 and 1 * 1 *
    // 4 = 4.
    Image::MipmapInfo levels[3] = {{const_cast<unsigned char*>(pixels.data()), 64},
                                   {const_cast<unsigned char*>(pixels.data()), 16},
                                   {const_cast<unsigned char*>(pixels.data()), 4}};
    // Reduces each glTexParameteri call to its parameter name and value, leaving out argument 0,
    // the target. Indexes into the result therefore follow the order of issue.
    auto parameters = [](const GLRecorder& recorder)
    {
        std::vector<std::vector<int64_t>> out;
        for (const GLCall& call : callsNamed(recorder, "glTexParameteri"))
        {
            out.push_back({call.args[1], call.args[2]});
        }
        return out;
    };
    {
        GLRecorder recorder;
        Texture2D* single = newTexture();
        ASSERT_TRUE(single->initWithMipmaps(levels, 1, PF::RGBA8888, 4, 4));
        EXPECT_EQ(parameters(recorder),
                  (std::vector<std::vector<int64_t>>{{GL_TEXTURE_MIN_FILTER, GL_LINEAR},
                                                     {GL_TEXTURE_MAG_FILTER, GL_LINEAR},
                                                     {GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE},
                                                     {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE}}));
        EXPECT_FALSE(single->hasMipmaps());
        EXPECT_EQ(callsNamed(recorder, "glTexImage2D").size(), 1u);
    }
    Texture2D* chain = newTexture();
    {
        GLRecorder recorder;
        ASSERT_TRUE(chain->initWithMipmaps(levels, 3, PF::RGBA8888, 4, 4));
        // The minifying filter is issued first, so index 0 is enough to see that a chain picks a
        // mipmap filter where the single level above got plain GL_LINEAR.
        EXPECT_EQ(parameters(recorder)[0],
                  (std::vector<int64_t>{GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST}));
        const auto images = callsNamed(recorder, "glTexImage2D");
        ASSERT_EQ(images.size(), 3u);
        // Level, then width and height halving.
        EXPECT_EQ(images[2].args[1], 2);
        // Arguments 3 and 4 of glTexImage2D are the width and height. At level 2 the 4 x 4 base
        // has halved twice: 4, 2, 1.
        EXPECT_EQ(images[2].args[3], 1);
        EXPECT_EQ(images[2].args[4], 1);
        EXPECT_TRUE(chain->hasMipmaps());
    }
    {
        // The second call repeats a setting the texture already has and must issue nothing, so two
        // parameters are recorded and not four. The later switch back adds two more, which puts
        // the restored minifying filter at index 2.
        GLRecorder recorder;
        chain->setAliasTexParameters();
        chain->setAliasTexParameters();
        EXPECT_EQ(parameters(recorder),
                  (std::vector<std::vector<int64_t>>{{GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST},
                                                     {GL_TEXTURE_MAG_FILTER, GL_NEAREST}}));
        chain->setAntiAliasTexParameters();
        EXPECT_EQ(parameters(recorder).size(), 4u);
        EXPECT_EQ(parameters(recorder)[2],
                  (std::vector<int64_t>{GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST}));
    }
    {
        // Without a GL name only the flag changes, and the next upload uses it.
        GLRecorder recorder;
        // This texture has not been initialised, so it has no GL name yet and there is nothing for
        // a parameter call to act on.
        Texture2D* fresh = newTexture();
        fresh->setAliasTexParameters();
        EXPECT_EQ(recorder.size(), 0u);
        ASSERT_TRUE(fresh->initWithMipmaps(levels, 1, PF::RGBA8888, 4, 4));
        // A single level with the flag set beforehand gets GL_NEAREST without a mipmap part, so
        // the upload combines the stored flag with the number of levels.
        EXPECT_EQ(parameters(recorder)[0], (std::vector<int64_t>{GL_TEXTURE_MIN_FILTER, GL_NEAREST}));
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The limit itself is accepted: a width of 4096 passes and 4097 fails. The images are one pixel
// high, which keeps them small, and the override makes the outcome independent of the driver's
// real maximum.
TEST_F(Texture2DTest, TheDevicesSizeLimitAcceptsItsSizeAndRefusesOneMore)
{
    Configuration::Overrides limit;
    limit.maxTextureSize = 4096;
    // Has to run before the uploads, since they compare against the limit gathered here.
    configure(limit);
    Image* fits = rawImage(4096, 1);
    Image* tooWide = rawImage(4097, 1);
    EXPECT_TRUE(newTexture()->initWithImage(fits));
    EXPECT_FALSE(newTexture()->initWithImage(tooWide));
    fits->release();
    tooWide->release();
}

// Covers the three ways an upload format is chosen: the static default, the image's own format
// when the default is AUTO, and an explicit format passed to initWithImage.
TEST_F(Texture2DTest, ImagesUploadInTheDefaultOrTheirOwnFormat)
{
    const Bytes rgb = test::patternBytes(4 * 2 * 3, 4);
    Image* rgbImage = decoded(test::encodePng(4, 2, 2 /* RGB */, 8, rgb));
    // Fixes the starting point. If the decoder produced another format, the AUTO case below would
    // no longer show that the image's format is kept.
    ASSERT_EQ(rgbImage->getRenderFormat(), PF::RGB888);

    Texture2D::setDefaultAlphaPixelFormat(PF::RGBA4444);
    {
        GLRecorder recorder;
        Texture2D* texture = newTexture();
        ASSERT_TRUE(texture->initWithImage(rgbImage));
        EXPECT_EQ(texture->getPixelFormat(), PF::RGBA4444);
        const auto uploads = callsNamed(recorder, "glTexImage2D");
        ASSERT_EQ(uploads.size(), 1u);
        // Arguments 6 and 7 of glTexImage2D are the pixel format and type. Together they show that
        // the data was really repacked into 16-bit words and not just relabelled.
        EXPECT_EQ(uploads[0].args[6], GL_RGBA);
        EXPECT_EQ(uploads[0].args[7], GL_UNSIGNED_SHORT_4_4_4_4);
    }
    // With AUTO there is no conversion, so the same image now arrives as RGB888. The image is
    // reused, which also shows that the earlier conversion left it intact.
    Texture2D::setDefaultAlphaPixelFormat(PF::AUTO);
    Texture2D* own = newTexture();
    ASSERT_TRUE(own->initWithImage(rgbImage));
    EXPECT_EQ(own->getPixelFormat(), PF::RGB888);
    EXPECT_EQ(own->getPath(), rgbImage->getFilePath());
    rgbImage->release();

    // A premultiplied PNG keeps its flag on the texture.
    Image* rgbaImage = decoded(test::encodeRgbaPng(2, 2, test::patternBytes(16, 5)));
    Texture2D* premultiplied = newTexture();
    // The format passed here takes precedence over the default. RGB565 has no alpha channel, yet
    // the premultiplied flag must survive, because the colours were already multiplied when the
    // image was decoded.
    ASSERT_TRUE(premultiplied->initWithImage(rgbaImage, PF::RGB565));
    EXPECT_TRUE(premultiplied->hasPremultipliedAlpha());
    EXPECT_EQ(premultiplied->getPixelFormat(), PF::RGB565);
    rgbaImage->release();
}

// An image in a compressed format is not converted even when another format is requested, as the
// RGBA8888 argument below shows. Both kinds of refusal are covered: by GL after the call was
// issued, and by the texture before any call.
TEST_F(Texture2DTest, ACompressedImageKeepsItsFormatAndAFailedUploadIsReported)
{
    // With PVRTC claimed, the data stays PVRTC; llvmpipe refuses the upload, and the texture says so.
    Configuration::Overrides pvrtc;
    // Claims the extension through an override, so the decoder leaves the PVRTC data as it is and
    // does not unpack it on the CPU. It has to be configured before the image is decoded.
    pvrtc.extensions = std::string("GL_IMG_texture_compression_pvrtc");
    configure(pvrtc);
    Image* image = decoded(test::pvrV3(2, 8, 8, 1, test::patternBytes(32, 6)));
    ASSERT_EQ(image->getRenderFormat(), PF::PVRTC4);
    // Created after decoding, so it holds just the GL of the upload.
    GLRecorder recorder;
    Texture2D* texture = newTexture();
    EXPECT_FALSE(texture->initWithImage(image, PF::RGBA8888));
    // The call was issued although it failed, so the false result above comes from checking GL's
    // answer and not from an early refusal. Argument 2 is the internal format handed to GL.
    const auto uploads = callsNamed(recorder, "glCompressedTexImage2D");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].args[2], 0x8C00);
    // Compressed blocks have no pixel rows to align, so the alignment stays at 1.
    EXPECT_EQ(callsNamed(recorder, "glPixelStorei")[0].args[1], 1);
    image->release();

    // Without any compressed support the upload is refused before GL.
    configure(Configuration::Overrides());
    // For PVRTC4, 32 bytes are exactly right: 8 * 8 pixels at 4 bits each. The refusal can
    // therefore come only from the missing support. For the RGBA8888 case the same 32 bytes are
    // half of the 4 * 4 * 4 = 64 required.
    const Bytes data(32, 0);
    EXPECT_FALSE(newTexture()->initWithData(data.data(), 32, PF::PVRTC4, 8, 8, Size(8, 8)));
    // A level shorter than its pixels is refused too, rather than read past its end.
    EXPECT_FALSE(newTexture()->initWithData(data.data(), 32, PF::RGBA8888, 4, 4, Size(4, 4)));
}

// Checks the split between points and pixels, the nine-patch insets with their fallback, and
// partial updates, all on one 200 x 100 texture.
TEST_F(Texture2DTest, SizesInsetsDescriptionAndUpdates)
{
    // Must be set before the sizes are read: at a factor of 2 a texture of 200 x 100 pixels
    // measures 100 x 50 points.
    Director::getInstance()->setContentScaleFactor(2.0f);
    Image* image = rawImage(200, 100);
    Texture2D* texture = newTexture();
    ASSERT_TRUE(texture->initWithImage(image, PF::RGBA8888));
    image->release();
    EXPECT_EQ(texture->getContentSize(), Size(100, 50));
    EXPECT_EQ(texture->getContentSizeInPixels(), Size(200, 100));
    EXPECT_EQ(texture->getMaxS(), 1.0f);
    EXPECT_EQ(texture->getBitsPerPixelForFormat(), 32u);
    EXPECT_EQ(texture->getDescription(), "<Texture2D | Name = " + std::to_string(texture->getName()) +
                                             " | Dimensions = 200 x 100 | Coordinates = (1.00, 1.00)>");

    EXPECT_FALSE(texture->hasNinePatchInfo());
    EXPECT_EQ(texture->getSpriteFrameCapInset(nullptr), Rect());
    // Made-up addresses that serve purely as keys. They must not be dereferenced, retained or
    // released, so the inset calls may do no more than look them up.
    auto* frame = reinterpret_cast<SpriteFrame*>(0x10);
    auto* other = reinterpret_cast<SpriteFrame*>(0x20);
    // The inset stored under null is the texture's general one. A frame with an entry of its own
    // gets that, and a frame without one falls back to this, as the lookups for frame and other
    // show.
    texture->addSpriteFrameCapInset(nullptr, Rect(1, 2, 3, 4));
    texture->addSpriteFrameCapInset(frame, Rect(5, 6, 7, 8));
    EXPECT_TRUE(texture->hasNinePatchInfo());
    EXPECT_EQ(texture->getSpriteFrameCapInset(frame), Rect(5, 6, 7, 8));
    EXPECT_EQ(texture->getSpriteFrameCapInset(other), Rect(1, 2, 3, 4));

    // Eight bytes cover the 1 x 2 pixel patch at 4 bytes per pixel.
    const Bytes patch(8, 7);
    // A texture that was not initialised has no GL name to update, so the call is refused.
    EXPECT_FALSE(newTexture()->updateWithData(patch.data(), 0, 0, 1, 2));
    GLRecorder recorder;
    EXPECT_TRUE(texture->updateWithData(patch.data(), 3, 4, 1, 2));
    const auto updates = callsNamed(recorder, "glTexSubImage2D");
    ASSERT_EQ(updates.size(), 1u);
    // Rows of 4 bytes, whatever the 800-byte rows of the upload left behind.
    EXPECT_EQ(callsNamed(recorder, "glPixelStorei")[0].args[1], 4);
    // Target, level, x, y, width, height, format and type. The data pointer is not part of the
    // recorded arguments, which keeps the comparison exact.
    EXPECT_EQ(updates[0].args,
              (std::vector<int64_t>{GL_TEXTURE_2D, 0, 3, 4, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Text is laid out in pixels: the box and the font size are both multiplied by the content scale
// factor before the device draws. The result then goes through the same default-format conversion
// as an image.
TEST_F(Texture2DTest, TextGoesThroughTheDeviceScaledAndInTheDefaultFormat)
{
    Director::getInstance()->setContentScaleFactor(2.0f);
    FontDefinition definition;
    definition._fontSize = 15;
    definition._dimensions = Size(40, 20);
    definition._alignment = TextHAlignment::RIGHT;
    definition._vertAlignment = TextVAlignment::BOTTOM;
    Texture2D* text = newTexture();
    ASSERT_TRUE(text->initWithString("hi", definition));
    // The device draws in pixels: the box doubles.
    EXPECT_EQ(text->getContentSizeInPixels(), Size(80, 40));
    EXPECT_EQ(text->getPixelFormat(), PF::RGBA8888);
    EXPECT_TRUE(text->hasPremultipliedAlpha());

    // Unbounded, the texture is the text's own size at twice the points.
    definition._dimensions = Size(0, 0);
    Texture2D* unbounded = newTexture();
    ASSERT_TRUE(unbounded->initWithString("hi", definition));
    // Compares two routes to the same pixel size: 15 points at a factor of 2 and 30 points at a
    // factor of 1. Equal results show that the font size is scaled exactly once.
    definition._fontSize = 30;
    Director::getInstance()->setContentScaleFactor(1.0f);
    Texture2D* samePixels = newTexture();
    ASSERT_TRUE(samePixels->initWithString("hi", definition));
    EXPECT_EQ(unbounded->getContentSizeInPixels(), samePixels->getContentSizeInPixels());

    // Shows that the drawn RGBA text is repacked when a default is set, where AUTO above left it
    // as RGBA8888.
    Texture2D::setDefaultAlphaPixelFormat(PF::RGBA4444);
    Texture2D* packed = newTexture();
    ASSERT_TRUE(packed->initWithString("x", definition));
    EXPECT_EQ(packed->getPixelFormat(), PF::RGBA4444);

    // A number cast into the enum, to reach the branch for an alignment that the texture cannot
    // translate for the device.
    definition._vertAlignment = static_cast<TextVAlignment>(3);
    EXPECT_FALSE(newTexture()->initWithString("x", definition));
    // A valid alignment again, so that the refusal below can be due to the empty string alone.
    definition._vertAlignment = TextVAlignment::TOP;
    EXPECT_FALSE(newTexture()->initWithString("", definition));
}

// A quad per upload format over a grey frame: each texture is the same 16 x 16 picture (hue across,
// alpha fading down) converted to that format.
class TextureGoldenTest : public test::DirectorGLTest
{
protected:
    // View and design size agree, so one design unit is one pixel of the golden frame. 96 is three
    // cells of 32, which leaves room for nine quads.
    float viewFrameWidth() const override { return 96.0f; }
    float viewFrameHeight() const override { return 96.0f; }
    float designWidth() const override { return 96.0f; }
    float designHeight() const override { return 96.0f; }

    void TearDown() override
    {
        for (Texture2D* texture : textures)
        {
            texture->release();
        }
        test::DirectorGLTest::TearDown();
    }

    // One texture per quad, in drawing order: the index of a texture decides its cell in the
    // frame.
    std::vector<Texture2D*> textures;
};

TEST_F(TextureGoldenTest, AQuadPerUploadFormat)
{
    Bytes picture(16 * 16 * 4);
    for (int y = 0; y < 16; ++y)
    {
        for (int x = 0; x < 16; ++x)
        {
            unsigned char* p = picture.data() + (y * 16 + x) * 4;
            // Red falls from 255 to 15 while green rises from 0 to 240 across the row. Blue wraps
            // at 256, which gives sharp steps that a loss of bits would show. Alpha goes from 255
            // down to 255 - 15 * 12 = 75, so even the last row remains visible.
            p[0] = static_cast<unsigned char>(255 - x * 16);
            p[1] = static_cast<unsigned char>(x * 16);
            p[2] = static_cast<unsigned char>((x * 37 + y * 11) & 0xFF);
            p[3] = static_cast<unsigned char>(255 - y * 12);
        }
    }
    std::vector<PF> formats = {PF::RGBA8888, PF::RGB888, PF::RGB565,   PF::A8,
                               PF::I8,       PF::AI88,   PF::RGBA4444, PF::RGB5A1};
    for (PF format : formats)
    {
        unsigned char* data = nullptr;
        ssize_t length = 0;
        ASSERT_EQ(Texture2D::convertDataToFormat(picture.data(), static_cast<ssize_t>(picture.size()),
                                                 PF::RGBA8888, format, &data, &length),
                  format);
        auto* texture = new Texture2D();
        textures.push_back(texture);
        // Set before the upload, which then applies it. Nearest sampling keeps hard texel edges
        // when 16 texels are stretched over 28 pixels, so the golden shows each format's own
        // values and not a blend of neighbours.
        texture->setAliasTexParameters();
        EXPECT_TRUE(texture->initWithData(data, length, format, 16, 16, Size(16, 16)));
        // RGBA8888 to RGBA8888 answers the picture's own buffer, which the vector frees. The other
        // results can be freed at once, because glTexImage2D has read the data by the time it
        // returns.
        if (data != picture.data())
        {
            std::free(data);
        }
    }
    // BGRA8888 where the driver takes it: the same picture with red and blue swapped in memory.
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // The string is null when GL cannot answer, hence the first test. With the extension there is
    // a ninth quad in the bottom right cell, without it that cell stays grey, so the frame depends
    // on the driver.
    if (extensions && std::strstr(extensions, "GL_EXT_texture_format_BGRA8888"))
    {
        Bytes bgra = picture;
        for (size_t i = 0; i < bgra.size(); i += 4)
        {
            std::swap(bgra[i], bgra[i + 2]);
        }
        auto* texture = new Texture2D();
        textures.push_back(texture);
        texture->setAliasTexParameters();
        EXPECT_TRUE(texture->initWithData(bgra.data(), static_cast<ssize_t>(bgra.size()), PF::BGRA8888, 16,
                                          16, Size(16, 16)));
    }

    Renderer* renderer = Director::getInstance()->getRenderer();
    // The uploads and the harness have already changed GL state, so the cached copy is dropped
    // before the renderer relies on it.
    GLStateCache::invalidate();
    RenderState::StateBlock::initialize();
    renderer->initGLView();
    renderer->setDepthTest(false);
    Mat4 projection;
    // Maps 0 to 96 on both axes with y pointing up, so quad positions are pixels counted from the
    // bottom left.
    Mat4::createOrthographicOffCenter(0, 96, 0, 96, -1024, 1024, &projection);
    Director::getInstance()->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
    glViewport(0, 0, 96, 96);
    renderer->setClearColor(Color4F(0.5f, 0.5f, 0.5f, 1.0f));
    renderer->clear();

    GLProgramState* state = GLProgramState::getOrCreateWithGLProgramName("ShaderPositionTextureColor_noMVP");
    // Sized once and not grown afterwards: the commands are given the address of their element,
    // and a reallocation would leave it dangling before render runs.
    std::vector<V3F_C4B_T2F_Quad> quads(textures.size());
    // The renderer's queue receives raw pointers, so the commands live on the heap, where growth
    // of this vector does not move them, and they have to last until render returns.
    std::vector<std::unique_ptr<QuadCommand>> commands;
    for (size_t i = 0; i < textures.size(); ++i)
    {
        // Left to right, top row first, 32 x 32 each with a 2-pixel gap.
        const float x = static_cast<float>((i % 3) * 32 + 2);
        // The row counts down from the top because y points up. Quad 0 starts at y = 96 - 32 + 2 =
        // 66; quad 4, the middle one, at x = 34 and y = 34. Each is 28 wide in a cell of 32.
        const float y = static_cast<float>(96 - (i / 3 + 1) * 32 + 2);
        V3F_C4B_T2F_Quad& q = quads[i];
        // The top edge has v = 0, the first row in memory, so the picture stands upright and its
        // alpha fades downwards.
        q.tl = {Vec3(x, y + 28, 0), Color4B::WHITE, Tex2F(0, 0)};
        q.bl = {Vec3(x, y, 0), Color4B::WHITE, Tex2F(0, 1)};
        q.tr = {Vec3(x + 28, y + 28, 0), Color4B::WHITE, Tex2F(1, 0)};
        q.br = {Vec3(x + 28, y, 0), Color4B::WHITE, Tex2F(1, 1)};
        commands.push_back(std::make_unique<QuadCommand>());
        // The picture's colours are not multiplied by alpha, so the blend function must do it. The
        // identity matrix leaves the positions as given.
        commands.back()->init(0, textures[i]->getName(), state, BlendFunc::ALPHA_NON_PREMULTIPLIED, &q, 1,
                              Mat4::IDENTITY, 0);
        renderer->addCommand(commands.back().get());
    }
    renderer->render();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(frameMatchesGolden("textures_quad_per_format"));
    // The program state made above belongs to this test's GL context, so the cache is emptied
    // while that context still exists.
    GLProgramStateCache::destroyInstance();
}
} // namespace
} // namespace kite
