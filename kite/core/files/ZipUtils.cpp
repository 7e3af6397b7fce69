// gzip/zlib stream inflation and the KTZ container (16-byte big-endian header + zlib stream).
#include "kite/core/files/ZipUtils.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace kite
{
namespace
{
constexpr ssize_t kDefaultInflateSize = 256 * 1024;
constexpr ssize_t kKtzHeaderSize = 16;
// deflate cannot shrink data by more than about 1032:1, so a header claiming more than that is
// lying; refusing it keeps a 16-byte file from asking for gigabytes.
constexpr uint64_t kMaxDeflateRatio = 1032;
// Key of the resource cipher; whatever enciphers KTZ files (ktzCipherInPlace) uses the same one.
constexpr uint32_t kKtzKey[4] = {0x6B1D3A57u, 0xC2E48F19u, 0x3F7A05D3u, 0x9E61B72Cu};

uint16_t readBigEndian16(const unsigned char* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t readBigEndian32(const unsigned char* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// One word of keystream per position, so deciphering needs no state beyond the index.
uint32_t keystreamWord(uint64_t index)
{
    uint64_t z = (index + 1) * 0x9E3779B97F4A7C15ull ^ kKtzKey[index % 4];
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<uint32_t>(z) ^ kKtzKey[(index + 2) % 4];
}

// The caller's bound, never above the largest image; 0 when nothing may be unpacked.
ssize_t unpackBound(ssize_t maxLength)
{
    return maxLength <= 0 ? 0 : std::min<ssize_t>(maxLength, imagelimits::kMaxUnpackedLength);
}

void failInflate(unsigned char** out)
{
    std::free(*out);
    *out = nullptr;
}
} // namespace

bool isGzipBuffer(const unsigned char* buffer, ssize_t length)
{
    return buffer != nullptr && length >= 2 && buffer[0] == 0x1F && buffer[1] == 0x8B;
}

bool isKtzBuffer(const unsigned char* buffer, ssize_t length)
{
    return buffer != nullptr && length >= kKtzHeaderSize && buffer[0] == 'K' && buffer[1] == 'T' &&
           buffer[2] == 'Z' && (buffer[3] == '!' || buffer[3] == 'p');
}

ssize_t inflateMemory(const unsigned char* in, ssize_t inLength, unsigned char** out)
{
    return inflateMemoryWithHint(in, inLength, out, kDefaultInflateSize);
}

ssize_t inflateMemoryWithHint(const unsigned char* in, ssize_t inLength, unsigned char** out,
                              ssize_t outLengthHint, ssize_t maxLength)
{
    if (out == nullptr)
    {
        return 0;
    }
    *out = nullptr;
    const ssize_t bound = unpackBound(maxLength);
    if (in == nullptr || inLength <= 0 || static_cast<uint64_t>(inLength) > UINT_MAX || bound == 0)
    {
        return 0;
    }
    ssize_t bufferSize = std::min(outLengthHint > 0 ? outLengthHint : kDefaultInflateSize, bound);
    *out = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(bufferSize)));
    if (*out == nullptr)
    {
        return 0;
    }

    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(in);
    stream.avail_in = static_cast<uInt>(inLength);
    stream.next_out = *out;
    stream.avail_out = static_cast<uInt>(bufferSize);
    // 15 + 32: a 32 KB window, with the zlib or gzip header recognised automatically.
    if (inflateInit2(&stream, 15 + 32) != Z_OK)
    {
        failInflate(out);
        return 0;
    }

    // With the buffer full at the bound, one spare byte tells a stream that ends there from one that
    // holds more.
    unsigned char spare = 0;
    bool atBound = false;
    for (;;)
    {
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END && !(atBound && stream.avail_out == 0))
        {
            const ssize_t unpacked =
                atBound ? bufferSize : bufferSize - static_cast<ssize_t>(stream.avail_out);
            inflateEnd(&stream);
            return unpacked;
        }
        if (result == Z_STREAM_END || result == Z_NEED_DICT || result == Z_DATA_ERROR ||
            result == Z_MEM_ERROR || result == Z_STREAM_ERROR)
        {
            break;
        }
        // inflate stops early only when the output is full or the input ran out. Output room
        // left means the stream was cut short: growing the buffer would never end it.
        if (stream.avail_out != 0 || atBound)
        {
            break;
        }
        if (bufferSize == bound)
        {
            atBound = true;
            stream.next_out = &spare;
            stream.avail_out = 1;
            continue;
        }
        const ssize_t grownSize = bufferSize > bound / 2 ? bound : bufferSize * 2;
        auto* grown = static_cast<unsigned char*>(std::realloc(*out, static_cast<size_t>(grownSize)));
        if (grown == nullptr)
        {
            break;
        }
        *out = grown;
        stream.next_out = grown + bufferSize;
        stream.avail_out = static_cast<uInt>(grownSize - bufferSize);
        bufferSize = grownSize;
    }
    inflateEnd(&stream);
    failInflate(out);
    return 0;
}

ssize_t inflateKtzBuffer(unsigned char* buffer, ssize_t length, unsigned char** out, ssize_t maxLength)
{
    if (out == nullptr)
    {
        return -1;
    }
    *out = nullptr;
    if (buffer == nullptr || length < kKtzHeaderSize || buffer[0] != 'K' || buffer[1] != 'T' ||
        buffer[2] != 'Z')
    {
        return -1;
    }
    const uint16_t compressionType = readBigEndian16(buffer + 4);
    const uint16_t version = readBigEndian16(buffer + 6);
    if (buffer[3] == '!')
    {
        if (version > 2 || compressionType != 0)
        {
            return -1;
        }
    }
    else if (buffer[3] == 'p')
    {
        if (version != 0 || compressionType != 0)
        {
            return -1;
        }
        ktzCipherInPlace(buffer, length);
    }
    else
    {
        return -1;
    }

    const uint32_t expected = readBigEndian32(buffer + 12);
    const uint64_t packedLength = static_cast<uint64_t>(length - kKtzHeaderSize);
    if (static_cast<uint64_t>(expected) > packedLength * kMaxDeflateRatio + 64 || packedLength > ULONG_MAX ||
        static_cast<ssize_t>(expected) > unpackBound(maxLength))
    {
        return -1;
    }
    // At least one byte so an empty payload still gets a buffer the caller can free.
    *out = static_cast<unsigned char*>(std::malloc(expected > 0 ? expected : 1));
    if (*out == nullptr)
    {
        return -1;
    }
    uLongf unpacked = expected;
    const int result = uncompress(*out, &unpacked, buffer + kKtzHeaderSize, static_cast<uLong>(packedLength));
    // A short stream would leave the tail of the buffer uninitialised: the length must match.
    if (result != Z_OK || unpacked != expected)
    {
        failInflate(out);
        return -1;
    }
    return static_cast<ssize_t>(expected);
}

void ktzCipherInPlace(unsigned char* buffer, ssize_t length)
{
    if (buffer == nullptr || length <= 12)
    {
        return;
    }
    const uint64_t words = static_cast<uint64_t>(length - 12) / 4;
    unsigned char* p = buffer + 12;
    for (uint64_t i = 0; i < words; ++i, p += 4)
    {
        const uint32_t k = keystreamWord(i);
        p[0] ^= static_cast<unsigned char>(k >> 24);
        p[1] ^= static_cast<unsigned char>(k >> 16);
        p[2] ^= static_cast<unsigned char>(k >> 8);
        p[3] ^= static_cast<unsigned char>(k);
    }
}
} // namespace kite
