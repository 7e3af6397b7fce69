// The native reports as the game meets them: rewarded videos by placement, the banner's strip, the
// consent prompt before and during play, deep links, and remote tuning (which arrives through the
// bridge's native entry, the seam a tuning service would use).
#include "app/NativeHelper.h"
#include "game/PrivacyScene.h"
#include "game/YGame.h"
#include "game/YScene.h"
#include "kite/core/files/UserDefault.h"
#include "kite/director/Director.h"
#include "kite/scene/Scene.h"
#include "tests/support/GamePlay.h"
#include "tests/support/GameRecorders.h"

#include <gtest/gtest.h>

namespace kite::test
{
namespace
{
// Plays the native side's part by calling NativeHelper's static entries directly, then checks what
// reaches the game. The effects show up in the stored settings, the event log of the recording
// scene, the recorded bridge calls, and the strip or page put on screen. Settings, recorded calls
// and the YGame instance are shared and outlast a single report, so the table-driven tests reset
// what they are about to check before each row. A row therefore has to set its state first, then
// send the report, and only then read the results.
class BridgeReportsTest : public RecordingScenePlayTest
{
protected:
    // The record of bridge calls is static, so it is emptied after the base set-up; otherwise
    // calls made while the scene was starting would count as the test's own.
    void SetUp() override
    {
        RecordingScenePlayTest::SetUp();
        NativeHelper::clearRecordedCalls();
    }

