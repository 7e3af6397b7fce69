// kite::Image: input preparation (gzip and KTZ), format detection, raw pixels, premultiplication and
// the TGA path. The library decoders are in ImageLibraries.cpp, the GPU containers in ImageContainers.cpp.
#include "kite/renderer/textures/Image.h"

#include "kite/core/files/FileUtils.h"
#include "kite/core/files/ZipUtils.h"
#include "kite/renderer/textures/ETC1Decoder.h"
#include "kite/renderer/textures/ImageLimits.h"
#include "kite/renderer/textures/TGALoader.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kite
{
namespace
{
// Prepares encoded bytes for a decoder, and holds the image's buffer ownership, raw pixel and TGA
// code. initWithImageData drops the old contents, unpacks a KTZ or gzip wrapper into a temporary
// buffer, picks a decoder from the leading bytes and frees the temporary once the decoder returns.
// Pixels end up either in one malloc'd buffer in _data or, when _unpack is set, in a new[] buffer
// per mipmap level. releaseData tells the two apart by that flag, so it has to run before a
// decoder stores new results.
bool startsWith(const unsigned char* data, ssize_t dataLen, ssize_t offset, const char* text, ssize_t length)
{
    return dataLen >= offset + length && std::memcmp(data + offset, text, static_cast<size_t>(length)) == 0;
}
} // namespace

Image::Image() = default;

Image::~Image()
{
    releaseData();
}

// With _unpack set, _data only aliases level 0, so freeing it as well would be a double free.
// Otherwise _data owns everything and the level addresses point into it. Both cases work on an
// empty image. The width, height and render format keep their old values.
void Image::releaseData()
{
    if (_unpack)
    {
        for (int i = 0; i < _numberOfMipmaps; ++i)
        {
            delete[] _mipmaps[i].address;
        }
    }
    else
    {
        std::free(_data);
    }
    _data = nullptr;
    _dataLen = 0;
    _unpack = false;
    for (MipmapInfo& level : _mipmaps)
    {
        level = MipmapInfo();
    }
    _numberOfMipmaps = 0;
}

// Ownership moves to the image, and releaseData later calls std::free on the buffer, so it must
// come from malloc. The previous _data is overwritten without being freed: callers release it
// first.
void Image::takePixels(unsigned char* pixels, size_t size, int width, int height, PixelFormat format)
{
    _data = pixels;
    _dataLen = static_cast<ssize_t>(size);
    _width = width;
    _height = height;
    _renderFormat = format;
}

bool Image::initWithImageFile(const std::string& path)
{
    return initWithImageFileThreadSafe(FileUtils::getInstance()->fullPathForFilename(path));
}

bool Image::initWithImageFileThreadSafe(const std::string& fullpath)
{
    _filePath = fullpath;
    Data data = FileUtils::getInstance()->getDataFromFile(fullpath);
    if (data.isNull())
    {
        return false;
    }
    return initWithImageData(data.getBytes(), data.getSize());
}

bool Image::initWithImageData(const unsigned char* data, ssize_t dataLen)
{
    if (!data || dataLen < 1)
    {
        return false;
    }
    // From here on the old picture is gone, even if unpacking or decoding fails later.
    releaseData();
    _hasPremultipliedAlpha = false;
    _renderFormat = PixelFormat::NONE;

    unsigned char* unpacked = nullptr;
    ssize_t unpackedLen = 0;
    if (isKtzBuffer(data, dataLen))
    {
        // An enciphered container is deciphered in place, and the caller's bytes stay the caller's.
        auto* copy = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(dataLen)));
        if (!copy)
        {
            return false;
        }
        std::memcpy(copy, data, static_cast<size_t>(dataLen));
        unpackedLen = inflateKtzBuffer(copy, dataLen, &unpacked);
        std::free(copy);
        if (unpackedLen <= 0 || !unpacked)
        {
            // The output pointer is freed whichever of the two checks failed; std::free accepts
            // null.
            std::free(unpacked);
            return false;
        }
    }
    else if (isGzipBuffer(data, dataLen))
    {
        unpackedLen = inflateMemory(data, dataLen, &unpacked);
        if (unpackedLen <= 0 || !unpacked)
        {
            std::free(unpacked);
            return false;
        }
    }
    const unsigned char* bytes = unpacked ? unpacked : data;
    const ssize_t length = unpacked ? unpackedLen : dataLen;

    // Detection works on the unpacked bytes, so a gzip-wrapped PNG is still recognised as PNG.
    _fileType = detectFormat(bytes, length);
    bool ok = false;
    switch (_fileType)
    {
    case Format::PNG:
        ok = initWithPngData(bytes, length);
        break;
    case Format::JPG:
        ok = initWithJpgData(bytes, length);
        break;
    case Format::TIFF:
        ok = initWithTiffData(bytes, length);
        break;
    case Format::WEBP:
        ok = initWithWebpData(bytes, length);
        break;
    case Format::PVR:
        ok = initWithPVRData(bytes, length);
        break;
    case Format::ETC:
        ok = initWithETCData(bytes, length);
        break;
    case Format::S3TC:
        ok = initWithS3TCData(bytes, length);
        break;
    case Format::ATITC:
        ok = initWithATITCData(bytes, length);
        break;
    default:
        // Every buffer no signature claims is tried as TGA, which has none.
        ok = initWithTGAData(bytes, length);
        break;
    }
    // This runs on success too, so a decoder must copy whatever it keeps and leave no pointer into
    // bytes. When the input was not wrapped, unpacked is null and nothing happens.
    std::free(unpacked);
    return ok;
}

