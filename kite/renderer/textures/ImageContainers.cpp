// The GPU texture containers: PVR (versions 2 and 3), PKM (ETC1), DDS (DXT1/3/5) and ATC. Levels the
// device cannot take are decoded in software. Every header field is checked against the bytes
// present before it sizes a read or an allocation, and sizes are worked in 64 bits.
#include "kite/renderer/textures/Image.h"

#include "kite/core/Configuration.h"
#include "kite/core/base/Utils.h"
#include "kite/renderer/textures/ATITCDecoder.h"
#include "kite/renderer/textures/ETC1Decoder.h"
#include "kite/renderer/textures/ImageLimits.h"
#include "kite/renderer/textures/PVRTCDecoder.h"
#include "kite/renderer/textures/S3TCDecoder.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kite
{
namespace
{
// Set at start-up from "kite.texture.pvrv2_has_alpha_premultiplied".
bool s_PVRHaveAlphaPremultiplied = false;

// Builds the value byte by byte, so it works at any alignment and on any host byte order. Each
// byte is widened before the shift, because a plain int shifted by 24 could run into the sign bit.
uint32_t readLE32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t readLE64(const unsigned char* p)
{
    return static_cast<uint64_t>(readLE32(p)) | (static_cast<uint64_t>(readLE32(p + 4)) << 32);
}

Configuration* configuration()
{
    return Configuration::getInstance();
}

// Both versions use a header of this size. Version 3 may put metadata between it and the levels;
// version 2 levels follow it directly.
constexpr int kPVRHeaderSize = 52;

// Takes the low byte of the version 2 flags. A value without a case gives NONE, which
// initWithPVRLevels turns into a refusal.
PixelFormat pvrV2Format(uint32_t pixelType)
{
    switch (pixelType)
    {
    case 0x10:
        return PixelFormat::RGBA4444;
    case 0x11:
        return PixelFormat::RGB5A1;
    case 0x12:
        return PixelFormat::RGBA8888;
    case 0x13:
        return PixelFormat::RGB565;
    case 0x15:
        return PixelFormat::RGB888;
    case 0x16:
        return PixelFormat::I8;
    case 0x17:
        return PixelFormat::AI88;
    case 0x18:
        return PixelFormat::PVRTC2A;
    case 0x19:
        return PixelFormat::PVRTC4A;
    case 0x1A:
        return PixelFormat::BGRA8888;
    case 0x1B:
        return PixelFormat::A8;
    default:
        return PixelFormat::NONE;
    }
}

// The small values name compressed formats. The large ones carry channel letters in the low half
// and channel widths in the high half, so the 5, 6 and 5 in 0x0005060500626772 go with RGB565. All
// 64 bits must match, and anything else gives NONE.
PixelFormat pvrV3Format(uint64_t pixelFormat)
{
    switch (pixelFormat)
    {
    case 0x0808080861726762ULL:
        return PixelFormat::BGRA8888;
    case 0x0808080861626772ULL:
        return PixelFormat::RGBA8888;
    case 0x0404040461626772ULL:
        return PixelFormat::RGBA4444;
    case 0x0105050561626772ULL:
        return PixelFormat::RGB5A1;
    case 0x0005060500626772ULL:
        return PixelFormat::RGB565;
    case 0x0008080800626772ULL:
        return PixelFormat::RGB888;
    case 0x0000000800000061ULL:
        return PixelFormat::A8;
    case 0x000000080000006CULL:
        return PixelFormat::I8;
    case 0x000008080000616CULL:
        return PixelFormat::AI88;
    case 0:
        return PixelFormat::PVRTC2;
    case 1:
        return PixelFormat::PVRTC2A;
    case 2:
        return PixelFormat::PVRTC4;
    case 3:
        return PixelFormat::PVRTC4A;
    case 6:
        return PixelFormat::ETC;
    default:
        return PixelFormat::NONE;
    }
}

bool isPVRTC2(PixelFormat format)
{
    return format == PixelFormat::PVRTC2 || format == PixelFormat::PVRTC2A;
}

bool isPVRTC4(PixelFormat format)
{
    return format == PixelFormat::PVRTC4 || format == PixelFormat::PVRTC4A;
}

// One PVR file's level data (the image's own copy) and how to read its levels.
struct PVRLevels
{
    // Borrowed during the walk: initWithPVRLevels allocates this buffer and later frees it or
    // makes it the image's data.
    unsigned char* data;
    uint64_t length;
    // This format sizes the blocks in the file, while renderFormat tells what the levels become.
    // The two differ when the levels are decoded in software.
    PixelFormat fileFormat;
    PixelFormat renderFormat;
    int width;
    int height;
    // Version 3 takes the header's count; version 2 gives 0 and walks until the data runs out.
    int levelCount;
};

// Frees level buffers made so far, for the failure paths.
void freeLevels(Image::MipmapInfo* levels, int count)
{
    // These buffers come from new[], so this is only for decoded levels. Undecoded levels point
    // into the file copy and must not be deleted.
    for (int i = 0; i < count; ++i)
    {
        delete[] levels[i].address;
        levels[i] = Image::MipmapInfo();
    }
}
} // namespace

void Image::setPVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied)
{
    s_PVRHaveAlphaPremultiplied = haveAlphaPremultiplied;
}

