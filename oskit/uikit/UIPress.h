// Presses of physical keys (a hardware keyboard's, a remote's): the key, by its HID usage code, and the
// phase. A press starts at the front-most view on screen and goes on to each superview until a view
// takes it.
#pragma once

#include <optional>

namespace oskit
{
enum class UIKeyboardHIDUsage : long
{
    KeyboardEscape = 0x29,
};

struct UIKey
{
    UIKeyboardHIDUsage keyCode = UIKeyboardHIDUsage::KeyboardEscape;
};

enum class UIPressPhase
{
    Began,
    Ended,
};

struct UIPress
{
    UIPressPhase phase = UIPressPhase::Began;
    std::optional<UIKey> key;
};

// The back key of a device that has one, which the system reports as the keyboard's Escape.
inline bool isBackKey(const UIPress& press)
{
    return press.key && press.key->keyCode == UIKeyboardHIDUsage::KeyboardEscape;
}
} // namespace oskit
