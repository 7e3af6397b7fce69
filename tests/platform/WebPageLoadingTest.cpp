// Loading pages into the native web view: from a registered host, a file and the loopback server, 200
// and 404 alike finish with their body; a refused connection, an unknown host, a scheme nothing loads
// and a file that is missing or no regular file fail before the commit with the failing address; a page in
// another charset reads like its UTF-8 twin; linked style sheets arrive before the page finishes; a drag
// scrolls within the page and lays out nothing again.
#include "oskit/foundation/NSURLProtocol.h"
#include "oskit/uikit/UITouch.h"
#include "oskit/webkit/WKImageSize.h"
#include "oskit/webkit/WKWebView.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunLoopWait.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace kite
{
namespace
{
// Keeps the order of what the view reports.
class RecordingNavigationDelegate : public oskit::WKNavigationDelegate
{
public:
    // The address is read from the view and not from the navigation, so a "finish" event also
    // shows that URL() already held the page's address when the report came. With no address the
    // event is "finish " with nothing after the space.
    void didFinishNavigation(oskit::WKWebView& view, const oskit::WKNavigation&) override
    {
        events.push_back("finish " + (view.URL() ? view.URL()->absoluteString() : std::string()));
    }
    // The address comes from the error's user info, because the view may have no URL when nothing
    // was committed. An error without that key gives "fail ?", which turns up as a readable
    // mismatch in the tests' comparison and avoids reading past the end of the map.
    void didFailProvisionalNavigation(oskit::WKWebView&, const oskit::WKNavigation&,
                                      const oskit::NSError& error) override
    {
        auto found = error.userInfo().find(oskit::NSURLErrorFailingURLStringErrorKey);
        events.push_back("fail " +
                         (found != error.userInfo().end() ? found->second.string() : std::string("?")));
    }
    // The text carries no address, so it can't equal the "fail <address>" of a provisional
    // failure; a test comparing events tells the two stages apart.
    void didFailNavigation(oskit::WKWebView&, const oskit::WKNavigation&, const oskit::NSError&) override
    {
        events.push_back("fail after commit");
    }
    // In order of arrival. Tests compare the whole vector and not just its last entry where one
    // report is expected, so a second report that came in time fails them too.
    std::vector<std::string> events;
};

// A page whose height says which body arrived.
std::string pageOfHeight(int height)
{
    // The zero margin keeps the body's default margin out of the measured height, so
    // pageOfHeight(300) lays out to exactly 300.
    return "<html><body style=\"margin:0\"><div style=\"height:" + std::to_string(height) +
           "px\"></div></body></html>";
}

// Drives one bare view, without an application around it: load() runs the main loop until the
// delegate hears something, and laidOutHeight() then does the layout itself. Tests that load
// several pages reuse the same view, so each page replaces the one before.
class WebPageLoadingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view = oskit::WKWebView::create();
        view->setFrame(oskit::CGRectMake(0, 0, 320, 480));
        // The view is given a pointer to a member of the fixture, so the view must be let go
        // before the fixture's members are destroyed; TearDown() sees to that.
        view->setNavigationDelegate(&delegate);
    }
    void TearDown() override
    {
        // Members are destroyed in reverse order, and the delegate is declared after the view, so
        // it would go first. Resetting the view here drops the fixture's hold on it while the
        // delegate still exists.
        view.reset();
        // Hosts are registered on the class and not on a view. Left in place, the "pages.test"
        // handler of one test would answer in the next.
        oskit::NSURLProtocol::unregisterAll();
    }

    // Loads and waits for the view's first report.
    void load(const std::string& url)
    {
        // Cleared before the request, or the report of an earlier load would end the wait below at
        // once and the test would measure the old page.
        delegate.events.clear();
        view->loadRequest(oskit::NSURLRequest::requestWithURL(oskit::NSURL::URLWithString(url)));
        // A failed ASSERT returns from load() alone, not from the test that called it. The caller
        // goes on to its own checks, which then find the events empty and fail as well.
        ASSERT_TRUE(test::runMainLoopUntil([&] { return !delegate.events.empty(); }, 20.0)) << url;
    }

    double laidOutHeight()
    {
        // No frame loop lays the view out in these tests, so it is asked for here, before the
        // height is read.
        view->layoutSubviews();
        return view->contentHeight();
    }

    std::shared_ptr<oskit::WKWebView> view;
    RecordingNavigationDelegate delegate;
};

