// The event dispatcher: lazy per-id sorting, the plain and camera walks, the touch path with
// claims and swallowing, and the deferred additions and removals of a running dispatch.
#include "kite/core/events/EventDispatcher.h"

#include "kite/director/Director.h"
#include "kite/core/Log.h"
#include "kite/core/events/EventCustom.h"
#include "kite/core/events/EventListenerAcceleration.h"
#include "kite/core/events/EventListenerCustom.h"
#include "kite/core/events/EventListenerKeyboard.h"
#include "kite/core/events/EventListenerTouch.h"
#include "kite/core/events/EventTouch.h"
#include "kite/scene/Camera.h"
#include "kite/scene/Scene.h"
#include "kite/scene/node/Node.h"

#include <algorithm>

namespace kite
{
namespace
{
// Delivers an event to the listeners filed under its id, in priority order, until one stops it.
// Adding a listener or marking a node sets dirty flags, which a later dispatch turns into a sort
// right before its walk. While _inDispatch is above zero the lists keep their entries: additions
// wait in _toAddedListeners, and removals unregister the listener and queue it in
// _toRemovedListeners. updateListeners settles both at the end of the outermost dispatch. The
// dispatcher holds one reference per listener, given up through releaseListener, and
// _nodeListenersMap leads from a node to its scene-graph listeners.
const std::string kMouseListenerId = "__kt_mouse";
const std::string kFocusListenerId = "__kt_focus_event";
const std::string kControllerListenerId = "__kt_controller";
const std::string kNoListenerId;

// For a custom event the result refers to the name inside the event, so it must not outlive the
// event. The cast relies on type CUSTOM being used by EventCustom objects alone. Touch events do
// not come through here; they have two ids of their own.
const std::string& listenerIdForEvent(Event* event)
{
    switch (event->getType())
    {
    case Event::Type::KEYBOARD:
        return EventListenerKeyboard::LISTENER_ID;
    case Event::Type::ACCELERATION:
        return EventListenerAcceleration::LISTENER_ID;
    case Event::Type::MOUSE:
        return kMouseListenerId;
    case Event::Type::FOCUS:
        return kFocusListenerId;
    case Event::Type::GAME_CONTROLLER:
        return kControllerListenerId;
    case Event::Type::CUSTOM:
        return static_cast<EventCustom*>(event)->getEventName();
    default:
        return kNoListenerId;
    }
}

// Tested at the moment a listener is offered, so one that an earlier callback of the same walk
// removed, paused or disabled is passed over in a plain walk.
bool isEligible(const EventListener* listener)
{
    return listener->isEnabled() && !listener->isPaused() && listener->isRegistered();
}

// Offers the eligible listeners at [begin, end) in order; true when the action stopped the walk.
bool walkListeners(const std::vector<EventListener*>& listeners, size_t begin, size_t end,
                   const std::function<bool(EventListener*)>& onEvent)
{
    // Indexes stay valid while callbacks run, because adding and removing inside a dispatch leave
    // this vector's size alone until updateListeners.
    for (size_t i = begin; i < end; ++i)
    {
        EventListener* listener = listeners[i];
        if (isEligible(listener) && onEvent(listener))
        {
            return true;
        }
    }
    return false;
}

// The fixed listeners below 0 run before the scene-graph ones, the rest after them.
size_t negativeFixedCount(const EventDispatcher::EventListenerVector* listeners)
{
    const std::vector<EventListener*>* fixed = listeners->getFixedPriorityListeners();
    // After a sort, the index counts the fixed listeners below 0. It is clamped because the list
    // may have shrunk since that sort.
    return fixed ? std::min(static_cast<size_t>(listeners->getGt0Index()), fixed->size()) : 0;
}

// The fixed listeners below 0, then the scene-graph ones as walkSceneGraph offers them (it takes the
// scene-graph list, which may be null, and says whether the event was stopped), then the other fixed
// ones; a listener that stops the event ends the walk.
template <class WalkSceneGraph>
void dispatchInPriorityOrder(EventDispatcher::EventListenerVector* listeners,
                             const std::function<bool(EventListener*)>& onEvent,
                             WalkSceneGraph walkSceneGraph)
{
    // Holding these pointers across the callbacks relies on lists and records not being freed
    // while a walk goes on. Once a listener has stopped the event they may be gone, so each stop
    // returns without touching them again.
    std::vector<EventListener*>* fixed = listeners->getFixedPriorityListeners();
    const size_t negatives = negativeFixedCount(listeners);
    if (fixed && walkListeners(*fixed, 0, negatives, onEvent))
    {
        return;
    }
    if (walkSceneGraph(listeners->getSceneGraphPriorityListeners()))
    {
        return;
    }
    if (fixed)
    {
        walkListeners(*fixed, negatives, fixed->size(), onEvent);
    }
}

// The scene-graph touch listeners, camera by camera, from the front; true when one stopped the event.
bool walkTouchListenersByCamera(const std::vector<EventListener*>* sceneGraph,
                                const std::function<bool(EventListener*)>& onEvent)
{
    Scene* scene = Director::getInstance()->getRunningScene();
    // Without a running scene there are no cameras to walk. Returning false lets the fixed
    // listeners from 1 upwards still get the event.
    if (scene == nullptr || sceneGraph == nullptr)
    {
        return false;
    }
    // Eligibility is settled once, before the first callback, and the list is reused for each
    // camera. A scene-graph listener removed meanwhile has lost its node, so the null test below
    // skips it.
    std::vector<EventListener*> eligible;
    eligible.reserve(sceneGraph->size());
    for (EventListener* listener : *sceneGraph)
    {
        if (isEligible(listener))
        {
            eligible.push_back(listener);
        }
    }
    // Front cameras first; a listener seen by two cameras gets the event once per camera.
    const std::vector<Camera*> cameras = scene->getCameras();
    bool stopped = false;
    for (auto it = cameras.rbegin(); it != cameras.rend() && !stopped; ++it)
    {
        Camera* camera = *it;
        if (!camera->isVisible())
        {
            continue;
        }
        // Set before the callbacks so that code asking for the visiting camera during them gets
        // the one this pass is for; it is reset to null after the loop.
        Camera::setVisitingCamera(camera);
        const auto cameraFlag = static_cast<unsigned short>(camera->getCameraFlag());
        for (EventListener* listener : eligible)
        {
            Node* node = listener->getAssociatedNode();
            // A listener takes part in a camera's pass only if its node's mask shares a bit with
            // the camera's flag: mask 3 matches flags 1 and 2 but not 4.
            if (node == nullptr || (node->getCameraMask() & cameraFlag) == 0)
            {
                continue;
            }
            if (onEvent(listener))
            {
                stopped = true;
                break;
            }
        }
    }
    Camera::setVisitingCamera(nullptr);
    return stopped;
}

// A listener joins one dispatcher once, and only when its callbacks are complete.
bool canRegister(EventListener* listener)
{
    // The registered mark is set before a listener is queued, so a second add during the same
    // dispatch is refused too.
    if (listener->isRegistered())
    {
        log("EventDispatcher: the listener is already registered; a listener can be added only once");
        return false;
    }
    return listener->checkAvailable();
}

// An emptied list is freed, so an id with no listeners left is seen as empty.
void freeEmptyLists(EventDispatcher::EventListenerVector* listeners)
{
    if (listeners->getSceneGraphPriorityListeners() && listeners->getSceneGraphPriorityListeners()->empty())
    {
        listeners->clearSceneGraphListeners();
    }
    if (listeners->getFixedPriorityListeners() && listeners->getFixedPriorityListeners()->empty())
    {
        listeners->clearFixedListeners();
    }
}

// Keeps the dispatch depth right even when a callback throws.
struct DispatchGuard
{
    // The count is nested, not a yes or no: a callback that dispatches another event raises it to
    // 2, and updateListeners uses that to leave the lists to the outer dispatch.
    explicit DispatchGuard(int& depth) : _depth(depth) { ++_depth; }
    ~DispatchGuard() { --_depth; }
    int& _depth;
};
} // namespace

// Listener lists of one id

EventDispatcher::EventListenerVector::~EventListenerVector()
{
    // Frees just the lists. The references to the listeners in them are the dispatcher's to
    // release, and must be released before this.
    delete _sceneGraphListeners;
    delete _fixedListeners;
}

size_t EventDispatcher::EventListenerVector::size() const
{
    size_t count = 0;
    if (_sceneGraphListeners)
    {
        count += _sceneGraphListeners->size();
    }
    if (_fixedListeners)
    {
        count += _fixedListeners->size();
    }
    return count;
}

bool EventDispatcher::EventListenerVector::empty() const
{
    return (_sceneGraphListeners == nullptr || _sceneGraphListeners->empty()) &&
           (_fixedListeners == nullptr || _fixedListeners->empty());
}

void EventDispatcher::EventListenerVector::push_back(EventListener* listener)
{
    // The priority at insertion picks the list, so it has to be set before the listener is added.
    if (listener->getFixedPriority() == 0)
    {
        if (_sceneGraphListeners == nullptr)
        {
            _sceneGraphListeners = new std::vector<EventListener*>();
            _sceneGraphListeners->reserve(100);
        }
        _sceneGraphListeners->push_back(listener);
    }
    else
    {
        if (_fixedListeners == nullptr)
        {
            _fixedListeners = new std::vector<EventListener*>();
            _fixedListeners->reserve(100);
        }
        _fixedListeners->push_back(listener);
    }
}

void EventDispatcher::EventListenerVector::clearSceneGraphListeners()
{
    delete _sceneGraphListeners;
    _sceneGraphListeners = nullptr;
}

void EventDispatcher::EventListenerVector::clearFixedListeners()
{
    delete _fixedListeners;
    _fixedListeners = nullptr;
    // The index describes the deleted list; a list created later starts with no counted negatives
    // until it is sorted.
    _gt0Index = 0;
}

void EventDispatcher::EventListenerVector::clear()
{
    clearSceneGraphListeners();
    clearFixedListeners();
}

// Dispatcher

EventDispatcher::EventDispatcher()
{
    _toAddedListeners.reserve(50);
    _toRemovedListeners.reserve(50);
    // Listeners under these ids are kept by removeAllEventListeners.
    _internalCustomListenerIDs.insert("event_come_to_foreground");
    _internalCustomListenerIDs.insert("event_come_to_background");
    _internalCustomListenerIDs.insert("event_renderer_recreated");
}

EventDispatcher::~EventDispatcher()
{
    // Internal ids survive removeAllEventListeners only while the dispatcher lives.
    _internalCustomListenerIDs.clear();
    removeAllEventListeners();

    // Listeners queued under an id that has no record yet are not reached by
    // removeAllEventListeners, so their references are released here.
    std::vector<EventListener*> waiting;
    waiting.swap(_toAddedListeners);
    for (EventListener* listener : waiting)
    {
        listener->setRegistered(false);
        releaseListener(listener);
    }
    for (auto& entry : _listenerMap)
    {
        delete entry.second;
    }
    _listenerMap.clear();
    for (auto& entry : _nodeListenersMap)
    {
        delete entry.second;
    }
    _nodeListenersMap.clear();
}

// Gives up the dispatcher's reference, which may destroy the listener. Do not use the pointer
// afterwards unless another reference is held.
void EventDispatcher::releaseListener(EventListener* listener)
{
    listener->release();
}

void EventDispatcher::associateNodeAndEventListener(Node* node, EventListener* listener)
{
    auto found = _nodeListenersMap.find(node);
    std::vector<EventListener*>* listeners = nullptr;
    if (found == _nodeListenersMap.end())
    {
        listeners = new std::vector<EventListener*>();
        _nodeListenersMap.emplace(node, listeners);
    }
    else
    {
        listeners = found->second;
    }
    listeners->push_back(listener);
}

void EventDispatcher::dissociateNodeAndEventListener(Node* node, EventListener* listener)
{
    auto found = _nodeListenersMap.find(node);
    if (found == _nodeListenersMap.end())
    {
        return;
    }
    std::vector<EventListener*>* listeners = found->second;
    auto it = std::find(listeners->begin(), listeners->end(), listener);
    if (it != listeners->end())
    {
        listeners->erase(it);
    }
    // An emptied list is dropped with its key, so a key in this map means that the node has
    // listeners. setDirtyForNode and associateNodePriorities test for the key alone.
    if (listeners->empty())
    {
        _nodeListenersMap.erase(found);
        delete listeners;
    }
}

void EventDispatcher::addEventListener(EventListener* listener)
{
    if (_inDispatch == 0)
    {
        forceAddEventListener(listener);
    }
    else
    {
        _toAddedListeners.push_back(listener);
    }
    // One reference covers both routes. Moving a listener from the queue to its list in
    // forceAddEventListener therefore takes no second one.
    listener->retain();
}

void EventDispatcher::forceAddEventListener(EventListener* listener)
{
    const EventListener::ListenerID& listenerID = listener->getListenerID();
    EventListenerVector* listeners = nullptr;
    auto found = _listenerMap.find(listenerID);
    if (found == _listenerMap.end())
    {
        listeners = new EventListenerVector();
        _listenerMap.emplace(listenerID, listeners);
    }
    else
    {
        listeners = found->second;
    }
    listeners->push_back(listener);

    if (listener->getFixedPriority() == 0)
    {
        // The listener was appended at the end regardless of its place; the flag makes the next
        // dispatch of this id sort it in.
        setDirty(listenerID, DirtyFlag::SCENE_GRAPH_PRIORITY);
        Node* node = listener->getAssociatedNode();
        associateNodeAndEventListener(node, listener);
        // A node that is not running must not receive events, so its listener starts paused and
        // waits for resumeEventListenersForTarget.
        if (!node->isRunning())
        {
            listener->setPaused(true);
        }
    }
    else
    {
        setDirty(listenerID, DirtyFlag::FIXED_PRIORITY);
    }
}

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node)
{
    if (listener == nullptr || node == nullptr)
    {
        log("EventDispatcher::addEventListenerWithSceneGraphPriority: listener and node must not be null");
        return;
    }
    if (!canRegister(listener))
    {
        return;
    }
    // Node and priority go in before addEventListener, which files the listener by them. Priority
    // 0 sends it to the scene-graph list.
    listener->setAssociatedNode(node);
    listener->setFixedPriority(0);
    listener->setRegistered(true);
    addEventListener(listener);
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority)
{
    if (listener == nullptr)
    {
        return;
    }
    // Priority 0 marks scene-graph listeners; a fixed listener there would have no node to order it by.
    if (fixedPriority == 0)
    {
        log("EventDispatcher::addEventListenerWithFixedPriority: priority 0 is reserved for scene-graph "
            "listeners; ignored");
        return;
    }
    if (!canRegister(listener))
    {
        return;
    }
    listener->setAssociatedNode(nullptr);
    listener->setFixedPriority(fixedPriority);
    listener->setRegistered(true);
    // A fixed listener has no node whose resuming could wake it, so a pause left from an earlier
    // registration is lifted here.
    listener->setPaused(false);
    addEventListener(listener);
}

