// kite::ActionManager: a uthash table of per-node entries in insertion order, each with a RefArray
// of actions; removal mid-update is made safe by salvage flags, not copies, so frames allocate nothing.
#include "kite/scene/actions/ActionManager.h"

#include "kite/core/base/RefArray.h"
#include "kite/scene/actions/Action.h"
#include "kite/scene/node/Node.h"

#include <cstdint>
#include <cstdlib>
#include <uthash.h>

namespace kite
{
struct ActionTargetEntry
{
    RefArray* actions;
    Node* target;
    int64_t actionIndex;
    Action* currentAction;
    bool currentActionSalvaged;
    bool paused;
    UT_hash_handle hh;
};

namespace
{
Action* actionAt(const RefArray* actions, int64_t index)
{
    return static_cast<Action*>(actions->items[index]);
}

ActionTargetEntry* nextEntry(const ActionTargetEntry* entry)
{
    return entry ? static_cast<ActionTargetEntry*>(entry->hh.next) : nullptr;
}

// With thousands of moving nodes, the walk over the entries is a chain of cache misses: entry, action
// list, its slots, the action, the node's position. Before stepping an entry, each link is asked for as many
// entries ahead as it lies deep, so by the time an entry is stepped all of it has arrived. An action's
// parts are made just before it, so the lines below it are asked for too.
__attribute__((always_inline)) inline void prefetchEntriesAfter(const ActionTargetEntry* entry)
{
    const ActionTargetEntry* first = nextEntry(entry);
    if (first == nullptr)
    {
        return;
    }
    if (first->actions->count > 0)
    {
        const auto action = reinterpret_cast<uintptr_t>(first->actions->items[0]);
        for (uintptr_t line = action - 448; line < action + 128; line += 64)
        {
            __builtin_prefetch(reinterpret_cast<const void*>(line));
        }
    }
    Node::prefetchTransformFields(first->target);
    const ActionTargetEntry* second = nextEntry(first);
    if (second == nullptr)
    {
        return;
    }
    __builtin_prefetch(second->actions->items);
    const ActionTargetEntry* third = nextEntry(second);
    if (third == nullptr)
    {
        return;
    }
    __builtin_prefetch(third->actions);
    const ActionTargetEntry* fourth = nextEntry(third);
    if (fourth != nullptr)
    {
        __builtin_prefetch(fourth);
        __builtin_prefetch(reinterpret_cast<const char*>(fourth) + sizeof(ActionTargetEntry) - 1);
    }
}
} // namespace

ActionManager::~ActionManager()
{
    removeAllActions();
}

ActionTargetEntry* ActionManager::findEntry(const Node* target) const
{
    ActionTargetEntry* entry = nullptr;
    HASH_FIND_PTR(_targets, &target, entry);
    return entry;
}

void ActionManager::addAction(Action* action, Node* target, bool paused)
{
    if (action == nullptr || target == nullptr)
    {
        return;
    }
    ActionTargetEntry* entry = findEntry(target);
    if (entry == nullptr)
    {
        entry = static_cast<ActionTargetEntry*>(std::calloc(1, sizeof(ActionTargetEntry)));
        RefArray* actions = entry ? refArrayCreate(4) : nullptr;
        if (actions == nullptr)
        {
            std::free(entry);
            return;
        }
        entry->actions = actions;
        entry->paused = paused;
        target->retain();
        entry->target = target;
        HASH_ADD_PTR(_targets, target, entry);
    }
    else if (entry->actions->count == entry->actions->capacity)
    {
        refArrayDoubleCapacity(entry->actions);
    }
    refArrayAppend(entry->actions, action);
    action->startWithTarget(target);
}

void ActionManager::deleteTargetEntry(ActionTargetEntry* entry)
{
    if (entry == _nextTarget)
    {
        _nextTarget = static_cast<ActionTargetEntry*>(entry->hh.next);
    }
    // Out of the table first: releasing the actions or the node below can run destructors that
    // come back here, and they must not find the entry again.
    HASH_DEL(_targets, entry);
    RefArray* actions = entry->actions;
    Node* target = entry->target;
    std::free(entry);
    refArrayFree(&actions);
    // Can delete the node.
    target->release();
}

bool ActionManager::removeActionAtIndex(int64_t index, ActionTargetEntry* entry)
{
    Action* action = actionAt(entry->actions, index);
    if (action == entry->currentAction && !entry->currentActionSalvaged)
    {
        // Being stepped right now: keep it alive until its step returns.
        entry->currentAction->retain();
        entry->currentActionSalvaged = true;
    }
    refArrayRemoveAt(entry->actions, index, false);
    // The update loop increments the index next: step back so no action is skipped.
    if (entry->actionIndex >= index)
    {
        entry->actionIndex--;
    }
    bool deleted = false;
    if (entry->actions->count == 0)
    {
        if (_currentTarget == entry)
        {
            _currentTargetSalvaged = true;
        }
        else
        {
            deleteTargetEntry(entry);
            deleted = true;
        }
    }
    action->release();
    return deleted;
}

void ActionManager::removeAllActions()
{
    // The targets are held while their entries go, so no node dies halfway through the walk.
    RefVector<Node*> targets;
    for (ActionTargetEntry* entry = _targets; entry != nullptr;
         entry = static_cast<ActionTargetEntry*>(entry->hh.next))
    {
        targets.pushBack(entry->target);
    }
    for (Node* target : targets)
    {
        removeAllActionsFromTarget(target);
    }
}

void ActionManager::removeAllActionsFromTarget(Node* target)
{
    if (target == nullptr)
    {
        return;
    }
    ActionTargetEntry* entry = findEntry(target);
    if (entry == nullptr)
    {
        return;
    }
    if (entry->currentAction && !entry->currentActionSalvaged &&
        refArrayContains(entry->actions, entry->currentAction))
    {
        entry->currentAction->retain();
        entry->currentActionSalvaged = true;
    }
    refArrayRemoveAll(entry->actions);
    if (_currentTarget == entry)
    {
        _currentTargetSalvaged = true;
    }
    else
    {
        deleteTargetEntry(entry);
    }
}

void ActionManager::removeAction(Action* action)
{
    if (action == nullptr)
    {
        return;
    }
    ActionTargetEntry* entry = findEntry(action->getStartTarget());
    if (entry == nullptr)
    {
        return;
    }
    const ssize_t index = refArrayIndexOf(entry->actions, action);
    if (index != -1)
    {
        removeActionAtIndex(index, entry);
    }
}

void ActionManager::removeActionByTag(int tag, Node* target)
{
    ActionTargetEntry* entry = findEntry(target);
    if (entry == nullptr)
    {
        return;
    }
    for (int64_t i = 0; i < entry->actions->count; ++i)
    {
        Action* action = actionAt(entry->actions, i);
        if (action->getTag() == tag && action->getStartTarget() == target)
        {
            removeActionAtIndex(i, entry);
            break;
        }
    }
}

template <class Matches> void ActionManager::removeActionsWhere(Node* target, Matches matches)
{
    ActionTargetEntry* entry = findEntry(target);
    if (entry == nullptr)
    {
        return;
    }
    int64_t limit = entry->actions->count;
    for (int64_t i = 0; i < limit;)
    {
        Action* action = actionAt(entry->actions, i);
        if (matches(action) && action->getStartTarget() == target)
        {
            if (removeActionAtIndex(i, entry))
            {
                return;
            }
            --limit;
        }
        else
        {
            ++i;
        }
    }
}

void ActionManager::removeAllActionsByTag(int tag, Node* target)
{
    removeActionsWhere(target, [tag](const Action* action) { return action->getTag() == tag; });
}

void ActionManager::removeActionsByFlags(uint32_t flags, Node* target)
{
    if (flags == 0)
    {
        return;
    }
    removeActionsWhere(target, [flags](const Action* action) { return (action->getFlags() & flags) != 0; });
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const
{
    ActionTargetEntry* entry = findEntry(target);
    if (entry == nullptr)
    {
        return nullptr;
    }
    for (int64_t i = 0; i < entry->actions->count; ++i)
    {
        Action* action = actionAt(entry->actions, i);
        if (action->getTag() == tag)
        {
            return action;
        }
    }
    return nullptr;
}

ssize_t ActionManager::countActionsOfTarget(const Node* target) const
{
    ActionTargetEntry* entry = findEntry(target);
    return entry ? static_cast<ssize_t>(entry->actions->count) : 0;
}

ssize_t ActionManager::countAllActions() const
{
    ssize_t count = 0;
    for (ActionTargetEntry* entry = _targets; entry != nullptr;
         entry = static_cast<ActionTargetEntry*>(entry->hh.next))
    {
        count += static_cast<ssize_t>(entry->actions->count);
    }
    return count;
}

ssize_t ActionManager::countActionsOfTargetByTag(const Node* target, int tag) const
{
    ActionTargetEntry* entry = findEntry(target);
    if (entry == nullptr)
    {
        return 0;
    }
    ssize_t count = 0;
    for (int64_t i = 0; i < entry->actions->count; ++i)
    {
        if (actionAt(entry->actions, i)->getTag() == tag)
        {
            ++count;
        }
    }
    return count;
}

void ActionManager::pauseTarget(Node* target)
{
    if (ActionTargetEntry* entry = findEntry(target))
    {
        entry->paused = true;
    }
}

void ActionManager::resumeTarget(Node* target)
{
    if (ActionTargetEntry* entry = findEntry(target))
    {
        entry->paused = false;
    }
}

RefVector<Node*> ActionManager::pauseAllRunningActions()
{
    RefVector<Node*> paused;
    for (ActionTargetEntry* entry = _targets; entry != nullptr;
         entry = static_cast<ActionTargetEntry*>(entry->hh.next))
    {
        if (!entry->paused)
        {
            entry->paused = true;
            paused.pushBack(entry->target);
        }
    }
    return paused;
}

void ActionManager::resumeTargets(const RefVector<Node*>& targets)
{
    for (Node* target : targets)
    {
        resumeTarget(target);
    }
}

void ActionManager::update(float dt)
{
    for (ActionTargetEntry* entry = _targets; entry != nullptr; entry = _nextTarget)
    {
        _currentTarget = entry;
        _currentTargetSalvaged = false;
        prefetchEntriesAfter(entry);

        if (!entry->paused)
        {
            // The count is read again on every pass: actions added meanwhile run this frame.
            for (entry->actionIndex = 0; entry->actionIndex < entry->actions->count; ++entry->actionIndex)
            {
                entry->currentAction = actionAt(entry->actions, entry->actionIndex);
                if (entry->currentAction == nullptr)
                {
                    continue;
                }
                entry->currentActionSalvaged = false;
                entry->currentAction->step(dt);

                if (entry->currentActionSalvaged)
                {
                    // Removed during its own step: drop the reference that kept it alive.
                    entry->currentAction->release();
                }
                else if (entry->currentAction->isDone())
                {
                    entry->currentAction->stop();
                    Action* done = entry->currentAction;
                    entry->currentAction = nullptr;
                    removeAction(done);
                }
                entry->currentAction = nullptr;
            }
        }

        // The successor is read only now: the steps above may have deleted entries.
        _nextTarget = static_cast<ActionTargetEntry*>(entry->hh.next);
        const bool emptied = _currentTargetSalvaged && entry->actions->count == 0;
        // An entry holding the only reference to its node: the node left the tree and everybody
        // else let go of it, so it and its actions go now.
        const bool orphaned = entry->target->getReferenceCount() == 1;
        _currentTarget = nullptr;
        if (emptied || orphaned)
        {
            deleteTargetEntry(entry);
        }
    }
    _currentTarget = nullptr;
    _nextTarget = nullptr;
}
} // namespace kite
