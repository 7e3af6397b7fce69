// Small free-standing utilities: power-of-two sizes, a locale-independent float parser, wall-clock
// time, base64 decoding, the shared random engine, printf-style formatting and UTF-8 handling.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace kite
{
// Smallest power of two >= x, for x in 1..2^30; 0 gives 0.
int nextPowerOfTwo(int x);

// Parses with at most seven digits after the decimal point (longer fractions are cut, which keeps
// sprite-sheet numbers stable); null gives 0.
double atof(const char* text);

// Wall-clock time since the epoch, microsecond resolution.
double getTimeInSeconds();
int64_t getTimeInMilliseconds();
// Tests put a clock of their own in place of the wall clock for both readers (seconds since the epoch);
// null restores the wall clock. Any thread.
using WallClockSource = double (*)();
void setWallClockForTests(WallClockSource source);

// Decodes base64 into a buffer from the C allocator (release it with free). Characters outside the
// alphabet are skipped; decoding stops at the first '='. Returns the decoded length; on failure 0
// with *out set to null.
int base64Decode(const unsigned char* in, unsigned int inLength, unsigned char** out);
// The value of a base64 digit (the standard alphabet); -1 for any other character, '=' included.
int base64DigitValue(unsigned char c);

// The process-wide Mersenne Twister, seeded once from /dev/urandom on first use. Not locked:
// draw from it on the engine thread only.
std::mt19937& getRandomEngine();

// printf-style formatting into a string of exactly the formatted length. Gives an empty string
// for a format the C library cannot render (an encoding error).
std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same over a va_list (left unconsumed); false for a format the C library cannot render.
bool formatStringV(std::string& out, const char* format, va_list args);

// Strict UTF-8 to UTF-32 conversion. Truncated, overlong, illegal or surrogate input gives false
// and leaves out untouched; empty input gives an empty out and true.
bool utf8ToUtf32(const std::string& utf8, std::u32string& out);
// The text with each byte that starts no valid UTF-8 sequence turned into U+FFFD, the rest kept: what goes
// to a strict reader (JSON) from text that may be damaged.
std::string validUtf8(std::string_view text);

bool isUnicodeSpace(char32_t ch);
bool isCJKUnicode(char32_t ch);
bool isUnicodeNonBreaking(char32_t ch);
} // namespace kite
