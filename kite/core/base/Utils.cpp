// Small free-standing utilities shared across the engine.
#include "kite/core/base/Utils.h"
#include "kite/renderer/CustomCommand.h"
#include "oskit/foundation/ValidUtf8.h"

#include <locale.h>
#include <sys/time.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace kite
{
// Set aside for capturing the screen; nothing in the program queues it.
static CustomCommand s_captureScreenCommand;

int nextPowerOfTwo(int x)
{
    // Wide arithmetic so the edge values (0, INT_MIN) do not overflow; the shifts are arithmetic.
    int64_t v = static_cast<int64_t>(x) - 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return static_cast<int>(v + 1);
}

double atof(const char* text)
{
    if (text == nullptr)
    {
        return 0.0;
    }
    char buffer[256];
    std::strncpy(buffer, text, sizeof(buffer) - 1);
    buffer[sizeof(buffer) - 1] = '\0';

    // Cut the fraction to seven digits so the same text gives the same float on every platform.
    const char* dot = std::strchr(buffer, '.');
    if (dot != nullptr && dot - buffer <= 247)
    {
        buffer[dot - buffer + 8] = '\0';
    }
    // Resource files always write a dot, whatever locale the process runs in.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return cLocale ? strtod_l(buffer, nullptr, cLocale) : std::strtod(buffer, nullptr);
}

namespace
{
std::atomic<WallClockSource> s_testClock{nullptr};
}

void setWallClockForTests(WallClockSource source)
{
    s_testClock.store(source);
}

double getTimeInSeconds()
{
    if (WallClockSource clock = s_testClock.load())
    {
        return clock();
    }
    struct timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1000000.0;
}

int64_t getTimeInMilliseconds()
{
    if (WallClockSource clock = s_testClock.load())
    {
        return static_cast<int64_t>(clock() * 1000.0);
    }
    struct timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

int base64DigitValue(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
    {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z')
    {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9')
    {
        return c - '0' + 52;
    }
    if (c == '+')
    {
        return 62;
    }
    if (c == '/')
    {
        return 63;
    }
    return -1;
}

namespace
{

// Decodes into out (large enough by construction); false on a lone digit before the padding.
bool decodeBase64Into(const unsigned char* in, unsigned int inLength, unsigned char* out,
                      unsigned int* written)
{
    unsigned int n = 0;
    uint32_t accumulator = 0;
    int digits = 0;
    bool padded = false;

    for (unsigned int i = 0; i < inLength; ++i)
    {
        if (in[i] == '=')
        {
            padded = true;
            break;
        }
        const int value = base64DigitValue(in[i]);
        if (value < 0)
        {
            // Line breaks and other characters outside the alphabet are not data.
            continue;
        }
        accumulator += static_cast<uint32_t>(value);
        if (++digits == 4)
        {
            out[n++] = static_cast<unsigned char>((accumulator >> 16) & 0xFF);
            out[n++] = static_cast<unsigned char>((accumulator >> 8) & 0xFF);
            out[n++] = static_cast<unsigned char>(accumulator & 0xFF);
            accumulator = 0;
            digits = 0;
        }
        else
        {
            accumulator <<= 6;
        }
    }

    if (padded)
    {
        switch (digits)
        {
        case 1:
            std::fputs("base64Decode: encoding incomplete: at least 2 bits missing", stderr);
            return false;
        case 2:
            out[n++] = static_cast<unsigned char>((accumulator >> 10) & 0xFF);
            break;
        case 3:
            out[n++] = static_cast<unsigned char>((accumulator >> 16) & 0xFF);
            out[n++] = static_cast<unsigned char>((accumulator >> 8) & 0xFF);
            break;
        default:
            break;
        }
    }
    // Without padding, a final group of one to three digits is incomplete and dropped.
    *written = n;
    return true;
}
} // namespace

int base64Decode(const unsigned char* in, unsigned int inLength, unsigned char** out)
{
    // Padding and skipped characters only shorten the output, so this always suffices.
    *out = static_cast<unsigned char*>(std::malloc(inLength / 4 * 3 + 1));
    if (*out == nullptr)
    {
        return 0;
    }
    unsigned int written = 0;
    if (!decodeBase64Into(in, inLength, *out, &written))
    {
        std::fputs("Base64Utils: error decoding", stdout);
        std::free(*out);
        *out = nullptr;
        return 0;
    }
    return static_cast<int>(written);
}

namespace
{
std::random_device& randomDevice()
{
    try
    {
        static std::random_device device("/dev/urandom");
        return device;
    }
    catch (const std::exception&)
    {
        // No /dev/urandom on this platform: the library's default source.
        static std::random_device fallback;
        return fallback;
    }
}
} // namespace

std::mt19937& getRandomEngine()
{
    static std::mt19937 engine(randomDevice()());
    return engine;
}

bool formatStringV(std::string& out, const char* format, va_list args)
{
    // An encoding error persists whatever the buffer size, so growth is bounded.
    constexpr int kMaxGrowths = 8;

    std::string result(512, '\0');
    va_list attempt;
    va_copy(attempt, args);
    int n = std::vsnprintf(result.data(), result.size() + 1, format, attempt);
    va_end(attempt);

    for (int growth = 0; n < 0 && growth < kMaxGrowths; ++growth)
    {
        result.resize(result.size() * 3 / 2);
        va_copy(attempt, args);
        n = std::vsnprintf(result.data(), result.size() + 1, format, attempt);
        va_end(attempt);
    }
    if (n < 0)
    {
        return false;
    }
    if (n > 512 && static_cast<size_t>(n) > result.size())
    {
        result.resize(static_cast<size_t>(n));
        va_copy(attempt, args);
        n = std::vsnprintf(result.data(), result.size() + 1, format, attempt);
        va_end(attempt);
    }
    result.resize(static_cast<size_t>(n));
    out = std::move(result);
    return true;
}

std::string formatString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string result;
    formatStringV(result, format, args);
    va_end(args);
    return result;
}

namespace
{
// Continuation bytes implied by each lead byte (4 and 5 only to reject them as illegal).
int trailingBytesForUtf8(unsigned char lead)
{
    if (lead < 0xC0)
    {
        return 0;
    }
    if (lead < 0xE0)
    {
        return 1;
    }
    if (lead < 0xF0)
    {
        return 2;
    }
    if (lead < 0xF8)
    {
        return 3;
    }
    if (lead < 0xFC)
    {
        return 4;
    }
    return 5;
}

// Subtracting this from the accumulated value removes the marker bits of a sequence's bytes.
constexpr uint32_t kOffsetsFromUtf8[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                          0x03C82080u, 0xFA082080u, 0x82082080u};

bool isLegalUtf8(const unsigned char* source, int length)
{
    if (length < 1 || length > 4)
    {
        return false;
    }
    for (int i = length - 1; i >= 2; --i)
    {
        if (source[i] < 0x80 || source[i] > 0xBF)
        {
            return false;
        }
    }
    if (length >= 2)
    {
        const unsigned char a = source[1];
        if (a > 0xBF)
        {
            return false;
        }
        // Overlong forms, surrogates and values past U+10FFFF are caught by the second byte.
        switch (source[0])
        {
        case 0xE0:
            if (a < 0xA0)
            {
                return false;
            }
            break;
        case 0xED:
            if (a > 0x9F)
            {
                return false;
            }
            break;
        case 0xF0:
            if (a < 0x90)
            {
                return false;
            }
            break;
        case 0xF4:
            if (a > 0x8F)
            {
                return false;
            }
            break;
        default:
            if (a < 0x80)
            {
                return false;
            }
            break;
        }
    }
    if (source[0] >= 0x80 && source[0] < 0xC2)
    {
        return false;
    }
    return source[0] <= 0xF4;
}
} // namespace

bool utf8ToUtf32(const std::string& utf8, std::u32string& out)
{
    if (utf8.empty())
    {
        out.clear();
        return true;
    }

    std::u32string converted(utf8.size(), U'\0');
    const auto* source = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = source + utf8.size();
    size_t written = 0;

    while (source < end)
    {
        const int extra = trailingBytesForUtf8(*source);
        if (extra >= end - source)
        {
            return false;
        }
        if (!isLegalUtf8(source, extra + 1))
        {
            return false;
        }
        uint32_t ch = 0;
        for (int i = 0; i < extra; ++i)
        {
            ch += *source++;
            ch <<= 6;
        }
        ch += *source++;
        ch -= kOffsetsFromUtf8[extra];

        if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF))
        {
            return false;
        }
        converted[written++] = static_cast<char32_t>(ch);
    }
    converted.resize(written);
    out = std::move(converted);
    return true;
}

bool isUnicodeSpace(char32_t ch)
{
    return (ch >= 0x0009 && ch <= 0x000D) || ch == 0x0020 || ch == 0x0085 || ch == 0x00A0 || ch == 0x1680 ||
           (ch >= 0x2000 && ch <= 0x200A) || ch == 0x2028 || ch == 0x2029 || ch == 0x202F || ch == 0x205F ||
           ch == 0x3000;
}

bool isCJKUnicode(char32_t ch)
{
    return (ch >= 0x2E80 && ch <= 0x2FDF)    // CJK and Kangxi radicals
           || (ch >= 0x2FF0 && ch <= 0x31BF) // description characters, symbols, kana, bopomofo, Hangul jamo
           || (ch >= 0x31C0 && ch <= 0x4DFF) // strokes, katakana extensions, enclosed, extension A
           || (ch >= 0x4E00 && ch <= 0x9FBF) // unified ideographs
           || (ch >= 0xAC00 && ch <= 0xD7AF) // Hangul syllables
           || (ch >= 0xF900 && ch <= 0xFAFF) // compatibility ideographs
           || (ch >= 0xFE30 && ch <= 0xFE4F) // compatibility forms
           || (ch >= 0x1F004 && ch <= 0x1F682); // pictographs that break like ideographs
}

bool isUnicodeNonBreaking(char32_t ch)
{
    return ch == 0x00A0 || ch == 0x2007 || ch == 0x202F || ch == 0x2060;
}

std::string validUtf8(std::string_view text)
{
    return oskit::validUtf8(text);
}
} // namespace kite
