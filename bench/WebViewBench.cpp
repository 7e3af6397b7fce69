// The web view: loading, laying out and drawing a page twenty screens long at 400 x 640 points (every
// screen of it); and in a headless 400 x 640 frame, what a shown page costs to composite (against no page)
// and a scrolling one costs a frame, with the layouts scrolling ran (there should be none) and the page
// bitmaps redrawn. Each frame case first checks that the frame holds the page's pixels. Then pages whose
// styling is costly: a hostile one of thousands of style sheets, and documentation under a large theme.
// Last, pages whose layout is costly, each at two sizes: thousands of floats, and text in lists left open
// down to the nesting bound (against the same text in closed lists).
#include "bench/HeadlessFrame.h"
#include "bench/ShownViews.h"
#include "kite/scene/Scene.h"
#include "oskit/backend/AllocatorTuning.h"
#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSRunLoop.h"
#include "oskit/foundation/NSURLProtocol.h"
#include "oskit/webkit/WKPageDocument.h"
#include "oskit/webkit/WKWebView.h"
#include "tests/support/WebPageFixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace
{
class FinishWatcher : public oskit::WKNavigationDelegate
{
public:
    void didFinishNavigation(oskit::WKWebView&, const oskit::WKNavigation&) override { done = true; }
    bool done = false;
};

// About twenty 640-point screens at 400 points wide: headings, paragraphs and lists.
std::string twentyScreenPage()
{
    std::string html = "<html><head><style>body{margin:12px;font-size:15px;color:#333}"
                       "h2{font-size:20px}</style></head><body>";
    for (int section = 0; section < 55; ++section)
    {
        html += "<h2>Section " + std::to_string(section) + "</h2>";
        html +=
            "<p>Every question shows a film in a row of emoji. Type the title with the letter keys; a hint "
            "opens a letter or removes the keys that are not in the answer. <b>Coins</b> pay for hints "
            "and come from <i>daily rewards</i> and solved questions.</p>";
        html += "<ul><li>First point of the section</li><li>Second point, a little longer than the "
                "first one</li><li>Third point</li></ul>";
    }
    return html + "</body></html>";
}

bool waitForFinish(const FinishWatcher& watcher, int seconds = 10)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!watcher.done && std::chrono::steady_clock::now() < deadline)
    {
        oskit::NSRunLoop::mainRunLoop()->runMode(oskit::NSDefaultRunLoopMode,
                                                 oskit::HostClock::now() + 0.001);
    }
    return watcher.done;
}

void BM_WebPageLoadLayoutDraw20Screens(benchmark::State& state)
{
    const std::string page = twentyScreenPage();
    double height = 0;
    int screens = 0;
    for (auto _ : state)
    {
        auto view = oskit::WKWebView::create();
        FinishWatcher watcher;
        view->setNavigationDelegate(&watcher);
        view->setFrame(oskit::CGRectMake(0, 0, 400, 640));
        view->loadHTMLString(page, std::nullopt);
        if (!waitForFinish(watcher))
        {
            state.SkipWithError("the page did not finish");
            return;
        }
        view->layoutSubviews();
        view->displayIfNeeded(1);
        const oskit::CALayer::Contents& bitmap = view->layer()->contents();
        if (bitmap.width != 400 || bitmap.height != 640)
        {
            state.SkipWithError("the page's bitmap is not 400 x 640 pixels");
            return;
        }
        // Then every screen below the first, as scrolling down the page shows them.
        int drawn = 1;
        for (double at = 0;; ++drawn)
        {
            view->scrollBy(640);
            if (view->scrollView().contentOffset().y == at)
            {
                break;
            }
            at = view->scrollView().contentOffset().y;
            view->displayIfNeeded(1);
        }
        height = view->contentHeight();
        view->setNavigationDelegate(nullptr);
        if (drawn != static_cast<int>(std::ceil(height / 640)) || drawn < 20)
        {
            state.SkipWithError(
                ("the page drew " + std::to_string(drawn) + " screens of " + std::to_string(height / 640))
                    .c_str());
            return;
        }
        screens = drawn;
    }
    state.counters["page_screens"] = height / 640;
    state.counters["screens_drawn"] = screens;
}
BENCHMARK(BM_WebPageLoadLayoutDraw20Screens)->Unit(benchmark::kMillisecond);

enum class PageMode
{
    None = 0,
    Shown = 1,
    Scrolling = 2,
};

