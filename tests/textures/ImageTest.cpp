// kite::Image: detection, every decoder on fixtures written by the libraries or built by hand, the
// compressed wrappers, and the damaged headers that must fail without reading or writing out of bounds.
#include "kite/renderer/textures/Image.h"

#include "kite/core/Configuration.h"
#include "kite/renderer/textures/ETC1Decoder.h"
#include "kite/renderer/textures/S3TCDecoder.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/GLTestHarness.h"
#include "tests/support/ImageFixtures.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC sets __SANITIZE_ADDRESS__ itself, while Clang answers through __has_feature, so either one
// turns the allocation hook on.
#define KITE_ALLOCATION_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in its own nested condition because a compiler without __has_feature could
// not parse the call, even behind a defined() check on the same line.
#define KITE_ALLOCATION_HOOK 1
#endif
#endif
#ifdef KITE_ALLOCATION_HOOK
// The sanitizer runtime's own entry (GCC ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#endif

namespace kite
{
namespace
{
using test::Bytes;

// An image that is released when the test ends, decoded from bytes.
struct Decoded
{
    // Created before the constructor body runs, so the destructor has an image to release whether
    // or not the decode succeeds.
    Image* image = new Image();
    bool ok = false;

    // Tests often pass a temporary here that is gone by the time they read the pixels, so the
    // image must not depend on these bytes after the constructor returns.
    explicit Decoded(const Bytes& bytes)
    {
        ok = image->initWithImageData(bytes.data(), static_cast<ssize_t>(bytes.size()));
    }
    ~Decoded() { image->release(); }
    // A copy would hold the same pointer, and both destructors would then release the one
    // reference taken by new.
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;

