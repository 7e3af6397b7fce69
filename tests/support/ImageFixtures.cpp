// Image fixtures: library-written files and hand-built containers.
#include "tests/support/ImageFixtures.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <zlib.h>

namespace kite::test
{
namespace
{
// Builds small image files in memory: PNG, JPEG, TIFF and WebP through their libraries, and PVR,
// PKM, DDS, KTX and TGA by hand. The hand-built ones start as a zeroed header, get fields written
// at fixed offsets, and then grow as append adds the payload. put16 and put32 store the low byte
// first, putBig16 the high byte. Much of the content comes from patternBytes, where the same seed
// and size repeat the same bytes. The seed lists at the end pair such files with names.
void put16(Bytes& b, size_t offset, uint32_t value)
{
    b[offset] = static_cast<unsigned char>(value);
    b[offset + 1] = static_cast<unsigned char>(value >> 8);
}

// Little-endian: 0x04030201 becomes the bytes 01 02 03 04. The buffer must already hold offset + 4
// bytes, since nothing here grows or checks it.
void put32(Bytes& b, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        b[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

void putBig16(Bytes& b, size_t offset, uint32_t value)
{
    b[offset] = static_cast<unsigned char>(value >> 8);
    b[offset + 1] = static_cast<unsigned char>(value);
}

// The two buffers must be different objects, because the end of the source is read after the
// destination has grown.
void append(Bytes& to, const Bytes& from)
{
    // Grown then copied (rather than inserted): GCC 12 misreads inserts after a fixed-size header
    // as out of bounds.
    const size_t start = to.size();
    to.resize(start + from.size());
    std::copy(from.begin(), from.end(), to.begin() + static_cast<std::ptrdiff_t>(start));
}

// Compresses in one call; windowBits also picks the wrapper, zlib or gzip. Returns an empty buffer
// when zlib fails.
Bytes deflateWith(const Bytes& input, int windowBits)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    {
        return {};
    }
    // deflateBound gives the worst-case size, so a single Z_FINISH call has room to complete.
    Bytes out(deflateBound(&stream, input.size()));
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // Cuts the worst-case buffer down to the bytes really produced.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Any other result means the stream was not finished, so the partial output is dropped.
    return result == Z_STREAM_END ? out : Bytes();
}

// libpng calls this many times for one file; the io pointer is the output buffer registered
// through png_set_write_fn.
void pngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// There is nothing to flush, but the function has to be supplied: given null, a libpng built with
// stdio uses its own flush, which treats the io pointer as a FILE*.
void pngFlush(png_structp) {}

struct PngWriter
{
    png_structp png = nullptr;
    png_infop info = nullptr;
};

// Does the libpng calls that can fail. The writer and the output belong to the caller, so both
// outlive an error and encodePng can release the structs either way.
bool writePngInto(PngWriter& w, Bytes& out, int width, int height, int colorType, int bitDepth,
                  const Bytes& rows, const PngExtras& extras)
{
    // libpng reports errors by jumping back here, where setjmp then returns non-zero.
    if (setjmp(png_jmpbuf(w.png)))
    {
        return false;
    }
    png_set_write_fn(w.png, &out, pngWrite, pngFlush);
    png_set_IHDR(w.png, w.info, width, height, bitDepth, colorType,
                 extras.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!extras.palette.empty())
    {
        // The palette arrives as flat RGB triples: 48 bytes make 16 entries.
        std::vector<png_color> palette(extras.palette.size() / 3);
        for (size_t i = 0; i < palette.size(); ++i)
        {
            palette[i] = {extras.palette[i * 3], extras.palette[i * 3 + 1], extras.palette[i * 3 + 2]};
        }
        png_set_PLTE(w.png, w.info, palette.data(), static_cast<int>(palette.size()));
    }
    if (!extras.transparency.empty())
    {
        // The colour argument applies to grey and RGB images; a palette image takes the alpha list
        // instead, one byte an entry from index 0.
        png_color_16 unused{};
        png_set_tRNS(w.png, w.info, const_cast<png_bytep>(extras.transparency.data()),
                     static_cast<int>(extras.transparency.size()), &unused);
    }
    png_write_info(w.png, w.info);
    // Taken from the data, so it suits every colour type and bit depth: 20 bytes over 10 rows is 2
    // bytes a row. The height must not be zero, and the rows must be equal in length with no
    // padding between them.
    const size_t rowBytes = rows.size() / height;
    std::vector<png_bytep> pointers(height);
    for (int y = 0; y < height; ++y)
    {
        pointers[y] = const_cast<png_bytep>(rows.data() + rowBytes * y);
    }
    // Takes pointers to the whole image because it runs the Adam7 passes itself when interlacing
    // is on.
    png_write_image(w.png, pointers.data());
    png_write_end(w.png, nullptr);
    return true;
}

struct JpegWriter
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    // Starting null with size 0 makes jpeg_mem_dest allocate and grow the buffer itself;
    // encodeJpeg has to free it.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

// TIFF into memory: the client procedures over a growing buffer.
struct TiffMemory
{
    Bytes data;
    // May lie beyond the end of data after a seek; a read there gives 0 bytes, and a write fills
    // the gap with zeros.
    toff_t position = 0;
};

// Returns fewer bytes than asked near the end: with 10 bytes held and the position at 8, a request
// for 4 gives 2.
tmsize_t tiffReadMemory(thandle_t handle, void* out, tmsize_t length)
{
    auto* m = static_cast<TiffMemory*>(handle);
    const toff_t available = m->position < m->data.size() ? m->data.size() - m->position : 0;
    const toff_t count = static_cast<toff_t>(length) < available ? static_cast<toff_t>(length) : available;
    std::memcpy(out, m->data.data() + m->position, count);
    m->position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t tiffWriteMemory(thandle_t handle, void* in, tmsize_t length)
{
    auto* m = static_cast<TiffMemory*>(handle);
    // Grows just for the part beyond the end, so libtiff can go back and patch offsets in place.
    // With 8 bytes held, writing 4 at position 6 makes the size 10.
    if (m->position + length > m->data.size())
    {
        m->data.resize(m->position + length);
    }
    std::memcpy(m->data.data() + m->position, in, static_cast<size_t>(length));
    m->position += static_cast<toff_t>(length);
    return length;
}

toff_t tiffSeekMemory(thandle_t handle, toff_t offset, int whence)
{
    auto* m = static_cast<TiffMemory*>(handle);
    // toff_t is unsigned, so a backward move arrives wrapped; the signed cast restores it. From
    // the end of 100 bytes, a move of -10 lands on 90.
    const int64_t move = static_cast<int64_t>(offset);
    int64_t target = whence == SEEK_SET   ? move
                     : whence == SEEK_CUR ? static_cast<int64_t>(m->position) + move
                                          : static_cast<int64_t>(m->data.size()) + move;
    // A target before the start fails and leaves the position as it was.
    if (target < 0)
    {
        return static_cast<toff_t>(-1);
    }
    m->position = static_cast<toff_t>(target);
    return m->position;
}

toff_t tiffSizeMemory(thandle_t handle)
{
    return static_cast<TiffMemory*>(handle)->data.size();
}

// Nothing to release: the bytes belong to encodeTiff, which still has to return them after the
// close.
int tiffCloseMemory(thandle_t)
{
    return 0;
}

// Zero says that the data can't be mapped, so libtiff uses the read procedure instead.
int tiffMapMemory(thandle_t, void**, toff_t*)
{
    return 0;
}

void tiffUnmapMemory(thandle_t, void*, toff_t) {}

// Patterned RGBA pixels; opaque overwrites the alpha byte, the fourth of each pixel, with 255.
Bytes rgbaPattern(int width, int height, uint32_t seed, bool opaque)
{
    Bytes pixels = patternBytes(static_cast<size_t>(width) * height * 4, seed);
    if (opaque)
    {
        for (size_t i = 3; i < pixels.size(); i += 4)
        {
            pixels[i] = 255;
        }
    }
    return pixels;
}

// Expects whole RGBA pixels, so the input length must be a multiple of 4.
Bytes dropAlpha(const Bytes& rgba)
{
    Bytes rgb;
    rgb.reserve(rgba.size() / 4 * 3);
    for (size_t i = 0; i < rgba.size(); i += 4)
    {
        rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    }
    return rgb;
}
} // namespace

// A linear congruential generator relying on unsigned wraparound. For one seed, a shorter result
// is the start of a longer one.
Bytes patternBytes(size_t size, uint32_t seed)
{
    Bytes bytes(size);
    uint32_t state = seed * 2654435761u + 1u;
    for (size_t i = 0; i < size; ++i)
    {
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the lowest bits of such a generator repeat after very few
        // steps.
        bytes[i] = static_cast<unsigned char>(state >> 16);
    }
    return bytes;
}

// Rows are passed packed for the given colour type and bit depth, top row first. Returns an empty
// buffer on failure, even if some bytes were already written.
Bytes encodePng(int width, int height, int colorType, int bitDepth, const Bytes& rows,
                const PngExtras& extras)
{
    PngWriter w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!w.png)
    {
        return {};
    }
    w.info = png_create_info_struct(w.png);
    Bytes out;
    // A null info struct skips the writing, yet the destroy call below still releases the write
    // struct.
    const bool ok = w.info && writePngInto(w, out, width, height, colorType, bitDepth, rows, extras);
    png_destroy_write_struct(&w.png, &w.info);
    return ok ? out : Bytes();
}

Bytes encodeRgbaPng(int width, int height, const Bytes& rgba)
{
    return encodePng(width, height, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba);
}

// One component is written as grey, and other counts are declared as RGB, so pass 1 or 3. The
// standard error handler ends the process on a libjpeg error instead of returning.
Bytes encodeJpeg(int width, int height, int components, const Bytes& pixels, int quality)
{
    JpegWriter w;
    w.cinfo.err = jpeg_std_error(&w.error);
    jpeg_create_compress(&w.cinfo);
    jpeg_mem_dest(&w.cinfo, &w.buffer, &w.size);
    w.cinfo.image_width = static_cast<JDIMENSION>(width);
    w.cinfo.image_height = static_cast<JDIMENSION>(height);
    w.cinfo.input_components = components;
    w.cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality comes after, or the
    // defaults would replace it.
    jpeg_set_defaults(&w.cinfo);
    jpeg_set_quality(&w.cinfo, quality, TRUE);
    jpeg_start_compress(&w.cinfo, TRUE);
    const size_t rowBytes = static_cast<size_t>(width) * components;
    while (w.cinfo.next_scanline < w.cinfo.image_height)
    {
        // jpeg_write_scanlines advances next_scanline, which both picks the row and ends the loop.
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + rowBytes * w.cinfo.next_scanline);
        jpeg_write_scanlines(&w.cinfo, &row, 1);
    }
    jpeg_finish_compress(&w.cinfo);
    // The buffer and size are final only once jpeg_finish_compress has run, so the copy waits for
    // it.
    Bytes out(w.buffer, w.buffer + w.size);
    jpeg_destroy_compress(&w.cinfo);
    // Destroying the compressor doesn't release the memory destination's buffer, which came from
    // malloc.
    std::free(w.buffer);
    return out;
}

// Decodes with libjpeg alone, giving tests pixels to compare with. The result comes from malloc
// and the caller must free it; size may be null.
unsigned char* decodeJpegDirectly(const Bytes& file, size_t* size)
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
    // Grey files keep one byte a pixel and others are asked for as RGB. The choice has to fall
    // between reading the header and starting, since starting fixes output_components.
    if (cinfo.jpeg_color_space != JCS_GRAYSCALE)
    {
        cinfo.out_color_space = JCS_RGB;
    }
    jpeg_start_decompress(&cinfo);
    const size_t rowBytes = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
    const size_t bytes = rowBytes * cinfo.output_height;
    auto* pixels = static_cast<unsigned char*>(std::malloc(bytes));
    while (cinfo.output_scanline < cinfo.output_height)
    {
        JSAMPROW row = pixels + rowBytes * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (size != nullptr)
    {
        *size = bytes;
    }
    return pixels;
}

// Writes 8-bit interleaved samples with LZW; meant for 3 or 4 samples a pixel. Returns an empty
// buffer if the TIFF can't be opened.
Bytes encodeTiff(int width, int height, int samplesPerPixel, const Bytes& pixels)
{
    TiffMemory memory;
    TIFF* tif = TIFFClientOpen("fixture.tif", "w", &memory, tiffReadMemory, tiffWriteMemory, tiffSeekMemory,
                               tiffCloseMemory, tiffSizeMemory, tiffMapMemory, tiffUnmapMemory);
    if (!tif)
    {
        return {};
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samplesPerPixel);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // Puts the whole image in one strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
    if (samplesPerPixel == 4)
    {
        // Declares the fourth sample as alpha that is not multiplied into the colours.
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    const size_t rowBytes = static_cast<size_t>(width) * samplesPerPixel;
    for (int y = 0; y < height; ++y)
    {
        TIFFWriteScanline(tif, const_cast<unsigned char*>(pixels.data() + rowBytes * y),
                          static_cast<uint32_t>(y), 0);
    }
    // Closing writes out the pending strip and the directory through the callbacks, so memory.data
    // is complete only after this.
    TIFFClose(tif);
    return memory.data;
}

// Lossless, but libwebp's default settings may still change the colour of pixels whose alpha is 0.
Bytes encodeWebp(int width, int height, bool alpha, const Bytes& pixels)
{
    uint8_t* out = nullptr;
    const size_t size = alpha ? WebPEncodeLosslessRGBA(pixels.data(), width, height, width * 4, &out)
                              : WebPEncodeLosslessRGB(pixels.data(), width, height, width * 3, &out);
    // On failure the size is 0 and the pointer stays null, which gives an empty buffer.
    Bytes bytes(out, out + size);
    WebPFree(out);
    return bytes;
}

Bytes gzipOf(const Bytes& bytes)
{
    // Adding 16 to the window bits of 15 asks zlib for a gzip header and trailer.
    return deflateWith(bytes, 15 + 16);
}

// A 16-byte header followed by a zlib stream. Bytes 8 to 11 stay zero.
Bytes ktzOf(const Bytes& bytes)
{
    Bytes out(16, 0);
    std::memcpy(out.data(), "KTZ!", 4);
    putBig16(out, 4, 0);
    putBig16(out, 6, 2);
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i)
    {
        // The uncompressed length, high byte first: 300 is stored as 00 00 01 2C.
        out[12 + i] = static_cast<unsigned char>(length >> (8 * (3 - i)));
    }
    append(out, deflateWith(bytes, 15));
    return out;
}

// Height comes before width in this header, and the magic sits near its end, at 44. A negative
// declaredLength writes the real data size; zero or more is written as given, even if it disagrees
// with the data.
Bytes pvrV2(uint32_t pixelType, uint32_t width, uint32_t height, const Bytes& levelData,
            int64_t declaredLength)
{
    Bytes out(52, 0);
    put32(out, 0, 52);
    put32(out, 4, height);
    put32(out, 8, width);
    put32(out, 16, pixelType);
    put32(
        out, 20,
        static_cast<uint32_t>(declaredLength >= 0 ? declaredLength : static_cast<int64_t>(levelData.size())));
    std::memcpy(out.data() + 44, "PVR!", 4);
    put32(out, 48, 1);
    append(out, levelData);
    return out;
}

// The metadata goes between the 52-byte header and the levels, with its size in the last header
// field.
Bytes pvrV3(uint64_t pixelFormat, uint32_t width, uint32_t height, uint32_t mipmaps, const Bytes& levelData,
            uint32_t flags, const Bytes& metadata)
{
    Bytes out(52, 0);
    std::memcpy(out.data(), "PVR\x03", 4);
    put32(out, 4, flags);
    // The 64-bit format is split low word first. 0x000008080000616C becomes the characters l and a
    // with two zeros, then 8, 8, 0, 0: channel names followed by their bit counts.
    put32(out, 8, static_cast<uint32_t>(pixelFormat));
    put32(out, 12, static_cast<uint32_t>(pixelFormat >> 32));
    put32(out, 24, height);
    put32(out, 28, width);
    // One for depth, surfaces and faces: a single flat image.
    put32(out, 32, 1);
    put32(out, 36, 1);
    put32(out, 40, 1);
    put32(out, 44, mipmaps);
    put32(out, 48, static_cast<uint32_t>(metadata.size()));
    append(out, metadata);
    append(out, levelData);
    return out;
}

// Stores both the block-aligned size and the true size. A negative padded size is worked out by
// rounding up to a multiple of 4, so 6 gives (6 + 3) / 4 * 4 = 8; zero or more is written as
// given.
Bytes pkm(uint16_t width, uint16_t height, const Bytes& blocks, int paddedWidth, int paddedHeight,
          uint16_t dataType)
{
    Bytes out(16, 0);
    std::memcpy(out.data(), "PKM 10", 6);
    putBig16(out, 6, dataType);
    putBig16(out, 8, static_cast<uint32_t>(paddedWidth >= 0 ? paddedWidth : (width + 3) / 4 * 4));
    putBig16(out, 10, static_cast<uint32_t>(paddedHeight >= 0 ? paddedHeight : (height + 3) / 4 * 4));
    putBig16(out, 12, width);
    putBig16(out, 14, height);
    append(out, blocks);
    return out;
}

// 128 bytes are the 4-byte magic plus a 124-byte header, whose size field leaves out the magic.
// fourCC must have at least four characters.
Bytes dds(const char* fourCC, uint32_t width, uint32_t height, uint32_t mipmapCount, const Bytes& levelData)
{
    Bytes out(128, 0);
    std::memcpy(out.data(), "DDS ", 4);
    put32(out, 4, 124);
    put32(out, 12, height);
    put32(out, 16, width);
    put32(out, 28, mipmapCount);
    std::memcpy(out.data() + 84, fourCC, 4);
    append(out, levelData);
    return out;
}

// A KTX file. A levelCountOverride of zero or more replaces the declared level count, while the
// levels appended stay those passed in.
Bytes atc(uint32_t internalFormat, uint32_t width, uint32_t height, const std::vector<Bytes>& levels,
          uint32_t keyValueBytes, int32_t levelCountOverride)
{
    static const unsigned char kIdentifier[12] = {0xAB, 'K',  'T',  'X',  ' ',  '1',
                                                  '1',  0xBB, '\r', '\n', 0x1A, '\n'};
    // The header and the (zero) key-value bytes.
    Bytes out(64 + static_cast<size_t>(keyValueBytes), 0);
    std::memcpy(out.data(), kIdentifier, 12);
    // Stored as 01 02 03 04, which tells a reader that the file is little-endian.
    put32(out, 12, 0x04030201);
    put32(out, 28, internalFormat);
    put32(out, 36, width);
    put32(out, 40, height);
    put32(out, 56,
          static_cast<uint32_t>(levelCountOverride >= 0 ? levelCountOverride
                                                        : static_cast<int32_t>(levels.size())));
    put32(out, 60, keyValueBytes);
    for (const Bytes& level : levels)
    {
        // A 32-bit size precedes the data of each level. No padding is added, so level sizes
        // should be multiples of 4 to keep the alignment KTX expects.
        Bytes size(4);
        put32(size, 0, static_cast<uint32_t>(level.size()));
        append(out, size);
        append(out, level);
    }
    return out;
}

// After the 18-byte header come the id bytes, the colour map and then the pixels. The first two
// hold pattern bytes, so a reader that doesn't skip them gets wrong pixels.
Bytes tga(const TgaHeader& header, const Bytes& pixels)
{
    Bytes out(18, 0);
    out[0] = header.idLength;
    out[1] = header.colorMapLength > 0 ? 1 : 0;
    out[2] = header.type;
    put16(out, 5, header.colorMapLength);
    out[7] = header.colorMapEntryBits;
    put16(out, 12, header.width);
    put16(out, 14, header.height);
    out[16] = header.pixelDepth;
    out[17] = header.descriptor;
    append(out, patternBytes(header.idLength, 99));
    // Entry bits are rounded up to whole bytes: 15 bits take 2 bytes, 24 take 3.
    append(out, patternBytes(
                    static_cast<size_t>(header.colorMapLength) * ((header.colorMapEntryBits + 7) / 8), 98));
    append(out, pixels);
    return out;
}

// One 8-byte block covers 4 x 4 pixels, and partial blocks count whole: 6 x 6 needs 2 x 2 blocks,
// 32 bytes.
Bytes etc1Blocks(int width, int height, uint32_t seed)
{
    return patternBytes(static_cast<size_t>((width + 3) / 4) * ((height + 3) / 4) * 8, seed);
}

// One valid-looking sample for many formats and variants, in a fixed order; the compressed
// wrappers near the end refer back to the first entry.
std::vector<Seed> imageSeeds()
{
    std::vector<Seed> seeds;
    const int w = 12;
    const int h = 10;
    const Bytes rgba = rgbaPattern(w, h, 3, false);
    const Bytes rgb = dropAlpha(rgbaPattern(w, h, 4, true));
    const Bytes grey = patternBytes(static_cast<size_t>(w) * h, 5);

    seeds.push_back({"rgba.png", encodeRgbaPng(w, h, rgba)});
    seeds.push_back({"rgb.png", encodePng(w, h, PNG_COLOR_TYPE_RGB, 8, rgb)});
    seeds.push_back({"grey.png", encodePng(w, h, PNG_COLOR_TYPE_GRAY, 8, grey)});
    seeds.push_back(
        {"grey-alpha.png", encodePng(w, h, PNG_COLOR_TYPE_GRAY_ALPHA, 8, patternBytes(w * h * 2, 6))});
    // Three 16-bit samples make 6 bytes a pixel.
    seeds.push_back({"rgb16.png", encodePng(w, h, PNG_COLOR_TYPE_RGB, 16, patternBytes(w * h * 6, 7))});
    // Sixteen 1-bit pixels fill exactly 2 bytes, so rows need no padding bits.
    seeds.push_back({"grey1.png", encodePng(16, h, PNG_COLOR_TYPE_GRAY, 1, patternBytes(2 * h, 8))});
    {
        PngExtras extras;
        extras.palette = patternBytes(16 * 3, 9);
        // Covers the first four of the 16 palette entries; the remaining ones are opaque.
        extras.transparency = {0, 128, 255, 40};
        Bytes indices(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < indices.size(); ++i)
        {
            // Keeps each index inside the 16-entry palette.
            indices[i] = static_cast<unsigned char>(i % 16);
        }
        seeds.push_back({"palette-trns.png", encodePng(w, h, PNG_COLOR_TYPE_PALETTE, 8, indices, extras)});
    }
    {
        PngExtras extras;
        extras.interlaced = true;
        seeds.push_back({"interlaced.png", encodePng(w, h, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba, extras)});
    }
    seeds.push_back({"rgb.jpg", encodeJpeg(w, h, 3, rgb)});
    seeds.push_back({"grey.jpg", encodeJpeg(w, h, 1, grey)});
    seeds.push_back({"rgba.tif", encodeTiff(w, h, 4, rgba)});
    seeds.push_back({"rgb.tif", encodeTiff(w, h, 3, rgb)});
    seeds.push_back({"rgba.webp", encodeWebp(w, h, true, rgba)});
    seeds.push_back({"rgb.webp", encodeWebp(w, h, false, rgb)});

    // PVR version 2: RGBA8888 8 x 8 with its 4 levels, and PVRTC 4 bpp.
    seeds.push_back({"rgba-mips.pvr", pvrV2(0x12, 8, 8, patternBytes((64 + 16 + 4 + 1) * 4, 10))});
    // 64 pixels at 4 bits are 32 bytes.
    seeds.push_back({"pvrtc4.pvr", pvrV2(0x19, 8, 8, patternBytes(32, 11))});
    // PVR version 3: ETC1 16 x 16 with 3 levels, PVRTC 2 bpp, and AI88.
    seeds.push_back({"etc1-mips.pvr", pvrV3(6, 16, 16, 3, patternBytes(128 + 32 + 8, 12))});
    // 16 x 8 pixels at 2 bits are also 32 bytes.
    seeds.push_back({"pvrtc2.pvr", pvrV3(1, 16, 8, 1, patternBytes(32, 13), 2)});
    seeds.push_back({"ai88.pvr", pvrV3(0x000008080000616CULL, 4, 4, 1, patternBytes(32, 14))});
    seeds.push_back({"etc1.pkm", pkm(6, 6, etc1Blocks(6, 6))});
    // 8 x 8 takes four 8-byte blocks; the 4 x 4, 2 x 2 and 1 x 1 levels still take one whole block
    // apiece.
    seeds.push_back({"dxt1.dds", dds("DXT1", 8, 8, 4, patternBytes(32 + 8 + 8 + 8, 15))});
    // 6 x 5 rounds up to 2 x 2 blocks of 16 bytes, 64 in total.
    seeds.push_back({"dxt3.dds", dds("DXT3", 6, 5, 1, patternBytes(64, 16))});
    // Declares a mipmap count of 0 although the data of one level follows.
    seeds.push_back({"dxt5.dds", dds("DXT5", 4, 4, 0, patternBytes(16, 17))});
    // Two 8-byte blocks for 8 x 4, then one for the 4 x 2 level.
    seeds.push_back({"atc-rgb.ktx", atc(0x8C92, 8, 4, {patternBytes(16, 18), patternBytes(8, 19)})});
    // Eight key-value bytes stand between the header and the first level.
    seeds.push_back({"atc-explicit.ktx", atc(0x8C93, 4, 4, {patternBytes(16, 20)}, 8)});
    // 5 x 3 rounds up to 2 x 1 blocks of 16 bytes.
    seeds.push_back({"atc-interpolated.ktx", atc(0x87EE, 5, 3, {patternBytes(32, 21)})});
    for (const Seed& t : tgaSeeds())
    {
        seeds.push_back(t);
    }
    // Compressed wrappers around a few of them.
    seeds.push_back({"rgba.png.gz", gzipOf(seeds[0].second)});
    // Relies on rgba.png staying the first entry pushed, as does the gzip sample.
    seeds.push_back({"rgba.png.ktz", ktzOf(seeds[0].second)});
    seeds.push_back({"etc1.pkm.ktz", ktzOf(pkm(6, 6, etc1Blocks(6, 6)))});
    seeds.push_back({"dxt1.dds.gz", gzipOf(dds("DXT1", 8, 8, 1, patternBytes(32, 15)))});
    return seeds;
}

// Samples of 5 x 3, so 15 pixels. Type 2 is plain true colour, 3 is plain grey and 10 is
// run-length true colour.
std::vector<Seed> tgaSeeds()
{
    std::vector<Seed> seeds;
    const uint16_t w = 5;
    const uint16_t h = 3;
    seeds.push_back({"rgba.tga", tga({2, w, h, 32, 8}, patternBytes(w * h * 4, 30))});
    seeds.push_back({"rgb.tga", tga({2, w, h, 24, 0}, patternBytes(w * h * 3, 31))});
    seeds.push_back({"argb1555.tga", tga({2, w, h, 16, 1}, patternBytes(w * h * 2, 32))});
    seeds.push_back({"grey.tga", tga({3, w, h, 8, 0}, patternBytes(w * h, 33))});
    // Descriptor bit 0x20 puts the first row at the top; without it, TGA rows start at the bottom.
    seeds.push_back({"flipped.tga", tga({2, w, h, 24, 0x20}, patternBytes(w * h * 3, 34))});
    {
        TgaHeader header{2, w, h, 32, 8, 7, 4, 24};
        // Non-zero id and colour map fields move the pixels beyond byte 18, even though a
        // true-colour image doesn't use the map.
        seeds.push_back({"id-colormap.tga", tga(header, patternBytes(w * h * 4, 35))});
    }
    // Run-length: a run of 4 pixels, a raw packet of 3, a run of 8.
    Bytes rle = {0x83, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x87, 13, 14, 15};
    // The low seven bits of a packet byte hold the count less one, and the top bit marks a run:
    // 0x83 is 4, 0x02 is 3 raw and 0x87 is 8, together 15. Packets cross row ends, since rows have
    // 5 pixels.
    seeds.push_back({"rle.tga", tga({10, w, h, 24, 0}, rle)});
    Bytes rle32 = {0x8E, 1, 2, 3, 4};
    // 0x8E is a run of 14 + 1 = 15, so one packet fills the whole image.
    seeds.push_back({"rle32.tga", tga({10, w, h, 32, 8}, rle32)});
    return seeds;
}

// Nine-patch images, whose one-pixel border carries the stretch markers on the top row and left
// column.
std::vector<Seed> ninePatchSeeds()
{
    std::vector<Seed> seeds;
    // A 12 x 8 image: transparent border except markers at x 3..6 on the top row and y 2..4 on the
    // left column; the inside is opaque.
    auto ninePatch = [](int w, int h, int x0, int x1, int y0, int y1)
    {
        Bytes rgba(static_cast<size_t>(w) * h * 4, 0);
        // Starts at 1 and stops before the last row, which leaves the border transparent; the
        // columns do the same.
        for (int y = 1; y < h - 1; ++y)
        {
            for (int x = 1; x < w - 1; ++x)
            {
                unsigned char* p = rgba.data() + (static_cast<size_t>(y) * w + x) * 4;
                p[0] = 200;
                p[1] = 100;
                p[2] = 50;
                p[3] = 255;
            }
        }
        // The end is exclusive: 3 and 7 mark columns 3 to 6. Markers are opaque black, as just the
        // alpha byte is changed from zero.
        for (int x = x0; x < x1; ++x)
        {
            rgba[static_cast<size_t>(x) * 4 + 3] = 255;
        }
        for (int y = y0; y < y1; ++y)
        {
            rgba[static_cast<size_t>(y) * w * 4 + 3] = 255;
        }
        return rgba;
    };
    seeds.push_back({"button.9.png", encodeRgbaPng(12, 8, ninePatch(12, 8, 3, 7, 2, 5))});
    // These markers run through the last column and the last row, right into the border's corners.
    seeds.push_back({"to-the-edge.9.png", encodeRgbaPng(10, 10, ninePatch(10, 10, 4, 10, 1, 10))});
    {
        // Grey with alpha: markers read from the alpha byte of each pair.
        Bytes ga(9 * 6 * 2, 0);
        // Marks columns 2 to 4 on the top row; with 2 bytes a pixel, the alpha is the odd byte.
        // The inside stays transparent here, unlike in the RGBA samples.
        for (int x = 2; x < 5; ++x)
        {
            ga[static_cast<size_t>(x) * 2 + 1] = 255;
        }
        for (int y = 1; y < 4; ++y)
        {
            ga[static_cast<size_t>(y) * 9 * 2 + 1] = 255;
        }
        seeds.push_back({"grey-alpha.9.png", encodePng(9, 6, PNG_COLOR_TYPE_GRAY_ALPHA, 8, ga)});
    }
    return seeds;
}
} // namespace kite::test
