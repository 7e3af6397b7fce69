// A key press or release: the only key the platform delivers is the back key (a desktop's Escape).
#pragma once

#include "kite/core/events/Event.h"

namespace kite
{
class EventKeyboard : public Event
{
public:
    enum class KeyCode : int32_t
    {
        KEY_NONE = 0,
        KEY_ESCAPE = 6,
        // The platform's back key arrives as escape.
        KEY_BACK = KEY_ESCAPE,
    };

    EventKeyboard(KeyCode keyCode, bool isPressed)
        : Event(Type::KEYBOARD), _keyCode(keyCode), _isPressed(isPressed)
    {
    }

    KeyCode getKeyCode() const { return _keyCode; }
    bool isPressed() const { return _isPressed; }

protected:
    KeyCode _keyCode;
    bool _isPressed;
};
} // namespace kite
