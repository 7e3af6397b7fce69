// The ease base and the ease-out.
#include "kite/scene/actions/ActionEase.h"

#include "kite/core/Log.h"
#include "kite/scene/actions/TweenFunction.h"

#include <new>

namespace kite
{
ActionEase::~ActionEase()
{
    if (_inner)
    {
        _inner->release();
    }
}

// The ease takes over the inner action's duration, so its progress maps one to one onto the inner
// action, and it holds a reference that the destructor gives up. A null action makes init fail,
// which create turns into a null result.
bool ActionEase::initWithAction(ActionInterval* action)
{
    if (action == nullptr)
    {
        return false;
    }
    initWithDuration(action->getDuration());
    action->retain();
    _inner = action;
    return true;
}

ActionEase* ActionEase::clone() const
{
    return nullptr;
}

ActionEase* ActionEase::reverse() const
{
    return nullptr;
}

void ActionEase::startWithTarget(Node* target)
{
    if (target == nullptr || _inner == nullptr)
    {
        log("ActionEase::startWithTarget error: target or _inner is nullptr!");
        return;
    }
    ActionInterval::startWithTarget(target);
    _inner->startWithTarget(target);
}

void ActionEase::stop()
{
    if (_inner)
    {
        _inner->stop();
    }
    ActionInterval::stop();
}

void ActionEase::update(float t)
{
    // The inner action is driven through update, not step, so its own elapsed time stays where
    // startWithTarget left it and the ease's timing is the one that counts.
    _inner->update(t);
}

ActionInterval* ActionEase::getInnerAction()
{
    return _inner;
}

EaseOut* EaseOut::create(ActionInterval* action, float rate)
{
    auto* ease = new (std::nothrow) EaseOut();
    if (ease && ease->initWithAction(action))
    {
        ease->_rate = rate;
        ease->autorelease();
        return ease;
    }
    delete ease;
    return nullptr;
}

EaseOut* EaseOut::clone() const
{
    return _inner ? EaseOut::create(_inner->clone(), _rate) : nullptr;
}

EaseOut* EaseOut::reverse() const
{
    // The rate is inverted along with the inner action, so rate 2 becomes 0.5. An inner action
    // that returns null from reverse makes create return null as well.
    return _inner ? EaseOut::create(_inner->reverse(), 1.0f / _rate) : nullptr;
}

void EaseOut::update(float t)
{
    _inner->update(tweenEaseOut(t, _rate));
}
} // namespace kite
