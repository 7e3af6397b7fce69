// The ad-mediation service stand-in. Initialisation with an application key, the ad formats and a user
// id completes on the main run loop after a short delay (with an error when a test asks for one). The
// consent it is told is kept across launches in its own store (<data folder>/services/ad-consent.plist),
// as a mediation service keeps it. Banners, interstitials and rewarded videos are visible placeholder
// views with a close button: the banner a strip, the interstitial a full-screen card, the video a
// full-screen countdown that grants its reward at the end and then closes. The back key closes a
// full-screen one as its close button does, and never reaches the game under it. Fill, the initialisation
// error and whether a video is watched or skipped are set by tests (AdMediation::controls()). Every call
// and callback is recorded, callbacks always come on the main run loop, and the application key is not
// recorded (only that one was given).
#pragma once

#include "oskit/foundation/NSError.h"
#include "oskit/uikit/UIView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oskit
{
class UILabel;
class NSTimer;

struct AdInfo
{
    std::string adUnitId;
    // "banner", "interstitial" or "rewarded_video".
    std::string adFormat;
    std::string placement;
    std::string adNetwork = "placeholder";
    double revenue = 0;
};

// Banner and interstitial events.
class AdDelegate
{
public:
    virtual ~AdDelegate() = default;
    virtual void didLoadAd(const AdInfo& /*info*/) {}
    virtual void didFailToLoadAd(const std::string& /*adUnitId*/, const NSError& /*error*/) {}
    virtual void didDisplayAd(const AdInfo& /*info*/) {}
    virtual void didFailToDisplayAd(const AdInfo& /*info*/, const NSError& /*error*/) {}
    virtual void didClickAd(const AdInfo& /*info*/) {}
    virtual void didCloseAd(const AdInfo& /*info*/) {}
};

class RewardedVideoDelegate
{
public:
    virtual ~RewardedVideoDelegate() = default;
    virtual void rewardedVideoAvailabilityChanged(bool /*available*/) {}
    virtual void rewardedVideoDidOpen(const AdInfo& /*info*/) {}
    virtual void rewardedVideoDidReceiveReward(const std::string& /*placement*/, const AdInfo& /*info*/) {}
    virtual void rewardedVideoDidFailToShow(const NSError& /*error*/) {}
    virtual void rewardedVideoDidClose(const AdInfo& /*info*/) {}
};

struct AdInitRequest
{
    std::string appKey;
    std::vector<std::string> legacyAdFormats;
    std::optional<std::string> userId;
};

class AdMediation
{
public:
    // What tests decide about the pretended ad network.
    struct Controls
    {
        double initDelay = 0.5;
        bool initFails = false;
        double loadDelay = 0.2;
        bool fillBanner = true;
        bool fillInterstitial = true;
        bool fillRewardedVideo = true;
        // Seconds a video plays before its reward; a skipped video closes after skipAfter without one.
        double videoSeconds = 5;
        bool skipVideo = false;
        double skipAfter = 1;
        // Seconds between the reward and the video's own close.
        double closeAfterReward = 0.5;
    };
    static Controls& controls();

    static void setConsent(bool given);
    // The consent kept in the service's store; none when it was never told.
    static std::optional<bool> consent();
    static void initialize(const AdInitRequest& request, std::function<void(const std::optional<NSError>&)> completion);
    static bool isInitialized();
    static void setRewardedVideoDelegate(RewardedVideoDelegate* delegate);
    static void setReachabilityTracking(bool enabled);
    static bool hasRewardedVideo();
    static void showRewardedVideo(UIViewController* from, const std::string& placement);
    // The video shown now, if any (tests tap its close button).
    static UIView* presentedAdView();
    // Forgets the run's state (not the consent store), and the controls.
    static void reset();
};

// The adaptive banner: the full width of the screen, 50 points high.
class AdBannerView : public UIView
{
public:
    static constexpr double kAdaptiveHeight = 50;
    static CGSize adaptiveSize();

    AdBannerView(std::string adUnitId, std::string placement);
    ~AdBannerView() override;
    void initWithFrame(const CGRect& frame) override;
    void setDelegate(AdDelegate* delegate) { _delegate = delegate; }
    void loadAd(UIViewController* from);
    // Stops the banner for good: no callback comes after.
    void destroy();
    const std::string& adUnitId() const { return _adUnitId; }
    // The placeholder's close button.
    UIView* closeButton() const { return _close.get(); }

private:
    std::string _adUnitId;
    std::string _placement;
    AdDelegate* _delegate = nullptr;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    std::shared_ptr<UIView> _close;
};

class AdInterstitial
{
public:
    explicit AdInterstitial(std::string adUnitId);
    ~AdInterstitial();
    void setDelegate(AdDelegate* delegate) { _delegate = delegate; }
    void loadAd();
    bool isAdReady() const { return _ready; }
    void showAd(UIViewController* from, const std::string& placement = std::string());
    const std::string& adUnitId() const { return _adUnitId; }
    // The card shown now, if any.
    UIView* presentedView() const { return _view.get(); }
    UIView* closeButton() const { return _close.get(); }

private:
    void close();

    std::string _adUnitId;
    AdDelegate* _delegate = nullptr;
    bool _ready = false;
    bool _loading = false;
    std::string _placement;
    std::shared_ptr<UIView> _view;
    std::shared_ptr<UIView> _close;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
} // namespace oskit
