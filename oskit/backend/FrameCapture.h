// A frame read back from a framebuffer (RGBA8, top row first) and written as a PNG: what backends keep
// of presented frames for tests and captures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oskit
{
struct CapturedFrame
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    bool empty() const { return pixels.empty(); }
    // Reads the framebuffer's colour attachment (the current context's); binds it for reading.
    static CapturedFrame read(unsigned framebuffer, int width, int height);
    // False with a reason when the frame is empty or the file cannot be written.
    bool writePNG(const std::string& path, std::string* error) const;
};
} // namespace oskit
