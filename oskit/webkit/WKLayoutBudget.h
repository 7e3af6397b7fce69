// A bound on the work of one layout. Boxes whose width follows their content (tables, cells, inline
// blocks, floats, positioned boxes) lay their content out two or three times, so a page that nests them
// a few dozen deep would take longer than the universe: each layout may place boxes this many times, and
// boxes past that are left unplaced (with one log line a page). The elements it makes count their
// selector tests against the page's style budget as well.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

    // Starts a layout's count.
    void reset() { _used = 0; }
    // Whether one more placement fits; false from the first one past the bound on.
    bool take();
    bool exhausted() const { return _used > kMaxPlacements; }

    // The element the layout engine makes for the tag, counting its placements against the budget and
    // its selector tests against `styles`.
    std::shared_ptr<litehtml::element> createElement(const std::string& tagName,
                                                     const std::shared_ptr<litehtml::document>& document,
                                                     WKStyleBudget& styles);

private:
    std::uint64_t _used = 0;
    bool _logged = false;
};
} // namespace oskit
