// The layout budget: every element the page document makes is the layout engine's own kind for its tag,
// with its placement counted first, and its selector tests counted against the style budget.
#include "oskit/webkit/WKLayoutBudget.h"

#include "oskit/foundation/NSLog.h"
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

#include <string>
#include <unordered_map>

namespace oskit
{
namespace
{
// Marks the elements made here, apart from those the layout engine makes itself.
class CountedElement
{
public:
    virtual ~CountedElement() = default;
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

    // Styling with a page's own sheet tests the element, and the children the engine makes and styles
    // itself (list items), against every rule of the sheet: the element's tests are counted as they are
    // made, the children's here. An element past the budget is left as it is, with its children.
    void apply_stylesheet(const litehtml::css& stylesheet) override
    {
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
        return Base::select(selector, applyPseudo);
    }

    // A rule that applies has its declarations read for the element: that costs a test a character.
    void add_style(const litehtml::tstring& style, const litehtml::tstring& baseURL) override
    {
        if (_styles.counting())
        {
            _styles.take(style.size());
        }
        Base::add_style(style, baseURL);
    }

private:
    WKLayoutBudget& _budget;
    WKStyleBudget& _styles;
};

template <class Base>
std::shared_ptr<litehtml::element> counted(const std::shared_ptr<litehtml::document>& document,
                                           WKLayoutBudget& budget, WKStyleBudget& styles)
{
    return std::make_shared<Counted<Base>>(document, budget, styles);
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

std::shared_ptr<litehtml::element>
WKLayoutBudget::createElement(const std::string& tag, const std::shared_ptr<litehtml::document>& document,
                              WKStyleBudget& styles)
{
    // The kinds the layout engine itself makes for these tags. Script and style take no layout, and
    // list items, left to the engine, never hold one another directly.
    if (tag == "script" || tag == "style" || tag == "li")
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