// What one child measured; -1 where it measured nothing, and what went wrong when anything did.
struct PageFrames
{
    double medianMs = -1;
    double layouts = -1;
    double redrawsPerFrame = -1;
    char error[200] = {};
};

// Median frame in ms of the headless director with a full-screen page (none, still or scrolling 7 points
// a frame), the page layouts run during the timed frames and the page bitmaps redrawn a frame.
PageFrames measurePageFrames(PageMode mode)
{
    oskit::AllocatorTuning::apply();
    kite::bench::HeadlessDirector headless;
    kite::Director* director = headless.director();
    director->runWithScene(kite::Scene::create());
    auto* eaglView = static_cast<kite::KTEAGLView*>(director->getOpenGLView()->getEAGLView());
    std::shared_ptr<oskit::WKWebView> view;
    FinishWatcher watcher;
    if (mode != PageMode::None)
    {
        view = oskit::WKWebView::create();
        view->setNavigationDelegate(&watcher);
        view->setFrame(oskit::CGRectMake(0, 0, 400, 640));
        eaglView->addSubview(view);
        view->loadHTMLString(twentyScreenPage(), std::nullopt);
        if (!waitForFinish(watcher))
        {
            return PageFrames{};
        }
    }
    if (view)
    {
        // The run loop's layout pass, which the director driven by hand does not run.
        view->layoutSubviews();
    }
    director->mainLoopWithDelta(1.0f / 60.0f);
    director->mainLoopWithDelta(1.0f / 60.0f);
    PageFrames measured;
    // What a player sees: the page's bitmap over the frame drawn without it.
    const auto drawFrame = [director] { director->mainLoopWithDelta(1.0f / 60.0f); };
    if (view)
    {
        view->setHidden(true);
        const oskit::CapturedFrame under = kite::bench::keptFrame(headless.backend(), drawFrame);
        view->setHidden(false);
        const oskit::CapturedFrame shown = kite::bench::keptFrame(headless.backend(), drawFrame);
        const std::string wrong = kite::bench::checkShown(under, shown, *view, 0, 0, 400, 640);
        if (!wrong.empty())
        {
            kite::bench::copyText(measured.error, "the page: " + wrong);
            return measured;
        }
    }
    else if (kite::bench::keptFrame(headless.backend(), drawFrame).width != 400)
    {
        kite::bench::copyText(measured.error, "the frame is not 400 pixels wide");
        return measured;
    }
    const auto before = oskit::WKPageDocument::layoutCount();
    const auto drawnBefore = oskit::UIView::displayCount();
    double direction = 7;
    measured.medianMs = kite::bench::medianFrameMs(20, 200,
                                                   [&]
                                                   {
                                                       if (mode == PageMode::Scrolling)
                                                       {
                                                           const double at =
                                                               view->scrollView().contentOffset().y;
                                                           if (at > 3000 || (at <= 0 && direction < 0))
                                                           {
                                                               direction = -direction;
                                                           }
                                                           view->scrollBy(direction);
                                                       }
                                                       director->mainLoopWithDelta(1.0f / 60.0f);
                                                       glFinish();
                                                   });
    measured.layouts = static_cast<double>(oskit::WKPageDocument::layoutCount() - before);
    measured.redrawsPerFrame = static_cast<double>(oskit::UIView::displayCount() - drawnBefore) / 220;
    if (view)
    {
        view->setNavigationDelegate(nullptr);
    }
    return measured;
}

void BM_WebPageFrame(benchmark::State& state)
{
    const auto mode = static_cast<PageMode>(state.range(0));
    for (auto _ : state)
    {
        // The measurement in a process of its own: the director and the GL view are once per process.
        const PageFrames measured =
            kite::bench::inChild<PageFrames>([mode] { return measurePageFrames(mode); });
        if (measured.error[0] != '\0')
        {
            state.SkipWithError(measured.error);
            return;
        }
        if (measured.medianMs < 0 || measured.layouts < 0 || measured.redrawsPerFrame < 0)
        {
            state.SkipWithError("the measuring child failed");
            return;
        }
        state.SetIterationTime(measured.medianMs / 1000.0);
        state.counters["median_ms_per_frame"] = measured.medianMs;
        state.counters["layouts_while_timed"] = measured.layouts;
        state.counters["page_redraws_per_frame"] = measured.redrawsPerFrame;
    }
}
BENCHMARK(BM_WebPageFrame)
    ->Arg(static_cast<int>(PageMode::None))
    ->Arg(static_cast<int>(PageMode::Shown))
    ->Arg(static_cast<int>(PageMode::Scrolling))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A page of about 2.5 MB, linking the first of a chain of four style sheets (each importing the next)
