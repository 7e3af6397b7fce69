// The game's way to the native services: the operations the game calls, and the deep-link handler.
// This is the stand-in that serves until the app shell's bridge lands: every call is recorded (in memory
// and as one JSON line in <data folder>/services/events.jsonl), and it behaves like a device on which no
// ad is ready and no service answers. Only what the game relies on happens: showRewardVideo stores the
// placement under "video_placement", hideBannerAd raises "EVENT_BANNER_HIDING", getCountryCode gives the
// locale's region ("US" when it has none) and getUTCTimestamp the current time in UTC.
#pragma once

#include <string>
#include <vector>

namespace NativeHelper
{
void showRewardVideo(const std::string& placement);
void showInterstitialAd();
void showBannerAd();
void hideBannerAd();
// The banner view's height; no banner here, so 0.
double getBannerHeight();
void inviteFriends(const std::string& placement);
void shareApp(const std::string& trigger);
void rateApp(const std::string& trigger);
void scheduleDailyRewardNotification(int seconds);
// The current time as "yyyy-MM-dd HH:mm:ss" in UTC.
std::string getUTCTimestamp();
// The current locale's region code, "US" when it has none.
std::string getCountryCode();
void sendHelpMail();
void setAdConsent(int status);
void requestUserData();
void trackAnalyticsEvent(const std::string& eventName);
void trackEvent(const std::string& eventName, const std::string& parameters);
void trackKeyEvent(const std::string& eventName, const std::string& parameters);
void handleDeepLink(const std::string& url);

// One crossing of the bridge as recorded: the operation's name and its arguments as text.
struct RecordedCall
{
    std::string name;
    std::vector<std::string> arguments;
};
// The calls of this process, oldest first.
const std::vector<RecordedCall>& recordedCalls();
// Forgets the recorded calls of this process (the file keeps its lines).
void clearRecordedCalls();
} // namespace NativeHelper