    // Copies getDataLen() bytes from getData(). Check ok first, as the callers here do: a failed
    // decode promises no pixels. Where every level has its own buffer, as with ETC1 in a PVR file,
    // this covers the first level alone.
    Bytes pixels() const { return Bytes(image->getData(), image->getData() + image->getDataLen()); }
    Image* operator->() const { return image; }
};

// Expected premultiplied pixels for RGBA input, whose size must be a multiple of 4. The argument
// is taken by value, so the caller's pixels stay as they were and can still be encoded or
// compared.
Bytes premultiplied(Bytes rgba)
{
    for (size_t i = 0; i < rgba.size(); i += 4)
    {
        for (int c = 0; c < 3; ++c)
        {
            // Adding 1 to alpha makes both ends exact without a division: alpha 255 gives c * 256
            // >> 8 = c, and alpha 0 gives c >> 8 = 0. In between it rounds down: 255 with alpha
            // 128 is 255 * 129 >> 8 = 128. The decoder has to round the same way for the
            // comparisons to hold.
            rgba[i + c] = static_cast<unsigned char>((rgba[i + c] * (rgba[i + 3] + 1)) >> 8);
        }
    }
    return rgba;
}

// Gives exactly size bytes: the text without its terminator, then 'x' as filler. A size below the
// text's length cuts the text, so the same signature can be tried just above and just below the
// length that detection asks for.
Bytes withPrefix(const char* text, size_t size)
{
    Bytes b(size, 'x');
    std::memcpy(b.data(), text, std::min(size, std::strlen(text)));
    return b;
}

// Several signatures come as a pair, one input long enough to be recognised and one that is too
// short, so moving a length limit by one byte shows up here.
TEST(ImageDetectionTest, SignaturesNeedTheirLengths)
{
    Bytes pngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes pkmTooPadded = test::pkm(4, 4, test::etc1Blocks(4, 4), 8, 4);
    Bytes pvrV2 = Bytes(52, 0);
    // The version 2 tag is not at the start of the file but at byte 44, and 52 bytes are just
    // enough to hold that header. Version 3 has its tag at the front, which is why its short case
    // needs no such patching.
    std::memcpy(pvrV2.data() + 44, "PVR!", 4);
    const struct
    {
        const char* name;
        Bytes bytes;
        Image::Format kind;
    } cases[] = {
        {"png signature alone", pngSignature, Image::Format::UNKNOWN},
        {"png signature + 1",
         [&]
         {
             Bytes b = pngSignature;
             b.push_back(0);
             return b;
         }(),
         Image::Format::PNG},
        {"ff d8 in 5 bytes", {0xFF, 0xD8, 0, 0, 0}, Image::Format::JPG},
        {"ff d8 in 4 bytes", {0xFF, 0xD8, 0, 0}, Image::Format::UNKNOWN},
        {"tiff little-endian", {'I', 'I', 0x2A, 0x00, 0}, Image::Format::TIFF},
        {"tiff big-endian in 4 bytes", {'M', 'M', 0x00, 0x2A}, Image::Format::UNKNOWN},
        {"webp", withPrefix("RIFF....WEBP", 13), Image::Format::WEBP},
        {"webp in 12 bytes", withPrefix("RIFF....WEBP", 12), Image::Format::UNKNOWN},
        {"pvr v2", pvrV2, Image::Format::PVR},
        {"pvr v3 in 51 bytes", withPrefix("PVR\x03", 51), Image::Format::UNKNOWN},
        {"pkm without its blocks", test::pkm(4, 4, {}), Image::Format::ETC},
        {"pkm padded by 4", pkmTooPadded, Image::Format::UNKNOWN},
        {"dds in 3 bytes", {'D', 'D', 'S'}, Image::Format::S3TC},
        {"dd", {'D', 'D'}, Image::Format::UNKNOWN},
        {"ktx at 1", {0xAB, 'K', 'T', 'X'}, Image::Format::ATITC},
        {"kt at 1", {0xAB, 'K', 'T'}, Image::Format::UNKNOWN},
        {"three random bytes", {0x13, 0x57, 0x9B}, Image::Format::UNKNOWN},
        {"text", withPrefix("just some text here!", 20), Image::Format::UNKNOWN},
    };
    for (const auto& c : cases)
    {
        // The type is read although the decode failed: detection has to record it before the
        // decoder rejects the contents. Input that matches no signature has to keep UNKNOWN after
        // the attempt.
        Decoded d(c.bytes);
        EXPECT_EQ(d->getFileType(), c.kind) << c.name;
        // None of them holds a decodable picture (the unknown ones fail as TGA).
        EXPECT_FALSE(d.ok) << c.name;
    }
    // Empty input has no first byte to look at, and an empty vector's data() may be null, so the
    // length has to be checked before anything is read.
    Decoded none(Bytes{});
    EXPECT_FALSE(none.ok);
}

TEST(ImageDecodingTest, PngOfEveryColourType)
{
    const int w = 7;
    const int h = 5;
    const Bytes rgba = test::patternBytes(w * h * 4, 1);
    const Bytes rgb = test::patternBytes(w * h * 3, 2);
    const Bytes grey = test::patternBytes(w * h, 3);
    const Bytes greyAlpha = test::patternBytes(w * h * 2, 4);
    const Bytes rgb16 = test::patternBytes(w * h * 6, 5);
    Bytes rgb16High;
    for (size_t i = 0; i < rgb16.size(); i += 2)
    {
        // PNG stores 16-bit samples with the high byte first, so the reduction to 8 bits is
        // expected to keep bytes 0, 2, 4 and so on: 210 bytes become 105, three for each of the 35
        // pixels.
        rgb16High.push_back(rgb16[i]);
    }
    // 1-bit grey: 8 pixels per byte, the first in the top bit.
    const Bytes bits = {0xA0, 0x40};
    // Rows start on a fresh byte, so a width of 5 leaves three unused bits in each. 0xA0 is
    // 10100000 and gives 255, 0, 255, 0, 0; 0x40 is 01000000 and gives 0, 255, 0, 0, 0.
    const Bytes bitsExpanded = {255, 0, 255, 0, 0, 0, 255, 0, 0, 0};
    test::PngExtras palette;
    palette.palette = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    // Two alpha values for three palette entries: PNG treats entries past the end of the list as
    // opaque, so index 2 is expected with alpha 255. Index 1 has alpha 128, and its green of 255
    // premultiplies to 128.
    palette.transparency = {255, 128};
    const Bytes indices = {0, 1, 2, 1};
    const Bytes paletteRgba = premultiplied({255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 0, 255, 0, 128});
    test::PngExtras interlaced;
    interlaced.interlaced = true;

    const struct
    {
        const char* name;
        Bytes file;
        PixelFormat format;
        int width;
        bool premultiplied;
        Bytes pixels;
    } cases[] = {
        {"rgba", test::encodeRgbaPng(w, h, rgba), PixelFormat::RGBA8888, w, true, premultiplied(rgba)},
        {"rgba interlaced", test::encodePng(w, h, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba, interlaced),
         PixelFormat::RGBA8888, w, true, premultiplied(rgba)},
        {"rgb", test::encodePng(w, h, PNG_COLOR_TYPE_RGB, 8, rgb), PixelFormat::RGB888, w, false, rgb},
        {"grey", test::encodePng(w, h, PNG_COLOR_TYPE_GRAY, 8, grey), PixelFormat::I8, w, false, grey},
        {"grey with alpha", test::encodePng(w, h, PNG_COLOR_TYPE_GRAY_ALPHA, 8, greyAlpha), PixelFormat::AI88,
         w, false, greyAlpha},
        {"16-bit rgb", test::encodePng(w, h, PNG_COLOR_TYPE_RGB, 16, rgb16), PixelFormat::RGB888, w, false,
         rgb16High},
        {"1-bit grey", test::encodePng(5, 2, PNG_COLOR_TYPE_GRAY, 1, bits), PixelFormat::I8, 5, false,
         bitsExpanded},
        {"palette with tRNS", test::encodePng(4, 1, PNG_COLOR_TYPE_PALETTE, 8, indices, palette),
         PixelFormat::RGBA8888, 4, true, paletteRgba},
    };
    for (const auto& c : cases)
    {
        // An empty file means the encoder failed, which would otherwise look like a decoder fault
        // in the next check.
        ASSERT_FALSE(c.file.empty()) << c.name;
        Decoded d(c.file);
        ASSERT_TRUE(d.ok) << c.name;
        EXPECT_EQ(d->getFileType(), Image::Format::PNG) << c.name;
        EXPECT_EQ(d->getRenderFormat(), c.format) << c.name;
        EXPECT_EQ(d->getWidth(), c.width) << c.name;
        EXPECT_EQ(d->hasPremultipliedAlpha(), c.premultiplied) << c.name;
        // Formats without a level chain report 0 levels rather than 1, unlike the PVR, DDS and ATC
        // files below.
        EXPECT_EQ(d->getNumberOfMipmaps(), 0) << c.name;
        EXPECT_EQ(d.pixels(), c.pixels) << c.name;
    }

    // A file cut anywhere before its end fails, never reading past the cut.
    const Bytes whole = test::encodeRgbaPng(w, h, rgba);
    // The three cuts remove the last byte of IEND's CRC, fall halfway through, and stop at 40
    // bytes. The last leaves 7 bytes after the 33 of signature and IHDR, one short of the next
    // chunk's length and type.
    for (size_t cut : {whole.size() - 1, whole.size() / 2, size_t{40}})
    {
        EXPECT_FALSE(Decoded(Bytes(whole.begin(), whole.begin() + cut)).ok) << cut;
    }
}

TEST(ImageDecodingTest, GzipAndKtzWrappedFilesDecodeLikeThePlainOne)
{
    const Bytes rgba = test::patternBytes(6 * 4 * 4, 6);
    const Bytes png = test::encodeRgbaPng(6, 4, rgba);
    for (const Bytes& wrapped : {test::gzipOf(png), test::ktzOf(png)})
    {
        // Unwrapping must work on a buffer of its own. The copy lets the last check in the loop
        // notice a decoder that changes the caller's bytes in place.
        const Bytes before = wrapped;
        Decoded d(wrapped);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d->getFileType(), Image::Format::PNG);
        EXPECT_EQ(d.pixels(), premultiplied(rgba));
        EXPECT_EQ(wrapped, before);
    }
    Bytes brokenStream = test::gzipOf(png);
    // Half of the compressed stream never reaches its end, so inflating has to report failure
    // instead of handing a partial PNG onwards.
    brokenStream.resize(brokenStream.size() / 2);
    EXPECT_FALSE(Decoded(brokenStream).ok);
}

// The largest single allocation made while a scope is alive, seen through the sanitizer's allocation
// hook (the test build always runs under AddressSanitizer).

struct LargestAllocation
{
    // Static because the hook is a plain function pointer with no object to reach, and atomic
    // because allocations can come from other threads. The flag is shared, so scopes must not be
    // nested: the inner one would disarm the outer as it ends.
    static inline std::atomic<bool> armed{false};
    static inline std::atomic<size_t> largest{0};

