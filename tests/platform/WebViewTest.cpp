// The web view widget in a launched headless program: when its native view exists, shows and moves; the
// navigation decision by the scheme of the page shown; which failures reach a callback; clones,
// opacity and the alert path; the frame of the node's rectangle at screen scales 2 and 3; and the page
// drawn above the GL content.
#include "kite/widgets/WebView.h"
#include "kite/director/Director.h"
#include "kite/platform/ios/KTEAGLView.h"
#include "kite/platform/ios/UIWebViewWrapper.h"
#include "kite/platform/ios/WebViewImpl.h"
#include "kite/scene/Layer.h"
#include "kite/scene/Scene.h"
#include "oskit/foundation/NSURLProtocol.h"
#include "oskit/uikit/UIAlertView.h"
#include "tests/support/HeadlessApp.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/RunLoopWait.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kite
{
namespace
{
using experimental::ui::WebView;

// Pages of a host answered in-process: "https://pages.test/..." and "http://pages.test/...".
const std::map<std::string, std::string> kPages = {
    {"/plain", "<html><body style=\"margin:0\"><p>Plain page</p></body></html>"},
    {"/links", "<html><body style=\"margin:0\"><a href=\"/next\" style=\"font-size:40px\">Next page</a>"
               "<a href=\"http://pages.test/plain\" style=\"display:block;font-size:40px\">Over http</a>"
               "</body></html>"},
    {"/next", "<html><body><p>The next page</p></body></html>"},
    {"/picture", "<html><body style=\"margin:0\"><img src=\"green.png\" style=\"width:100px;height:50px\">"
                 "</body></html>"},
    {"/red",
     "<html><body style=\"margin:0;background:#ff0000\"><div style=\"height:2000px\"></div></body></html>"},
};

// Adds to the launched application a host answered in-process and a list of the web views to
// release. Tests usually build a node with makeWebView(), attach callbacks with record(), put the
// node on the scene and run frames; native() and frameOf() then show what reached the native view.
class WebViewTest : public test::HeadlessAppTest
{
protected:
    void SetUp() override
    {
        HeadlessAppTest::SetUp();
        // A failed ASSERT in the base class returns from its SetUp() alone, so it has to be looked
        // for here before going on without a working application.
        if (HasFatalFailure())
        {
            return;
        }
        // The record of shown alerts is kept on the class and would otherwise carry over from an
        // earlier test.
        oskit::UIAlertView::clearShownAlerts();
        const auto pages = [](const oskit::NSURLRequest& request)
        {
            oskit::NSURLProtocolReply reply;
            if (request.URL()->path() == "/green.png")
            {
                const test::Bytes green = []
                {
                    test::Bytes rgba;
                    for (int i = 0; i < 20 * 10; ++i)
                    {
                        // One opaque green pixel of four bytes, 200 times for a picture 20 by 10.
                        // The page stretches it to 100 by 50.
                        rgba.insert(rgba.end(), {0, 255, 0, 255});
                    }
                    return test::encodeRgbaPng(20, 10, rgba);
                }();
                reply.MIMEType = "image/png";
                reply.body.assign(green.begin(), green.end());
                return reply;
            }
            auto found = kPages.find(request.URL()->path());
            if (found == kPages.end())
            {
                // Unknown paths get a type that can't be shown as a page, not just the status,
                // because a 404 with an HTML body would finish like any other page. "/missing.bin"
                // relies on this.
                reply.statusCode = 404;
                reply.MIMEType = "application/octet-stream";
                return reply;
            }
            reply.body.assign(found->second.begin(), found->second.end());
            return reply;
        };
        // The first call names no scheme and the second adds plain http with the same handler. The
        // scheme test needs the same pages under both.
        oskit::NSURLProtocol::registerHost("pages.test", pages);
        oskit::NSURLProtocol::registerHost("pages.test", pages, "http");
    }
    void TearDown() override
    {
        // Balances the retain() in makeWebView(). It comes before the base class's TearDown(), so
        // the nodes are let go while the application still exists.
        for (WebView* view : _kept)
        {
            view->release();
        }
        oskit::NSURLProtocol::unregisterAll();
        HeadlessAppTest::TearDown();
    }

    // A web view over (50, 200)-(350, 400) in window points: anchor (0, 0) at design (50, 240).
    WebView* makeWebView()
    {
        WebView* view = WebView::create();
        view->setAnchorPoint(Vec2(0, 0));
        // The node's y runs upward and the window's downward. The node spans 240 to 440 in a
        // design 640 high, so its top edge is at 640 - 440 = 200 in window points.
        view->setPosition(Vec2(50, 240));
        view->setContentSize(Size(300, 200));
        // Held by the test too, so one kept off the scene outlives the frame's autorelease pool.
        view->retain();
        _kept.push_back(view);
        return view;
    }

    // Null until something has made the native view, and several tests check just that. The
    // pointer returned holds no share in the view, so it is fetched anew for each use.
    static oskit::WKWebView* native(WebView* view) { return view->getImpl()->wrapper()->wkWebView().get(); }

    // Needs a native view: it is used without a null check, so a test must first have loaded
    // something or run a frame with the node on the scene.
    static oskit::CGRect frameOf(WebView* view) { return native(view)->frame(); }

    // Returns false when the condition isn't met in time. Some callers ignore the result on
    // purpose, where the checks after it say more than a timeout would.
    bool waitFor(const std::function<bool()>& condition) { return test::runMainLoopUntil(condition, 10.0); }

    // Records the callbacks a web view makes.
    struct Calls
    {
        std::vector<std::string> shouldStart;
        std::vector<std::string> finished;
        std::vector<std::string> failed;
        std::vector<std::string> script;
    };
    std::vector<WebView*> _kept;

    // The callbacks refer to the caller's Calls and do not copy it. A test can therefore empty it
    // with "calls = Calls()" and go on recording, but the object must still exist whenever a
    // callback comes.
    void record(WebView* view, Calls& calls)
    {
        view->setOnShouldStartLoading(
            [&calls](WebView*, const std::string& url)
            {
                calls.shouldStart.push_back(url);
                // Allows the load. Recording must not change what the view would do, or no page
                // would ever finish.
                return true;
            });
        view->setOnDidFinishLoading([&calls](WebView*, const std::string& url)
                                    { calls.finished.push_back(url); });
        view->setOnDidFailLoading([&calls](WebView*, const std::string& url)
                                  { calls.failed.push_back(url); });
        view->setOnJsCallback([&calls](WebView*, const std::string& url) { calls.script.push_back(url); });
    }
};

bool sameRect(const oskit::CGRect& a, const oskit::CGRect& b)
{
    return oskit::CGRectEqualToRect(a, b);
}

// The rectangle of a node from makeWebView() under unmoved ancestors, in window points from the
// top left.
const oskit::CGRect kNodeRect = oskit::CGRectMake(50, 200, 300, 200);

TEST_F(WebViewTest, APageLoadedOffSceneShowsOnlyOnceTheNodeRunsAndHasBeenDrawn)
{
    WebView* view = makeWebView();
    // The node isn't on the scene yet, so it is the load and not a drawn frame that makes the
    // native view.
    view->loadURL("https://pages.test/plain");
    ASSERT_NE(native(view), nullptr) << "the load made the native view";
    EXPECT_EQ(native(view)->superview(), eaglView.get());
    runFor(0.1);
    // Frames have run by now, but the node was not part of the scene they drew. The native view
    // gets its place from the node's drawing, so it is still empty.
    EXPECT_TRUE(sameRect(frameOf(view), oskit::CGRect{})) << "an empty frame until the node is drawn";

    scene->addChild(view);
    runFor(0.05);
    EXPECT_TRUE(sameRect(frameOf(view), kNodeRect));
    EXPECT_FALSE(native(view)->isHidden());
}

TEST_F(WebViewTest, VisibilityReachesTheNativeViewOnlyWhereTheFrontEndSaysSo)
{
    struct Case
    {
        const char* name;
        bool onScene;
        std::function<void(WebView*)> act;
        // Whether a native view exists after the act. Where this is false, "hidden" has no meaning
        // and isn't checked.
        bool created;
        bool hidden;
    };
    // The first two cases differ in more than the flag: off the scene, showing doesn't even make a
    // native view, while hiding makes one and hides it. The last case fixes that hiding a parent
    // leaves the native view showing.
    const std::vector<Case> cases = {
        {"setVisible(true) off-scene reaches nothing", false, [](WebView* v) { v->setVisible(true); }, false,
         false},
        {"setVisible(false) off-scene hides", false, [](WebView* v) { v->setVisible(false); }, true, true},
        {"setVisible(false) on a running scene hides", true, [](WebView* v) { v->setVisible(false); }, true,
         true},
        {"setVisible(true) on a running scene shows", true,
         [](WebView* v)
         {
             // Hidden first, so that showing is a real change and the native view has something to
             // undo.
             v->setVisible(false);
             v->setVisible(true);
         },
         true, false},
        {"leaving the scene hides", true, [](WebView* v) { v->removeFromParent(); }, true, true},
        {"hiding an ancestor does not", true, [](WebView* v) { v->getParent()->setVisible(false); }, true,
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A parent of its own for each case, so hiding the ancestor touches neither the scene nor
        // the cases that follow.
        Node* parent = Node::create();
        scene->addChild(parent);
        WebView* view = makeWebView();
        if (c.onScene)
        {
            parent->addChild(view);
            runFor(0.05);
        }
        c.act(view);
        runFor(0.05);
        EXPECT_EQ(native(view) != nullptr, c.created);
        // Asks for the pointer again, since the expectation above doesn't stop the test when it
        // fails and a null view would be used below.
        if (c.created && native(view) != nullptr)
        {
            EXPECT_EQ(native(view)->isHidden(), c.hidden);
        }
        view->removeFromParent();
        parent->removeFromParent();
        runFor(0.02);
    }
}

TEST_F(WebViewTest, MovingTheNodeOrAnAncestorMovesTheViewOnTheNextFrameButNotWhileHidden)
{
    struct Case
    {
        const char* name;
        std::function<void(Node* parent, WebView* view)> act;
        oskit::CGRect expected;
    };
    // From kNodeRect at (50, 200): a node at (60, 250) has its top at 450, so y is 640 - 450 =
    // 190. Halved about its bottom left corner, the bottom edge stays at 400 and the top comes to
    // 300. An ancestor at (-10, 20) moves it 10 left and 20 up, to (40, 180).
    const std::vector<Case> cases = {
        {"moving the node", [](Node*, WebView* v) { v->setPosition(Vec2(60, 250)); },
         oskit::CGRectMake(60, 190, 300, 200)},
        {"scaling the node", [](Node*, WebView* v) { v->setScale(0.5f); },
         oskit::CGRectMake(50, 300, 150, 100)},
        {"moving an ancestor", [](Node* p, WebView*) { p->setPosition(Vec2(-10, 20)); },
         oskit::CGRectMake(40, 180, 300, 200)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Node* parent = Node::create();
        scene->addChild(parent);
        WebView* view = makeWebView();
        parent->addChild(view);
        runFor(0.05);
        ASSERT_TRUE(sameRect(frameOf(view), kNodeRect));

        // Hidden before the move, so the frame is known to be out of date afterwards. When shown
        // again, the next drawn frame has to bring the view to the new place without a further
        // move.
        view->setVisible(false);
        c.act(parent, view);
        runFor(0.05);
        EXPECT_TRUE(sameRect(frameOf(view), kNodeRect)) << "a hidden node is not drawn, so the view stays";

        view->setVisible(true);
        runFor(0.05);
        const oskit::CGRect frame = frameOf(view);
        EXPECT_TRUE(sameRect(frame, c.expected))
            << frame.origin.x << "," << frame.origin.y << " " << frame.size.width << "x" << frame.size.height;
        parent->removeFromParent();
        runFor(0.02);
    }
}

TEST_F(WebViewTest, LoadDataBeforeTheNativeViewExistsDoesNothing)
{
    WebView* view = makeWebView();
    Calls calls;
    record(view, calls);
    // Unlike loadURL() and loadHTMLString(), this call doesn't make the native view. With none
    // there, the data is dropped: no callback comes and nothing is loaded later either.
    view->loadData("<p>data</p>", "text/html", "utf-8", "");
    runFor(0.1);
    EXPECT_EQ(native(view), nullptr);
    EXPECT_TRUE(calls.shouldStart.empty());
    EXPECT_TRUE(calls.finished.empty());

    // Makes the native view, after which the same loadData() call as above does load and brings
    // the second finish.
    view->loadHTMLString("<p>string</p>", "");
    ASSERT_NE(native(view), nullptr);
    ASSERT_TRUE(waitFor([&] { return !calls.finished.empty(); }));
    view->loadData("<p>data</p>", "text/html", "utf-8", "");
    ASSERT_TRUE(waitFor([&] { return calls.finished.size() == 2; }));
}

TEST_F(WebViewTest, TheSchemeOfThePageShownDecidesWhetherALinkGoesToTheScriptCallback)
{
    struct Case
    {
        const char* page;
        std::vector<std::string> shouldStart;
        std::vector<std::string> script;
        const char* shownAfter;
    };
    // The second link of "/links" leads to "http://pages.test/plain". With no page shown yet, the first
    // load of either is decided normally.
    const std::vector<Case> cases = {
        {"https://pages.test/links", {"http://pages.test/plain"}, {}, "http://pages.test/plain"},
        {"http://pages.test/links", {}, {"http://pages.test/plain"}, "http://pages.test/links"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.page);
        WebView* view = makeWebView();
        view->setJavascriptInterfaceScheme("http");
        Calls calls;
        record(view, calls);
        scene->addChild(view);
        view->loadURL(c.page);
        ASSERT_TRUE(waitFor([&] { return calls.finished.size() == 1; }));
        // Holds for the http page as well: at its first load no page is shown, so there is no
        // scheme to compare and the address goes to the ordinary callback.
        EXPECT_EQ(calls.shouldStart, std::vector<std::string>{c.page});
        runFor(0.05);
        // Forgets the first load but keeps the object, which the callbacks refer to.
        calls = Calls();
        // The point lies 30 right of and 70 below the page's corner at (50, 200). That is past the
        // first line of 40px text and on the second link, which is a block of its own.
        tap(50 + 30, 200 + 70);
        runFor(0.05);
        // Either callback ends the wait, since which of them comes is what the test is about. The
        // frames run afterwards give a wrong second callback time to show up.
        waitFor([&] { return !calls.finished.empty() || !calls.script.empty(); });
        runFor(0.05);
        EXPECT_EQ(calls.shouldStart, c.shouldStart);
        EXPECT_EQ(calls.script, c.script);
        ASSERT_TRUE(native(view)->URL().has_value());
        EXPECT_EQ(native(view)->URL()->absoluteString(), c.shownAfter);
        view->removeFromParent();
        runFor(0.02);
    }
}

TEST_F(WebViewTest, ATapOnALinksWordsNavigatesToItsResolvedAddress)
{
    WebView* view = makeWebView();
    Calls calls;
    record(view, calls);
    scene->addChild(view);
    view->loadURL("https://pages.test/links");
    ASSERT_TRUE(waitFor([&] { return calls.finished.size() == 1; }));
    runFor(0.05);
    tap(300, 220) /* beside the words: nothing */;
    runFor(0.05);
    // Still the one entry from the first load, so the tap beside the words asked for nothing.
    EXPECT_EQ(calls.shouldStart.size(), 1u);
    tap(50 + 30, 200 + 20);
    ASSERT_TRUE(waitFor([&] { return calls.finished.size() == 2; }));
    // The link says just "/next"; the callback gets the full address, resolved against the page.
    EXPECT_EQ(calls.shouldStart.back(), "https://pages.test/next");
    EXPECT_EQ(calls.finished.back(), "https://pages.test/next");
    // Following the link left the first page in the history, so the load was a navigation and not
    // a replacement.
    EXPECT_TRUE(native(view)->canGoBack());
}

TEST_F(WebViewTest, OnlyFailuresBeforeThePageStartedReachTheFailCallback)
{
    WebView* view = makeWebView();
    Calls calls;
    record(view, calls);
    scene->addChild(view);
    // A 404 of a type no page is made of: committed empty, then failed.
    view->loadURL("https://pages.test/missing.bin");
    // Runs some frames first, so that the check for the end of loading can't be met before the
    // load has begun.
    runFor(0.1);
    waitFor([&] { return !native(view)->isLoading(); });
    EXPECT_TRUE(calls.failed.empty());
    EXPECT_TRUE(calls.finished.empty());

    view->loadURL("gopher://pages.example/");
    ASSERT_TRUE(waitFor([&] { return !calls.failed.empty(); }));
    // Compared as a whole: the earlier failure, which came after the commit, must not have been
    // added late.
    EXPECT_EQ(calls.failed, std::vector<std::string>{"gopher://pages.example/"});
}

TEST_F(WebViewTest, ScalingToFitChangesNothingAndOpacityMakesTheViewOpaqueAgain)
{
    WebView* view = makeWebView();
    scene->addChild(view);
    view->setBackgroundTransparent();
    runFor(0.05);
    ASSERT_NE(native(view), nullptr);
    EXPECT_FALSE(native(view)->isOpaque());
    const oskit::CGRect before = frameOf(view);
    view->setScalesPageToFit(true);
    runFor(0.05);
    // Scaling to fit must leave alone both the transparency set before and the frame.
    EXPECT_FALSE(native(view)->isOpaque());
    EXPECT_TRUE(sameRect(frameOf(view), before));

    view->setOpacityWebView(0.5f);
    // Setting any opacity makes the view opaque again, even a value of one half, so it undoes
    // setBackgroundTransparent(). Code that wants both has to mind the order of the calls.
    EXPECT_TRUE(native(view)->isOpaque());
    EXPECT_FLOAT_EQ(view->getOpacityWebView(), 0.5f);
}

TEST_F(WebViewTest, ACloneHasItsOwnNativeViewAndTheModelsCallbacks)
{
    WebView* model = makeWebView();
    Calls calls;
    record(model, calls);
    scene->addChild(model);
    runFor(0.05);
    // clone() returns the general widget type, hence the cast. The scene holds the clone, which
    // isn't in the list released at the end.
    auto* clone = dynamic_cast<WebView*>(model->clone());
    ASSERT_NE(clone, nullptr);
    scene->addChild(clone);
    runFor(0.05);
    ASSERT_NE(native(clone), nullptr);
    EXPECT_NE(native(clone), native(model));
    // Sharing one implementation would let the clone move and load the model's page.
    EXPECT_NE(clone->getImpl(), model->getImpl());

    clone->loadURL("https://pages.test/plain");
    ASSERT_TRUE(waitFor([&] { return !calls.finished.empty(); }));
    // The model never loads anything here, so this entry can come just from the clone, through the
    // callbacks recorded on the model.
    EXPECT_EQ(calls.shouldStart, std::vector<std::string>{"https://pages.test/plain"});
    EXPECT_EQ(calls.finished, std::vector<std::string>{"https://pages.test/plain"});
}

TEST_F(WebViewTest, TheAlertShowsOneOkAndCompletesOnceWhenTapped)
{
    WebView* view = makeWebView();
    scene->addChild(view);
    runFor(0.05);
    int completed = 0;
    UIWebViewWrapper* wrapper = view->getImpl()->wrapper();
    // Calls the alert entry point directly, in place of a page's script, with a completion that
    // counts its calls.
    wrapper->runJavaScriptAlertPanelWithMessage(*native(view), "Saved", oskit::WKFrameInfo{},
                                                [&] { ++completed; });
    auto box = oskit::UIAlertBoxView::presented();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->buttonTitles(), std::vector<std::string>{"Ok"});
    runFor(0.05);
    EXPECT_EQ(completed, 0) << "the page waits for the tap";

    const oskit::CGRect ok = box->buttonFrame(0);
    // The button's frame has been copied, so the test lets go of the box here. Otherwise its own
    // reference would keep the alert alive after the tap.
    box.reset();
    tap(ok.origin.x + ok.size.width / 2, ok.origin.y + ok.size.height / 2);
    runFor(0.05);
    EXPECT_EQ(completed, 1);
    // The same place again: with the alert gone, the tap must not run the completion a second
    // time.
    tap(ok.origin.x + ok.size.width / 2, ok.origin.y + ok.size.height / 2);
    runFor(0.05);
    EXPECT_EQ(completed, 1);
}

TEST_F(WebViewTest, APageSitsAboveTheGLContentWhateverTheZOrder)
{
    WebView* view = makeWebView();
    // Both orders speak against the page: it is at -10 and the cover at 100, so by drawing order
    // among nodes the blue would hide it.
    view->setLocalZOrder(-10);
    scene->addChild(view);
    // A sprite-like colour block drawn later (higher z) over the same rectangle.
    auto* cover = LayerColor::createWithColorAndSize(Color4B(0, 0, 255, 255), 400, 640);
    cover->setLocalZOrder(100);
    scene->addChild(cover);
    Calls calls;
    record(view, calls);
    view->loadURL("https://pages.test/red");
    ASSERT_TRUE(waitFor([&] { return !calls.finished.empty(); }));
    runFor(0.1);
    const test::RGBAImage frame = presentedFrame();
    // Pixels read as red, green, blue, alpha from the highest byte down. The point (200, 300) is
    // inside the web view's rectangle, while (20, 300) below is left of its edge at 50, where the
    // blue cover shows.
    EXPECT_EQ(frame.at(200, 300), 0xFF0000FFu) << "the page";
    EXPECT_EQ(frame.at(20, 300), 0x0000FFFFu) << "the GL content beside it";
}

TEST_F(WebViewTest, TheMouseWheelOverThePageScrollsItAndNowhereElse)
{
    WebView* view = makeWebView();
    Calls calls;
    record(view, calls);
    scene->addChild(view);
    view->loadURL("https://pages.test/red");
    ASSERT_TRUE(waitFor([&] { return !calls.finished.empty(); }));
    runFor(0.05);
    // The point (20, 20) is outside the rectangle that starts at (50, 200), so the wheel must not
    // reach the page.
    backend->injectScroll(20, 20, 120);
    runFor(0.05);
    EXPECT_EQ(native(view)->scrollView().contentOffset().y, 0) << "beside the page";
    backend->injectScroll(200, 300, 120);
    runFor(0.05);
    EXPECT_EQ(native(view)->scrollView().contentOffset().y, 120);
    // From 120 this would lead to -380, so the offset stops at 0.
    backend->injectScroll(200, 300, -500);
    runFor(0.05);
    EXPECT_EQ(native(view)->scrollView().contentOffset().y, 0) << "clamped at the top";
}

TEST_F(WebViewTest, PicturesOfAPageAreDecodedByTheEnginesImageLayerAndDrawnAtTheirSize)
{
    WebView* view = makeWebView();
    Calls calls;
    record(view, calls);
    scene->addChild(view);
    view->loadURL("https://pages.test/picture");
    ASSERT_TRUE(waitFor([&] { return !calls.finished.empty(); }));
    runFor(0.1);
    const test::RGBAImage frame = presentedFrame();
    // The centre of the picture, which sits in the page's corner at (50, 200). Green here means
    // the 20 by 10 original was decoded and stretched: unstretched it would end at x = 70.
    EXPECT_EQ(frame.at(50 + 50, 200 + 25), 0x00FF00FFu) << "the picture, stretched to 100 x 50";
    EXPECT_EQ(frame.at(50 + 150, 200 + 25), 0xFFFFFFFFu) << "the opaque page beside it";
}

// The same screen at 2 and 3 pixels a point: the frame comes out in points, to the exact float.
class WebViewFrameTest : public WebViewTest, public ::testing::WithParamInterface<double>
{
protected:
    // Overrides the fixture's scale, so each parameter launches the application on a screen of its
    // own.
    double screenScale() const override { return GetParam(); }
};

TEST_P(WebViewFrameTest, TheFrameIsTheNodesRectangleInPointsToTheFloat)
{
    // Built by hand and not with makeWebView(), since the test wants values that a float can't
    // hold exactly.
    WebView* view = WebView::create();
    view->setAnchorPoint(Vec2(0.5f, 0));
    view->setPosition(Vec2(200.3f, 70.7f));
    view->setContentSize(Size(280.1f, 333.3f));
    scene->addChild(view);
    runFor(0.05);
    ASSERT_NE(native(view), nullptr);
    const oskit::CGRect frame = frameOf(view);

    // Worked by hand: frame 400 s x 640 s pixels, design 400 x 640, so sx = sy = s and c = s.
    const double s = GetParam();
    // With the anchor in the middle of the width, the left edge is 200.3 - 140.05 = 60.25. The
    // sums are done in float, because their rounding is part of the expected result.
    const float left = 200.3f - 280.1f * 0.5f;
    const float bottom = 70.7f;
    const float right = left + 280.1f;
    const float top = bottom + 333.3f;
    // Turns pixels into points: divided by the scale in double, rounded to float, then widened for
    // the comparison. Leaving out the rounding would give other last digits.
    const auto points = [s](float value) { return static_cast<double>(static_cast<float>(value / s)); };
    const float fs = static_cast<float>(s);
    // Goes from the middle of the window outward. At scale 2 that is 400 + (60.25 - 200) * 2 =
    // 120.5 pixels, or 60.25 points. The comparison is exact, so regrouping these terms, though
    // equal on paper, could change the last bit.
    EXPECT_EQ(frame.origin.x, points(400 * fs * 0.5f + (left - 200.0f) * fs));
    // The sign turns because the design's y runs upward: at scale 2, 640 - (404 - 320) * 2 = 472
    // pixels, or 236 points from the top.
    EXPECT_EQ(frame.origin.y, points(640 * fs * 0.5f - (top - 320.0f) * fs));
    EXPECT_EQ(frame.size.width, points((right - left) * fs));
    EXPECT_EQ(frame.size.height, points((top - bottom) * fs));
    // And in plain numbers: the rectangle from the top left, in points.
    EXPECT_NEAR(frame.origin.x, 60.25, 1e-3);
    // The top edge is at 70.7 + 333.3 = 404 in the design, so 236 from the top of the window.
    // These looser checks don't depend on the formula above, so a mistake in it can't pass unseen.
    EXPECT_NEAR(frame.origin.y, 640 - 404.0, 1e-3);
    EXPECT_NEAR(frame.size.width, 280.1, 1e-3);
    EXPECT_NEAR(frame.size.height, 333.3, 1e-3);
}

// Two whole scales: dividing by 2 is exact in binary, dividing by 3 is not, so the second is the
// one that puts the rounding to the test.
INSTANTIATE_TEST_SUITE_P(ScreenScales, WebViewFrameTest, ::testing::Values(2.0, 3.0));
} // namespace
} // namespace kite
