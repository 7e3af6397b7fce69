// Glyph-program fonts built byte by byte: a TrueType container whose 'head' names glyph data format
// 0x4654, with 'FTFH' and 'FTFG' in place of 'glyf', and a small font of block letters for labels.
// Plain C++ (no test framework), so the fuzz seed writer can use it.
#pragma once

#include "tests/support/SfntWriter.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kite::test
{
namespace glyphprogram
{
using sfnt::put16;
using sfnt::put32;

inline std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
    {
        out += static_cast<char>(v & 0xFF);
    }
    return out;
}
} // namespace glyphprogram

struct GlyphProgramFontDescription
{
    uint16_t unitsPerEm = 1024;
    int16_t ascender = 832;
    int16_t descender = -192;
    int16_t glyphDataFormat = 0x4654;
    bool longLocations = false;
    // 'FTFH'
    uint32_t version = 0x10000;
    int64_t glyphCount = -1; // -1: the number of programs
    uint16_t gridSize = 64;
    uint8_t gridShift = 6;
    uint8_t valueWidths = 0x11; // one byte per transform value and per coordinate
    int16_t xOrigin = 0;
    int16_t yOrigin = 0;
    uint8_t firstFittingSize = 1;
    uint8_t lastFittingSize = 1;
    std::string fitting = std::string(1, '\0');
    std::string flags; // per-glyph flag bytes from firstFlagged on
    uint32_t firstFlagged = 0;
    bool withHeaderTable = true;
    // Replaces the whole 'FTFH' when not empty.
    std::string rawHeader;
    // Glyph i's program; empty for an empty glyph.
    std::vector<std::string> programs;
    // Advance widths in font units (missing ones are half an em).
    std::vector<uint16_t> advances;
    // Character code -> glyph index (codes below 0xFFFF, ascending).
    std::vector<std::pair<uint16_t, uint16_t>> characters;
};

inline std::string glyphProgramHeader(const GlyphProgramFontDescription& desc)
{
    using namespace glyphprogram;
    if (!desc.rawHeader.empty())
    {
        return desc.rawHeader;
    }
    std::string h;
    put32(h, desc.version);
    put32(h, static_cast<uint32_t>(desc.glyphCount < 0 ? desc.programs.size() : desc.glyphCount));
    put16(h, desc.gridSize);
    h += static_cast<char>(desc.gridShift);
    h += static_cast<char>(desc.valueWidths);
    put16(h, static_cast<uint16_t>(desc.xOrigin));
    put16(h, static_cast<uint16_t>(desc.yOrigin));
    h += static_cast<char>(desc.firstFittingSize);
    h += static_cast<char>(desc.lastFittingSize);
    h += desc.fitting;
    put32(h, static_cast<uint32_t>(desc.flags.size()));
    if (!desc.flags.empty())
    {
        put32(h, desc.firstFlagged);
        h += desc.flags;
    }
    return h;
}

inline std::string glyphProgramFont(const GlyphProgramFontDescription& desc)
{
    using namespace glyphprogram;
    const size_t glyphs = desc.programs.size();

    std::string head;
    put32(head, 0x00010000);
    put32(head, 0x00010000);
    put32(head, 0);
    put32(head, 0x5F0F3CF5);
    put16(head, 0x000B);
    put16(head, desc.unitsPerEm);
    head += std::string(16, '\0');
    put16(head, 0);
    put16(head, static_cast<uint16_t>(desc.descender));
    put16(head, desc.unitsPerEm);
    put16(head, static_cast<uint16_t>(desc.ascender));
    put16(head, 0);
    put16(head, 8);
    put16(head, 2);
    put16(head, desc.longLocations ? 1 : 0);
    put16(head, static_cast<uint16_t>(desc.glyphDataFormat));

    std::string hhea;
    put32(hhea, 0x00010000);
    put16(hhea, static_cast<uint16_t>(desc.ascender));
    put16(hhea, static_cast<uint16_t>(desc.descender));
    put16(hhea, 0);
    put16(hhea, desc.unitsPerEm);
    put16(hhea, 0);
    put16(hhea, 0);
    put16(hhea, desc.unitsPerEm);
    put16(hhea, 1);
    put16(hhea, 0);
    put16(hhea, 0);
    hhea += std::string(8, '\0');
    put16(hhea, 0);
    put16(hhea, static_cast<uint16_t>(glyphs));

    std::string maxp;
    put32(maxp, 0x00010000);
    put16(maxp, static_cast<uint16_t>(glyphs));
    put16(maxp, 0);
    put16(maxp, 0);
    put16(maxp, 0);
    put16(maxp, 0);
    put16(maxp, 2);
    maxp += std::string(16, '\0');

    std::string hmtx;
    for (size_t i = 0; i < glyphs; ++i)
    {
        put16(hmtx, i < desc.advances.size() ? desc.advances[i] : desc.unitsPerEm / 2);
        put16(hmtx, 0);
    }

    std::string programs;
    std::string loca;
    auto location = [&](size_t offset)
    {
        if (desc.longLocations)
        {
            put32(loca, static_cast<uint32_t>(offset));
        }
        else
        {
            put16(loca, static_cast<uint16_t>(offset / 2));
        }
    };
    for (const std::string& program : desc.programs)
    {
        location(programs.size());
        programs += program;
        // Short locations count words.
        if (!desc.longLocations && programs.size() % 2)
        {
            programs += '\0';
        }
    }
    location(programs.size());

    const std::string cmap = sfnt::unicodeCmap(desc.characters);

    std::string post;
    put32(post, 0x00030000);
    post += std::string(28, '\0');

    std::vector<std::pair<std::string, std::string>> tables = {{"FTFG", programs}};
    if (desc.withHeaderTable)
    {
        tables.push_back({"FTFH", glyphProgramHeader(desc)});
    }
    for (auto& table : std::vector<std::pair<std::string, std::string>>{{"cmap", cmap},
                                                                        {"head", head},
                                                                        {"hhea", hhea},
                                                                        {"hmtx", hmtx},
                                                                        {"loca", loca},
                                                                        {"maxp", maxp},
                                                                        {"post", post}})
    {
        tables.push_back(std::move(table));
    }
    return sfnt::assemble(tables);
}

