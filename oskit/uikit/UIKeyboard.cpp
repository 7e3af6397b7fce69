// The keyboard's rise and fall, its notifications and the backend's text input.
#include "oskit/uikit/UIKeyboard.h"

#include "oskit/backend/Backend.h"
#include "oskit/foundation/DeviceProfile.h"
#include "oskit/foundation/NSNotificationCenter.h"
#include "oskit/uikit/UIKeyInput.h"
#include "oskit/uikit/UIView.h"

namespace oskit
{
// Keeps one process-wide flag for whether the keyboard is up and acts only when a change of first
// responder flips it. It then switches the backend's text input and posts a Will and a Did
// notification, each with the begin and end frames. Frames travel in the user info as plain number
// arrays, written by NSValueWithCGRect and read back by CGRectFromNSValue. The Did notification
// follows the Will at once, without waiting for the duration they carry.
const std::string UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
const std::string UIKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
const std::string UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
const std::string UIKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
const std::string UIKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
const std::string UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
const std::string UIKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";

namespace
{
bool s_visible = false;

// The cast goes sideways from UIView to UIKeyInput, so it succeeds only for a view whose class
// inherits both.
bool takesKeys(UIView* view)
{
    return view != nullptr && dynamic_cast<UIKeyInput*>(view) != nullptr;
}

void post(const std::string& name, const CGRect& begin, const CGRect& end)
{
    NSDictionary info{
        {UIKeyboardFrameBeginUserInfoKey, NSValueWithCGRect(begin)},
        {UIKeyboardFrameEndUserInfoKey, NSValueWithCGRect(end)},
        {UIKeyboardAnimationDurationUserInfoKey, NSNumber::numberWithDouble(UIKeyboard::kAnimationDuration)}};
    NSNotificationCenter::defaultCenter().postNotificationName(name, nullptr, std::move(info));
}
} // namespace

// The order x, y, width, height is the contract with CGRectFromNSValue.
NSObject NSValueWithCGRect(const CGRect& rect)
{
    return NSObject(
        NSArray{NSNumber::numberWithDouble(rect.origin.x), NSNumber::numberWithDouble(rect.origin.y),
                NSNumber::numberWithDouble(rect.size.width), NSNumber::numberWithDouble(rect.size.height)});
}

CGRect CGRectFromNSValue(const NSObject* value)
{
    // Null, a value that is not an array, or an array of another length gives a default rectangle.
    if (value == nullptr || !value->isArray() || value->array().size() != 4)
    {
        return {};
    }
    const NSArray& a = value->array();
    return CGRectMake(a[0].number().doubleValue(), a[1].number().doubleValue(), a[2].number().doubleValue(),
                      a[3].number().doubleValue());
}

bool UIKeyboard::isVisible()
{
    return s_visible;
}

void UIKeyboard::firstResponderChanged(UIView* previous, UIView* current)
{
    const bool wanted = takesKeys(current);
    // Moving from one text view to another leaves the keyboard up: wanted and s_visible are both
    // true, so nothing is posted and text input stays on.
    if (wanted == s_visible || (wanted && takesKeys(previous) && s_visible))
    {
        return;
    }
    Backend* backend = Backend::current();
    const DeviceProfile& profile = DeviceProfile::current();
    // Both frames have the same size and only the top edge moves: with a screen 568 high and a
    // keyboard 216 high, down starts at 568 and up at 352.
    const CGRect down = CGRectMake(0, profile.screenHeight, profile.screenWidth, profile.keyboardHeight);
    const CGRect up = CGRectMake(0, profile.screenHeight - profile.keyboardHeight, profile.screenWidth,
                                 profile.keyboardHeight);
    // Set before anything is posted, so an observer that asks isVisible or changes the first
    // responder again works from the new state.
    s_visible = wanted;
    if (wanted)
    {
        if (backend != nullptr)
        {
            backend->startTextInput();
        }
        post(UIKeyboardWillShowNotification, down, up);
        post(UIKeyboardDidShowNotification, down, up);
    }
    else
    {
        if (backend != nullptr)
        {
            backend->stopTextInput();
        }
        post(UIKeyboardWillHideNotification, up, down);
        post(UIKeyboardDidHideNotification, up, down);
    }
}
} // namespace oskit
