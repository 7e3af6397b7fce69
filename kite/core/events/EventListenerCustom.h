// The listener of one named custom event.
#pragma once

#include "kite/core/events/EventListener.h"

namespace kite
{
// Listens for one custom event by name: the name given to create() becomes the listener id, and
// the callback receives the event already cast.
class EventCustom;

class EventListenerCustom : public EventListener
{
public:
    static EventListenerCustom* create(const std::string& eventName,
                                       const std::function<void(EventCustom*)>& callback);

    bool checkAvailable() override;
    EventListenerCustom* clone() override;

    EventListenerCustom() = default;
    bool init(const ListenerID& listenerId, const std::function<void(EventCustom*)>& callback);

protected:
    // Kept apart from _onEvent so that clone can build a fresh wrapper around it.
    std::function<void(EventCustom*)> _onCustomEvent;
};
} // namespace kite