TEST_F(WebPageLoadingTest, PagesOfEverySourceFinishWithTheirBodyWhateverTheirStatus)
{
    // The five cases have five different heights: 300 and 200 from the server, 310 and 210 from
    // the registered host, 320 from the file. A body from the wrong source, or one left over from
    // the case before, therefore shows as a wrong height.
    test::LoopbackServer server;
    server.route("/found", {200, pageOfHeight(300), -1, {{"Content-Type", "text/html; charset=utf-8"}}});
    server.route("/gone", {404, pageOfHeight(200), -1, {{"Content-Type", "text/html"}}});
    oskit::NSURLProtocol::registerHost("pages.test",
                                       [](const oskit::NSURLRequest& request)
                                       {
                                           oskit::NSURLProtocolReply reply;
                                           // Any path but "/found" takes the 404 branch, and the
                                           // page for it is still a full body, 210 high. That is
                                           // the point of the case: the status alone must not turn
                                           // a load into a failure.
                                           const bool found = request.URL()->path() == "/found";
                                           reply.statusCode = found ? 200 : 404;
                                           const std::string body = pageOfHeight(found ? 310 : 210);
                                           reply.body.assign(body.begin(), body.end());
                                           return reply;
                                       });
    test::TempDirectory folder;
    {
        // The stream is a temporary, closed at the end of this statement, so the page is
        // completely written before a load reads it.
        std::ofstream(folder.path() + "/page.html") << pageOfHeight(320);
    }
    struct Case
    {
        std::string url;
        double height;
    };
    const std::vector<Case> cases = {
        {server.url("/found"), 300},
        {server.url("/gone"), 200},
        {"https://pages.test/found", 310},
        {"https://pages.test/gone", 210},
        {"file://" + folder.path() + "/page.html", 320},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        load(c.url);
        // The whole vector is compared, so exactly one report may have come, and the address must
        // match the requested one letter for letter, with no rewriting of host, port or path.
        EXPECT_EQ(delegate.events, std::vector<std::string>{"finish " + c.url});
        EXPECT_EQ(laidOutHeight(), c.height);
    }
}

TEST_F(WebPageLoadingTest, LoadsThatNeverReachAPageFailProvisionallyWithTheirAddress)
{
    int closedPort = 0;
    {
        test::LoopbackServer server;
        // The port is one a server of this test has just been listening on. At the closing brace
        // that server is destroyed, which leaves a well-formed port number where a connection is
        // refused.
        closedPort = server.port();
    }
    // Each address fails for its own reason: refused connection, a name under the reserved
    // "invalid" domain, a scheme without a loader, a missing file, a device, and two files whose
    // size can't be believed. No host is registered in this test, so "pages.test" has no handler
    // either.
    const std::vector<std::string> urls = {
        "http://127.0.0.1:" + std::to_string(closedPort) + "/refused",
        "http://no-such-host.invalid/page",
        "gopher://pages.test/",
        "file:///nonexistent/page.html",
        // A device, not a file: read, it would never end.
        "file:///dev/zero",
        // Regular files of 0 bytes by their size: one fails to read, the other reads far past any limit.
        "file:///proc/self/mem",
        "file:///proc/self/pagemap",
    };
    for (const std::string& url : urls)
    {
        SCOPED_TRACE(url);
        load(url);
        EXPECT_EQ(delegate.events, std::vector<std::string>{"fail " + url});
        // The same view goes through all the addresses, so if one of them had committed a page,
        // its URL would be seen here.
        EXPECT_FALSE(view->URL().has_value());
    }
}

TEST_F(WebPageLoadingTest, AnUnshownTypeCommitsAnEmptyPageAndFailsAfterTheCommit)
{
    oskit::NSURLProtocol::registerHost("pages.test",
                                       [](const oskit::NSURLRequest&)
                                       {
                                           oskit::NSURLProtocolReply reply;
                                           // The type decides the outcome here, not the four bytes
                                           // of the body. The reply itself arrives in order, which
                                           // is why the load gets as far as the commit before it
                                           // fails.
                                           reply.MIMEType = "application/pdf";
                                           reply.body = {'%', 'P', 'D', 'F'};
                                           return reply;
                                       });
    load("https://pages.test/terms.pdf");
    EXPECT_EQ(delegate.events, std::vector<std::string>{"fail after commit"});
    // The committed page is empty and takes no room, not even a default margin.
    EXPECT_EQ(laidOutHeight(), 0);
}

