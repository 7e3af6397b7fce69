// Where events leave the program and what the sharing object opens, on a launched program: analytics
// and attribution tokens, the UTC text, the support mail (only with a mail handler), invites, the share
// sheet on phone and pad, and the user-data page.
#include "app/NativeHelper.h"
#include "app/RootViewController.h"
#include "app/SocialShareHelper.h"
#include "kite/core/files/UserDefault.h"
#include "oskit/foundation/NSBundle.h"
#include "oskit/foundation/NSURL.h"
#include "oskit/foundation/NSURLProtocol.h"
#include "oskit/messageui/MFMailComposeViewController.h"
#include "oskit/services/DataRequestService.h"
#include "oskit/uikit/UIActivityViewController.h"
#include "oskit/uikit/UIApplication.h"
#include "oskit/uikit/UILabel.h"
#include "tests/support/AppShell.h"
#include "tests/support/GLTestHarness.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace kite::test
{
namespace
{
using ShareAndAnalyticsTest = AppShellTest;

// Looks the controller up on each call instead of keeping it, so tests that launch again through
// TearDown and SetUp don't hold a pointer from the launch before. The tests call it only after
// launch().
RootViewController* root()
{
    return RootViewController::instance();
}

// An empty token in the table means that the event must reach analytics alone. "Hint_Used" is
// there beside "hint_used" to pin that the token lookup minds the case of the name.
TEST_F(ShareAndAnalyticsTest, EveryEventReachesAnalyticsAndFourAlsoAttributionByToken)
{
    launch();
    runFor(0.1);
    struct Case
    {
        const char* name;
        const char* token;
    };
    const Case cases[] = {
        {"hint_used", "t7hqb4"},
        {"puzzle_complete", "w3nfy8"},
        {"interstitial_ad_view", "m9kdz7"},
        {"video_ad_view", "u2pvj6"},
        {"new_player", ""},
        {"Hint_Used", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Emptied for each row, so that the counts below cover this one call and not what the
        // launch or the earlier rows logged.
        oskit::ServiceEventLog::clear();
        NativeHelper::trackAnalyticsEvent(c.name);
        const auto logged = eventsNamed("analytics", "logEvent");
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].field("name"), c.name);
        const auto attributed = eventsNamed("attribution", "event");
        // Stops the test on a wrong count. With no token the list is rightly empty, so the token
        // is compared only when there is an event to read.
        ASSERT_EQ(attributed.size(), std::string(c.token).empty() ? 0u : 1u);
        if (!attributed.empty())
        {
            EXPECT_EQ(attributed[0].field("token"), c.token);
        }
    }
}

TEST_F(ShareAndAnalyticsTest, TheUtcTextIgnoresTheDevicesTimeZone)
{
    const char* zone = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string saved = zone != nullptr ? zone : "";
    setenv("TZ", "America/Los_Angeles", 1);
    tzset();
    // Los Angeles is 8 hours behind UTC on this date, so a conversion by local time would give
    // 06:07:09 in place of 14:07:09. The half second is dropped, not rounded up. The function is
    // static and needs no launch.
    const std::string text = RootViewController::getUTCFormateDate(1709647629.5); // 2024-03-05 14:07:09.5 UTC
    // An unset TZ and an empty one mean different things to the C library, so a variable that was
    // not set is removed again instead of being set to "". The zone belongs to the whole process
    // and would otherwise leak into later tests.
    if (zone != nullptr)
    {
        setenv("TZ", saved.c_str(), 1);
    }
    else
    {
        unsetenv("TZ");
    }
    tzset();
    EXPECT_EQ(text, "2024-03-05 14:07:09");
}

TEST_F(ShareAndAnalyticsTest, TheInterfaceStaysPortraitWithoutAStatusBar)
{
    launch();
    EXPECT_EQ(root()->supportedInterfaceOrientations(), oskit::UIInterfaceOrientationMask::Portrait);
    EXPECT_TRUE(root()->prefersStatusBarHidden());
}

TEST_F(ShareAndAnalyticsTest, TheMailBodyEndsWithTheDiagnosticLines)
{
    // With no account the "UID: " line stays, with its trailing space. The version is a float
    // printed with six decimals, so 17.5 becomes 17.500000.
    EXPECT_EQ(SocialShareHelper::mailBody("", "1.2.3", "iPhone14,2", 17.5f),
              "\n\n\n\n\n-----------\n\nUID: \nVER: 1.2.3\nDEV: iPhone14,2\nOS: IOS 17.500000");
}

TEST_F(ShareAndAnalyticsTest, HelpWritesAMailOnlyWhenTheDesktopHasAMailHandler)
{
    for (const bool handler : {false, true})
    {
        SCOPED_TRACE(handler);
        // The framework has already run SetUp once for this test, so each pass first takes that
        // down and then builds a fresh shell. The device and the URL handlers are then set before
        // launch().
        TearDown();
        SetUp();
        device.model = "iPhone14,2";
        device.systemVersion = "17.5";
        if (handler)
        {
            urlHandlers = {"mailto"};
        }
        launch();
        runFor(0.1);
        // The ampersand is deliberate: left as it is, it would end the body parameter in the
        // mailto query. The expected URL carries it as %26.
        UserDefault::getInstance()->setStringForKey("user_account", "u&1");
        NativeHelper::sendHelpMail();
        runFor(0.1);
        EXPECT_EQ(countEvents("mail", "compose"), handler ? 1u : 0u);
        const std::vector<std::string>& opened = application()->requestedURLs();
        // Without a handler nothing may be opened or presented, and the checks on the URL further
        // down don't apply to that pass.
        if (!handler)
        {
            EXPECT_TRUE(opened.empty());
            EXPECT_EQ(root()->presentedViewController(), nullptr);
            continue;
        }
        ASSERT_EQ(opened.size(), 1u);
        // Everything that has a meaning in a URL is percent-encoded: line breaks as %0A, colons as
        // %3A, the comma of the model as %2C. The system version "17.5" arrives here as 17.500000,
        // as in the mail body test.
        EXPECT_EQ(
            opened[0],
            "mailto:Quiblet%20Support%20%3Csupport%40example.com%3E?subject=Quiblet%20Help%20%28iOS%29"
            "&body=%0A%0A%0A%0A%0A-----------%0A%0AUID%3A%20u%261%0AVER%3A%201.0.0%0ADEV%3A%20iPhone14%2C2"
            "%0AOS%3A%20IOS%2017.500000");
        // The composer goes away once the mail is handed over.
        EXPECT_EQ(root()->presentedViewController(), nullptr);
    }
}

TEST_F(ShareAndAnalyticsTest, AnInviteIsReportedAtOnceWhileTheSheetIsStillUp)
{
    launch();
    runFor(0.1);
    NativeHelper::inviteFriends("MENU");
    const auto& calls = NativeHelper::recordedCalls();
    // Keeps the index size() - 2 below from wrapping round when too few calls were recorded.
    ASSERT_GE(calls.size(), 3u);
    // The order matters: the completion callback comes first, and the event that reports the
    // invite is the last call. Both are there before any frame has run or the player has touched
    // the sheet.
    EXPECT_EQ(calls[calls.size() - 2].name, "_handleInviteCompleted");
    EXPECT_EQ(calls.back().arguments,
              (std::vector<std::string>{"invite", R"({"inviteTriggeredBy":"MENU"})"}));
    EXPECT_NE(root()->presentedViewController(), nullptr);
}

// The frame's pixels under a view (scale 1: points are pixels).
RGBAImage pixelsUnder(const oskit::CapturedFrame& frame, const oskit::UIView& view)
{
    // The view's own origin in window coordinates, so that nesting inside other views is accounted
    // for.
    const oskit::CGPoint origin = view.convertPointToWindow(oskit::CGPoint{0, 0});
    RGBAImage image;
    image.width = static_cast<int>(view.bounds().size.width);
    image.height = static_cast<int>(view.bounds().size.height);
    for (int y = 0; y < image.height; ++y)
    {
        // An index in pixels, turned into bytes by the factor 4 for RGBA. On a frame 390 wide, a
        // view at (0, 444) starts at pixel 444 * 390 = 173160, byte 692640. The view must lie
        // wholly inside the frame, as nothing is clipped here.
        const size_t row = (static_cast<size_t>(origin.y) + y) * frame.width + static_cast<size_t>(origin.x);
        image.pixels.insert(image.pixels.end(), frame.pixels.begin() + row * 4,
                            frame.pixels.begin() + (row + image.width) * 4);
    }
    return image;
}

TEST_F(ShareAndAnalyticsTest, TheShareSheetIsAPopoverOnAPadAndModalOnAPhone)
{
    struct Case
    {
        oskit::DeviceProfile::Idiom idiom;
        double width;
        double height;
        bool popover;
        const char* golden;
    };
    // An unspecified idiom must behave as the phone does. It has no golden picture, so only its
    // layout and contents are checked.
    const Case cases[] = {
        {oskit::DeviceProfile::Idiom::Pad, 768, 1024, true, "share_sheet_pad"},
        {oskit::DeviceProfile::Idiom::Phone, 390, 844, false, "share_sheet_phone"},
        {oskit::DeviceProfile::Idiom::Unspecified, 390, 844, false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.width);
        TearDown();
        SetUp();
        device.idiom = c.idiom;
        device.screenWidth = c.width;
        device.screenHeight = c.height;
        urlHandlers = {"mailto"};
        if (c.golden != nullptr)
        {
            drawFramesInFull();
        }
        launch();
        runFor(0.1);
        NativeHelper::shareApp("MENU");
        // A borrowed pointer, null if something other than the share sheet is up. It is not used
        // after performMail() below, which makes the controller let the sheet go.
        auto* sheet = dynamic_cast<oskit::UIActivityViewController*>(root()->presentedViewController().get());
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->activityItems(),
                  (std::vector<std::string>{SocialShareHelper::kShareText, "https://qblt.example/get"}));
        EXPECT_EQ(sheet->valueForKey("subject"), "Quiblet");
        EXPECT_EQ(sheet->excludedActivityTypes().size(), 4u);
        // Mail is offered because this case registered a mailto handler.
        EXPECT_EQ(sheet->offeredActivities(), (std::vector<std::string>{"Copy", "Mail", "Cancel"}));
        EXPECT_EQ(sheet->modalPresentationStyle() == oskit::UIModalPresentationStyle::Popover, c.popover);
        runFor(0.1);
        const oskit::UIView* shown = sheet->sheetView();
        ASSERT_NE(shown, nullptr);
        const oskit::CGPoint origin = shown->convertPointToWindow(oskit::CGPoint{0, 0});
        if (c.popover)
        {
            // The anchor is a point on the centre line, a quarter of the way down: (384, 256) on
            // the 768 x 1024 pad.
            const oskit::CGRect anchor = sheet->popoverPresentationController()->sourceRect;
            EXPECT_DOUBLE_EQ(anchor.origin.x, c.width / 2);
            EXPECT_DOUBLE_EQ(anchor.origin.y, c.height / 4);
            EXPECT_DOUBLE_EQ(anchor.size.width, 0);
            // Below the anchor, centred on it.
            EXPECT_DOUBLE_EQ(origin.x + shown->bounds().size.width / 2, c.width / 2);
            EXPECT_DOUBLE_EQ(origin.y, c.height / 4);
        }
        else
        {
            // The controller's view fills the screen, while the visible sheet inside it takes only
            // the bottom part.
            EXPECT_DOUBLE_EQ(sheet->view()->frame().size.height, c.height);
            // Across the whole width, resting on the bottom edge.
            EXPECT_DOUBLE_EQ(origin.x, 0);
            EXPECT_DOUBLE_EQ(shown->bounds().size.width, c.width);
            EXPECT_DOUBLE_EQ(origin.y + shown->bounds().size.height, c.height);
        }
        if (c.golden != nullptr)
        {
            // The sheet alone, whatever the scene under it shows.
            EXPECT_TRUE(
                matchesGolden(pixelsUnder(backend->lastFrame(), *shown), c.golden, GoldenTolerance::text()));
        }
        // Mail hands the text and link to the mail handler; the sheet goes.
        sheet->performMail();
        EXPECT_EQ(root()->presentedViewController(), nullptr);
        ASSERT_EQ(application()->requestedURLs().size(), 1u);
        // rfind from position 0 can match only at the start, so this is a prefix check. The
        // recipient is empty, for the player to fill in.
        EXPECT_EQ(application()->requestedURLs()[0].rfind("mailto:?subject=Quiblet&body=Check%20out", 0), 0u);
    }
}

