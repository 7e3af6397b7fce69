// Writing TrueType (sfnt) files in tests: big-endian fields and the table directory in front of the
// tables, each padded to four bytes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kite::test::sfnt
{
inline void put16(std::string& out, uint32_t v)
{
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
}

inline void put32(std::string& out, uint32_t v)
{
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

// A 'cmap' table with one Windows Unicode subtable of format 4: a one-character segment per
// (code, glyph) pair, codes ascending and below 0xFFFF, then the closing segment.
inline std::string unicodeCmap(const std::vector<std::pair<uint16_t, uint16_t>>& characters)
{
    std::vector<std::pair<uint16_t, uint16_t>> segments = characters;
    segments.push_back({0xFFFF, 0});
    const auto count = static_cast<uint32_t>(segments.size());
    // The binary-search fields: the largest power of two not above the segment count.
    uint32_t power = 1;
    uint32_t selector = 0;
    while (power * 2 <= count)
    {
        power *= 2;
        ++selector;
    }
    std::string sub;
    put16(sub, 4);
    put16(sub, 16 + 8 * count);
    put16(sub, 0);
    put16(sub, 2 * count);
    put16(sub, 2 * power);
    put16(sub, selector);
    put16(sub, 2 * (count - power));
    for (const auto& s : segments)
    {
        put16(sub, s.first);
    }
    put16(sub, 0);
    for (const auto& s : segments)
    {
        put16(sub, s.first);
    }
    for (const auto& s : segments)
    {
        put16(sub, s.first == 0xFFFF ? 1u : static_cast<uint16_t>(s.second - s.first));
    }
    for (size_t i = 0; i < segments.size(); ++i)
    {
        put16(sub, 0);
    }
    std::string cmap;
    put16(cmap, 0);
    put16(cmap, 1);
    put16(cmap, 3);
    put16(cmap, 1);
    put32(cmap, 12);
    return cmap + sub;
}

// The whole file from its tables (tag, bytes), in the order given; checksums are left at zero.
inline std::string assemble(const std::vector<std::pair<std::string, std::string>>& tables)
{
    std::string font;
    put32(font, 0x00010000);
    put16(font, static_cast<uint16_t>(tables.size()));
    put16(font, 128);
    put16(font, 3);
    put16(font, static_cast<uint16_t>(tables.size() * 16 - 128));
    const size_t start = 12 + 16 * tables.size();
    std::string data;
    for (const auto& [tag, table] : tables)
    {
        font += tag;
        put32(font, 0);
        put32(font, static_cast<uint32_t>(start + data.size()));
        put32(font, static_cast<uint32_t>(table.size()));
        data += table;
        while (data.size() % 4)
        {
            data += '\0';
        }
    }
    return font + data;
}
} // namespace kite::test::sfnt
