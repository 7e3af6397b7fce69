// The decoders that call the image libraries: libpng, libjpeg (IJG API), libtiff and libwebp. Each
// decodes straight into the image's one pixel buffer, and none of them writes anything to the log.
#include "kite/renderer/textures/Image.h"

#include "kite/renderer/textures/ImageLimits.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

namespace kite
{
namespace
{
// PNG

struct PngSource
{
    const unsigned char* data;
    size_t size;
    size_t offset;
};

void pngReaderCallback(png_structp png, png_bytep out, png_size_t length)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->size - source->offset)
    {
        png_error(png, "pngReaderCallback failed");
    }
    std::memcpy(out, source->data + source->offset, length);
    source->offset += length;
}

// Deflate turns at most 2 bits into 258 bytes, so image data can never inflate to more than 1,032
// times its size; the margin keeps the bound safe.
constexpr uint64_t kMaxInflateRatio = 1040;

uint32_t bigEndian32(const unsigned char* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// libpng takes a chunk's length on trust: for the text-like ancillary chunks it allocates and clears the
// whole claimed length, up to 2 GB, before it finds the input ending. Every chunk up to and including
// IEND must therefore fit in the bytes present. Likewise the picture's buffer is allocated before any
// image data is read, so a header whose picture the file's image data could never fill is refused too.
// A file that fails either check would fail inside libpng as well (it reads every chunk up to IEND and
// every row), only later and at a far higher price; what follows IEND is never read and is not checked.
bool pngChunksFit(const unsigned char* data, size_t size)
{
    size_t offset = 8;
    unsigned __int128 pictureBytes = 0;
    unsigned __int128 imageDataBytes = 0;
    for (;;)
    {
        if (size - offset < 8)
        {
            return false;
        }
        const unsigned char* header = data + offset;
        const uint64_t length = bigEndian32(header);
        // Header, data and CRC.
        const uint64_t chunkSize = 8 + length + 4;
        if (chunkSize > size - offset)
        {
            return false;
        }
        if (std::memcmp(header + 4, "IHDR", 4) == 0 && length >= 13)
        {
            // The fewest bytes the rows can take (interlacing only adds), by colour type and depth.
            static const uint64_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
            const unsigned colorType = header[8 + 9];
            const uint64_t bitsPerPixel = colorType < 7 ? kChannels[colorType] * header[8 + 8] : 0;
            pictureBytes =
                static_cast<unsigned __int128>(uint64_t{bigEndian32(header + 8)} * bigEndian32(header + 12)) *
                bitsPerPixel / 8;
        }
        else if (std::memcmp(header + 4, "IDAT", 4) == 0)
        {
            imageDataBytes += length;
        }
        else if (std::memcmp(header + 4, "IEND", 4) == 0)
        {
            return pictureBytes <= imageDataBytes * kMaxInflateRatio;
        }
        offset += static_cast<size_t>(chunkSize);
    }
}

// libpng's own handlers print to standard error; a decode failure is reported by its result alone.
void pngSilentError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngSilentWarning(png_structp, png_const_charp) {}

// What survives a longjmp out of libpng lives here, in the caller's frame, not in locals of the
// function that called setjmp.
struct PngDecode
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep* rows = nullptr;
    unsigned char* pixels = nullptr;
    PngSource source{};
};

