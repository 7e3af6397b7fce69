// The bridge's engine side: the game's operations, and the handlers that turn native reports into
// settings and game event codes.
#include "app/NativeHelper.h"

#include "app/NativeHelperNative.h"
#include "game/PrivacyScene.h"
#include "game/YGame.h"
#include "game/YScene.h"
#include "kite/core/GLView.h"
#include "kite/core/Log.h"
#include "kite/core/base/JsonReader.h"
#include "kite/core/files/UserDefault.h"
#include "kite/director/Director.h"
#include "kite/scene/Scene.h"
#include "oskit/services/ServiceEventLog.h"

#include <rapidjson/document.h>

#include <cstdio>

namespace NativeHelper
{
namespace
{
struct RewardPlacement
{
    const char* link;
    const char* placement;
    int coins;
};

// The reward links and their placements, in the order they are compared.
constexpr RewardPlacement kRewardPlacements[] = {
    {"qblt://videoad5", "DEEPLINK_5", 5},    {"qblt://videoad10", "DEEPLINK_10", 10},
    {"qblt://videoad15", "DEEPLINK_15", 15}, {"qblt://videoad30", "DEEPLINK_30", 30},
    {"qblt://videoad50", "DEEPLINK_50", 50}, {"qblt://videoad100", "DEEPLINK_100", 100},
};

// One list for the whole process. It grows with each recorded call until clearRecordedCalls()
// empties it.
std::vector<RecordedCall>& calls()
{
    static std::vector<RecordedCall> recorded;
    return recorded;
}

kite::UserDefault* settings()
{
    return kite::UserDefault::getInstance();
}

void raise(const char* code)
{
    YGame::getInstance()->dispatchGameEvent(code);
}

// A JSON string of the text: a report's parameters stay valid JSON whatever a placement holds.
std::string json(const std::string& text)
{
    return oskit::ServiceEventLog::jsonString(text);
}

// Matches the part anywhere in the text, not only at its start.
bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}
} // namespace

// Writes each bridge call twice: to the in-memory list and to the service event log, where
// arguments are named by position. A call with the arguments "share" and "{}" logs arg0 = "share"
// and arg1 = "{}".
void record(const char* name, std::vector<std::string> arguments)
{
    calls().push_back(RecordedCall{name, std::move(arguments)});
    std::vector<std::pair<std::string, std::string>> fields;
    // Reads the stored copy, because the parameter was moved from on the first line.
    for (size_t i = 0; i < calls().back().arguments.size(); ++i)
    {
        fields.emplace_back("arg" + std::to_string(i), calls().back().arguments[i]);
    }
    oskit::ServiceEventLog::record("bridge", name, std::move(fields));
}

// Returns the live list, not a copy: later bridge calls add to it and can invalidate iterators
// into it.
const std::vector<RecordedCall>& recordedCalls()
{
    return calls();
}

void clearRecordedCalls()
{
    calls().clear();
}

// Game to native.

void showRewardVideo(const std::string& placement)
{
    record("showRewardVideo", {placement});
    // The completion callback carries no placement, so it is stored here before the video starts
    // and read back in handleWatchVideoCompleted(). The next video overwrites it.
    settings()->setStringForKey("video_placement", placement);
    nativeShowRewardVideo(placement);
}

void showInterstitialAd()
{
    record("showInterstitialAd");
    nativeShowInterstitialAd();
}

void showBannerAd()
{
    record("showBannerAd");
    nativeShowBannerAd();
}

void hideBannerAd()
{
    record("hideBannerAd");
    // The game is told at once; the native side removes the view later on the main queue and then
    // reports a zero height.
    raise(GameEvent::BANNER_HIDING);
    nativeHideBannerAd();
}

double getBannerHeight()
{
    record("getBannerHeight");
    return nativeGetBannerHeight();
}

void inviteFriends(const std::string& placement)
{
    record("inviteFriends", {placement});
    // Kept for handleInviteCompleted(), which is told nothing about where the invitation began.
    settings()->setStringForKey("invite_placement", placement);
    nativeInviteFriends();
}

