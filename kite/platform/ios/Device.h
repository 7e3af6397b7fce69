// Device services the engine asks of the platform. For now: the screen density.
#pragma once

namespace kite
{
class Device
{
public:
    // Dots per inch of the main screen: its scale times 132 on a pad, 163 on a phone (or a device that
    // cannot tell), 160 on anything else. Computed once.
    static int getDPI();

private:
    Device() = delete;
};
} // namespace kite