// The button of the sheet with the title.
const oskit::UIView* sheetButton(const oskit::UIActivityViewController& sheet, const std::string& title)
{
    // Searches only the direct children of the sheet's view and matches the title exactly. The
    // result is null when there is no such label, and otherwise still belongs to the sheet. The
    // sheet's view must exist by the time this is called.
    for (const auto& child : sheet.sheetView()->subviews())
    {
        if (const auto* label = dynamic_cast<const oskit::UILabel*>(child.get());
            label && label->text() == title)
        {
            return child.get();
        }
    }
    return nullptr;
}

TEST_F(ShareAndAnalyticsTest, WhatThePlayerChoosesOnTheSheetReachesItsCompletion)
{
    enum class Choice
    {
        Copy,
        Mail,
        Cancel,
        TapOnThePage,
        BackKey,
    };
    struct Case
    {
        Choice choice;
        bool mailHandler;
        const char* activity;
        bool completed;
        const char* clipboard;
        // The desktop's clipboard takes no text.
        bool clipboardRefuses = false;
    };
    // A named string because the table keeps a pointer into it through c_str(), so it has to
    // outlive the loop. Text and link are joined by one space.
    const std::string shared = std::string(SocialShareHelper::kShareText) + " https://qblt.example/get";
    // A refused copy still names its activity but reports false and leaves the clipboard empty.
    // The ways of leaving without a choice report an empty activity and false.
    const Case cases[] = {
        {Choice::Copy, false, "org.kite.oskit.activity.DesktopClipboard", true, shared.c_str()},
        {Choice::Copy, false, "org.kite.oskit.activity.DesktopClipboard", false, "", true},
        {Choice::Mail, true, "com.apple.UIKit.activity.Mail", true, ""},
        {Choice::Cancel, true, "", false, ""},
        {Choice::TapOnThePage, false, "", false, ""},
        {Choice::BackKey, false, "", false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.choice));
        TearDown();
        SetUp();
        device.idiom = oskit::DeviceProfile::Idiom::Phone;
        urlHandlers = c.mailHandler ? std::vector<std::string>{"mailto"} : std::vector<std::string>{};
        launch();
        backend->setRefusesClipboardText(c.clipboardRefuses);
        runFor(0.1);
        NativeHelper::shareApp("MENU");
        // Shared ownership this time: the sheet is still compared and searched after the choice
        // has been made, when the controller may already have dropped it.
        auto sheet =
            std::dynamic_pointer_cast<oskit::UIActivityViewController>(root()->presentedViewController());
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->offeredActivities().size(), c.mailHandler ? 3u : 2u);
        // Collects every call of the handler, so the comparison at the end also fails if it is
        // called twice or not at all.
        std::vector<std::pair<std::string, bool>> ended;
        sheet->setCompletionWithItemsHandler([&ended](const std::string& activity, bool completed)
                                             { ended.emplace_back(activity, completed); });
        runFor(0.1);
        switch (c.choice)
        {
        case Choice::Copy:
            tapView(sheetButton(*sheet, "Copy"));
            break;
        case Choice::Mail:
            tapView(sheetButton(*sheet, "Mail"));
            break;
        case Choice::Cancel:
            tapView(sheetButton(*sheet, "Cancel"));
            break;
        case Choice::TapOnThePage:
            // Near the top edge, while on a phone the sheet rests on the bottom one, so the tap
            // lands on the page outside it.
            tapAt(device.screenWidth / 2, 20);
            break;
        case Choice::BackKey:
            backend->injectPress(oskit::BackendKey::Back, true);
            backend->injectPress(oskit::BackendKey::Back, false);
            break;
        }
        runFor(0.1);
        // Only a copy that succeeded lingers. A refused one, like the other choices, must have
        // ended within the 0.1 s just run.
        if (c.choice == Choice::Copy && c.completed)
        {
            // The sheet says the text is on the clipboard for a moment before it goes.
            EXPECT_NE(sheetButton(*sheet, "Copied"), nullptr);
            EXPECT_TRUE(ended.empty());
            EXPECT_EQ(root()->presentedViewController(), sheet);
            runFor(oskit::UIActivityViewController::kCopiedSignSeconds);
        }
        EXPECT_EQ(ended, (std::vector<std::pair<std::string, bool>>{{c.activity, c.completed}}));
        EXPECT_EQ(root()->presentedViewController(), nullptr);
        // The rows that don't copy expect an empty clipboard, so this also shows that they leave
        // it alone.
        EXPECT_EQ(backend->clipboardText(), c.clipboard);
    }
}