EventListenerCustom*
EventDispatcher::addCustomEventListener(const std::string& eventName,
                                        const std::function<void(EventCustom*)>& callback)
{
    EventListenerCustom* listener = EventListenerCustom::create(eventName, callback);
    if (listener)
    {
        // Priority 1 places custom listeners after any scene-graph listeners of the same id; those
        // of equal priority run in the order they were added.
        addEventListenerWithFixedPriority(listener, 1);
    }
    return listener;
}

void EventDispatcher::setDirty(const EventListener::ListenerID& listenerID, DirtyFlag flag)
{
    // An absent id starts at 0, and the flags add up, so a fixed and a scene-graph change between
    // two dispatches both lead to a sort.
    _priorityDirtyFlagMap[listenerID] |= static_cast<int32_t>(flag);
}

void EventDispatcher::setDirtyForNode(Node* node)
{
    // Walks the whole subtree, since moving a parent changes the rank of its descendants, but
    // records just the nodes that have listeners.
    if (_nodeListenersMap.find(node) != _nodeListenersMap.end())
    {
        _dirtyNodes.insert(node);
    }
    for (Node* child : node->getChildren())
    {
        setDirtyForNode(child);
    }
}

void EventDispatcher::updateDirtyFlagForSceneGraph()
{
    if (_dirtyNodes.empty())
    {
        return;
    }
    // Turns marked nodes into marked ids. The stored pointers serve as lookup keys here and are
    // not dereferenced, and a node without listeners by now is ignored.
    for (Node* node : _dirtyNodes)
    {
        auto found = _nodeListenersMap.find(node);
        if (found != _nodeListenersMap.end())
        {
            for (EventListener* listener : *found->second)
            {
                setDirty(listener->getListenerID(), DirtyFlag::SCENE_GRAPH_PRIORITY);
            }
        }
    }
    _dirtyNodes.clear();
}

