// kite::Image: the bytes of an image file turned into pixels a texture can upload (PNG, JPEG, TIFF,
// WebP, PVR, PKM, DDS, ATC and TGA, plain or gzip/KTZ-compressed), or the raw pixels it is given.
#pragma once

#include "kite/core/base/Ref.h"
#include "kite/renderer/textures/PixelFormat.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

struct jpeg_common_struct;

namespace kite
{
class Image : public Ref
{
public:
    // No decoder keeps more than this many mipmap levels.
    static constexpr int MIPMAP_MAX = 16;

    struct MipmapInfo
    {
        unsigned char* address = nullptr;
        int len = 0;
    };

    enum class Format : int32_t
    {
        JPG = 0,
        PNG = 1,
        TIFF = 2,
        WEBP = 3,
        PVR = 4,
        ETC = 5,
        S3TC = 6,
        ATITC = 7,
        TGA = 8,
        UNKNOWN = 10,
    };

    Image();
    ~Image() override;

    // Resolves the path on the search paths, reads the whole file and decodes it.
    bool initWithImageFile(const std::string& path);
    // The same for a path used as given (no resolution): the texture loader's thread calls this.
    bool initWithImageFileThreadSafe(const std::string& fullpath);
    // Decodes the bytes, which stay the caller's.
    bool initWithImageData(const unsigned char* data, ssize_t dataLen);
    // Copies width x height RGBA8888 pixels. The length must cover them; bitsPerComponent is unused.
    bool initWithRawData(const unsigned char* data, ssize_t dataLen, int width, int height,
                         int bitsPerComponent, bool preMulti = false);

    unsigned char* getData() const { return _data; }
    ssize_t getDataLen() const { return _dataLen; }
    Format getFileType() const { return _fileType; }
    PixelFormat getRenderFormat() const { return _renderFormat; }
    int getWidth() const { return _width; }
    int getHeight() const { return _height; }
    int getNumberOfMipmaps() const { return _numberOfMipmaps; }
    MipmapInfo* getMipmaps() { return _mipmaps; }
    const MipmapInfo* getMipmaps() const { return _mipmaps; }
    bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
    const std::string& getFilePath() const { return _filePath; }
    // Whether the render format's table row is a compressed one.
    bool isCompressed() const;

    // Whether PVR version 2 files hold premultiplied colour (set from the configuration at start-up).
    static void setPVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied);

protected:
    Format detectFormat(const unsigned char* data, ssize_t dataLen);
    bool initWithPngData(const unsigned char* data, ssize_t dataLen);
    bool initWithJpgData(const unsigned char* data, ssize_t dataLen);
    bool initWithTiffData(const unsigned char* data, ssize_t dataLen);
    bool initWithWebpData(const unsigned char* data, ssize_t dataLen);
    bool initWithPVRData(const unsigned char* data, ssize_t dataLen);
    bool initWithPVRv2Data(const unsigned char* data, ssize_t dataLen);
    bool initWithPVRv3Data(const unsigned char* data, ssize_t dataLen);
    // What both PVR versions share once their header is read: the format checks, one copy of the level
    // data and its levels, decoded where the device lacks the format. A level count of 0 reads levels
    // until the data runs out.
    bool initWithPVRLevels(const unsigned char* levelData, uint64_t length, PixelFormat fileFormat, int width,
                           int height, int levelCount, bool premultiplied);
    bool initWithETCData(const unsigned char* data, ssize_t dataLen);
    bool initWithS3TCData(const unsigned char* data, ssize_t dataLen);
    bool initWithATITCData(const unsigned char* data, ssize_t dataLen);
    // What the S3TC and ATITC containers share once their header is read: their levels of 4 x 4 blocks,
    // kept as they are where the device takes the format, else decoded to RGBA8888.
    struct BlockContainer;
    template <typename Decode>
    bool initWithBlockLevels(const unsigned char* data, ssize_t dataLen, const BlockContainer& container,
                             Decode decode);
    bool initWithTGAData(const unsigned char* data, ssize_t dataLen);

    // What the device takes for a PVR format: PVRTC and ETC fall back to RGBA8888 and RGB888 where
    // the GPU lacks them.
    static PixelFormat getDevicePixelFormat(PixelFormat format);
    // libjpeg's error exit: formats the message (which goes nowhere) and jumps back to the decoder.
    static void jpegErrorExit(jpeg_common_struct* cinfo);
    void premultiplyAlpha();
    // Drops every decoded buffer and level, leaving the image empty.
    void releaseData();
    // Takes a decoder's one malloc'd buffer of width x height pixels as the image's data.
    void takePixels(unsigned char* pixels, size_t size, int width, int height, PixelFormat format);

    unsigned char* _data = nullptr;
    ssize_t _dataLen = 0;
    int _width = 0;
    int _height = 0;
    bool _unpack = false;
    Format _fileType = Format::UNKNOWN;
    PixelFormat _renderFormat = PixelFormat::NONE;
    MipmapInfo _mipmaps[MIPMAP_MAX];
    int _numberOfMipmaps = 0;
    bool _hasPremultipliedAlpha = false;
    std::string _filePath;
};
} // namespace kite