// The fallback must agree with the decode choice in readPVRLevels, which asks the same
// Configuration questions. If one changed without the other, the render format would no longer
// describe the bytes stored in the levels.
PixelFormat Image::getDevicePixelFormat(PixelFormat format)
{
    switch (format)
    {
    case PixelFormat::PVRTC2:
    case PixelFormat::PVRTC2A:
    case PixelFormat::PVRTC4:
    case PixelFormat::PVRTC4A:
        return configuration()->supportsPVRTC() ? format : PixelFormat::RGBA8888;
    case PixelFormat::ETC:
        return configuration()->supportsETC() ? format : PixelFormat::RGB888;
    default:
        return format;
    }
}

// Each version checks its own tag first, so a file of one version is turned away by the other's
// reader before its fields are used.
bool Image::initWithPVRData(const unsigned char* data, ssize_t dataLen)
{
    return initWithPVRv2Data(data, dataLen) || initWithPVRv3Data(data, dataLen);
}

namespace
{
// Describes (or decodes) the levels of a PVR file into `levels`; fills `count` and `unpack`. False when
// a level the texture or a software decoder would read lies past the end of the data.
bool readPVRLevels(const PVRLevels& in, Image::MipmapInfo* levels, int& count, bool& unpack)
{
    // Not null here, because initWithPVRLevels looks up the same format and gives up when it has
    // no row.
    const PixelFormatInfo* info = findPixelFormatInfo(in.renderFormat);
    count = 0;
    unpack = false;
    uint64_t offset = 0;
    int w = in.width;
    int h = in.height;
    // A level count of 0 means the walk goes on while bytes remain. Either way it stops at
    // MIPMAP_MAX, the size of the caller's array.
    while (count < Image::MIPMAP_MAX && (in.levelCount == 0 ? offset < in.length : count < in.levelCount))
    {
        int blockWidth = 1;
        int blockHeight = 1;
        int bpp = info->bpp;
        bool decode = false;
        if (isPVRTC2(in.fileFormat))
        {
            blockWidth = 8;
            blockHeight = 4;
            decode = !configuration()->supportsPVRTC();
            // info describes the render format, which is RGBA8888 when the level has to be
            // decoded, so the file's own bits per pixel are set here. The ETC and 4-bit branches
            // do the same.
            bpp = 2;
        }
        else if (isPVRTC4(in.fileFormat))
        {
            blockWidth = 4;
            blockHeight = 4;
            decode = !configuration()->supportsPVRTC();
            bpp = 4;
        }
        else if (in.fileFormat == PixelFormat::ETC)
        {
            blockWidth = 4;
            blockHeight = 4;
            decode = !configuration()->supportsETC();
            bpp = 4;
        }
        // PVRTC grids hold at least 2 x 2 blocks whatever the level's size; ETC1 and plain pixels take
        // just the blocks that cover the level, so non-square chains keep their true offsets.
        uint64_t blocksX;
        uint64_t blocksY;
        // Only the two PVRTC families get here. An 8 x 8 level at 2 bits per pixel divides into 1
        // x 2 blocks, is raised to 2 x 2 and takes 32 bytes. An ETC1 level of 2 x 2 pixels takes
        // the other branch and needs a single 8-byte block.
        if (blockHeight == 4 && in.fileFormat != PixelFormat::ETC)
        {
            blocksX = static_cast<uint64_t>(w / blockWidth);
            blocksY = static_cast<uint64_t>(h / blockHeight);
            blocksX = blocksX < 2 ? 2 : blocksX;
            blocksY = blocksY < 2 ? 2 : blocksY;
        }
        else
        {
            blocksX = (static_cast<uint64_t>(w) + blockWidth - 1) / blockWidth;
            blocksY = (static_cast<uint64_t>(h) + blockHeight - 1) / blockHeight;
        }
        // Comes to 8 bytes for PVRTC and ETC1 alike, and to the size of one pixel for plain
        // formats, whose blocks are 1 x 1.
        const uint64_t blockBytes = static_cast<uint64_t>(blockWidth) * blockHeight * bpp / 8;
        const uint64_t wanted = blocksX * blocksY * blockBytes;
        // offset never passes the length, since it grows by packet and packet is capped at what
        // remains. The subtraction therefore cannot wrap.
        const uint64_t remaining = in.length - offset;
        const uint64_t packet = wanted < remaining ? wanted : remaining;
        unsigned char* levelData = in.data + offset;

        if (decode && in.fileFormat == PixelFormat::ETC)
        {
            const size_t size = static_cast<size_t>(w) * h * 3;
            // The decoder is given no input length, so it runs only when every block of the level
            // is present. A short level and a failed allocation both leave pixels null and end the
            // walk.
            auto* pixels = wanted <= packet ? new (std::nothrow) unsigned char[size] : nullptr;
            if (!pixels || decodeETC1Image(levelData, pixels, w, h, 3, static_cast<uint32_t>(w) * 3) != 0)
            {
                // This level is not counted yet, so its buffer is freed here; the caller frees the
                // levels that were finished before it.
                delete[] pixels;
                return false;
            }
            levels[count] = {pixels, static_cast<int>(size)};
            unpack = true;
        }
        else if (decode)
        {
            // The PVRTC decoder reads exactly the (at least 2 x 2) grid of blocks.
            const size_t size = static_cast<size_t>(w) * h * 4;
            auto* pixels = wanted <= packet ? new (std::nothrow) unsigned char[size] : nullptr;
            if (!pixels)
            {
                return false;
            }
            decodePVRTCImage(levelData, w, h, pixels, isPVRTC2(in.fileFormat));
            levels[count] = {pixels, static_cast<int>(size)};
            unpack = true;
        }
        else
        {
            // An uncompressed level is uploaded as w x h pixels, so they must all be there.
            if (packet == 0 || (!info->compressed && packet < wanted))
            {
                return false;
            }
            // No copy is made: the level points into the buffer in.data, which has to live as long
            // as the levels do.
            levels[count] = {levelData, static_cast<int>(packet)};
        }
        ++count;
        // Advances by the bytes of the file, not by the size of the decoded pixels.
        offset += packet;
        // Each side halves and stays at 1 once it gets there, so 8 x 2 is followed by 4 x 1, 2 x 1
        // and 1 x 1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        if (packet == 0)
        {
            break;
        }
    }
    return count > 0;
}
} // namespace