EventDispatcher::EventListenerVector*
EventDispatcher::getListeners(const EventListener::ListenerID& listenerID) const
{
    // Null means that no listener of this id is filed; listeners still waiting in
    // _toAddedListeners do not show up here.
    auto found = _listenerMap.find(listenerID);
    return found == _listenerMap.end() ? nullptr : found->second;
}

void EventDispatcher::sortEventListeners(const EventListener::ListenerID& listenerID)
{
    auto found = _priorityDirtyFlagMap.find(listenerID);
    if (found == _priorityDirtyFlagMap.end() || found->second == 0)
    {
        return;
    }
    const int32_t dirty = found->second;
    // Cleared before sorting, because the branch without a running scene sets the scene-graph flag
    // again and a later reset would lose it.
    found->second = 0;

    if (dirty & static_cast<int32_t>(DirtyFlag::FIXED_PRIORITY))
    {
        sortEventListenersOfFixedPriority(listenerID);
    }
    if (dirty & static_cast<int32_t>(DirtyFlag::SCENE_GRAPH_PRIORITY))
    {
        Scene* rootNode = Director::getInstance()->getRunningScene();
        if (rootNode)
        {
            sortEventListenersOfSceneGraphPriority(listenerID, rootNode);
        }
        else
        {
            // Nothing to order by yet: sort at a later dispatch.
            _priorityDirtyFlagMap[listenerID] = static_cast<int32_t>(DirtyFlag::SCENE_GRAPH_PRIORITY);
        }
    }
}