TEST_F(ShareAndAnalyticsTest, TheUserDataPageOpensWithBothIdentifiersMissing)
{
    launch();
    runFor(0.1);
    NativeHelper::requestUserData();
    const std::vector<std::string>& opened = application()->requestedURLs();
    // Two requests from a single call: first the service's address, then the local page that
    // stands for its answer.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], "https://data-requests.kite.example/?idfa=NOT_AVAILABLE&fbid=NOT_AVAILABLE"
                         "&package=org.kite.game&os=IOS");
    // The service's stand-in answers with a local page of what the request carried.
    EXPECT_EQ(opened[1], "file://" + dataFolder() + "/services/pages/user-data.html");
    const std::string page = readFile(dataFolder() + "/services/pages/user-data.html");
    EXPECT_NE(page.find("<th>idfa</th><td>NOT_AVAILABLE</td>"), std::string::npos);
    EXPECT_NE(page.find("<th>package</th><td>org.kite.game</td>"), std::string::npos);
}

TEST_F(ShareAndAnalyticsTest, UserDataValuesCannotChangeTheQueryOrThePage)
{
    // The first value tries to add a second os parameter. Its & and = become %26 and %3D, so it
    // stays inside idfa and the real os=IOS is the only one.
    EXPECT_EQ(SocialShareHelper::userDataURL("h.invalid", "a&os=ANDROID", "<b>", "x y"),
              "https://h.invalid/?idfa=a%26os%3DANDROID&fbid=%3Cb%3E&package=x%20y&os=IOS");
    launch();
    const std::optional<oskit::NSURL> url = oskit::NSURL::URLWithString(
        SocialShareHelper::userDataURL("data-requests.kite.example", "<script>x</script>", "\"'", "p&q"));
    ASSERT_TRUE(url.has_value());
    // Called directly, without opening anything: this call writes the page that is read next.
    ASSERT_TRUE(oskit::DataRequestService::localPageFor(*url).has_value());
    const std::string page = readFile(dataFolder() + "/services/pages/user-data.html");
    // Values are decoded from the query and then escaped again for HTML: p&q travels as p%26q and
    // shows up in the page as p&amp;q. Quotes are escaped as well as angle brackets.
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("<td>&lt;script&gt;x&lt;/script&gt;</td>"), std::string::npos);
    EXPECT_NE(page.find("<td>&quot;&#39;</td>"), std::string::npos);
    EXPECT_NE(page.find("<th>package</th><td>p&amp;q</td>"), std::string::npos);
    // Other hosts are not the service's.
    EXPECT_FALSE(
        oskit::DataRequestService::localPageFor(*oskit::NSURL::URLWithString("https://example.org/?a=1")));
}