bool Image::initWithPVRLevels(const unsigned char* levelData, uint64_t length, PixelFormat fileFormat,
                              int width, int height, int levelCount, bool premultiplied)
{
    // BGRA8888 has no software fallback, so a device without it refuses the file.
    if (fileFormat == PixelFormat::NONE ||
        (fileFormat == PixelFormat::BGRA8888 && !configuration()->supportsBGRA8888()))
    {
        return false;
    }
    const PixelFormat renderFormat = getDevicePixelFormat(fileFormat);
    if (!findPixelFormatInfo(renderFormat) || length == 0)
    {
        return false;
    }
    // The caller's bytes may be gone after the call, so the levels are read from a private copy.
    // It comes from malloc because releaseData uses std::free on it when the levels are kept as
    // they are.
    auto* copy = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length)));
    if (!copy)
    {
        return false;
    }
    std::memcpy(copy, levelData, static_cast<size_t>(length));

    // Levels are gathered in locals and stored in the image only once the whole file has been
    // read, so a failure in here changes no member.
    MipmapInfo levels[MIPMAP_MAX];
    int count = 0;
    bool unpack = false;
    const PVRLevels in{copy, length, fileFormat, renderFormat, width, height, levelCount};
    // A version 3 file must deliver as many levels as were asked for. For version 2 levelCount is
    // 0, so that test never fails and one level is enough.
    if (!readPVRLevels(in, levels, count, unpack) || count < levelCount)
    {
        // Without unpack the levels point into copy, and freeing copy below is all that is needed.
        if (unpack)
        {
            freeLevels(levels, count);
        }
        std::free(copy);
        return false;
    }
    // Must come before the new members are stored, as it clears the level table and uses the old
    // _unpack to choose how to free the old buffers.
    releaseData();
    _hasPremultipliedAlpha = premultiplied;
    _width = width;
    _height = height;
    _renderFormat = renderFormat;
    _numberOfMipmaps = count;
    std::memcpy(_mipmaps, levels, sizeof(levels));
    _unpack = unpack;
    if (unpack)
    {
        // The decoded levels have buffers of their own, so the copy of the file data has done its
        // work.
        std::free(copy);
        // An alias of level 0, not a second owner. _unpack tells releaseData to delete the levels
        // and leave _data alone.
        _data = _mipmaps[0].address;
        _dataLen = _mipmaps[0].len;
    }
    else
    {
        // This single buffer backs all the levels, and freeing it ends them all.
        _data = copy;
        _dataLen = static_cast<ssize_t>(length);
    }
    return true;
}

