// Bounds on a page's element tree. The page layout recurses once or more per level when it builds,
// styles, lays out and draws the tree, and some of its steps walk every ancestor of every element: a page
// nested thousands of levels deep would overflow the stack or take minutes. And every element, comment,
// word and space of a page becomes a node of the layout's own that costs from a few hundred bytes to a
// couple of kilobytes: a page of a few megabytes of short tags or spaces would take gigabytes. A page
// within the bounds is handed on untouched; any other is parsed here (without recursion) and written out
// again, the elements below the depth bound left out, their content joining their ancestor at the bound,
// and everything after the node bounds left out. A page nested far past the depth bound is flattened
// before it is parsed, since the parser walks its open elements at almost every start tag.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace oskit
{
class WKTreeLimit
{
public:
    // The deepest level an element of a page keeps (the root element is level 1).
    static constexpr int kMaxDepth = 256;
    // The elements (comments among them) a page keeps.
    static constexpr std::size_t kMaxElements = 65536;
    // The words and white-space characters a page keeps, as the layout splits its text.
    static constexpr std::size_t kMaxTextPieces = 262144;

    struct Bounds
    {
        int maxDepth = kMaxDepth;
        std::size_t maxElements = kMaxElements;
        std::size_t maxTextPieces = kMaxTextPieces;
    };

    struct Written
    {
        std::string html;
        // Elements lay deeper than the depth bound.
        bool cutDeep = false;
        // The page had more elements or text pieces than the bounds; the rest is left out.
        bool cutLong = false;
    };

    // The page written again within the bounds, or nothing when it is within them.
    static std::optional<Written> bounded(const std::string& utf8Html, const Bounds& bounds);
    static std::optional<Written> bounded(const std::string& utf8Html) { return bounded(utf8Html, Bounds()); }
};
} // namespace oskit
