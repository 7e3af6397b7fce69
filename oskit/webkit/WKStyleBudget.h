// A bound on the work of styling a page. The layout engine tests every element against every rule of the
// page's style sheets, and a rule whose selector chains descendants ("a b c") searches the element's
// ancestors again from every ancestor that matches a part on the right: a page of a few thousand small
// style sheets takes minutes, and a few such rules over a page nested a few hundred deep take hours. Each
// pass that styles the page with its own sheets (its parse, a change of media, a tap's restyling) may make
// this many selector tests; past that, tests fail and the elements not yet styled keep only the defaults
// (one log line a page). The defaults every page starts from are few and simple: they are not counted.
#pragma once

#include <cstdint>

namespace litehtml
{
class css;
} // namespace litehtml

namespace oskit
{
class WKStyleBudget
{
public:
    // Tests of an element against a selector (or a part of one) that one pass may make: a documentation
    // page of 7,000 elements under a theme of 3,000 rules makes about 40 million.
    static constexpr std::uint64_t kMaxSelectorTests = 64000000;

    // `defaults` is the style sheet every page starts from.
    explicit WKStyleBudget(const litehtml::css* defaults) : _defaults(defaults) {}

    // Starts a pass's count.
    void reset()
    {
        _used = 0;
        _generated = 0;
    }
    // Notes the sheet the page is styled with from here on.
    void styleWith(const litehtml::css& sheet) { _counting = &sheet != _defaults; }
    // Whether tests are counted: those of the page's own sheets are.
    bool counting() const { return _counting; }
    // Whether `tests` more fit; false from the first one past the bound on.
    bool take(std::uint64_t tests);
    bool exhausted() const { return _used > kMaxSelectorTests; }

    // Characters of content that one pass may have generated before and after elements: each word and
    // space of it becomes a node of the layout's own, for every element a rule applies to.
    static constexpr std::uint64_t kMaxGeneratedCharacters = 262144;
    // Whether `characters` more fit; false (with one log line a page) from the first past the bound on.
    bool takeGenerated(std::uint64_t characters);

    // A custom property's value is copied wherever a declaration refers to it: the copies count against
    // the budget a character a test. Lookups pass from element to ancestor: only the outermost counts.
    bool enterCustomLookup() { return _customLookups++ == 0; }
    void leaveCustomLookup() { --_customLookups; }

private:
    const litehtml::css* _defaults;
    bool _counting = true;
    std::uint64_t _used = 0;
    bool _logged = false;
    std::uint64_t _generated = 0;
    bool _generatedLogged = false;
    int _customLookups = 0;
};
} // namespace oskit