bool Image::initWithPVRv2Data(const unsigned char* data, ssize_t dataLen)
{
    if (dataLen < kPVRHeaderSize || std::memcmp(data + 44, "PVR!", 4) != 0)
    {
        return false;
    }
    // Height is stored before width, here and in the version 3 header.
    const uint32_t height = readLE32(data + 4);
    const uint32_t width = readLE32(data + 8);
    const uint32_t flags = readLE32(data + 16);
    const uint32_t declaredLength = readLE32(data + 20);
    if (!imagelimits::acceptableSize(width, height))
    {
        return false;
    }
    // The file is refused rather than rescaled, and this applies even to formats that would be
    // decoded in software. A 100 x 64 image fails, a 128 x 64 one goes on.
    if (!configuration()->supportsNPOT() &&
        (static_cast<int>(width) != nextPowerOfTwo(static_cast<int>(width)) ||
         static_cast<int>(height) != nextPowerOfTwo(static_cast<int>(height))))
    {
        return false;
    }
    const uint64_t present = static_cast<uint64_t>(dataLen) - kPVRHeaderSize;
    // The walk for version 2 runs to the end of this length, so bytes after the declared data must
    // not be taken for further levels. A declared length larger than the file is cut to what is
    // present.
    const uint64_t length = declaredLength < present ? declaredLength : present;
    return initWithPVRLevels(data + kPVRHeaderSize, length, pvrV2Format(flags & 0xFF),
                             static_cast<int>(width), static_cast<int>(height), 0,
                             s_PVRHaveAlphaPremultiplied);
}

bool Image::initWithPVRv3Data(const unsigned char* data, ssize_t dataLen)
{
    if (dataLen < kPVRHeaderSize || std::memcmp(data, "PVR\x03", 4) != 0)
    {
        return false;
    }
    const uint32_t flags = readLE32(data + 4);
    const uint64_t pixelFormat = readLE64(data + 8);
    const uint32_t height = readLE32(data + 24);
    const uint32_t width = readLE32(data + 28);
    const uint32_t mipmapCount = readLE32(data + 44);
    const uint32_t metadataLength = readLE32(data + 48);
    if (!imagelimits::acceptableSize(width, height) || mipmapCount == 0)
    {
        return false;
    }
    // Added in 64 bits, so a huge metadata length cannot wrap round to a small offset. The test
    // below leaves at least one byte of level data.
    const uint64_t start = static_cast<uint64_t>(kPVRHeaderSize) + metadataLength;
    if (start >= static_cast<uint64_t>(dataLen))
    {
        return false;
    }
    // A longer chain is cut to its first MIPMAP_MAX levels, not refused.
    const int levelCount = mipmapCount > MIPMAP_MAX ? MIPMAP_MAX : static_cast<int>(mipmapCount);
    return initWithPVRLevels(data + start, static_cast<uint64_t>(dataLen) - start, pvrV3Format(pixelFormat),
                             static_cast<int>(width), static_cast<int>(height), levelCount, (flags & 2) != 0);
}