// when `withSheets`; it holds more elements and words than a page keeps, so its loads also cut it.
std::string largePage(bool withSheets)
{
    std::string html = "<html><head>";
    if (withSheets)
    {
        html += "<link rel=\"stylesheet\" href=\"sheet1.css\">";
    }
    html += "</head><body>";
    for (int section = 0; html.size() < 2500 * 1024; ++section)
    {
        html += "<div class=\"section\"><h2>Section " + std::to_string(section) + "</h2>";
        html +=
            "<p class=\"lead\">Every question shows a film in a row of emoji. Type the title with the letter "
            "keys; a hint opens a letter or removes the keys that are not in the answer.</p>";
        html += "<ul><li>First point</li><li><b>Coins</b> pay for hints</li><li>Third point</li></ul></div>";
    }
    return html + "</body></html>";
}

// The sheets of the chain and both pages, answered in-process.
void registerLargePages()
{
    static const std::map<std::string, std::string> kBodies = {
        {"/with", largePage(true)},
        {"/without", largePage(false)},
        {"/sheet1.css", "@import url(sheet2.css); body { margin: 12px; font-size: 15px }"},
        {"/sheet2.css", "@import url(sheet3.css); h2 { font-size: 20px; color: #224 }"},
        {"/sheet3.css", "@import url(sheet4.css); .lead { color: #333 } li { margin: 2px 0 }"},
        {"/sheet4.css", ".section { border-bottom: 1px solid #ccc; padding: 4px }"},
    };
    oskit::NSURLProtocol::registerHost("large-pages.test",
                                       [](const oskit::NSURLRequest& request)
                                       {
                                           oskit::NSURLProtocolReply reply;
                                           auto found = kBodies.find(request.URL()->path());
                                           if (found == kBodies.end())
                                           {
                                               reply.statusCode = 404;
                                               return reply;
                                           }
                                           reply.MIMEType = found->first.find(".css") != std::string::npos
                                                                ? "text/css"
                                                                : "text/html";
                                           reply.body.assign(found->second.begin(), found->second.end());
                                           return reply;
                                       });
}

// Whether the view's bitmap is 400 x 640 pixels and holds more than its white backdrop.
bool drewInk(oskit::WKWebView& view)
{
    const auto& contents = view.layer()->contents();
    bool inked = false;
    for (std::size_t i = 0; i < contents.pixels.size() && !inked; i += 4)
    {
        inked = contents.pixels[i] < 200;
    }
    return contents.width == 400 && contents.height == 640 && inked;
}

