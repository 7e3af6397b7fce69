// The layout budget: every element the page document makes is the layout engine's own kind for its tag,
// with its placement counted first, its selector tests counted against the style budget, the floats of
// its content held when it lies near the nesting bound, an inline element at the bound laid out as a
// block, the inherited values no ancestor sets remembered until a style changes, and the page's list
// items numbered and tables bounded before the engine builds their grids.
#include "oskit/webkit/WKLayoutBudget.h"

#include "oskit/foundation/NSLog.h"
#include "oskit/webkit/WKTreeLimit.h"
#include "oskit/webkit/WKStyleBudget.h"

#include <litehtml/litehtml.h>

#include <litehtml/el_anchor.h>
#include <litehtml/el_base.h>
#include <litehtml/el_body.h>
#include <litehtml/el_break.h>
#include <litehtml/el_div.h>
#include <litehtml/el_font.h>
#include <litehtml/el_image.h>
#include <litehtml/el_link.h>
#include <litehtml/el_para.h>
#include <litehtml/el_table.h>
#include <litehtml/el_td.h>
#include <litehtml/el_title.h>
#include <litehtml/el_tr.h>
#include <litehtml/html_tag.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace oskit
{
namespace
{
std::atomic<std::uint64_t> gLookups{0};

// The largest number roman numerals write.
constexpr long long kMaxRomanNumber = 3999;

// Marks the elements made here, apart from those the layout engine makes itself.
class CountedElement
{
public:
    virtual ~CountedElement() = default;
    // The element's level in the tree, the root's being 1.
    virtual int depth() const = 0;
    // Takes the element out of the layout and the drawing, for good.
    virtual void leaveUnplaced() = 0;
    // The element's number in its list ("list_index") has been set.
    virtual void numbered() = 0;
};

template <class Base> class Counted final : public Base, public CountedElement
{
public:
    Counted(const std::shared_ptr<litehtml::document>& document, WKLayoutBudget& budget,
            WKStyleBudget& styles)
        : Base(document), _budget(budget), _styles(styles)
    {
    }

    int render(int x, int y, int maxWidth, bool secondPass) override
    {
        return _budget.take() ? Base::render(x, y, maxWidth, secondPass) : 0;
    }

    void leaveUnplaced() override { _unplaced = true; }

    // The engine builds the grids of the page's tables as it starts the root, once every element is
    // styled and the tables' missing boxes are made: they are bounded first, and the list items numbered.
    void init() override
    {
        if (this->parent() == nullptr)
        {
            _budget.prepareForLayout(this->shared_from_this());
        }
        Base::init();
    }

    // Roman numerals write a number in a letter for each thousand: numbers outside 1 to 3999 are written
    // in decimal, as browsers do.
    void numbered() override
    {
        if (this->m_list_style_type != litehtml::list_style_type_lower_roman &&
            this->m_list_style_type != litehtml::list_style_type_upper_roman)
        {
            return;
        }
        const char* number = this->get_attr("list_index");
        const long long value = number != nullptr ? std::strtoll(number, nullptr, 10) : 1;
        if (value < 1 || value > kMaxRomanNumber)
        {
            this->m_list_style_type = litehtml::list_style_type_decimal;
        }
    }

    // Each word looks up the display of its ancestors up to the first that is no inline element, when it
    // is placed and drawn, and each inline element walks all it holds for its boxes when it is drawn: in
    // a page cut at the nesting bound, which leaves all its later content at the bound, an inline element
    // there is laid out as a block, so that neither walk reaches through the levels above it.
    litehtml::style_display get_display() const override
    {
        gLookups.fetch_add(1, std::memory_order_relaxed);
        if (_unplaced)
        {
            return litehtml::display_none;
        }
        const litehtml::style_display display = Base::get_display();
        return display == litehtml::display_inline && _budget.cutPage() &&
                       depth() >= WKTreeLimit::kMaxDepth
                   ? litehtml::display_block
                   : display;
    }

    int depth() const override
    {
        if (_depth == 0)
        {
            // The tree is whole before anything asks: the levels up to the first ancestor made here.
            int levels = 1;
            for (litehtml::element::ptr up = this->parent(); up; up = up->parent())
            {
                if (const auto* counted = dynamic_cast<const CountedElement*>(up.get()))
                {
                    levels += counted->depth();
                    break;
                }
                ++levels;
            }
            _depth = levels;
        }
        return _depth;
    }

    // Lines, floats and clearances look their floats up through every ancestor up to the one holding
    // them: in a page cut at the nesting bound, which leaves all its later content at the bound, that
    // walk is cut short.
    bool is_floats_holder() const override
    {
        return Base::is_floats_holder() || (_budget.cutPage() && depth() > WKLayoutBudget::kOwnFloatsDepth);
    }

    void get_line_left_right(int y, int defaultRight, int& left, int& right) override
    {
        gLookups.fetch_add(1, std::memory_order_relaxed);
        Base::get_line_left_right(y, defaultRight, left, right);
    }

    // An inherited value is looked up through every ancestor up to one that sets it: in a page cut at the
    // nesting bound, one that none sets is remembered as unset here until any style changes. Custom
    // properties are left out, since their values are looked up while they are being set.
    const litehtml::tchar_t* get_style_property(const litehtml::tchar_t* name, bool inherited,
                                                const litehtml::tchar_t* fallback) const override
    {
        gLookups.fetch_add(1, std::memory_order_relaxed);
        if (name != nullptr && std::strncmp(name, "--", 2) == 0)
        {
            return customProperty(name, inherited, fallback);
        }
        if (!_budget.cutPage() || !inherited || name == nullptr)
        {
            return Base::get_style_property(name, inherited, fallback);
        }
        const int number = _budget.nameNumber(name);
        const std::uint64_t generation = _budget.styleGeneration();
        if (number >= 0 && _unsetGeneration == generation && (_unset >> number & 1) != 0)
        {
            return fallback;
        }
        const litehtml::tchar_t* value = Base::get_style_property(name, inherited, fallback);
        if (number >= 0 && value == fallback)
        {
            if (_unsetGeneration != generation)
            {
                _unset = 0;
                _unsetGeneration = generation;
            }
            _unset |= std::uint64_t{1} << number;
        }
        return value;
    }

    // A custom property's value, counted against the style budget where the lookup starts; past the
    // budget, none.
    const litehtml::tchar_t* customProperty(const litehtml::tchar_t* name, bool inherited,
                                            const litehtml::tchar_t* fallback) const
    {
        const bool outermost = _styles.enterCustomLookup();
        const litehtml::tchar_t* value = Base::get_style_property(name, inherited, fallback);
        _styles.leaveCustomLookup();
        if (outermost && value != nullptr && value != fallback && _styles.counting() &&
            !_styles.take(std::strlen(value)))
        {
            return fallback;
        }
        return value;
    }

    // Styles change here: what was remembered as unset is looked up again.
    void parse_styles(bool reparse) override
    {
        _budget.stylesChanged();
        Base::parse_styles(reparse);
        numbered();
    }
    void parse_attributes() override
    {
        const Changing changing(_budget);
        Base::parse_attributes();
    }
    void refresh_styles() override
    {
        const Changing changing(_budget);
        Base::refresh_styles();
    }
    bool find_styles_changes(litehtml::position::vector& redraw, int x, int y) override
    {
        const Changing changing(_budget);
        return Base::find_styles_changes(redraw, x, y);
    }
    bool set_pseudo_class(const litehtml::tchar_t* name, bool add) override
    {
        const Changing changing(_budget);
        return Base::set_pseudo_class(name, add);
    }
    bool set_class(const litehtml::tchar_t* name, bool add) override
    {
        const Changing changing(_budget);
        return Base::set_class(name, add);
    }

    // Styling with a page's own sheet tests the element, and the children the engine makes and styles
    // itself (list items), against every rule of the sheet: the element's tests are counted as they are
    // made, the children's here. An element past the budget is left as it is, with its children.
    void apply_stylesheet(const litehtml::css& stylesheet) override
    {
        const Changing changing(_budget);
        if (this->parent() == nullptr)
        {
            _styles.styleWith(stylesheet);
        }
        if (!_styles.counting())
        {
            Base::apply_stylesheet(stylesheet);
            return;
        }
        std::uint64_t others = 0;
        const int count = static_cast<int>(this->get_children_count());
        for (int i = 0; i < count; ++i)
        {
            const litehtml::element* child = this->get_child(i).get();
            if (dynamic_cast<const litehtml::html_tag*>(child) != nullptr &&
                dynamic_cast<const CountedElement*>(child) == nullptr)
            {
                ++others;
            }
        }
        if (!_styles.exhausted() && _styles.take(others * stylesheet.selectors().size()))
        {
            Base::apply_stylesheet(stylesheet);
        }
    }

    // Every test of the element against a selector, among them those of the searches through its ancestors
    // and siblings, costs the conditions of the selector's part on the right.
    using Base::select;
    int select(const litehtml::css_selector& selector, bool applyPseudo) override
    {
        if (_styles.counting() && !_styles.take(1 + selector.m_right.m_attrs.size()))
        {
            return litehtml::select_no_match;
        }
        const int match = Base::select(selector, applyPseudo);
        if ((match & (litehtml::select_match_with_before | litehtml::select_match_with_after)) != 0 &&
            _styles.counting() && !withinGeneratedBudget(selector))
        {
            return litehtml::select_no_match;
        }
        return match;
    }

    // A rule for the content before or after the element: the element the engine makes for it reads the
    // rule's declarations (a test a character), and its content becomes words and spaces of their own,
    // the element's attributes that content names with attr() among them.
    bool withinGeneratedBudget(const litehtml::css_selector& selector) const
    {
        if (!_styles.take(selector.m_style.size()))
        {
            return false;
        }
        litehtml::style declared;
        declared.add(selector.m_style.c_str(), selector.m_baseurl.c_str(), this);
        const litehtml::tchar_t* content = declared.get_property("content");
        return content == nullptr || _styles.takeGenerated(generatedLength(content));
    }

    // The characters the content generates at most: its own, and those of each attribute it names.
    std::uint64_t generatedLength(const std::string& content) const
    {
        std::uint64_t length = content.size();
        std::string lower = content;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        for (std::size_t at = lower.find("attr("); at != std::string::npos; at = lower.find("attr(", at + 5))
        {
            const std::size_t end = std::min(content.find(')', at), content.size());
            std::string name = content.substr(at + 5, end - (at + 5));
            name.erase(0, name.find_first_not_of(" \t\n\r\f\"'"));
            name.erase(name.find_last_not_of(" \t\n\r\f\"'") + 1);
            if (const char* value = this->get_attr(name.c_str()))
            {
                length += std::strlen(value);
            }
        }
        return length;
    }

    // A rule that applies has its declarations read for the element: that costs a test a character.
    void add_style(const litehtml::tstring& style, const litehtml::tstring& baseURL) override
    {
        const Changing changing(_budget);
        if (_styles.counting())
        {
            _styles.take(style.size());
        }
        Base::add_style(style, baseURL);
    }

private:
    // Marks a change of styles on its way in and on its way out: nothing remembered while it runs
    // outlives it.
    class Changing
    {
    public:
        explicit Changing(WKLayoutBudget& budget) : _budget(budget) { _budget.stylesChanged(); }
        ~Changing() { _budget.stylesChanged(); }
        Changing(const Changing&) = delete;
        Changing& operator=(const Changing&) = delete;

    private:
        WKLayoutBudget& _budget;
    };

    WKLayoutBudget& _budget;
    WKStyleBudget& _styles;
    mutable int _depth = 0;
    bool _unplaced = false;
    // The numbers of the names of inherited values no ancestor set, as bits, and the style generation
    // they were looked up in.
    mutable std::uint64_t _unset = 0;
    mutable std::uint64_t _unsetGeneration = 0;
};

template <class Base>
std::shared_ptr<litehtml::element> counted(const std::shared_ptr<litehtml::document>& document,
                                           WKLayoutBudget& budget, WKStyleBudget& styles)
{
    return std::make_shared<Counted<Base>>(document, budget, styles);
}
} // namespace

namespace
{
// Takes the element out of the layout and the drawing, for good.
void leaveUnplaced(litehtml::element& element)
{
    if (auto* counted = dynamic_cast<CountedElement*>(&element))
    {
        counted->leaveUnplaced();
    }
    else
    {
        element.add_style("display: none !important", "");
        element.parse_styles(true);
    }
}

// The span a cell's attribute states, as the engine reads it (leading digits), brought down to `most`
// in the attribute itself; at least 1.
std::int64_t boundedSpan(litehtml::element& cell, const char* name, std::int64_t most)
{
    const char* text = cell.get_attr(name);
    if (text == nullptr)
    {
        return 1;
    }
    const long long stated = std::strtoll(text, nullptr, 10);
    if (stated > most)
    {
        cell.set_attr(name, std::to_string(most).c_str());
        return most;
    }
    return stated < 1 ? 1 : stated;
}

// Numbers the list items among the element's children, from its "start" on.
void numberListItems(litehtml::element& parent)
{
    const char* start = parent.get_attr("start");
    long long number = start != nullptr ? std::strtoll(start, nullptr, 10) : 1;
    const int count = static_cast<int>(parent.get_children_count());
    for (int i = 0; i < count; ++i)
    {
        const litehtml::element::ptr child = parent.get_child(i);
        const char* tag = child->get_tagName();
        if (tag == nullptr || std::strcmp(tag, "li") != 0)
        {
            continue;
        }
        child->set_attr("list_index", std::to_string(number).c_str());
        if (number < std::numeric_limits<long long>::max())
        {
            ++number;
        }
        if (auto* counted = dynamic_cast<CountedElement*>(child.get()))
        {
            counted->numbered();
        }
    }
}

bool isRowGroup(litehtml::style_display display)
{
    return display == litehtml::display_table_row_group || display == litehtml::display_table_header_group ||
           display == litehtml::display_table_footer_group;
}
} // namespace

bool WKLayoutBudget::take()
{
    if (++_used <= kMaxPlacements)
    {
        return true;
    }
    if (!_logged)
    {
        _logged = true;
        NSLog("Web view: the page takes more than %llu box placements to lay out; the rest stay unplaced",
              static_cast<unsigned long long>(kMaxPlacements));
    }
    return false;
}

void WKLayoutBudget::boundFloats(const std::shared_ptr<litehtml::element>& root)
{
    if (!root)
    {
        return;
    }
    // Each element with the index of the block holding its floats.
    std::vector<std::pair<litehtml::element::ptr, std::size_t>> pending{{root, 0}};
    std::vector<int> floats{0};
    while (!pending.empty())
    {
        auto [element, holder] = pending.back();
        pending.pop_back();
        const litehtml::style_display display = element->get_display();
        if (display == litehtml::display_none || display == litehtml::display_inline_text)
        {
            continue;
        }
        const litehtml::element_position position = element->get_element_position();
        if (element->get_float() != litehtml::float_none && position != litehtml::element_position_absolute &&
            position != litehtml::element_position_fixed && ++floats[holder] > kMaxFloatsPerBlock)
        {
            if (!_floatsLogged)
            {
                _floatsLogged = true;
                NSLog("Web view: a block of the page holds more than %d floats; the rest stay unplaced",
                      kMaxFloatsPerBlock);
            }
            leaveUnplaced(*element);
            continue;
        }
        if (element != root && element->is_floats_holder())
        {
            holder = floats.size();
            floats.push_back(0);
        }
        const int count = static_cast<int>(element->get_children_count());
        for (int i = count - 1; i >= 0; --i)
        {
            pending.emplace_back(element->get_child(i), holder);
        }
    }
}

void WKLayoutBudget::prepareForLayout(const std::shared_ptr<litehtml::element>& root)
{
    if (!root)
    {
        return;
    }
    std::uint64_t cells = 0;
    std::uint64_t looks = 0;
    std::vector<litehtml::element::ptr> pending{root};
    while (!pending.empty())
    {
        const litehtml::element::ptr element = pending.back();
        pending.pop_back();
        const int count = static_cast<int>(element->get_children_count());
        for (int i = count - 1; i >= 0; --i)
        {
            pending.push_back(element->get_child(i));
        }
        numberListItems(*element);
        const litehtml::style_display display = element->get_display();
        if (display != litehtml::display_table && display != litehtml::display_inline_table)
        {
            continue;
        }
        // The table's rows, as the engine finds them: its children and those of its row groups, in order.
        std::vector<litehtml::element::ptr> rows;
        std::vector<std::pair<litehtml::element::ptr, int>> holders{{element, 0}};
        while (!holders.empty())
        {
            const litehtml::element::ptr holder = holders.back().first;
            const int index = holders.back().second++;
            if (index >= static_cast<int>(holder->get_children_count()))
            {
                holders.pop_back();
                continue;
            }
            const litehtml::element::ptr child = holder->get_child(index);
            const litehtml::style_display childDisplay = child->get_display();
            if (childDisplay == litehtml::display_table_row)
            {
                rows.push_back(child);
            }
            else if (isRowGroup(childDisplay))
            {
                holders.emplace_back(child, 0);
            }
        }
        // Each row is as wide as its cells' column spans and those reaching down from rows above; the
        // grid keeps a cell for every row and column, and each cell placed in a row looks through the
        // rows above it.
        std::vector<std::int64_t> reachEnds(rows.size() + 1, 0);
        std::int64_t reaching = 0;
        std::uint64_t widest = 0;
        for (std::size_t row = 0; row < rows.size(); ++row)
        {
            reaching -= reachEnds[row];
            std::uint64_t width = static_cast<std::uint64_t>(reaching);
            const int children = static_cast<int>(rows[row]->get_children_count());
            for (int i = 0; i < children; ++i)
            {
                const litehtml::element::ptr cell = rows[row]->get_child(i);
                if (cell->get_display() != litehtml::display_table_cell)
                {
                    continue;
                }
                const std::int64_t columns = boundedSpan(*cell, "colspan", kMaxColumnSpan);
                const std::int64_t below = std::min<std::int64_t>(boundedSpan(*cell, "rowspan", kMaxRowSpan),
                                                                  static_cast<std::int64_t>(rows.size() - row));
                width += static_cast<std::uint64_t>(columns);
                if (below > 1)
                {
                    reaching += columns;
                    reachEnds[row + static_cast<std::size_t>(below)] += columns;
                }
            }
            const std::uint64_t wider = std::max(widest, width);
            const std::uint64_t grid = wider * (row + 1);
            const std::uint64_t rowLooks = width * row;
            if (cells + grid > kMaxTableCells || looks + rowLooks > kMaxTableLooks)
            {
                if (!_tablesLogged)
                {
                    _tablesLogged = true;
                    NSLog("Web view: the tables of the page take more than %llu cells or %llu steps to lay out; "
                          "the rows past that stay unplaced",
                          static_cast<unsigned long long>(kMaxTableCells),
                          static_cast<unsigned long long>(kMaxTableLooks));
                }
                for (std::size_t left = row; left < rows.size(); ++left)
                {
                    leaveUnplaced(*rows[left]);
                }
                rows.resize(row);
                break;
            }
            widest = wider;
            looks += rowLooks;
        }
        cells += widest * rows.size();
    }
}

int WKLayoutBudget::nameNumber(const char* name)
{
    const auto known = _numbers.find(name);
    if (known != _numbers.end())
    {
        return known->second;
    }
    const int number = static_cast<int>(_numbers.size());
    if (number >= kRememberedNames)
    {
        return -1;
    }
    _names[number] = name;
    _numbers.emplace(_names[number], number);
    return number;
}

std::uint64_t WKLayoutBudget::lookupCount()
{
    return gLookups.load();
}

std::shared_ptr<litehtml::element>
WKLayoutBudget::createElement(const std::string& tag, const std::shared_ptr<litehtml::document>& document,
                              WKStyleBudget& styles)
{
    // The kinds the layout engine itself makes for these tags: script and style take no layout. List
    // items are numbered once for the whole page (the engine's own count each item's earlier siblings).
    if (tag == "script" || tag == "style")
    {
        return nullptr;
    }
    using Maker = std::shared_ptr<litehtml::element> (*)(const std::shared_ptr<litehtml::document>&,
                                                         WKLayoutBudget&, WKStyleBudget&);
    static const std::unordered_map<std::string, Maker> kinds = {
        {"br", &counted<litehtml::el_break>},  {"p", &counted<litehtml::el_para>},
        {"img", &counted<litehtml::el_image>}, {"table", &counted<litehtml::el_table>},
        {"td", &counted<litehtml::el_td>},     {"th", &counted<litehtml::el_td>},
        {"link", &counted<litehtml::el_link>}, {"title", &counted<litehtml::el_title>},
        {"a", &counted<litehtml::el_anchor>},  {"tr", &counted<litehtml::el_tr>},
        {"base", &counted<litehtml::el_base>}, {"body", &counted<litehtml::el_body>},
        {"div", &counted<litehtml::el_div>},   {"font", &counted<litehtml::el_font>},
    };
    const auto kind = kinds.find(tag);
    if (kind != kinds.end())
    {
        return kind->second(document, *this, styles);
    }
    return counted<litehtml::html_tag>(document, *this, styles);
}
} // namespace oskit