// Returns the pixels (malloc) with their size and format, or null.
bool decodePng(PngDecode& d, int& width, int& height, size_t& size, PixelFormat& format)
{
    if (setjmp(png_jmpbuf(d.png)))
    {
        return false;
    }
    png_set_read_fn(d.png, &d.source, pngReaderCallback);
    png_read_info(d.png, d.info);
    const png_uint_32 w = png_get_image_width(d.png, d.info);
    const png_uint_32 h = png_get_image_height(d.png, d.info);
    int bitDepth = png_get_bit_depth(d.png, d.info);
    const int colorType = png_get_color_type(d.png, d.info);
    if (!imagelimits::acceptableSize(w, h))
    {
        return false;
    }
    if (colorType == PNG_COLOR_TYPE_PALETTE)
    {
        png_set_palette_to_rgb(d.png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
    {
        png_set_expand_gray_1_2_4_to_8(d.png);
        bitDepth = 8;
    }
    if (png_get_valid(d.png, d.info, PNG_INFO_tRNS))
    {
        png_set_tRNS_to_alpha(d.png);
    }
    if (bitDepth == 16)
    {
        png_set_strip_16(d.png);
    }
    else if (bitDepth < 8)
    {
        png_set_packing(d.png);
    }
    // Interlaced files are read whole; asking here rather than inside png_read_image keeps libpng quiet.
    png_set_interlace_handling(d.png);
    png_read_update_info(d.png, d.info);

    int channels = 0;
    switch (png_get_color_type(d.png, d.info))
    {
    case PNG_COLOR_TYPE_GRAY:
        format = PixelFormat::I8;
        channels = 1;
        break;
    case PNG_COLOR_TYPE_RGB:
        format = PixelFormat::RGB888;
        channels = 3;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        format = PixelFormat::AI88;
        channels = 2;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        format = PixelFormat::RGBA8888;
        channels = 4;
        break;
    default:
        return false;
    }
    const size_t rowBytes = png_get_rowbytes(d.png, d.info);
    if (rowBytes != static_cast<size_t>(w) * channels)
    {
        return false;
    }
    size = rowBytes * h;
    d.pixels = static_cast<unsigned char*>(std::malloc(size));
    d.rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
    if (!d.pixels || !d.rows)
    {
        return false;
    }
    for (png_uint_32 i = 0; i < h; ++i)
    {
        d.rows[i] = d.pixels + i * rowBytes;
    }
    png_read_image(d.png, d.rows);
    png_read_end(d.png, nullptr);
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// JPEG

struct JpegErrorManager
{
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegSilentOutput(j_common_ptr) {}

struct JpegDecode
{
    jpeg_decompress_struct cinfo{};
    JpegErrorManager error{};
    unsigned char* pixels = nullptr;
    bool created = false;
};

bool decodeJpeg(JpegDecode& d, const unsigned char* data, size_t dataLen, int& width, int& height,
                size_t& size, PixelFormat& format)
{
    if (setjmp(d.error.jump))
    {
        return false;
    }
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(dataLen));
    jpeg_read_header(&d.cinfo, TRUE);
    if (d.cinfo.jpeg_color_space == JCS_GRAYSCALE)
    {
        format = PixelFormat::I8;
    }
    else
    {
        d.cinfo.out_color_space = JCS_RGB;
        format = PixelFormat::RGB888;
    }
    jpeg_start_decompress(&d.cinfo);
    const JDIMENSION w = d.cinfo.output_width;
    const JDIMENSION h = d.cinfo.output_height;
    if (!imagelimits::acceptableSize(w, h))
    {
        return false;
    }
    const size_t rowBytes = static_cast<size_t>(w) * d.cinfo.output_components;
    size = rowBytes * h;
    d.pixels = static_cast<unsigned char*>(std::malloc(size));
    if (!d.pixels)
    {
        return false;
    }
    while (d.cinfo.output_scanline < d.cinfo.output_height)
    {
        JSAMPROW row = d.pixels + rowBytes * d.cinfo.output_scanline;
        jpeg_read_scanlines(&d.cinfo, &row, 1);
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// TIFF

struct TiffSource
{
    const unsigned char* data;
    toff_t size;
    toff_t offset;
};

tmsize_t tiffRead(thandle_t handle, void* out, tmsize_t length)
{
    auto* source = static_cast<TiffSource*>(handle);
    if (length < 0 || static_cast<toff_t>(length) > source->size - source->offset)
    {
        return 0;
    }
    std::memcpy(out, source->data + source->offset, static_cast<size_t>(length));
    source->offset += static_cast<toff_t>(length);
    return length;
}

tmsize_t tiffWrite(thandle_t, void*, tmsize_t)
{
    return 0;
}

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* source = static_cast<TiffSource*>(handle);
    // Offsets arrive unsigned; SEEK_CUR and SEEK_END carry negative moves as their two's complement.
    const int64_t move = static_cast<int64_t>(offset);
    int64_t target = -1;
    switch (whence)
    {
    case SEEK_SET:
        target = move;
        break;
    case SEEK_CUR:
        target = static_cast<int64_t>(source->offset) + move;
        break;
    case SEEK_END:
        target = static_cast<int64_t>(source->size) + move;
        break;
    default:
        break;
    }
    if (target < 0 || target >= static_cast<int64_t>(source->size))
    {
        return static_cast<toff_t>(-1);
    }
    source->offset = static_cast<toff_t>(target);
    return source->offset;
}

toff_t tiffSize(thandle_t handle)
{
    return static_cast<TiffSource*>(handle)->size;
}

int tiffClose(thandle_t)
{
    return 0;
}

int tiffMap(thandle_t, void**, toff_t*)
{
    return 0;
}

void tiffUnmap(thandle_t, void*, toff_t) {}

int tiffSilentHandler(TIFF*, void*, const char*, const char*, va_list)
{
    // Handled: nothing reaches libtiff's global handlers, which would print.
    return 1;
}
} // namespace

bool Image::initWithPngData(const unsigned char* data, ssize_t dataLen)
{
    if (dataLen < 8 || png_sig_cmp(data, 0, 8) != 0 || !pngChunksFit(data, static_cast<size_t>(dataLen)))
    {
        return false;
    }
    PngDecode d;
    d.source = {data, static_cast<size_t>(dataLen), 0};
    d.png = png_create_read_struct("1.6.16", nullptr, pngSilentError, pngSilentWarning);
    if (!d.png)
    {
        return false;
    }
    d.info = png_create_info_struct(d.png);
    int width = 0;
    int height = 0;
    size_t size = 0;
    PixelFormat format = PixelFormat::NONE;
    const bool ok = d.info && decodePng(d, width, height, size, format);
    png_destroy_read_struct(&d.png, d.info ? &d.info : nullptr, nullptr);
    std::free(d.rows);
    if (!ok)
    {
        std::free(d.pixels);
        return false;
    }
    takePixels(d.pixels, size, width, height, format);
    if (format == PixelFormat::RGBA8888)
    {
        // The engine always premultiplies PNG colour; the blend functions it chooses rely on it.
        premultiplyAlpha();
    }
    return true;
}

void Image::jpegErrorExit(jpeg_common_struct* cinfo)
{
    auto* error = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, error->message);
    std::longjmp(error->jump, 1);
}

bool Image::initWithJpgData(const unsigned char* data, ssize_t dataLen)
{
    JpegDecode d;
    d.cinfo.err = jpeg_std_error(&d.error.pub);
    d.error.pub.error_exit = jpegErrorExit;
    d.error.pub.output_message = jpegSilentOutput;
    int width = 0;
    int height = 0;
    size_t size = 0;
    PixelFormat format = PixelFormat::NONE;
    const bool ok = decodeJpeg(d, data, static_cast<size_t>(dataLen), width, height, size, format);
    if (d.created)
    {
        jpeg_destroy_decompress(&d.cinfo);
    }
    if (!ok)
    {
        std::free(d.pixels);
        return false;
    }
    takePixels(d.pixels, size, width, height, format);
    return true;
}

bool Image::initWithTiffData(const unsigned char* data, ssize_t dataLen)
{
    TiffSource source{data, static_cast<toff_t>(dataLen), 0};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
    {
        return false;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffSilentHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffSilentHandler, nullptr);
    TIFF* tif = TIFFClientOpenExt("file.tif", "r", &source, tiffRead, tiffWrite, tiffSeek, tiffClose,
                                  tiffSize, tiffMap, tiffUnmap, options);
    TIFFOpenOptionsFree(options);
    if (!tif)
    {
        return false;
    }
    uint32_t w = 0;
    uint32_t h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    bool ok = false;
    if (imagelimits::acceptableSize(w, h))
    {
        const size_t size = static_cast<size_t>(w) * h * 4;
        // libtiff writes the oriented raster straight into the image's buffer: no second copy.
        auto* pixels = static_cast<unsigned char*>(std::malloc(size));
        if (pixels &&
            TIFFReadRGBAImageOriented(tif, w, h, reinterpret_cast<uint32_t*>(pixels), ORIENTATION_TOPLEFT, 0))
        {
            takePixels(pixels, size, static_cast<int>(w), static_cast<int>(h), PixelFormat::RGBA8888);
            // libtiff's RGBA raster carries associated (premultiplied) alpha.
            _hasPremultipliedAlpha = true;
            ok = true;
        }
        else
        {
            std::free(pixels);
        }
    }
    TIFFClose(tif);
    return ok;
}

bool Image::initWithWebpData(const unsigned char* data, ssize_t dataLen)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
    {
        return false;
    }
    if (WebPGetFeatures(data, static_cast<size_t>(dataLen), &config.input) != VP8_STATUS_OK)
    {
        return false;
    }
    if (!imagelimits::acceptableSize(config.input.width, config.input.height))
    {
        return false;
    }
    const bool alpha = config.input.has_alpha != 0;
    const int bytesPerPixel = alpha ? 4 : 3;
    config.output.colorspace = alpha ? MODE_rgbA : MODE_RGB;
    const int width = config.input.width;
    const int height = config.input.height;
    const size_t stride = static_cast<size_t>(width) * bytesPerPixel;
    const size_t size = stride * height;
    auto* pixels = static_cast<unsigned char*>(std::malloc(size));
    if (!pixels)
    {
        return false;
    }
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels;
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = size;
    if (WebPDecode(data, static_cast<size_t>(dataLen), &config) != VP8_STATUS_OK)
    {
        std::free(pixels);
        return false;
    }
    takePixels(pixels, size, width, height, alpha ? PixelFormat::RGBA8888 : PixelFormat::RGB888);
    _hasPremultipliedAlpha = alpha;
    return true;
}
} // namespace kite
