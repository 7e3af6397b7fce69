// The keyboard: it rises when a key-input responder becomes first responder and falls when none is,
// announcing both through the default notification centre with its begin and end frames (screen
// points) and the animation's duration. Its height is the device profile's.
#pragma once

#include "oskit/coregraphics/CGGeometry.h"
#include "oskit/foundation/NSObject.h"

#include <string>

namespace oskit
{
class UIView;
class UIWindow;

extern const std::string UIKeyboardWillShowNotification;
extern const std::string UIKeyboardDidShowNotification;
extern const std::string UIKeyboardWillHideNotification;
extern const std::string UIKeyboardDidHideNotification;
extern const std::string UIKeyboardFrameBeginUserInfoKey;
extern const std::string UIKeyboardFrameEndUserInfoKey;
extern const std::string UIKeyboardAnimationDurationUserInfoKey;

// Rectangles in notifications' user info.
NSObject NSValueWithCGRect(const CGRect& rect);
CGRect CGRectFromNSValue(const NSObject* value);

class UIKeyboard
{
public:
    // Seconds the keyboard takes to rise or fall.
    static constexpr double kAnimationDuration = 0.25;

    // Called by the window as its first responder changes: turns text input on or off and posts the
    // keyboard's notifications when it rises or falls.
    static void firstResponderChanged(UIView* previous, UIView* current);
    static bool isVisible();
};
} // namespace oskit