// Leaves two records, shareApp and then trackEvent, because the analytics event goes through the
// recorded bridge call. The trigger "DEEPLINK" is sent as {"shareTriggeredBy":"DEEPLINK"}.
void shareApp(const std::string& trigger)
{
    record("shareApp", {trigger});
    trackEvent("share", "{\"shareTriggeredBy\":" + json(trigger) + "}");
    nativeShareApp();
}

void rateApp(const std::string& trigger)
{
    record("rateApp", {trigger});
    // Sent before the review request, so it counts the asking and says nothing of whether the
    // player left a rating.
    trackEvent("rateTheApp", "{\"rateTriggeredBy\":" + json(trigger) + "}");
    nativeRequestStoreReview();
}

void scheduleDailyRewardNotification(int seconds)
{
    record("scheduleDailyRewardNotification", {std::to_string(seconds)});
    nativeScheduleDailyRewardNotification(seconds);
}

std::string getUTCTimestamp()
{
    record("getUTCTimestamp");
    return nativeGetUTCTimestamp();
}

std::string getCountryCode()
{
    record("getCountryCode");
    return nativeGetCountryCode();
}

void sendHelpMail()
{
    // The account is the one handleLoginSuccess() stored; without a stored login it is empty and
    // is passed on as such.
    const std::string account = settings()->getStringForKey("user_account", "");
    record("sendHelpMail", {account});
    nativeSendHelpMail(account);
}

void setAdConsent(int status)
{
    record("setAdConsent", {std::to_string(status)});
    nativeSetAdConsent(status);
}

void requestUserData()
{
    record("requestUserData");
    nativeRequestUserData();
}

void trackAnalyticsEvent(const std::string& eventName)
{
    record("trackAnalyticsEvent", {eventName});
    nativeTrackAnalyticsEvent(eventName);
}

// The parameters are expected to be finished JSON text. They are passed on unchecked, so callers
// quote free text with json() first.
void trackEvent(const std::string& eventName, const std::string& parameters)
{
    record("trackEvent", {eventName, parameters});
    nativeTrackEvent(eventName, parameters);
}

void trackKeyEvent(const std::string& eventName, const std::string& parameters)
{
    record("trackKeyEvent", {eventName, parameters});
    nativeTrackKeyEvent(eventName, parameters);
}

// Native to game.

void handleWatchVideoCompleted()
{
    // With no stored placement the text is empty and matches no reward, so only the completion
    // event and the analytics event follow.
    const std::string placement = settings()->getStringForKey("video_placement", "");
    for (const RewardPlacement& reward : kRewardPlacements)
    {
        if (placement == reward.placement)
        {
            // Added to what is already waiting rather than replacing it: 10 unclaimed coins and a
            // "DEEPLINK_15" video make 25. The sum is stored and saved before the event, so
            // whoever handles CLAIM_COINS can read the new total.
            settings()->setIntegerForKey("pending_coins",
                                         settings()->getIntegerForKey("pending_coins", 0) + reward.coins);
            YGame::getInstance()->saveData();
            raise(GameEvent::CLAIM_COINS);
            break;
        }
    }
    // Raised for each completed video, with or without coins, and after CLAIM_COINS when there are
    // some.
    raise(GameEvent::VIDEO_COMPLETED);
    // getUTCTimestamp() is itself a recorded call, so its record comes just before the one for
    // trackEvent.
    trackEvent("videoAdView", "{\"videoViewTimestamp\":" + json(getUTCTimestamp()) +
                                  ",\"videoTriggeredBy\":" + json(placement) + "}");
}

