// Device services the engine asks of the platform: the accelerometer (switch and sampling interval)
// and the alert box.
#pragma once

namespace kite
{
class Device
{
public:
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
