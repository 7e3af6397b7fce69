// The accelerometer sample and the event that carries a copy of it.
#pragma once

#include "kite/core/events/Event.h"

namespace kite
{
// Carries one accelerometer sample through the dispatcher; the event stores its own copy, so the
// pointer it hands out is valid only while the event lives.
class Acceleration : public Ref
{
public:
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double timestamp = 0.0;

    Acceleration() = default;
    // Copies the readings but starts a fresh Ref base, since references to the other object do not
    // count for this one.
    Acceleration(const Acceleration& other)
        : Ref(), x(other.x), y(other.y), z(other.z), timestamp(other.timestamp)
    {
    }
    Acceleration& operator=(const Acceleration& other)
    {
        x = other.x;
        y = other.y;
        z = other.z;
        timestamp = other.timestamp;
        return *this;
    }
};

class EventAcceleration : public Event
{
public:
    explicit EventAcceleration(const Acceleration& acc) : Event(Type::ACCELERATION), _acc(acc) {}

    const Acceleration& getAcceleration() const { return _acc; }
    Acceleration* getAccelerationPtr() { return &_acc; }

protected:
    Acceleration _acc;
};
} // namespace kite