void EventDispatcher::sortEventListenersOfFixedPriority(const EventListener::ListenerID& listenerID)
{
    EventListenerVector* listeners = getListeners(listenerID);
    if (!listeners || !listeners->getFixedPriorityListeners())
    {
        return;
    }
    std::vector<EventListener*>& fixed = *listeners->getFixedPriorityListeners();
    // Priorities 5, -2, 1, -7 become -7, -2, 1, 5 and the index below ends at 2, so -7 and -2 run
    // before the scene-graph listeners. The sort is stable, so equal priorities keep their order.
    std::stable_sort(fixed.begin(), fixed.end(),
                     [](const EventListener* a, const EventListener* b)
                     { return a->getFixedPriority() < b->getFixedPriority(); });
    std::ptrdiff_t index = 0;
    while (index < static_cast<std::ptrdiff_t>(fixed.size()) && fixed[index]->getFixedPriority() < 0)
    {
        ++index;
    }
    listeners->setGt0Index(index);
}

void EventDispatcher::sortEventListenersOfSceneGraphPriority(const EventListener::ListenerID& listenerID,
                                                             Node* rootNode)
{
    EventListenerVector* listeners = getListeners(listenerID);
    if (!listeners || !listeners->getSceneGraphPriorityListeners())
    {
        return;
    }
    // Ranks are rebuilt from the root for each sort, since they mean something only relative to
    // one complete walk of the scene.
    _nodePriorityIndex = 0;
    _nodePriorityMap.clear();
    associateNodePriorities(rootNode, true);

    // A higher rank means further in front, so the order is descending and the front node is asked
    // first. The lookup in the comparison inserts rank 0 for an unknown node, and real ranks start
    // at 1.
    std::vector<EventListener*>& sceneGraph = *listeners->getSceneGraphPriorityListeners();
    // Nodes outside the running scene rank 0: last, in their order of arrival.
    std::stable_sort(
        sceneGraph.begin(), sceneGraph.end(),
        [this](EventListener* a, EventListener* b)
        { return _nodePriorityMap[a->getAssociatedNode()] > _nodePriorityMap[b->getAssociatedNode()]; });
}

void EventDispatcher::associateNodePriorities(Node* node, bool isRootNode)
{
    // The first loop stops at the first child whose local Z is not negative, so the children must
    // be in Z order before it runs.
    node->sortAllChildren();
    const RefVector<Node*>& children = node->getChildren();
    const bool hasListeners = _nodeListenersMap.find(node) != _nodeListenersMap.end();
    const ssize_t count = children.size();
    ssize_t i = 0;

    if (count > 0)
    {
        // Children behind the parent first, then the parent, then the children in front of it.
        for (; i < count; ++i)
        {
            Node* child = children[i];
            if (child && child->getLocalZOrder() < 0)
            {
                associateNodePriorities(child, false);
            }
            else
            {
                break;
            }
        }
        if (hasListeners)
        {
            // Nodes are collected per global Z in drawing order, and ranked after the whole tree
            // has been walked, because global Z outweighs the position in the tree.
            _globalZOrderNodeMap[node->getGlobalZOrder()].push_back(node);
        }
        for (; i < count; ++i)
        {
            Node* child = children[i];
            if (child)
            {
                associateNodePriorities(child, false);
            }
        }
    }
    else if (hasListeners)
    {
        _globalZOrderNodeMap[node->getGlobalZOrder()].push_back(node);
    }

    if (isRootNode)
    {
        std::vector<float> globalZOrders;
        globalZOrders.reserve(_globalZOrderNodeMap.size());
        for (const auto& entry : _globalZOrderNodeMap)
        {
            globalZOrders.push_back(entry.first);
        }
        // Suppose a root has child A at local Z -1 and child B at 1, all with listeners. With
        // equal global Z the ranks are A 1, root 2, B 3, so B is asked first. Give A the global Z
        // 5 and its bucket comes last: root 1, B 2, A 3, and A is asked first.
        std::stable_sort(globalZOrders.begin(), globalZOrders.end());
        for (float globalZ : globalZOrders)
        {
            for (Node* ordered : _globalZOrderNodeMap[globalZ])
            {
                _nodePriorityMap[ordered] = ++_nodePriorityIndex;
            }
        }
        // Emptied for the next sort, which would otherwise rank these nodes again along with its
        // own.
        _globalZOrderNodeMap.clear();
    }
}

