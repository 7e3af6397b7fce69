// Web pages made in the tests: a hostile page of many small pages run together, each bringing a style
// sheet of its own, as a fuzzer's repeated input spells one out; and a documentation page under a theme
// of a few thousand rules. Both start with a black box at the top left, 50 x 40 points, styled by their
// first rule, and end with one 100 points further right, styled by their last. Then pages whose layout is
// costly: thousands of floats side by side, and text in lists left open thousands deep. Plain C++ (no
// test framework), so benchmarks can use it.
#pragma once

#include <string>

namespace kite::test
{
struct StyledCopiesPage
{
    // Small pages run together, each with its own <style> block.
    int copies = 2200;
    // Rules in each block.
    int rulesPerBlock = 12;
    // Whether each copy leaves its box open, so that the copies nest inside one another (down to the
    // nesting bound); otherwise they stand side by side inside `depth` nested boxes.
    bool nested = true;
    int depth = 0;
};

// The page: about 750 bytes a copy, every rule a descendant selector that walks the ancestors of the
// elements it is matched against.
std::string styledCopiesPage(const StyledCopiesPage& shape);

// A documentation page of `sections` sections (about 40 elements each, nested about ten deep) under a
// theme of `rules` rules written as themes write them.
std::string themedDocumentationPage(int rules, int sections);

// `count` black boxes of 10 x 10 points floating to the `side` ("left" or "right") one after another in
// the body, and a paragraph after them: about 7 bytes a float.
std::string floatsPage(int count, const std::string& side);

// `copies` of a list item opening a list, each followed by about 500 bytes of text; `closed` closes each
// list after its text, otherwise the lists stay open, nested `copies` deep.
std::string listsPage(int copies, bool closed);
} // namespace kite::test
