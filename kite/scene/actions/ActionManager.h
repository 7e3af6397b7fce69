// kite::ActionManager, the director's owner of every running action: per target node, the list of
// that node's actions, stepped every frame before any other per-frame update, paused and resumed
// with the node, and removed when done.
#pragma once

#include "kite/core/base/Ref.h"
#include "kite/core/base/RefVector.h"

#include <cstdint>

namespace kite
{
class Action;
class Node;
struct ActionTargetEntry;

class ActionManager : public Ref
{
public:
    ActionManager() = default;
    ~ActionManager() override;

    // Starts the action on the target at once. A new target entry starts paused when asked; an
    // existing entry keeps its paused state. Null actions and targets are ignored.
    virtual void addAction(Action* action, Node* target, bool paused);
    virtual void removeAllActions();
    // Releases the target's actions without stopping them.
    virtual void removeAllActionsFromTarget(Node* target);
    virtual void removeAction(Action* action);
    // The first of the target's actions with the tag.
    virtual void removeActionByTag(int tag, Node* target);
    virtual void removeAllActionsByTag(int tag, Node* target);
    // Every action of the target whose flags share a bit with these.
    virtual void removeActionsByFlags(uint32_t flags, Node* target);
    virtual Action* getActionByTag(int tag, const Node* target) const;
    virtual ssize_t countActionsOfTarget(const Node* target) const;
    virtual ssize_t countAllActions() const;
    virtual ssize_t countActionsOfTargetByTag(const Node* target, int tag) const;
    virtual void pauseTarget(Node* target);
    virtual void resumeTarget(Node* target);
    // Pauses every entry that is running and answers their targets.
    virtual RefVector<Node*> pauseAllRunningActions();
    virtual void resumeTargets(const RefVector<Node*>& targets);
    // Steps every action of every entry that is not paused, in the order entries were made.
    virtual void update(float dt);

    ActionManager(const ActionManager&) = delete;
    ActionManager& operator=(const ActionManager&) = delete;

private:
    ActionTargetEntry* findEntry(const Node* target) const;
    // Answers whether the entry was deleted.
    bool removeActionAtIndex(int64_t index, ActionTargetEntry* entry);
    // Removes every action started on the target that `matches`, in order.
    template <class Matches> void removeActionsWhere(Node* target, Matches matches);
    void deleteTargetEntry(ActionTargetEntry* entry);

    ActionTargetEntry* _targets = nullptr;
    ActionTargetEntry* _currentTarget = nullptr;
    bool _currentTargetSalvaged = false;
    // The entry the update goes on with; moved along when that entry is deleted meanwhile.
    ActionTargetEntry* _nextTarget = nullptr;
};
} // namespace kite
