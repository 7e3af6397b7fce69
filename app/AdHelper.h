// The ad object: starts the ad-mediation service with the application key and the player's consent,
// keeps one banner view at the bottom of the root view and one interstitial, reloads the interstitial
// 1 s after it closes or fails, and reports the banner's height and completed rewarded videos back to
// the game through the bridge. It names the ads it shows to the analytics forwarding.
#pragma once

#include "oskit/services/AdMediation.h"

#include <memory>
#include <string>

class RootViewController;

class AdHelper : public oskit::AdDelegate, public oskit::RewardedVideoDelegate
{
public:
    static constexpr double kInterstitialReloadDelay = 1.0;

    static AdHelper* instance();

    void configure();
    void showBannerAd();
    void hideBannerAd();
    void loadInterstitialAd();
    void showInterstitialAd();
    void showRewardVideo(const std::string& placement);
    double getAdViewHeight() const { return 0; }
    void orientationChanged();

    bool isAdsReady() const { return _isAdsReady; }
    bool isNeedShowBanner() const { return _isNeedShowBanner; }
    bool isRewardAvailable() const { return _isRewardAvailable; }
    oskit::AdBannerView* bannerAdView() const { return _bannerAdView.get(); }
    oskit::AdInterstitial* interstitialAd() const { return _interstitialAd.get(); }
    const std::string& rewardVideoPlacement() const { return _rewardVideoPlacement; }

    // Drops the banner, the interstitial and the flags (the application going away; tests).
    void reset();

    // The mediation service's callbacks.
    void didLoadAd(const oskit::AdInfo& info) override;
    void didFailToLoadAd(const std::string& adUnitId, const oskit::NSError& error) override;
    void didFailToDisplayAd(const oskit::AdInfo& info, const oskit::NSError& error) override;
    void didCloseAd(const oskit::AdInfo& info) override;
    void rewardedVideoDidReceiveReward(const std::string& placement, const oskit::AdInfo& info) override;
    void rewardedVideoDidClose(const oskit::AdInfo& info) override;

private:
    void initializationFinished(bool succeeded);
    void placeBanner();
    void reloadInterstitialLater();

    bool _configured = false;
    bool _isAdsReady = false;
    bool _isNeedShowBanner = false;
    bool _isRewardAvailable = false;
    std::shared_ptr<oskit::AdBannerView> _bannerAdView;
    std::unique_ptr<oskit::AdInterstitial> _interstitialAd;
    std::string _rewardVideoPlacement;
    RootViewController* _viewController = nullptr;
    // Lets main-queue work of an earlier run fall silent after reset().
    std::shared_ptr<int> _generation = std::make_shared<int>(0);
};
