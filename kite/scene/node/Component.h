// kite::Component, a named object attached to a node that follows the node's enter and exit and
// receives its per-frame update. The base does nothing; kinds derive from it.
#pragma once

#include "kite/core/base/Ref.h"

#include <string>

namespace kite
{
class Node;

class Component : public Ref
{
public:
    static Component* create();

    ~Component() override;

    virtual bool init();
    virtual void setEnabled(bool enabled);
    // The key under which the owner's container files the component.
    virtual void setName(const std::string& name);
    virtual void setOwner(Node* owner);
    virtual void update(float delta);
    virtual bool acceptOpaqueData(void* data);
    virtual void onEnter();
    virtual void onExit();
    virtual void onAdd();
    virtual void onRemove();

    bool isEnabled() const { return _enabled; }
    const std::string& getName() const { return _name; }
    Node* getOwner() const { return _owner; }

protected:
    Component();

    Node* _owner = nullptr;
    std::string _name;
    bool _enabled = true;
    int _scriptType = 0;
};
} // namespace kite
