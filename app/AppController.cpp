// Launch and life cycle of the native shell.
#include "app/AppController.h"

#include "app/AdHelper.h"
#include "app/NativeHelper.h"
#include "app/RootViewController.h"
#include "app/ShellSettings.h"
#include "app/SocialShareHelper.h"
#include "kite/core/Log.h"
#include "kite/director/Director.h"
#include "kite/platform/ios/Application.h"
#include "kite/platform/ios/GLViewImpl.h"
#include "kite/platform/ios/KTEAGLView.h"
#include "oskit/foundation/NSLocale.h"
#include "oskit/foundation/NSTimer.h"
#include "oskit/foundation/NSUserDefaults.h"
#include "oskit/services/AnalyticsService.h"
#include "oskit/services/AttributionService.h"
#include "oskit/uikit/UIScreen.h"

// The runtime finds the delegate class by this name; the link keeps the record (see CMakeLists.txt).
extern "C" int kite_app_AppController_registration;
// The lambda runs during static initialisation, so the class is registered without any explicit
// call. The static inside keeps the registration object alive, and the returned 1 only gives the
// variable a value.
int kite_app_AppController_registration = [] {
    static const oskit::UIApplicationDelegateRegistration registration(
        "AppController", [] { return std::make_unique<AppController>(); });
    return 1;
}();

namespace
{
// The European Union's region codes, in the order they are compared.
constexpr const char* kConsentRegions[] = {"AT", "BE", "BG", "HR", "CY", "CZ", "DK", "EE", "FI",
                                           "FR", "DE", "GR", "HU", "IE", "IT", "LV", "LT", "LU",
                                           "MT", "NL", "PL", "PT", "RO", "SK", "SI", "ES", "SE"};
// Set when the prompt is scheduled, not when it is shown. Comparing it with kConsentShownKey tells
// a prompt that was lost from one that ran.
const char* const kGdprUserKey = "gdpr_user";
// Written by the bridge when the prompt has actually run.
const char* const kConsentShownKey = "consent_dialog_shown";
const char* const kDailyRewardsId = "daily-rewards";
} // namespace

// The body runs before the members are destroyed, so AdHelper drops its plain pointer to the root
// view controller while that controller is still held here.
AppController::~AppController()
{
    AdHelper::instance()->reset();
    // Cleared only if it is still this object, so a delegate set later by someone else stays in
    // place.
    if (oskit::PushMessaging::delegate() == this)
    {
        oskit::PushMessaging::setDelegate(nullptr);
    }
}

// The comparison is exact and case-sensitive: "DE" matches, "de" and an empty string do not.
bool AppController::isConsentRegion(const std::string& region)
{
    for (const char* code : kConsentRegions)
    {
        if (region == code)
        {
            return true;
        }
    }
    return false;
}

// The order matters: context attributes, window and view, GL view, engine, then the services. A
// missing engine or GL view terminates the application and returns false before any later step.
bool AppController::didFinishLaunchingWithOptions(oskit::UIApplication& application, const oskit::NSDictionary&)
{
    oskit::AnalyticsService::configure();

    kite::Application* engine = kite::Application::getInstance();
    if (engine == nullptr)
    {
        kite::log("AppController: no engine application; the program cannot start and ends");
        application.terminate();
        return false;
    }
    // The attributes must be settled before the root view controller makes its view, since a GL
    // surface takes its format when it is created.
    engine->initGLContextAttrs();
    kite::GLViewImpl::convertContextAttrs();

    _window = std::make_shared<oskit::UIWindow>();
    _window->initWithFrame(oskit::UIScreen::mainScreen().bounds());
    _viewController = std::make_shared<RootViewController>();
    _window->setRootViewController(_viewController);
    _window->makeKeyAndVisible();

    // The cast gives null if the root view is of another class, so that case and a failed GL view
    // creation share the exit below.
    auto eaglView = std::dynamic_pointer_cast<kite::KTEAGLView>(_viewController->view());
    kite::GLViewImpl* glView = eaglView ? kite::GLViewImpl::createWithEAGLView(eaglView) : nullptr;
    if (glView == nullptr)
    {
        kite::log("AppController: no GL view; the program cannot draw and ends");
        application.terminate();
        return false;
    }
    // Must precede run(): the engine's launch code uses the director's view if there is one and
    // creates its own only when there is none.
    kite::Director::getInstance()->setGLView(glView);
    engine->run();

    oskit::AttributionService::configure(ShellSettings::text("AttributionAppToken"),
                                         oskit::AttributionService::kEnvironmentProduction);
    oskit::AttributionService::trackLaunch();

    SocialShareHelper::instance()->configure();
    // Comes after the root view controller exists, because AdHelper fetches and keeps it while
    // configuring.
    AdHelper::instance()->configure();

    checkConsentRegion();

    oskit::PushMessaging::setDelegate(this);
    return true;
}

// Decides at each launch whether to schedule the prompt. A first launch in "FR" schedules it and
// sets the mark; later launches skip the region and ask again only while the shown flag is unset.
// Outside the listed regions nothing is marked, so the region is looked up again next time.
void AppController::checkConsentRegion()
{
    oskit::NSUserDefaults& defaults = oskit::NSUserDefaults::standardUserDefaults();
    bool schedule = false;
    if (!defaults.boolForKey(kGdprUserKey))
    {
        const std::optional<std::string> region = oskit::NSLocale::currentLocale().countryCode();
        // An unknown region counts as outside the list.
        schedule = region && isConsentRegion(*region);
    }
    else if (!defaults.boolForKey(kConsentShownKey))
    {
        // Marked, but the prompt never ran (the process ended within the delay): ask again.
        schedule = true;
    }
    if (!schedule)
    {
        return;
    }
    // The timer can outlast this controller; the weak token lets it find that out without keeping
    // anything alive.
    std::weak_ptr<int> alive = _alive;
    oskit::NSTimer::scheduledTimerWithTimeInterval(kConsentPromptDelay, false, [alive](oskit::NSTimer&) {
        if (!alive.expired())
        {
            NativeHelper::_handlePromptConsent();
        }
    });
    // Stored at once rather than in the timer, so the next launch can see that a prompt was due
    // even if this run ends first.
    defaults.setBool(true, kGdprUserKey);
    defaults.synchronize();
}

void AppController::applicationDidBecomeActive(oskit::UIApplication& application)
{
    application.setApplicationIconBadgeNumber(0);
    // No completion handler is passed, so the player's answer is not used here.
    oskit::AttributionService::requestTrackingAuthorization(nullptr);
}

void AppController::applicationDidEnterBackground(oskit::UIApplication&)
{
    kite::Application::getInstance()->applicationDidEnterBackground();
}

void AppController::applicationWillEnterForeground(oskit::UIApplication&)
{
    kite::Application::getInstance()->applicationWillEnterForeground();
}

void AppController::didReceiveLocalNotification(oskit::UIApplication& application,
                                                const oskit::UILocalNotification& notification)
{
    // The event is raised only while the application is active; a notification delivered in any
    // other state is dropped.
    if (application.applicationState() != oskit::UIApplicationState::Active)
    {
        return;
    }
    const auto id = notification.userInfo.find("id");
    // The type is tested before string() is called, so a missing id, a non-string id or another
    // notification's id ends here quietly.
    if (id != notification.userInfo.end() && id->second.isString() && id->second.string() == kDailyRewardsId)
    {
        NativeHelper::_handleDailyRewardsAvailable();
    }
}

bool AppController::openURL(oskit::UIApplication&, const std::string&, const std::string&)
{
    return true;
}
