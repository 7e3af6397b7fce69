// Starting inputs of the text fuzz targets: bitmap-font descriptions (text and binary) and a tiny
// TrueType font built byte by byte (a space, "A" and "V" with a kerning pair), small enough for the
// fuzzer to mutate quickly. Plain C++, so the seed writer needs nothing of the engine.
#pragma once

#include "tests/support/SfntWriter.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kite::test
{
namespace detail
{
using sfnt::put16;
using sfnt::put32;

// Low byte first, the order of the binary font description: 0xFFFD becomes FD FF. The braces make
// a string of exactly two characters, so a zero byte is kept.
inline std::string le16(uint16_t v)
{
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// Low half first, so 65 becomes 41 00 00 00.
inline std::string le32(uint32_t v)
{
    return le16(static_cast<uint16_t>(v & 0xFFFF)) + le16(static_cast<uint16_t>(v >> 16));
}

// A closed triangle through three points, on-curve, with 16-bit coordinate deltas.
inline std::string triangleGlyph(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t x2, int16_t y2)
{
    std::string g;
    put16(g, 1);
    // The bounding box comes from the points themselves, so header and outline agree whatever
    // triangle is passed.
    put16(g, static_cast<uint16_t>(std::min({x0, x1, x2})));
    put16(g, static_cast<uint16_t>(std::min({y0, y1, y2})));
    put16(g, static_cast<uint16_t>(std::max({x0, x1, x2})));
    put16(g, static_cast<uint16_t>(std::max({y0, y1, y2})));
    put16(g, 2); // last point of the contour
    put16(g, 0); // no instructions
    // One flag byte per point: on-curve, with the short and repeat bits clear, which is why each
    // coordinate below takes 16 bits.
    g += std::string(3, '\x01');
    // The first point is relative to the origin, the others to the point before. "A" gives x 50,
    // 250, 250 and y 0, 700, -700; the cast stores negatives as two's complement.
    put16(g, static_cast<uint16_t>(x0));
    put16(g, static_cast<uint16_t>(x1 - x0));
    put16(g, static_cast<uint16_t>(x2 - x1));
    put16(g, static_cast<uint16_t>(y0));
    put16(g, static_cast<uint16_t>(y1 - y0));
    put16(g, static_cast<uint16_t>(y2 - y1));
    // 'loca' stores offsets halved, so a glyph must fill an even number of bytes: the 29 written
    // here become 30.
    if (g.size() % 2)
    {
        g += '\0';
    }
    return g;
}
} // namespace detail

// Glyphs: 0 .notdef and 1 space (both empty), 2 "A" and 3 "V" (triangles); units of 1000 an em.
inline std::string tinyTrueTypeFont()
{
    using namespace detail;
    // Both triangles run clockwise, the direction TrueType fills.
    const std::string glyphA = triangleGlyph(50, 0, 300, 700, 550, 0);
    const std::string glyphV = triangleGlyph(50, 700, 550, 700, 300, 0);

    std::string head;
    put32(head, 0x00010000);
    put32(head, 0x00010000);
    put32(head, 0);
    put32(head, 0x5F0F3CF5);
    put16(head, 0x000B);
    put16(head, 1000);
    head += std::string(16, '\0');
    put16(head, 0);
    put16(head, 0);
    put16(head, 600);
    put16(head, 700);
    put16(head, 0);
    put16(head, 8);
    put16(head, 2);
    put16(head, 0); // short offsets in 'loca'
    put16(head, 0);

    std::string hhea;
    put32(hhea, 0x00010000);
    put16(hhea, 800);
    put16(hhea, static_cast<uint16_t>(-200));
    put16(hhea, 0);
    put16(hhea, 600);
    put16(hhea, 0);
    put16(hhea, 0);
    put16(hhea, 550);
    put16(hhea, 1);
    put16(hhea, 0);
    put16(hhea, 0);
    hhea += std::string(8, '\0');
    put16(hhea, 0);
    // The count of advance and bearing pairs in 'hmtx'; it must match the four written below, one
    // per glyph.
    put16(hhea, 4);

    std::string maxp;
    put32(maxp, 0x00010000);
    // The glyph count, which 'hmtx', 'loca' and the glyph numbers in 'cmap' and 'kern' have to
    // agree with.
    put16(maxp, 4);
    put16(maxp, 3);
    put16(maxp, 1);
    put16(maxp, 0);
    put16(maxp, 0);
    put16(maxp, 2);
    maxp += std::string(16, '\0');

    std::string hmtx;
    for (uint16_t advance : {600, 300, 600, 600})
    {
        put16(hmtx, advance);
        // The left side bearing, equal to the smallest x of both triangles.
        put16(hmtx, 50);
    }

    const std::string glyf = glyphA + glyphV;
    std::string loca;
    // Four glyphs need five offsets, the last marking the end. Equal neighbours mean an empty
    // glyph, so 0 and 1 have no outline; the stored values are 0, 0, 0, 15, 30.
    for (size_t offset : {size_t{0}, size_t{0}, size_t{0}, glyphA.size(), glyf.size()})
    {
        put16(loca, static_cast<uint16_t>(offset / 2));
    }

    // Space, "A" and "V".
    const std::string cmap = sfnt::unicodeCmap({{0x20, 1}, {0x41, 2}, {0x56, 3}});

    std::string kern;
    put16(kern, 0);
    put16(kern, 1);
    put16(kern, 0);
    // Subtable length: 14 bytes of header and search fields plus one 6-byte pair. Another pair
    // means raising this, the pair count and the search fields.
    put16(kern, 14 + 6);
    put16(kern, 0x0001);
    put16(kern, 1);
    put16(kern, 6);
    put16(kern, 0);
    put16(kern, 0);
    // Glyph numbers, not characters: "A" then "V", drawn together by a tenth of an em.
    put16(kern, 2);
    put16(kern, 3);
    put16(kern, static_cast<uint16_t>(-100));

    std::string post;
    // Version 3 carries no glyph names, so the fixed 32 bytes are the whole table.
    put32(post, 0x00030000);
    post += std::string(28, '\0');

    // Kept in tag order, as an sfnt table directory lists its tables.
    const std::vector<std::pair<std::string, std::string>> tables = {
        {"cmap", cmap}, {"glyf", glyf}, {"head", head}, {"hhea", hhea}, {"hmtx", hmtx},
        {"kern", kern}, {"loca", loca}, {"maxp", maxp}, {"post", post}};
    return sfnt::assemble(tables);
}

inline std::vector<std::pair<std::string, std::string>> fontSeeds()
{
    return {{"tiny.ttf", tinyTrueTypeFont()}};
}

inline std::vector<std::pair<std::string, std::string>> bmFontSeeds()
{
    using namespace detail;
    const std::string text = "info face=\"Kite\" size=32 bold=0 italic=0 padding=1,2,3,4 spacing=1,1\n"
                             "common lineHeight=40 base=30 scaleW=64 scaleH=64 pages=1 packed=0\n"
                             "page id=0 file=\"sheet.png\"\n"
                             "chars count=2\n"
                             "char id=65 x=1 y=2 width=10 height=20 xoffset=-1 yoffset=3 xadvance=12 page=0\n"
                             "char id=86 x=12 y=2 width=9 height=20 xoffset=0 yoffset=3 xadvance=11 page=0\n"
                             "kernings count=1\n"
                             "kerning first=65 second=86 amount=-3";
    std::string info(14, '\0');
    info[0] = 32;
    info[7] = 1;
    std::string chars;
    for (uint32_t id : {65u, 86u})
    {
        // A 20-byte record per character; 0xFFFF is an x offset of -1, as for "A" in the text
        // form.
        chars += le32(id) + le16(1) + le16(2) + le16(10) + le16(20) + le16(0xFFFF) + le16(3) + le16(12) +
                 std::string(2, '\0');
    }
    // The size counts the body alone, without the five bytes of type and size before it.
    auto block = [](char type, const std::string& body)
    { return std::string(1, type) + le32(uint32_t(body.size())) + body; };
    // The page name is given its length of 10 so that its closing zero stays in. The last block is
    // one kerning pair, 65 then 86, with 0xFFFD for -3, the same amount as in the text form.
    const std::string binary = std::string("BMF\3") + block(1, info) +
                               block(2, le16(40) + std::string(13, '\0')) +
                               block(3, std::string("sheet.png\0", 10)) + block(4, chars) +
                               block(5, le32(65) + le32(86) + le16(0xFFFD));
    return {{"text.fnt", text}, {"binary.fnt", binary}};
}
} // namespace kite::test
