// The bridge's native functions.
#include "app/NativeHelperNative.h"

#include "app/AdHelper.h"
#include "app/RootViewController.h"
#include "app/SocialShareHelper.h"
#include "kite/core/Log.h"
#include "kite/core/base/Utils.h"
#include "oskit/foundation/NSLocale.h"
#include "oskit/services/AdMediation.h"
#include "oskit/storekit/SKStoreReviewController.h"
#include "oskit/uikit/UIApplication.h"
#include "oskit/uikit/UILocalNotification.h"

namespace
{
// Carries the game's requests to whatever fulfils them: ads go to the ad object, sharing, mail and
// login to the sharing object, and analytics events to the root view controller, while
// notifications, review prompts, consent and the locale go straight to system frameworks. Nearly
// every function is one forwarding call, and no state is kept here. Where a function looks up the
// application or the root view controller itself, it logs and gives up when there is none, so an
// early request is dropped, not queued.
const char* const kDailyRewardsId = "daily-rewards";
const char* const kDailyRewardsText = "Your daily rewards are available! Come claim them now!";
// The notification fires this long after the moment the game asked for.
constexpr int kNotificationSlack = 2;
} // namespace

void nativeShowRewardVideo(const std::string& placement)
{
    AdHelper::instance()->showRewardVideo(placement);
}

void nativeShowInterstitialAd()
{
    AdHelper::instance()->showInterstitialAd();
}

void nativeShowBannerAd()
{
    AdHelper::instance()->showBannerAd();
}

void nativeHideBannerAd()
{
    AdHelper::instance()->hideBannerAd();
}

double nativeGetBannerHeight()
{
    return AdHelper::instance()->getAdViewHeight();
}

// The sharing object reports the invite as completed before this returns, so the game's handler
// runs inside the game's own request.
void nativeInviteFriends()
{
    SocialShareHelper::instance()->inviteFriends();
}

void nativeShareApp()
{
    SocialShareHelper::instance()->shareApp();
}

void nativeRequestStoreReview()
{
    // The first connected scene: the one window's, while the application runs.
    if (oskit::UIApplication::sharedApplication() == nullptr)
    {
        kite::log("NativeHelper: no application scene; no review prompt");
        return;
    }
    oskit::SKStoreReviewController::requestReviewInScene("main");
}

void nativeScheduleDailyRewardNotification(int seconds)
{
    oskit::UIApplication* application = oskit::UIApplication::sharedApplication();
    if (application == nullptr)
    {
        kite::log("NativeHelper: no application; the daily-reward notification is not scheduled");
        return;
    }
    // Earlier daily-reward notifications go first, recognised by their id entry; those with no
    // text id, or a different one, stay scheduled.
    for (const oskit::UILocalNotification& scheduled : application->scheduledLocalNotifications())
    {
        const auto id = scheduled.userInfo.find("id");
        if (id != scheduled.userInfo.end() && id->second.isString() && id->second.string() == kDailyRewardsId)
        {
            application->cancelLocalNotification(scheduled);
        }
    }
    oskit::UILocalNotification notification;
    // Seconds count from the application's own clock: with a current date of 1000 and 60 seconds
    // asked for, it fires at 1062.
    notification.fireDate = application->currentDate() + seconds + kNotificationSlack;
    notification.alertBody = kDailyRewardsText;
    notification.applicationIconBadgeNumber = 1;
    notification.soundName = oskit::UILocalNotificationDefaultSoundName;
    // The next call finds this notification by its id; without the entry, repeated requests would
    // pile up.
    notification.userInfo = {{"id", kDailyRewardsId}};
    application->scheduleLocalNotification(notification);
}

std::string nativeGetUTCTimestamp()
{
    return RootViewController::getUTCFormateDate(kite::getTimeInSeconds());
}

std::string nativeGetCountryCode()
{
    return oskit::NSLocale::currentLocale().countryCode().value_or("US");
}

void nativeSendHelpMail(const std::string& account)
{
    SocialShareHelper::instance()->help(account);
}

void nativeSetAdConsent(int status)
{
    // Only 1 grants consent; 0, 2 or a negative status all pass false.
    oskit::AdMediation::setConsent(status == 1);
}

void nativeRequestUserData()
{
    SocialShareHelper::instance()->requestUserData();
}

void nativeTrackAnalyticsEvent(const std::string& eventName)
{
    if (RootViewController* root = RootViewController::instance())
    {
        root->trackAnalyticsEvent(eventName);
    }
    else
    {
        kite::log("NativeHelper: no root view controller; the event %s is dropped", eventName.c_str());
    }
}

void nativeTrackEvent(const std::string&, const std::string&)
{
    // The native side has no destination for these.
}

void nativeTrackKeyEvent(const std::string&, const std::string&)
{
}

// With an access token already held, the login report reaches the game before this returns;
// otherwise a login starts and the report depends on its result.
void nativeConnectSocialAccount()
{
    SocialShareHelper::instance()->connectSocialAccount();
}
