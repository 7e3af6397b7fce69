// kite_contact_sheet RESOURCES_DIR FONT OUT.png: one picture of every sheet frame and loose image, each
// shrunk to fit its cell over a checkerboard and labelled with its name and pixel size, for review.
#include "tools/common/RgbaImage.h"

#include "oskit/foundation/NSPropertyListSerialization.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace
{
using kite::tools::RgbaImage;
namespace fs = std::filesystem;

// Collects labelled pictures into one list, paints them into a grid and writes the grid as a PNG.
// main runs loadSheets before loadImages, so frames cropped from sheets come ahead of loose files,
// and it opens the font only once both have succeeded. An entry's index alone decides its cell.
// There the picture is reduced by shrinkToFit and laid over a checkerboard through blend, which
// drawText also uses, passing glyph coverage as an extra alpha.
constexpr int kColumns = 8;
constexpr int kBox = 256;
constexpr int kMargin = 12;
constexpr int kLabel = 44;
// A cell is the distance from one entry to the next, 268 across and 312 down. It includes the gap
// on its right and bottom, so main adds one more margin for the left and top.
constexpr int kCellW = kBox + kMargin;
constexpr int kCellH = kBox + kMargin + kLabel;

struct Entry
{
    std::string label;
    RgbaImage image;
};

// Collects runs of digits and treats any other character as a separator: "{{2,2},{30,40}}" gives
// 2, 2, 30, 40. A decimal point splits a number in two, which the caller notices by the count.
std::vector<int> parseInts(const std::string& text)
{
    std::vector<int> values;
    int current = 0;
    bool inNumber = false;
    for (char c : text)
    {
        if (c >= '0' && c <= '9')
        {
            current = current * 10 + (c - '0');
            inNumber = true;
        }
        else if (inNumber)
        {
            values.push_back(current);
            current = 0;
            inNumber = false;
        }
    }
    // Text that ends in a digit has no separator after it to store the last number.
    if (inNumber)
        values.push_back(current);
    return values;
}

// The rectangle must lie inside src, as nothing is checked here; loadSheets tests it before
// calling. A row is copied as w pixels of four bytes.
RgbaImage crop(const RgbaImage& src, int x, int y, int w, int h)
{
    RgbaImage out(w, h);
    for (int row = 0; row < h; ++row)
        std::copy_n(src.at(x, y + row), static_cast<size_t>(w) * 4, out.at(0, row));
    return out;
}

// Box-filter reduction with alpha weighting, so transparent edges do not darken.
RgbaImage shrinkToFit(const RgbaImage& src, int box)
{
    // The cap at 1 means small pictures are never enlarged. A 512 x 128 picture in a 256 box gets
    // scale 0.5 and becomes 256 x 64.
    const double scale = std::min(1.0, static_cast<double>(box) / std::max(src.width, src.height));
    if (scale >= 1.0)
        return src;
    // A thin strip would otherwise vanish: 2000 x 3 has scale 0.128, and 3 * 0.128 truncates to 0.
    const int w = std::max(1, static_cast<int>(src.width * scale));
    const int h = std::max(1, static_cast<int>(src.height * scale));
    RgbaImage out(w, h);
    for (int y = 0; y < h; ++y)
    {
        // Neighbouring output rows share a boundary, so no source row is skipped or used twice.
        // Going from 600 rows to 256, rows 0, 1 and 2 cover source rows 0-1, 2-3 and 4-6.
        const int y0 = y * src.height / h;
        const int y1 = std::max(y0 + 1, (y + 1) * src.height / h);
        for (int x = 0; x < w; ++x)
        {
            const int x0 = x * src.width / w;
            const int x1 = std::max(x0 + 1, (x + 1) * src.width / w);
            double sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                {
                    const uint8_t* p = src.at(sx, sy);
                    for (int c = 0; c < 3; ++c)
                        sum[c] += p[c] * p[3];
                    sum[3] += p[3];
                }
            uint8_t* d = out.at(x, y);
            const int n = (x1 - x0) * (y1 - y0);
            // Colour is divided by the summed alpha, but alpha by the pixel count. An opaque red
            // pixel averaged with a transparent one stays full red at alpha 128. A fully
            // transparent block has no weight to divide by and becomes black.
            for (int c = 0; c < 3; ++c)
                d[c] = sum[3] > 0 ? static_cast<uint8_t>(sum[c] / sum[3] + 0.5) : 0;
            d[3] = static_cast<uint8_t>(sum[3] / n + 0.5);
        }
    }
    return out;
}

// Draws one pixel over an opaque destination, with coverage scaling the source alpha. Pixels
// outside dst are dropped, so callers may draw past an edge without clipping first.
void blend(RgbaImage& dst, int x, int y, const uint8_t* rgba, unsigned coverage = 255)
{
    if (x < 0 || y < 0 || x >= dst.width || y >= dst.height)
        return;
    uint8_t* d = dst.at(x, y);
    const unsigned a = rgba[3] * coverage / 255;
    // The weights a and 255 - a add up to 255, so the result stays within a byte, and 127 rounds
    // the division. Ink 30 over 250 at a = 128 gives 35717 / 255 = 140.
    for (int c = 0; c < 3; ++c)
        d[c] = static_cast<uint8_t>((rgba[c] * a + d[c] * (255 - a) + 127) / 255);
    d[3] = 255;
}

void drawText(RgbaImage& dst, FT_Face face, const std::string& text, int x, int baseline)
{
    const uint8_t ink[4] = {30, 30, 30, 255};
    for (char c : text)
    {
        // The cast keeps bytes above 127 from turning into negative codes. A glyph that fails to
        // load is left out and does not move the pen.
        if (FT_Load_Char(face, static_cast<unsigned char>(c), FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot g = face->glyph;
        // bitmap_top counts upwards from the baseline while y grows downwards, hence the
        // subtraction below. Rows are stepped by pitch because it can be larger than the width.
        for (unsigned row = 0; row < g->bitmap.rows; ++row)
            for (unsigned col = 0; col < g->bitmap.width; ++col)
                blend(dst, x + g->bitmap_left + static_cast<int>(col),
                      baseline - g->bitmap_top + static_cast<int>(row), ink,
                      g->bitmap.buffer[row * g->bitmap.pitch + col]);
        // The advance is in 1/64 pixel units, so 576 moves the pen 9 pixels.
        x += static_cast<int>(g->advance.x >> 6);
    }
}

bool loadSheets(const fs::path& dir, std::vector<Entry>& entries)
{
    std::vector<fs::path> plists;
    for (const auto& file : fs::directory_iterator(dir))
        if (file.path().extension() == ".plist")
            plists.push_back(file.path());
    // Directory iteration has no fixed order; sorting keeps the grid the same from run to run.
    std::sort(plists.begin(), plists.end());
    for (const fs::path& plist : plists)
    {
        RgbaImage sheet;
        fs::path texture = plist;
        texture.replace_extension(".png");
        std::string error;
        const auto root =
            oskit::NSPropertyListSerialization::propertyListWithContentsOfFile(plist.string(), &error);
        // When the list fails to load, the texture is not read, so the error printed belongs to
        // the step that failed.
        if (!root || !kite::tools::readPng(texture.string(), sheet, &error))
        {
            std::cerr << plist << ": " << error << "\n";
            return false;
        }
        const oskit::NSObject* frames = root->objectForKey("frames");
        if (!frames || !frames->isDictionary())
            return false;
        for (const auto& [name, frame] : frames->dictionary())
        {
            const oskit::NSObject* rect = frame.objectForKey("frame");
            const std::vector<int> r = rect ? parseInts(rect->string()) : std::vector<int>{};
            // The count is tested before r is indexed, and the bounds tests meet the precondition
            // of crop.
            if (r.size() != 4 || r[0] + r[2] > sheet.width || r[1] + r[3] > sheet.height)
            {
                std::cerr << plist << ": bad frame " << name << "\n";
                return false;
            }
            entries.push_back({plist.stem().string() + "/" + name, crop(sheet, r[0], r[1], r[2], r[3])});
        }
    }
    return true;
}

bool loadImages(const fs::path& dir, std::vector<Entry>& entries)
{
    std::vector<fs::path> files;
    for (const auto& file : fs::directory_iterator(dir))
        if (file.path().extension() == ".png")
            files.push_back(file.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files)
    {
        Entry entry{file.filename().string(), {}};
        std::string error;
        if (!kite::tools::readPng(file.string(), entry.image, &error))
        {
            std::cerr << error << "\n";
            return false;
        }
        entries.push_back(std::move(entry));
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: kite_contact_sheet RESOURCES_DIR FONT OUT.png\n";
        return 2;
    }
    const fs::path resources = argv[1];
    std::vector<Entry> entries;
    if (!loadSheets(resources / "sprite_frames", entries) || !loadImages(resources / "textures", entries))
        return 1;

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // The order matters: the face needs the library, and the size needs the face. Width 0 means
    // the same as the 15-pixel height.
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[2], 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, 15) != 0)
    {
        std::cerr << "cannot open the font " << argv[2] << "\n";
        return 1;
    }

    // Rounds up, so a partly filled last row gets its space: 17 entries give (17 + 7) / 8 = 3
    // rows.
    const int rows = static_cast<int>((entries.size() + kColumns - 1) / kColumns);
    RgbaImage sheet(kColumns * kCellW + kMargin, rows * kCellH + kMargin);
    for (int y = 0; y < sheet.height; ++y)
        for (int x = 0; x < sheet.width; ++x)
        {
            uint8_t* p = sheet.at(x, y);
            p[0] = p[1] = p[2] = 250;
            p[3] = 255;
        }
    for (size_t i = 0; i < entries.size(); ++i)
    {
        // Entry 9 falls in column 1 of row 1, so cx = 12 + 268 = 280 and cy = 12 + 312 = 324.
        const int cx = kMargin + static_cast<int>(i % kColumns) * kCellW;
        const int cy = kMargin + static_cast<int>(i / kColumns) * kCellH;
        for (int y = 0; y < kBox; ++y)
            for (int x = 0; x < kBox; ++x)
            {
                // Squares are 16 pixels wide: at x = 20, y = 5 the sum is 1 + 0, which is odd, so
                // the shade is 120.
                const uint8_t v = ((x / 16 + y / 16) % 2) ? 120 : 150;
                const uint8_t grey[4] = {v, v, v, 255};
                blend(sheet, cx + x, cy + y, grey);
            }
        const RgbaImage small = shrinkToFit(entries[i].image, kBox);
        const int ox = cx + (kBox - small.width) / 2;
        const int oy = cy + (kBox - small.height) / 2;
        for (int y = 0; y < small.height; ++y)
            for (int x = 0; x < small.width; ++x)
                blend(sheet, ox + x, oy + y, small.at(x, y));
        drawText(sheet, face, entries[i].label, cx, cy + kBox + 18);
        // Prints the size from the entry, not from the shrunken copy.
        drawText(sheet, face,
                 std::to_string(entries[i].image.width) + " x " + std::to_string(entries[i].image.height) +
                     " px",
                 cx, cy + kBox + 36);
    }
    // The face goes first, since closing the library also releases its faces.
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    std::string error;
    if (!kite::tools::writePng(argv[3], sheet, &error))
    {
        std::cerr << error << "\n";
        return 1;
    }
    std::cout << "contact sheet: " << entries.size() << " pictures\n";
    return 0;
}
