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