    static UserDefault* settings() { return UserDefault::getInstance(); }
};

TEST_F(BridgeReportsTest, ACompletedVideoPaysOnlyTheRewardPlacementsAndAlwaysReportsCompletion)
{
    struct Case
    {
        const char* placement;
        int coins;
        std::vector<std::string> events;
    };
    // The placement must match in full and in case: "deeplink_15" and "DEEPLINK_1" pay nothing,
    // yet their completion is still reported. Where coins are paid, the claim event comes before
    // the completion event.
    const Case cases[] = {
        {"EXPOSE_A_LETTER", 0, {"scene EVENT_VIDEO_COMPLETED"}},
        {"DEEPLINK_5", 5, {"scene EVENT_CLAIM_COINS", "scene EVENT_VIDEO_COMPLETED"}},
        {"DEEPLINK_15", 15, {"scene EVENT_CLAIM_COINS", "scene EVENT_VIDEO_COMPLETED"}},
        {"DEEPLINK_100", 100, {"scene EVENT_CLAIM_COINS", "scene EVENT_VIDEO_COMPLETED"}},
        {"deeplink_15", 0, {"scene EVENT_VIDEO_COMPLETED"}},
        {"DEEPLINK_1", 0, {"scene EVENT_VIDEO_COMPLETED"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.placement);
        // Starting from 3 rather than 0 tells adding from overwriting: DEEPLINK_15 has to leave
        // 18, not 15.
        settings()->setIntegerForKey("pending_coins", 3);
        scene->log.clear();
        NativeHelper::clearRecordedCalls();
        // The completion report carries no placement, so this call must come first: the payout and
        // the tracked event both depend on the placement given here.
        NativeHelper::showRewardVideo(c.placement);
        NativeHelper::_handleWatchVideoCompleted();
        EXPECT_EQ(settings()->getIntegerForKey("pending_coins", 0), 3 + c.coins);
        EXPECT_EQ(scene->log, c.events);
        const auto& calls = NativeHelper::recordedCalls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().name, "trackEvent");
        EXPECT_EQ(calls.back().arguments[0], "videoAdView");
        // The closing quote is part of the searched text, so a report naming DEEPLINK_15 cannot
        // pass for DEEPLINK_1.
        EXPECT_NE(calls.back().arguments[1].find(std::string("\"videoTriggeredBy\":\"") + c.placement + "\""),
                  std::string::npos);
    }
}

// On this frame one pixel is 800 / 1170, about 0.68 design units, so a strip left in pixels (252)
// cannot pass for a converted one.
class TallPhoneBridgeTest : public BridgeReportsTest
{
protected:
    int frameWidth() const override { return 1170; }
    int frameHeight() const override { return 2532; }
};

TEST_F(TallPhoneBridgeTest, TheBannerReportBecomesAStripInDesignUnits)
{
    // Visible height 800 x 2532 / 1170 = 1731.3 units; 252 px of 2532 is 172.3 of them, plus 6.
    NativeHelper::_handleBannerAdLoaded(390, 252);
    ASSERT_NE(scene->getBannerStrip(), nullptr);
    // The sum is about 178.3, and this comparison allows only rounding error, so the fraction has
    // to be dropped.
    EXPECT_FLOAT_EQ(scene->getBannerStrip()->getContentSize().height, 178.0f);

    // The removal report (0, 0) takes the strip away; a scene without one (it replaced the banner's scene
    // before the report came) gets none.
    NativeHelper::_handleBannerAdLoaded(0, 0);
    EXPECT_EQ(scene->getBannerStrip(), nullptr);
    auto* other = RecordingScene::create();
    runScene(other);
    NativeHelper::_handleBannerAdLoaded(0, 0);
    EXPECT_EQ(other->getBannerStrip(), nullptr);
}

TEST_F(BridgeReportsTest, TheConsentPromptMarksTheTermsThenPushesThemOnlyOverARunningGame)
{
    // The pass with a running game comes last because it leaves the terms page pushed over the
    // scene.
    for (const int inGame : {0, 1})
    {
        SCOPED_TRACE(inGame);
        runScene(scene);
        settings()->setBoolForKey("show_terms", false);
        settings()->setBoolForKey("consent_dialog_shown", false);
        // The pass without a game leaves this at 1, which would fail the next pass's check for 0.
        YGame::getInstance()->pendingPrivacy = 0;
        YGame::getInstance()->inGame = inGame;
        NativeHelper::_handlePromptConsent();
        EXPECT_TRUE(settings()->getBoolForKey("show_terms", false));
        EXPECT_TRUE(settings()->getBoolForKey("consent_dialog_shown", false));
        // A scene change takes effect in the main loop, so frames are stepped before asking which
        // scene is running.
        stepFrames(2);
        // The screen pushed is a plain scene holding the privacy scene.
        PrivacyScene* terms = nullptr;
        if (Scene* running = runningScene())
        {
            for (Node* child : running->getChildren())
            {
                // Keeps the first match; a plain assignment would let a later child of another
                // type set it back to null.
                terms = terms != nullptr ? terms : dynamic_cast<PrivacyScene*>(child);
            }
        }
        if (inGame == 1)
        {
            ASSERT_NE(terms, nullptr);
            EXPECT_FALSE(terms->isAdConsentMode());
            EXPECT_EQ(YGame::getInstance()->pendingPrivacy, 0);
        }
        else
        {
            // Without a running game nothing is pushed: the request is only noted in
            // pendingPrivacy, and the current scene stays.
            EXPECT_EQ(terms, nullptr);
            EXPECT_EQ(runningScene(), scene);
            EXPECT_EQ(YGame::getInstance()->pendingPrivacy, 1);
        }
    }
}

TEST_F(BridgeReportsTest, DeepLinksMatchBySubstringAndRewardLinksOnlyExactly)
{
    struct Case
    {
        const char* url;
        std::vector<std::string> calls;
        // Arguments of the call recorded right after handleDeepLink, hence index 1 below; an empty
        // list leaves them unchecked.
        std::vector<std::string> firstArguments;
    };
    // The share link is found inside a longer address, while a reward link with one extra
    // character, as in "videoad30/", or with a prefix, as in "x-qblt", starts no video.
    const Case cases[] = {
        {"qblt://interstitial", {"handleDeepLink", "showInterstitialAd"}, {}},
        {"qblt://ratetheapp", {"handleDeepLink", "rateApp", "trackEvent"}, {"DEEPLINK"}},
        {"https://example.org/go?to=qblt://share&x=1",
         {"handleDeepLink", "shareApp", "trackEvent"},
         {"DEEPLINK"}},
        // The invite is reported as soon as the sheet is asked for.
        {"qblt://invitefriends",
         {"handleDeepLink", "inviteFriends", "_handleInviteCompleted", "trackEvent"},
         {"DEEPLINK"}},
        {"qblt://videoad30", {"handleDeepLink", "showRewardVideo"}, {"DEEPLINK_30"}},
        {"qblt://videoad5", {"handleDeepLink", "showRewardVideo"}, {"DEEPLINK_5"}},
        {"qblt://videoad30/", {"handleDeepLink"}, {}},
        {"x-qblt://videoad5", {"handleDeepLink"}, {}},
        {"qblt://login", {"handleDeepLink"}, {}},
        {"qblt://nothing", {"handleDeepLink"}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        NativeHelper::clearRecordedCalls();
        NativeHelper::handleDeepLink(c.url);
        // The whole list is compared, so an unexpected extra call fails a row as surely as a
        // missing one.
        EXPECT_EQ(bridgeCallNames(), c.calls);
        if (!c.firstArguments.empty())
        {
            ASSERT_GE(NativeHelper::recordedCalls().size(), 2u);
            EXPECT_EQ(NativeHelper::recordedCalls()[1].arguments, c.firstArguments);
        }
    }
}

TEST_F(BridgeReportsTest, RemoteTuningTakesOnlyMembersOfTheRightType)
{
    struct Case
    {
        const char* name;
        const char* parameters;
        int exposeCost;
        int quickSolveCost;
        const char* title;
        std::vector<std::string> events;
        bool interstitial;
    };
    // The table keeps only pointers into this string and the next, so both must outlive the loop.
    // A million unclosed brackets would exhaust the stack of a parser that recursed without a
    // depth limit.
    const std::string nested = std::string(1000000, '[');
    // Valid JSON with a usable cost ahead of the deep part: the cost must stay at -1, so the
    // message is refused as a whole rather than applied up to the point of failure.
    const std::string costsNestedTooDeep =
        "{\"exposeALetterCost\":7,\"more\":" + std::string(100, '[') + std::string(100, ']') + "}";
    // In these rows -1 and "old" mean the setting was left alone. A fractional cost such as 9.5 is
    // refused like text, and the message row expects its popup event even though showCustomMessage
    // is false.
    const Case cases[] = {
        {"not JSON", "{exposeALetterCost: 7", -1, -1, "old", {}, false},
        {"a million nested arrays", nested.c_str(), -1, -1, "old", {}, false},
        {"costs beside arrays nested too deep", costsNestedTooDeep.c_str(), -1, -1, "old", {}, false},
        {"an array", "[{\"exposeALetterCost\":7}]", -1, -1, "old", {}, false},
        {"a number", "42", -1, -1, "old", {}, false},
        {"costs as text", "{\"exposeALetterCost\":\"7\",\"quickSolveCost\":9.5}", -1, -1, "old", {}, false},
        {"costs", "{\"exposeALetterCost\":7,\"quickSolveCost\":9}", 7, 9, "old", {}, false},
        {"a message",
         "{\"showCustomMessage\":false,\"cmTitleText\":\"Hello\",\"cmButtonText\":5}",
         -1,
         -1,
         "Hello",
         {"scene EVENT_SHOW_MESSAGE_POPUP"},
         false},
        {"a deep link", "{\"triggerDeepLink\":\"qblt://interstitial\"}", -1, -1, "old", {}, true},
        {"a deep link that is no text", "{\"triggerDeepLink\":7}", -1, -1, "old", {}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The seed differs from the default of 0 used when reading back, so a removed key is not
        // mistaken for an untouched one.
        settings()->setIntegerForKey("exposeALetterCost", -1);
        settings()->setIntegerForKey("quickSolveCost", -1);
        settings()->setStringForKey("cmTitleText", "old");
        settings()->setStringForKey("cmButtonText", "old");
        scene->log.clear();
        NativeHelper::clearRecordedCalls();
        NativeHelper::_handleGameParameterChanged("tuning", c.parameters);
        EXPECT_EQ(settings()->getIntegerForKey("exposeALetterCost", 0), c.exposeCost);
        EXPECT_EQ(settings()->getIntegerForKey("quickSolveCost", 0), c.quickSolveCost);
        EXPECT_EQ(settings()->getStringForKey("cmTitleText", ""), c.title);
        if (!c.events.empty())
        {
            // A member of the wrong type or a missing one leaves the empty text.
            EXPECT_EQ(settings()->getStringForKey("cmButtonText", "x"), "");
            // This key is not seeded, so the default "x" would come back if the message had not
            // written it.
            EXPECT_EQ(settings()->getStringForKey("cmImageLink", "x"), "");
        }
        EXPECT_EQ(scene->log, c.events);
        const std::vector<std::string> names = bridgeCallNames();
        // Only the presence of the interstitial call is checked; whatever else a row records is
        // left open.
        EXPECT_EQ(std::find(names.begin(), names.end(), "showInterstitialAd") != names.end(), c.interstitial);
    }
}
} // namespace
} // namespace kite::test
