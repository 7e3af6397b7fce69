// A bound on how deep a page's elements nest. The page layout recurses once or more per level when it
// builds, styles, lays out and draws the tree, and some of its steps walk every ancestor of every
// element: a page nested thousands of levels deep would overflow the stack or take minutes. A page
// within the bound is handed on untouched; a deeper one is parsed here (without recursion) and written
// out again with the elements below the bound left out, their content joining their ancestor at the bound.
#pragma once

#include <optional>
#include <string>

namespace oskit
{
class WKNestingLimit
{
public:
    // The deepest level an element of a page keeps (the root element is level 1).
    static constexpr int kMaxDepth = 256;

    // The page written again within `maxDepth` levels, or nothing when no element lies deeper.
    static std::optional<std::string> flattened(const std::string& utf8Html, int maxDepth = kMaxDepth);
};
} // namespace oskit
