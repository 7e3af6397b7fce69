// Device services the engine asks of the platform: the screen density, the accelerometer (switch and
// sampling interval), text rendered into bitmaps for system-font labels, and the alert box.
#pragma once

#include "kite/core/base/Data.h"
#include "kite/renderer/textures/FontDefinition.h"

#include <cstdint>

namespace kite
{
class Device
{
public:
    // High nibble vertical (1 top, 2 bottom, 3 centre), low nibble horizontal (1 left, 2 right, 3 centre).
    enum class TextAlign : uint8_t
    {
        CENTER = 0x33,
        TOP = 0x13,
        TOP_RIGHT = 0x12,
        RIGHT = 0x32,
        BOTTOM_RIGHT = 0x22,
        BOTTOM = 0x23,
        BOTTOM_LEFT = 0x21,
        LEFT = 0x31,
        TOP_LEFT = 0x11,
    };

    // Dots per inch of the main screen: its scale times 132 on a pad, 163 on a phone (or a device that
    // cannot tell), 160 on anything else. Computed once.
    static int getDPI();

    // On, CoreMotion samples arrive as acceleration events through the director's event dispatcher,
    // turned to the interface's orientation.
    static void setAccelerometerEnabled(bool isEnabled);
    // Seconds between samples.
    static void setAccelerometerInterval(float interval);

    // The text drawn in the definition's font, colours, stroke and fitting rules: RGBA8888 pixels,
    // premultiplied, rows from the top, width x height of them. Empty Data on any failure, and then the
    // out values are untouched.
    static Data renderTextToBitmap(const char* text, const FontDefinition& textDefinition, TextAlign align,
                                   int& width, int& height, bool& hasPremultipliedAlpha);

private:
    Device() = delete;
};

// A modal alert with the message, the title and one "OK" button; either text may be null. Returns
// without waiting.
void showMessageBox(const char* message, const char* title);
} // namespace kite
