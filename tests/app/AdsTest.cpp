// Ads as the game meets them through the bridge, with the mediation service's placeholders on a
// launched program: the banner around initialisation, one banner at a time, the interstitial's
// reloads, rewarded videos closed before and after their reward, and the banner's height in pixels.
#include "app/AdHelper.h"
#include "app/NativeHelper.h"
#include "oskit/foundation/NSUserDefaults.h"
#include "oskit/services/AdMediation.h"
#include "oskit/uikit/UIApplication.h"
#include "oskit/uikit/UIView.h"
#include "tests/support/AppShell.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kite::test
{
namespace
{
// Counts exact matches over the whole record, so the result covers everything recorded since it
// was last cleared, not just the latest step.
size_t bridgeCount(const std::string& name)
{
    const auto& calls = NativeHelper::recordedCalls();
    return static_cast<size_t>(std::count_if(calls.begin(), calls.end(),
                                             [&name](const NativeHelper::RecordedCall& call) { return call.name == name; }));
}

// Searches from the newest call backwards, so the latest report wins, and returns null when the
// name was never recorded; callers assert on that first. The pointer refers into the record
// itself, so read it before more calls are added or cleared.
const NativeHelper::RecordedCall* lastBridgeCall(const std::string& name)
{
    const auto& calls = NativeHelper::recordedCalls();
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
    {
        if (it->name == name)
        {
            return &*it;
        }
    }
    return nullptr;
}

using AdsTest = AppShellTest;

TEST_F(AdsTest, ABannerAskedForBeforeInitialisationComesWhenItSucceedsAndNeverWhenItFails)
{
    struct Case
    {
        const char* name;
        bool initFails;
        double askAfter;
        bool shows;
    };
    const Case cases[] = {
        {"asked before initialisation", false, 0.0, true},
        {"asked after initialisation", false, 1.0, true},
        {"initialisation fails", true, 0.0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The fixture is already set up when the body starts, so each case tears that one down and
        // builds a new one. The last case's set-up is left for the framework's own TearDown.
        TearDown();
        SetUp();
        // Set between SetUp and launch: SetUp comes first so the control belongs to this case, and
        // initialisation begins during the launch.
        oskit::AdMediation::controls().initFails = c.initFails;
        launch();
        runFor(c.askAfter);
        NativeHelper::showBannerAd();
        // A tenth of a second lets the request be taken up but is too short for initialisation to
        // end, so the waiting flag can still be seen.
        runFor(0.1);
        // Asked for too early, the banner waits for the end of initialisation (for ever when it fails).
        EXPECT_EQ(AdHelper::instance()->isNeedShowBanner(), c.askAfter == 0.0);
        runFor(2);
        EXPECT_EQ(AdHelper::instance()->bannerAdView() != nullptr, c.shows);
        EXPECT_EQ(bridgeCount("_handleBannerAdLoaded"), c.shows ? 1u : 0u);
        // Interstitials begin to load only once initialisation succeeds, so the failing case must
        // show no load at all.
        EXPECT_EQ(countEvents("ads", "loadInterstitial") > 0, !c.initFails);
    }
}

TEST_F(AdsTest, OneBannerAtATimeAndHidingNothingTellsTheGameNothing)
{
    launch();
    runFor(1);
    NativeHelper::hideBannerAd();
    runFor(0.5);
    EXPECT_EQ(bridgeCount("_handleBannerAdLoaded"), 0u);

    NativeHelper::showBannerAd();
    // Both requests go in before any time runs, so the second arrives while the first banner is
    // still on its way. One load must serve both.
    NativeHelper::showBannerAd();
    runFor(1);
    EXPECT_EQ(countEvents("ads", "loadBanner"), 1u);
    ASSERT_NE(AdHelper::instance()->bannerAdView(), nullptr);
    const oskit::UIView* banner = AdHelper::instance()->bannerAdView();
    EXPECT_EQ(banner->superview(), application()->keyWindow()->rootViewController()->view().get());

    NativeHelper::hideBannerAd();
    runFor(0.5);
    EXPECT_EQ(AdHelper::instance()->bannerAdView(), nullptr);
    const NativeHelper::RecordedCall* removed = lastBridgeCall("_handleBannerAdLoaded");
    ASSERT_NE(removed, nullptr);
    // Removal is reported through the same call as loading, with width and height both zero. That
    // is why the newest call is read here instead of a count.
    EXPECT_EQ(removed->arguments, (std::vector<std::string>{"0", "0"}));
}

TEST_F(AdsTest, TheBannerReportCoversTheBannerAndTheSafeAreaBelowItInPixels)
{
    device.screenWidth = 390;
    device.screenHeight = 844;
    device.scale = 3;
    device.safeAreaInsets.bottom = 34;
    launch();
    NativeHelper::showBannerAd();
    runFor(1.5);
    const NativeHelper::RecordedCall* loaded = lastBridgeCall("_handleBannerAdLoaded");
    ASSERT_NE(loaded, nullptr);
    // The height is (50 + 34) × 3 = 252: the banner's 50 points plus the 34 of the safe area,
    // times the scale. The width equals the screen's 390 points, without the scale.
    EXPECT_EQ(loaded->arguments, (std::vector<std::string>{"390", "252"}));
    // Bottom centre, just above the safe area.
    const oskit::CGRect frame = AdHelper::instance()->bannerAdView()->frame();
    // The top edge is at 844 - 34 - 50 = 760. The horizontal check uses the centre, 390 / 2 = 195,
    // so it holds whatever the banner's own width.
    EXPECT_DOUBLE_EQ(frame.origin.y, 844 - 34 - 50);
    EXPECT_DOUBLE_EQ(frame.origin.x + frame.size.width / 2, 195);
}

TEST_F(AdsTest, AClosedInterstitialReloadsOneSecondLater)
{
    launch();
    runFor(1);
    ASSERT_TRUE(AdHelper::instance()->interstitialAd()->isAdReady());
    NativeHelper::showInterstitialAd();
    runFor(0.1);
    const oskit::UIView* close = AdHelper::instance()->interstitialAd()->closeButton();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(eventsNamed("analytics", "logEvent").back().field("name"), "interstitial_ad_view");
    EXPECT_EQ(eventsNamed("attribution", "event")[0].field("token"), "m9kdz7");

    const size_t loadsBefore = countEvents("ads", "loadInterstitial");
    tapView(close);
    EXPECT_EQ(countEvents("ads", "adClosed"), 1u);
    EXPECT_EQ(AdHelper::instance()->interstitialAd()->presentedView(), nullptr);
    // The two waits bracket the reload: nothing new 0.9 seconds after the close, exactly one more
    // load by 1.1 seconds.
    runFor(0.9);
    EXPECT_EQ(countEvents("ads", "loadInterstitial"), loadsBefore);
    runFor(0.2);
    EXPECT_EQ(countEvents("ads", "loadInterstitial"), loadsBefore + 1);
}

TEST_F(AdsTest, AFailingInterstitialRetriesEverySecondAndAShowWithoutOneOnlyLoads)
{
    oskit::AdMediation::controls().fillInterstitial = false;
    // With no load delay a failure comes back at once, which leaves the one-second retry as the
    // only wait to measure.
    oskit::AdMediation::controls().loadDelay = 0;
    launch();
    // This offset puts the checks on either side of each retry. If the first load came at 0.5, the
    // next is due at 1.5, between the checks at 1.45 and 1.55.
    runFor(0.55);
    const size_t first = countEvents("ads", "loadInterstitial");
    ASSERT_EQ(first, 1u);
    for (int retry = 1; retry <= 3; ++retry)
    {
        runFor(0.9);
        EXPECT_EQ(countEvents("ads", "loadInterstitial"), first + retry - 1);
        runFor(0.1);
        EXPECT_EQ(countEvents("ads", "loadInterstitial"), first + retry);
    }

    const size_t loads = countEvents("ads", "loadInterstitial");
    NativeHelper::showInterstitialAd();
    // The last retry fell within the previous tenth of a second, so the next is at least 0.9
    // seconds away. The one extra load can therefore only come from the show request.
    runFor(0.01);
    EXPECT_EQ(countEvents("ads", "loadInterstitial"), loads + 1);
    EXPECT_EQ(countEvents("ads", "showInterstitial"), 0u);
    for (const oskit::ServiceEvent& event : eventsNamed("analytics", "logEvent"))
    {
        EXPECT_NE(event.field("name"), "interstitial_ad_view");
    }
}

TEST_F(AdsTest, ARewardedVideoCompletesOnlyAfterItsReward)
{
    struct Case
    {
        const char* name;
        bool closeEarly;
        bool skip;
        size_t completions;
    };
    const Case cases[] = {
        {"watched to the end", false, false, 1},
        {"closed by its button before the reward", true, false, 0},
        {"skipped", false, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        oskit::AdMediation::controls().skipVideo = c.skip;
        launch();
        runFor(1);
        NativeHelper::showRewardVideo("DEEPLINK_10");
        runFor(0.1);
        const oskit::UIView* video = oskit::AdMediation::presentedAdView();
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(eventsNamed("analytics", "logEvent").back().field("name"), "video_ad_view");
        if (c.closeEarly)
        {
            runFor(2);
            // The close button is the last subview. It is tapped about two seconds in, before the
            // reward is earned.
            tapView(video->subviews().back().get());
        }
        // Long enough for an untouched video to play out and leave the screen, so all three cases
        // end with nothing presented.
        runFor(8);
        EXPECT_EQ(oskit::AdMediation::presentedAdView(), nullptr);
        EXPECT_EQ(bridgeCount("_handleWatchVideoCompleted"), c.completions);
        // The reward name ending in 10 adds 10 pending coins. Without a completion the key reads
        // as 0, which is also what a missing key gives.
        EXPECT_EQ(oskit::NSUserDefaults::standardUserDefaults().integerForKey("pending_coins"),
                  c.completions == 1 ? 10 : 0);
    }
}

TEST_F(AdsTest, NoVideoReadyMeansTheGameHearsNothing)
{
    oskit::AdMediation::controls().fillRewardedVideo = false;
    launch();
    runFor(1);
    NativeHelper::showRewardVideo("DEEPLINK_10");
    // Longer than a whole video needs in the test above, so a late completion would still be
    // caught.
    runFor(10);
    EXPECT_EQ(countEvents("ads", "showRewardedVideo"), 0u);
    EXPECT_EQ(bridgeCount("_handleWatchVideoCompleted"), 0u);
}

TEST_F(AdsTest, TheConsentGivenIsToldAtStartAndKeptByTheServiceAcrossLaunches)
{
    launch();
    runFor(0.1);
    EXPECT_EQ(countEvents("ads", "setConsent"), 0u);
    NativeHelper::setAdConsent(1);
    EXPECT_EQ(oskit::AdMediation::consent(), true);
    // The refusal replaces the consent just given, so reading false after the relaunch shows that
    // the latest answer was kept.
    NativeHelper::setAdConsent(0);
    relaunch();
    EXPECT_EQ(oskit::AdMediation::consent(), false);
    // The shell never writes "consent_status"; a value found there is told at start.
    EXPECT_FALSE(oskit::NSUserDefaults::standardUserDefaults().objectForKey("consent_status").has_value());
    oskit::NSUserDefaults::standardUserDefaults().setInteger(1, "consent_status");
    relaunch();
    // The last answer given through the bridge was a refusal, so a newest event of "true" has to
    // come from the stored 1.
    EXPECT_EQ(eventsNamed("ads", "setConsent").back().field("consent"), "true");
}
} // namespace
} // namespace kite::test