    LargestAllocation()
    {
#ifdef KITE_ALLOCATION_HOOK
        // Sanitizer hooks cannot be removed, so one stays installed and is armed per scope.
        static const bool installed = []
        {
            // Neither lambda captures anything, which lets them convert to C function pointers.
            // The malloc hook must not allocate, since that would call it again from inside
            // itself; it touches nothing but the two atomics.
            __sanitizer_install_malloc_and_free_hooks(
                [](const volatile void*, size_t size)
                {
                    if (armed.load(std::memory_order_relaxed))
                    {
                        size_t seen = largest.load(std::memory_order_relaxed);
                        // Raises the maximum without a lock. When another thread gets in first,
                        // the failed exchange reloads seen and the size is compared again: with
                        // size 300 and seen 100, a rival store of 500 makes seen 500 and the loop
                        // stops.
                        while (size > seen && !largest.compare_exchange_weak(seen, size))
                        {
                        }
                    }
                },
                [](const volatile void*) {});
            return true;
        }();
        (void)installed;
#endif
        // Cleared before arming, so sizes from an earlier scope do not count and nothing recorded
        // while armed is wiped.
        largest = 0;
        armed = true;
    }
    ~LargestAllocation()
    {
        armed = false;
    }
    // Without the hook largest stays 0, and a limit check would pass having measured nothing.
    // Callers ask here before trusting the number.
    static bool available()
    {
#ifdef KITE_ALLOCATION_HOOK
        return true;
#else
        return false;
#endif
    }
};

// A PNG chunk: big-endian length, type, data and the CRC of type and data. `claimed` overrides the
// length written in the header (the data stays as given).
Bytes pngChunk(const char* type, const Bytes& data, int64_t claimed = -1)
{
    // Any negative claimed value means the true size. Otherwise the header can lie: ten bytes of
    // data with a claim of 0x7FFFFF00 still make a chunk of 22 bytes.
    const uint32_t length = claimed < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(claimed);
    Bytes chunk = {static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
                   static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // Skips the 4 length bytes, as PNG's CRC does not cover them. It is taken over the data really
    // present, so a chunk with a false length has a CRC that matches its type and bytes.
    const uLong crc = crc32(crc32(0, nullptr, 0), chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        chunk.push_back(static_cast<unsigned char>(crc >> shift));
    }
    return chunk;
}

// Puts the parts end to end with no padding or fix-up, so callers must give the chunks in file
// order and add the signature themselves.
Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
    {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(ImageDecodingTest, PngChunksClaimingMoreThanTheFileHoldsFailAtOnce)
{
    const Bytes png = test::encodeRgbaPng(2, 2, test::patternBytes(16, 3));
    // The signature and IHDR take the first 33 bytes; IEND the last 12.
    const Bytes head(png.begin(), png.begin() + 33);
    // Whatever the encoder wrote between IHDR and IEND, kept as one piece so that chunks can be
    // inserted before or after it.
    const Bytes image(png.begin() + 33, png.end() - 12);
    const Bytes end(png.end() - 12, png.end());
    // The layout of a tEXt chunk: keyword, a zero byte, then the text, ten bytes in all. The other
    // chunk types below reuse it as filler, since their false length is what the decoder has to
    // refuse.
    const Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};
    // Just under 2^31 - 1, the largest length PNG allows. The value is therefore legal by itself,
    // and it can be refused early only by comparing it with the bytes left in the file.
    constexpr int64_t kHuge = 0x7FFFFF00;

    struct Case
    {
        std::string name;
        Bytes file;
        bool decodes;
    };
    std::vector<Case> cases = {
        {"plain file", png, true},
        {"a text chunk that fits", joined({head, pngChunk("tEXt", text), image, end}), true},
        {"bytes after IEND", joined({png, Bytes(40, 0xAB)}), true},
        // What follows IEND is never read, whatever it claims.
        {"a huge chunk after IEND", joined({png, pngChunk("tEXt", text, kHuge)}), true},
        {"a text chunk ending exactly at the end, no IEND", joined({head, image, pngChunk("tEXt", text)}),
         false},
        {"a text chunk one byte longer than the file",
         joined({head, image, pngChunk("tEXt", text, text.size() + 1)}), false},
        {"IEND without its CRC", Bytes(png.begin(), png.end() - 4), false},
        {"IEND cut inside its header", Bytes(png.begin(), png.end() - 9), false},
        {"no IEND", joined({head, image}), false},
    };
    // A picture of 16384 x 16384 RGBA whose image data inflates to a thousand bytes: its buffer would
    // be a gigabyte.
    const Bytes bigHeader = {0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x40, 0x00, 8, 6, 0, 0, 0};
    // One row of this picture is a filter byte and 65536 bytes of pixels, so a thousand bytes do
    // not fill even the first.
    const Bytes fewZeros(1000, 0);
    uLongf compressedSize = compressBound(1000);
    Bytes compressed(compressedSize);
    ASSERT_EQ(compress2(compressed.data(), &compressedSize, fewZeros.data(), 1000, 9), Z_OK);
    // compressBound gave the worst case for the buffer; compress2 then stored the real length in
    // compressedSize. Without the trim, unused bytes would end up inside IDAT.
    compressed.resize(compressedSize);
    cases.push_back({"huge picture, little image data",
                     joined({Bytes(png.begin(), png.begin() + 8), pngChunk("IHDR", bigHeader),
                             pngChunk("IDAT", compressed), end}),
                     false});
    // Image data compressed close to deflate's limit still decodes.
    const Bytes zeros = test::encodePng(1024, 1024, PNG_COLOR_TYPE_GRAY, 8, Bytes(1024 * 1024, 0));
    // Proves that the fixture is really as dense as the case needs: 1048576 / 500 means a file
    // under about 2098 bytes. A limit on the compression ratio that is set too low would wrongly
    // reject this picture.
    ASSERT_LT(zeros.size() * 500, size_t{1024 * 1024});
    cases.push_back({"a picture compressed a thousand times", zeros, true});

    const std::vector<std::string> hugeTypes = {"tEXt", "zTXt", "iTXt", "sPLT", "eXIf", "pCAL", "sCAL"};
    for (const std::string& type : hugeTypes)
    {
        // The "huge " prefix is more than a label: the loop below uses it to pick the cases whose
        // allocations are measured. Each type is tried on both sides of the image data, as chunks
        // there are read at different stages of decoding.
        cases.push_back({"huge " + type + " before the image data",
                         joined({head, pngChunk(type.c_str(), text, kHuge), image, end}), false});
        cases.push_back({"huge " + type + " after the image data",
                         joined({head, image, pngChunk(type.c_str(), text, kHuge), end}), false});
    }

    for (const Case& c : cases)
    {
        // Must come before the decode, so that the hook is armed while the decoder allocates. The
        // files were all built earlier and do not count.
        LargestAllocation allocation;
        Decoded d(c.file);
        EXPECT_EQ(d.ok, c.decodes) << c.name;
        // rfind with position 0 tests for a prefix. "a huge chunk after IEND" does not match, and
        // neither do the cases that decode, whose pixel buffers have a right to their size.
        if (c.name.rfind("huge ", 0) == 0 && LargestAllocation::available())
        {
            // The refusal costs no more than the tiny file itself.
            EXPECT_LT(LargestAllocation::largest.load(), size_t{1} << 20) << c.name;
        }
    }
}

// The reference decode of a JPEG: libjpeg called directly, as RGB or grey.
Bytes decodeJpegDirectly(const Bytes& file)
{
    // JPEG loses detail, so decoded pixels cannot be compared with the pattern that was encoded.
    // This gives the expected bytes instead; the helper's buffer is copied into a vector and then
    // released with free, as it is not a new[] allocation.
    size_t size = 0;
    unsigned char* pixels = test::decodeJpegDirectly(file, &size);
    Bytes out(pixels, pixels + size);
    std::free(pixels);
    return out;
}

TEST(ImageDecodingTest, JpegTiffAndWebp)
{
    const int w = 9;
    const int h = 6;
    const Bytes rgb = test::patternBytes(w * h * 3, 7);
    const Bytes grey = test::patternBytes(w * h, 8);
    Bytes rgba = test::patternBytes(w * h * 4, 9);
    // Alpha 255 and 0 premultiply to exact results under any rounding: the colour unchanged, or
    // all zeros. The TIFF and WebP checks below can then use fixed bytes without assuming a
    // formula.
    rgba[3] = 255; // pixel 0 opaque, pixel 1 fully transparent
    rgba[7] = 0;

    for (const auto& [components, pixels] : {std::pair{3, rgb}, std::pair{1, grey}})
    {
        const Bytes file = test::encodeJpeg(w, h, components, pixels);
        Decoded d(file);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.pixels(), decodeJpegDirectly(file));
        EXPECT_EQ(d->getRenderFormat(), components == 1 ? PixelFormat::I8 : PixelFormat::RGB888);
        // The length has no row padding: 9 x 6 is 162 bytes as RGB and 54 as grey, though 27 and 9
        // bytes per row are not multiples of 4.
        EXPECT_EQ(d->getDataLen(), w * h * components);
    }

    {
        Decoded tiff(test::encodeTiff(w, h, 4, rgba));
        ASSERT_TRUE(tiff.ok);
        EXPECT_EQ(tiff->getRenderFormat(), PixelFormat::RGBA8888);
        EXPECT_TRUE(tiff->hasPremultipliedAlpha());
        const Bytes pixels = tiff.pixels();
        EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + 4), Bytes(rgba.begin(), rgba.begin() + 4));
        EXPECT_EQ(Bytes(pixels.begin() + 4, pixels.begin() + 8), (Bytes{0, 0, 0, 0}));
        // Rows top first, as the file orders them.
        EXPECT_EQ(pixels[(w * (h - 1)) * 4 + 3], rgba[(w * (h - 1)) * 4 + 3]);
    }
    {
        Decoded tiff(test::encodeTiff(w, h, 3, rgb));
        ASSERT_TRUE(tiff.ok);
        const Bytes pixels = tiff.pixels();
        // The second pixel, taken from bytes 4 to 7, shows that a three-channel TIFF grows to four
        // bytes per pixel with an opaque alpha: source bytes 3 to 5 followed by 255.
        EXPECT_EQ((Bytes{pixels[4], pixels[5], pixels[6], pixels[7]}), (Bytes{rgb[3], rgb[4], rgb[5], 255}));
    }

    {
        Decoded webp(test::encodeWebp(w, h, true, rgba));
        ASSERT_TRUE(webp.ok);
        EXPECT_EQ(webp->getRenderFormat(), PixelFormat::RGBA8888);
        EXPECT_TRUE(webp->hasPremultipliedAlpha());
        const Bytes pixels = webp.pixels();
        EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + 4), Bytes(rgba.begin(), rgba.begin() + 4));
        EXPECT_EQ(Bytes(pixels.begin() + 4, pixels.begin() + 8), (Bytes{0, 0, 0, 0}));
    }
    {
        Decoded webp(test::encodeWebp(w, h, false, rgb));
        ASSERT_TRUE(webp.ok);
        EXPECT_EQ(webp->getRenderFormat(), PixelFormat::RGB888);
        EXPECT_FALSE(webp->hasPremultipliedAlpha());
        // Compared with the source pixels directly, unlike JPEG, so the fixture has to be encoded
        // without loss.
        EXPECT_EQ(webp.pixels(), rgb);
    }
}

