// The ad-mediation stand-in: initialisation, the consent store, and the three placeholder ad kinds.
#include "oskit/services/AdMediation.h"

#include "oskit/foundation/DeviceProfile.h"
#include "oskit/foundation/NSFileManager.h"
#include "oskit/foundation/NSPropertyListSerialization.h"
#include "oskit/foundation/NSTimer.h"
#include "oskit/services/ServiceEventLog.h"
#include "oskit/uikit/UIButton.h"
#include "oskit/uikit/UILabel.h"
#include "oskit/uikit/UIPress.h"

#include <cmath>
#include <cstdio>

namespace oskit
{
namespace
{
// Acts out an ad network with timers over one process-wide state. A request is recorded in
// ServiceEventLog, and a delayed block then takes the outcome from the controls and tells the
// delegate. Two guards can silence such a block: the run's generation, which reset() replaces,
// and, for banners and interstitials, the ad's own alive flag. The rewarded video lives wholly in
// the shared state and is driven by a one-second timer, while banner and interstitial objects hold
// their own views. Videos and interstitials become ready only once initialize() has succeeded; a
// banner load does not look at that.
constexpr long kNoFill = 509;
constexpr long kNotReady = 510;
constexpr double kCloseSize = 44;
const char* const kDomain = "AdMediation";

struct RunState
{
    AdMediation::Controls controls;
    bool initialized = false;
    bool initializing = false;
    // Not owned. Delayed blocks read it when they run, so it has to be cleared or replaced before
    // the delegate is destroyed.
    RewardedVideoDelegate* videoDelegate = nullptr;
    // The video being shown.
    std::shared_ptr<UIView> videoView;
    // The card's caption, kept so that tickVideo() can rewrite the countdown.
    std::shared_ptr<UILabel> videoLabel;
    std::shared_ptr<NSTimer> videoTimer;
    std::string videoPlacement;
    // Makes the reward a one-time event, and is reported when the video closes.
    bool videoRewarded = false;
    // Counts timer ticks of one second, not measured time.
    double videoElapsed = 0;
    // Lets pending callbacks of an earlier run fall silent.
    std::shared_ptr<int> generation = std::make_shared<int>(0);
};

RunState& state()
{
    // Built on first use. reset() assigns over this same object, so references to it stay valid
    // while their contents change.
    static RunState run;
    return run;
}

// Runs the block on the main run loop after the delay, unless the run has been reset by then.
void later(double delay, std::function<void()> block)
{
    // The state holds the only strong reference, so replacing it in reset() expires this one. A
    // strong capture here would keep the old run's callbacks going.
    std::weak_ptr<int> generation = state().generation;
    NSTimer::scheduledTimerWithTimeInterval(delay, false, [generation, block = std::move(block)](NSTimer&) {
        if (!generation.expired())
        {
            block();
        }
    });
}

// Whether the ad owning the flag is still there and not stopped.
bool isAlive(const std::weak_ptr<bool>& alive)
{
    const std::shared_ptr<bool> living = alive.lock();
    // Both halves count: the pointer expires when the ad is destroyed, and the flag turns false
    // when a banner is stopped but still exists.
    return living && *living;
}

// As later(), and only while the ad owning the flag is alive.
void laterWhileAlive(double delay, std::weak_ptr<bool> alive, std::function<void()> block)
{
    // Going through later() means the block must pass both guards, the run's and the ad's.
    later(delay, [alive = std::move(alive), block = std::move(block)] {
        if (isAlive(alive))
        {
            block();
        }
    });
}

// Records how a load came out and tells the delegate.
void reportLoad(AdDelegate* delegate, const AdInfo& info, bool filled)
{
    std::vector<std::pair<std::string, std::string>> fields{{"adUnit", info.adUnitId}, {"format", info.adFormat}};
    if (filled)
    {
        ServiceEventLog::record("ads", "adLoaded", std::move(fields));
        if (delegate != nullptr)
        {
            delegate->didLoadAd(info);
        }
    }
    else
    {
        ServiceEventLog::record("ads", "adFailedToLoad", std::move(fields));
        if (delegate != nullptr)
        {
            // A failed load hands over only the unit id and the error, not the whole info.
            delegate->didFailToLoadAd(info.adUnitId, NSError(kDomain, kNoFill));
        }
    }
}

std::string consentPath()
{
    return dataDirectory() + "/services/ad-consent.plist";
}

std::shared_ptr<UILabel> makeLabel(const std::string& text, const CGRect& frame, double size)
{
    auto label = std::make_shared<UILabel>();
    label->initWithFrame(frame);
    label->setText(text);
    label->setFont(UIFont::systemFontOfSize(size));
    label->setTextAlignment(NSTextAlignment::Center);
    label->setTextColor(UIColor::whiteColor());
    // Zero lifts the line limit, which the video's two-line captions need.
    label->setNumberOfLines(0);
    return label;
}

std::shared_ptr<UIButton> makeClose(const CGRect& frame, std::function<void()> action)
{
    auto close = UIButton::buttonWithTitle("X", frame, std::move(action));
    close->setBackgroundColor(UIColor::colorWithWhite(0, 0.6));
    close->setTextColor(UIColor::whiteColor());
    return close;
}

// A full-screen ad: it covers the game, so the back key is its own and never goes on to the view it
// covers. The key closes it as its close button does (the player can always close these).
class AdCardView : public UIView
{
public:
    explicit AdCardView(std::function<void()> onBack) : _onBack(std::move(onBack)) {}

