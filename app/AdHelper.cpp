// Banner, interstitial and rewarded videos through the ad-mediation service.
#include "app/AdHelper.h"

#include "app/NativeHelper.h"
#include "app/RootViewController.h"
#include "app/ShellSettings.h"
#include "kite/core/Log.h"
#include "oskit/foundation/NSOperationQueue.h"
#include "oskit/foundation/NSTimer.h"
#include "oskit/foundation/NSUserDefaults.h"
#include "oskit/services/AttributionService.h"
#include "oskit/services/SocialNetwork.h"
#include "oskit/uikit/UIScreen.h"

namespace
{
const char* const kBannerPlacement = "banner";
const char* const kLegacyRewardedVideo = "rewardedvideo";
} // namespace

AdHelper* AdHelper::instance()
{
    // Made on the first call and kept until the program exits, so the pointer can be held without
    // owning it.
    static AdHelper shared;
    return &shared;
}

// Returns the object to its unconfigured state. configure() runs it first, so a second configure()
// starts without the previous banner, interstitial or flags.
void AdHelper::reset()
{
    // The banner is detached and destroyed while the pointer still reaches it; hideBannerAd()
    // keeps the same order.
    if (_bannerAdView)
    {
        _bannerAdView->removeFromSuperview();
        _bannerAdView->destroy();
    }
    _bannerAdView.reset();
    _interstitialAd.reset();
    _isAdsReady = false;
    _isNeedShowBanner = false;
    _isRewardAvailable = false;
    _rewardVideoPlacement.clear();
    _viewController = nullptr;
    _configured = false;
    // Replacing the token frees the old one, so each weak_ptr captured by earlier queue work,
    // timers or the start callback expires, and that work returns before it touches a member.
    _generation = std::make_shared<int>(0);
}

void AdHelper::configure()
{
    reset();
    _configured = true;
    // A plain pointer that this object does not own. Code that uses it tests it for null first,
    // and placeBanner() leaves that test to its callers.
    _viewController = RootViewController::instance();
    // Only a stored 1 passes consent on. A key never written reads as 0 and makes no consent call
    // here.
    if (oskit::NSUserDefaults::standardUserDefaults().integerForKey("consent_status") == 1)
    {
        oskit::AdMediation::setConsent(true);
    }
    oskit::SocialNetwork::setAdvertiserTrackingEnabled(true);
    oskit::AdInitRequest request;
    request.appKey = ShellSettings::text("AdAppKey");
    request.legacyAdFormats = {kLegacyRewardedVideo};
    request.userId = oskit::AttributionService::deviceId();
    // Captured weakly on purpose: a strong copy would keep the token alive after reset() and the
    // check would never fail.
    std::weak_ptr<int> generation = _generation;
    oskit::AdMediation::initialize(request, [this, generation](const std::optional<oskit::NSError>& error) {
        if (!generation.expired())
        {
            initializationFinished(!error.has_value());
        }
    });
    oskit::AdMediation::setRewardedVideoDelegate(this);
    oskit::AdMediation::setReachabilityTracking(true);
    _rewardVideoPlacement.clear();
}

// Ends the start begun in configure(). After a failure _isAdsReady stays false, so later banner
// requests are only noted in _isNeedShowBanner.
void AdHelper::initializationFinished(bool succeeded)
{
    if (!succeeded)
    {
        kite::log("AdHelper: the ad service did not start; no ads this run");
        return;
    }
    _isAdsReady = true;
    // Replays a banner request that arrived before the service was ready.
    if (_isNeedShowBanner)
    {
        _isNeedShowBanner = false;
        showBannerAd();
    }
    // Loaded ahead of need, because showInterstitialAd() shows only an ad that is already ready.
    loadInterstitialAd();
}

void AdHelper::showBannerAd()
{
    if (!_configured)
    {
        kite::log("AdHelper: not configured; no banner");
        return;
    }
    std::weak_ptr<int> generation = _generation;
    // The conditions are tested when the block runs, not when the method is called, so a service
    // that becomes ready in between still gets its banner.
    oskit::dispatch_async(oskit::dispatch_get_main_queue(), [this, generation] {
        if (generation.expired())
        {
            return;
        }
        if (!_isAdsReady)
        {
            _isNeedShowBanner = true;
            return;
        }
        // A second request while a banner exists does nothing, which keeps it to one banner at a
        // time.
        if (_bannerAdView || _viewController == nullptr || !_viewController->view())
        {
            return;
        }
        const oskit::CGSize size = oskit::AdBannerView::adaptiveSize();
        _bannerAdView = std::make_shared<oskit::AdBannerView>(ShellSettings::text("BannerAdUnitId"), kBannerPlacement);
        // The origin is provisional, but the size must be set now: placeBanner() reads it back
        // from the frame.
        _bannerAdView->initWithFrame(oskit::CGRectMake(0, 0, size.width, size.height));
        _bannerAdView->setDelegate(this);
        placeBanner();
        _viewController->view()->addSubview(_bannerAdView);
        _bannerAdView->loadAd(_viewController);
    });
}

