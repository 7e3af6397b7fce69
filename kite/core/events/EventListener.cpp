// The listener base and its five kinds: their ids, wrappers around the user callbacks and clones.
#include "kite/core/events/EventListener.h"

#include "kite/core/events/EventAcceleration.h"
#include "kite/core/events/EventCustom.h"
#include "kite/core/events/EventKeyboard.h"
#include "kite/core/events/EventListenerAcceleration.h"
#include "kite/core/events/EventListenerCustom.h"
#include "kite/core/events/EventListenerKeyboard.h"
#include "kite/core/events/EventListenerTouch.h"
#include "kite/core/events/Touch.h"

#include <algorithm>
#include <new>

namespace kite
{
// Builds the five kinds of event listener. Each create() goes through makeListener, which
// allocates the object, runs that kind's init and returns it autoreleased. The init passes the
// base a type, an id and a general callback: custom, keyboard and acceleration listeners pass a
// wrapper that casts the event and forwards it to the user's callback, while the two touch kinds
// pass null and only carry their public callbacks. One-by-one touch listeners also keep a retained
// list of claimed touches.
const std::string EventListenerTouchOneByOne::LISTENER_ID = "__kt_touch_one_by_one";
const std::string EventListenerTouchAllAtOnce::LISTENER_ID = "__kt_touch_all_at_once";
const std::string EventListenerKeyboard::LISTENER_ID = "__kt_keyboard";
const std::string EventListenerAcceleration::LISTENER_ID = "__kt_acceleration";

namespace
{
// The engine's factory shape: allocate without throwing, init, autorelease; null on failure.
template <class T, class... Args> T* makeListener(Args&&... args)
{
    T* listener = new (std::nothrow) T();
    if (listener && listener->init(std::forward<Args>(args)...))
    {
        listener->autorelease();
        return listener;
    }
    // Reached when the allocation failed or init refused. Deleting null does nothing, and an
    // object that was not autoreleased yet has no other owner to free it.
    delete listener;
    return nullptr;
}
} // namespace

// Resets the shared flags to enabled, not paused and not registered; the fixed priority and the
// node are left as they were.
bool EventListener::init(Type type, const ListenerID& listenerID, const std::function<void(Event*)>& callback)
{
    _onEvent = callback;
    _type = type;
    _listenerID = listenerID;
    _isRegistered = false;
    _paused = false;
    _isEnabled = true;
    return true;
}

// Asks only for the general callback. The touch kinds pass null for it, so their overrides must
// not call this one.
bool EventListener::checkAvailable()
{
    return _onEvent != nullptr;
}

// Custom

EventListenerCustom* EventListenerCustom::create(const std::string& eventName,
                                                 const std::function<void(EventCustom*)>& callback)
{
    return makeListener<EventListenerCustom>(eventName, callback);
}

bool EventListenerCustom::init(const ListenerID& listenerId,
                               const std::function<void(EventCustom*)>& callback)
{
    _onCustomEvent = callback;
    // The wrapper captures this and reads _onCustomEvent when an event arrives, so it belongs to
    // this one object and must not be copied into another listener.
    auto listener = [this](Event* event)
    {
        if (_onCustomEvent)
        {
            // The cast is unchecked: an event sent to this listener must really be an EventCustom.
            _onCustomEvent(static_cast<EventCustom*>(event));
        }
    };
    return EventListener::init(Type::CUSTOM, listenerId, listener);
}

// init sets the wrapper even for an empty callback, so the base test alone would pass; the user's
// callback has to be tested too.
bool EventListenerCustom::checkAvailable()
{
    return EventListener::checkAvailable() && _onCustomEvent != nullptr;
}

// Runs init again instead of copying _onEvent, whose lambda would still point at the source
// listener. Only the name and the callback carry over; priority, node and enabled state start from
// their defaults.
EventListenerCustom* EventListenerCustom::clone()
{
    return makeListener<EventListenerCustom>(_listenerID, _onCustomEvent);
}

// Touch, one by one

EventListenerTouchOneByOne::~EventListenerTouchOneByOne()
{
    releaseClaimedTouches();
}

EventListenerTouchOneByOne* EventListenerTouchOneByOne::create()
{
    return makeListener<EventListenerTouchOneByOne>();
}

bool EventListenerTouchOneByOne::init()
{
    return EventListener::init(Type::TOUCH_ONE_BY_ONE, LISTENER_ID, nullptr);
}

// Began is the one required callback; moved, ended and cancelled may be empty.
bool EventListenerTouchOneByOne::checkAvailable()
{
    return onTouchBegan != nullptr;
}

EventListenerTouchOneByOne* EventListenerTouchOneByOne::clone()
{
    auto* listener = makeListener<EventListenerTouchOneByOne>();
    if (listener)
    {
        listener->onTouchBegan = onTouchBegan;
        listener->onTouchMoved = onTouchMoved;
        listener->onTouchEnded = onTouchEnded;
        listener->onTouchCancelled = onTouchCancelled;
        // Each copied claim takes its own retain through claimTouch, so source and clone can
        // release theirs independently.
        for (Touch* touch : _claimedTouches)
        {
            listener->claimTouch(touch);
        }
        listener->_needSwallow = _needSwallow;
    }
    return listener;
}

// Duplicates are not filtered: a touch claimed twice is stored and retained twice, and one
// unclaimTouch undoes only one of the two. The touch must not be null.
void EventListenerTouchOneByOne::claimTouch(Touch* touch)
{
    touch->retain();
    _claimedTouches.push_back(touch);
}

bool EventListenerTouchOneByOne::isClaimed(const Touch* touch) const
{
    return std::find(_claimedTouches.begin(), _claimedTouches.end(), touch) != _claimedTouches.end();
}

void EventListenerTouchOneByOne::unclaimTouch(Touch* touch)
{
    auto it = std::find(_claimedTouches.begin(), _claimedTouches.end(), touch);
    if (it != _claimedTouches.end())
    {
        // Erased before the release, which may destroy the touch, so the list does not hold a dead
        // pointer in between.
        _claimedTouches.erase(it);
        touch->release();
    }
}

void EventListenerTouchOneByOne::releaseClaimedTouches()
{
    // The member list is emptied before the first release, so code that runs during a release sees
    // no claims and cannot disturb this loop.
    std::vector<Touch*> claimed;
    claimed.swap(_claimedTouches);
    for (Touch* touch : claimed)
    {
        touch->release();
    }
}

// Touch, all at once

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::create()
{
    return makeListener<EventListenerTouchAllAtOnce>();
}

bool EventListenerTouchAllAtOnce::init()
{
    return EventListener::init(Type::TOUCH_ALL_AT_ONCE, LISTENER_ID, nullptr);
}

bool EventListenerTouchAllAtOnce::checkAvailable()
{
    return onTouchesBegan || onTouchesMoved || onTouchesEnded || onTouchesCancelled;
}

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::clone()
{
    auto* listener = makeListener<EventListenerTouchAllAtOnce>();
    if (listener)
    {
        listener->onTouchesBegan = onTouchesBegan;
        listener->onTouchesMoved = onTouchesMoved;
        listener->onTouchesEnded = onTouchesEnded;
        listener->onTouchesCancelled = onTouchesCancelled;
    }
    return listener;
}

// Keyboard

EventListenerKeyboard* EventListenerKeyboard::create()
{
    return makeListener<EventListenerKeyboard>();
}

bool EventListenerKeyboard::init()
{
    // Both callbacks are read when the event arrives, so they may be assigned after create(). A
    // press without onKeyPressed, or a release without onKeyReleased, is dropped.
    auto listener = [this](Event* event)
    {
        auto* keyboardEvent = static_cast<EventKeyboard*>(event);
        if (keyboardEvent->isPressed())
        {
            if (onKeyPressed)
            {
                onKeyPressed(keyboardEvent->getKeyCode(), event);
            }
        }
        else if (onKeyReleased)
        {
            onKeyReleased(keyboardEvent->getKeyCode(), event);
        }
    };
    return EventListener::init(Type::KEYBOARD, LISTENER_ID, listener);
}

// Looks at the user's callbacks, because the wrapper set by init would satisfy the base test even
// with both of them empty.
bool EventListenerKeyboard::checkAvailable()
{
    return onKeyPressed || onKeyReleased;
}

EventListenerKeyboard* EventListenerKeyboard::clone()
{
    auto* listener = makeListener<EventListenerKeyboard>();
    if (listener)
    {
        listener->onKeyPressed = onKeyPressed;
        listener->onKeyReleased = onKeyReleased;
    }
    return listener;
}

// Acceleration

EventListenerAcceleration*
EventListenerAcceleration::create(const std::function<void(Acceleration*, Event*)>& callback)
{
    return makeListener<EventListenerAcceleration>(callback);
}

bool EventListenerAcceleration::init(const std::function<void(Acceleration*, Event*)>& callback)
{
    auto listener = [this](Event* event)
    {
        auto* accEvent = static_cast<EventAcceleration*>(event);
        onAccelerationEvent(accEvent->getAccelerationPtr(), event);
    };
    if (EventListener::init(Type::ACCELERATION, LISTENER_ID, listener))
    {
        // Storing it after the wrapper was built is fine, since the wrapper reads this member only
        // when an event arrives.
        onAccelerationEvent = callback;
        return true;
    }
    return false;
}

// Refused without a callback, like the other kinds: its wrapper calls it unconditionally.
bool EventListenerAcceleration::checkAvailable()
{
    return onAccelerationEvent != nullptr;
}

EventListenerAcceleration* EventListenerAcceleration::clone()
{
    return makeListener<EventListenerAcceleration>(onAccelerationEvent);
}
} // namespace kite
