// kite::ComponentContainer, a node's components filed by name. Created with the node's first
// component and owned by the node.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace kite
{
class Component;
class Node;

class ComponentContainer
{
public:
    explicit ComponentContainer(Node* owner);
    ~ComponentContainer();

    ComponentContainer(const ComponentContainer&) = delete;
    ComponentContainer& operator=(const ComponentContainer&) = delete;

    Component* get(const std::string& name) const;
    // False, changing nothing, when a component of the same name is already there.
    bool add(Component* component);
    bool remove(const std::string& name);
    bool removeComponent(Component* component);
    // Detaches and releases every component, then stops the owner's per-frame update.
    void removeAll();
    // Every component's update, with the owner kept alive throughout.
    void visit(float delta);
    void onEnter();
    void onExit();

    bool isEmpty() const { return _components.empty(); }

private:
    // Runs the operation on a retained snapshot of the components: an operation may add or remove
    // components. Components removed meanwhile are skipped.
    template <class Operation> void forEachComponent(Operation operation);

    std::unordered_map<std::string, Component*> _components;
    Node* _owner;
    // Reused between calls so a frame's visit allocates nothing.
    std::vector<Component*> _snapshot;
    int _walking = 0;
};
} // namespace kite
