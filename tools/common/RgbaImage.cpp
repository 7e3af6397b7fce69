// PNG reading and writing for the resource tools.
#include "tools/common/RgbaImage.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

namespace kite::tools
{
namespace
{
// Closes the file on every way out of the functions below. unique_ptr does not call its deleter
// for null, so a failed open never reaches fclose.
struct FileCloser
{
    void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The error pointer is optional, so null simply drops the text.
void setError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}
} // namespace

bool readPng(const std::string& path, RgbaImage& image, std::string* error)
{
    File file(fopen(path.c_str(), "rb"));
    if (!file)
    {
        setError(error, "cannot open " + path);
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        setError(error, "out of memory");
        return false;
    }
    // Declared before setjmp, so that a jump back does not skip its construction and the return
    // still frees it.
    std::vector<png_bytep> rows;
    // No error handlers were given, so libpng reports failures in the calls below by jumping back
    // here with a nonzero value.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        setError(error, "not a readable PNG: " + path);
        return false;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    // Brings every form to four bytes a pixel: palette, low-bit grey and transparency chunks are
    // expanded, 16-bit samples cut to 8, grey spread to RGB, and an opaque 255 added where there
    // is no alpha.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // Has to follow the transforms and come before the rows are read, so that libpng's row layout
    // matches the image.
    png_read_update_info(png, info);
    image = RgbaImage(static_cast<int>(png_get_image_width(png, info)),
                      static_cast<int>(png_get_image_height(png, info)));
    // The row pointers lead into the image's own pixels, so they may be taken only after the image
    // has its final size.
    rows.resize(image.height);
    for (int y = 0; y < image.height; ++y)
        rows[y] = image.at(0, y);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool writePng(const std::string& path, const RgbaImage& image, std::string* error)
{
    File file(fopen(path.c_str(), "wb"));
    if (!file)
    {
        setError(error, "cannot write " + path);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info)
    {
        png_destroy_write_struct(&png, nullptr);
        setError(error, "out of memory");
        return false;
    }
    std::vector<png_const_bytep> rows(image.height);
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        setError(error, "PNG encoding failed: " + path);
        return false;
    }
    png_init_io(png, file.get());
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
        rows[y] = image.at(0, y);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may fail to reach the disk only now. The deleter ignores the result of
    // fclose, so this flush is where a full disk is noticed.
    if (fflush(file.get()) != 0)
    {
        setError(error, "cannot write " + path);
        return false;
    }
    return true;
}
} // namespace kite::tools
