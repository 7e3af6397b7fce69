// The instant actions.
#include "kite/scene/actions/ActionInstant.h"

#include "kite/scene/node/Node.h"

#include <new>

namespace kite
{
// ActionInstant

bool ActionInstant::isDone() const
{
    return _done;
}

// The whole effect happens in one update at progress 1. The update of a concrete action sets
// _done; this base only clears it.
void ActionInstant::step(float /*dt*/)
{
    update(1.0f);
}

void ActionInstant::startWithTarget(Node* target)
{
    FiniteTimeAction::startWithTarget(target);
    // Cleared at each start so that a restarted action, such as one inside a repeated sequence,
    // acts again.
    _done = false;
}

// CallFunc

CallFunc* CallFunc::create(const std::function<void()>& function)
{
    auto* action = new (std::nothrow) CallFunc();
    if (action && action->initWithFunction(function))
    {
        action->autorelease();
        return action;
    }
    delete action;
    return nullptr;
}

CallFunc::~CallFunc()
{
    if (_selectorTarget)
    {
        _selectorTarget->release();
    }
}

bool CallFunc::initWithFunction(const std::function<void()>& function)
{
    _function = function;
    return true;
}

bool CallFunc::initWithTarget(Ref* selectorTarget)
{
    if (selectorTarget)
    {
        // The new target is retained before the old one is released, so passing the object already
        // held cannot destroy it in between.
        selectorTarget->retain();
    }
    if (_selectorTarget)
    {
        _selectorTarget->release();
    }
    _selectorTarget = selectorTarget;
    return true;
}

CallFunc* CallFunc::clone() const
{
    auto* action = new (std::nothrow) CallFunc();
    if (action == nullptr)
    {
        return nullptr;
    }
    if (_selectorTarget)
    {
        action->initWithTarget(_selectorTarget);
        action->_callFunc = _callFunc;
    }
    if (_function)
    {
        action->initWithFunction(_function);
    }
    action->autorelease();
    return action;
}

CallFunc* CallFunc::reverse() const
{
    // Calling a function has no direction, so the reverse is a plain copy.
    return clone();
}

void CallFunc::update(float /*t*/)
{
    _done = true;
    execute();
}

void CallFunc::execute()
{
    // The member function wins over the std::function when both are set; with neither, the action
    // completes without calling anything.
    if (_callFunc && _selectorTarget)
    {
        (_selectorTarget->*_callFunc)();
    }
    else if (_function)
    {
        _function();
    }
}

// RemoveSelf

RemoveSelf* RemoveSelf::create(bool cleanup)
{
    auto* action = new (std::nothrow) RemoveSelf();
    if (action)
    {
        action->_cleanup = cleanup;
        action->autorelease();
    }
    return action;
}

RemoveSelf* RemoveSelf::clone() const
{
    return RemoveSelf::create(_cleanup);
}

RemoveSelf* RemoveSelf::reverse() const
{
    return RemoveSelf::create(_cleanup);
}

void RemoveSelf::update(float /*t*/)
{
    // Marked done first: nothing here touches the action once the removal call has run.
    _done = true;
    if (_target)
    {
        _target->removeFromParentAndCleanup(_cleanup);
    }
}
} // namespace kite
