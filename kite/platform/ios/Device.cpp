// The screen density, the accelerometer dispatcher between CoreMotion and the engine's event dispatcher,
// and the alert box.
#include "kite/platform/ios/Device.h"

#include "kite/director/Director.h"
#include "kite/core/Log.h"
#include "kite/core/events/EventAcceleration.h"
#include "kite/core/events/EventDispatcher.h"
#include "oskit/coremotion/CMMotionManager.h"
#include "oskit/foundation/NSOperationQueue.h"
#include "oskit/uikit/UIAlertView.h"
#include "oskit/uikit/UIInterfaceOrientation.h"
#include "oskit/uikit/UIScreen.h"

#include <optional>
#include <string>

namespace kite
{
namespace
{
// Turns CoreMotion samples into engine acceleration events.
class KTAccelerometerDispatcher
{
public:
    // Built on first use and kept until the process ends, so the sample handler can hold a bare
    // this.
    static KTAccelerometerDispatcher& sharedAccelerometerDispatcher()
    {
        static KTAccelerometerDispatcher instance;
        return instance;
    }

    void setAccelerometerEnabled(bool enabled)
    {
        if (enabled)
        {
            // Samples arrive on the queue this call is made from, and the engine's events are
            // dispatched there too.
            _motionManager.startAccelerometerUpdatesToQueue(oskit::NSOperationQueue::currentQueue(),
                                                            [this](const oskit::CMAccelerometerData& data)
                                                            { accelerometer(data); });
        }
        else
        {
            _motionManager.stopAccelerometerUpdates();
        }
    }

    void setAccelerometerInterval(float interval) { _motionManager.setAccelerometerUpdateInterval(interval); }

private:
    // 0.02 seconds is 50 samples a second, in force until setAccelerometerInterval changes it.
    KTAccelerometerDispatcher() { _motionManager.setAccelerometerUpdateInterval(0.02); }

    // Turns the device's x and y to match the way the interface is shown, then dispatches the
    // result synchronously; z and the timestamp pass through unchanged.
    void accelerometer(const oskit::CMAccelerometerData& data)
    {
        _acceleration.x = data.acceleration.x;
        _acceleration.y = data.acceleration.y;
        _acceleration.z = data.acceleration.z;
        _acceleration.timestamp = data.timestamp;

        // The cases overwrite x before they set y, so both raw values are copied first. In
        // LandscapeRight, x 0.5 and y -1 become x 1 and y 0.5; without the copy y would become 1.
        const double x = _acceleration.x;
        const double y = _acceleration.y;
        switch (oskit::statusBarOrientation())
        {
        case oskit::UIInterfaceOrientation::Portrait:
            break;
        case oskit::UIInterfaceOrientation::PortraitUpsideDown:
            // Turned half a circle: both axes reverse.
            _acceleration.x = -x;
            _acceleration.y = -y;
            break;
        case oskit::UIInterfaceOrientation::LandscapeRight:
            _acceleration.x = -y;
            _acceleration.y = x;
            break;
        case oskit::UIInterfaceOrientation::LandscapeLeft:
            // The reverse of LandscapeRight: x 0.5 and y -1 become x -1 and y -0.5.
            _acceleration.x = y;
            _acceleration.y = -x;
            break;
        default:
            // The sample is still sent, with the device's own axes.
            log("unknown orientation");
            break;
        }

        // Without a director there is no event dispatcher, so the sample is dropped.
        Director* director = Director::getInstanceIfExists();
        if (director == nullptr)
        {
            return;
        }
        // The event lives on the stack, so a listener must not keep its address after
        // dispatchEvent returns.
        EventAcceleration event(_acceleration);
        director->getEventDispatcher()->dispatchEvent(&event);
    }

    Acceleration _acceleration;
    oskit::CMMotionManager _motionManager;
};
} // namespace

int Device::getDPI()
{
    // -1 marks a value not worked out yet; later calls return the stored one without asking the
    // screen again.
    static int dpi = -1;
    if (dpi == -1)
    {
        double scale = oskit::UIScreen::mainScreen().scale();
        if (scale <= 0)
        {
            // Keeps the result positive, so it cannot be mistaken for the -1 marker.
            scale = 1;
        }
        // Stays in force for idioms other than pad, phone and unspecified.
        float base = 160;
        switch (oskit::UIDevice::currentDevice().userInterfaceIdiom())
        {
        case oskit::UIUserInterfaceIdiom::Pad:
            base = 132;
            break;
        case oskit::UIUserInterfaceIdiom::Phone:
        case oskit::UIUserInterfaceIdiom::Unspecified:
            base = 163;
            break;
        default:
            break;
        }
        // A pad at scale 2 gives 264 and a phone at scale 3 gives 489. The cast drops any
        // fraction: 2.5 times 163 is 407.5 and becomes 407.
        dpi = static_cast<int>(scale * base);
    }
    return dpi;
}

void Device::setAccelerometerEnabled(bool isEnabled)
{
    KTAccelerometerDispatcher::sharedAccelerometerDispatcher().setAccelerometerEnabled(isEnabled);
}

void Device::setAccelerometerInterval(float interval)
{
    KTAccelerometerDispatcher::sharedAccelerometerDispatcher().setAccelerometerInterval(interval);
}

void showMessageBox(const char* message, const char* title)
{
    // A null argument stays an empty optional, distinct from an empty text; building a std::string
    // from null would be undefined.
    std::optional<std::string> shownTitle;
    std::optional<std::string> shownMessage;
    if (title)
    {
        shownTitle = title;
    }
    if (message)
    {
        shownMessage = message;
    }
    oskit::UIAlertView alert(shownTitle, shownMessage, "OK");
    alert.show();
}
} // namespace kite
