// kite_extract_emoji FONT LEVELS_JSON OUT_DIR: writes the colour bitmap of every picture the question list
// names ("1f988.png" is code point U+1F988) as an RGBA PNG, at the font's own bitmap size.
#include "tools/common/RgbaImage.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

namespace
{
using kite::tools::RgbaImage;

// Adds to a set, so a picture named by several questions is handled once. Questions without an
// "images" array and entries that are not strings are skipped silently; only an unreadable file or
// a root that is not an array fails.
bool collectNames(const std::string& path, std::set<std::string>& names)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    rapidjson::Document document;
    // Iterative: a deeply nested file cannot overflow the stack.
    document.Parse<rapidjson::kParseIterativeFlag>(text.str().c_str());
    if (!in || document.HasParseError() || !document.IsArray())
    {
        std::cerr << "cannot read the question list " << path << "\n";
        return false;
    }
    for (const auto& question : document.GetArray())
    {
        if (!question.IsObject() || !question.HasMember("images") || !question["images"].IsArray())
            continue;
        for (const auto& image : question["images"].GetArray())
            if (image.IsString())
                names.insert(image.GetString());
    }
    return true;
}

// FreeType hands colour glyphs over as premultiplied BGRA; PNG wants straight RGBA.
RgbaImage toStraightRgba(const FT_Bitmap& bitmap)
{
    RgbaImage image(static_cast<int>(bitmap.width), static_cast<int>(bitmap.rows));
    for (int y = 0; y < image.height; ++y)
    {
        // The pitch is the distance in bytes between rows and may be more than width * 4, so each
        // row start is computed from it.
        const uint8_t* src = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        for (int x = 0; x < image.width; ++x, src += 4)
        {
            uint8_t* dst = image.at(x, y);
            const unsigned a = src[3];
            // Divides the alpha back out, with a / 2 added for rounding: c = 64 at a = 128 gives
            // (16320 + 64) / 128 = 128. Alpha 0 gives 0 instead of a division by zero, and a
            // colour above its alpha is capped at 255.
            auto straight = [a](unsigned c) { return a == 0 ? 0u : std::min(255u, (c * 255u + a / 2) / a); };
            dst[0] = static_cast<uint8_t>(straight(src[2]));
            dst[1] = static_cast<uint8_t>(straight(src[1]));
            dst[2] = static_cast<uint8_t>(straight(src[0]));
            dst[3] = static_cast<uint8_t>(a);
        }
    }
    return image;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: kite_extract_emoji FONT LEVELS_JSON OUT_DIR\n";
        return 2;
    }
    std::set<std::string> names;
    if (!collectNames(argv[2], names))
        return 1;

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &face) != 0)
    {
        std::cerr << "cannot open the font " << argv[1] << "\n";
        return 1;
    }
    // A bitmap-only colour font: take its one strike rather than scaling.
    if (!FT_HAS_FIXED_SIZES(face) || FT_Select_Size(face, 0) != 0)
    {
        std::cerr << argv[1] << " has no bitmap strike\n";
        return 1;
    }

    int failures = 0;
    for (const std::string& name : names)
    {
        char* end = nullptr;
        const unsigned long codePoint = std::strtoul(name.c_str(), &end, 16);
        // strtoul stops at the first character that is not a hex digit, and what is left must be
        // exactly ".png". "1f988.png" passes, while a name with a dash between two codes does not.
        // Glyph 0 also means that the font lacks the character, so one check serves both.
        const FT_UInt glyph = (end && std::string(end) == ".png") ? FT_Get_Char_Index(face, codePoint) : 0;
        // The order matters: the slot holds this glyph's bitmap only once loading has succeeded.
        // toStraightRgba reads four bytes a pixel, so other pixel modes must not get through.
        if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_COLOR) != 0 ||
            face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_BGRA)
        {
            std::cerr << "no colour glyph for " << name << "\n";
            ++failures;
            continue;
        }
        std::string error;
        // The pixels are converted and written before the next round, because the following
        // FT_Load_Glyph reuses the same slot.
        if (!kite::tools::writePng(std::string(argv[3]) + "/" + name, toStraightRgba(face->glyph->bitmap),
                                   &error))
        {
            std::cerr << error << "\n";
            ++failures;
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    // A name fails at most once, as a missing glyph skips the writing, so the difference cannot
    // drop below zero.
    std::cout << "emoji: " << names.size() - failures << " pictures\n";
    return failures == 0 ? 0 : 1;
}