bool Image::initWithETCData(const unsigned char* data, ssize_t dataLen)
{
    if (dataLen < ETC_PKM_HEADER_SIZE || !isValidPKMHeader(data))
    {
        return false;
    }
    const int width = getPKMWidth(data);
    const int height = getPKMHeight(data);
    if (width == 0 || height == 0)
    {
        return false;
    }
    // Partial blocks count as whole ones: a 10 x 6 image needs 3 x 2 blocks, or 48 bytes.
    // decodeETC1Image cannot check this itself because it is given no input length.
    const uint64_t needed =
        ((static_cast<uint64_t>(width) + 3) / 4) * ((static_cast<uint64_t>(height) + 3) / 4) * 8;
    if (needed > static_cast<uint64_t>(dataLen) - ETC_PKM_HEADER_SIZE)
    {
        return false;
    }
    // The platform takes no ETC1 textures: the blocks always become RGB888.
    const size_t size = static_cast<size_t>(width) * height * 3;
    auto* pixels = static_cast<unsigned char*>(std::malloc(size));
    if (!pixels)
    {
        return false;
    }
    if (decodeETC1Image(data + ETC_PKM_HEADER_SIZE, pixels, width, height, 3,
                        static_cast<uint32_t>(width) * 3) != 0)
    {
        std::free(pixels);
        _dataLen = 0;
        return false;
    }
    // The pixels come from malloc, as takePixels requires. No mipmap level is recorded, so the
    // image has only its base data.
    takePixels(pixels, size, width, height, PixelFormat::RGB888);
    return true;
}

namespace
{
// Walks `count` levels of 4 x 4 blocks, each `blockBytes` per block, starting at `offset` in the file
// and skipping `gap` bytes before each level. Fills the compressed sizes and offsets and the RGBA size;
// false when a level lies past the end of the file.
struct BlockLevels
{
    uint64_t offsets[Image::MIPMAP_MAX];
    uint64_t sizes[Image::MIPMAP_MAX];
    int widths[Image::MIPMAP_MAX];
    int heights[Image::MIPMAP_MAX];
    // Sum of width x height x 4 over the levels, the exact size of the buffer takeBlockLevels
    // allocates when it decodes.
    uint64_t rgbaTotal = 0;
    uint64_t end = 0;
};

// Only entries below count are filled, and count must not exceed MIPMAP_MAX; both callers of
// initWithBlockLevels check that first. Nothing is allocated here, so a file that is too short is
// turned away before memory is spent on it.
bool walkBlockLevels(uint64_t fileLength, uint64_t offset, uint64_t gap, int count, int width, int height,
                     uint64_t blockBytes, BlockLevels& out)
{
    int w = width;
    int h = height;
    for (int i = 0; i < count; ++i)
    {
        // Covers a header size of 0 as well as sides that were halved away: 5 x 3 goes on to 2 x 1
        // and then 1 x 1.
        w = w < 1 ? 1 : w;
        h = h < 1 ? 1 : h;
        // The gap bytes are stepped over without being read; each level's size is computed from
        // its dimensions.
        offset += gap;
        const uint64_t size =
            ((static_cast<uint64_t>(w) + 3) / 4) * ((static_cast<uint64_t>(h) + 3) / 4) * blockBytes;
        // The order matters: the first test makes sure the subtraction in the second cannot wrap.
        if (offset > fileLength || size > fileLength - offset)
        {
            return false;
        }
        out.offsets[i] = offset;
        out.sizes[i] = size;
        out.widths[i] = w;
        out.heights[i] = h;
        out.rgbaTotal += static_cast<uint64_t>(w) * h * 4;
        offset += size;
        w >>= 1;
        h >>= 1;
    }
    out.end = offset;
    return true;
}

// The walked levels as one buffer: the blocks as they are where the device takes them, else RGBA8888
// decoded level by level; fills `mipmaps` and `length`. Null when the buffer cannot be had.
template <typename Decode>
unsigned char* takeBlockLevels(const unsigned char* data, uint64_t start, const BlockLevels& levels,
                               int count, bool keepBlocks, Decode decode, Image::MipmapInfo* mipmaps,
                               ssize_t& length)
{
    if (keepBlocks)
    {
        // Runs from start to the end of the last level, so the gaps between levels are copied
        // along with the blocks.
        const uint64_t size = levels.end - start;
        auto* blocks = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
        if (!blocks)
        {
            return nullptr;
        }
        std::memcpy(blocks, data + start, static_cast<size_t>(size));
        for (int i = 0; i < count; ++i)
        {
            // File offsets become offsets in the copy. With a gap of 4, level 0 begins 4 bytes
            // into the buffer, so use the level's address rather than the start of the data.
            mipmaps[i] = {blocks + (levels.offsets[i] - start), static_cast<int>(levels.sizes[i])};
        }
        length = static_cast<ssize_t>(size);
        return blocks;
    }
    // Zero-filled, so a pixel the decoder did not write would read as transparent black. It is
    // released with std::free, like the malloc'd buffer above.
    auto* pixels = static_cast<unsigned char*>(std::calloc(1, static_cast<size_t>(levels.rgbaTotal)));
    if (!pixels)
    {
        return nullptr;
    }
    uint64_t out = 0;
    for (int i = 0; i < count; ++i)
    {
        decode(data + levels.offsets[i], pixels + out, levels.widths[i], levels.heights[i]);
        // Same formula as in walkBlockLevels, so the levels pack without gaps and the last one
        // ends at rgbaTotal.
        const uint64_t size = static_cast<uint64_t>(levels.widths[i]) * levels.heights[i] * 4;
        mipmaps[i] = {pixels + out, static_cast<int>(size)};
        out += size;
    }
    length = static_cast<ssize_t>(levels.rgbaTotal);
    return pixels;
}
} // namespace

