// The one registry of event listeners; delivers touches, custom events and the rest in priority
// order, with changes made during a dispatch deferred to its end.
#pragma once

#include "kite/core/events/EventListener.h"
#include "kite/core/base/Ref.h"

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace kite
{
class Event;
class EventTouch;
class EventCustom;
class EventListenerCustom;
class Node;

// Listeners are grouped by listener id, and those tied to a node are also indexed by that node.
// Both lookups hold raw pointers, so adding or removing a node-bound listener has to keep the two
// in step, or one of them is left with a dangling entry.
class EventDispatcher : public Ref
{
public:
    EventDispatcher();
    ~EventDispatcher() override;

    // The listener follows its node: ordered by the node's place in the scene graph, paused
    // while the node is not running.
    void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
    // Lower values come first; negative ones before every scene-graph listener. Not 0.
    void addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority);
    // Keep the returned pointer if the callback may have to go later: std::function objects can't
    // be compared with each other, so the listener itself is the handle for removeEventListener().
    EventListenerCustom* addCustomEventListener(const std::string& eventName,
                                                const std::function<void(EventCustom*)>& callback);

    void removeEventListener(EventListener* listener);
    void removeEventListenersForTarget(Node* target, bool recursive = false);
    void removeEventListenersForId(const EventListener::ListenerID& listenerId);
    void removeAllEventListeners();

    void pauseEventListenersForTarget(Node* target, bool recursive = false);
    void resumeEventListenersForTarget(Node* target, bool recursive = false);

    // Nodes call this when their z-order or children order changes.
    void setDirtyForNode(Node* node);

    void setEnabled(bool isEnabled) { _isEnabled = isEnabled; }
    bool isEnabled() const { return _isEnabled; }

    void dispatchEvent(Event* event);
    // The user data travels as a bare void*, with no type or size, so sender and callback must
    // agree on what it points to.
    void dispatchCustomEvent(const std::string& eventName, void* optionalUserData = nullptr);

    // The values are bits: 1 and 2 combine to 3, which is ALL. A scoped enum has no built-in |
    // outside its own definition, so combining flags elsewhere takes casts to int32_t, the type
    // the dirty map stores.
    enum class DirtyFlag : int32_t
    {
        NONE = 0,
        FIXED_PRIORITY = 1 << 0,
        SCENE_GRAPH_PRIORITY = 1 << 1,
        ALL = FIXED_PRIORITY | SCENE_GRAPH_PRIORITY,
    };

    // The listeners of one id, split by kind of priority.
    class EventListenerVector
    {
    public:
        EventListenerVector() = default;
        ~EventListenerVector();
        // A member-wise copy would leave two records pointing at the same two lists.
        EventListenerVector(const EventListenerVector&) = delete;
        EventListenerVector& operator=(const EventListenerVector&) = delete;

        size_t size() const;
        bool empty() const;
        void push_back(EventListener* item);
        void clearSceneGraphListeners();
        void clearFixedListeners();
        void clear();

        // May return null, since the list pointers start out null. The method is const but the
        // list it hands out can be modified.
        std::vector<EventListener*>* getFixedPriorityListeners() const { return _fixedListeners; }
        std::vector<EventListener*>* getSceneGraphPriorityListeners() const { return _sceneGraphListeners; }
        std::ptrdiff_t getGt0Index() const { return _gt0Index; }
        // Only stores the value; whoever reorders or shortens the fixed list has to set it again.
        void setGt0Index(std::ptrdiff_t index) { _gt0Index = index; }

    private:
        std::vector<EventListener*>* _fixedListeners = nullptr;
        std::vector<EventListener*>* _sceneGraphListeners = nullptr;
        // Splits the fixed list around the scene-graph listeners. With sorted priorities -2, -1, 3
        // it is 2: entries 0 and 1 come before the scene graph, entry 2 after it.
        std::ptrdiff_t _gt0Index = 0;
    };
    using ListenerLists = EventListenerVector;

private:
    void addEventListener(EventListener* listener);
    void forceAddEventListener(EventListener* listener);
    void associateNodeAndEventListener(Node* node, EventListener* listener);
    void dissociateNodeAndEventListener(Node* node, EventListener* listener);
    EventListenerVector* getListeners(const EventListener::ListenerID& listenerID) const;
    void updateDirtyFlagForSceneGraph();
    void removeEventListenersForListenerID(const EventListener::ListenerID& listenerID);
    void sortEventListeners(const EventListener::ListenerID& listenerID);
    void sortEventListenersOfSceneGraphPriority(const EventListener::ListenerID& listenerID, Node* rootNode);
    void sortEventListenersOfFixedPriority(const EventListener::ListenerID& listenerID);
    void updateListeners(Event* event);
    void dispatchTouchEvent(EventTouch* event);
    void associateNodePriorities(Node* node, bool isRootNode);
    void cleanToRemovedListeners();
    void setDirty(const EventListener::ListenerID& listenerID, DirtyFlag flag);
    void dispatchEventToListeners(EventListenerVector* listeners,
                                  const std::function<bool(EventListener*)>& onEvent);
    void dispatchTouchEventToListeners(EventListenerVector* listeners,
                                       const std::function<bool(EventListener*)>& onEvent);
    void releaseListener(EventListener* listener);
    void setPausedForTarget(Node* target, bool paused, bool recursive);

    // Erasing an entry does not delete the record it points to; the same holds for the lists in
    // _nodeListenersMap.
    std::unordered_map<EventListener::ListenerID, EventListenerVector*> _listenerMap;
    // Flags per listener id, so one id can be re-sorted without touching the others. A value of 3
    // means both of its lists are out of order.
    std::unordered_map<EventListener::ListenerID, int32_t> _priorityDirtyFlagMap;
    std::unordered_map<Node*, std::vector<EventListener*>*> _nodeListenersMap;
    std::unordered_map<Node*, int> _nodePriorityMap;
    // Nodes with exactly equal global z share a bucket. The map iterates in no z order, so its
    // keys must be sorted before they can define a drawing or dispatch order.
    std::unordered_map<float, std::vector<Node*>> _globalZOrderNodeMap;
    std::vector<EventListener*> _toAddedListeners;
    std::vector<EventListener*> _toRemovedListeners;
    // As a set, it holds a node once however often it is marked. The pointers do not keep nodes
    // alive.
    std::set<Node*> _dirtyNodes;
    // A depth, not a flag: a callback may dispatch another event, taking it from 1 to 2, and when
    // the inner dispatch ends at 1 the outer one is still walking its lists.
    int _inDispatch = 0;
    bool _isEnabled = false;
    int _nodePriorityIndex = 0;
    // Set when a listener left a record during a dispatch, so the record may need dropping.
    bool _mayHaveEmptyRecords = false;
    std::set<std::string> _internalCustomListenerIDs;
};
} // namespace kite
