// A named event with an untyped payload; its name is the id of its listeners.
#pragma once

#include "kite/core/events/Event.h"

#include <string>

namespace kite
{
class EventCustom : public Event
{
public:
    explicit EventCustom(const std::string& eventName);

    void setUserData(void* data) { _userData = data; }
    void* getUserData() const { return _userData; }
    const std::string& getEventName() const { return _eventName; }

protected:
    void* _userData = nullptr;
    std::string _eventName;
};
} // namespace kite