// Launched, the program's web views get the terms and consent pages from the service's host in-process;
// any other page of the host is not found.
TEST_F(ShareAndAnalyticsTest, TheServiceHostAnswersTheTermsAndConsentPagesFromTheBundle)
{
    launch();
    EXPECT_EQ(oskit::DataRequestService::registeredHost(), "data-requests.kite.example");
    struct Case
    {
        const char* path;
        long status;
        const char* bundleFile;
    };
    for (const Case& c :
         {Case{"/license", 200, "web/license.html"}, Case{"/ad_consent", 200, "web/ad_consent.html"},
          Case{"/other", 404, nullptr}, Case{"/", 404, nullptr}})
    {
        SCOPED_TRACE(c.path);
        const auto request = oskit::NSURLRequest::requestWithURL(
            oskit::NSURL::URLWithString(std::string("https://data-requests.kite.example") + c.path));
        const auto handler = oskit::NSURLProtocol::handlerForRequest(request);
        // A handler is expected for the 404 rows too: it is chosen by host, and the path is judged
        // only when it runs.
        ASSERT_TRUE(handler.has_value());
        const oskit::NSURLProtocolReply reply = (*handler)(request);
        EXPECT_EQ(reply.statusCode, c.status);
        if (c.bundleFile != nullptr)
        {
            const std::string page =
                readFile(oskit::NSBundle::mainBundle().resourcePath() + "/" + c.bundleFile);
            // Without this, an empty reply would match a bundle page that was read as empty.
            ASSERT_FALSE(page.empty());
            EXPECT_EQ(std::string(reply.body.begin(), reply.body.end()), page);
        }
    }
    // The registry is reached through static calls and not through the fixture, so it is emptied
    // here to keep the host's handler out of later tests.
    oskit::NSURLProtocol::unregisterAll();
}
} // namespace
} // namespace kite::test
