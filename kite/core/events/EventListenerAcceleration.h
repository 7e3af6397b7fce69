// The accelerometer listener.
#pragma once

#include "kite/core/events/EventListener.h"

namespace kite
{
// Wraps one accelerometer callback as a listener: create() takes it up front, and checkAvailable
// refuses a listener whose callback is empty.
class Acceleration;

class EventListenerAcceleration : public EventListener
{
public:
    static const std::string LISTENER_ID;

    static EventListenerAcceleration* create(const std::function<void(Acceleration*, Event*)>& callback);

    EventListenerAcceleration* clone() override;
    bool checkAvailable() override;

    EventListenerAcceleration() = default;
    bool init(const std::function<void(Acceleration*, Event*)>& callback);

protected:
    // Set through init; the wrapper calls it without a null test.
    std::function<void(Acceleration*, Event*)> onAccelerationEvent;
};
} // namespace kite