// Where a container's levels start and how they are laid out.
struct Image::BlockContainer
{
    uint64_t start = 0;
    // Bytes before each level (its size, in a KTX file).
    uint64_t gap = 0;
    int levelCount = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t blockBytes = 0;
    PixelFormat compressedFormat = PixelFormat::NONE;
    bool keepBlocks = false;
};

// Expects an image that has already been released, as initWithImageData does, since _data is
// overwritten. _unpack stays false because both outcomes are one buffer with the levels pointing
// into it. Decode is called with the input, the output, the width and the height of a level.
template <typename Decode>
bool Image::initWithBlockLevels(const unsigned char* data, ssize_t dataLen, const BlockContainer& container,
                                Decode decode)
{
    BlockLevels levels;
    if (!walkBlockLevels(static_cast<uint64_t>(dataLen), container.start, container.gap, container.levelCount,
                         static_cast<int>(container.width), static_cast<int>(container.height),
                         container.blockBytes, levels))
    {
        return false;
    }
    // A header size of 0 is taken as 1, matching what walkBlockLevels does with it.
    _width = static_cast<int>(container.width == 0 ? 1 : container.width);
    _height = static_cast<int>(container.height == 0 ? 1 : container.height);
    _data = takeBlockLevels(data, container.start, levels, container.levelCount, container.keepBlocks, decode,
                            _mipmaps, _dataLen);
    if (!_data)
    {
        return false;
    }
    // Must follow the same keepBlocks choice that takeBlockLevels made, or the format would not
    // match the stored bytes.
    _renderFormat = container.keepBlocks ? container.compressedFormat : PixelFormat::RGBA8888;
    _numberOfMipmaps = container.levelCount;
    return true;
}

