// Hostile pages in the native web view: pages nested far deeper than any real one load, lay out and draw
// on the main thread's stack; the nesting bound writes a too-deep page again without losing its text.
#include "oskit/webkit/WKNestingLimit.h"
#include "oskit/webkit/WKWebView.h"
#include "tests/support/RunLoopWait.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kite
{
namespace
{
class FinishWatcher : public oskit::WKNavigationDelegate
{
public:
    void didFinishNavigation(oskit::WKWebView&, const oskit::WKNavigation&) override { ++finished; }
    int finished = 0;
};

std::string repeated(const std::string& unit, int count)
{
    std::string out;
    out.reserve(unit.size() * count);
    for (int i = 0; i < count; ++i)
    {
        out += unit;
    }
    return out;
}

// Whether any pixel of the view's drawing is not white.
bool drawsSomething(oskit::WKWebView& view)
{
    view.setNeedsDisplay();
    view.displayIfNeeded(1);
    const std::vector<std::uint8_t>& pixels = view.layer()->contents().pixels;
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
    {
        if (pixels[i] < 128 || pixels[i + 1] < 128 || pixels[i + 2] < 128)
        {
            return true;
        }
    }
    return false;
}

TEST(WebPageLimitsTest, PagesNestedThousandsDeepLoadAndDrawTheirInnermostText)
{
    const std::string text = "<span style=\"font-size:40px\">Deep</span>";
    struct Case
    {
        const char* name;
        std::string html;
    };
    const std::vector<Case> cases = {
        {"20,000 nested div", repeated("<div>", 20000) + text + repeated("</div>", 20000)},
        {"50,000 unclosed b", repeated("<b>", 50000) + text},
        {"20,000 nested lists", repeated("<ul><li>", 20000) + text},
        {"5,000 nested tables", repeated("<table><tr><td>", 5000) + text},
        // Within the nesting bound, but each level lays its content out twice.
        {"60 nested inline blocks", repeated("<span style=\"display:inline-block\">", 60) + text},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto view = oskit::WKWebView::create();
        view->setFrame(oskit::CGRectMake(0, 0, 320, 480));
        FinishWatcher watcher;
        view->setNavigationDelegate(&watcher);
        view->loadHTMLString(c.html, std::nullopt);
        ASSERT_TRUE(test::runMainLoopUntil([&] { return watcher.finished == 1; }, 60.0));
        view->layoutSubviews();
        EXPECT_GT(view->contentHeight(), 0);
        EXPECT_TRUE(drawsSomething(*view));
        view->setNavigationDelegate(nullptr);
    }
}

TEST(WebPageLimitsTest, ATooDeepPageIsWrittenAgainWithItsTextAtTheBound)
{
    struct Case
    {
        const char* name;
        std::string html;
        // Nothing when the page is within the bound of 4 levels (html, body and two more).
        std::optional<std::string> written;
    };
    const std::vector<Case> cases = {
        {"within the bound", "<div><p>a</p></div>", std::nullopt},
        {"elements below the bound leave their content to the ancestor there",
         "<div id=\"a&quot;\"><p>x<b>y<i>z</i></b>&lt;w&amp;</p><br></div>",
         "<html><head></head><body><div id=\"a&quot;\"><p>xyz&lt;w&amp;</p><br></div></body></html>"},
        {"text kept as written only where the element holding it is kept",
         "<div><p><style>b{}&amp;</style></p></div><style>i{}&amp;</style><div><div><div></div></div></div>",
         "<html><head></head><body><div><p>b{}&amp;amp;</p></div><style>i{}&amp;</style><div><div></div>"
         "</div></body></html>"},
        {"the doctype and a newline after pre",
         "<!DOCTYPE html><pre>\n\nkept</pre><div><p><b>deep</b></p></div>",
         "<!DOCTYPE html>\n<html><head></head><body><pre>\n\nkept</pre><div><p>deep</p></div></body></html>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(oskit::WKNestingLimit::flattened(c.html, 4), c.written);
    }
}
} // namespace
} // namespace kite
