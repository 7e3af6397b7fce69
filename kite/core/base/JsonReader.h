// Reading JSON that comes from outside the program (files on disk, messages of the native bridge) with
// RapidJSON: bounded in size and nesting, and never by recursion, so no document can overflow the stack.
#pragma once

#include <rapidjson/document.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace kite
{
// The deepest nesting of arrays and objects an outside document may have.
constexpr int kJsonMaxDepth = 64;
// The longest outside document read.
constexpr size_t kJsonMaxBytes = 16u << 20;

// Parses `text` into `document` with the iterative parser, after making sure it is no longer than
// kJsonMaxBytes and nests no deeper than kJsonMaxDepth. Empty when it was read; otherwise what is wrong
// and at which byte, and the document is null.
std::string parseOutsideJson(rapidjson::Document& document, std::string_view text);
} // namespace kite
