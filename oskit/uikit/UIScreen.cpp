// The main screen and the current device from the device profile.
#include "oskit/uikit/UIScreen.h"

#include "oskit/foundation/DeviceProfile.h"

namespace oskit
{
// Answers are read from the current DeviceProfile at the time of the call; the two singletons hold
// no state of their own, so nothing here needs refreshing.
UIScreen& UIScreen::mainScreen()
{
    static UIScreen screen;
    return screen;
}

CGRect UIScreen::bounds() const
{
    const DeviceProfile& profile = DeviceProfile::current();
    return CGRectMake(0, 0, profile.screenWidth, profile.screenHeight);
}

double UIScreen::scale() const
{
    return DeviceProfile::current().scale;
}

CGRect UIScreen::nativeBounds() const
{
    const DeviceProfile& profile = DeviceProfile::current();
    // Points times scale gives pixels: 320 by 480 points at scale 2 is 640 by 960.
    return CGRectMake(0, 0, profile.screenWidth * profile.scale, profile.screenHeight * profile.scale);
}

UIDevice& UIDevice::currentDevice()
{
    static UIDevice device;
    return device;
}

UIUserInterfaceIdiom UIDevice::userInterfaceIdiom() const
{
    // The cast is unchecked, so the profile's idiom numbers have to match the enumerators.
    return static_cast<UIUserInterfaceIdiom>(DeviceProfile::current().idiom);
}

std::string UIDevice::model() const
{
    return DeviceProfile::current().model;
}

std::string UIDevice::systemName() const
{
    return DeviceProfile::current().systemName;
}

std::string UIDevice::systemVersion() const
{
    return DeviceProfile::current().systemVersion;
}
} // namespace oskit
