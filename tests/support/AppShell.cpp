// The launched program of the app shell's tests.
#include "tests/support/AppShell.h"

#include "app/AdHelper.h"
#include "app/AppDelegate.h"
#include "app/NativeHelper.h"
#include "kite/director/Director.h"
#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSFileManager.h"
#include "oskit/foundation/NSRunLoop.h"
#include "oskit/foundation/NSUserDefaults.h"
#include "oskit/openal/OpenALDevice.h"
#include "oskit/services/AdMediation.h"
#include "oskit/services/AnalyticsService.h"
#include "oskit/services/AttributionService.h"
#include "oskit/services/SocialNetwork.h"
#include "oskit/uikit/UIApplication.h"
#include "oskit/uikit/UIView.h"
#include "tests/support/DirectorDriver.h"
#include "tests/support/GLTestHarness.h"
#include "tests/support/GamePlay.h"

namespace kite::test
{
// Runs the whole program inside a test process and lets tests drive it and read back what it
// reported. SetUp gives the test a clean device and data folder, launch builds the engine and
// hands a headless backend to the application, and quit takes both down again. Input helpers
// inject events into that backend and then run the main loop, so they need a launched program. The
// service log is cleared in SetUp and TearDown but not in quit, so the event queries span
// relaunches.
AppShellTest::AppShellTest() = default;
AppShellTest::~AppShellTest() = default;

void AppShellTest::SetUp()
{
    keepGLDriverLoaded();
    _savedProfile = oskit::DeviceProfile::current();
    device = oskit::DeviceProfile();
    device.localeIdentifier = "en_US";
    _fullFrames = false;
    _data.emplace();
    // The new folder is set before the defaults are reset, so the defaults start over with this
    // test's folder in place.
    oskit::setDataDirectory(_data->path());
    oskit::NSUserDefaults::resetStandardUserDefaults();
    oskit::ServiceEventLog::clear();
    NativeHelper::clearRecordedCalls();
    oskit::AdMediation::reset();
    oskit::OpenALOutput::select(oskit::AudioOutput::SteppedLoopback);
    resetGameState();
}

void AppShellTest::TearDown()
{
    // With no program running, quit returns at once, so the resets below repeat some of its work
    // for tests that never launched.
    quit();
    oskit::AdMediation::reset();
    resetGameState();
    oskit::NSUserDefaults::resetStandardUserDefaults();
    oskit::setDataDirectory("");
    oskit::DeviceProfile::setCurrent(_savedProfile);
    oskit::ServiceEventLog::clear();
    NativeHelper::clearRecordedCalls();
}

// Applies the device profile only now, which is why changes a test makes to it after SetUp still
// count. A failed ASSERT returns from this method alone; the calling test goes on unless it checks
// for the failure.
void AppShellTest::launch()
{
    oskit::DeviceProfile::setCurrent(device);
    // Drops the settings held in memory, so a relaunch starts from what quit synchronized to the
    // data folder.
    oskit::NSUserDefaults::resetStandardUserDefaults();
    _engine = std::make_unique<AppDelegate>();
    auto made = std::make_unique<oskit::HeadlessBackend>();
    oskit::BackendScreenRequest request;
    request.widthPoints = device.screenWidth;
    request.heightPoints = device.screenHeight;
    request.scale = device.scale;
    ASSERT_TRUE(made->open(request, nullptr));
    made->setKeepsFrames(_fullFrames);
    made->setURLHandlers(urlHandlers);
    // Only a borrowed pointer is kept, because ownership moves into the application below; quit
    // sets it back to null.
    backend = made.get();
    std::unique_ptr<oskit::UIApplicationDelegate> shell = oskit::UIApplicationDelegateRegistry::make("AppController");
    ASSERT_NE(shell, nullptr);
    ASSERT_NE(oskit::UIApplication::launch(std::move(shell), std::move(made), nullptr), nullptr);
    // The driver is loaded now: pin it so its process-long allocations stay named for the leak check.
    keepGLDriverLoaded();
    _draft.target(launchedView(), !_fullFrames);
}

// Null also when the director's view is of another type, since the cast is dynamic.
GLViewImpl* AppShellTest::launchedView() const
{
    if (oskit::UIApplication::sharedApplication() == nullptr)
    {
        return nullptr;
    }
    return dynamic_cast<GLViewImpl*>(Director::getInstance()->getOpenGLView());
}

void AppShellTest::drawFramesInFull()
{
    _fullFrames = true;
    // Before a launch only the flag is set, and launch applies it; a running program is switched
    // over at once.
    if (backend != nullptr)
    {
        backend->setKeepsFrames(true);
        _draft.target(launchedView(), false);
    }
}

void AppShellTest::quit()
{
    if (oskit::UIApplication::sharedApplication() == nullptr)
    {
        return;
    }
    oskit::NSUserDefaults::standardUserDefaults().synchronize();
    // The view is looked up through the director, so the draft has to be released before the
    // director is destroyed.
    _draft.release(launchedView());
    destroyDirectorForTests();
    oskit::UIApplication::tearDown();
    _engine.reset();
    backend = nullptr;
    resetGameState();
    oskit::AdMediation::reset();
    oskit::AnalyticsService::reset();
    oskit::AttributionService::reset();
    oskit::SocialNetwork::reset();
}

oskit::UIApplication* AppShellTest::application() const
{
    return oskit::UIApplication::sharedApplication();
}

void AppShellTest::runFor(double seconds)
{
    oskit::NSRunLoop::mainRunLoop()->runUntilDate(oskit::HostClock::now() + seconds);
}

void AppShellTest::tapAt(double x, double y)
{
    // Each tap takes a new id, 500 first and then 501, so separate taps are not mistaken for one
    // touch. Both phases are queued before the loop runs.
    const std::intptr_t id = _nextTouch++;
    backend->injectTouch(id, oskit::BackendTouch::Phase::Began, x, y);
    backend->injectTouch(id, oskit::BackendTouch::Phase::Ended, x, y);
    runFor(0.05);
}

void AppShellTest::tapView(const oskit::UIView* view)
{
    // The centre is worked out in the view's own coordinates and then converted: a 100 x 40 view
    // whose bounds start at the origin gives (50, 20) before conversion.
    ASSERT_NE(view, nullptr);
    const oskit::CGPoint centre = view->convertPointToWindow(
        oskit::CGPoint{view->bounds().size.width / 2, view->bounds().size.height / 2});
    tapAt(centre.x, centre.y);
}

void AppShellTest::pressBack()
{
    backend->injectPress(oskit::BackendKey::Back, true);
    backend->injectPress(oskit::BackendKey::Back, false);
    runFor(0.05);
}

void AppShellTest::lifecycle(int change)
{
    // The number is cast unchecked, so pass the value of a BackendLifecycle enumerator.
    backend->injectLifecycle(static_cast<oskit::BackendLifecycle>(change));
    runFor(0.05);
}

std::vector<std::string> AppShellTest::eventNames(const std::string& service) const
{
    std::vector<std::string> names;
    for (const oskit::ServiceEvent& event : oskit::ServiceEventLog::events())
    {
        // An empty service name matches all services here, whereas eventsNamed compares both names
        // exactly.
        if (service.empty() || event.service == service)
        {
            names.push_back(event.service + "." + event.name);
        }
    }
    return names;
}

size_t AppShellTest::countEvents(const std::string& service, const std::string& name) const
{
    return eventsNamed(service, name).size();
}

std::vector<oskit::ServiceEvent> AppShellTest::eventsNamed(const std::string& service, const std::string& name) const
{
    std::vector<oskit::ServiceEvent> found;
    for (const oskit::ServiceEvent& event : oskit::ServiceEventLog::events())
    {
        if (event.service == service && event.name == name)
        {
            found.push_back(event);
        }
    }
    return found;
}
} // namespace kite::test
