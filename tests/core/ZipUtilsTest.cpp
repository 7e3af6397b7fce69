// Unpacking gzip/zlib streams and KTZ containers, with fixtures packed in-process by zlib.
#include "kite/core/files/ZipUtils.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

// Varied but compressible content of the given size.
Bytes pattern(size_t size)
{
    // The content depends on the size alone, so a test can build it again to compare. i % 97
    // repeats and keeps it compressible, while four bits of a generator, whose 32-bit arithmetic
    // wraps by definition, keep it from being a plain repeat.
    Bytes bytes(size);
    uint32_t state = 12345;
    for (size_t i = 0; i < size; ++i)
    {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<unsigned char>((i % 97) ^ ((state >> 16) & 0x0F));
    }
    return bytes;
}

// windowBits 15 makes a zlib stream, 15 + 16 a gzip file.
Bytes deflateWith(const Bytes& input, int windowBits)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives a size the packed result can't exceed, so a single call with Z_FINISH
    // reaches the end of the stream; total_out then trims the unused tail.
    Bytes out(deflateBound(&stream, input.size()));
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

Bytes gzipOf(const Bytes& input)
{
    return deflateWith(input, 15 + 16);
}

Bytes zlibOf(const Bytes& input)
{
    return deflateWith(input, 15);
}

// The highest byte goes first: 0x0102 with width 2 is shifted by 8 to give 0x01, then by 0 to give
// 0x02. The caller makes sure that width bytes fit behind offset.
void putBigEndian(Bytes& b, size_t offset, uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
    {
        b[offset + i] = static_cast<unsigned char>(value >> (8 * (width - 1 - i)));
    }
}

// The defaults describe a container that unpacks, so a test changes just the field it is about.
// The length is 64 bits wide so that -1 can mean unset while 0xFFFFFFFF can still be stated.
struct KtzHeader
{
    char kind = '!';
    uint16_t compression = 0;
    uint16_t version = 2;
    int64_t statedLength = -1; // -1: the payload's real length
};

// Lays out a 16-byte header and a zlib stream: signature and kind in bytes 0 to 3, compression in
// 4 and 5, version in 6 and 7, zeros in 8 to 11, and the unpacked length in 12 to 15. A payload of
// 1000 bytes writes 00 00 03 E8 there. Kind 'p' merely marks the header; the stream stays clear
// until ktzCipherInPlace runs over it.
Bytes ktzOf(const Bytes& payload, const KtzHeader& h = {})
{
    Bytes b(16, 0);
    b[0] = 'K';
    b[1] = 'T';
    b[2] = 'Z';
    b[3] = static_cast<unsigned char>(h.kind);
    putBigEndian(b, 4, h.compression, 2);
    putBigEndian(b, 6, h.version, 2);
    putBigEndian(b, 12, static_cast<uint32_t>(h.statedLength >= 0 ? h.statedLength : payload.size()), 4);
    Bytes stream = zlibOf(payload);
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
}

// Runs an unpacker and keeps its result; frees the buffer it hands out.
struct Unpacked
{
    ssize_t length = 0;
    // Noted before the buffer is freed, so a test can tell a failure without a buffer from an
    // empty result with one.
    bool nullBuffer = true;
    Bytes bytes;
};

// `unpack` gets the output pointer preset to a non-null value, which it must overwrite.
template <class Unpack> Unpacked unpackWith(Unpack unpack)
{
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    Unpacked r;
    r.length = unpack(&out);
    r.nullBuffer = out == nullptr;
    if (out != nullptr && r.length > 0)
    {
        r.bytes.assign(out, out + r.length);
    }
    std::free(out);
    return r;
}

// A bound of 0 leaves the unpacker's own.
Unpacked inflateGzip(const Bytes& in, ssize_t hint = 0, ssize_t bound = 0)
{
    const auto size = static_cast<ssize_t>(in.size());
    return unpackWith(
        [&](unsigned char** out)
        {
            // A given bound goes along with the hint as it is, even a hint of 0. Without a bound
            // the argument is left out, so that the unpacker's default applies.
            if (bound > 0)
            {
                return kite::inflateMemoryWithHint(in.data(), size, out, hint, bound);
            }
            return hint > 0 ? kite::inflateMemoryWithHint(in.data(), size, out, hint)
                            : kite::inflateMemory(in.data(), size, out);
        });
}

// The input is taken by value because an enciphered container is deciphered in its own buffer; the
// caller's bytes stay as they were.
Unpacked inflateKtz(Bytes in, ssize_t bound = 0)
{
    return unpackWith(
        [&](unsigned char** out)
        {
            const auto size = static_cast<ssize_t>(in.size());
            return bound > 0 ? kite::inflateKtzBuffer(in.data(), size, out, bound)
                             : kite::inflateKtzBuffer(in.data(), size, out);
        });
}

