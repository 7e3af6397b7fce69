// The native functions behind the bridge's operations: each forwards one request of the game to the
// ad object, the sharing object, the root view controller or a system framework.
#pragma once

#include <string>

void nativeShowRewardVideo(const std::string& placement);
void nativeShowInterstitialAd();
void nativeShowBannerAd();
void nativeHideBannerAd();
double nativeGetBannerHeight();
void nativeInviteFriends();
void nativeShareApp();
void nativeRequestStoreReview();
void nativeScheduleDailyRewardNotification(int seconds);
std::string nativeGetUTCTimestamp();
std::string nativeGetCountryCode();
void nativeSendHelpMail(const std::string& account);
void nativeSetAdConsent(int status);
void nativeRequestUserData();
void nativeTrackAnalyticsEvent(const std::string& eventName);
void nativeTrackEvent(const std::string& eventName, const std::string& parameters);
void nativeTrackKeyEvent(const std::string& eventName, const std::string& parameters);
void nativeConnectSocialAccount();
