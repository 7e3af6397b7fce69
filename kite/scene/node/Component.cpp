// kite::Component: the empty base behaviour. Its life-cycle operations exist for an installed
// script engine, and none is ever installed here.
#include "kite/scene/node/Component.h"

#include "kite/core/ScriptEngineManager.h"

#include <new>

namespace kite
{
Component::Component()
{
    _scriptType = ScriptEngineManager::getInstance()->hasScriptEngine() ? 1 : 0;
}

Component::~Component() = default;

Component* Component::create()
{
    auto* component = new (std::nothrow) Component();
    if (component && component->init())
    {
        component->autorelease();
        return component;
    }
    delete component;
    return nullptr;
}

bool Component::init()
{
    return true;
}

void Component::setEnabled(bool enabled)
{
    _enabled = enabled;
}

void Component::setName(const std::string& name)
{
    _name = name;
}

void Component::setOwner(Node* owner)
{
    _owner = owner;
}

void Component::update(float /*delta*/) {}

bool Component::acceptOpaqueData(void* /*data*/)
{
    return true;
}

void Component::onEnter() {}

void Component::onExit() {}

void Component::onAdd() {}

void Component::onRemove() {}
} // namespace kite