// A shape record (coordinate width 1): anchors, then offsets each with its tag and anchor index.
struct ProgramPoint
{
    int x;
    int y;
    int tag;
    int anchor = 0;
};
inline std::string shapeRecord(const std::vector<ProgramPoint>& anchors,
                               const std::vector<ProgramPoint>& offsets, bool more)
{
    using namespace glyphprogram;
    std::string r;
    r += static_cast<char>(more ? 0xC0 : 0x80);
    r += static_cast<char>(anchors.size());
    put16(r, static_cast<uint16_t>(offsets.size()));
    for (const auto* list : {&anchors, &offsets})
    {
        for (const ProgramPoint& p : *list)
        {
            r += static_cast<char>(p.x);
            r += static_cast<char>(p.y);
        }
    }
    for (const auto* list : {&anchors, &offsets})
    {
        for (const ProgramPoint& p : *list)
        {
            r += static_cast<char>(p.tag);
        }
    }
    if (!anchors.empty() && !offsets.empty())
    {
        for (const ProgramPoint& p : offsets)
        {
            r += static_cast<char>(p.anchor);
        }
    }
    return r;
}

// A bar between two anchors (tags fit both ways), `half` grid units thick on each side across its
// length: horizontal bars are thick in y, all others in x. Every bar runs clockwise on the page (y
// down), so overlapping bars add up instead of cancelling under the non-zero fill rule.
inline std::string barRecord(int x0, int y0, int x1, int y1, int half, bool more)
{
    const bool horizontal = y0 == y1;
    if (horizontal ? x0 > x1 : y0 > y1)
    {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    std::vector<ProgramPoint> offsets;
    if (horizontal)
    {
        offsets = {{0, -half, 1, 0}, {0, -half, 1, 1}, {0, half, 1, 1}, {0, half, 1, 0}};
    }
    else
    {
        offsets = {{-half, 0, 1, 0}, {half, 0, 1, 0}, {half, 0, 1, 1}, {-half, 0, 1, 1}};
    }
    return shapeRecord({{x0, y0, 3}, {x1, y1, 3}}, offsets, more);
}

// Block letters on a grid of 64 per em (y grows down from the ascender line; the baseline is at 52):
// glyph 1 space, 2 "I", 3 "L" (I by reference and a foot), 4 "T" (I moved by reference and a top
// bar), 5 "E" (L by reference, nested, and two bars), 6 "K" (I and two slanted bars), 7 "O" (glyph 8
// and glyph 8 again with its offsets halved and reversed, which cuts the hole), 8 a rounded ring
// piece of on-curve and quadratic points (not mapped), 9 "A" (two slanted bars and a crossbar).
// Anchors and the offsets on them are fitted to whole pixels.
inline GlyphProgramFontDescription blockLetterFont()
{
    using glyphprogram::bytes;
    GlyphProgramFontDescription desc;
    desc.firstFittingSize = 8;
    desc.lastFittingSize = 8;
    // u = v = 0x36: x snapped where tag bit 0 is set, y where tag bit 1 is set.
    desc.fitting = bytes({0x36});
    const std::string stem = barRecord(12, 10, 12, 52, 4, false);
    desc.programs = {
        "",
        "",
        stem,
        bytes({0x41, 0x02, 0x00}) + barRecord(8, 48, 36, 48, 4, false),
        bytes({0x41, 0x02, 0x10, 12}) + barRecord(4, 14, 44, 14, 4, false),
        bytes({0x41, 0x03, 0x00}) + barRecord(8, 14, 36, 14, 4, true) + barRecord(8, 31, 30, 31, 4, false),
        bytes({0x41, 0x02, 0x00}) + barRecord(18, 34, 38, 10, 4, true) + barRecord(20, 28, 40, 52, 4, false),
        bytes({0x41, 0x08, 0x00, 0x01, 0x08, 0x80, 0x00, 0xD0, 0x20}),
        shapeRecord({{24, 31, 3}},
                    {{0, -21, 1},
                     {17, -21, 0},
                     {17, 0, 1},
                     {17, 21, 0},
                     {0, 21, 1},
                     {-17, 21, 0},
                     {-17, 0, 1},
                     {-17, -21, 0}},
                    false),
        barRecord(6, 52, 22, 10, 4, true) + barRecord(26, 10, 42, 52, 4, true) +
            barRecord(14, 38, 34, 38, 3, false),
    };
    // Advances in font units (16 per grid unit).
    desc.advances = {512, 384, 384, 704, 768, 672, 736, 800, 800, 800};
    desc.characters = {{' ', 1}, {'A', 9}, {'E', 5}, {'I', 2}, {'K', 6}, {'L', 3}, {'O', 7}, {'T', 4}};
    return desc;
}
// Fuzz inputs: not a font file but what one is built from, so that mutations land in the header
// and the programs rather than in the container: a glyph count byte, a 16-bit length per program, a
// 16-bit header length, the raw 'FTFH', then the programs end to end.
constexpr size_t kMaxFuzzedGlyphs = 16;

// The font an input describes; glyph i is mapped from the letter 'A' + i - 1.
inline std::string glyphProgramFontFromInput(const uint8_t* data, size_t size)
{
    GlyphProgramFontDescription desc;
    size_t pos = 0;
    auto u8 = [&]() -> unsigned { return pos < size ? data[pos++] : 0; };
    auto u16 = [&]() -> unsigned
    {
        const unsigned high = u8();
        return high << 8 | u8();
    };
    const size_t glyphs = 1 + u8() % kMaxFuzzedGlyphs;
    std::vector<size_t> lengths;
    for (size_t i = 0; i < glyphs; ++i)
    {
        lengths.push_back(u16());
    }
    const size_t headerLength = u16();
    const size_t headerEnd = std::min(size, pos + headerLength);
    desc.rawHeader.assign(reinterpret_cast<const char*>(data) + pos, headerEnd - pos);
    // An empty header would mean "build one": keep at least a byte so the input decides.
    if (desc.rawHeader.empty())
    {
        desc.rawHeader = std::string(1, '\0');
    }
    pos = headerEnd;
    for (size_t i = 0; i < glyphs; ++i)
    {
        const size_t end = std::min(size, pos + lengths[i]);
        desc.programs.emplace_back(reinterpret_cast<const char*>(data) + pos, end - pos);
        pos = end;
    }
    for (size_t i = 1; i < glyphs; ++i)
    {
        desc.characters.push_back({static_cast<uint16_t>('A' + i - 1), static_cast<uint16_t>(i)});
    }
    return glyphProgramFont(desc);
}

// The input a font description is fuzzed from (the seeds).
inline std::string glyphProgramInputOf(const GlyphProgramFontDescription& desc)
{
    std::string input;
    input += static_cast<char>(desc.programs.size() - 1);
    for (const std::string& program : desc.programs)
    {
        glyphprogram::put16(input, static_cast<uint32_t>(program.size()));
    }
    const std::string header = glyphProgramHeader(desc);
    glyphprogram::put16(input, static_cast<uint32_t>(header.size()));
    input += header;
    for (const std::string& program : desc.programs)
    {
        input += program;
    }
    return input;
}

// The fuzz target's seeds: the block letters and a program of every edit.
inline std::vector<std::pair<std::string, std::string>> glyphProgramSeeds()
{
    using glyphprogram::bytes;
    std::vector<std::pair<std::string, std::string>> seeds;
    seeds.push_back({"blocks", glyphProgramInputOf(blockLetterFont())});

    // A square, a reference to it with every kind of edit, and a flagged, fitted header.
    GlyphProgramFontDescription edits;
    edits.valueWidths = 0x21;
    edits.firstFittingSize = 8;
    edits.lastFittingSize = 10;
    edits.fitting = bytes({0x80, 0x30, 0x46});
    edits.firstFlagged = 1;
    edits.flags = bytes({0x8C, 0x4C});
    const std::string square = bytes({0x80, 0x01, 0x00, 0x04, 0x0A, 0x0A, 0xFE, 0xFE, 0x02, 0xFE, 0x02, 0x02,
                                      0xFE, 0x02, 0x03, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00});
    // Glyph 2: the square under a full transform (m0..m6 named), then again with two edit entries:
    // reverse, m4 and two point edits on shape 0; a masked m0 and m6 and a two-byte-indexed insert on
    // shape 0 again, its index given in two bytes.
    edits.programs = {
        "", square,
        bytes({0x41, 0x01, 0x7F, 0x00, 0x40, 0x00, 0x10, 0xFF, 0xF8, 0x00, 0x40, 0x05, 0xFB, 0x00, 0x40}) +
            bytes({0x01, 0x01, 0x80, 0x80, 0x92, 0x05, 0x41, 0x83, 0x01, 0x02, 0x40,
                   0x00, 0xE9, 0x41, 0x00, 0x20, 0x00, 0x30, 0xC1, 0x00, 0x03, 0x04})};
    seeds.push_back({"edits", glyphProgramInputOf(edits)});
    return seeds;
}
} // namespace kite::test
