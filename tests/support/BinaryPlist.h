// Builds binary ("bplist00") property lists byte by byte, so tests can make valid, cyclic or lying ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kite::test
{
class BinaryPlist
{
public:
    // Each add returns the object's reference number. Containers refer to objects by those numbers,
    // so an object may refer to one added later (or to itself).
    int addRaw(std::vector<uint8_t> encoded);
    int addBool(bool value) { return addRaw({static_cast<uint8_t>(value ? 0x09 : 0x08)}); }
    int addInt(int64_t value);
    int addFloat(float value);
    int addDouble(double value);
    int addAscii(const std::string& text);
    int addUtf16(const std::u16string& text);
    int addData(const std::vector<uint8_t>& bytes);
    int addArray(const std::vector<int>& refs);
    int addDict(const std::vector<int>& keys, const std::vector<int>& values);

    // The whole file with `top` as its root object.
    std::string build(int top) const;

private:
    static void appendLength(std::vector<uint8_t>& out, uint8_t marker, size_t count);
    std::vector<std::vector<uint8_t>> _objects;
};
} // namespace kite::test
