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
    if (tag == "br")
    {
        return counted<litehtml::el_break>(document, *this, styles);
    }
    if (tag == "p")
    {
        return counted<litehtml::el_para>(document, *this, styles);
    }
    if (tag == "img")
    {
        return counted<litehtml::el_image>(document, *this, styles);
    }
    if (tag == "table")
    {
        return counted<litehtml::el_table>(document, *this, styles);
    }
    if (tag == "td" || tag == "th")
    {
        return counted<litehtml::el_td>(document, *this, styles);
    }
    if (tag == "link")
    {
        return counted<litehtml::el_link>(document, *this, styles);
    }
    if (tag == "title")
    {
        return counted<litehtml::el_title>(document, *this, styles);
    }
    if (tag == "a")
    {
        return counted<litehtml::el_anchor>(document, *this, styles);
    }
    if (tag == "tr")
    {
        return counted<litehtml::el_tr>(document, *this, styles);
    }
    if (tag == "base")
    {
        return counted<litehtml::el_base>(document, *this, styles);
    }
    if (tag == "body")
    {
        return counted<litehtml::el_body>(document, *this, styles);
    }
    if (tag == "div")
    {
        return counted<litehtml::el_div>(document, *this, styles);
    }
    if (tag == "font")
    {
        return counted<litehtml::el_font>(document, *this, styles);
    }
    return counted<litehtml::html_tag>(document, *this, styles);
}
} // namespace oskit