// Tests run in order and the first match wins. Each one checks the length before it reads, so
// short input falls through to UNKNOWN, which initWithImageData then tries as TGA.
Image::Format Image::detectFormat(const unsigned char* data, ssize_t dataLen)
{
    static const unsigned char kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (dataLen > 8 && std::memcmp(data, kPngSignature, 8) == 0)
    {
        return Format::PNG;
    }
    if (dataLen > 4 && data[0] == 0xFF && data[1] == 0xD8)
    {
        return Format::JPG;
    }
    if (dataLen > 4 &&
        (startsWith(data, dataLen, 0, "II\x2A\x00", 4) || startsWith(data, dataLen, 0, "MM\x00\x2A", 4)))
    {
        return Format::TIFF;
    }
    if (dataLen > 12 && startsWith(data, dataLen, 0, "RIFF", 4) && startsWith(data, dataLen, 8, "WEBP", 4))
    {
        return Format::WEBP;
    }
    // The version 2 tag sits at offset 44 and the version 3 tag at offset 0; 52 bytes is the full
    // header of either.
    if (dataLen >= 52 &&
        (startsWith(data, dataLen, 44, "PVR!", 4) || startsWith(data, dataLen, 0, "PVR\x03", 4)))
    {
        return Format::PVR;
    }
    if (dataLen >= ETC_PKM_HEADER_SIZE && isValidPKMHeader(data))
    {
        return Format::ETC;
    }
    if (startsWith(data, dataLen, 0, "DDS", 3))
    {
        return Format::S3TC;
    }
    if (startsWith(data, dataLen, 1, "KTX", 3))
    {
        return Format::ATITC;
    }
    return Format::UNKNOWN;
}

bool Image::initWithRawData(const unsigned char* data, ssize_t dataLen, int width, int height,
                            int /*bitsPerComponent*/, bool preMulti)
{
    if (!data || width <= 0 || height <= 0)
    {
        return false;
    }
    // Worked in 64 bits because the product can exceed an int: 30000 x 30000 x 4 is 3.6 billion.
    const int64_t size = static_cast<int64_t>(width) * height * 4;
    // The pixels are read from the caller's buffer, so it must hold them all.
    if (dataLen < size)
    {
        return false;
    }
    releaseData();
    auto* pixels = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
    if (!pixels)
    {
        return false;
    }
    std::memcpy(pixels, data, static_cast<size_t>(size));
    takePixels(pixels, static_cast<size_t>(size), width, height, PixelFormat::RGBA8888);
    _hasPremultipliedAlpha = preMulti;
    return true;
}

bool Image::isCompressed() const
{
    // A format without a table row, such as one never set, may give null and then counts as
    // uncompressed.
    const PixelFormatInfo* info = findPixelFormatInfo(_renderFormat);
    return info && info->compressed;
}

// Expects 4 bytes per pixel with alpha last. Scaling by alpha + 1 and shifting by 8 avoids a
// division yet keeps both ends exact: alpha 255 leaves a colour unchanged and alpha 0 gives 0. A
// colour of 200 at alpha 128 becomes 200 * 129 >> 8 = 100. Running it twice would darken the image
// again.
void Image::premultiplyAlpha()
{
    const size_t count = static_cast<size_t>(_width) * static_cast<size_t>(_height);
    unsigned char* p = _data;
    for (size_t i = 0; i < count; ++i, p += 4)
    {
        const unsigned int a = p[3] + 1u;
        p[0] = static_cast<unsigned char>((p[0] * a) >> 8);
        p[1] = static_cast<unsigned char>((p[1] * a) >> 8);
        p[2] = static_cast<unsigned char>((p[2] * a) >> 8);
    }
    _hasPremultipliedAlpha = true;
}

bool Image::initWithTGAData(const unsigned char* data, ssize_t dataLen)
{
    TGAImage* tga = loadTGABuffer(data, dataLen);
    if (!tga)
    {
        return false;
    }
    bool ok = false;
    if (tga->status == TGA_OK && imagelimits::acceptableSize(tga->width, tga->height))
    {
        // Types 2 and 10 are true colour, plain and run-length encoded; type 3 is greyscale. Any
        // other pairing of type and depth is refused.
        const bool trueColor = tga->type == 2 || tga->type == 10;
        if (trueColor && tga->pixelDepth == 32)
        {
            _renderFormat = PixelFormat::RGBA8888;
            ok = true;
        }
        else if (trueColor && tga->pixelDepth == 24)
        {
            _renderFormat = PixelFormat::RGB888;
            ok = true;
        }
        else if (trueColor && tga->pixelDepth == 16)
        {
            _renderFormat = PixelFormat::RGB5A1;
            ok = true;
        }
        else if (tga->type == 3 && tga->pixelDepth == 8)
        {
            _renderFormat = PixelFormat::I8;
            ok = true;
        }
    }
    if (ok)
    {
        _width = tga->width;
        _height = tga->height;
        // The pixel buffer changes owner here, so only the TGAImage struct is freed below. On
        // failure the buffer is freed along with it.
        _data = tga->imageData;
        _dataLen = static_cast<ssize_t>(_width) * _height * tga->pixelDepth / 8;
        _fileType = Format::TGA;
    }
    else
    {
        std::free(tga->imageData);
    }
    std::free(tga);
    return ok;
}
} // namespace kite
