// The touch event: one phase of up to fifteen touches, dispatched by the GL view.
#pragma once

#include "kite/core/events/Event.h"

#include <vector>

namespace kite
{
class Touch;

class EventTouch : public Event
{
public:
    static constexpr int MAX_TOUCHES = 15;

    enum class EventCode : int32_t
    {
        BEGAN = 0,
        MOVED = 1,
        ENDED = 2,
        CANCELLED = 3,
    };

    EventTouch();

    EventCode getEventCode() const { return _eventCode; }
    void setEventCode(EventCode eventCode) { _eventCode = eventCode; }
    // The event does not retain its touches.
    const std::vector<Touch*>& getTouches() const { return _touches; }
    void setTouches(const std::vector<Touch*>& touches) { _touches = touches; }
    void addTouch(Touch* touch) { _touches.push_back(touch); }

protected:
    EventCode _eventCode = EventCode::BEGAN;
    std::vector<Touch*> _touches;
};
} // namespace kite