void EventDispatcher::dispatchEventToListeners(EventListenerVector* listeners,
                                               const std::function<bool(EventListener*)>& onEvent)
{
    dispatchInPriorityOrder(listeners, onEvent,
                            [&](const std::vector<EventListener*>* sceneGraph) {
                                return sceneGraph &&
                                       walkListeners(*sceneGraph, 0, sceneGraph->size(), onEvent);
                            });
}

void EventDispatcher::dispatchTouchEventToListeners(EventListenerVector* listeners,
                                                    const std::function<bool(EventListener*)>& onEvent)
{
    dispatchInPriorityOrder(listeners, onEvent,
                            [&](const std::vector<EventListener*>* sceneGraph)
                            { return walkTouchListenersByCamera(sceneGraph, onEvent); });
}

void EventDispatcher::dispatchEvent(Event* event)
{
    if (!_isEnabled)
    {
        return;
    }
    // Has to come before the sorting in both branches below, since sortEventListeners looks at the
    // flags of ids and not at marked nodes.
    updateDirtyFlagForSceneGraph();
    DispatchGuard guard(_inDispatch);

    if (event->getType() == Event::Type::TOUCH)
    {
        dispatchTouchEvent(static_cast<EventTouch*>(event));
        return;
    }

    const EventListener::ListenerID& listenerID = listenerIdForEvent(event);
    sortEventListeners(listenerID);

    EventListenerVector* listeners = getListeners(listenerID);
    if (listeners)
    {
        auto onEvent = [event](EventListener* listener) -> bool
        {
            // Touch listeners have no general callback; they are reached only through the touch path.
            if (!listener->getOnEvent())
            {
                return false;
            }
            // Set before each call, so a callback shared by several listeners can tell which node
            // it is being called for.
            event->setCurrentTarget(listener->getAssociatedNode());
            listener->getOnEvent()(event);
            return event->isStopped();
        };
        // Mouse events take the camera walk because, as with touches, a node's listener should
        // answer once for each visible camera that sees the node. Without a running scene, just
        // the fixed listeners get them.
        if (event->getType() == Event::Type::MOUSE)
        {
            dispatchTouchEventToListeners(listeners, onEvent);
        }
        else
        {
            dispatchEventToListeners(listeners, onEvent);
        }
    }
    // Runs while the guard still counts this dispatch, and also when no listener was found.
    updateListeners(event);
}

void EventDispatcher::dispatchCustomEvent(const std::string& eventName, void* optionalUserData)
{
    // The event lives on the stack for this one dispatch. A callback must not keep the pointer,
    // and retaining the event would not extend its life. The user data is passed on as a bare
    // pointer.
    EventCustom event(eventName);
    event.setUserData(optionalUserData);
    dispatchEvent(&event);
}

