// Constructors of the event kinds that need more than their header.
#include "kite/core/events/EventCustom.h"
#include "kite/core/events/EventTouch.h"

namespace kite
{
EventCustom::EventCustom(const std::string& eventName) : Event(Type::CUSTOM), _eventName(eventName) {}

EventTouch::EventTouch() : Event(Type::TOUCH)
{
    _touches.reserve(MAX_TOUCHES);
}
} // namespace kite
