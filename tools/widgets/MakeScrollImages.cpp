// kite_scroll_images OUT.cpp: the scroll widgets' built-in pictures as base64 PNG text in a C++ source
// file the engine builds in. The scroll bar's end is a 12 x 6 palette PNG with transparency, the upper
// half of a white disc of diameter 12 (flat side down); its body is a 12 x 1 palette PNG of opaque white;
// the page indicator's dot is a 32 x 32 grey-and-alpha PNG of a white disc. Edges are anti-aliased by
// counting 16 x 16 samples a pixel, so the same program always writes the same bytes.
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr int kSamples = 16;

// Share of the pixel (x, y) (rows from the top) inside the circle about (cx, cy) of radius r, 0 to 255.
int coverage(int x, int y, double cx, double cy, double r)
{
    int inside = 0;
    for (int sy = 0; sy < kSamples; ++sy)
    {
        for (int sx = 0; sx < kSamples; ++sx)
        {
            const double px = x + (sx + 0.5) / kSamples;
            const double py = y + (sy + 0.5) / kSamples;
            if ((px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r)
            {
                ++inside;
            }
        }
    }
    return (inside * 255 + kSamples * kSamples / 2) / (kSamples * kSamples);
}

struct PngWriter
{
    std::vector<unsigned char> bytes;

    static void write(png_structp png, png_bytep data, png_size_t length)
    {
        auto* self = static_cast<PngWriter*>(png_get_io_ptr(png));
        self->bytes.insert(self->bytes.end(), data, data + length);
    }
    static void flush(png_structp) {}
};

// Rows of one byte a pixel: palette indices, or grey-alpha pairs when `greyAlpha` (two bytes a pixel).
std::vector<unsigned char> encode(int width, int height, const std::vector<unsigned char>& rows,
                                  bool greyAlpha, const std::vector<png_color>& palette,
                                  const std::vector<png_byte>& alphas)
{
    PngWriter out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, &PngWriter::write, &PngWriter::flush);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, width, height, 8, greyAlpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!greyAlpha)
    {
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        bool anyTransparent = false;
        for (png_byte alpha : alphas)
        {
            anyTransparent = anyTransparent || alpha != 255;
        }
        if (anyTransparent)
        {
            png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
        }
    }
    png_write_info(png, info);
    const size_t stride = static_cast<size_t>(width) * (greyAlpha ? 2 : 1);
    for (int y = 0; y < height; ++y)
    {
        png_write_row(png, rows.data() + stride * y);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out.bytes;
}

// A white picture whose pixels' alphas are given: a palette of white at each alpha that occurs, in
// increasing order.
std::vector<unsigned char> whitePalettePng(int width, int height, const std::vector<int>& alpha)
{
    std::map<int, int> indexOf;
    for (int a : alpha)
    {
        indexOf[a] = 0;
    }
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    for (auto& [a, index] : indexOf)
    {
        index = static_cast<int>(palette.size());
        palette.push_back(png_color{255, 255, 255});
        alphas.push_back(static_cast<png_byte>(a));
    }
    std::vector<unsigned char> rows;
    for (int a : alpha)
    {
        rows.push_back(static_cast<unsigned char>(indexOf[a]));
    }
    return encode(width, height, rows, false, palette, alphas);
}

std::string base64(const std::vector<unsigned char>& data)
{
    static const char* const table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < data.size(); i += 3)
    {
        const unsigned value = (data[i] << 16) | ((i + 1 < data.size() ? data[i + 1] : 0) << 8) |
                               (i + 2 < data.size() ? data[i + 2] : 0);
        text += table[(value >> 18) & 63];
        text += table[(value >> 12) & 63];
        text += i + 1 < data.size() ? table[(value >> 6) & 63] : '=';
        text += i + 2 < data.size() ? table[value & 63] : '=';
    }
    return text;
}

void writeConstant(std::ostream& out, const char* name, const std::vector<unsigned char>& png)
{
    const std::string text = base64(png);
    out << "const char* const " << name << " =\n";
    for (size_t i = 0; i < text.size(); i += 96)
    {
        out << "    \"" << text.substr(i, 96) << "\"" << (i + 96 >= text.size() ? ";\n" : "\n");
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: kite_scroll_images OUT.cpp\n";
        return 2;
    }

    std::vector<int> halfCircle;
    for (int y = 0; y < 6; ++y)
    {
        for (int x = 0; x < 12; ++x)
        {
            halfCircle.push_back(coverage(x, y, 6.0, 6.0, 6.0));
        }
    }
    const std::vector<int> body(12, 255);
    std::vector<unsigned char> dotRows;
    for (int y = 0; y < 32; ++y)
    {
        for (int x = 0; x < 32; ++x)
        {
            dotRows.push_back(255);
            dotRows.push_back(static_cast<unsigned char>(coverage(x, y, 16.0, 16.0, 16.0)));
        }
    }

    const auto halfCirclePng = whitePalettePng(12, 6, halfCircle);
    const auto bodyPng = whitePalettePng(12, 1, body);
    const auto dotPng = encode(32, 32, dotRows, true, {}, {});
    if (halfCirclePng.empty() || bodyPng.empty() || dotPng.empty())
    {
        std::cerr << "kite_scroll_images: PNG encoding failed\n";
        return 1;
    }

    std::ofstream out(argv[1], std::ios::binary);
    out << "// The scroll widgets' built-in pictures, written by tools/widgets/MakeScrollImages.cpp (do not\n"
           "// edit): PNG files as base64 text.\n"
           "#include \"kite/widgets/ScrollImages.h\"\n\n"
           "namespace kite::ui\n{\n";
    writeConstant(out, "kScrollBarHalfCircleImage", halfCirclePng);
    out << "\n";
    writeConstant(out, "kScrollBarBodyImage", bodyPng);
    out << "\n";
    writeConstant(out, "kPageIndicatorDotImage", dotPng);
    out << "} // namespace kite::ui\n";
    out.close();
    if (!out)
    {
        std::cerr << "kite_scroll_images: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