void EventDispatcher::dispatchTouchEvent(EventTouch* event)
{
    // Both lists are sorted and looked up before the first callback. The two records can be held
    // throughout because a dispatch frees none until its closing update.
    sortEventListeners(EventListenerTouchOneByOne::LISTENER_ID);
    sortEventListeners(EventListenerTouchAllAtOnce::LISTENER_ID);
    EventListenerVector* oneByOneListeners = getListeners(EventListenerTouchOneByOne::LISTENER_ID);
    EventListenerVector* allAtOnceListeners = getListeners(EventListenerTouchAllAtOnce::LISTENER_ID);
    if (!oneByOneListeners && !allAtOnceListeners)
    {
        // No callback has run, so this dispatch has queued no changes and needs no update.
        return;
    }

    // Swallowed touches leave the working set only when there are all-at-once listeners to hide them from.
    const bool needsMutableSet = oneByOneListeners && allAtOnceListeners;
    // The loop runs over an unchanging copy, while swallowed touches are erased from the second
    // one.
    const std::vector<Touch*> originalTouches = event->getTouches();
    std::vector<Touch*> mutableTouches = originalTouches;

    if (oneByOneListeners)
    {
        // Points at the entry of mutableTouches that matches the current touch. With A, B, C and B
        // swallowed, it steps past A, the erase at B leaves it on C, and it then moves to the end;
        // A and C remain.
        auto mutableTouchesIter = mutableTouches.begin();
        for (Touch* touch : originalTouches)
        {
            bool isSwallowed = false;
            auto onTouchEvent = [&](EventListener* l) -> bool
            {
                auto* listener = static_cast<EventListenerTouchOneByOne*>(l);
                // The camera walk works from a list made before the callbacks, so a listener may
                // have been unregistered since it was picked.
                if (!listener->isRegistered())
                {
                    return false;
                }
                event->setCurrentTarget(listener->getAssociatedNode());

                bool isClaimed = false;
                const EventTouch::EventCode eventCode = event->getEventCode();
                if (eventCode == EventTouch::EventCode::BEGAN)
                {
                    if (listener->onTouchBegan)
                    {
                        isClaimed = listener->onTouchBegan(touch, event);
                        // The callback may have removed its own listener; a claim is recorded only
                        // while it is still registered.
                        if (isClaimed && listener->isRegistered())
                        {
                            listener->claimTouch(touch);
                        }
                    }
                }
                else if (listener->isClaimed(touch))
                {
                    // Later phases reach just the listeners that claimed the touch when it began.
                    // Marking it claimed again lets the swallowing below hide the moves and the
                    // end as well as the beginning.
                    isClaimed = true;
                    switch (eventCode)
                    {
                    case EventTouch::EventCode::MOVED:
                        if (listener->onTouchMoved)
                        {
                            listener->onTouchMoved(touch, event);
                        }
                        break;
                    case EventTouch::EventCode::ENDED:
                    case EventTouch::EventCode::CANCELLED:
                    {
                        const auto& onTouchFinished = eventCode == EventTouch::EventCode::ENDED
                                                          ? listener->onTouchEnded
                                                          : listener->onTouchCancelled;
                        if (onTouchFinished)
                        {
                            onTouchFinished(touch, event);
                        }
                        // The claim ends with the touch, so a later touch starts unclaimed. This
                        // happens after the callback, which can still find the touch claimed.
                        if (listener->isRegistered())
                        {
                            listener->unclaimTouch(touch);
                        }
                        break;
                    }
                    default:
                        break;
                    }
                }

                if (event->isStopped())
                {
                    // The update may erase entries and free lists the walk was using, so it is
                    // done only as the walk ends: true unwinds it without another look at the
                    // lists.
                    updateListeners(event);
                    return true;
                }
                if (isClaimed && listener->isRegistered() && listener->isSwallowTouches())
                {
                    if (needsMutableSet)
                    {
                        // Erasing returns the next entry, which is why the iterator is not
                        // advanced again after the walk. Without all-at-once listeners the set
                        // stays whole, but the true below still keeps the touch from the remaining
                        // one-by-one listeners.
                        mutableTouchesIter = mutableTouches.erase(mutableTouchesIter);
                        isSwallowed = true;
                    }
                    return true;
                }
                return false;
            };

            dispatchTouchEventToListeners(oneByOneListeners, onTouchEvent);
            // The callback that saw the stop has already run the update, and the all-at-once
            // listeners are not to see a stopped event.
            if (event->isStopped())
            {
                return;
            }
            if (!isSwallowed)
            {
                ++mutableTouchesIter;
            }
        }
    }

    // If every touch was swallowed, these listeners are not called at all. Otherwise they get the
    // remaining touches as the argument, while the event itself still lists the swallowed ones.
    if (allAtOnceListeners && !mutableTouches.empty())
    {
        auto onTouchesEvent = [&](EventListener* l) -> bool
        {
            auto* listener = static_cast<EventListenerTouchAllAtOnce*>(l);
            if (!listener->isRegistered())
            {
                return false;
            }
            event->setCurrentTarget(listener->getAssociatedNode());
            // Kept as a pointer to the listener's own callback for the phase, so the function
            // object is not copied; an unset callback is skipped below.
            const EventListenerTouchAllAtOnce::TouchesCallback* onTouches = nullptr;
            switch (event->getEventCode())
            {
            case EventTouch::EventCode::BEGAN:
                onTouches = &listener->onTouchesBegan;
                break;
            case EventTouch::EventCode::MOVED:
                onTouches = &listener->onTouchesMoved;
                break;
            case EventTouch::EventCode::ENDED:
                onTouches = &listener->onTouchesEnded;
                break;
            case EventTouch::EventCode::CANCELLED:
                onTouches = &listener->onTouchesCancelled;
                break;
            }
            if (onTouches && *onTouches)
            {
                (*onTouches)(mutableTouches, event);
            }
            if (event->isStopped())
            {
                updateListeners(event);
                return true;
            }
            return false;
        };
        dispatchTouchEventToListeners(allAtOnceListeners, onTouchesEvent);
        if (event->isStopped())
        {
            return;
        }
    }

    updateListeners(event);
}

