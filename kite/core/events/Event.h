// The base of every event that travels through the event dispatcher.
#pragma once

#include "kite/core/base/Ref.h"

#include <cstdint>

namespace kite
{
class Node;

class Event : public Ref
{
public:
    enum class Type : int32_t
    {
        TOUCH = 0,
        KEYBOARD = 1,
        ACCELERATION = 2,
        MOUSE = 3,
        FOCUS = 4,
        GAME_CONTROLLER = 5,
        CUSTOM = 6,
    };

    explicit Event(Type type) : _type(type) {}
    ~Event() override = default;

    Type getType() const { return _type; }
    // A listener that stops the event ends the current dispatch after its own callback.
    void stopPropagation() { _isStopped = true; }
    bool isStopped() const { return _isStopped; }
    void setStopped(bool stopped) { _isStopped = stopped; }
    // The node of the listener being called; null for listeners without a node.
    Node* getCurrentTarget() const { return _currentTarget; }
    void setCurrentTarget(Node* target) { _currentTarget = target; }

protected:
    Type _type;
    bool _isStopped = false;
    Node* _currentTarget = nullptr;
};
} // namespace kite
