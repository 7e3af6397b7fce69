// The real program launched headless as the device launches it: the engine application (AppDelegate)
// built first, then UIApplication launched with the delegate class named "AppController" over a
// headless backend with the device profile a test chooses (screen, scale, insets, idiom, locale), the
// main run loop on the virtual clock, a temporary data folder that survives relaunches within the test,
// and the service record cleared. Taps and the back key go through the backend, as the platform delivers
// them. Frames are drafted (tests/support/DirectorDriver.h, FrameDraft) unless a test asks to read them.
#pragma once

#include "oskit/backend/HeadlessBackend.h"
#include "oskit/foundation/DeviceProfile.h"
#include "oskit/services/ServiceEventLog.h"
#include "tests/support/DirectorDriver.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class AppDelegate;

namespace oskit
{
class UIApplication;
class UIView;
} // namespace oskit

namespace kite::test
{
class AppShellTest : public ::testing::Test
{
protected:
    AppShellTest();
    ~AppShellTest() override;
    void SetUp() override;
    void TearDown() override;

    // The device of the next launch; tests change it before launch().
    oskit::DeviceProfile device;
    // Schemes the pretended desktop has handlers for.
    std::vector<std::string> urlHandlers;

    // Launches the program (the one shown after the previous quit, with the same data folder).
    void launch();
    // Ends the running program as a killed process would: nothing more runs, the settings written so
    // far stay.
    void quit();
    void relaunch()
    {
        quit();
        launch();
    }
    oskit::UIApplication* application() const;
    // From now on (this launch and later ones) frames are drawn in full and the last one is kept for
    // backend->lastFrame(). Until then nothing reads them, so they rasterise into a draft target.
    void drawFramesInFull();

    // Runs the main run loop for this many seconds of virtual time.
    void runFor(double seconds);
    void tapAt(double x, double y);
    // A tap on the centre of a native view.
    void tapView(const oskit::UIView* view);
    // The device's back key pressed and released (the desktop's Escape), as the backend delivers it.
    void pressBack();
    void lifecycle(int change);

    // The service events of this test (all launches), and their names as "service.event".
    std::vector<std::string> eventNames(const std::string& service = std::string()) const;
    size_t countEvents(const std::string& service, const std::string& name) const;
    std::vector<oskit::ServiceEvent> eventsNamed(const std::string& service, const std::string& name) const;

    const std::string& dataFolder() const { return _data->path(); }
    oskit::HeadlessBackend* backend = nullptr;

private:
    // The running program's GL view; null while none runs.
    GLViewImpl* launchedView() const;

    // A fresh one for each SetUp (a table of cases runs SetUp again for each case).
    std::optional<TempDirectory> _data;
    std::unique_ptr<AppDelegate> _engine;
    oskit::DeviceProfile _savedProfile;
    FrameDraft _draft;
    bool _fullFrames = false;
    std::intptr_t _nextTouch = 500;
};
} // namespace kite::test
