// Device services: scripted accelerometer samples turned to the interface's orientation and
// dispatched as acceleration events, the sampling switch and interval, and the alert box.
#include "kite/platform/ios/Device.h"
#include "kite/director/Director.h"
#include "kite/core/events/EventAcceleration.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventListenerAcceleration.h"
#include "oskit/coremotion/CMMotionManager.h"
#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSOperationQueue.h"
#include "oskit/foundation/NSRunLoop.h"
#include "oskit/uikit/UIAlertView.h"
#include "oskit/uikit/UIInterfaceOrientation.h"
#include "tests/support/DirectorDriver.h"

#include <gtest/gtest.h>

#include <vector>

namespace kite
{
namespace
{
class AccelerometerTest : public test::DirectorGLTest
{
protected:
    void SetUp() override
    {
        test::DirectorGLTest::SetUp();
        oskit::HostClock::setVirtual(true);
        auto* listener = EventListenerAcceleration::create([this](Acceleration* sample, Event*)
                                                           { samples.push_back(*sample); });
        Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
    }
    void TearDown() override
    {
        Device::setAccelerometerEnabled(false);
        Device::setAccelerometerInterval(0.02f); // the device's own rate, for the next test
        oskit::CMAccelerometerScript::reset();
        oskit::setStatusBarOrientation(oskit::UIInterfaceOrientation::Portrait);
        oskit::HostClock::setVirtual(false);
        test::DirectorGLTest::TearDown();
    }

    void runLoopFor(double seconds)
    {
        oskit::NSRunLoop::currentRunLoop()->runUntilDate(oskit::HostClock::now() + seconds);
    }

    std::vector<Acceleration> samples;
};

struct OrientationCase
{
    const char* name;
    oskit::UIInterfaceOrientation orientation;
    double x;
    double y;
};

class Orientations : public AccelerometerTest, public ::testing::WithParamInterface<OrientationCase>
{
};

// The device reads (0.25, 0.5, -0.75).
TEST_P(Orientations, TurnTheSampleIntoTheInterfacesAxes)
{
    const OrientationCase& c = GetParam();
    oskit::setStatusBarOrientation(c.orientation);
    oskit::CMAccelerometerScript::setSamples({{0.25, 0.5, -0.75}});
    Device::setAccelerometerEnabled(true);
    const double enabledAt = oskit::HostClock::now();
    runLoopFor(0.021);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].x, c.x);
    EXPECT_EQ(samples[0].y, c.y);
    EXPECT_EQ(samples[0].z, -0.75);
    EXPECT_NEAR(samples[0].timestamp, enabledAt + 0.02, 1e-6); // host time counts whole nanoseconds
}

INSTANTIATE_TEST_SUITE_P(
    AllOrientations, Orientations,
    ::testing::Values(
        OrientationCase{"portrait", oskit::UIInterfaceOrientation::Portrait, 0.25, 0.5},
        // Half a turn reverses both axes (not a mirror across the diagonal).
        OrientationCase{"upsideDown", oskit::UIInterfaceOrientation::PortraitUpsideDown, -0.25, -0.5},
        OrientationCase{"landscapeRight", oskit::UIInterfaceOrientation::LandscapeRight, -0.5, 0.25},
        OrientationCase{"landscapeLeft", oskit::UIInterfaceOrientation::LandscapeLeft, 0.5, -0.25},
        OrientationCase{"unknown", oskit::UIInterfaceOrientation::Unknown, 0.25, 0.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccelerometerTest, SamplesFollowTheScriptAtTheIntervalUntilSwitchedOff)
{
    oskit::CMAccelerometerScript::setSamples({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    Device::setAccelerometerEnabled(true);
    runLoopFor(0.1 + 0.001); // 50 a second by default
    ASSERT_EQ(samples.size(), 5u);
    // The script runs out and the last reading repeats, as a device left alone does.
    const std::vector<double> xs = {samples[0].x, samples[1].x, samples[2].x, samples[3].x, samples[4].x};
    EXPECT_EQ(xs, (std::vector<double>{1, 2, 3, 3, 3}));

    samples.clear();
    Device::setAccelerometerInterval(0.25f);
    runLoopFor(1.0 + 0.001);
    EXPECT_EQ(samples.size(), 4u);

    samples.clear();
    Device::setAccelerometerEnabled(false);
    runLoopFor(1.0);
    EXPECT_TRUE(samples.empty());
}

TEST_F(AccelerometerTest, ASampleAlreadyQueuedWhenUpdatesStopIsDropped)
{
    oskit::CMMotionManager manager;
    int handled = 0;
    manager.startAccelerometerUpdatesToQueue(oskit::NSOperationQueue::mainQueue(),
                                             [&](const oskit::CMAccelerometerData&) { ++handled; });
    // Let the timer fire without serving the queue: the sample waits as a posted block.
    oskit::HostClock::advance(0.011);
    oskit::NSRunLoop::currentRunLoop()->runMode(oskit::NSDefaultRunLoopMode, oskit::HostClock::now());
    ASSERT_NE(manager.accelerometerData(), nullptr);
    EXPECT_EQ(handled, 0);
    manager.stopAccelerometerUpdates();
    runLoopFor(0.1);
    EXPECT_EQ(handled, 0);
    EXPECT_FALSE(manager.isAccelerometerActive());
}

TEST(AlertBoxTest, ShowsTheMessageAndTitleWithOneOKButtonAndReturnsAtOnce)
{
    oskit::UIAlertView::clearShownAlerts();
    showMessageBox("Please check your connection.", "Offline");
    showMessageBox("No title here.", nullptr);
    showMessageBox(nullptr, nullptr);
    const std::vector<oskit::UIAlertView>& shown = oskit::UIAlertView::shownAlerts();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].title(), "Offline");
    EXPECT_EQ(shown[0].message(), "Please check your connection.");
    EXPECT_EQ(shown[0].cancelButtonTitle(), "OK");
    EXPECT_FALSE(shown[1].title().has_value());
    EXPECT_EQ(shown[1].message(), "No title here.");
    EXPECT_FALSE(shown[2].message().has_value());
    oskit::UIAlertView::clearShownAlerts();
}
} // namespace
} // namespace kite