TEST(ImageDecodingTest, PvrLevelsFormatsAndPremultiplication)
{
    // Version 2, RGBA8888 256 x 256 with 9 levels: nine entries into one block.
    size_t total = 0;
    // Nine passes, 256 down to 1, add up to 87381 pixels or 349524 bytes, exactly what the full
    // chain needs.
    for (int side = 256; side >= 1; side /= 2)
    {
        total += static_cast<size_t>(side) * side * 4;
    }
    const Bytes levels = test::patternBytes(total, 10);
    {
        Decoded d(test::pvrV2(0x12, 256, 256, levels));
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d->getNumberOfMipmaps(), 9);
        EXPECT_EQ(d->getRenderFormat(), PixelFormat::RGBA8888);
        EXPECT_FALSE(d->hasPremultipliedAlpha());
        // Level 1 starts 262144 bytes in, right after level 0, so the levels lie in one buffer
        // with no gaps.
        EXPECT_EQ(d->getMipmaps()[1].address, d->getData() + 256 * 256 * 4);
        EXPECT_EQ(d->getMipmaps()[8].len, 4);
        EXPECT_EQ(std::memcmp(d->getMipmaps()[8].address, levels.data() + total - 4, 4), 0);
    }
    // The setting is static and outlives this test, so it is put back below. Only EXPECT checks
    // stand in between, because a failing ASSERT would return early and leave it on for later
    // tests.
    Image::setPVRImagesHavePremultipliedAlpha(true);
    EXPECT_TRUE(Decoded(test::pvrV2(0x12, 256, 256, levels))->hasPremultipliedAlpha());
    // Version 3 decides by its own flag.
    EXPECT_TRUE(Decoded(test::pvrV3(0x0808080861626772ULL, 4, 4, 1, test::patternBytes(64, 11), 2))
                    ->hasPremultipliedAlpha());
    Image::setPVRImagesHavePremultipliedAlpha(false);
    EXPECT_FALSE(Decoded(test::pvrV3(0x0808080861626772ULL, 4, 4, 1, test::patternBytes(64, 11), 0))
                     ->hasPremultipliedAlpha());

    // A non-square chain keeps each level's true size: 8 x 2, 4 x 1, 2 x 1, 1 x 1.
    {
        Decoded d(test::pvrV3(0x0808080861626772ULL, 8, 2, 4, test::patternBytes((16 + 4 + 2 + 1) * 4, 12)));
        ASSERT_TRUE(d.ok);
        // Level sizes are 64, 16, 8 and 4 bytes, so the starts are 64, 80 and 88. The height
        // reaches 1 before the width does and has to stay there, since halving it again would give
        // empty levels.
        EXPECT_EQ(d->getMipmaps()[1].address - d->getData(), 64);
        EXPECT_EQ(d->getMipmaps()[2].address - d->getData(), 80);
        EXPECT_EQ(d->getMipmaps()[3].address - d->getData(), 88);
    }
    // Metadata is skipped; the pixel formats map by the table.
    {
        Decoded d(test::pvrV3(0x000008080000616CULL, 2, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, 0, Bytes(12, 0xAA)));
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d->getRenderFormat(), PixelFormat::AI88);
        // The 12 metadata bytes are all 0xAA, so a decoder that read them as pixels, or skipped
        // the wrong number, would not give 1 to 8 here.
        EXPECT_EQ(d.pixels(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    }
    // DXT5 in a version 3 file is not in the table; neither is an unknown version 2 type.
    EXPECT_FALSE(Decoded(test::pvrV3(11, 4, 4, 1, test::patternBytes(16, 13))).ok);
    EXPECT_FALSE(Decoded(test::pvrV2(0x14, 4, 4, test::patternBytes(64, 13))).ok);
}

