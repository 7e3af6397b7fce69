// The binary property-list builder for tests (one-byte object references, eight-byte offsets).
#include "tests/support/BinaryPlist.h"

#include <bit>

namespace kite::test
{
namespace
{
// Encodes property-list objects one at a time and joins them into a complete binary file. Each add
// method turns its value into bytes and stores them through addRaw, whose index is the object's
// reference number. build then writes the header, the objects, their offset table and the trailer
// that lets a reader find them. References and counts are not checked, which is what makes
// malformed lists possible.
void appendBigEndian(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    // Higher bytes are dropped: 300 in two bytes gives 01 2C.
    for (int i = bytes - 1; i >= 0; --i)
    {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// A number object: its marker byte, then the value's `bytes` low bytes, most significant first.
std::vector<uint8_t> markedNumber(uint8_t marker, uint64_t value, int bytes)
{
    std::vector<uint8_t> out{marker};
    appendBigEndian(out, value, bytes);
    return out;
}
} // namespace

int BinaryPlist::addRaw(std::vector<uint8_t> encoded)
{
    _objects.push_back(std::move(encoded));
    return static_cast<int>(_objects.size()) - 1;
}

int BinaryPlist::addInt(int64_t value)
{
    // The marker's low digit is a power of two, so 3 means 8 bytes; -1 becomes eight FF bytes.
    return addRaw(markedNumber(0x13, static_cast<uint64_t>(value), 8));
}

int BinaryPlist::addFloat(float value)
{
    return addRaw(markedNumber(0x22, std::bit_cast<uint32_t>(value), 4));
}

int BinaryPlist::addDouble(double value)
{
    return addRaw(markedNumber(0x23, std::bit_cast<uint64_t>(value), 8));
}

// Counts up to 14 fit in the marker's low half, and 15 there announces an integer object with the
// count. Five ASCII characters give 55; twenty give 5F, 13 and then 20 in eight bytes.
void BinaryPlist::appendLength(std::vector<uint8_t>& out, uint8_t marker, size_t count)
{
    if (count < 15)
    {
        out.push_back(static_cast<uint8_t>(marker | count));
        return;
    }
    out.push_back(static_cast<uint8_t>(marker | 0x0F));
    out.push_back(0x13);
    appendBigEndian(out, count, 8);
}

int BinaryPlist::addAscii(const std::string& text)
{
    std::vector<uint8_t> out;
    appendLength(out, 0x50, text.size());
    out.insert(out.end(), text.begin(), text.end());
    return addRaw(out);
}

int BinaryPlist::addUtf16(const std::u16string& text)
{
    std::vector<uint8_t> out;
    // The length is in 16-bit units, not bytes, so a surrogate pair counts as two.
    appendLength(out, 0x60, text.size());
    for (char16_t unit : text)
    {
        appendBigEndian(out, unit, 2);
    }
    return addRaw(out);
}

int BinaryPlist::addData(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> out;
    appendLength(out, 0x40, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
    return addRaw(out);
}

int BinaryPlist::addArray(const std::vector<int>& refs)
{
    std::vector<uint8_t> out;
    appendLength(out, 0xA0, refs.size());
    for (int ref : refs)
    {
        // One byte per reference, so numbers must stay below 256.
        out.push_back(static_cast<uint8_t>(ref));
    }
    return addRaw(out);
}

int BinaryPlist::addDict(const std::vector<int>& keys, const std::vector<int>& values)
{
    std::vector<uint8_t> out;
    // Only the keys set the count; for a valid dictionary pass as many values, in the same order.
    appendLength(out, 0xD0, keys.size());
    for (int ref : keys)
    {
        out.push_back(static_cast<uint8_t>(ref));
    }
    for (int ref : values)
    {
        out.push_back(static_cast<uint8_t>(ref));
    }
    return addRaw(out);
}

std::string BinaryPlist::build(int top) const
{
    std::vector<uint8_t> out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<uint64_t> offsets;
    for (const auto& object : _objects)
    {
        // Offsets count from the start of the file, so the first object is at 8, just after the
        // header.
        offsets.push_back(out.size());
        out.insert(out.end(), object.begin(), object.end());
    }
    uint64_t tableOffset = out.size();
    for (uint64_t offset : offsets)
    {
        appendBigEndian(out, offset, 8);
    }
    // The trailer is 32 bytes: six zeros, two sizes and three eight-byte numbers.
    out.insert(out.end(), 6, 0);
    out.push_back(8); // offset size
    out.push_back(1); // object reference size
    appendBigEndian(out, _objects.size(), 8);
    appendBigEndian(out, static_cast<uint64_t>(top), 8);
    appendBigEndian(out, tableOffset, 8);
    return std::string(out.begin(), out.end());
}
} // namespace kite::test
