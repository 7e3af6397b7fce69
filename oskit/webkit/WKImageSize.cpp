// Image headers: the PNG header chunk, the JPEG frame header (found by walking the segments before it)
// and the three kinds of WebP bitstream header.
#include "oskit/webkit/WKImageSize.h"

#include <cstring>

namespace oskit
{
namespace
{
// Finds an image's pixel size from its first bytes without decoding it. WKImageSize::read tries
// PNG, JPEG and WebP in turn; each reader checks its signature and the available length before
// reading the fields, and answers false when the data is not its format or is cut short. The two
// byte-order helpers do no bounds checks and hold at most four bytes, so the readers must check
// the range first.
std::uint32_t bigEndian(const std::uint8_t* p, int bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
    {
        value = value << 8 | p[i];
    }
    return value;
}

// Goes from the last byte down, so the bytes 34 12 (hex) give 0x1234.
std::uint32_t littleEndian(const std::uint8_t* p, int bytes)
{
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
    {
        value = value << 8 | p[i];
    }
    return value;
}

bool readPNG(const NSData& bytes, std::int64_t& width, std::int64_t& height)
{
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 24 bytes cover the signature (8), the chunk's length and type (4 each), and the width and
    // height (4 each).
    if (bytes.size() < 24 || std::memcmp(bytes.data(), kSignature, 8) != 0 ||
        std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
    {
        return false;
    }
    width = bigEndian(bytes.data() + 16, 4);
    height = bigEndian(bytes.data() + 20, 4);
    return true;
}

bool readJPEG(const NSData& bytes, std::int64_t& width, std::int64_t& height)
{
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
    {
        return false;
    }
    std::size_t at = 2;
    while (at + 1 < bytes.size())
    {
        if (bytes[at] != 0xFF)
        {
            return false;
        }
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF)
        {
            // Fill byte.
            ++at;
            continue;
        }
        // These markers stand alone with no length field, so the walk steps over their two bytes.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
        {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA || at + 4 > bytes.size())
        {
            // The image ends, or its scan starts, before any frame header.
            return false;
        }
        const std::size_t length = bigEndian(&bytes[at + 2], 2);
        // C0 to CF are frame headers except C4, C8 and CC, which share the range but carry no
        // image size.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame)
        {
            if (length < 7 || at + 9 > bytes.size())
            {
                return false;
            }
            // After the marker (2 bytes), length (2) and sample precision (1) comes the height,
            // ahead of the width.
            height = bigEndian(&bytes[at + 5], 2);
            width = bigEndian(&bytes[at + 7], 2);
            return true;
        }
        // The length counts its own two bytes, so a smaller value is malformed.
        if (length < 2)
        {
            return false;
        }
        // A segment at 2 with length 16 puts the next marker at 20. A length reaching past the
        // data ends the loop, and the answer is false.
        at += 2 + length;
    }
    return false;
}

bool readWebP(const NSData& bytes, std::int64_t& width, std::int64_t& height)
{
    // The payload starts at 20 and the furthest field below ends at byte 30, so this one check
    // covers the reads in all three branches.
    if (bytes.size() < 30 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WEBP", 4) != 0)
    {
        return false;
    }
    const std::uint8_t* chunk = bytes.data() + 12;
    const std::uint8_t* data = chunk + 8;
    if (std::memcmp(chunk, "VP8 ", 4) == 0)
    {
        if (data[3] != 0x9D || data[4] != 0x01 || data[5] != 0x2A)
        {
            return false;
        }
        // The low 14 bits are the size; the upper two are a scaling hint and are masked off.
        width = littleEndian(data + 6, 2) & 0x3FFF;
        height = littleEndian(data + 8, 2) & 0x3FFF;
        return true;
    }
    if (std::memcmp(chunk, "VP8L", 4) == 0)
    {
        if (data[0] != 0x2F)
        {
            return false;
        }
        const std::uint32_t bits = littleEndian(data + 1, 4);
        // Two 14-bit fields, each one less than the size: 100 by 50 is stored as 99 + (49 << 14).
        width = (bits & 0x3FFF) + 1;
        height = ((bits >> 14) & 0x3FFF) + 1;
        return true;
    }
    if (std::memcmp(chunk, "VP8X", 4) == 0)
    {
        // The canvas size follows four bytes of flags and reserved space, as 24-bit values one
        // less than the size.
        width = littleEndian(data + 4, 3) + 1;
        height = littleEndian(data + 7, 3) + 1;
        return true;
    }
    return false;
}
} // namespace

bool WKImageSize::read(const NSData& bytes, std::int64_t& width, std::int64_t& height)
{
    width = 0;
    height = 0;
    const bool known =
        readPNG(bytes, width, height) || readJPEG(bytes, width, height) || readWebP(bytes, width, height);
    // A recognised header with a zero side also fails, and may leave the other side set, so
    // callers must go by the result.
    return known && width > 0 && height > 0;
}
} // namespace oskit
