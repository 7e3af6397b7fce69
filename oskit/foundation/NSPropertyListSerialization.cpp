// Property lists: the XML reader (tinyxml2), the binary "bplist00" reader and the XML writer. Both readers
// treat their input as hostile: every offset and count is checked against the buffer, nesting is capped,
// reference cycles are refused and the number of decoded objects is bounded.
#include "oskit/foundation/NSPropertyListSerialization.h"

#include "oskit/foundation/FileSystem.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace oskit
{
// Objects nest kMaxDepth + 1 deep below <plist>; tinyxml2 refuses a document at its depth limit.
static_assert(NSPropertyListSerialization::kMaxDepth + 2 < TINYXML2_MAX_ELEMENT_DEPTH,
              "a property list the readers accept must be readable again once written as XML");

namespace
{
constexpr double kUnixTimeOfReferenceDate = 978307200.0; // 2001-01-01T00:00:00Z
// Shared objects in a binary list may be referenced many times; cap the expanded size, in objects and in
// the bytes of their strings and data. A list without such sharing decodes at most one object per
// reference byte, and its strings once, so honest lists stay far below both caps.
constexpr size_t kMinObjectBudget = 1u << 16;
// This is the floor of the byte cap: readObject() adds 32 times the file size to it, so a 1 MiB
// file may expand to 48 MiB of strings and data.
constexpr uint64_t kMinByteBudget = 16ull << 20;

// Callers may pass a null error when they only need to know that something failed.
void setError(std::string* error, const std::string& message)
{
    if (error)
    {
        *error = message;
    }
}

// ---- base64 ----------------------------------------------------------------------------------------

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes into 24 bits and writes them as four 6-bit digits. One or two bytes left over
// are padded with zero bits and "=" to a full group: the byte 4D gives "TQ==", and 4D 61 gives
// "TWE=".
std::string base64Encode(const NSData& data)
{
    std::string out;
    // Rounds up to whole groups, so 4 bytes reserve 8 characters.
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3)
    {
        unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out.push_back(kBase64Alphabet[(v >> 18) & 63]);
        out.push_back(kBase64Alphabet[(v >> 12) & 63]);
        out.push_back(kBase64Alphabet[(v >> 6) & 63]);
        out.push_back(kBase64Alphabet[v & 63]);
    }
    if (i < data.size())
    {
        unsigned v = data[i] << 16;
        if (i + 1 < data.size())
        {
            v |= data[i + 1] << 8;
        }
        out.push_back(kBase64Alphabet[(v >> 18) & 63]);
        out.push_back(kBase64Alphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < data.size() ? kBase64Alphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// Appends to out, so the caller passes an empty buffer. Null text, which tinyxml2 returns for an
// element without text, decodes to no bytes and succeeds. Padding is not required: "TQ" and "TQ=="
// both give the byte 4D.
bool base64Decode(const char* text, NSData& out)
{
    unsigned accumulator = 0;
    int bits = 0;
    bool padding = false;
    for (const char* p = text; p && *p; ++p)
    {
        char c = *p;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
        {
            continue;
        }
        if (c == '=')
        {
            padding = true;
            continue;
        }
        const char* hit = std::strchr(kBase64Alphabet, c);
        // Once a "=" has been seen, only more padding or whitespace may follow.
        if (!hit || c == '\0' || padding)
        {
            return false;
        }
        // Old bits may fall off the top of the accumulator, because at most the low 13 are still
        // needed. For "TQ" the digits are 19 and 16: 19 * 64 + 16 = 1232 with 12 bits held, and
        // 1232 >> 4 gives 77, the byte 4D. The 4 bits left at the end are dropped.
        accumulator = (accumulator << 6) | static_cast<unsigned>(hit - kBase64Alphabet);
        bits += 6;
        if (bits >= 8)
        {
            bits -= 8;
            out.push_back(static_cast<uint8_t>((accumulator >> bits) & 0xFF));
        }
    }
    return true;
}

// ---- dates -----------------------------------------------------------------------------------------

long long daysFromCivil(long long y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day at the end of the year and gives the
    // month formula below no special case. January and February therefore belong to the year
    // before.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to get the floor. An era
    // is 400 years, or 146097 days, after which the calendar repeats.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 2001-01-01 the year becomes
    // 2000, era 5, day of year 306, and 5 * 146097 + 306 - 719468 = 11323, which times 86400 is
    // the reference date above.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The inverse of daysFromCivil(), with the same March-based years and 400-year eras. For day 11323
// the shifted count is 730791, which is era 5 and day 306; that gives mp 10, so month 1 and day 1,
// and the last line moves the year from 2000 to 2001.
void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days gathered so far, so that dividing by 365 gives the year within the
    // era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool parseIsoDate(const char* text, double& seconds)
{
    int year, month, day, hour, minute, second;
    char zone = 0;
    // All seven conversions must succeed, so a date without its time or its zone letter is
    // refused, and only "Z" is taken as the zone. A second of 60 is let through for leap seconds
    // and lands on the first second of the next minute.
    if (!text ||
        std::sscanf(text, "%d-%d-%dT%d:%d:%d%c", &year, &month, &day, &hour, &minute, &second, &zone) != 7 ||
        zone != 'Z' || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 60)
    {
        return false;
    }
    long long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    double unixTime = static_cast<double>(days) * 86400.0 + hour * 3600.0 + minute * 60.0 + second;
    seconds = unixTime - kUnixTimeOfReferenceDate;
    return true;
}

std::string formatIsoDate(double secondsSinceReference)
{
    // Fractions are dropped toward the past, also before the epoch: -0.5 is written as
    // 2000-12-31T23:59:59Z. A date with a fraction of a second therefore does not come back
    // unchanged from XML.
    double unixTime = std::floor(secondsSinceReference + kUnixTimeOfReferenceDate);
    // Casting NaN, infinity or a huge double to long long would be undefined, so such dates are
    // written as 1970-01-01T00:00:00Z.
    if (!std::isfinite(unixTime) || std::fabs(unixTime) > 1e15)
    {
        unixTime = 0;
    }
    long long total = static_cast<long long>(unixTime);
    // Floor division keeps rest between 0 and 86399. For total -1 this gives day -1 and rest
    // 86399, the last second of 1969.
    long long days = total >= 0 ? total / 86400 : (total - 86399) / 86400;
    long long rest = total - days * 86400;
    long long y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", y, m, d, rest / 3600,
                  (rest / 60) % 60, rest % 60);
    return buffer;
}

// ---- XML reader ------------------------------------------------------------------------------------

std::string trimmed(const char* text)
{
    std::string s = text ? text : "";
    size_t begin = s.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
    {
        return std::string();
    }
    size_t end = s.find_last_not_of(" \t\r\n");
    return s.substr(begin, end - begin + 1);
}

// Reads an optional sign, then decimal or 0x digits, into an unsigned magnitude and picks the
// number type from its size. Values that fit long long become Integer, larger positive ones
// Unsigned; 9223372036854775808 is the first of those. Anything beyond 64 bits is refused.
bool parseXmlInteger(const char* text, NSNumber& out)
{
    std::string s = trimmed(text);
    bool negative = false;
    size_t pos = 0;
    if (pos < s.size() && (s[pos] == '-' || s[pos] == '+'))
    {
        negative = s[pos] == '-';
        ++pos;
    }
    int base = 10;
    // from_chars does not skip a hex prefix itself. A bare "0x" has no digits after it, stays
    // decimal and fails at the "x".
    if (s.size() - pos > 2 && s[pos] == '0' && (s[pos + 1] == 'x' || s[pos + 1] == 'X'))
    {
        base = 16;
        pos += 2;
    }
    if (pos >= s.size())
    {
        return false;
    }
    unsigned long long magnitude = 0;
    auto result = std::from_chars(s.data() + pos, s.data() + s.size(), magnitude, base);
    // The end pointer must reach the end of the text, or "12abc" would be read as 12.
    if (result.ec != std::errc() || result.ptr != s.data() + s.size())
    {
        return false;
    }
    if (negative)
    {
        // The negative range reaches one further than the positive one, so a magnitude of exactly
        // 2^63 is still allowed.
        if (magnitude > static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + 1ULL)
        {
            return false;
        }
        // Negating in unsigned arithmetic avoids the signed overflow that -(2^63) would otherwise
        // cause.
        out = NSNumber::numberWithLongLong(static_cast<long long>(0ULL - magnitude));
    }
    else if (magnitude > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
    {
        out = NSNumber::numberWithUnsignedLongLong(magnitude);
    }
    else
    {
        out = NSNumber::numberWithLongLong(static_cast<long long>(magnitude));
    }
    return true;
}

bool parseXmlReal(const char* text, double& out)
{
    std::string s = trimmed(text);
    std::string lower;
    for (char c : s)
    {
        lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    // The special values are matched by name and without regard to case. The spellings
    // shortestReal() writes, "nan", "+infinity" and "-infinity", must stay among them for written
    // lists to be readable.
    if (lower == "nan")
    {
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (lower == "inf" || lower == "+inf" || lower == "infinity" || lower == "+infinity")
    {
        out = std::numeric_limits<double>::infinity();
        return true;
    }
    if (lower == "-inf" || lower == "-infinity")
    {
        out = -std::numeric_limits<double>::infinity();
        return true;
    }
    // from_chars does not accept a leading plus sign, so it is stepped over here.
    size_t pos = (!s.empty() && s[0] == '+') ? 1 : 0;
    if (pos >= s.size())
    {
        return false;
    }
    auto result = std::from_chars(s.data() + pos, s.data() + s.size(), out);
    // from_chars leaves out untouched in this case: "1e999" becomes infinity through strtod, and
    // "1e-999" becomes zero.
    if (result.ec == std::errc::result_out_of_range)
    {
        // Keep what the C library would give (a huge or tiny value) rather than refusing the file.
        out = std::strtod(s.c_str(), nullptr);
        return true;
    }
    return result.ec == std::errc() && result.ptr == s.data() + s.size();
}

// Turns a tinyxml2 element tree into objects by recursion. The level that finds a problem records
// the message, and the levels above only pass the empty result on, so the first cause is the one
// reported.
class XmlReader
{
public:
    explicit XmlReader(std::string* error) : _error(error) {}

    std::optional<NSObject> read(const tinyxml2::XMLElement* element, int depth)
    {
        // Checked on entry for every element; the root has depth 0, so depth kMaxDepth itself is
        // still accepted.
        if (depth > NSPropertyListSerialization::kMaxDepth)
        {
            return fail("nesting too deep");
        }
        const char* name = element->Name();
        if (std::strcmp(name, "dict") == 0)
        {
            NSDictionary dictionary;
            // Each pass consumes two siblings: the body moves child from the key to its value, and
            // the loop step then moves on to the next key.
            for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child;
                 child = child->NextSiblingElement())
            {
                if (std::strcmp(child->Name(), "key") != 0)
                {
                    return fail(std::string("expected <key> in <dict>, found <") + child->Name() + ">");
                }
                const char* keyText = child->GetText();
                // An empty <key> has no text node, so GetText() gives null; it becomes the empty
                // key.
                std::string key = keyText ? keyText : "";
                child = child->NextSiblingElement();
                if (!child)
                {
                    return fail("key \"" + key + "\" has no value");
                }
                auto value = read(child, depth + 1);
                if (!value)
                {
                    return std::nullopt;
                }
                // If a key occurs twice, the later value replaces the earlier one.
                dictionary[key] = std::move(*value);
            }
            return NSObject(std::move(dictionary));
        }
        if (std::strcmp(name, "array") == 0)
        {
            NSArray array;
            for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child;
                 child = child->NextSiblingElement())
            {
                auto value = read(child, depth + 1);
                if (!value)
                {
                    return std::nullopt;
                }
                array.push_back(std::move(*value));
            }
            return NSObject(std::move(array));
        }
        if (std::strcmp(name, "string") == 0)
        {
            // String text is kept as it stands, including leading and trailing spaces, while
            // numbers and dates are trimmed before parsing.
            const char* text = element->GetText();
            return NSObject(std::string(text ? text : ""));
        }
        if (std::strcmp(name, "integer") == 0)
        {
            NSNumber number;
            if (!parseXmlInteger(element->GetText(), number))
            {
                return fail(std::string("bad <integer> \"") + trimmed(element->GetText()) + "\"");
            }
            return NSObject(number);
        }
        if (std::strcmp(name, "real") == 0)
        {
            double value = 0;
            if (!parseXmlReal(element->GetText(), value))
            {
                return fail(std::string("bad <real> \"") + trimmed(element->GetText()) + "\"");
            }
            return NSObject(NSNumber::numberWithDouble(value));
        }
        if (std::strcmp(name, "true") == 0 || std::strcmp(name, "false") == 0)
        {
            // Only "true" and "false" reach this line, so the first letter decides.
            return NSObject(NSNumber::numberWithBool(name[0] == 't'));
        }
        if (std::strcmp(name, "data") == 0)
        {
            NSData data;
            if (!base64Decode(element->GetText(), data))
            {
                return fail("bad base64 in <data>");
            }
            return NSObject(std::move(data));
        }
        if (std::strcmp(name, "date") == 0)
        {
            double seconds = 0;
            if (!parseIsoDate(trimmed(element->GetText()).c_str(), seconds))
            {
                return fail("bad <date>");
            }
            return NSObject::date(seconds);
        }
        return fail(std::string("unknown element <") + name + ">");
    }

private:
    std::optional<NSObject> fail(const std::string& message)
    {
        setError(_error, message);
        return std::nullopt;
    }

    std::string* _error;
};

// Parses the text and hands the top object to XmlReader. The objects copy their text out of the
// document, so the result outlives the parse tree that is freed on return.
std::optional<NSObject> readXml(const char* bytes, size_t size, std::string* error)
{
    // Entity processing turns references such as &#x20; back into characters, and whitespace is
    // preserved so that strings keep their spacing. appendEscaped() relies on both.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(bytes, size) != tinyxml2::XML_SUCCESS)
    {
        setError(error, std::string("not a valid XML property list: ") +
                            (document.ErrorStr() ? document.ErrorStr() : "parse error"));
        return std::nullopt;
    }
    const tinyxml2::XMLElement* root = document.RootElement();
    if (!root)
    {
        setError(error, "empty property list");
        return std::nullopt;
    }
    // The <plist> wrapper is optional: a bare <dict> as the root is read as well. Inside a wrapper
    // only the first element is taken.
    if (std::strcmp(root->Name(), "plist") == 0)
    {
        root = root->FirstChildElement();
        if (!root)
        {
            setError(error, "<plist> holds no object");
            return std::nullopt;
        }
    }
    XmlReader reader(error);
    return reader.read(root, 0);
}

// ---- binary reader ---------------------------------------------------------------------------------

class BinaryReader
{
public:
    // The bytes are borrowed, not copied, and must stay alive until read() returns.
    BinaryReader(const uint8_t* bytes, size_t size, std::string* error)
        : _bytes(bytes), _size(size), _error(error)
    {
    }

    std::optional<NSObject> read()
    {
        // The smallest size that leaves room for the 8-byte header and the 32-byte trailer, which
        // is found by counting back from the end.
        if (_size < 8 + 32)
        {
            return fail("binary property list too short");
        }
        const uint8_t* trailer = _bytes + _size - 32;
        _offsetSize = trailer[6];
        _refSize = trailer[7];
        uint64_t objectCount = be(trailer + 8, 8);
        uint64_t top = be(trailer + 16, 8);
        uint64_t tableOffset = be(trailer + 24, 8);
        _limit = _size - 32;
        // Must come before the next test, which divides by _offsetSize. Eight is also the widest
        // integer be() can return whole.
        if (_offsetSize < 1 || _offsetSize > 8 || _refSize < 1 || _refSize > 8)
        {
            return fail("bad integer sizes in trailer");
        }
        // The table must lie between header and trailer with room for an entry per object.
        // Dividing the space avoids an overflow that multiplying the count could cause: with 18
        // bytes left and 2-byte offsets, at most 9 objects pass.
        if (objectCount == 0 || top >= objectCount || tableOffset < 8 || tableOffset > _limit ||
            objectCount > (_limit - tableOffset) / _offsetSize)
        {
            return fail("bad trailer");
        }
        _objectCount = objectCount;
        _table = _bytes + tableOffset;
        // Objects must end where the offset table begins; fits() measures against this.
        _objectsEnd = tableOffset;
        // Sized only after objectCount was held to the file size, so a forged count cannot ask for
        // a huge allocation.
        _onPath.assign(objectCount, false);
        return readObject(top, 0);
    }

private:
    // Reads n bytes as a big-endian number, whatever the byte order of the machine: 01 02 gives
    // 258.
    static uint64_t be(const uint8_t* p, size_t n)
    {
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i)
        {
            v = (v << 8) | p[i];
        }
        return v;
    }

    std::optional<NSObject> fail(const std::string& message)
    {
        setError(_error, message);
        return std::nullopt;
    }

    // True when length bytes from offset lie before the offset table. The offset is tested first
    // so that the subtraction cannot wrap, and offset + length, which could overflow, is not
    // computed.
    bool fits(uint64_t offset, uint64_t length) const
    {
        return offset <= _objectsEnd && length <= _objectsEnd - offset;
    }

    // Reads the count that follows a marker; a nibble of 15 means an integer object carries it.
    bool readCount(uint64_t& pos, uint8_t nibble, uint64_t& count)
    {
        // Lengths 0 to 14 fit in the marker itself. For a longer one such as 5F 10 14, the nibble
        // is 15, the marker 10 announces a one-byte integer, and 14 gives a length of 20. On
        // success pos stands at the first byte of the content.
        if (nibble != 0x0F)
        {
            count = nibble;
            return true;
        }
        if (!fits(pos, 1))
        {
            return false;
        }
        uint8_t marker = _bytes[pos++];
        if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3)
        {
            return false;
        }
        uint64_t width = 1ULL << (marker & 0x0F);
        if (!fits(pos, width))
        {
            return false;
        }
        count = be(_bytes + pos, width);
        pos += width;
        return true;
    }

    // Decodes the object with number ref by finding its offset in the table, reading the marker
    // byte there and branching on its high nibble. Containers come back here through readArray()
    // and readDictionary(). An object referenced twice is decoded twice, which is why the totals
    // are capped as well as the depth.
    std::optional<NSObject> readObject(uint64_t ref, int depth)
    {
        // Has to come first: ref indexes both _onPath and the offset table below.
        if (ref >= _objectCount)
        {
            return fail("object reference out of range");
        }
        if (depth > NSPropertyListSerialization::kMaxDepth)
        {
            return fail("nesting too deep");
        }
        // Marks only containers that are still being read, so two siblings may share an object
        // while a container inside itself is refused.
        if (_onPath[ref])
        {
            return fail("object refers to itself");
        }
        // Counts visits rather than distinct objects. In a chain of 30 arrays that each refer
        // twice to the next, the last would be reached over 500 million times without this cap.
        if (++_decoded > std::max<size_t>(kMinObjectBudget, _size))
        {
            return fail("too many objects");
        }
        uint64_t offset = be(_table + ref * _offsetSize, _offsetSize);
        // Leaves at least the marker byte readable; what follows it is checked case by case.
        if (offset < 8 || offset >= _objectsEnd)
        {
            return fail("object offset out of range");
        }
        uint64_t pos = offset;
        uint8_t marker = _bytes[pos++];
        uint8_t high = marker >> 4;
        uint8_t low = marker & 0x0F;
        switch (high)
        {
        case 0x0:
            if (marker == 0x00)
            {
                return NSObject();
            }
            if (marker == 0x08 || marker == 0x09)
            {
                return NSObject(NSNumber::numberWithBool(marker == 0x09));
            }
            return fail("unknown marker");
        case 0x1:
        {
            if (low > 4)
            {
                return fail("bad integer width");
            }
            uint64_t width = 1ULL << low;
            if (!fits(pos, width))
            {
                return fail("truncated integer");
            }
            // A 16-byte integer can carry values above the signed 64-bit range. With a zero upper
            // half the lower half is taken as Unsigned, even when it is small; otherwise the lower
            // half is read as signed, so sixteen FF bytes give -1.
            if (width == 16)
            {
                uint64_t upper = be(_bytes + pos, 8);
                uint64_t lower = be(_bytes + pos + 8, 8);
                if (upper == 0)
                {
                    return NSObject(NSNumber::numberWithUnsignedLongLong(lower));
                }
                return NSObject(NSNumber::numberWithLongLong(static_cast<long long>(lower)));
            }
            uint64_t v = be(_bytes + pos, width);
            // Widths below eight bytes are unsigned; eight bytes are two's complement.
            return NSObject(NSNumber::numberWithLongLong(static_cast<long long>(v)));
        }
        case 0x2:
        {
            if (low == 2 && fits(pos, 4))
            {
                uint32_t bits = static_cast<uint32_t>(be(_bytes + pos, 4));
                float f;
                // Copying the bits reinterprets them as a float without breaking aliasing rules;
                // be() has already put them in the machine's order.
                std::memcpy(&f, &bits, 4);
                return NSObject(NSNumber::numberWithFloat(f));
            }
            if (low == 3 && fits(pos, 8))
            {
                uint64_t bits = be(_bytes + pos, 8);
                double d;
                std::memcpy(&d, &bits, 8);
                return NSObject(NSNumber::numberWithDouble(d));
            }
            return fail("bad or truncated real");
        }
        case 0x3:
        {
            if (marker != 0x33 || !fits(pos, 8))
            {
                return fail("bad or truncated date");
            }
            uint64_t bits = be(_bytes + pos, 8);
            double d;
            std::memcpy(&d, &bits, 8);
            return NSObject::date(d);
        }
        case 0x4:
        case 0x5:
        case 0x6:
        case 0x7:
        {
            uint64_t count = 0;
            if (!readCount(pos, low, count))
            {
                return fail("bad length");
            }
            // For UTF-16 strings the count is in two-byte units; for the other kinds it is in
            // bytes.
            uint64_t unit = high == 0x6 ? 2 : 1;
            // The division guards the multiplication: a count of 2^63 with two-byte units would
            // wrap to 0 and then appear to fit.
            if (count > _objectsEnd / unit || !fits(pos, count * unit))
            {
                return fail("truncated data or string");
            }
            // Added on each visit, so a large string referenced many times uses up the budget each
            // time. The test comes before the bytes are copied.
            _decodedBytes += count * unit;
            if (_decodedBytes > kMinByteBudget + 32ull * _size)
            {
                return fail("too much data");
            }
            const uint8_t* p = _bytes + pos;
            if (high == 0x4)
            {
                return NSObject(NSData(p, p + count));
            }
            if (high == 0x5)
            {
                // Bytes of 80 and above are taken as Latin-1, so the result is valid UTF-8 even
                // when the string is not pure ASCII.
                return NSObject(latin1ToUtf8(p, count));
            }
            if (high == 0x7)
            {
                return NSObject(std::string(reinterpret_cast<const char*>(p), count));
            }
            return NSObject(utf16ToUtf8(p, count));
        }
        case 0x8:
        {
            uint64_t width = static_cast<uint64_t>(low) + 1;
            if (!fits(pos, width))
            {
                return fail("truncated uid");
            }
            // A uid has no kind of its own in the object model and becomes a plain unsigned
            // number.
            return NSObject(NSNumber::numberWithUnsignedLongLong(be(_bytes + pos, width)));
        }
        case 0xA:
        // Marker C is laid out like an array and is read as one, in stored order.
        case 0xC:
        case 0xD:
        {
            uint64_t count = 0;
            if (!readCount(pos, low, count))
            {
                return fail("bad length");
            }
            // A dictionary stores two references per entry, one for the key and one for the value.
            uint64_t refs = high == 0xD ? 2 : 1;
            if (count > _objectsEnd / (refs * _refSize) || !fits(pos, count * refs * _refSize))
            {
                return fail("truncated container");
            }
            // Set only around the recursion and cleared on failure too, which is why the result is
            // held in a variable instead of being returned directly.
            _onPath[ref] = true;
            std::optional<NSObject> result =
                high == 0xD ? readDictionary(pos, count, depth) : readArray(pos, count, depth);
            _onPath[ref] = false;
            return result;
        }
        default:
            return fail("unknown marker");
        }
    }

    std::optional<NSObject> readArray(uint64_t pos, uint64_t count, int depth)
    {
        NSArray array;
        // The references were already found to fit in the file, so count is no larger than the
        // number of bytes they take up.
        array.reserve(static_cast<size_t>(count));
        for (uint64_t i = 0; i < count; ++i)
        {
            auto element = readObject(be(_bytes + pos + i * _refSize, _refSize), depth + 1);
            if (!element)
            {
                return std::nullopt;
            }
            array.push_back(std::move(*element));
        }
        return NSObject(std::move(array));
    }

    // The key references come first as one block, followed by the value references in the same
    // order. With three entries, key 1 is in slot 1 and its value in slot 3 + 1 = 4. Keys are
    // decoded like other objects and count toward both budgets.
    std::optional<NSObject> readDictionary(uint64_t pos, uint64_t count, int depth)
    {
        NSDictionary dictionary;
        for (uint64_t i = 0; i < count; ++i)
        {
            auto key = readObject(be(_bytes + pos + i * _refSize, _refSize), depth + 1);
            if (!key)
            {
                return std::nullopt;
            }
            if (!key->isString())
            {
                return fail("dictionary key is not a string");
            }
            auto value = readObject(be(_bytes + pos + (count + i) * _refSize, _refSize), depth + 1);
            if (!value)
            {
                return std::nullopt;
            }
            // A repeated key keeps the last value, as in the XML reader.
            dictionary[key->string()] = std::move(*value);
        }
        return NSObject(std::move(dictionary));
    }

    // Writes one code point as one to four bytes: 20AC becomes E2 82 AC. It does not look for
    // surrogates; utf16ToUtf8() replaces them before calling.
    static void appendUtf8(std::string& out, uint32_t cp)
    {
        if (cp < 0x80)
        {
            out.push_back(static_cast<char>(cp));
        }
        else if (cp < 0x800)
        {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
        else if (cp < 0x10000)
        {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
        else
        {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // Latin-1 byte values equal their code points, so E9 becomes C3 A9. The reserve is a lower
    // bound, since bytes of 80 and above take two.
    static std::string latin1ToUtf8(const uint8_t* p, uint64_t count)
    {
        std::string out;
        out.reserve(static_cast<size_t>(count));
        for (uint64_t i = 0; i < count; ++i)
        {
            appendUtf8(out, p[i]);
        }
        return out;
    }

    // Lone surrogates become U+FFFD rather than invalid UTF-8.
    static std::string utf16ToUtf8(const uint8_t* p, uint64_t units)
    {
        std::string out;
        out.reserve(static_cast<size_t>(units));
        for (uint64_t i = 0; i < units; ++i)
        {
            uint32_t u = (static_cast<uint32_t>(p[2 * i]) << 8) | p[2 * i + 1];
            // The i + 1 test keeps a high surrogate in the last position from reading past the
            // string.
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units)
            {
                uint32_t next = (static_cast<uint32_t>(p[2 * i + 2]) << 8) | p[2 * i + 3];
                if (next >= 0xDC00 && next <= 0xDFFF)
                {
                    // Each half carries ten bits: D83D DE00 gives 10000 + (3D << 10) + 200 =
                    // 1F600, all in hex. The extra step of i then skips the low half.
                    appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
                    ++i;
                    continue;
                }
            }
            // Reached by a low surrogate without a high one before it, and by a high one whose
            // next unit does not complete it. That next unit is then handled on its own pass.
            if (u >= 0xD800 && u <= 0xDFFF)
            {
                u = 0xFFFD;
            }
            appendUtf8(out, u);
        }
        return out;
    }

    const uint8_t* _bytes;
    size_t _size;
    std::string* _error;
    uint64_t _limit = 0;
    // File offset of the offset table, and so the end of the area objects may occupy.
    uint64_t _objectsEnd = 0;
    uint64_t _objectCount = 0;
    const uint8_t* _table = nullptr;
    unsigned _offsetSize = 0;
    unsigned _refSize = 0;
    // Visits to readObject() so far; together with _decodedBytes it bounds the total work. Both
    // run over the whole list, so a reader serves one read().
    size_t _decoded = 0;
    uint64_t _decodedBytes = 0;
    // One flag per object, set while that container is being read.
    std::vector<bool> _onPath;
};

// ---- XML writer ------------------------------------------------------------------------------------

// Control characters cannot appear raw in XML: they go out as character references, and "\r" too,
// which a reader would otherwise fold into "\n". A zero byte has no XML form at all; it becomes U+FFFD
// rather than making the whole list unwritable. Text made only of whitespace would be read back as
// nothing at all, so all of it goes out as references.
void appendEscaped(std::string& out, const std::string& text)
{
    // An empty string has nothing to write and goes through the loop below. Two spaces are written
    // as "&#x20;&#x20;".
    if (!text.empty() && text.find_first_not_of(" \t\n\r") == std::string::npos)
    {
        for (char c : text)
        {
            // The longest reference here, such as "&#x7F;", takes six characters and the
            // terminator.
            char reference[8];
            std::snprintf(reference, sizeof(reference), "&#x%X;", static_cast<unsigned char>(c));
            out += reference;
        }
        return;
    }
    for (char c : text)
    {
        unsigned char u = static_cast<unsigned char>(c);
        if (u == 0)
        {
            // These three bytes are U+FFFD in UTF-8.
            out += "\xEF\xBF\xBD";
            continue;
        }
        // Tabs and newlines stay raw in text that also holds other characters. Bytes of 80 and
        // above are UTF-8 parts and pass through unchanged.
        if ((u < 0x20 && c != '\t' && c != '\n') || u == 0x7F)
        {
            char reference[8];
            std::snprintf(reference, sizeof(reference), "&#x%X;", u);
            out += reference;
            continue;
        }
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out.push_back(c);
        }
    }
}

// Gives the shortest digits that restore the same value, so a float 0.1 is written as "0.1". The
// names for NaN and the infinities are ones parseXmlReal() accepts.
template <typename T> std::string shortestReal(T value)
{
    if (std::isnan(value))
    {
        return "nan";
    }
    if (std::isinf(value))
    {
        return value > 0 ? "+infinity" : "-infinity";
    }
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

// Appends object and its contents to out, indented by one tab per level. On failure out keeps what
// was written so far, so the caller has to discard it.
bool writeXml(const NSObject& object, std::string& out, int depth, std::string* error)
{
    // The same limit as in the readers, so a list that can be written is not refused for its depth
    // when read back.
    if (depth > NSPropertyListSerialization::kMaxDepth)
    {
        setError(error, "nesting too deep");
        return false;
    }
    std::string indent(static_cast<size_t>(depth), '\t');
    switch (object.kind())
    {
    case NSObject::Kind::Null:
        // One null anywhere in the tree makes the whole write fail; the entry is not dropped
        // silently.
        setError(error, "a property list cannot hold the null object");
        return false;
    case NSObject::Kind::String:
        out += indent + "<string>";
        appendEscaped(out, object.string());
        out += "</string>\n";
        return true;
    case NSObject::Kind::Number:
    {
        const NSNumber& n = object.number();
        switch (n.type())
        {
        case NSNumber::Type::Bool:
            out += indent + (n.boolValue() ? "<true/>\n" : "<false/>\n");
            break;
        case NSNumber::Type::Integer:
            out += indent + "<integer>" + std::to_string(n.longLongValue()) + "</integer>\n";
            break;
        // XML has a single integer element, so the type can change on the way back: an Unsigned 5
        // is read as Integer 5, which operator== treats as different.
        case NSNumber::Type::Unsigned:
            out += indent + "<integer>" + std::to_string(n.unsignedLongLongValue()) + "</integer>\n";
            break;
        case NSNumber::Type::Float:
            // Reading this back gives a Double, since <real> does not record the width.
            out += indent + "<real>" + shortestReal(n.floatValue()) + "</real>\n";
            break;
        case NSNumber::Type::Double:
            out += indent + "<real>" + shortestReal(n.doubleValue()) + "</real>\n";
            break;
        }
        return true;
    }
    case NSObject::Kind::Data:
        out += indent + "<data>" + base64Encode(object.data()) + "</data>\n";
        return true;
    case NSObject::Kind::Date:
        out += indent + "<date>" + formatIsoDate(object.dateValue()) + "</date>\n";
        return true;
    case NSObject::Kind::Array:
        if (object.array().empty())
        {
            out += indent + "<array/>\n";
            return true;
        }
        out += indent + "<array>\n";
        for (const NSObject& element : object.array())
        {
            if (!writeXml(element, out, depth + 1, error))
            {
                return false;
            }
        }
        out += indent + "</array>\n";
        return true;
    case NSObject::Kind::Dictionary:
        if (object.dictionary().empty())
        {
            out += indent + "<dict/>\n";
            return true;
        }
        out += indent + "<dict>\n";
        for (const auto& [key, value] : object.dictionary())
        {
            out += indent + "\t<key>";
            appendEscaped(out, key);
            out += "</key>\n";
            // The value is written at depth + 1, level with its key, which is indented by hand
            // above.
            if (!writeXml(value, out, depth + 1, error))
            {
                return false;
            }
        }
        out += indent + "</dict>\n";
        return true;
    }
    return false;
}
} // namespace

// Chooses the reader from the first eight bytes. format is set before parsing, so after a parse
// failure it still tells which reader was tried; with no data it is left alone.
std::optional<NSObject> NSPropertyListSerialization::propertyListWithData(const void* bytes, size_t size,
                                                                          NSPropertyListFormat* format,
                                                                          std::string* error)
{
    if (!bytes || size == 0)
    {
        setError(error, "no data");
        return std::nullopt;
    }
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // The size test keeps memcmp inside the buffer. Input without this exact header goes to the
    // XML reader.
    if (size >= 8 && std::memcmp(p, "bplist00", 8) == 0)
    {
        if (format)
        {
            *format = NSPropertyListFormat::Binary;
        }
        BinaryReader reader(p, size, error);
        return reader.read();
    }
    if (format)
    {
        *format = NSPropertyListFormat::XML;
    }
    return readXml(static_cast<const char*>(bytes), size, error);
}

std::optional<std::string> NSPropertyListSerialization::dataWithPropertyList(const NSObject& object,
                                                                             std::string* error)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    // The object inside <plist> starts at depth 0, matching the depth readXml() gives it. A partly
    // written text is dropped on failure.
    if (!writeXml(object, out, 0, error))
    {
        return std::nullopt;
    }
    out += "</plist>\n";
    return out;
}

std::optional<NSObject> NSPropertyListSerialization::propertyListWithContentsOfFile(const std::string& path,
                                                                                    std::string* error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        setError(error, path + ": " + std::strerror(errno));
        return std::nullopt;
    }
    struct stat info
    {
    };
    // Directories, pipes and devices are turned away before the read loop.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        setError(error, path + ": not a regular file");
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;)
    {
        ssize_t n = ::read(fd, buffer, sizeof(buffer));
        // A read interrupted by a signal is repeated, not treated as an error.
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n < 0)
        {
            ::close(fd);
            setError(error, path + ": " + std::strerror(errno));
            return std::nullopt;
        }
        if (n == 0)
        {
            break;
        }
        // Only the n bytes just read are valid, since a read may return less than the buffer
        // holds.
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    // An empty file arrives here with size 0 and is reported as "no data".
    return propertyListWithData(bytes.data(), bytes.size(), nullptr, error);
}

bool NSPropertyListSerialization::writePropertyListToFile(const NSObject& object, const std::string& path,
                                                          std::string* error)
{
    // The whole text is built before the file is touched, so an object that cannot be written
    // leaves an existing file as it was.
    auto text = dataWithPropertyList(object, error);
    if (!text)
    {
        return false;
    }
    if (!fs::writeFileAtomically(path, text->data(), text->size()))
    {
        setError(error, path + ": " + std::strerror(errno));
        return false;
    }
    return true;
}
} // namespace oskit