    // Claims the press without acting on it; the close waits for the release.
    bool pressesBegan(const UIPress& press) override { return isBackKey(press); }
    bool pressesEnded(const UIPress& press) override
    {
        if (!isBackKey(press))
        {
            return false;
        }
        // Closing lets go of this view: keep it to the end of the delivery.
        const std::shared_ptr<UIView> keep = shared_from_this();
        // The callable is a member of this view, so without the reference above it could be
        // destroyed while it is still running.
        _onBack();
        return true;
    }

private:
    std::function<void()> _onBack;
};

// A full-screen card over the controller's view, with its close button at the top right below the
// safe area; the back key closes it too.
std::shared_ptr<UIView> makeCard(UIViewController* from, const UIColor& colour, const std::string& text,
                                 std::shared_ptr<UILabel>* label, std::shared_ptr<UIView>* close,
                                 const std::function<void()>& onClose)
{
    // The callers have already checked that the controller and its view are not null.
    const std::shared_ptr<UIView>& host = from->view();
    const CGRect bounds = host->bounds();
    // The card and the button get the same action, so the back key and a tap take the same path.
    auto card = std::make_shared<AdCardView>(onClose);
    card->initWithFrame(CGRectMake(0, 0, bounds.size.width, bounds.size.height));
    card->setBackgroundColor(colour);
    // On a 400 by 800 view the caption starts at (20, 280) and measures 360 by 240.
    auto caption = makeLabel(text, CGRectMake(20, bounds.size.height * 0.35, bounds.size.width - 40,
                                              bounds.size.height * 0.3),
                             24);
    card->addSubview(caption);
    // With a width of 400 and a top inset of 20, the button lands at x = 400 - 44 - 8 = 348 and y
    // = 28.
    const double top = host->safeAreaInsets().top;
    auto button =
        makeClose(CGRectMake(bounds.size.width - kCloseSize - 8, top + 8, kCloseSize, kCloseSize), onClose);
    card->addSubview(button);
    host->addSubview(card);
    // Either output may be null; the interstitial, whose caption does not change, passes none for
    // the label.
    if (label != nullptr)
    {
        *label = caption;
    }
    if (close != nullptr)
    {
        *close = button;
    }
    return card;
}

AdInfo videoInfo()
{
    AdInfo info;
    info.adUnitId = "rewarded_video";
    info.adFormat = "rewarded_video";
    // closeVideo() leaves the placement in place, so the close callback can still name it.
    info.placement = state().videoPlacement;
    return info;
}

// Reached from the close button, the back key, a skip and the delay after the reward. Whichever
// comes first takes the card down, and a call that finds no view does nothing.
void closeVideo()
{
    RunState& run = state();
    if (!run.videoView)
    {
        return;
    }
    if (run.videoTimer)
    {
        run.videoTimer->invalidate();
        run.videoTimer.reset();
    }
    run.videoView->removeFromSuperview();
    // Cleared before the delegate is told, because hasRewardedVideo() is false while a view is
    // held; the delegate can thus ask for another video from its close callback.
    run.videoView.reset();
    run.videoLabel.reset();
    ServiceEventLog::record("ads", "rewardedVideoDidClose",
                            {{"placement", run.videoPlacement}, {"rewarded", run.videoRewarded ? "true" : "false"}});
    if (run.videoDelegate != nullptr)
    {
        run.videoDelegate->rewardedVideoDidClose(videoInfo());
    }
}

// With videoSeconds at 5, the first four ticks show 4, 3, 2 and 1, and the fifth finds nothing
// left and grants the reward.
void tickVideo()
{
    RunState& run = state();
    if (!run.videoView)
    {
        return;
    }
    run.videoElapsed += 1;
    const AdMediation::Controls& controls = run.controls;
    // Tested ahead of the countdown, so a skip that falls due on the same tick as the reward wins
    // and no reward is given.
    if (run.controls.skipVideo && run.videoElapsed >= controls.skipAfter)
    {
        closeVideo();
        return;
    }
    const double left = controls.videoSeconds - run.videoElapsed;
    if (left > 0)
    {
        // Rounded up so the caption does not show 0 while time remains: with 2.5 seconds, the
        // ticks show 2, then 1, and the third grants the reward.
        run.videoLabel->setText("Test video\nreward in " + std::to_string(static_cast<int>(std::ceil(left))) + " s");
        return;
    }
    if (!run.videoRewarded)
    {
        // Set before the delegate is called, so a close from then on is recorded as rewarded.
        run.videoRewarded = true;
        run.videoLabel->setText("Test video\nreward granted");
        if (run.videoTimer)
        {
            // The countdown is over, but the card stays up until the delayed close below or until
            // the player closes it.
            run.videoTimer->invalidate();
            run.videoTimer.reset();
        }
        ServiceEventLog::record("ads", "rewardedVideoDidReceiveReward", {{"placement", run.videoPlacement}});
        if (run.videoDelegate != nullptr)
        {
            run.videoDelegate->rewardedVideoDidReceiveReward(run.videoPlacement, videoInfo());
        }
        later(controls.closeAfterReward, [] { closeVideo(); });
    }
}
} // namespace

using Controls = AdMediation::Controls;

// Hands out the live settings. Fill is read when a load completes, so it can still be changed
// while one is pending; delays are read when the wait starts.
AdMediation::Controls& AdMediation::controls()
{
    return state().controls;
}

void AdMediation::setConsent(bool given)
{
    ServiceEventLog::record("ads", "setConsent", {{"consent", given ? "true" : "false"}});
    NSFileManager& manager = NSFileManager::defaultManager();
    const std::string folder = dataDirectory() + "/services";
    // The write below needs this folder, which a new data directory may lack.
    if (!manager.fileExistsAtPath(folder))
    {
        manager.createDirectoryAtPath(folder, true);
    }
    NSDictionary store;
    store["consent"] = NSNumber::numberWithBool(given);
    std::string error;
    // The caller gets no result; a failed write shows only on stderr.
    if (!NSPropertyListSerialization::writePropertyListToFile(NSObject(store), consentPath(), &error))
    {
        std::fprintf(stderr, "AdMediation: the consent could not be kept: %s\n", error.c_str());
    }
}

// A missing file, an unreadable store and a value that is not a number all give no answer, which
// stays distinct from a stored refusal.
std::optional<bool> AdMediation::consent()
{
    if (!NSFileManager::defaultManager().fileExistsAtPath(consentPath()))
    {
        return std::nullopt;
    }
    const std::optional<NSObject> store = NSPropertyListSerialization::propertyListWithContentsOfFile(consentPath());
    const NSObject* value = store ? store->objectForKey("consent") : nullptr;
    if (value == nullptr || !value->isNumber())
    {
        return std::nullopt;
    }
    return value->number().boolValue();
}

void AdMediation::initialize(const AdInitRequest& request,
                             std::function<void(const std::optional<NSError>&)> completion)
{
    std::string formats;
    // Joins the formats with commas: "banner" and "interstitial" become "banner,interstitial".
    for (const std::string& format : request.legacyAdFormats)
    {
        formats += (formats.empty() ? "" : ",") + format;
    }
    // A missing user id and an empty one look the same in the record.
    ServiceEventLog::record("ads", "initialize",
                            {{"hasAppKey", request.appKey.empty() ? "false" : "true"},
                             {"legacyAdFormats", formats},
                             {"userId", request.userId.value_or("")}});
    state().initializing = true;
    // Settled at the call, so changing initFails during the delay does not alter this outcome. An
    // empty key fails whatever the controls say.
    const bool fails = state().controls.initFails || request.appKey.empty();
    later(state().controls.initDelay, [fails, completion = std::move(completion)] {
        state().initializing = false;
        std::optional<NSError> error;
        if (fails)
        {
            error.emplace(kDomain, 501, NSDictionary{{"NSLocalizedDescription", "initialisation failed"}});
        }
        else
        {
            // A failure leaves this flag alone, so an earlier success still stands after a later
            // call fails.
            state().initialized = true;
        }
        ServiceEventLog::record("ads", "initializationFinished", {{"error", fails ? "true" : "false"}});
        if (completion)
        {
            completion(error);
        }
        // Read after the completion has run, so a delegate set inside the completion still hears
        // about availability.
        if (!fails && state().videoDelegate != nullptr)
        {
            state().videoDelegate->rewardedVideoAvailabilityChanged(hasRewardedVideo());
        }
    });
}

bool AdMediation::isInitialized()
{
    return state().initialized;
}

// Setting a delegate triggers no callback. Availability is announced only when initialize()
// succeeds, so a delegate set afterwards has to ask hasRewardedVideo().
void AdMediation::setRewardedVideoDelegate(RewardedVideoDelegate* delegate)
{
    state().videoDelegate = delegate;
    ServiceEventLog::record("ads", "setRewardedVideoDelegate");
}

void AdMediation::setReachabilityTracking(bool enabled)
{
    ServiceEventLog::record("ads", "setReachabilityTracking", {{"enabled", enabled ? "true" : "false"}});
}

bool AdMediation::hasRewardedVideo()
{
    return state().initialized && state().controls.fillRewardedVideo && !state().videoView;
}

void AdMediation::showRewardedVideo(UIViewController* from, const std::string& placement)
{
    RunState& run = state();
    ServiceEventLog::record("ads", "showRewardedVideo", {{"placement", placement}});
    // A refused request returns before the shared fields are touched, so a video already on screen
    // keeps its placement and countdown.
    if (!hasRewardedVideo() || from == nullptr || !from->view())
    {
        const NSError error(kDomain, kNotReady);
        // Even with no delay the failure goes through a timer, as the other callbacks do, and not
        // straight out of this call.
        later(0, [error] {
            ServiceEventLog::record("ads", "rewardedVideoDidFailToShow");
            if (state().videoDelegate != nullptr)
            {
                state().videoDelegate->rewardedVideoDidFailToShow(error);
            }
        });
        return;
    }
    // The previous video's values are still here and must be cleared before the first tick.
    run.videoPlacement = placement;
    run.videoRewarded = false;
    run.videoElapsed = 0;
    std::shared_ptr<UIView> close;
    // The card is up when this call returns, so hasRewardedVideo() is false from here on; the open
    // event follows by timer.
    run.videoView = makeCard(from, UIColor::colorWithRed(0.2, 0.25, 0.55, 1),
                             "Test video\nreward in " + std::to_string(static_cast<int>(run.controls.videoSeconds)) + " s",
                             &run.videoLabel, &close, [] { closeVideo(); });
    std::weak_ptr<int> generation = run.generation;
    run.videoTimer = NSTimer::scheduledTimerWithTimeInterval(1.0, true, [generation](NSTimer&) {
        if (!generation.expired())
        {
            tickVideo();
        }
    });
    later(0, [] {
        ServiceEventLog::record("ads", "rewardedVideoDidOpen", {{"placement", state().videoPlacement}});
        if (state().videoDelegate != nullptr)
        {
            state().videoDelegate->rewardedVideoDidOpen(videoInfo());
        }
    });
}

// A borrowed pointer: it must not be kept beyond the video's close.
UIView* AdMediation::presentedAdView()
{
    return state().videoView.get();
}

// Ends the run without a close event or any delegate call. Cards shown by interstitial objects
// belong to those objects and are not removed here.
void AdMediation::reset()
{
    RunState& run = state();
    // The timer and the card are taken down by hand, as overwriting the state would only drop its
    // references to them.
    if (run.videoTimer)
    {
        run.videoTimer->invalidate();
    }
    if (run.videoView)
    {
        run.videoView->removeFromSuperview();
    }
    // Installs a new generation, which silences every block still waiting in later(), those of
    // banners and interstitials included.
    run = RunState();
}

CGSize AdBannerView::adaptiveSize()
{
    return CGSize{DeviceProfile::current().screenWidth, kAdaptiveHeight};
}

AdBannerView::AdBannerView(std::string adUnitId, std::string placement)
    : _adUnitId(std::move(adUnitId)), _placement(std::move(placement))
{
}

// Delayed blocks and the close button hold a bare this; the flag is what stops them from using it
// once the banner is gone.
AdBannerView::~AdBannerView()
{
    *_alive = false;
}

void AdBannerView::initWithFrame(const CGRect& frame)
{
    UIView::initWithFrame(frame);
    setBackgroundColor(UIColor::colorWithRed(0.95, 0.6, 0.1, 1));
    // Leaves the button's width free: a 320-point strip has a 276-point label, with the button
    // starting at 276.
    addSubview(makeLabel("Test ad: banner", CGRectMake(0, 0, frame.size.width - kCloseSize, frame.size.height), 16));
    // The close button hides the strip's content, as a closed test banner shows nothing more.
    std::weak_ptr<bool> alive = _alive;
    // The banner owns this button, so the action holds only a weak flag. After destroy() a tap
    // does nothing.
    auto close = makeClose(CGRectMake(frame.size.width - kCloseSize, 0, kCloseSize, frame.size.height), [this, alive] {
        if (!isAlive(alive))
        {
            return;
        }
        ServiceEventLog::record("ads", "bannerClosed", {{"adUnit", _adUnitId}});
        setHidden(true);
    });
    _close = close;
    addSubview(close);
}

// Each call gets its own callback, as there is no check for a load already under way.
void AdBannerView::loadAd(UIViewController*)
{
    ServiceEventLog::record("ads", "loadBanner", {{"adUnit", _adUnitId}, {"placement", _placement}});
    laterWhileAlive(AdMediation::controls().loadDelay, _alive, [this] {
        AdInfo info;
        info.adUnitId = _adUnitId;
        info.adFormat = "banner";
        info.placement = _placement;
        reportLoad(_delegate, info, AdMediation::controls().fillBanner);
    });
}

// The flag is not set back to true, so a later loadAd() is recorded but brings no callback. The
// strip itself stays in its superview.
void AdBannerView::destroy()
{
    ServiceEventLog::record("ads", "destroyBanner", {{"adUnit", _adUnitId}});
    *_alive = false;
    _delegate = nullptr;
}

AdInterstitial::AdInterstitial(std::string adUnitId) : _adUnitId(std::move(adUnitId))
{
}

// The host view also holds the card, so it has to be removed here or it would outlive the ad on
// screen. The delegate gets no close callback.
AdInterstitial::~AdInterstitial()
{
    *_alive = false;
    if (_view)
    {
        _view->removeFromSuperview();
    }
}

void AdInterstitial::loadAd()
{
    ServiceEventLog::record("ads", "loadInterstitial", {{"adUnit", _adUnitId}});
    // A repeated load is recorded but starts nothing and brings no callback of its own.
    if (_loading || _ready)
    {
        return;
    }
    _loading = true;
    laterWhileAlive(AdMediation::controls().loadDelay, _alive, [this] {
        // Cleared before the delegate is told, so it can call loadAd() again from its failure
        // callback.
        _loading = false;
        // Initialisation is checked when the load completes, not when it starts. With the default
        // delays, a load begun together with initialize() ends at 0.2 s, before the 0.5 s
        // initialisation, and fails.
        _ready = AdMediation::isInitialized() && AdMediation::controls().fillInterstitial;
        AdInfo info;
        info.adUnitId = _adUnitId;
        info.adFormat = "interstitial";
        reportLoad(_delegate, info, _ready);
    });
}

void AdInterstitial::showAd(UIViewController* from, const std::string& placement)
{
    ServiceEventLog::record("ads", "showInterstitial", {{"adUnit", _adUnitId}, {"placement", placement}});
    AdInfo info;
    info.adUnitId = _adUnitId;
    info.adFormat = "interstitial";
    info.placement = placement;
    // An ad whose card is still up is refused too, even if the next one has already loaded.
    if (!_ready || _view || from == nullptr || !from->view())
    {
        laterWhileAlive(0, _alive, [this, info] {
            ServiceEventLog::record("ads", "adFailedToDisplay", {{"adUnit", _adUnitId}, {"format", "interstitial"}});
            if (_delegate != nullptr)
            {
                _delegate->didFailToDisplayAd(info, NSError(kDomain, kNotReady));
            }
        });
        return;
    }
    // One load pays for one showing. Clearing this now lets loadAd() fetch the next ad while the
    // card is still up.
    _ready = false;
    // Kept for the close callback, which comes long after this argument is gone.
    _placement = placement;
    std::weak_ptr<bool> alive = _alive;
    _view = makeCard(from, UIColor::colorWithRed(0.1, 0.45, 0.3, 1), "Test ad: interstitial", nullptr, &_close,
                     [this, alive] {
                         if (isAlive(alive))
                         {
                             close();
                         }
                     });
    laterWhileAlive(0, _alive, [this, info] {
        ServiceEventLog::record("ads", "adDisplayed", {{"adUnit", _adUnitId}, {"format", "interstitial"}});
        if (_delegate != nullptr)
        {
            _delegate->didDisplayAd(info);
        }
    });
}

void AdInterstitial::close()
{
    if (!_view)
    {
        return;
    }
    // The card is let go before the delegate is called, so showAd() from didCloseAd() is not
    // refused on account of the old view.
    _view->removeFromSuperview();
    _view.reset();
    _close.reset();
    AdInfo info;
    info.adUnitId = _adUnitId;
    info.adFormat = "interstitial";
    info.placement = _placement;
    ServiceEventLog::record("ads", "adClosed", {{"adUnit", _adUnitId}, {"format", "interstitial"}});
    if (_delegate != nullptr)
    {
        _delegate->didCloseAd(info);
    }
}
} // namespace oskit
