// The root view and where analytics events leave the program.
#include "app/RootViewController.h"

#include "app/AppController.h"
#include "app/ShellSettings.h"
#include "kite/core/Log.h"
#include "kite/platform/ios/GLViewImpl.h"
#include "kite/platform/ios/KTEAGLView.h"
#include "oskit/services/AnalyticsService.h"
#include "oskit/services/AttributionService.h"
#include "oskit/uikit/UIApplication.h"
#include "oskit/uikit/UIScreen.h"

#include <cmath>
#include <ctime>

// Finds the root view controller through the running application's delegate, builds the engine
// view, formats UTC dates and sends analytics events out. The lookup yields null while there is no
// application or when its delegate is of another class, so callers must check it. An event goes to
// the analytics service first and then, if the settings hold a token for its name, to the
// attribution service.
RootViewController* RootViewController::instance()
{
    oskit::UIApplication* application = oskit::UIApplication::sharedApplication();
    auto* controller = application != nullptr ? dynamic_cast<AppController*>(application->delegate()) : nullptr;
    return controller != nullptr ? controller->getRootView() : nullptr;
}

void RootViewController::loadView()
{
    const int samples = kite::GLViewImpl::getMultisamplingCount();
    // Multisampling is switched on only for a positive sample count; 0 asks for a plain view.
    auto view = kite::KTEAGLView::viewWithFrame(
        oskit::UIScreen::mainScreen().bounds(), kite::GLViewImpl::getPixelFormat(),
        kite::GLViewImpl::getDepthFormat(), false, nullptr, samples > 0, static_cast<unsigned>(samples));
    if (!view)
    {
        kite::log("RootViewController: the EAGL view could not be made");
        return;
    }
    view->setMultipleTouchEnabled(true);
    setView(view);
}

oskit::UIInterfaceOrientationMask RootViewController::supportedInterfaceOrientations() const
{
    return oskit::UIInterfaceOrientationMask::Portrait;
}

std::string RootViewController::getUTCFormateDate(double secondsSince1970)
{
    // Floor, not a plain cast, keeps times before 1970 in the right second: -0.5 becomes -1 and
    // gives 1969-12-31 23:59:59, where truncation would give 1970-01-01 00:00:00.
    const std::time_t seconds = static_cast<std::time_t>(std::floor(secondsSince1970));
    std::tm parts{};
    if (gmtime_r(&seconds, &parts) == nullptr)
    {
        return std::string();
    }
    char text[32];
    // A four-digit year makes 19 characters; if the text did not fit, strftime would return 0 and
    // the result would be empty.
    const size_t length = std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &parts);
    return std::string(text, length);
}

void RootViewController::trackAnalyticsEvent(const std::string& eventName)
{
    oskit::AnalyticsService::logEvent(eventName, {});
    trackAttributionEvent(eventName);
}

void RootViewController::trackAttributionEvent(const std::string& eventName)
{
    const std::string token = ShellSettings::attributionToken(eventName);
    // An event without a token is an ordinary case and stays with the analytics service alone.
    if (!token.empty())
    {
        oskit::AttributionService::trackEvent(token);
    }
}

void RootViewController::trackEvent(const std::string&, const std::string&)
{
}