TEST(ImageDecodingTest, EtcAndPvrtcLevelsAreDecodedInSoftwareWithoutGpuSupport)
{
    // Version 3 ETC1, 64 x 64, 3 levels: each level its own RGB888 buffer; the second level's blocks
    // start 2048 bytes into the level data and the third 2560.
    const Bytes blocks = test::patternBytes(2048 + 512 + 128, 14);
    Decoded d(test::pvrV3(6, 64, 64, 3, blocks));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d->getRenderFormat(), PixelFormat::RGB888);
    ASSERT_EQ(d->getNumberOfMipmaps(), 3);
    const int sides[3] = {64, 32, 16};
    const size_t offsets[3] = {0, 2048, 2560};
    for (int i = 0; i < 3; ++i)
    {
        const int side = sides[i];
        Bytes expected(static_cast<size_t>(side) * side * 3);
        // The reference comes from calling the block decoder directly at each level's offset, with
        // 3 bytes per pixel and tightly packed rows. This test therefore checks how levels are
        // located and sized, not the ETC1 decoding itself.
        decodeETC1Image(blocks.data() + offsets[i], expected.data(), side, side, 3, side * 3);
        ASSERT_EQ(d->getMipmaps()[i].len, side * side * 3);
        EXPECT_EQ(std::memcmp(d->getMipmaps()[i].address, expected.data(), expected.size()), 0) << i;
    }
    // With separate buffers the image's own pointer and length describe level 0 alone, 12288
    // bytes. The other levels can be reached only through getMipmaps().
    EXPECT_EQ(d->getData(), d->getMipmaps()[0].address);
    EXPECT_EQ(d->getDataLen(), 64 * 64 * 3);

    // PVRTC becomes RGBA8888, a buffer per level.
    Decoded pvrtc(test::pvrV2(0x19, 8, 8, test::patternBytes(32 + 32 + 32 + 32, 15)));
    ASSERT_TRUE(pvrtc.ok);
    EXPECT_EQ(pvrtc->getRenderFormat(), PixelFormat::RGBA8888);
    // The fixture gives every level 32 bytes: PVRTC has a minimum size, so 4 x 4, 2 x 2 and 1 x 1
    // take as much as 8 x 8. Halving the input size per level would misplace them.
    EXPECT_EQ(pvrtc->getNumberOfMipmaps(), 4);
    EXPECT_EQ(pvrtc->getMipmaps()[3].len, 4);

    // PKM: a 6 x 6 image from 4 blocks, RGB888.
    const Bytes pkmBlocks = test::etc1Blocks(6, 6);
    Decoded pkm(test::pkm(6, 6, pkmBlocks));
    ASSERT_TRUE(pkm.ok);
    Bytes expected(6 * 6 * 3);
    // The stride is 6 * 3 = 18, the true width rather than the 8 pixels that two blocks cover, so
    // the surplus columns and rows must be dropped.
    decodeETC1Image(pkmBlocks.data(), expected.data(), 6, 6, 3, 18);
    EXPECT_EQ(pkm.pixels(), expected);
    EXPECT_EQ(pkm->getRenderFormat(), PixelFormat::RGB888);
}