// Each named input must be refused whole: length -1 and no buffer.
void expectKtzRefused(const std::vector<std::pair<const char*, Bytes>>& cases)
{
    for (const auto& [name, input] : cases)
    {
        Unpacked r = inflateKtz(input);
        EXPECT_EQ(r.length, -1) << name;
        EXPECT_TRUE(r.nullBuffer) << name;
    }
}

TEST(ZipUtilsTest, RecognisesGzipAndKtzByTheirLeadingBytes)
{
    const unsigned char gz[] = {0x1F, 0x8B};
    EXPECT_FALSE(kite::isGzipBuffer(gz, 1));
    EXPECT_TRUE(kite::isGzipBuffer(gz, 2));
    const unsigned char reversed[] = {0x8B, 0x1F};
    EXPECT_FALSE(kite::isGzipBuffer(reversed, 2));
    EXPECT_FALSE(kite::isGzipBuffer(nullptr, 2));

    // The header takes 16 bytes, so 15 is refused although the buffer itself is longer. Of the
    // kinds tried, '!' and 'p' are recognised and '?' is not.
    Bytes ktz = ktzOf(pattern(10));
    EXPECT_FALSE(kite::isKtzBuffer(ktz.data(), 15));
    EXPECT_TRUE(kite::isKtzBuffer(ktz.data(), 16));
    ktz[3] = 'p';
    EXPECT_TRUE(kite::isKtzBuffer(ktz.data(), 16));
    ktz[3] = '?';
    EXPECT_FALSE(kite::isKtzBuffer(ktz.data(), 16));
}

TEST(ZipUtilsTest, GzipLargerThanTheFirstBufferUnpacksCompletely)
{
    const Bytes content = pattern(600 * 1024 + 3); // past 256 KB and 512 KB
    Unpacked r = inflateGzip(gzipOf(content));
    EXPECT_EQ(r.length, static_cast<ssize_t>(content.size()));
    EXPECT_TRUE(r.bytes == content);
}

TEST(ZipUtilsTest, ZlibStreamsAndTinyHintsUnpackToo)
{
    const Bytes content = pattern(5000);
    EXPECT_TRUE(inflateGzip(zlibOf(content)).bytes == content);
    Unpacked small = inflateGzip(gzipOf(content), 1);
    EXPECT_EQ(small.length, 5000);
    EXPECT_TRUE(small.bytes == content);
    EXPECT_EQ(inflateGzip(gzipOf(content), 5000).length, 5000); // exactly full at the end
}

TEST(ZipUtilsTest, UnpackingStopsAtTheCallersBoundAndKeepsWhatFitsExact)
{
    const Bytes content = pattern(1000);
    struct Case
    {
        const char* name;
        Bytes packed;
        bool ktz;
        ssize_t hint;
        ssize_t bound;
        bool fits;
    };
    // The bound is inclusive: 1000 bytes pass a bound of 1000 and fail at 999. From a hint of 300,
    // plain doubling would step over 1000, from 600 to 1200, so growth has to stop exactly at the
    // bound. The zeros would unpack to 4 MiB and are given up at 64 KB.
    const Case cases[] = {
        {"gzip, first buffer cut to the bound", gzipOf(content), false, 0, 1000, true},
        {"gzip, one byte past the bound", gzipOf(content), false, 0, 999, false},
        {"gzip, growing up to the bound", gzipOf(content), false, 300, 1000, true},
        {"gzip, growing past the bound", gzipOf(content), false, 300, 700, false},
        {"zlib, from one byte", zlibOf(content), false, 1, 1000, true},
        {"zlib, a hint past the bound", zlibOf(content), false, 5000, 999, false},
        {"bomb of zeros", gzipOf(Bytes(4 << 20, 0)), false, 0, 64 * 1024, false},
        {"ktz stating the bound", ktzOf(content), true, 0, 1000, true},
        {"ktz stating more", ktzOf(content), true, 0, 999, false},
    };
    for (const Case& c : cases)
    {
        Unpacked r = c.ktz ? inflateKtz(c.packed, c.bound) : inflateGzip(c.packed, c.hint, c.bound);
        if (c.fits)
        {
            EXPECT_EQ(r.length, 1000) << c.name;
            EXPECT_TRUE(r.bytes == content) << c.name;
        }
        else
        {
            // The two unpackers report failure differently, -1 for KTZ and 0 for gzip and zlib, so
            // one equality check can't serve both.
            EXPECT_EQ(r.length, c.ktz ? -1 : 0) << c.name;
            EXPECT_TRUE(r.nullBuffer) << c.name;
        }
    }
}