void EventDispatcher::updateListeners(Event* event)
{
    // The caller's guard still counts, so 1 is the outermost dispatch. A nested one must leave the
    // lists alone because an outer walk may be inside them; the changes stay queued for the outer
    // one.
    if (_inDispatch > 1)
    {
        return;
    }

    auto dropUnregistered = [this](const EventListener::ListenerID& listenerID)
    {
        EventListenerVector* listeners = getListeners(listenerID);
        if (!listeners)
        {
            return;
        }
        auto sweep = [this](std::vector<EventListener*>* vector)
        {
            if (!vector)
            {
                return;
            }
            for (auto it = vector->begin(); it != vector->end();)
            {
                EventListener* listener = *it;
                if (!listener->isRegistered())
                {
                    // The listener may also be queued for removal, but the list and the queue
                    // share one reference. Taking it out of the queue here keeps
                    // cleanToRemovedListeners from releasing it a second time.
                    auto pending =
                        std::find(_toRemovedListeners.begin(), _toRemovedListeners.end(), listener);
                    if (pending != _toRemovedListeners.end())
                    {
                        _toRemovedListeners.erase(pending);
                    }
                    it = vector->erase(it);
                    releaseListener(listener);
                    _mayHaveEmptyRecords = true;
                }
                else
                {
                    ++it;
                }
            }
        };
        sweep(listeners->getSceneGraphPriorityListeners());
        sweep(listeners->getFixedPriorityListeners());
        freeEmptyLists(listeners);
    };

    // Only the lists of this event's ids are swept. A listener of another id removed by a callback
    // is in _toRemovedListeners and is handled at the end.
    if (event->getType() == Event::Type::TOUCH)
    {
        dropUnregistered(EventListenerTouchOneByOne::LISTENER_ID);
        dropUnregistered(EventListenerTouchAllAtOnce::LISTENER_ID);
    }
    else
    {
        dropUnregistered(listenerIdForEvent(event));
    }

    // Only a removal empties a record: the director's per-frame events skip this walk.
    if (_mayHaveEmptyRecords)
    {
        _mayHaveEmptyRecords = false;
        for (auto it = _listenerMap.begin(); it != _listenerMap.end();)
        {
            if (it->second->empty())
            {
                // The flags go with the record; a listener added later under this id creates both
                // anew.
                _priorityDirtyFlagMap.erase(it->first);
                delete it->second;
                it = _listenerMap.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }

    if (!_toAddedListeners.empty())
    {
        // Added after the sweep, so new listeners miss the event that was running when they were
        // registered. The queue is swapped into a local first, so the loop does not depend on the
        // member staying unchanged.
        std::vector<EventListener*> toAdd;
        toAdd.swap(_toAddedListeners);
        for (EventListener* listener : toAdd)
        {
            forceAddEventListener(listener);
        }
        // Keep the reserved capacity for the next dispatch.
        toAdd.clear();
        _toAddedListeners.swap(toAdd);
    }

    if (!_toRemovedListeners.empty())
    {
        cleanToRemovedListeners();
    }
}

void EventDispatcher::cleanToRemovedListeners()
{
    std::vector<EventListener*> toRemove;
    toRemove.swap(_toRemovedListeners);
    for (EventListener* listener : toRemove)
    {
        // Looked up again for each listener, since the queue may hold several ids and a record can
        // be absent by now.
        EventListenerVector* listeners = getListeners(listener->getListenerID());
        if (!listeners)
        {
            releaseListener(listener);
            continue;
        }
        bool found = false;
        for (std::vector<EventListener*>* vector :
             {listeners->getSceneGraphPriorityListeners(), listeners->getFixedPriorityListeners()})
        {
            if (!vector)
            {
                continue;
            }
            auto it = std::find(vector->begin(), vector->end(), listener);
            if (it != vector->end())
            {
                found = true;
                vector->erase(it);
                releaseListener(listener);
                // Its record may now be empty; the next dispatch's update drops it.
                _mayHaveEmptyRecords = true;
            }
        }
        if (!found)
        {
            releaseListener(listener);
        }
        freeEmptyLists(listeners);
    }
    toRemove.clear();
    _toRemovedListeners.swap(toRemove);
}

void EventDispatcher::removeEventListener(EventListener* listener)
{
    if (listener == nullptr)
    {
        return;
    }
    // A listener in this queue has already been unregistered and cut from its node, so a second
    // removal during the same dispatch does nothing.
    if (std::find(_toRemovedListeners.begin(), _toRemovedListeners.end(), listener) !=
        _toRemovedListeners.end())
    {
        return;
    }

    bool isFound = false;
    auto removeFromVector = [&](std::vector<EventListener*>* listeners)
    {
        if (!listeners)
        {
            return;
        }
        auto it = std::find(listeners->begin(), listeners->end(), listener);
        if (it == listeners->end())
        {
            return;
        }
        // A temporary reference, paid back at the end of removeEventListener. Without it,
        // releasing the list's reference below could destroy the listener while it is still in
        // use.
        listener->retain();
        listener->setRegistered(false);
        if (Node* node = listener->getAssociatedNode())
        {
            dissociateNodeAndEventListener(node, listener);
            listener->setAssociatedNode(nullptr);
        }
        if (_inDispatch == 0)
        {
            listeners->erase(it);
            releaseListener(listener);
        }
        else
        {
            // A walk may be inside this vector: stay, unregistered, until the dispatch ends.
            _toRemovedListeners.push_back(listener);
        }
        isFound = true;
    };

    // The id is copied: the listener may lose its last outside reference below.
    const EventListener::ListenerID listenerID = listener->getListenerID();
    // The search goes through the records by pointer, scene-graph list before fixed list, and
    // stops at the first hit, as a listener is filed once.
    for (auto it = _listenerMap.begin(); it != _listenerMap.end();)
    {
        EventListenerVector* listeners = it->second;
        removeFromVector(listeners->getSceneGraphPriorityListeners());
        if (isFound)
        {
            setDirty(listenerID, DirtyFlag::SCENE_GRAPH_PRIORITY);
        }
        else
        {
            removeFromVector(listeners->getFixedPriorityListeners());
            if (isFound)
            {
                setDirty(listenerID, DirtyFlag::FIXED_PRIORITY);
            }
        }

        // A running walk may hold any record (the touch path holds two), so inside a dispatch empty
        // records wait for the end-of-dispatch update, which drops them.
        if (_inDispatch == 0 && listeners->empty())
        {
            // The freed record may be another id's: only that id's flags go with it.
            _priorityDirtyFlagMap.erase(it->first);
            it = _listenerMap.erase(it);
            delete listeners;
        }
        else
        {
            ++it;
        }
        if (isFound)
        {
            break;
        }
    }

    if (isFound)
    {
        // Pays back the temporary reference. Inside a dispatch the list's own reference remains,
        // and the listener lives until updateListeners drops it.
        releaseListener(listener);
        return;
    }
    // Not in a list, so it may have been added during the current dispatch and still be waiting.
    // No walk uses this queue, so it can be erased and released at once.
    auto waiting = std::find(_toAddedListeners.begin(), _toAddedListeners.end(), listener);
    if (waiting != _toAddedListeners.end())
    {
        _toAddedListeners.erase(waiting);
        listener->setRegistered(false);
        releaseListener(listener);
    }
}

void EventDispatcher::removeEventListenersForTarget(Node* target, bool recursive)
{
    // Both containers are keyed by the bare node pointer, so its entries go when the node gives up
    // its listeners.
    _nodePriorityMap.erase(target);
    _dirtyNodes.erase(target);

    auto found = _nodeListenersMap.find(target);
    if (found != _nodeListenersMap.end())
    {
        // A copy, because each removal takes the listener out of this very vector and the last one
        // deletes it.
        const std::vector<EventListener*> listeners = *found->second;
        for (EventListener* listener : listeners)
        {
            removeEventListener(listener);
        }
    }

    // Waiting listeners are not in _nodeListenersMap until forceAddEventListener files them, so
    // they have to be found by their node.
    for (auto it = _toAddedListeners.begin(); it != _toAddedListeners.end();)
    {
        EventListener* listener = *it;
        if (listener->getAssociatedNode() == target)
        {
            listener->setAssociatedNode(nullptr);
            listener->setRegistered(false);
            it = _toAddedListeners.erase(it);
            releaseListener(listener);
        }
        else
        {
            ++it;
        }
    }

    if (recursive)
    {
        // A copy that holds the children: removing listeners may change the list.
        const RefVector<Node*> children = target->getChildren();
        for (Node* child : children)
        {
            removeEventListenersForTarget(child, true);
        }
    }
}

void EventDispatcher::removeEventListenersForId(const EventListener::ListenerID& listenerIdArgument)
{
    // Copied: the argument may be a listener's own id, and that listener may be released here.
    const EventListener::ListenerID listenerID = listenerIdArgument;
    auto found = _listenerMap.find(listenerID);
    if (found != _listenerMap.end())
    {
        EventListenerVector* listeners = found->second;
        auto removeAll = [this](std::vector<EventListener*>* vector)
        {
            if (!vector)
            {
                return;
            }
            // Inside a dispatch the entries stay in place, unregistered, so indexes held by a
            // running walk keep pointing at live listeners; outside one they are erased and
            // released immediately.
            for (auto it = vector->begin(); it != vector->end();)
            {
                EventListener* listener = *it;
                listener->setRegistered(false);
                if (Node* node = listener->getAssociatedNode())
                {
                    dissociateNodeAndEventListener(node, listener);
                    listener->setAssociatedNode(nullptr);
                }
                if (_inDispatch == 0)
                {
                    it = vector->erase(it);
                    releaseListener(listener);
                }
                else
                {
                    // Left for the end of the dispatch, like a single removal: otherwise it would
                    // stay held until an event of this id came again.
                    if (std::find(_toRemovedListeners.begin(), _toRemovedListeners.end(), listener) ==
                        _toRemovedListeners.end())
                    {
                        _toRemovedListeners.push_back(listener);
                    }
                    ++it;
                }
            }
        };
        removeAll(listeners->getSceneGraphPriorityListeners());
        removeAll(listeners->getFixedPriorityListeners());
        // What is left in the lists is unregistered, so its order no longer matters. A listener
        // added later sets the flag again.
        _priorityDirtyFlagMap.erase(listenerID);
        if (_inDispatch == 0)
        {
            _listenerMap.erase(found);
            delete listeners;
        }
    }

    for (auto it = _toAddedListeners.begin(); it != _toAddedListeners.end();)
    {
        EventListener* listener = *it;
        if (listener->getListenerID() == listenerID)
        {
            listener->setRegistered(false);
            it = _toAddedListeners.erase(it);
            releaseListener(listener);
        }
        else
        {
            ++it;
        }
    }
}

void EventDispatcher::removeAllEventListeners()
{
    bool cleanMap = true;
    // The ids are gathered first because removeEventListenersForId erases from _listenerMap, which
    // would invalidate an iterator standing on the erased entry.
    std::vector<EventListener::ListenerID> ids;
    ids.reserve(_listenerMap.size());
    for (const auto& entry : _listenerMap)
    {
        if (_internalCustomListenerIDs.count(entry.first))
        {
            cleanMap = false;
        }
        else
        {
            ids.push_back(entry.first);
        }
    }
    for (const auto& id : ids)
    {
        removeEventListenersForId(id);
    }
    if (_inDispatch == 0 && cleanMap)
    {
        for (auto& entry : _listenerMap)
        {
            delete entry.second;
        }
        _listenerMap.clear();
    }
}

void EventDispatcher::pauseEventListenersForTarget(Node* target, bool recursive)
{
    setPausedForTarget(target, true, recursive);
}

void EventDispatcher::resumeEventListenersForTarget(Node* target, bool recursive)
{
    setPausedForTarget(target, false, recursive);
}

void EventDispatcher::setPausedForTarget(Node* target, bool paused, bool recursive)
{
    auto found = _nodeListenersMap.find(target);
    if (found != _nodeListenersMap.end())
    {
        for (EventListener* listener : *found->second)
        {
            listener->setPaused(paused);
        }
    }
    // Waiting listeners are changed too, or a pause requested during the dispatch that added them
    // would be lost. When they are filed, a node that is not running still pauses its listener.
    for (EventListener* listener : _toAddedListeners)
    {
        if (listener->getAssociatedNode() == target)
        {
            listener->setPaused(paused);
        }
    }
    if (!paused)
    {
        // A resumed subtree may have moved while it was away: re-sort it at the next dispatch.
        setDirtyForNode(target);
    }
    if (recursive)
    {
        for (Node* child : target->getChildren())
        {
            setPausedForTarget(child, paused, true);
        }
    }
}
} // namespace kite