// Loads a page into a 400 x 640 view (`load` starts it), lays it out and draws it; the seconds from the
// load to the drawn page, or -1 when it did not finish within `waitSeconds` or drew nothing but its white
// backdrop.
double drawnSeconds(const std::function<void(oskit::WKWebView&)>& load, int waitSeconds = 10)
{
    auto view = oskit::WKWebView::create();
    FinishWatcher watcher;
    view->setNavigationDelegate(&watcher);
    view->setFrame(oskit::CGRectMake(0, 0, 400, 640));
    const auto start = std::chrono::steady_clock::now();
    load(*view);
    const bool finished = waitForFinish(watcher, waitSeconds);
    // The view stands alone, outside any window: its layout pass is run here, as the run loop would.
    view->layoutSubviews();
    view->displayIfNeeded(1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    view->setNavigationDelegate(nullptr);
    return finished && drewInk(*view) ? seconds : -1;
}

// The page at the path of the in-process host.
double loadAndDrawSeconds(const std::string& path)
{
    return drawnSeconds(
        [&path](oskit::WKWebView& view)
        {
            view.loadRequest(oskit::NSURLRequest::requestWithURL(
                oskit::NSURL::URLWithString("https://large-pages.test" + path)));
        });
}

std::string milliseconds(double seconds)
{
    return std::to_string(static_cast<long long>(std::lround(seconds * 1000))) + " ms";
}

// Records what a page and a costlier one cost, in ms, and their ratio under `ratioName`; false, with the
// benchmark failed, when either was not drawn or the ratio is past `maxRatio` (`failure` says so).
bool withinRatio(benchmark::State& state, const std::string& name, double seconds,
                 const std::string& costlierName, double costlierSeconds, const std::string& ratioName,
                 double maxRatio, const std::string& failure)
{
    if (seconds <= 0 || costlierSeconds <= 0)
    {
        state.SkipWithError("a page was not drawn");
        return false;
    }
    state.counters[name + "_ms"] = seconds * 1000;
    state.counters[costlierName + "_ms"] = costlierSeconds * 1000;
    state.counters[ratioName] = costlierSeconds / seconds;
    if (costlierSeconds / seconds > maxRatio)
    {
        state.SkipWithError(
            (failure + ": " + milliseconds(costlierSeconds) + " against " + milliseconds(seconds)).c_str());
        return false;
    }
    return true;
}

// The same large page with and without a chain of four style sheets, in one run: the sheets may cost at
// most 30% more than the page alone.
void BM_WebLargePageWithChainedStyleSheets(benchmark::State& state)
{
    registerLargePages();
    // Once untimed: the first load also fills the font caches and the allocator's pools.
    loadAndDrawSeconds("/without");
    const auto parsesBefore = oskit::WKPageDocument::parseCount();
    for (auto _ : state)
    {
        const double without = loadAndDrawSeconds("/without");
        const double with = loadAndDrawSeconds("/with");
        if (!withinRatio(state, "without_sheets", without, "with_sheets", with, "ratio", 1.3,
                         "the chained style sheets cost more than 1.3 times the page alone"))
        {
            break;
        }
        state.SetIterationTime(with);
    }
    state.counters["parses_per_load"] =
        static_cast<double>(oskit::WKPageDocument::parseCount() - parsesBefore) / (2.0 * state.iterations());
    oskit::NSURLProtocol::unregisterHost("large-pages.test");
}
BENCHMARK(BM_WebLargePageWithChainedStyleSheets)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Parses and styles `page`, then lays it out at `width` x `height` points, each iteration: the time of both,
// with each part and the page's size as counters.
void parseAndLayOut(benchmark::State& state, const std::string& page, int width, int height)
{
    const oskit::WKPageDocument::ResourceTable none;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        oskit::WKPageDocument document(page, "", none);
        const auto parsed = std::chrono::steady_clock::now();
        document.layout(width, height);
        const auto laidOut = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(laidOut - start).count());
        state.counters["parse_style_ms"] = std::chrono::duration<double, std::milli>(parsed - start).count();
        state.counters["layout_ms"] = std::chrono::duration<double, std::milli>(laidOut - parsed).count();
        state.counters["page_kb"] = static_cast<double>(page.size()) / 1024;
    }
}