TEST(ZipUtilsTest, BrokenStreamsFailWithANullBuffer)
{
    const Bytes good = gzipOf(pattern(300 * 1024));

    Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    Bytes badBlock = zlibOf(pattern(100));
    // The two bytes of the zlib header stay intact, so the failure comes from the block: the low
    // bits of 0xFF give the reserved block type 3.
    for (size_t i = 2; i < badBlock.size(); ++i)
    {
        badBlock[i] = 0xFF; // an invalid deflate block type
    }
    Bytes badChecksum = zlibOf(pattern(100));
    badChecksum.back() ^= 0x01;
    Bytes badHeader = good;
    badHeader[2] = 0x07; // an unknown gzip compression method
    // A gzip file ends in 8 bytes of CRC-32 and length. Without them the content comes out
    // complete, but the stream doesn't reach its end, and that must count as failure.
    const Bytes noTrailer(good.begin(), good.end() - 8);

    const std::pair<const char*, Bytes> cases[] = {
        {"truncated", truncated},           {"invalid block", badBlock},
        {"checksum", badChecksum},          {"header", badHeader},
        {"no trailer", noTrailer},          {"one byte", Bytes{0x1F}},
        {"not compressed", Bytes(64, 'a')},
    };
    for (const auto& [name, input] : cases)
    {
        Unpacked r = inflateGzip(input);
        EXPECT_EQ(r.length, 0) << name;
        EXPECT_TRUE(r.nullBuffer) << name;
    }

    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    EXPECT_EQ(kite::inflateMemory(nullptr, 10, &out), 0);
    EXPECT_EQ(out, nullptr);
}

TEST(ZipUtilsTest, PlainKtzUpToVersionTwoUnpacks)
{
    // 70000 is 0x11170, so the stated length needs more than its two low bytes to be read right.
    const Bytes content = pattern(70000);
    for (uint16_t version : {0, 1, 2})
    {
        KtzHeader h;
        h.version = version;
        Unpacked r = inflateKtz(ktzOf(content, h));
        EXPECT_EQ(r.length, static_cast<ssize_t>(content.size())) << version;
        EXPECT_TRUE(r.bytes == content) << version;
    }
}

TEST(ZipUtilsTest, KtzWithUnsupportedHeaderFails)
{
    const Bytes content = pattern(100);
    auto with = [&](auto change)
    {
        KtzHeader h;
        change(h);
        return ktzOf(content, h);
    };
    Bytes wrongMagic = ktzOf(content);
    wrongMagic[1] = 'X';
    expectKtzRefused({
        {"version 3", with([](KtzHeader& h) { h.version = 3; })},
        {"compression 1", with([](KtzHeader& h) { h.compression = 1; })},
        {"unknown kind", with([](KtzHeader& h) { h.kind = 'x'; })},
        {"enciphered version 1", with(
                                     [](KtzHeader& h)
                                     {
                                         // Version 1 is accepted for a plain container, but not
                                         // together with kind 'p'; the last test unpacks 'p' with
                                         // version 0.
                                         h.kind = 'p';
                                         h.version = 1;
                                     })},
        {"wrong magic", wrongMagic},
    });
}

TEST(ZipUtilsTest, KtzWhoseStreamDisagreesWithTheStatedLengthFails)
{
    const Bytes content = pattern(1000);
    // The payload stays 1000 bytes and just the header's claim changes. Both a stream that ends
    // one byte early and one that has a byte left over must fail.
    auto stating = [&](int64_t length)
    {
        KtzHeader h;
        h.statedLength = length;
        return ktzOf(content, h);
    };
    Bytes truncated = ktzOf(content);
    truncated.resize(truncated.size() - 20);
    Bytes corrupt = ktzOf(content);
    // Offset 20 is the fifth byte of the stream, past the 16-byte header and the two zlib header
    // bytes, so compressed data is hit.
    corrupt[20] ^= 0x55;

    expectKtzRefused({
        {"states more", stating(1001)},
        {"states less", stating(999)},
        {"states 4 GB", stating(0xFFFFFFFFll)},
        {"truncated stream", truncated},
        {"corrupt stream", corrupt},
        {"header only", Bytes(truncated.begin(), truncated.begin() + 16)},
    });
}

TEST(ZipUtilsTest, EncipheredKtzIsDecipheredInPlaceAndUnpacks)
{
    const Bytes content = pattern(4096);
    KtzHeader h;
    h.kind = 'p';
    h.version = 0;
    Bytes packed = ktzOf(content, h);
    const Bytes plain = packed;
    kite::ktzCipherInPlace(packed.data(), static_cast<ssize_t>(packed.size()));
    EXPECT_TRUE(std::equal(packed.begin(), packed.begin() + 12, plain.begin())); // header start stays clear
    // Shows that the cipher changed something; otherwise the unpacking below would prove nothing
    // about deciphering.
    EXPECT_FALSE(packed == plain);

    Unpacked r = inflateKtz(packed);
    EXPECT_EQ(r.length, 4096);
    EXPECT_TRUE(r.bytes == content);
}
} // namespace