// Needs a banner, a view controller and its view. With a 400 x 800 root, a 400 x 50 banner and a
// bottom inset of 34, the centre is (200, 741) and the frame starts at (0, 716), so its lower edge
// is at 766, which is 800 - 34.
void AdHelper::placeBanner()
{
    // Bottom centre, just above the bottom safe area.
    const std::shared_ptr<oskit::UIView>& root = _viewController->view();
    const oskit::CGRect bounds = root->bounds();
    const oskit::CGSize size = _bannerAdView->frame().size;
    const double centreX = bounds.size.width * 0.5;
    const double centreY = bounds.size.height - size.height * 0.5 - root->safeAreaInsets().bottom;
    _bannerAdView->setFrame(
        oskit::CGRectMake(centreX - size.width * 0.5, centreY - size.height * 0.5, size.width, size.height));
}

void AdHelper::hideBannerAd()
{
    if (!_configured)
    {
        return;
    }
    std::weak_ptr<int> generation = _generation;
    // Queued like the show, so a show followed by a hide runs in that order and ends with no
    // banner.
    oskit::dispatch_async(oskit::dispatch_get_main_queue(), [this, generation] {
        if (generation.expired() || !_bannerAdView)
        {
            return;
        }
        _bannerAdView->removeFromSuperview();
        _bannerAdView->destroy();
        _bannerAdView.reset();
        // A zero height tells the game that the banner is gone, so the running scene can give up
        // the strip it kept.
        NativeHelper::_handleBannerAdLoaded(0, 0);
    });
}

// Recomputes only the position from the new root bounds; the banner keeps its size.
void AdHelper::orientationChanged()
{
    std::weak_ptr<int> generation = _generation;
    oskit::dispatch_async(oskit::dispatch_get_main_queue(), [this, generation] {
        if (!generation.expired() && _bannerAdView && _viewController != nullptr)
        {
            placeBanner();
        }
    });
}

void AdHelper::loadInterstitialAd()
{
    // The object is made on first use and then reused for each load, so its delegate is set just
    // once.
    if (!_interstitialAd)
    {
        _interstitialAd = std::make_unique<oskit::AdInterstitial>(ShellSettings::text("InterstitialAdUnitId"));
        _interstitialAd->setDelegate(this);
    }
    _interstitialAd->loadAd();
}

void AdHelper::showInterstitialAd()
{
    if (_interstitialAd && _interstitialAd->isAdReady() && _viewController != nullptr)
    {
        _viewController->trackAnalyticsEvent("interstitial_ad_view");
        _interstitialAd->showAd(_viewController);
        return;
    }
    // Nothing was ready to show, so this call only starts a load for a later attempt.
    if (_interstitialAd)
    {
        _interstitialAd->loadAd();
    }
}

void AdHelper::showRewardVideo(const std::string& placement)
{
    if (!oskit::AdMediation::hasRewardedVideo() || _viewController == nullptr)
    {
        return;
    }
    // Cleared before the video starts, so a reward left from an earlier one cannot count for this
    // one.
    _isRewardAvailable = false;
    _rewardVideoPlacement = placement;
    _viewController->trackAnalyticsEvent("video_ad_view");
    oskit::AdMediation::showRewardedVideo(_viewController, placement);
}

void AdHelper::reloadInterstitialLater()
{
    std::weak_ptr<int> generation = _generation;
    // A one-shot timer; the wait keeps a failing load from being retried at once in a tight loop.
    oskit::NSTimer::scheduledTimerWithTimeInterval(kInterstitialReloadDelay, false, [this, generation](oskit::NSTimer&) {
        if (!generation.expired())
        {
            loadInterstitialAd();
        }
    });
}

// Reports the banner's size to the game: the width in points, the height in pixels. Other formats
// are ignored.
void AdHelper::didLoadAd(const oskit::AdInfo& info)
{
    if (info.adFormat != "banner" || !_bannerAdView || _viewController == nullptr)
    {
        return;
    }
    const double scale = oskit::UIScreen::mainScreen().scale();
    const double inset = _viewController->view()->safeAreaInsets().bottom;
    const int width = static_cast<int>(_bannerAdView->frame().size.width);
    // The bottom inset is included because the banner sits above it. Whole points are taken before
    // scaling: inset 34, height 50 and scale 3 give 3 * 84 = 252.
    const int height = static_cast<int>(scale * static_cast<int>(inset + static_cast<int>(_bannerAdView->frame().size.height)));
    NativeHelper::_handleBannerAdLoaded(width, height);
}

void AdHelper::didFailToLoadAd(const std::string& adUnitId, const oskit::NSError&)
{
    // The callback carries only a unit id, so the interstitial is recognised by comparing ids;
    // another id starts no reload.
    if (_interstitialAd && adUnitId == _interstitialAd->adUnitId())
    {
        reloadInterstitialLater();
    }
}

void AdHelper::didFailToDisplayAd(const oskit::AdInfo& info, const oskit::NSError&)
{
    if (info.adFormat == "interstitial")
    {
        reloadInterstitialLater();
    }
}

void AdHelper::didCloseAd(const oskit::AdInfo& info)
{
    if (info.adFormat == "interstitial")
    {
        reloadInterstitialLater();
    }
}

// Only notes the reward. The game hears of it in rewardedVideoDidClose(), once the video is off
// the screen; a video closed without a reward reports nothing.
void AdHelper::rewardedVideoDidReceiveReward(const std::string&, const oskit::AdInfo&)
{
    _isRewardAvailable = true;
}

void AdHelper::rewardedVideoDidClose(const oskit::AdInfo&)
{
    if (_isRewardAvailable)
    {
        // Cleared before the call, so one reward is reported once.
        _isRewardAvailable = false;
        NativeHelper::_handleWatchVideoCompleted();
    }
}
