// The Security framework's result codes.
#pragma once

#include <cstdint>

namespace oskit
{
using OSStatus = int32_t;

// Success is zero and each failure a distinct negative number, so comparing with errSecSuccess is
// enough to detect failure.
constexpr OSStatus errSecSuccess = 0;
constexpr OSStatus errSecUnimplemented = -4;
constexpr OSStatus errSecParam = -50;
constexpr OSStatus errSecAllocate = -108;
constexpr OSStatus errSecInternalComponent = -2070;
constexpr OSStatus errSecDecode = -26275;
} // namespace oskit
