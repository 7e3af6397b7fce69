// A bound on how deep a style sheet nests. The layout engine reads the blocks of a sheet and the
// parentheses of its selectors by recursion, copying what each level holds, so a sheet nested thousands
// of levels deep takes gigabytes, or more stack than there is. Every sheet and style attribute is read
// here first, once and without recursion: a block (braces, parentheses, brackets) opened deeper than the
// bound is left empty, and a rule whose selector the engine would read deeper than the bound (it counts
// the parentheses inside strings too) is left out whole; the rest of the sheet stays as it was.
// The engine knows no strings, comments or escapes, so the text it gets is written for that: comments are
// left out (the engine would drop them too, at a cost growing with the square of their number), and the
// braces inside strings and escapes (and a slash there that would start a comment) become hexadecimal
// escapes, so that it sees the blocks seen here. It also ends a rule's declarations at the first closing
// brace after them, and reads a closing brace where a rule should start as a rule running to the end of the
// text, copied once for each such brace: braces inside declarations, and those closing nothing, become
// escapes as well.
#pragma once

#include <optional>
#include <string>

namespace oskit
{
class WKStyleNesting
{
public:
    // The deepest level whose content a sheet keeps.
    static constexpr int kMaxDepth = 16;

    struct Bounded
    {
        std::string text;
        // Whether something was left out for its depth.
        bool cut = false;
    };

    // The text as the layout engine is to read it, or nothing when it may read `css` as it is. Takes
    // time and memory in proportion to the text.
    static std::optional<Bounded> bounded(const std::string& css, int maxDepth = kMaxDepth);
};
} // namespace oskit
