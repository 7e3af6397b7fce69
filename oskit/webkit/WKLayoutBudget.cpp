// The layout budget: every element the page document makes is the layout engine's own kind for its tag,
// with its placement counted first.
#include "oskit/webkit/WKLayoutBudget.h"

#include "oskit/foundation/NSLog.h"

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
template <class Base> class Counted final : public Base
{
public:
    Counted(const std::shared_ptr<litehtml::document>& document, WKLayoutBudget& budget)
        : Base(document), _budget(budget)
    {
    }

    int render(int x, int y, int maxWidth, bool secondPass) override
    {
        return _budget.take() ? Base::render(x, y, maxWidth, secondPass) : 0;
    }

private:
    WKLayoutBudget& _budget;
};

template <class Base>
std::shared_ptr<litehtml::element> counted(const std::shared_ptr<litehtml::document>& document,
                                           WKLayoutBudget& budget)
{
    return std::make_shared<Counted<Base>>(document, budget);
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
WKLayoutBudget::createElement(const std::string& tag, const std::shared_ptr<litehtml::document>& document)
{
    // The kinds the layout engine itself makes for these tags. Script and style take no layout, and
    // list items, left to the engine, never hold one another directly.
    if (tag == "script" || tag == "style" || tag == "li")
    {
        return nullptr;
    }
    if (tag == "br")
    {
        return counted<litehtml::el_break>(document, *this);
    }
    if (tag == "p")
    {
        return counted<litehtml::el_para>(document, *this);
    }
    if (tag == "img")
    {
        return counted<litehtml::el_image>(document, *this);
    }
    if (tag == "table")
    {
        return counted<litehtml::el_table>(document, *this);
    }
    if (tag == "td" || tag == "th")
    {
        return counted<litehtml::el_td>(document, *this);
    }
    if (tag == "link")
    {
        return counted<litehtml::el_link>(document, *this);
    }
    if (tag == "title")
    {
        return counted<litehtml::el_title>(document, *this);
    }
    if (tag == "a")
    {
        return counted<litehtml::el_anchor>(document, *this);
    }
    if (tag == "tr")
    {
        return counted<litehtml::el_tr>(document, *this);
    }
    if (tag == "base")
    {
        return counted<litehtml::el_base>(document, *this);
    }
    if (tag == "body")
    {
        return counted<litehtml::el_body>(document, *this);
    }
    if (tag == "div")
    {
        return counted<litehtml::el_div>(document, *this);
    }
    if (tag == "font")
    {
        return counted<litehtml::el_font>(document, *this);
    }
    return counted<litehtml::html_tag>(document, *this);
}
} // namespace oskit