// Turns the banner's height from screen pixels into the game's design units and hands it to the
// running scene as a strip to keep free.
void handleBannerAdLoaded(int width, int heightPixels)
{
    kite::Director* director = kite::Director::getInstance();
    kite::GLView* view = director->getOpenGLView();
    // A frame height of zero is refused too, since it is the divisor below.
    if (view == nullptr || view->getFrameSize().height <= 0)
    {
        kite::log("NativeHelper: a banner report with no GL view is dropped");
        return;
    }
    const double frameHeight = view->getFrameSize().height;
    const double visibleHeight = director->getVisibleSize().height;
    // The pixel height is taken as a share of the frame and applied to the visible height, plus 6
    // units. With a visible height of 1280, a frame of 2560 and a banner of 252 pixels, that is
    // 126 + 6 = 132.
    const int strip = static_cast<int>(visibleHeight * (heightPixels / frameHeight) + 6);
    // Null when no scene runs or when the running one is not a YScene; the report then changes
    // nothing.
    auto* scene = dynamic_cast<YScene*>(director->getRunningScene());
    // The banner went away: its report takes away the strip of the scene that kept its place, if that
    // scene still runs. It comes after the hide asked for it, and a scene that has replaced the banner's
    // at once (the coin bank opened by a shortage) never had a banner to keep a place for.
    if (scene != nullptr && (heightPixels > 0 || scene->getBannerStrip() != nullptr))
    {
        scene->setBannerPlaceholder(width, strip);
    }
}

void handleInviteCompleted()
{
    // An invitation with no stored placement is counted under "MENU".
    const std::string placement = settings()->getStringForKey("invite_placement", "MENU");
    trackEvent("invite", "{\"inviteTriggeredBy\":" + json(placement) + "}");
}

void handleDailyRewardsAvailable()
{
    raise(GameEvent::DAILY_REWARDS_DIALOG);
}

// Shows the terms at once if a game is in progress, otherwise leaves them pending. The flags are
// written before either path, so they hold whichever is taken.
void handlePromptConsent()
{
    settings()->setBoolForKey("show_terms", true);
    settings()->setBoolForKey("consent_dialog_shown", true);
    // Flushed straight away, so the flags survive if the process ends while the terms are open.
    settings()->flush();
    YGame* game = YGame::getInstance();
    if (game->inGame == 1)
    {
        kite::Scene* terms = PrivacyScene::createScene(false);
        if (terms != nullptr)
        {
            // Pushed rather than replaced, so the interrupted scene stays beneath and can be
            // returned to.
            kite::Director::getInstance()->pushScene(terms);
            return;
        }
        // Nothing can show the terms now: the next start opens them, as the flag says.
        kite::log("NativeHelper: no terms screen to push; the terms wait for the next start");
    }
    // Reached when no game is in progress and also when the terms scene could not be made.
    game->pendingPrivacy = 1;
}

void handleLoginSuccess(const std::string& userId, const std::string& email)
{
    settings()->setStringForKey("user_account", userId);
    settings()->setStringForKey("email", email);
    YGame::getInstance()->saveData();
    // Raised last, so a handler of the login event finds the new account and email already stored.
    raise(GameEvent::USER_LOGIN);
}

void handleBannerAdVisible(bool visible)
{
    raise(visible ? GameEvent::BANNER_SHOWING : GameEvent::BANNER_HIDING);
}

