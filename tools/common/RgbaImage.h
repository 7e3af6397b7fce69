// An 8-bit RGBA picture in memory, read from and written to PNG with libpng. The writer always stores
// colour type RGBA at 8 bits with no time or text chunks, so the same pixels give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kite::tools
{
struct RgbaImage
{
    int width = 0;
    int height = 0;
    // Rows top to bottom, 4 bytes a pixel, straight (not premultiplied) alpha.
    std::vector<uint8_t> pixels;

    RgbaImage() = default;
    RgbaImage(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4, 0) {}

    uint8_t* at(int x, int y) { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
    const uint8_t* at(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Any PNG libpng reads, expanded to 8-bit RGBA. False with a reason on failure.
bool readPng(const std::string& path, RgbaImage& image, std::string* error = nullptr);
// Writes 8-bit RGBA, best compression. False with a reason on failure.
bool writePng(const std::string& path, const RgbaImage& image, std::string* error = nullptr);
} // namespace kite::tools