// Draws the view as the compositor would and returns its pixels.
std::vector<std::uint8_t> drawn(oskit::WKWebView& view)
{
    // Marks the whole view for drawing even if nothing changed, so that the pixels returned come
    // from this call and not from an earlier picture.
    view.setNeedsDisplay();
    view.displayIfNeeded(1);
    return view.layer()->contents().pixels;
}

TEST_F(WebPageLoadingTest, APageInAnotherCharsetDrawsLikeItsUTF8Twin)
{
    // In ISO 8859-1 the bytes E9 and E8 are the two accented letters; in UTF-8 the same letters
    // take two bytes each, C3 A9 and C3 A8. If the charset argument were ignored, the single bytes
    // would be invalid UTF-8 and the pictures would differ.
    const std::string latin1 = "<p style=\"font-size:30px\">Caf\xE9 cr\xE8me</p>";
    const std::string utf8 = "<p style=\"font-size:30px\">Caf\xC3\xA9 cr\xC3\xA8me</p>";
    // The control: if the accented letters were drawn without their accents, the first two
    // pictures would still agree, and this third one, which has plain letters, would equal them.
    const std::string ascii = "<p style=\"font-size:30px\">Cafe creme</p>";
    std::vector<std::vector<std::uint8_t>> pictures;
    for (const auto& [body, charset] : std::vector<std::pair<std::string, std::string>>{
             {latin1, "iso-8859-1"}, {utf8, "utf-8"}, {ascii, "utf-8"}})
    {
        // load() takes an address, so the wait is spelled out here for data. The events are
        // cleared first for the same reason as there.
        delegate.events.clear();
        view->loadData(oskit::NSData(body.begin(), body.end()), "text/html", charset, std::nullopt);
        ASSERT_TRUE(test::runMainLoopUntil([&] { return !delegate.events.empty(); }));
        pictures.push_back(drawn(*view));
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_NE(pictures[1], pictures[2]) << "the accents show";
}

TEST_F(WebPageLoadingTest, APageInACharsetThatGrowsOrHoldsInvalidBytesKeepsAllOfItsText)
{
    // Stands after the text on purpose. If a conversion stopped early, this 700 high block would
    // be lost and the page would measure much less than its twin.
    const std::string tail = "</p><div style=\"height:700px\"></div>";
    const auto times = [](const std::string& unit, int count)
    {
        std::string out;
        for (int i = 0; i < count; ++i)
        {
            out += unit;
        }
        return out;
    };
    struct Case
    {
        const char* name;
        std::string body;
        const char* charset;
        std::string utf8;
    };
    // The first body holds 2000 bytes of text that become 24,000 in UTF-8, so an output buffer
    // sized by the input would run short. In the second, 0x80 becomes U+FFFD (EF BF BD) while "a"
    // and "z" around it stay. In the third, 0x82 is a Shift_JIS lead byte with nothing behind it,
    // which must still give one U+FFFD once the input ends.
    const std::vector<Case> cases = {
        // One byte of TSCII is a syllable of four code points, twelve bytes of UTF-8.
        {"grows twelvefold", "<p>" + times("\x82", 2000) + tail, "TSCII",
         "<p>" + times("\xE0\xAE\xB8\xE0\xAF\x8D\xE0\xAE\xB0\xE0\xAF\x80", 2000) + tail},
        {"a byte the charset lacks", "<p style=\"font-size:40px\">a\x80z" + tail, "shift_jis",
         "<p style=\"font-size:40px\">a\xEF\xBF\xBDz" + tail},
        {"a sequence cut short at the end", "<p style=\"font-size:40px\">ab" + tail + "\x82", "shift_jis",
         "<p style=\"font-size:40px\">ab" + tail + "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<double> heights;
        std::vector<std::vector<std::uint8_t>> pictures;
        // Loads the body in its own charset first and then the hand-written UTF-8 twin, so index 0
        // is the converted page and index 1 the expected one.
        for (const auto& [body, charset] :
             std::vector<std::pair<std::string, std::string>>{{c.body, c.charset}, {c.utf8, "utf-8"}})
        {
            delegate.events.clear();
            view->loadData(oskit::NSData(body.begin(), body.end()), "text/html", charset, std::nullopt);
            ASSERT_TRUE(test::runMainLoopUntil([&] { return !delegate.events.empty(); }));
            heights.push_back(laidOutHeight());
            pictures.push_back(drawn(*view));
        }
        // The two checks complement each other: the height covers the page's full length, beyond
        // the 480 points of the frame, and the pixels cover which letters were drawn.
        EXPECT_EQ(heights[0], heights[1]);
        EXPECT_EQ(pictures[0], pictures[1]);
    }
}

TEST_F(WebPageLoadingTest, LinkedStyleSheetsArriveBeforeThePageFinishes)
{
    test::LoopbackServer server;
    server.route("/page", {200,
                           "<html><head><link rel=\"stylesheet\" href=\"style.css\"></head>"
                           "<body><div class=\"tall\"></div></body></html>",
                           -1,
                           {{"Content-Type", "text/html"}}});
    // The page's link leads to this sheet, and its import leads on to "more.css", where the height
    // is set. Measuring 777 takes both: the zero margin from here and the rule from there.
    server.route("/style.css",
                 {200, "@import url(more.css); body { margin: 0 }", -1, {{"Content-Type", "text/css"}}});
    server.route("/more.css", {200, ".tall { height: 777px }", -1, {{"Content-Type", "text/css"}}});
    load(server.url("/page"));
    EXPECT_EQ(delegate.events, std::vector<std::string>{"finish " + server.url("/page")});
    // Measured right after the finish report, without running the main loop again, so a sheet
    // arriving later could not help.
    EXPECT_EQ(laidOutHeight(), 777);
}

TEST_F(WebPageLoadingTest, APageFromTheNetworkReachesNoFileThroughItsStyleSheetsOrLinks)
{
    test::TempDirectory folder;
    // The page names its style sheet and its link by absolute file addresses, so the very same
    // text can be served from the folder and from the server, and the source of the page is the
    // one difference between the cases.
    const std::string files = "file://" + folder.path();
    const std::string page =
        "<html><head><link rel=\"stylesheet\" href=\"" + files +
        "/tall.css\"></head><body style=\"margin:0\"><a href=\"" + files +
        "/other.html\" style=\"display:block;font-size:40px\">Local</a><div></div></body></html>";
    {
        std::ofstream(folder.path() + "/tall.css") << "div { height: 900px }";
        std::ofstream(folder.path() + "/other.html") << pageOfHeight(50);
        std::ofstream(folder.path() + "/page.html") << page;
    }
    test::LoopbackServer server;
    server.route("/page", {200, page, -1, {{"Content-Type", "text/html"}}});
    struct Case
    {
        std::string url;
        bool reachesFiles;
    };
    // The file comes first, as proof that the sheet and the link do work; otherwise the refusals
    // in the second case could come from a mistake in the page.
    for (const Case& c : {Case{files + "/page.html", true}, Case{server.url("/page"), false}})
    {
        SCOPED_TRACE(c.url);
        load(c.url);
        ASSERT_EQ(delegate.events, std::vector<std::string>{"finish " + c.url});
        // With the sheet the div alone is 900 high and the link's line of 40px text is added above
        // it, so the sum exceeds 900. Without the sheet the empty div adds nothing and that one
        // line remains.
        EXPECT_EQ(laidOutHeight() > 900, c.reachesFiles) << "the file's style sheet applies";
        oskit::UITouch touch;
        std::set<oskit::UITouch*> touches{&touch};
        // The point (20, 20) falls on the word "Local": the body has no margin and the link is the
        // first block, in letters 40px high. Began and ended at the same place, the touch counts
        // as a tap and not as a drag.
        touch.update(oskit::UITouchPhase::Began, oskit::CGPoint{20, 20}, 0, 0, 0);
        view->touchesBegan(touches, nullptr);
        view->touchesEnded(touches, nullptr);
        // Checked before the main loop runs again, so the navigation has to begin within
        // touchesEnded(). For the page from the server this is also the whole check: nothing may
        // have started.
        EXPECT_EQ(view->isLoading(), c.reachesFiles) << "the tap on the file's link navigates";
        if (c.reachesFiles)
        {
            // The events were not cleared after the first load, so the linked page's report is the
            // second one.
            ASSERT_TRUE(test::runMainLoopUntil([&] { return delegate.events.size() == 2; }));
            EXPECT_EQ(delegate.events.back(), "finish " + files + "/other.html");
        }
    }
}

// However a page reaches its style sheets (a link importing in a chain, a style element importing, a
// link late in the body, a link under a <base>), each rule applies, and the page is parsed once.
TEST_F(WebPageLoadingTest, StyleSheetsOfEveryKindApplyToAPageParsedOnce)
{
    struct Case
    {
        const char* name;
        const char* head;
        const char* body;
    };
    // The sheets form a chain, a.css to b.css to c.css to d.css, and the height stands in the
    // last, so a break anywhere gives a wrong height. The third case also uses capitals and single
    // quotes, which HTML allows.
    const Case cases[] = {
        {"chain of links and imports", "<link rel=\"stylesheet\" href=\"a.css\">", ""},
        {"style element", "<style>@import \"a.css\";</style>", ""},
        {"link at the end of the body", "", "<LINK REL=\"stylesheet\" HREF='a.css'>"},
        {"base", "<base href=\"/sheets/\"><link rel=\"stylesheet\" href=\"a.css\">", ""},
    };
    test::LoopbackServer server;
    // An import is resolved against the sheet that holds it. With the base element the chain
    // starts at "/sheets/a.css" and stays in that folder, so the four sheets are served in both
    // places.
    for (const char* folder : {"/", "/sheets/"})
    {
        const std::string at = folder;
        server.route(at + "a.css",
                     {200, "@import url('b.css'); body { margin: 0 }", -1, {{"Content-Type", "text/css"}}});
        server.route(
            at + "b.css",
            {200, "/* @import url(nothing.css); */ @import url(c.css);", -1, {{"Content-Type", "text/css"}}});
        server.route(at + "c.css", {200, "@import 'd.css';", -1, {{"Content-Type", "text/css"}}});
        server.route(at + "d.css", {200, ".tall { height: 777px }", -1, {{"Content-Type", "text/css"}}});
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.route("/page", {200,
                               std::string("<html><head>") + c.head +
                                   "</head><body><div class=\"tall\"></div>" + c.body + "</body></html>",
                               -1,
                               {{"Content-Type", "text/html"}}});
        // The counter belongs to the class and keeps running over all pages, so the difference
        // across this load is what matters.
        const auto parses = oskit::WKPageDocument::parseCount();
        load(server.url("/page"));
        EXPECT_EQ(delegate.events, std::vector<std::string>{"finish " + server.url("/page")});
        EXPECT_EQ(laidOutHeight(), 777);
        // Sheets that arrive must be applied to the document already there; parsing again for each
        // would still give 777 but a larger difference.
        EXPECT_EQ(oskit::WKPageDocument::parseCount() - parses, 1u);
    }
}

// A page stopped while a style sheet is still on its way is shown without it.
TEST_F(WebPageLoadingTest, APageStoppedWhileItsStyleSheetIsOnItsWayIsShownWithoutIt)
{
    test::LoopbackServer server;
    server.route("/page", {200,
                           "<html><head><link rel=\"stylesheet\" href=\"slow.css\"></head>"
                           "<body style=\"margin:0\"><div style=\"height:321px\"></div></body></html>",
                           -1,
                           {{"Content-Type", "text/html"}}});
    test::ServerReply silent{200, "body { margin: 50px }", -1, {{"Content-Type", "text/css"}}};
    // Holds the sheet's reply back, so the page stays in the state between its own arrival and
    // that of its style sheet.
    silent.stallAfter = 0;
    server.route("/slow.css", silent);
    view->loadRequest(oskit::NSURLRequest::requestWithURL(oskit::NSURL::URLWithString(server.url("/page"))));
    // Waits for the request and not for a report from the view, since the page can't finish while
    // the sheet is held back. Once the server has seen the request, the page is known to have
    // arrived and to be waiting.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return server.requestCount("/slow.css") > 0; }));
    view->stopLoading();
    EXPECT_EQ(laidOutHeight(), 321);
}

// An image that arrives after the page was parsed takes its room at the next layout, with no new parse.
TEST_F(WebPageLoadingTest, ImagesArrivingAfterTheParseAreLaidOutWithoutParsingAgain)
{
    // A PNG decodes to a grey picture of the size its header gives.
    oskit::WKPageDocument::setImageDecoder(
        [](const oskit::NSData& bytes, oskit::WKDecodedImage& image)
        {
            std::int64_t width = 0;
            std::int64_t height = 0;
            // Reads the size from the header alone. Bytes it can't read a size from are refused by
            // returning false, before any memory is taken for pixels.
            if (!oskit::WKImageSize::read(bytes, width, height))
            {
                return false;
            }
            image.width = static_cast<int>(width);
            image.height = static_cast<int>(height);
            // Four bytes a pixel. The product is formed in 64 bits, from the sizes as read, before
            // it becomes a length.
            image.pixels.assign(static_cast<std::size_t>(width * height * 4), 128);
            return true;
        });
    test::LoopbackServer server;
    server.route("/page", {200,
                           "<html><body style=\"margin:0\"><img src=\"tall.img\" style=\"display:block\">"
                           "</body></html>",
                           -1,
                           {{"Content-Type", "text/html"}}});
    // 30 by 555 pixels make 66,600 bytes. The page gives the image no width or height, so 555 can
    // be known to the layout just from the decoded picture.
    const test::Bytes png = test::encodeRgbaPng(30, 555, test::Bytes(30 * 555 * 4, 128));
    server.route("/tall.img", {200, std::string(png.begin(), png.end()), -1, {{"Content-Type", "image/png"}}});
    const auto parses = oskit::WKPageDocument::parseCount();
    load(server.url("/page"));
    EXPECT_EQ(laidOutHeight(), 555);
    // One parse in all: the late image changes the layout, not the document.
    EXPECT_EQ(oskit::WKPageDocument::parseCount() - parses, 1u);
    // The decoder is set on the class, so it is taken out again for the tests that follow. A
    // failed wait in load() returns from load() alone, so this line is reached even then.
    oskit::WKPageDocument::setImageDecoder(nullptr);
}

TEST_F(WebPageLoadingTest, DraggingScrollsWithinThePageAndLaysOutNothingAgain)
{
    view->loadHTMLString(pageOfHeight(2000), std::nullopt);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !delegate.events.empty(); }));
    // Draws once before counting, so that the first layout, which the new page needs in any case,
    // is over before the count is taken.
    drawn(*view);
    const auto layouts = oskit::WKPageDocument::layoutCount();

    oskit::UITouch touch;
    std::set<oskit::UITouch*> touches{&touch};
    // Draws after each move, so a layout put off until drawing would be counted as well.
    const auto dragTo = [&](double y)
    {
        touch.update(oskit::UITouchPhase::Moved, oskit::CGPoint{100, y}, 0, 0, 0);
        view->touchesMoved(touches, nullptr);
        drawn(*view);
    };
    touch.update(oskit::UITouchPhase::Began, oskit::CGPoint{100, 400}, 0, 0, 0);
    view->touchesBegan(touches, nullptr);
    dragTo(300);
    // The finger went from 400 up to 300, so the content moved up with it by 100.
    EXPECT_EQ(view->scrollView().contentOffset().y, 100);
    dragTo(-5000);
    // The finger asks for 5300 more, but a page 2000 high in a view of 480 can scroll no further
    // than 1520.
    EXPECT_EQ(view->scrollView().contentOffset().y, 2000 - 480) << "clamped at the page's end";
    dragTo(5000);
    EXPECT_EQ(view->scrollView().contentOffset().y, 0) << "and at its top";
    view->touchesEnded(touches, nullptr);
    // A positive distance moves down the page: from the top, where the last drag ended, to 250.
    view->scrollBy(250);
    EXPECT_EQ(view->scrollView().contentOffset().y, 250);
    EXPECT_TRUE(view->scrollView().bounces()) << "the bounce flag is kept as set";
    // Compared at the very end, so it covers the drags, both clamped moves and scrollBy()
    // together.
    EXPECT_EQ(oskit::WKPageDocument::layoutCount(), layouts);
}
} // namespace
} // namespace kite