// Applies a JSON object of tuning values in a fixed order: deep link, costs, custom message, then
// one save. The first argument plays no part. Absent members and members of the wrong type are
// passed over, except for the message texts.
void handleGameParameterChanged(const std::string&, const std::string& parameters)
{
    rapidjson::Document document;
    // A non-empty result from the parser counts as failure. The object test must come before any
    // lookup, because FindMember() works only on an object.
    if (!kite::parseOutsideJson(document, parameters).empty() || !document.IsObject())
    {
        kite::log("NativeHelper: the tuning parameters are not a JSON object and change nothing");
        return;
    }
    // Gives null for an absent member. The pointer leads into the document, so it is valid only
    // while the document lives.
    const auto member = [&document](const char* name) -> const rapidjson::Value*
    {
        const auto found = document.FindMember(name);
        return found == document.MemberEnd() ? nullptr : &found->value;
    };
    if (const rapidjson::Value* link = member("triggerDeepLink"); link != nullptr && link->IsString())
    {
        handleDeepLink(std::string(link->GetString(), link->GetStringLength()));
    }
    for (const char* cost : {"exposeALetterCost", "removeLettersCost", "quickSolveCost"})
    {
        // Only JSON integers are taken: {"quickSolveCost":40} stores 40, while
        // {"quickSolveCost":"40"} leaves the stored cost alone.
        if (const rapidjson::Value* value = member(cost); value != nullptr && value->IsInt())
        {
            settings()->setIntegerForKey(cost, value->GetInt());
        }
    }
    // The member's presence is enough; its value is not read.
    if (member("showCustomMessage") != nullptr)
    {
        for (const char* key : {"cmTitleText", "cmButtonText", "cmButtonLink", "cmImageLink"})
        {
            const rapidjson::Value* value = member(key);
            // A missing or non-string text is stored as empty, so nothing of an earlier message
            // shows up in this one.
            settings()->setStringForKey(key, value != nullptr && value->IsString()
                                                 ? std::string(value->GetString(), value->GetStringLength())
                                                 : std::string());
        }
        // The popup event waits until all four texts are in the settings.
        raise(GameEvent::SHOW_MESSAGE_POPUP);
    }
    YGame::getInstance()->saveData();
}

// Runs the action a link names; the first match wins. A link that matches nothing is recorded and
// otherwise ignored.
void handleDeepLink(const std::string& url)
{
    record("handleDeepLink", {url});
    // This and the next four links are found anywhere in the URL, so extra text such as a query
    // does not stop them from matching.
    if (contains(url, "qblt://interstitial"))
    {
        showInterstitialAd();
    }
    else if (contains(url, "qblt://ratetheapp"))
    {
        rateApp("DEEPLINK");
    }
    else if (contains(url, "qblt://share"))
    {
        shareApp("DEEPLINK");
    }
    else if (contains(url, "qblt://login"))
    {
        nativeConnectSocialAccount();
    }
    else if (contains(url, "qblt://invitefriends"))
    {
        inviteFriends("DEEPLINK");
    }
    else
    {
        for (const RewardPlacement& reward : kRewardPlacements)
        {
            if (url == reward.link)
            {
                showRewardVideo(reward.placement);
                return;
            }
        }
    }
}

// The native entries: each is recorded and calls its handler.

void _handleWatchVideoCompleted()
{
    record("_handleWatchVideoCompleted");
    handleWatchVideoCompleted();
}

void _handleBannerAdLoaded(int width, int heightPixels)
{
    // Recorded as received, before the handler can drop the report for want of a GL view or a
    // fitting scene.
    record("_handleBannerAdLoaded", {std::to_string(width), std::to_string(heightPixels)});
    handleBannerAdLoaded(width, heightPixels);
}

void _handleInviteCompleted()
{
    record("_handleInviteCompleted");
    handleInviteCompleted();
}

void _handleDailyRewardsAvailable()
{
    record("_handleDailyRewardsAvailable");
    handleDailyRewardsAvailable();
}

void _handlePromptConsent()
{
    record("_handlePromptConsent");
    handlePromptConsent();
}

void _handleLoginSuccess(const std::string& userId, const std::string& email)
{
    record("_handleLoginSuccess", {userId, email});
    handleLoginSuccess(userId, email);
}

void _handleBannerAdVisible(bool visible)
{
    // The flag is recorded as the text "YES" or "NO", since recorded arguments are strings.
    record("_handleBannerAdVisible", {visible ? "YES" : "NO"});
    handleBannerAdVisible(visible);
}

void _handleGameParameterChanged(const std::string& name, const std::string& parameters)
{
    record("_handleGameParameterChanged", {name, parameters});
    handleGameParameterChanged(name, parameters);
}

void _handleDeepLink(const std::string& url)
{
    // A link arriving here leaves two records, because handleDeepLink() also records itself; one
    // that comes through triggerDeepLink leaves only the inner record.
    record("_handleDeepLink", {url});
    handleDeepLink(url);
}
} // namespace NativeHelper
