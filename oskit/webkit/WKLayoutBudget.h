// A bound on the work of one layout. Boxes whose width follows their content (tables, cells, inline
// blocks, floats, positioned boxes) lay their content out two or three times, so a page that nests them
// a few dozen deep would take longer than the universe: each layout may place boxes this many times, and
// boxes past that are left unplaced (with one log line a page). Each float placed scans every float
// already placed beside it, and more than once: a block holds at most so many floats, and those past
// them are left unplaced (with one log line a page). Every word and line looks its floats and inherited
// values up through its ancestors: in a page cut at the nesting bound, whose later content all lands
// hundreds of levels deep, elements past a few dozen levels hold their own floats, a value no ancestor
// sets is remembered as unset until a style changes, and an inline element at the bound is laid out as
// a block (its words and its inline ancestors' boxes then look no further up or down than in a closed
// element). A table keeps a grid cell for every row and column, and each cell it places looks through
// every row above it for cells reaching down: spans are read within the bounds browsers keep, and the
// rows of a page's tables past its grid bounds are left unplaced (with one log line a page). The
// elements it makes count their selector tests against the page's style budget as well.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace litehtml
{
class document;
class element;
} // namespace litehtml

namespace oskit
{
class WKStyleBudget;

class WKLayoutBudget
{
public:
    // Box placements one layout may make.
    static constexpr std::uint64_t kMaxPlacements = 200000;
    // Floats one block (with what it holds) may place.
    static constexpr int kMaxFloatsPerBlock = 1000;
    // In a page cut at the nesting bound, elements deeper than this hold the floats of their content:
    // no float from outside reaches in.
    static constexpr int kOwnFloatsDepth = 32;

    // The page was cut at the nesting bound; set before its elements are made.
    void cutAtNestingBound() { _cutPage = true; }
    bool cutPage() const { return _cutPage; }

    // Starts a layout's count.
    void reset() { _used = 0; }
    // Whether one more placement fits; false from the first one past the bound on.
    bool take();
    bool exhausted() const { return _used > kMaxPlacements; }

    // Leaves unplaced (not displayed) the floats of each block past its bound; run once the page is
    // styled, and again whenever styles are taken again.
    void boundFloats(const std::shared_ptr<litehtml::element>& root);

    // Column and row spans past these are read as these, as browsers do.
    static constexpr std::int64_t kMaxColumnSpan = 1000;
    static constexpr std::int64_t kMaxRowSpan = 65534;
    // The grid cells all the tables of a page may keep (a row keeps one for each column of its table),
    // and the steps their cells may take to look for cells reaching down from the rows above.
    static constexpr std::uint64_t kMaxTableCells = 1u << 20;
    static constexpr std::uint64_t kMaxTableLooks = 1u << 27;
    // In one walk over the page, as the engine starts it and before it builds the tables' grids: numbers
    // every list item from its parent's "start" on, brings the spans of the table cells within the bounds
    // above, and leaves unplaced the rows of the tables past the cells and steps a page may take.
    void prepareForLayout(const std::shared_ptr<litehtml::element>& root);

    // Styles of some element may have changed: the values remembered as unset are looked up again.
    void stylesChanged() { ++_styleGeneration; }
    std::uint64_t styleGeneration() const { return _styleGeneration; }
    // The number, below kRememberedNames, under which elements remember a style property's name as
    // unset; -1 once that many names have their numbers.
    int nameNumber(const char* name);
    static constexpr int kRememberedNames = 64;

    // Lookups of styles, of the room floats leave on a line and of display, counted at each element they
    // pass through, in this process: for tests and benchmarks.
    static std::uint64_t lookupCount();

    // The element the layout engine makes for the tag, counting its placements against the budget and
    // its selector tests against `styles`.
    std::shared_ptr<litehtml::element> createElement(const std::string& tagName,
                                                     const std::shared_ptr<litehtml::document>& document,
                                                     WKStyleBudget& styles);

private:
    std::uint64_t _used = 0;
    bool _logged = false;
    bool _floatsLogged = false;
    bool _tablesLogged = false;
    std::uint64_t _styleGeneration = 0;
    bool _cutPage = false;
    std::array<std::string, kRememberedNames> _names;
    std::unordered_map<std::string_view, int> _numbers;
};
} // namespace oskit