// Reads the DDS header, maps the four-character code at offset 84 to a decoder flag and a GPU
// format, and leaves the levels to initWithBlockLevels. Any other code is refused.
bool Image::initWithS3TCData(const unsigned char* data, ssize_t dataLen)
{
    constexpr int kDDSHeaderSize = 128;
    if (dataLen < kDDSHeaderSize)
    {
        return false;
    }
    const uint32_t height = readLE32(data + 12);
    const uint32_t width = readLE32(data + 16);
    const uint32_t mipmapCount = readLE32(data + 28);
    S3TCDecodeFlag flag;
    PixelFormat compressedFormat;
    if (std::memcmp(data + 84, "DXT1", 4) == 0)
    {
        flag = S3TCDecodeFlag::DXT1;
        compressedFormat = PixelFormat::S3TC_DXT1;
    }
    else if (std::memcmp(data + 84, "DXT3", 4) == 0)
    {
        flag = S3TCDecodeFlag::DXT3;
        compressedFormat = PixelFormat::S3TC_DXT3;
    }
    else if (std::memcmp(data + 84, "DXT5", 4) == 0)
    {
        flag = S3TCDecodeFlag::DXT5;
        compressedFormat = PixelFormat::S3TC_DXT5;
    }
    else
    {
        return false;
    }
    // A count of 0 means the file has just its main image. Values too large for an int do no harm,
    // because the unsigned count is checked before this one is used.
    const int count = mipmapCount == 0 ? 1 : static_cast<int>(mipmapCount);
    if (mipmapCount > MIPMAP_MAX ||
        !imagelimits::acceptableSize(width == 0 ? 1 : width, height == 0 ? 1 : height))
    {
        return false;
    }
    // DXT1 stores colour only in 8 bytes per block; DXT3 and DXT5 add 8 bytes of alpha.
    const uint64_t blockBytes = flag == S3TCDecodeFlag::DXT1 ? 8 : 16;
    // DDS levels follow one another directly, so gap keeps its default of 0. The lambda binds the
    // flag, which gives the decoder the four-argument form the template calls.
    return initWithBlockLevels(data, dataLen,
                               {.start = kDDSHeaderSize,
                                .levelCount = count,
                                .width = width,
                                .height = height,
                                .blockBytes = blockBytes,
                                .compressedFormat = compressedFormat,
                                .keepBlocks = configuration()->supportsS3TC()},
                               [flag](const unsigned char* in, unsigned char* out, int w, int h)
                               { decodeS3TCImage(in, out, w, h, flag); });
}

// Reads a KTX header and accepts only the three ATC formats in the switch. The first level is
// looked for after the header and its key-value data; walkBlockLevels rejects a key-value length
// that leads past the end of the file.
bool Image::initWithATITCData(const unsigned char* data, ssize_t dataLen)
{
    constexpr int kKTXHeaderSize = 64;
    if (dataLen < kKTXHeaderSize)
    {
        return false;
    }
    const uint32_t internalFormat = readLE32(data + 28);
    const uint32_t width = readLE32(data + 36);
    const uint32_t height = readLE32(data + 40);
    // Read as signed, so a count of 0x80000000 or more turns negative and is refused by the check
    // for levelCount <= 0 below.
    const int32_t levelCount = static_cast<int32_t>(readLE32(data + 56));
    const uint32_t keyValueBytes = readLE32(data + 60);
    ATITCDecodeFlag flag;
    PixelFormat compressedFormat;
    // Right for the two formats with alpha; the RGB case lowers it to 8.
    uint64_t blockBytes = 16;
    switch (internalFormat)
    {
    case 0x8C92:
        flag = ATITCDecodeFlag::ATC_RGB;
        compressedFormat = PixelFormat::ATC_RGB;
        blockBytes = 8;
        break;
    case 0x8C93:
        flag = ATITCDecodeFlag::ATC_EXPLICIT_ALPHA;
        compressedFormat = PixelFormat::ATC_EXPLICIT_ALPHA;
        break;
    case 0x87EE:
        flag = ATITCDecodeFlag::ATC_INTERPOLATED_ALPHA;
        compressedFormat = PixelFormat::ATC_INTERPOLATED_ALPHA;
        break;
    default:
        return false;
    }
    // A file without levels has no pixels to give.
    if (levelCount <= 0 || levelCount > MIPMAP_MAX ||
        !imagelimits::acceptableSize(width == 0 ? 1 : width, height == 0 ? 1 : height))
    {
        return false;
    }
    // Each level is preceded by its 4-byte size.
    return initWithBlockLevels(data, dataLen,
                               {.start = static_cast<uint64_t>(kKTXHeaderSize) + keyValueBytes,
                                .gap = 4,
                                .levelCount = levelCount,
                                .width = width,
                                .height = height,
                                .blockBytes = blockBytes,
                                .compressedFormat = compressedFormat,
                                .keepBlocks = configuration()->supportsATITC()},
                               [flag](const unsigned char* in, unsigned char* out, int w, int h)
                               { decodeATITCImage(in, out, w, h, flag); });
}
} // namespace kite
