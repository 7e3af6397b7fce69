// The native bridge, both directions. The game calls the operations below; each hands its request to a
// native function, which reaches the ad object, the sharing object, the root view controller or a
// system framework. The native objects report back through the `_handle...` entries, each of which
// calls the engine-side handler of the same name: it writes settings and raises a game event code.
// Every crossing is recorded in memory and as one JSON line in <data folder>/services/events.jsonl.
// Main thread only, both ways.
#pragma once

#include <string>
#include <vector>

namespace NativeHelper
{
// Game to native.
void showRewardVideo(const std::string& placement);
void showInterstitialAd();
void showBannerAd();
void hideBannerAd();
// The banner view's height as the ad object answers it: always 0.
double getBannerHeight();
void inviteFriends(const std::string& placement);
void shareApp(const std::string& trigger);
void rateApp(const std::string& trigger);
// Replaces the daily-reward local notification with one firing seconds + 2 from now.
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

// Engine-side handlers of the native reports.
void handleWatchVideoCompleted();
void handleBannerAdLoaded(int width, int heightPixels);
void handleInviteCompleted();
void handleDailyRewardsAvailable();
void handlePromptConsent();
void handleLoginSuccess(const std::string& userId, const std::string& email);
void handleBannerAdVisible(bool visible);
void handleGameParameterChanged(const std::string& name, const std::string& parameters);
void handleDeepLink(const std::string& url);

// Native to game: what the native objects send.
void _handleWatchVideoCompleted();
void _handleBannerAdLoaded(int width, int heightPixels);
void _handleInviteCompleted();
void _handleDailyRewardsAvailable();
void _handlePromptConsent();
void _handleLoginSuccess(const std::string& userId, const std::string& email);
void _handleBannerAdVisible(bool visible);
void _handleGameParameterChanged(const std::string& name, const std::string& parameters);
void _handleDeepLink(const std::string& url);

// One crossing of the bridge as recorded: the operation's name and its arguments as text.
struct RecordedCall
{
    std::string name;
    std::vector<std::string> arguments;
};
// The crossings of this process, oldest first.
const std::vector<RecordedCall>& recordedCalls();
// Forgets the recorded crossings of this process (the file keeps its lines).
void clearRecordedCalls();
// Records one crossing (the native side records its entries through it too).
void record(const char* name, std::vector<std::string> arguments = {});
} // namespace NativeHelper
