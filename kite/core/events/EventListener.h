// The base of every event listener: its id, priority, node binding and general callback.
#pragma once

#include "kite/core/base/Ref.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kite
{
class Event;
class Node;

class EventListener : public Ref
{
public:
    enum class Type : int32_t
    {
        UNKNOWN = 0,
        TOUCH_ONE_BY_ONE = 1,
        TOUCH_ALL_AT_ONCE = 2,
        KEYBOARD = 3,
        MOUSE = 4,
        ACCELERATION = 5,
        FOCUS = 6,
        GAME_CONTROLLER = 7,
        CUSTOM = 8,
    };

    using ListenerID = std::string;

    // Whether the listener has what it needs to be registered.
    virtual bool checkAvailable();
    // A new, unregistered listener of the same kind with copies of the callbacks.
    virtual EventListener* clone() = 0;

    void setEnabled(bool enabled) { _isEnabled = enabled; }
    bool isEnabled() const { return _isEnabled; }

    // The dispatcher manages these.
    void setPaused(bool paused) { _paused = paused; }
    bool isPaused() const { return _paused; }
    void setRegistered(bool registered) { _isRegistered = registered; }
    bool isRegistered() const { return _isRegistered; }
    Type getType() const { return _type; }
    const ListenerID& getListenerID() const { return _listenerID; }
    void setFixedPriority(int fixedPriority) { _fixedPriority = fixedPriority; }
    int getFixedPriority() const { return _fixedPriority; }
    void setAssociatedNode(Node* node) { _node = node; }
    Node* getAssociatedNode() const { return _node; }
    const std::function<void(Event*)>& getOnEvent() const { return _onEvent; }

protected:
    EventListener() = default;
    ~EventListener() override = default;
    bool init(Type type, const ListenerID& listenerID, const std::function<void(Event*)>& callback);

    std::function<void(Event*)> _onEvent;
    Type _type = Type::UNKNOWN;
    ListenerID _listenerID;
    bool _isRegistered = false;
    int _fixedPriority = 0;
    Node* _node = nullptr;
    bool _paused = false;
    bool _isEnabled = true;
};
} // namespace kite