// A hostile page of many small pages run together, each with its own style sheet (see
// tests/support/WebPageFixtures.h): the seconds to parse and style it, and to lay it out at 200 points.
// Arguments: copies, rules a copy, whether the copies nest, depth of the boxes around them. Styling grows
// with elements x rules, and with the depth to the power of the descendants a selector chains, up to the
// style budget.
void BM_WebPageOfStyledCopies(benchmark::State& state)
{
    kite::test::StyledCopiesPage shape;
    shape.copies = static_cast<int>(state.range(0));
    shape.rulesPerBlock = static_cast<int>(state.range(1));
    shape.nested = state.range(2) != 0;
    shape.depth = static_cast<int>(state.range(3));
    const std::string page = kite::test::styledCopiesPage(shape);
    parseAndLayOut(state, page, 200, 300);
}
BENCHMARK(BM_WebPageOfStyledCopies)
    ->ArgsProduct({{50, 100, 400, 2200}, {12}, {1}, {0}})
    ->ArgsProduct({{100, 400, 2200}, {12}, {0}, {0, 64, 250}})
    ->ArgsProduct({{200}, {3, 12, 24}, {0}, {128}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A documentation page under a theme (see tests/support/WebPageFixtures.h): the seconds to parse and style
// it, and to lay it out at 400 points. Arguments: rules of the theme, sections of the page.
void BM_WebThemedDocumentationPage(benchmark::State& state)
{
    const std::string page = kite::test::themedDocumentationPage(static_cast<int>(state.range(0)),
                                                                 static_cast<int>(state.range(1)));
    parseAndLayOut(state, page, 400, 640);
}
BENCHMARK(BM_WebThemedDocumentationPage)
    ->ArgsProduct({{1000, 3000, 6000}, {50, 200}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The page given as a string, which may take minutes.
double loadStringAndDrawSeconds(const std::string& page)
{
    return drawnSeconds([&page](oskit::WKWebView& view) { view.loadHTMLString(page, std::nullopt); }, 600);
}

// The better of two loads: what one costs depends on what the heap was left with by the pages before.
double bestLoadStringAndDrawSeconds(const std::string& page)
{
    const double first = loadStringAndDrawSeconds(page);
    const double second = loadStringAndDrawSeconds(page);
    return first <= 0 || second <= 0 ? -1 : std::min(first, second);
}

// `unit` written `count` times.
std::string repeated(const std::string& unit, int count)
{
    std::string text;
    text.reserve(unit.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        text += unit;
    }
    return text;
}

// A page and the name of its counter.
struct NamedPage
{
    std::string html;
    std::string name;
};

// Loads the smaller page once untimed (the first load also fills the font caches and the allocator's
// pools), then the better of two loads of each: the larger may cost at most `most` times the smaller.
void timeAgainstSmaller(benchmark::State& state, const NamedPage& smaller, const NamedPage& larger, double most,
                        const std::string& failure)
{
    loadStringAndDrawSeconds(smaller.html);
    for (auto _ : state)
    {
        const double smallSeconds = bestLoadStringAndDrawSeconds(smaller.html);
        const double largeSeconds = bestLoadStringAndDrawSeconds(larger.html);
        if (!withinRatio(state, smaller.name, smallSeconds, larger.name, largeSeconds, "ratio", most, failure))
        {
            break;
        }
        state.SetIterationTime(largeSeconds);
    }
}

// Thousands of floats to the left (0) or right (1): the page of 40,000 may cost at most 25 times the
// page of 2,000 (20 times as large).
void BM_WebFloatsPage(benchmark::State& state)
{
    const std::string side = state.range(0) == 0 ? "left" : "right";
    timeAgainstSmaller(state, {kite::test::floatsPage(2000, side), "floats_2000"},
                       {kite::test::floatsPage(40000, side), "floats_40000"}, 25,
                       "40,000 floats cost more than 25 times 2,000");
}
BENCHMARK(BM_WebFloatsPage)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// An ordered list of 10,000 and of 40,000 items: the larger may cost at most 5 times the smaller (each
// item's number is counted once for the page, not from its earlier siblings).
void BM_WebOrderedListPage(benchmark::State& state)
{
    const auto list = [](int items) { return "<ol>" + repeated("<li>item</li>", items) + "</ol>"; };
    timeAgainstSmaller(state, {list(10000), "items_10000"}, {list(40000), "items_40000"}, 5,
                       "40,000 list items cost more than 5 times 10,000");
}
BENCHMARK(BM_WebOrderedListPage)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Lists left open 10,000 and 40,000 deep around one word: the deeper may cost at most 5 times the other
// (the page is flattened before it is parsed, so the parser's walks over its open elements stay short).
void BM_WebDeepListsPage(benchmark::State& state)
{
    const auto lists = [](int depth) { return repeated("<ul><li>", depth) + "deep"; };
    timeAgainstSmaller(state, {lists(10000), "depth_10000"}, {lists(40000), "depth_40000"}, 5,
                       "lists left open 40,000 deep cost more than 5 times 10,000");
}
BENCHMARK(BM_WebDeepListsPage)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Lists left open 256 and 1,024 deep, each item followed by about 500 bytes of text, against the same
// lists closed: the open lists may cost at most 1.8 times the closed ones, and the larger page (4 times
// the size, and within the words a page keeps) at most 5 times the smaller.
void BM_WebOpenListsPage(benchmark::State& state)
{
    loadStringAndDrawSeconds(kite::test::listsPage(256, true));
    for (auto _ : state)
    {
        double open[2] = {};
        int size = 0;
        for (const int copies : {256, 1024})
        {
            const double closedSeconds = bestLoadStringAndDrawSeconds(kite::test::listsPage(copies, true));
            const double openSeconds = bestLoadStringAndDrawSeconds(kite::test::listsPage(copies, false));
            const std::string name = std::to_string(copies);
            if (!withinRatio(state, "closed_" + name, closedSeconds, "open_" + name, openSeconds,
                             "ratio_" + name, 1.8,
                             "lists left open " + name + " deep cost more than 1.8 times closed ones"))
            {
                return;
            }
            open[size++] = openSeconds;
        }
        if (!withinRatio(state, "open_256", open[0], "open_1024", open[1], "ratio_1024_to_256", 5,
                         "1,024 open lists cost more than 5 times 256"))
        {
            return;
        }
        state.SetIterationTime(open[1]);
    }
}
BENCHMARK(BM_WebOpenListsPage)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
