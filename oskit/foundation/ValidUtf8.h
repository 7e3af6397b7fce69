// Text made safe for readers that accept only UTF-8 (JSON files, logs read by strict parsers).
#pragma once

#include <string>
#include <string_view>

namespace oskit
{
// The text with its valid UTF-8 kept as it is and each byte that starts no valid sequence (a stray
// continuation, a truncated, overlong or surrogate sequence, a code point past U+10FFFF) turned into U+FFFD.
std::string validUtf8(std::string_view text);
} // namespace oskit
