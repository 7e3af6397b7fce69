// Hostile pages in the native web view: pages nested far deeper than any real one load, lay out and draw
// on the main thread's stack; the nesting bound writes a too-deep page again without losing its text, and
// a page of more elements or words than a page keeps is written again up to its bounds;
// a block places floats up to its bound, and text in lists or inline elements left open down to the
// nesting bound looks its styles, floats and ancestors up no further than in closed ones;
// styling a page of thousands of style sheets stops at the style budget, while a real theme keeps every
// rule; style sheets importing themselves are read once, and sheets imported many times over stop at a
// page's bound; style nested tens of thousands deep keeps its other rules;
// style sheets and images that cannot be read fail alone, and so do the data-request service's bundle
// pages; a body past the size limits is cancelled and fails; an image past the pixel limits is never
// decoded, whatever size its header claims; a picture partly off the view keeps its scale; a registered
// host answers only for its own scheme and port.
#include "oskit/foundation/NSBundle.h"
#include "oskit/foundation/NSURLProtocol.h"
#include "oskit/services/DataRequestService.h"
#include "oskit/webkit/WKImageSize.h"
#include "oskit/webkit/WKLayoutBudget.h"
#include "oskit/webkit/WKTreeLimit.h"
#include "oskit/webkit/WKPageDocument.h"
#include "oskit/webkit/WKResourceLoader.h"
#include "oskit/webkit/WKStyleNesting.h"
#include "oskit/webkit/WKWebView.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunLoopWait.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/WebPageFixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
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

// A 320 x 480 view that has loaded what `load` asks for and finished; null when it did not finish in time.
std::shared_ptr<oskit::WKWebView> loadedView(const std::function<void(oskit::WKWebView&)>& load,
                                             double seconds)
{
    auto view = oskit::WKWebView::create();
    view->setFrame(oskit::CGRectMake(0, 0, 320, 480));
    FinishWatcher watcher;
    view->setNavigationDelegate(&watcher);
    load(*view);
    const bool finished = test::runMainLoopUntil([&] { return watcher.finished == 1; }, seconds);
    view->setNavigationDelegate(nullptr);
    return finished ? view : nullptr;
}

std::shared_ptr<oskit::WKWebView> loadedPage(const std::string& html, const std::optional<oskit::NSURL>& base,
                                             double seconds = 10.0)
{
    return loadedView([&](oskit::WKWebView& view) { view.loadHTMLString(html, base); }, seconds);
}

// Whether the URL-protocol registry has a handler for the address.
bool registryAnswers(const std::string& url)
{
    return oskit::NSURLProtocol::handlerForRequest(
               oskit::NSURLRequest::requestWithURL(oskit::NSURL::URLWithString(url)))
        .has_value();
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
        auto view = loadedPage(c.html, std::nullopt, 60.0);
        ASSERT_NE(view, nullptr);
        view->layoutSubviews();
        EXPECT_GT(view->contentHeight(), 0);
        EXPECT_TRUE(drawsSomething(*view));
    }
}

// Whether the view's drawing is dark at the point.
bool darkAt(oskit::WKWebView& view, int x, int y)
{
    const auto& contents = view.layer()->contents();
    const std::size_t at = (static_cast<std::size_t>(y) * contents.width + x) * 4;
    return contents.pixels[at] < 128 && contents.pixels[at + 1] < 128 && contents.pixels[at + 2] < 128;
}

