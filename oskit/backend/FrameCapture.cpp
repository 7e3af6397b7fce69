// Read-back and PNG writing of presented frames.
#include "oskit/backend/FrameCapture.h"

#include <GLES3/gl3.h>
#include <png.h>

#include <algorithm>
#include <cstring>

namespace oskit
{
// Turns a framebuffer's contents into a top-row-first RGBA8 image and saves such an image as a
// PNG. read() sets the width and height only once the pixels are in, so a size of zero or less
// gives back an empty frame, which writePNG() reports as an error instead of writing a file.
CapturedFrame CapturedFrame::read(unsigned framebuffer, int width, int height)
{
    CapturedFrame frame;
    if (width <= 0 || height <= 0)
    {
        return frame;
    }
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    frame.pixels.resize(rowBytes * static_cast<size_t>(height));
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    // With an alignment of 8, a 3-pixel row would be padded from 12 to 16 bytes and overrun the
    // buffer, so rows are packed tightly here and the previous setting is restored after the read.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame.pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    // GL's first row is the bottom one: the rows are swapped in place, top for bottom.
    std::uint8_t* first = frame.pixels.data();
    std::uint8_t* last = first + static_cast<size_t>(height - 1) * rowBytes;
    // At height 5 this swaps rows 0 and 4, then 1 and 3, and stops with both pointers on row 2,
    // which stays put.
    for (; first < last; first += rowBytes, last -= rowBytes)
    {
        std::swap_ranges(first, first + rowBytes, last);
    }
    frame.width = width;
    frame.height = height;
    return frame;
}

bool CapturedFrame::writePNG(const std::string& path, std::string* error) const
{
    if (empty())
    {
        if (error != nullptr)
        {
            *error = "no frame was kept";
        }
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr))
    {
        if (error != nullptr)
        {
            *error = "cannot write " + path + ": " + image.message;
        }
        png_image_free(&image);
        return false;
    }
    return true;
}
} // namespace oskit
