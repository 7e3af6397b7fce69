// The keyboard listener: key presses and releases.
#pragma once

#include "kite/core/events/EventKeyboard.h"
#include "kite/core/events/EventListener.h"

namespace kite
{
// Delivers key presses and releases to two public callbacks that are set after create(); either
// one is enough for checkAvailable, and the wrapper reads them at each event.
class EventListenerKeyboard : public EventListener
{
public:
    static const std::string LISTENER_ID;

    static EventListenerKeyboard* create();

    EventListenerKeyboard* clone() override;
    bool checkAvailable() override;

    std::function<void(EventKeyboard::KeyCode, Event*)> onKeyPressed;
    std::function<void(EventKeyboard::KeyCode, Event*)> onKeyReleased;

    EventListenerKeyboard() = default;
    bool init();
};
} // namespace kite