TEST(WebPageLimitsTest, StylingThousandsOfStyleSheetsStopsAtTheBudgetWhileARealThemeKeepsEveryRule)
{
    struct Case
    {
        const char* name;
        std::string html;
        // Each page's first rule styles its first element; its last rule, its last element.
        bool lastRuleApplies;
    };
    const std::vector<Case> cases = {
        {"2,200 small pages with a style sheet each, nested down to the bound",
         test::styledCopiesPage({2200, 12, true, 0}), false},
        {"2,200 small pages with a style sheet each, side by side 64 deep",
         test::styledCopiesPage({2200, 12, false, 64}), false},
        {"documentation under a theme of 3,000 rules", test::themedDocumentationPage(3000, 200), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto view = loadedPage(c.html, std::nullopt, 60.0);
        ASSERT_NE(view, nullptr);
        view->layoutSubviews();
        view->setNeedsDisplay();
        view->displayIfNeeded(1);
        EXPECT_TRUE(darkAt(*view, 25, 20));
        EXPECT_EQ(darkAt(*view, 125, 20), c.lastRuleApplies);
        // Styled or not, every copy's text is laid out.
        EXPECT_GT(view->contentHeight(), 10000);
    }
}

TEST(WebPageLimitsTest, FloatsPastABlocksBoundAreLeftUnplacedWithOneLogLine)
{
    // 10 x 10 boxes, 32 to a row of the 320-point view.
    constexpr int kBound = oskit::WKLayoutBudget::kMaxFloatsPerBlock;
    const auto rowsOf = [](int floats) { return (floats + 31) / 32; };
    const auto blocks = [](int count, int floats)
    {
        std::string html = "<html><head><style>body{margin:0} i{float:left;width:10px;height:10px;"
                           "background:#000} div{overflow:hidden}</style></head><body>";
        for (int block = 0; block < count; ++block)
        {
            html += "<div>" + repeated("<i></i>", floats) + "</div>";
        }
        return html + "</body></html>";
    };
    struct Case
    {
        const char* name;
        std::string html;
        // The rows of floats placed, one under another.
        int rows;
        bool logged;
    };
    const std::vector<Case> cases = {
        {"past the bound, to the left", test::floatsPage(kBound + 600, "left"), rowsOf(kBound), true},
        {"past the bound, to the right", test::floatsPage(kBound + 600, "right"), rowsOf(kBound), true},
        {"three blocks, each within the bound", blocks(3, kBound - 200), 3 * rowsOf(kBound - 200), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        auto view = loadedPage(c.html, std::nullopt, 60.0);
        ASSERT_NE(view, nullptr);
        view->layoutSubviews();
        const std::string log = ::testing::internal::GetCapturedStderr();
        // The text after the floats is laid out beside or below their last row.
        EXPECT_GE(view->contentHeight(), 10 * c.rows);
        EXPECT_LT(view->contentHeight(), 10 * c.rows + 60);
        const std::string line = "holds more than " + std::to_string(kBound) + " floats";
        EXPECT_EQ(log.find(line) != std::string::npos, c.logged) << log;
        EXPECT_EQ(log.find(line), log.rfind(line));
        EXPECT_TRUE(drawsSomething(*view));
    }
}

TEST(WebPageLimitsTest, TextInElementsLeftOpenLooksUpNoMoreThanInClosedOnes)
{
    // Elements left open are cut at the nesting bound, with the text of the deeper ones joining the
    // deepest: the lookups of its styles, of the room beside floats and of its ancestors' display (for
    // each word placed and drawn, and for the boxes of inline elements with a background) stay within
    // those of the same text in closed elements, and it is all laid out.
    const auto lookups = [](const std::string& html, double& height)
    {
        const std::uint64_t before = oskit::WKLayoutBudget::lookupCount();
        auto view = loadedPage(html, std::nullopt, 120.0);
        if (view == nullptr)
        {
            return std::uint64_t{0};
        }
        view->layoutSubviews();
        EXPECT_TRUE(drawsSomething(*view));
        height = view->contentHeight();
        return oskit::WKLayoutBudget::lookupCount() - before;
    };
    const auto inlines = [](bool closed)
    {
        return "<style>x{background:#eee;border:1px solid #000;padding:0 2px}</style>" +
               repeated(closed ? "<x>ab cd ef</x> " : "<x>ab cd ef ", 8000);
    };
    struct Case
    {
        const char* name;
        std::string open;
        std::string closed;
    };
    const std::vector<Case> cases = {
        // One word a line, the lists' indents filling the view's width.
        {"512 lists", test::listsPage(512, false), test::listsPage(512, true)},
        {"8,000 inline elements", inlines(false), inlines(true)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        double closedHeight = 0;
        double openHeight = 0;
        const std::uint64_t closed = lookups(c.closed, closedHeight);
        const std::uint64_t open = lookups(c.open, openHeight);
        ASSERT_GT(closed, 0u);
        // At most 1.8 times as many.
        EXPECT_LE(open * 5, closed * 9) << open << " against " << closed;
        EXPECT_GT(openHeight, closedHeight);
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
        const std::optional<oskit::WKTreeLimit::Written> bounded = oskit::WKTreeLimit::bounded(c.html, {4});
        EXPECT_EQ(bounded ? std::optional<std::string>(bounded->html) : std::nullopt, c.written);
        EXPECT_FALSE(bounded && bounded->cutLong);
    }
}

TEST(WebPageLimitsTest, APageLongerThanItsBoundsIsWrittenAgainUpToThem)
{
    struct Case
    {
        const char* name;
        std::string html;
        // Nothing when the page is within 6 elements and 5 words and spaces.
        std::optional<std::string> written;
        bool cut;
    };
    const std::vector<Case> cases = {
        {"within the bounds", "<p>a b</p><!---->", std::nullopt, false},
        {"elements past the bound", "<p>a</p><p>b</p><p>c</p><p>d</p>",
         "<html><head></head><body><p>a</p><p>b</p><p>c</p></body></html>", true},
        {"text past the bound is cut after its last whole word", "<p>one two three four</p><p>x</p>",
         "<html><head></head><body><p>one two three</p></body></html>", true},
        {"every white-space character counts", "<p>a \n\t b</p>",
         "<html><head></head><body><p>a \n\t </p></body></html>", true},
        // "ab", two ideographs, "cd" and an emoji make five words; the last ideograph is the sixth.
        {"every ideograph counts", "<p>ab\xE5\xAD\x97\xE5\xAD\x97" "cd\xF0\x9F\x98\x80\xE5\xAD\x97</p>",
         "<html><head></head><body><p>ab\xE5\xAD\x97\xE5\xAD\x97" "cd\xF0\x9F\x98\x80</p></body></html>", true},
        {"comments count while the page is handed on as it is, and are not written",
         "<!--a--><!--b--><!--c--><p>x</p>", "<html><head></head><body><p>x</p></body></html>", false},
        {"tags past twice the element bound are cut before parsing", repeated("<!---->", 12) + "<p>x</p>",
         "<html><head></head><body></body></html>", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::optional<oskit::WKTreeLimit::Written> bounded =
            oskit::WKTreeLimit::bounded(c.html, {oskit::WKTreeLimit::kMaxDepth, 6, 5});
        EXPECT_EQ(bounded ? std::optional<std::string>(bounded->html) : std::nullopt, c.written);
        EXPECT_EQ(bounded && bounded->cutLong, c.cut);
        EXPECT_FALSE(bounded && bounded->cutDeep);
    }
}
// How many lines of what `run` logs hold `text`.
int loggedLines(const std::function<void()>& run, const std::string& text)
{
    ::testing::internal::CaptureStderr();
    run();
    const std::string log = ::testing::internal::GetCapturedStderr();
    int lines = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
    {
        ++lines;
    }
    return lines;
}

// Elements HTML lets a page leave unclosed (paragraphs, list items, definitions, options, table parts)
// do not count as nesting before parsing, while a page nested far past the bound (of 8 levels here) is
// flattened before it is parsed, to the same page the bound writes.
TEST(WebPageLimitsTest, OnlyNestingCountsAsDepthBeforeParsing)
{
    struct Case
    {
        const char* name;
        std::string html;
        std::optional<std::string> written;
    };
    const std::vector<Case> cases = {
        {"list items", "<ul>" + repeated("<li>a", 40) + "</ul>", std::nullopt},
        {"paragraphs", repeated("<p>a", 40), std::nullopt},
        {"definitions", "<dl>" + repeated("<dt>a<dd>b", 40) + "</dl>", std::nullopt},
        {"options", "<select>" + repeated("<option>a", 40) + "</select>", std::nullopt},
        {"table rows and cells", "<table>" + repeated("<tr><td>a<td>b", 40) + "</table>", std::nullopt},
        {"end tags closing what they name", repeated("<div><b>a</div>", 40), std::nullopt},
        {"links and buttons", repeated("<a href=\"#\">a", 40) + repeated("<button>b", 40), std::nullopt},
        {"scripts and style sheets passed over", "<script>" + repeated("<div>", 40) + "</script><style>" +
                                                     repeated("<p>", 40) + "</style>",
         std::nullopt},
        {"lists nested forty deep", repeated("<ul><li>", 40) + "x",
         "<html><head></head><body><ul><li><ul><li><ul><li>x</li></ul></li></ul></li></ul></body></html>"},
        {"divisions nested forty deep and closed", repeated("<div>", 40) + "x" + repeated("</div>", 40) + "<p>y",
         "<html><head></head><body><div><div><div><div><div><div>x</div></div></div></div></div></div><p>y</p>"
         "</body></html>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::optional<oskit::WKTreeLimit::Written> bounded = oskit::WKTreeLimit::bounded(c.html, {8});
        EXPECT_EQ(bounded ? std::optional<std::string>(bounded->html) : std::nullopt, c.written);
    }
}

// Pages of a few megabytes of short tags, comments or words: the page keeps what fits its bounds, logs
// it once and loads in the time a page within them takes.
TEST(WebPageLimitsTest, PagesOfMoreElementsOrWordsThanTheBoundsKeepWhatFits)
{
    const std::string head = "<html><head><style>body{margin:0}p{margin:0;height:2px}</style></head><body>";
    struct Case
    {
        const char* name;
        std::string html;
        // The height of the page kept, or 0 where only the line is checked.
        double height;
    };
    // Every element but the html, head, style and body elements is a paragraph of 2 points.
    const double paragraphsKept = oskit::WKTreeLimit::kMaxElements - 4;
    const std::vector<Case> cases = {
        {"200,000 paragraphs", head + repeated("<p></p>", 200000), 2 * paragraphsKept},
        {"a million comments", head + repeated("<!---->", 1000000) + "<p>", 0},
        {"400,000 words", head + repeated("a ", 400000), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::shared_ptr<oskit::WKWebView> view;
        EXPECT_EQ(loggedLines([&] { view = loadedPage(c.html, std::nullopt, 60.0); }, "the rest of it is left out"),
                  1);
        ASSERT_NE(view, nullptr);
        view->layoutSubviews();
        if (c.height > 0)
        {
            EXPECT_EQ(view->contentHeight(), c.height);
        }
    }
}

// Tables whose grid would take gigabytes or minutes: spans are read within the bounds browsers keep, and
// the rows of a page's tables past its grid bounds stay unplaced, with one log line.
TEST(WebPageLimitsTest, TablesKeepTheRowsTheirGridBoundsHold)
{
    const std::string head =
        "<html><head><style>body{margin:0} table{border-spacing:0} td,span{padding:0;height:2px}"
        "div{display:table-row} span{display:table-cell}</style></head><body>";
    // A first row of `width` cells over `rows` rows of one.
    const auto wideOverNarrow = [](int width, int rows)
    { return "<table><tr>" + repeated("<td></td>", width) + "</tr>" + repeated("<tr><td></td></tr>", rows); };
    struct Case
    {
        const char* name;
        std::string html;
        // The rows of 2 points kept.
        int rows;
        bool logged;
    };
    const auto cellsFor = [](int width)
    { return static_cast<int>(oskit::WKLayoutBudget::kMaxTableCells / static_cast<std::uint64_t>(width)); };
    const std::vector<Case> cases = {
        {"a column span of a hundred million",
         "<table><tr><td colspan=100000000></td></tr><tr><td colspan=\"99999999999999999999\"></td></tr>", 2,
         false},
        {"2,000 rows under a row of 2,000 cells", wideOverNarrow(2000, 2000), cellsFor(2000), true},
        {"rows of a table made by styles alone",
         "<div>" + repeated("<span></span>", 1500) + "</div>" + repeated("<div><span></span></div>", 1500),
         cellsFor(1500), true},
        {"500 rows of 8 cells", "<table>" + repeated("<tr>" + repeated("<td></td>", 8) + "</tr>", 500), 500,
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::shared_ptr<oskit::WKWebView> view;
        EXPECT_EQ(loggedLines([&] { view = loadedPage(head + c.html, std::nullopt, 60.0); }, "tables of the page"),
                  c.logged ? 1 : 0);
        ASSERT_NE(view, nullptr);
        view->layoutSubviews();
        EXPECT_EQ(view->contentHeight(), 2 * c.rows);
    }
    // Rows whose cells reach tens of thousands of rows down: each cell placed looks through every row
    // above it for them.
    std::shared_ptr<oskit::WKWebView> view;
    EXPECT_EQ(loggedLines([&] { view = loadedPage(head + "<table>" + repeated("<tr><td rowspan=60000></td></tr>", 1500),
                                                  std::nullopt, 60.0); },
                          "tables of the page"),
              1);
    ASSERT_NE(view, nullptr);
}

// The view's drawing of the page.
std::vector<std::uint8_t> drawingOf(const std::string& html)
{
    auto view = loadedPage(html, std::nullopt);
    if (!view)
    {
        return {};
    }
    view->layoutSubviews();
    view->setNeedsDisplay();
    view->displayIfNeeded(1);
    return view->layer()->contents().pixels;
}

// Ordered lists are numbered once for the page from their start; roman numerals, which take a letter
// for each thousand, write numbers outside 1 to 3999 in decimal, as browsers do.
TEST(WebPageLimitsTest, ListItemsAreNumberedFromTheirStartAndRomanNumeralsKeepToTheirRange)
{
    const auto list = [](const std::string& start, const std::string& type, int items)
    {
        return "<ol start=\"" + start + "\" style=\"list-style-type:" + type + "\">" + repeated("<li>a</li>", items) +
               "</ol>";
    };
    struct Case
    {
        const char* name;
        std::string html;
        std::string sameAs;
        bool same;
    };
    const std::vector<Case> cases = {
        {"past 3999", list("4000", "upper-roman", 2), list("4000", "decimal", 2), true},
        {"below 1", list("-3", "lower-roman", 3), list("-3", "decimal", 3), true},
        {"within the range", list("3998", "upper-roman", 2), list("3998", "decimal", 2), false},
        {"numbered from the start", "<style>ol{margin:0}</style>" + list("7", "decimal", 2),
         "<style>ol{margin:0}</style>" + list("7", "decimal", 1) + list("8", "decimal", 1), true},
        {"200 items past two billion", list("2147483000", "upper-roman", 200),
         list("2147483000", "decimal", 200), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> drawing = drawingOf(c.html);
        ASSERT_FALSE(drawing.empty());
        EXPECT_EQ(drawing == drawingOf(c.sameAs), c.same);
    }
}

// Content generated before and after elements, and custom properties copied where declarations refer
// to them, multiply a short sheet by every element it applies to: both are bounded for the page, with
// one log line, while a page's own use of them keeps working.
TEST(WebPageLimitsTest, GeneratedContentAndCustomPropertiesAreBoundedForThePage)
{
    const std::string paragraphs = repeated("<p>x</p>", 1000);
    struct Case
    {
        const char* name;
        std::string html;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"a thousand words before each of a thousand paragraphs",
         "<style>p::before{content:\"" + repeated("a ", 1000) + "\"}</style>" + paragraphs, "generates more than"},
        {"an attribute of 20,000 words shown before each of 40 paragraphs",
         "<style>p::before{content:attr(data-words)}</style>" +
             repeated("<p data-words=\"" + repeated("a ", 20000) + "\">x</p>", 40),
         "generates more than"},
        {"100 KB of a custom property in each of a thousand paragraphs",
         "<style>:root{--x:" + std::string(100000, 'a') + "} p{font-family:var(--x)}</style>" + paragraphs,
         "more than 64000000 selector tests"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::shared_ptr<oskit::WKWebView> view;
        EXPECT_EQ(loggedLines([&] { view = loadedPage(c.html, std::nullopt, 60.0); }, c.logged), 1);
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(drawsSomething(*view));
    }
    const std::string list = repeated("<li>item</li>", 100);
    EXPECT_NE(drawingOf("<style>li::before{content:\"- \"}</style><ul>" + list),
              drawingOf("<style>li::before{content:none}</style><ul>" + list));
    EXPECT_EQ(drawingOf("<style>:root{--ink:#c00} p{color:var(--ink)}</style>" + paragraphs),
              drawingOf("<style>p{color:#c00}</style>" + paragraphs));
}

// The laid-out height of the page at the address, once it has finished; -1 when it did not.
double heightOfPageAt(const std::string& url)
{
    auto view = loadedView(
        [&](oskit::WKWebView& page)
        { page.loadRequest(oskit::NSURLRequest::requestWithURL(oskit::NSURL::URLWithString(url))); },
        30.0);
    if (!view)
    {
        return -1;
    }
    view->layoutSubviews();
    return view->contentHeight();
}

// A sheet importing itself, alone or through another, however the import is written: each sheet is read
// once, every rule outside the cycle applies, and the page logs it once; from a file as from the network.
TEST(WebPageLimitsTest, StyleSheetsImportingThemselvesAreReadOnce)
{
    struct Case
    {
        const char* name;
        std::string a;
        std::string b;
        // Of the boxes styled by a.css (100), b.css (200) and the page (50).
        double height;
    };
    const std::vector<Case> cases = {
        {"quoted", "@import \"a.css\"; .a { height: 100px }", "", 150},
        {"quoted with single quotes", "@import 'a.css'; .a { height: 100px }", "", 150},
        {"url", "@import url(a.css); .a { height: 100px }", "", 150},
        {"quoted url, for a medium", "@import url( \"a.css\" ) screen; .a { height: 100px }", "", 150},
        {"two sheets importing each other", "@import \"b.css\"; .a { height: 100px }",
         "@import url('a.css'); .b { height: 200px }", 350},
    };
    const std::string page =
        "<html><head><link rel=\"stylesheet\" href=\"a.css\"><style>@import \"a.css\"; "
        ".c { height: 50px }</style></head><body style=\"margin:0\"><div class=\"a\"></div>"
        "<div class=\"b\"></div><div class=\"c\"></div></body></html>";
    test::TempDirectory folder;
    std::ofstream(folder.path() + "/page.html") << page;
    test::LoopbackServer server;
    server.route("/page.html", {200, page, -1, {{"Content-Type", "text/html"}}});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::ofstream(folder.path() + "/a.css") << c.a;
        std::ofstream(folder.path() + "/b.css") << c.b;
        server.route("/a.css", {200, c.a, -1, {{"Content-Type", "text/css"}}});
        server.route("/b.css", {200, c.b, -1, {{"Content-Type", "text/css"}}});
        for (const std::string& url : {"file://" + folder.path() + "/page.html", server.url("/page.html")})
        {
            SCOPED_TRACE(url);
            double height = 0;
            EXPECT_EQ(loggedLines([&] { height = heightOfPageAt(url); }, "imports itself"), 1);
            EXPECT_EQ(height, c.height);
        }
    }
}

// Sheets importing one another many times over, each import read again: four sheets, each importing the
// next 128 times, would be read two million times. The first descent applies every sheet's rule; the
// imports past the bound of a page are left out, with one log line.
TEST(WebPageLimitsTest, SheetsImportedManyTimesOverStopAtTheBoundOfAPage)
{
    oskit::NSURLProtocol::registerHost("sheets.test",
                                       [](const oskit::NSURLRequest& request)
                                       {
                                           // /s0.css to /s3.css.
                                           const int level = request.URL()->path()[2] - '0';
                                           std::string css;
                                           for (int i = 0; i < 128 && level < 3; ++i)
                                           {
                                               css += "@import \"s" + std::to_string(level + 1) + ".css\";\n";
                                           }
                                           css += ".s" + std::to_string(level) + " { height: 10px }";
                                           oskit::NSURLProtocolReply reply;
                                           reply.MIMEType = "text/css";
                                           reply.body.assign(css.begin(), css.end());
                                           return reply;
                                       });
    std::string page = "<link rel=\"stylesheet\" href=\"s0.css\"><body style=\"margin:0\">";
    for (int level = 0; level < 4; ++level)
    {
        page += "<div class=\"s" + std::to_string(level) + "\"></div>";
    }
    std::shared_ptr<oskit::WKWebView> view;
    EXPECT_EQ(loggedLines([&]
                          { view = loadedPage(page, oskit::NSURL::URLWithString("https://sheets.test/")); },
                          "style sheets more than"),
              1);
    ASSERT_NE(view, nullptr);
    view->layoutSubviews();
    EXPECT_EQ(view->contentHeight(), 40);
    oskit::NSURLProtocol::unregisterAll();
}

// However many sheets a chain of imports holds, eight are read (the page's own and seven it imports in
// turn), and those past them are not asked for.
TEST(WebPageLimitsTest, AChainOfImportsIsReadEightSheetsDeep)
{
    oskit::WKPageDocument::ResourceTable sheets;
    std::string boxes;
    for (int level = 0; level < 10; ++level)
    {
        const std::string name = "s" + std::to_string(level);
        const std::string css =
            "@import \"s" + std::to_string(level + 1) + ".css\"; ." + name + " { height: 10px }";
        oskit::WKResource& sheet = sheets["https://sheets.test/" + name + ".css"];
        sheet.URLString = "https://sheets.test/" + name + ".css";
        sheet.body.assign(css.begin(), css.end());
        boxes += "<div class=\"" + name + "\"></div>";
    }
    oskit::WKPageDocument page("<link rel=\"stylesheet\" href=\"s0.css\"><body style=\"margin:0\">" + boxes,
                               "https://sheets.test/", sheets);
    page.layout(320, 480);
    EXPECT_EQ(page.contentHeight(), 80);
    EXPECT_TRUE(page.missingResources().empty());
}

std::string nestedNot(int depth)
{
    return ".deep" + repeated(":not(", depth) + "a" + repeated(")", depth) + " { height: 500px }";
}

std::string nestedMedia(int depth)
{
    return repeated("@media all{", depth) + ".deep { height: 500px }" + repeated("}", depth);
}

// Style nested tens of thousands deep, in a style element, a linked sheet, an imported one or a style
// attribute: what lies past the bound is left out, with one log line, and the rest of the page's style
// applies (its box 50 points high, the deep rule's box empty).
TEST(WebPageLimitsTest, StyleNestedThousandsDeepKeepsItsOtherRules)
{
    struct Case
    {
        const char* name;
        std::string head;
        // Linked as sheet.css.
        std::string sheet;
        std::string box = "<div class=\"c\"></div>";
    };
    const std::string rest = ".c { height: 50px }";
    const std::vector<Case> cases = {
        {"p:not(:not(...)) 20,000 deep", "<style>" + nestedNot(20000) + rest + "</style>", ""},
        {"p:not(:not(...)) 50,000 deep", "<style>" + rest + nestedNot(50000) + "</style>", ""},
        {"@media all{ 10,000 deep", "<style>" + nestedMedia(10000) + rest + "</style>", ""},
        {"@media all{ 30,000 deep", "<style>" + rest + nestedMedia(30000) + "</style>", ""},
        {"@media all{ 100,000 deep, never closed",
         "<style>" + rest + repeated("@media all{", 100000) + "</style>", ""},
        {"a linked sheet, @media 100,000 deep", "<link rel=\"stylesheet\" href=\"sheet.css\">",
         nestedMedia(100000) + rest},
        {"an imported sheet, :not 50,000 deep", "<style>@import url(sheet.css);</style>",
         rest + nestedNot(50000)},
        // The engine reads the attribute as it is written here (its comment left out, as it leaves out
        // those of sheets).
        {"a style attribute's values 50,000 deep", "", "",
         "<div style=\"color:" + repeated("rgb(", 50000) + repeated(")", 50000) +
             "; /* the rest */ height: 50px\"></div>"},
    };
    oskit::NSURLProtocol::registerHost("style.test",
                                       [&cases](const oskit::NSURLRequest& request)
                                       {
                                           oskit::NSURLProtocolReply reply;
                                           reply.MIMEType = "text/css";
                                           // /<case>/sheet.css
                                           const std::string& css =
                                               cases[std::stoul(request.URL()->path().substr(1))].sheet;
                                           reply.body.assign(css.begin(), css.end());
                                           return reply;
                                       });
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string html = "<html><head>" + c.head +
                                 "</head><body style=\"margin:0\"><div class=\"deep\"></div>" + c.box +
                                 "</body></html>";
        const auto base = oskit::NSURL::URLWithString("https://style.test/" + std::to_string(i) + "/");
        std::shared_ptr<oskit::WKWebView> view;
        EXPECT_EQ(loggedLines([&] { view = loadedPage(html, base, 60.0); }, "style nests deeper"), 1);
        ASSERT_NE(view, nullptr);
        view->layoutSubviews();
        EXPECT_EQ(view->contentHeight(), 50);
    }
    oskit::NSURLProtocol::unregisterAll();
}

// Style text is read as the layout engine reads it: strings, comments and escapes hide no brackets from
// the count (and the engine is handed none in them), unterminated ones end where the text does, and a
// selector the engine would read too deep goes whole.
TEST(WebPageLimitsTest, StyleTextIsBoundedAsTheLayoutEngineWouldCountIt)
{
    struct Case
    {
        const char* name;
        std::string css;
        // Nothing when the engine may read the text as it is.
        std::optional<std::string> bounded;
        bool cut;
    };
    // At a bound of 2 levels.
    const std::vector<Case> cases = {
        {"within the bound", "p{color:rgb(1,2,3)}", std::nullopt, false},
        {"blocks past the bound left empty, unclosed ones closed",
         "@media a{@media b{@media c{p{x:y}}}}q{z:w}@media d{@media e{@media f{",
         "@media a{@media b{@media c{}}}q{z:w}@media d{@media e{@media f{}", true},
        {"closing brackets of another kind close nothing", "@media a{)@media b{)@media c{)p{}}}}q{}",
         "@media a{)@media b{)@media c\\7B \\7D }}q{}", true},
        {"a selector too deep goes whole", "a{}p:not(:not(:not(x))){c:d}q{e:f}", "a{}q{e:f}", true},
        {"parentheses in a selector's strings count", "a{}p:not(\"((\"){c:d}q{e:f}", "a{}q{e:f}", true},
        {"but not in a declaration's", "p{background:url(\"a(((b.png\")}", std::nullopt, false},
        {"comments left out, unterminated ones too", "a{/* { */b:c}/* {{{", "a{b:c}", false},
        {"braces in strings and escapes hidden from the engine", "a{content:\"{\\\"}\"}.b\\{{c:'}'}",
         "a{content:\"\\7B \\\"\\7D \"}.b\\7B {c:'\\7D '}", false},
        {"a string ends with its line", "a{content:\"{\n}b{c:d}", "a{content:\"\\7B \n}b{c:d}", false},
        {"a closing brace where a rule starts hidden", "a{b:c}d}e{f:g}}", "a{b:c}d\\7D e{f:g}\\7D ", false},
        {"blocks inside declarations hidden, at-rules' kept", "p{q{r:s}t:u}@media a{b{}}",
         "p{q\\7B r:s\\7D t:u}@media a{b{}}", false},
        {"an at-rule ended by a semicolon starts no block", "@import \"x\";p{q{}}",
         "@import \"x\";p{q\\7B \\7D }", false},
        {"no comment starts where the engine would see one", "a{b:\"/*\"}\\//**/*{}",
         "a{b:\"\\2F *\"}\\/ *{}", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::optional<oskit::WKStyleNesting::Bounded> bounded =
            oskit::WKStyleNesting::bounded(c.css, 2);
        ASSERT_EQ(bounded.has_value(), c.bounded.has_value());
        if (bounded)
        {
            EXPECT_EQ(bounded->text, *c.bounded);
            EXPECT_EQ(bounded->cut, c.cut);
        }
    }
}

// A closing brace where a rule should start made the engine read a rule running to the end of the sheet,
// copied and kept once for every such brace: a page of a few thousand small style sheets, one of them left
// open, took gigabytes. Such a brace now belongs to the rule after it, which goes as a whole.
TEST(WebPageLimitsTest, AClosingBraceWhereARuleStartsCostsOnlyItsOwnRule)
{
    const std::string text = "<p>Text</p>";
    const std::string rules = repeated(".a{color:#eee} b} p{font-size:40px} .c{d{e:f}g:h}", 2000);
    auto plain = loadedPage(text, std::nullopt);
    auto styled = loadedPage("<style>" + rules + "</style>" + text, std::nullopt, 60.0);
    auto unclosed = loadedPage("<style>" + rules + text, std::nullopt, 60.0);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(styled, nullptr);
    ASSERT_NE(unclosed, nullptr);
    for (auto* view : {plain.get(), styled.get(), unclosed.get()})
    {
        view->layoutSubviews();
    }
    EXPECT_EQ(styled->contentHeight(), plain->contentHeight());
    // The rules after it still apply.
    auto after = loadedPage("<style>" + rules + "p{font-size:40px}</style>" + text, std::nullopt, 60.0);
    ASSERT_NE(after, nullptr);
    after->layoutSubviews();
    EXPECT_GT(after->contentHeight(), plain->contentHeight());
}

TEST(WebPageLimitsTest, StyleSheetsAndImagesThatCannotBeReadFailAlone)
{
    test::TempDirectory folder;
    {
        std::ofstream(folder.path() + "/page.html")
            << "<html><head><link rel=\"stylesheet\" href=\"file:///proc/self/mem\">"
               "<link rel=\"stylesheet\" href=\"file:///proc/self/pagemap\"></head>"
               "<body><img src=\"file:///proc/self/mem\"><img src=\"/proc/self/pagemap\">"
               "<p style=\"font-size:40px\">Still here</p></body></html>";
    }
    auto view = oskit::WKWebView::create();
    view->setFrame(oskit::CGRectMake(0, 0, 320, 480));
    FinishWatcher watcher;
    view->setNavigationDelegate(&watcher);
    view->loadRequest(
        oskit::NSURLRequest::requestWithURL(oskit::NSURL::fileURLWithPath(folder.path() + "/page.html")));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return watcher.finished == 1; }, 30.0));
    EXPECT_TRUE(drawsSomething(*view));
    view->setNavigationDelegate(nullptr);
}
TEST(WebPageLimitsTest, BodiesPastTheSizeLimitsAreCancelledAndFailAlone)
{
    constexpr int64_t kMB = 1024 * 1024;
    test::LoopbackServer server;
    // Endless, as far as the loader can tell: the server goes silent after 40 MB and never ends the body.
    test::ServerReply endless{200, {}, int64_t{1} << 40, {{"Content-Type", "text/html"}}};
    endless.stallAfter = 40 * kMB;
    server.route("/endless", endless);
    // Each within a resource's limit; the three together are past a page's.
    for (const char* path : {"/a.png", "/b.png", "/c.png"})
    {
        server.route(path, {200, {}, 30 * kMB, {{"Content-Type", "image/png"}}});
    }
    struct Case
    {
        std::vector<std::string> paths;
        int failures;
    };
    for (const Case& c : {Case{{"/endless"}, 1}, Case{{"/a.png", "/b.png", "/c.png"}, 1}})
    {
        SCOPED_TRACE(c.paths.front());
        oskit::WKResourceLoader loader;
        std::vector<oskit::WKResource> fetched;
        for (const std::string& path : c.paths)
        {
            loader.load(oskit::NSURLRequest::requestWithURL(oskit::NSURL::URLWithString(server.url(path))),
                        [&](oskit::WKResource resource) { fetched.push_back(std::move(resource)); });
        }
        ASSERT_TRUE(test::runMainLoopUntil([&] { return fetched.size() == c.paths.size(); }, 60.0));
        int failures = 0;
        for (const oskit::WKResource& resource : fetched)
        {
            if (resource.error)
            {
                ++failures;
                EXPECT_EQ(resource.error->code(), oskit::NSURLErrorDataLengthExceedsMaximum);
                EXPECT_TRUE(resource.body.empty());
            }
            else
            {
                EXPECT_EQ(static_cast<int64_t>(resource.body.size()), 30 * kMB);
            }
        }
        EXPECT_EQ(failures, c.failures);
    }
}

// A PNG's signature and header chunk for a picture of the size, and nothing else: enough for the size
// check, and for the stand-in decoder below.
std::string pngHeader(std::uint32_t width, std::uint32_t height)
{
    std::string bytes("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
    for (const std::uint32_t value : {width, height})
    {
        for (int shift = 24; shift >= 0; shift -= 8)
        {
            bytes.push_back(static_cast<char>(value >> shift & 0xFF));
        }
    }
    return bytes + std::string("\x08\x06\0\0\0\0\0\0\0", 9);
}

TEST(WebPageLimitsTest, ImagesPastThePixelLimitsAreNeitherDecodedNorDrawn)
{
    // Every picture decoded is one black pixel, drawn over its box.
    int decoded = 0;
    oskit::WKPageDocument::setImageDecoder(
        [&decoded](const oskit::NSData&, oskit::WKDecodedImage& image)
        {
            ++decoded;
            image = oskit::WKDecodedImage{1, 1, {0, 0, 0, 255}};
            return true;
        });
    oskit::NSURLProtocol::registerHost("images.test",
                                       [](const oskit::NSURLRequest& request)
                                       {
                                           oskit::NSURLProtocolReply reply;
                                           const std::string path = request.URL()->path();
                                           const std::string png =
                                               path == "/bomb.png"   ? pngHeader(16000, 16000)
                                               : path == "/huge.png" ? pngHeader(~0u, ~0u)
                                                                     : pngHeader(4096, 4096);
                                           reply.MIMEType = "image/png";
                                           reply.body.assign(png.begin(), png.end());
                                           return reply;
                                       });
    const auto images = [](const std::vector<std::string>& sources)
    {
        std::string html = "<body style=\"margin:0\">";
        for (const std::string& source : sources)
        {
            html += "<img src=\"" + source + "\" style=\"float:left;width:50px;height:50px\">";
        }
        return html + "</body>";
    };
    struct Case
    {
        const char* name;
        std::string html;
        int decoded;
        std::vector<bool> drawn;
    };
    const std::vector<Case> cases = {
        {"16,000 x 16,000", images({"bomb.png"}), 0, {false}},
        {"4096 x 4096", images({"big.png"}), 1, {true}},
        {"4096 x 4096 under four addresses",
         images({"big.png?1", "big.png?2", "big.png?3", "big.png?4"}),
         2,
         {true, true, false, false}},
        // Refused before its sides are multiplied, it leaves the page's count as it was.
        {"4294967295 x 4294967295, then 4096 x 4096 under three addresses",
         images({"huge.png", "big.png?1", "big.png?2", "big.png?3"}),
         2,
         {false, true, true, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        decoded = 0;
        auto view = loadedPage(c.html, oskit::NSURL::URLWithString("https://images.test/"));
        ASSERT_NE(view, nullptr);
        view->setNeedsDisplay();
        view->displayIfNeeded(1);
        const auto& contents = view->layer()->contents();
        std::vector<bool> drawn;
        for (std::size_t i = 0; i < c.drawn.size(); ++i)
        {
            drawn.push_back(
                contents.pixels[(25 * static_cast<std::size_t>(contents.width) + 25 + 50 * i) * 4] == 0);
        }
        EXPECT_EQ(drawn, c.drawn);
        EXPECT_EQ(decoded, c.decoded);
    }
    oskit::WKPageDocument::setImageDecoder(nullptr);
    oskit::NSURLProtocol::unregisterAll();
}

// A picture styled far larger than the view, or partly off it, is scaled to its whole box and only
// what shows is made: the rows still on the view show the picture's lower half.
TEST(WebPageLimitsTest, APicturePartlyOffTheViewKeepsItsScale)
{
    // Two pixels, red over blue.
    oskit::WKPageDocument::setImageDecoder(
        [](const oskit::NSData&, oskit::WKDecodedImage& image)
        {
            image = oskit::WKDecodedImage{1, 2, {255, 0, 0, 255, 0, 0, 255, 255}};
            return true;
        });
    oskit::NSURLProtocol::registerHost("images.test",
                                       [](const oskit::NSURLRequest&)
                                       {
                                           oskit::NSURLProtocolReply reply;
                                           const std::string png = pngHeader(1, 2);
                                           reply.MIMEType = "image/png";
                                           reply.body.assign(png.begin(), png.end());
                                           return reply;
                                       });
    struct Case
    {
        const char* name;
        const char* style;
        // The colour at (50, 10) and (50, 90) of the view, as red or not.
        bool redNearTop;
        bool redFurtherDown;
    };
    const Case cases[] = {
        {"whole", "width:100px;height:200px", true, true},
        {"upper half above the view", "width:100px;height:200px;margin-top:-100px", false, false},
        {"a million pixels tall", "width:100px;height:1000000px;margin-top:-499950px", true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto view =
            loadedPage(std::string("<body style=\"margin:0\"><img src=\"p.png\" style=\"display:block;") +
                           c.style + "\"></body>",
                       oskit::NSURL::URLWithString("https://images.test/"));
        ASSERT_NE(view, nullptr);
        view->setNeedsDisplay();
        view->displayIfNeeded(1);
        const auto& contents = view->layer()->contents();
        const auto red = [&](int y)
        { return contents.pixels[(static_cast<std::size_t>(y) * contents.width + 50) * 4] == 255; };
        EXPECT_EQ(red(10), c.redNearTop);
        EXPECT_EQ(red(90), c.redFurtherDown);
    }
    oskit::WKPageDocument::setImageDecoder(nullptr);
    oskit::NSURLProtocol::unregisterAll();
}

TEST(WebPageLimitsTest, ImageSizesAreReadFromTheHeadersOfTheFormatsPagesUse)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::int64_t width;
        std::int64_t height;
    };
    const std::string riff = std::string("RIFF\0\0\0\0WEBP", 12);
    const std::vector<Case> cases = {
        {"PNG", pngHeader(16000, 9000), 16000, 9000},
        {"JPEG, after an application segment",
         std::string("\xFF\xD8\xFF\xE0\0\x04zz\xFF\xC2\0\x11\x08\x01\x2C\x02\x58\x03", 18), 600, 300},
        {"lossy WebP", riff + std::string("VP8 \0\0\0\0\0\0\0\x9D\x01\x2A\x80\x02\xE0\xC1", 18), 640, 480},
        {"lossless WebP", riff + std::string("VP8L\0\0\0\0\x2F\x3F\xC0\x1F\x00\0\0\0\0\0", 18), 64, 128},
        {"extended WebP", riff + std::string("VP8X\0\0\0\0\0\0\0\0\xFF\x3F\0\x0F\x27\0", 18), 16384, 10000},
        {"a header cut short", pngHeader(10, 10).substr(0, 20), 0, 0},
        {"a JPEG whose scan starts before its frame header", std::string("\xFF\xD8\xFF\xDA\0\x02", 6), 0, 0},
        {"gzip", std::string("\x1F\x8B\x08\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 30), 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::int64_t width = -1;
        std::int64_t height = -1;
        EXPECT_EQ(oskit::WKImageSize::read(oskit::NSData(c.bytes.begin(), c.bytes.end()), width, height),
                  c.width > 0);
        EXPECT_EQ(std::make_pair(width, height), std::make_pair(c.width, c.height));
    }
}

TEST(WebPageLimitsTest, ARegisteredHostAnswersOnlyForItsSchemeAndPort)
{
    const auto answer = [](const oskit::NSURLRequest&) { return oskit::NSURLProtocolReply(); };
    oskit::NSURLProtocol::registerHost("pages.test", answer);
    oskit::NSURLProtocol::registerHost("plain.test", answer, "http", 8080);
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://pages.test/a", true},  {"https://PAGES.test:443/a", true},
        {"http://pages.test/a", false},  {"https://pages.test:8443/a", false},
        {"ftp://pages.test/a", false},   {"http://plain.test:8080/a", true},
        {"http://plain.test/a", false},  {"https://plain.test:8080/a", false},
        {"https://other.test/a", false},
    };
    for (const auto& [url, answered] : cases)
    {
        SCOPED_TRACE(url);
        EXPECT_EQ(registryAnswers(url), answered);
    }
    oskit::NSURLProtocol::unregisterAll();
}

TEST(WebPageLimitsTest, TheDataRequestPagesAreReadWithinBoundsAndAnsweredOverHttpsOnly)
{
    test::TempDirectory bundle;
    std::filesystem::create_directories(bundle.path() + "/web");
    std::ofstream(bundle.path() + "/Services.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>DataRequestEndpoint</key><string>https://data.test/</string></dict></plist>\n";
    std::ofstream(bundle.path() + "/web/ad_consent.html") << "<p>Consent</p>";
    std::filesystem::create_symlink("/proc/self/mem", bundle.path() + "/web/license.html");
    oskit::NSBundle::setMainBundlePath(bundle.path());
    EXPECT_FALSE(oskit::DataRequestService::registerPages());
    std::filesystem::remove(bundle.path() + "/web/license.html");
    std::ofstream(bundle.path() + "/web/license.html") << "<p>License</p>";
    EXPECT_TRUE(oskit::DataRequestService::registerPages());
    for (const auto& [url, answered] : std::vector<std::pair<std::string, bool>>{
             {"https://data.test/license", true}, {"http://data.test/license", false}})
    {
        SCOPED_TRACE(url);
        EXPECT_EQ(registryAnswers(url), answered);
    }
    oskit::NSURLProtocol::unregisterAll();
    oskit::NSBundle::setMainBundlePath("");
}

TEST(WebPageLimitsTest, TheDataRequestPagesAreAnsweredOnTheEndpointsOwnPortOnly)
{
    struct Case
    {
        const char* endpoint;
        bool registered;
        std::vector<std::pair<std::string, bool>> answered;
    };
    const Case cases[] = {
        {"https://data.test/",
         true,
         {{"https://data.test/license", true},
          {"https://data.test:443/license", true},
          {"https://data.test:8443/license", false},
          {"http://data.test/license", false}}},
        {"https://data.test:8443/",
         true,
         {{"https://data.test:8443/license", true},
          {"https://data.test/license", false},
          {"https://data.test:443/license", false},
          {"http://data.test:8443/license", false}}},
        {"http://data.test:8080/",
         false,
         {{"http://data.test:8080/license", false},
          {"https://data.test:8080/license", false},
          {"https://data.test/license", false}}},
    };
    test::TempDirectory bundle;
    std::filesystem::create_directories(bundle.path() + "/web");
    std::ofstream(bundle.path() + "/web/ad_consent.html") << "<p>Consent</p>";
    std::ofstream(bundle.path() + "/web/license.html") << "<p>License</p>";
    oskit::NSBundle::setMainBundlePath(bundle.path());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.endpoint);
        std::ofstream(bundle.path() + "/Services.plist", std::ios::trunc)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>DataRequestEndpoint</key><string>"
            << c.endpoint << "</string></dict></plist>\n";
        EXPECT_EQ(oskit::DataRequestService::registerPages(), c.registered);
        for (const auto& [url, answered] : c.answered)
        {
            SCOPED_TRACE(url);
            EXPECT_EQ(registryAnswers(url), answered);
        }
        oskit::NSURLProtocol::unregisterAll();
    }
    oskit::NSBundle::setMainBundlePath("");
}
} // namespace
} // namespace kite
