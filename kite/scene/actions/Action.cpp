// kite::Action and the empty extra action.
#include "kite/scene/actions/Action.h"

#include "kite/core/ScriptEngineManager.h"
#include "kite/core/base/Utils.h"

#include <new>

namespace kite
{
// Supplies the defaults that concrete actions override: a plain action is done at once, ignores
// step and update, and returns null from clone and reverse. startWithTarget records the node in
// both target fields, and stop clears just the current one. ExtraAction returns fresh autoreleased
// instances instead of null.
Action::Action()
{
    _scriptType = ScriptEngineManager::getInstance()->hasScriptEngine() ? 1 : 0;
}

Action::~Action() = default;

std::string Action::getDescription() const
{
    return formatString("<Action | Tag = %d", _tag);
}

Action* Action::clone() const
{
    return nullptr;
}

Action* Action::reverse() const
{
    return nullptr;
}

bool Action::isDone() const
{
    return true;
}

void Action::startWithTarget(Node* target)
{
    _startTarget = _target = target;
}

void Action::stop()
{
    _target = nullptr;
}

void Action::step(float /*dt*/) {}

void Action::update(float /*t*/) {}

ExtraAction* ExtraAction::create()
{
    auto* action = new (std::nothrow) ExtraAction();
    if (action)
    {
        action->autorelease();
    }
    return action;
}

ExtraAction* ExtraAction::clone() const
{
    return ExtraAction::create();
}

ExtraAction* ExtraAction::reverse() const
{
    // An action without effect is its own reverse, so a new instance is enough.
    return ExtraAction::create();
}

void ExtraAction::update(float /*t*/) {}

void ExtraAction::step(float /*dt*/) {}
} // namespace kite
