// The screen density.
#include "kite/platform/ios/Device.h"

#include "oskit/uikit/UIScreen.h"

namespace kite
{
int Device::getDPI()
{
    static int dpi = -1;
    if (dpi == -1)
    {
        double scale = oskit::UIScreen::mainScreen().scale();
        if (scale <= 0)
        {
            scale = 1;
        }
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
        dpi = static_cast<int>(scale * base);
    }
    return dpi;
}
} // namespace kite