TEST(ImageDecodingTest, DdsAndAtcDecodeEveryLevelIncludingTheSmallOnes)
{
    // DXT1 8 x 8 with 4 levels; each level's blocks give each level's pixels.
    const Bytes levelData = test::patternBytes(32 + 8 + 8 + 8, 16);
    Decoded dds(test::dds("DXT1", 8, 8, 4, levelData));
    ASSERT_TRUE(dds.ok);
    EXPECT_EQ(dds->getRenderFormat(), PixelFormat::RGBA8888);
    ASSERT_EQ(dds->getNumberOfMipmaps(), 4);
    const int sides[4] = {8, 4, 2, 1};
    // Input offsets, counted in 8-byte blocks of 4 x 4 pixels: four blocks for 8 x 8, then one
    // block for each smaller level, however few of its pixels are used.
    const size_t offsets[4] = {0, 32, 40, 48};
    // Where the next level starts in the decoded output. It grows by 256, 64 and 16 bytes, so the
    // levels start at 0, 256, 320 and 336, independent of the offsets in the file.
    size_t out = 0;
    for (int i = 0; i < 4; ++i)
    {
        Bytes expected(static_cast<size_t>(sides[i]) * sides[i] * 4);
        decodeS3TCImage(levelData.data() + offsets[i], expected.data(), sides[i], sides[i],
                        S3TCDecodeFlag::DXT1);
        EXPECT_EQ(dds->getMipmaps()[i].address, dds->getData() + out);
        EXPECT_EQ(std::memcmp(dds->getMipmaps()[i].address, expected.data(), expected.size()), 0) << i;
        out += expected.size();
    }
    // A 1 x 1 level holds its block's first pixel, not zeros.
    Decoded dot(test::dds("DXT1", 1, 1, 0, {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0}));
    ASSERT_TRUE(dot.ok);
    // The header says 0 levels, which has to count as the one base level.
    EXPECT_EQ(dot->getNumberOfMipmaps(), 1);
    // The first two bytes are 0xF800 in little-endian order, full red in 5-6-5, and the zero
    // indices pick that colour. The 5-bit value 31 is widened by a shift, giving 31 << 3 = 248 and
    // not 255.
    EXPECT_EQ(dot.pixels(), (Bytes{248, 0, 0, 255}));

    // ATC: each level after its 4-byte size, after the key-value bytes.
    Decoded atc(test::atc(0x8C92, 8, 4, {test::patternBytes(16, 17), test::patternBytes(8, 18)}, 12));
    ASSERT_TRUE(atc.ok);
    EXPECT_EQ(atc->getNumberOfMipmaps(), 2);
    // Both levels lie in one buffer of RGBA pixels: (32 + 8) * 4 = 160 bytes.
    EXPECT_EQ(atc->getDataLen(), (8 * 4 + 4 * 2) * 4);
    EXPECT_EQ(atc->getMipmaps()[1].len, 4 * 2 * 4);
}

