// Device services the engine asks of the platform: the screen density, the accelerometer (switch and
// sampling interval) and the alert box.
#pragma once

namespace kite
{
class Device
{
public:
    // Dots per inch of the main screen: its scale times 132 on a pad, 163 on a phone (or a device that
    // cannot tell), 160 on anything else. Computed once.
    static int getDPI();

    // On, CoreMotion samples arrive as acceleration events through the director's event dispatcher,
    // turned to the interface's orientation.
    static void setAccelerometerEnabled(bool isEnabled);
    // Seconds between samples.
    static void setAccelerometerInterval(float interval);

private:
    Device() = delete;
};

// A modal alert with the message, the title and one "OK" button; either text may be null. Returns
// without waiting.
void showMessageBox(const char* message, const char* title);
} // namespace kite
