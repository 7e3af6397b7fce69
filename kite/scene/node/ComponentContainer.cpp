// kite::ComponentContainer: filing, detaching and driving a node's components.
#include "kite/scene/node/ComponentContainer.h"

#include "kite/scene/node/Component.h"
#include "kite/scene/node/Node.h"

namespace kite
{
// Files components by name, holds one reference to each, and passes the node's enter, exit and
// per-frame update on to them. A component's owner pointer doubles as its membership mark: add
// sets it, removal clears it, and forEachComponent skips entries whose owner no longer matches.
// Callbacks may therefore change the container in the middle of a walk.
ComponentContainer::ComponentContainer(Node* owner) : _owner(owner)
{
    _components.max_load_factor(1.0f);
}

ComponentContainer::~ComponentContainer()
{
    // Teardown sends no onRemove; the owner is cleared so that a component still referenced
    // elsewhere does not point at this node.
    for (auto& entry : _components)
    {
        entry.second->setOwner(nullptr);
        entry.second->release();
    }
}

Component* ComponentContainer::get(const std::string& name) const
{
    auto found = _components.find(name);
    return found == _components.end() ? nullptr : found->second;
}

bool ComponentContainer::add(Component* component)
{
    if (component == nullptr || _components.count(component->getName()) != 0)
    {
        return false;
    }
    _components.emplace(component->getName(), component);
    component->retain();
    // Set before onAdd, so the callback can already reach the node.
    component->setOwner(_owner);
    component->onAdd();
    return true;
}

bool ComponentContainer::remove(const std::string& name)
{
    auto found = _components.find(name);
    if (found == _components.end())
    {
        return false;
    }
    Component* component = found->second;
    // Erased before onRemove, so the callback finds the name free while the owner is still set.
    // The name is not read after the lookup: removeComponent passes the component's own string,
    // which the release may destroy.
    _components.erase(found);
    component->onRemove();
    component->setOwner(nullptr);
    component->release();
    return true;
}

bool ComponentContainer::removeComponent(Component* component)
{
    return component != nullptr && remove(component->getName());
}

void ComponentContainer::removeAll()
{
    if (_components.empty())
    {
        return;
    }
    // Taken out first: a remove notification may come back into this container.
    std::unordered_map<std::string, Component*> components;
    components.swap(_components);
    for (auto& entry : components)
    {
        entry.second->onRemove();
        entry.second->setOwner(nullptr);
        entry.second->release();
    }
    _owner->unscheduleUpdate();
}

template <class Operation> void ComponentContainer::forEachComponent(Operation operation)
{
    // A walk started from inside another walk of this container takes a snapshot of its own.
    std::vector<Component*> nested;
    // Sharing _snapshot with an inner walk would clear the vector the outer loop is iterating.
    std::vector<Component*>& snapshot = _walking == 0 ? _snapshot : nested;
    ++_walking;
    snapshot.clear();
    for (auto& entry : _components)
    {
        // Keeps the component alive for the owner test below even if an earlier operation removed
        // it.
        entry.second->retain();
        snapshot.push_back(entry.second);
    }
    for (Component* component : snapshot)
    {
        if (component->getOwner() == _owner)
        {
            operation(component);
        }
    }
    for (Component* component : snapshot)
    {
        component->release();
    }
    snapshot.clear();
    --_walking;
}

void ComponentContainer::visit(float delta)
{
    if (_components.empty())
    {
        return;
    }
    // A component may take its owner out of the scene during its update.
    _owner->retain();
    forEachComponent([delta](Component* component) { component->update(delta); });
    // May destroy the owner and this container with it, so nothing may touch a member afterwards.
    _owner->release();
}

void ComponentContainer::onEnter()
{
    forEachComponent([](Component* component) { component->onEnter(); });
}

void ComponentContainer::onExit()
{
    forEachComponent([](Component* component) { component->onExit(); });
}
} // namespace kite