TEST(ImageDecodingTest, DamagedContainersFailWithoutTouchingMemoryTheyDoNotHave)
{
    const Bytes block16 = test::patternBytes(16, 19);
    // The absurd sizes aim at overflow: 0x80000000 squared times 4 bytes is 2^64, which wraps to 0
    // even in 64 bits, so a plain product would seem to fit the data.
    const struct
    {
        const char* name;
        Bytes file;
    } cases[] = {
        {"dds header cut short",
         []
         {
             Bytes b = test::dds("DXT1", 4, 4, 1, {});
             // A DDS header takes 128 bytes with its tag, so the tag is still recognised here but
             // the fields end early.
             b.resize(100);
             return b;
         }()},
        {"dds level cut short", test::dds("DXT5", 8, 8, 1, block16)},
        {"dds 17 levels", test::dds("DXT1", 65536, 1, 17, test::patternBytes(1 << 16, 20))},
        {"dds unknown FourCC", test::dds("DXT2", 4, 4, 1, block16)},
        {"dds absurd size", test::dds("DXT1", 0x40000000, 0x40000000, 1, block16)},
        {"atc no levels", test::atc(0x8C92, 4, 4, {}, 0, 0)},
        {"atc negative levels",
         [&]
         {
             Bytes b = test::atc(0x8C92, 4, 4, {block16});
             // Byte 59 is the top byte of the little-endian level count, turning 1 into
             // 0xFF000001, which is negative as a signed 32-bit number and would slip past a check
             // for too many levels alone.
             b[59] = 0xFF;
             return b;
         }()},
        {"atc 17 levels", test::atc(0x8C92, 4, 4, {block16}, 0, 17)},
        {"atc unknown format", test::atc(0x1234, 4, 4, {block16})},
        {"atc key-values past the end",
         [&]
         {
             Bytes b = test::atc(0x8C92, 4, 4, {block16});
             // The top byte of the key-value length, which becomes at least 0x7F000000. It stays
             // positive when signed, so it has to be compared with the file size.
             b[63] = 0x7F;
             return b;
         }()},
        {"atc level cut short", test::atc(0x87EE, 8, 8, {block16})},
        {"pvr v2 data shorter than one level", test::pvrV2(0x12, 16, 16, test::patternBytes(100, 21))},
        {"pvr v2 absurd size", test::pvrV2(0x12, 0x80000000u, 0x80000000u, test::patternBytes(64, 21))},
        {"pvr v3 metadata past the end",
         []
         {
             Bytes b = test::pvrV3(0x0808080861626772ULL, 2, 2, 1, Bytes(16, 1));
             // The top byte of the metadata length at bytes 48 to 51. The value is at least
             // 0xFF000000, huge when unsigned and negative when signed, and must not move the read
             // position outside the file.
             b[51] = 0xFF;
             return b;
         }()},
        {"pvr v3 fewer levels than declared",
         test::pvrV3(0x0808080861626772ULL, 4, 4, 3, test::patternBytes(64 + 16, 22))},
        {"pvr v3 pvrtc level cut short", test::pvrV3(3, 16, 16, 1, test::patternBytes(100, 23))},
        {"pvr v3 etc level cut short", test::pvrV3(6, 16, 16, 1, test::patternBytes(100, 23))},
        {"pvr v3 no levels", test::pvrV3(0x0808080861626772ULL, 2, 2, 0, Bytes(16, 1))},
        {"pkm blocks cut short", test::pkm(8, 8, test::patternBytes(24, 24))},
        {"pkm zero width", test::pkm(0, 4, test::patternBytes(8, 24))},
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE(Decoded(c.file).ok) << c.name;
    }
    // The metadata length counts from byte 52; one that covers everything leaves no level.
    Bytes metadataEverywhere = test::pvrV3(0x0808080861626772ULL, 2, 2, 1, Bytes(16, 1));
    // The 2 x 2 RGBA level takes 16 bytes, the whole payload. This length stays inside the file,
    // since 52 + 16 is its end, so the failure has to come from finding no bytes left for the
    // level.
    metadataEverywhere[48] = 16;
    EXPECT_FALSE(Decoded(metadataEverywhere).ok);
}

TEST(ImageDecodingTest, TgaThroughTheImage)
{
    const struct
    {
        test::TgaHeader header;
        size_t pixelBytes;
        bool ok;
        PixelFormat format;
    } cases[] = {
        {{2, 2, 2, 32, 8}, 16, true, PixelFormat::RGBA8888},
        {{10, 2, 2, 24, 0}, 0, true, PixelFormat::RGB888},
        {{2, 2, 2, 16, 1}, 8, true, PixelFormat::RGB5A1},
        {{3, 2, 2, 8, 0}, 4, true, PixelFormat::I8},
        {{3, 2, 2, 16, 0}, 8, false, PixelFormat::NONE},
        {{2, 2, 2, 8, 0}, 4, false, PixelFormat::NONE},
    };
    for (const auto& c : cases)
    {
        Bytes pixels = test::patternBytes(c.pixelBytes, 25);
        if (c.header.type == 10)
        {
            // One run-length packet: the top bit marks a run and the low seven bits hold the count
            // less one, so 0x83 repeats the 3-byte colour four times and fills the 2 x 2 picture.
            pixels = {0x83, 1, 2, 3};
        }
        Decoded d(test::tga(c.header, pixels));
        EXPECT_EQ(d.ok, c.ok) << int(c.header.type) << "/" << int(c.header.pixelDepth);
        if (c.ok)
        {
            EXPECT_EQ(d->getRenderFormat(), c.format);
            // TGA is recognised by a successful decode, not by a signature; bytes that fail here
            // keep UNKNOWN, as the detection test expects.
            EXPECT_EQ(d->getFileType(), Image::Format::TGA);
            EXPECT_EQ(d->getDataLen(), 4 * c.header.pixelDepth / 8);
            EXPECT_FALSE(d->hasPremultipliedAlpha());
        }
    }
}

TEST(ImageDecodingTest, RawDataIsCopiedForItsSize)
{
    const Bytes pixels = test::patternBytes(16, 26);
    // Not a Decoded, since that calls initWithImageData. One object goes through all three calls,
    // so a refused attempt must leave the image fit for another.
    Image* image = new Image();
    EXPECT_FALSE(image->initWithRawData(pixels.data(), 16, 0, 2, 8, false));
    // The length must cover width x height x 4.
    EXPECT_FALSE(image->initWithRawData(pixels.data(), 15, 2, 2, 8, false));
    ASSERT_TRUE(image->initWithRawData(pixels.data(), 16, 2, 2, 8, true));
    EXPECT_EQ(image->getDataLen(), 16);
    // The image must hold its own copy, so the caller's buffer can go away.
    EXPECT_NE(image->getData(), pixels.data());
    EXPECT_EQ(std::memcmp(image->getData(), pixels.data(), 16), 0);
    EXPECT_EQ(image->getRenderFormat(), PixelFormat::RGBA8888);
    EXPECT_TRUE(image->hasPremultipliedAlpha());
    EXPECT_EQ(image->getFileType(), Image::Format::UNKNOWN);
    image->release();
}

// The decoders take the device's paths: with the platform's default overrides ETC1 and S3TC are
// masked on llvmpipe (which reports both), so they decode in software; unmasked, S3TC levels stay
// compressed, and an injected PVRTC extension keeps PVRTC data as it is.
class ImageDevicePathTest : public test::GLTest
{
protected:
    // The overrides and the gathered GPU data are shared by the whole process, so defaults are
    // restored for the tests that follow. This comes before the base class tears down, as
    // gathering needs the GL context.
    void TearDown() override
    {
        Configuration::setOverrides(Configuration::Overrides());
        Configuration::getInstance()->gatherGPUInfo();
        test::GLTest::TearDown();
    }

    // Call before decoding: the decoder picks its path from the gathered data, so new overrides
    // have to be followed by another gathering. Each call replaces the whole set and does not add
    // to the previous one.
    void configure(const Configuration::Overrides& overrides)
    {
        Configuration::setOverrides(overrides);
        Configuration::getInstance()->gatherGPUInfo();
    }
};

TEST_F(ImageDevicePathTest, MaskedFormatsDecodeUnmaskedOnesStayCompressed)
{
    const Bytes dxt = test::dds("DXT1", 8, 8, 2, test::patternBytes(40, 27));
    const Bytes etc = test::pvrV3(6, 8, 8, 1, test::patternBytes(32, 28));
    const Bytes pvrtc = test::pvrV3(2, 8, 8, 1, test::patternBytes(32, 29));

    // Starts from the defaults explicitly, so the result does not depend on what an earlier test
    // left configured.
    configure(Configuration::Overrides());
    EXPECT_EQ(Decoded(dxt)->getRenderFormat(), PixelFormat::RGBA8888);
    EXPECT_EQ(Decoded(etc)->getRenderFormat(), PixelFormat::RGB888);
    EXPECT_EQ(Decoded(pvrtc)->getRenderFormat(), PixelFormat::RGBA8888);

    Configuration::Overrides unmasked;
    unmasked.maskS3TC = false;
    configure(unmasked);
    {
        Decoded d(dxt);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d->getRenderFormat(), PixelFormat::S3TC_DXT1);
        EXPECT_EQ(d->getNumberOfMipmaps(), 2);
        EXPECT_EQ(d->getMipmaps()[1].len, 8);
        // The second level must be the file's own bytes, found after the 128-byte header and the
        // 32 bytes of level 0, at offset 160. A 4 x 4 level is one block, hence the 8 bytes.
        EXPECT_TRUE(std::memcmp(d->getMipmaps()[1].address, dxt.data() + 128 + 32, 8) == 0);
    }

    // A fresh set of overrides, so the S3TC masking is back at its default and only the extension
    // differs.
    Configuration::Overrides withPvrtc;
    withPvrtc.extensions = std::string("GL_IMG_texture_compression_pvrtc");
    configure(withPvrtc);
    {
        Decoded d(pvrtc);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d->getRenderFormat(), PixelFormat::PVRTC4);
        EXPECT_TRUE(d->isCompressed());
        // Still the file's size at 4 bits per pixel, 8 * 8 / 2 = 32; decoded RGBA would take 256
        // bytes.
        EXPECT_EQ(d->getDataLen(), 32);
    }
}
} // namespace
} // namespace kite
