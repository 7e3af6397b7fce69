// kite::Node: construction and destruction, the child list and its ordering, enumeration by name,
// the life cycle, visiting, the colour and opacity cascade, and the scheduling, action and
// component wrappers. Placement and transforms are in NodeTransform.cpp.
#include "kite/scene/node/Node.h"

#include "kite/director/Director.h"
#include "kite/core/Log.h"
#include "kite/core/ScriptEngineManager.h"
#include "kite/core/base/Utils.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/renderer/GLProgramState.h"
// A visit asks the visiting camera whether it sees the node; getScene looks for the scene at the root.
#include "kite/scene/Camera.h"
#include "kite/scene/Scene.h"
#include "kite/scene/actions/Action.h"
#include "kite/scene/actions/ActionManager.h"
#include "kite/scene/node/Component.h"
#include "kite/scene/node/ComponentContainer.h"

#include <algorithm>
#include <new>
// GCC 12 reports a false "may be used uninitialized" inside the library's regex compiler.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

namespace kite
{
// Keeps a retained tree of nodes and drives it through ordering, entering and leaving, visiting
// and colour inheritance. Adding a child links it, numbers its arrival and, under a running
// parent, enters it; removing reverses this before the list lets go. Changes mark dirty flags that
// the next visit consumes: it refreshes the model-view transform, sorts children if needed, then
// draws those with negative z, the node itself and the rest. Colour and opacity are instead pushed
// down at once. Timers, actions and listeners live in shared managers keyed by the node, so they
// are paused while it is not running and withdrawn when it is destroyed.
uint32_t Node::s_globalOrderOfArrival = 0;

namespace
{
// The installed script engine's kind; 0 while none is installed, which is always here.
int currentScriptType()
{
    return ScriptEngineManager::getInstance()->hasScriptEngine() ? 1 : 0;
}
} // namespace

// The three managers are retained because the destructor still calls them, and because the setters
// may later swap each for another one. Each retain is paired with a release there or in the
// setter.
Node::Node()
{
    _director = Director::getInstance();
    _scheduler = _director->getScheduler();
    _scheduler->retain();
    _actionManager = _director->getActionManager();
    _actionManager->retain();
    _eventDispatcher = _director->getEventDispatcher();
    _eventDispatcher->retain();
    _scriptType = currentScriptType();
}

Node::~Node()
{
    if (_userObject)
    {
        _userObject->release();
        _userObject = nullptr;
    }
    if (_glProgramState)
    {
        _glProgramState->release();
        _glProgramState = nullptr;
    }
    // A child may outlive this node if something else retains it, so its back pointer is cleared
    // before the child list is destroyed with the other members. Otherwise getScene or a z-order
    // change on that child would follow a dangling parent.
    for (Node* child : _children)
    {
        child->_parent = nullptr;
    }

    removeAllComponents();
    delete _componentContainer;
    _componentContainer = nullptr;

    // Each manager is told to forget this node before its reference is dropped; an entry left
    // behind would call into freed memory.
    _actionManager->removeAllActionsFromTarget(this);
    _actionManager->release();
    _scheduler->unscheduleAllForTarget(this);
    _scheduler->release();

    _eventDispatcher->removeEventListenersForTarget(this, false);
    _eventDispatcher->release();

    delete[] _additionalTransform;
    _additionalTransform = nullptr;
}

// The returned node is autoreleased, so a caller that wants to keep it must retain it or add it to
// a parent. When init fails the node is deleted, and deleting null after a failed allocation does
// nothing.
Node* Node::create()
{
    auto* node = new (std::nothrow) Node();
    if (node && node->init())
    {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

bool Node::init()
{
    return true;
}

std::string Node::getDescription() const
{
    return formatString("<Node | Tag = %d", _tag);
}

// Ordering

void Node::updateOrderOfArrival()
{
    // The counter is shared by all nodes, so a later arrival gets a larger number whichever parent
    // it joins. It is 32 bits wide and wraps to 0, after which newer siblings of equal z-order
    // could sort ahead of older ones.
    ++s_globalOrderOfArrival;
    _localZOrderAndArrival = static_cast<int64_t>(
        (static_cast<uint64_t>(_localZOrderAndArrival) & 0xFFFFFFFF00000000ull) | s_globalOrderOfArrival);
}

// Replaces the high half of the sort key and keeps the arrival number in the low half. With
// arrival 7, z-order 2 gives 0x0000000200000007 and z-order -1 gives 0xFFFFFFFF00000007, which is
// negative as a signed number and so sorts first. Shifting as unsigned keeps the operation well
// defined for negative values.
void Node::assignLocalZOrder(int localZOrder)
{
    const uint64_t arrival = static_cast<uint64_t>(_localZOrderAndArrival) & 0xFFFFFFFFull;
    _localZOrderAndArrival =
        static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(localZOrder)) << 32) | arrival);
}

int Node::getLocalZOrder() const
{
    // The key is signed, so the shift carries the sign down: 0xFFFFFFFF00000007 gives -1, not
    // 4294967295.
    return static_cast<int>(_localZOrderAndArrival >> 32);
}

int Node::getZOrder() const
{
    return getLocalZOrder();
}

void Node::setLocalZOrder(int localZOrder)
{
    // Setting the current value again changes nothing, so the node also keeps its arrival number
    // and its place among siblings of equal z-order.
    if (getLocalZOrder() == localZOrder)
    {
        return;
    }
    assignLocalZOrder(localZOrder);
    if (_parent)
    {
        // The parent marks its list for sorting and gives this node a fresh arrival number, so it
        // lands after siblings that already have the new z-order. Without a parent, the key
        // written above is enough until the node is added somewhere.
        _parent->reorderChild(this, localZOrder);
    }
    _eventDispatcher->setDirtyForNode(this);
}

void Node::setZOrder(int localZOrder)
{
    setLocalZOrder(localZOrder);
}

void Node::setGlobalZOrder(float globalZOrder)
{
    if (_globalZOrder != globalZOrder)
    {
        _globalZOrder = globalZOrder;
        _eventDispatcher->setDirtyForNode(this);
    }
}

float Node::getGlobalZOrder() const
{
    return _globalZOrder;
}

// Does not move the child in the list; it rewrites the sort key and leaves the sorting to the next
// sortAllChildren, so many reorders in one frame cost one sort. Calling it with an unchanged
// z-order still renews the arrival number and moves the child behind its equals.
void Node::reorderChild(Node* child, int localZOrder)
{
    if (child == nullptr)
    {
        return;
    }
    _reorderChildDirty = true;
    child->updateOrderOfArrival();
    child->assignLocalZOrder(localZOrder);
}

void Node::sortNodes(RefVector<Node*>& nodes)
{
    // Keys are distinct while the arrival counter has not wrapped, so an unstable sort gives the
    // same order as a stable one, without the stable sort's buffer.
    std::sort(nodes.begin(), nodes.end(),
              [](const Node* a, const Node* b)
              { return a->_localZOrderAndArrival < b->_localZOrderAndArrival; });
}

// Runs from visit and does nothing while the order is clean. Until it has run, the child list may
// be out of z-order, which matters to code that reads the list directly after adding or
// reordering.
void Node::sortAllChildren()
{
    if (_reorderChildDirty)
    {
        sortNodes(_children);
        _reorderChildDirty = false;
        _eventDispatcher->setDirtyForNode(this);
    }
}

// Children

bool Node::canAdopt(const Node* child, const char* caller) const
{
    if (child == nullptr)
    {
        log("Node::%s: child is nullptr, ignored", caller);
        return false;
    }
    if (child->_parent != nullptr)
    {
        log("Node::%s: the child already has a parent, ignored", caller);
        return false;
    }
    // The walk begins at this node, so adding a node to itself is caught as well. Since a child
    // with a parent was refused above, the other case left is the parentless root of this very
    // tree. Accepting it would close a loop, and visiting or walking up to the root would then not
    // end.
    for (const Node* ancestor = this; ancestor != nullptr; ancestor = ancestor->_parent)
    {
        if (ancestor == child)
        {
            log("Node::%s: a node cannot be added below itself, ignored", caller);
            return false;
        }
    }
    return true;
}

void Node::addChild(Node* child)
{
    if (child == nullptr)
    {
        log("Node::addChild: child is nullptr, ignored");
        return;
    }
    // The child's own name is passed back in, so this route leaves the name and the tag as they
    // were. Null has to be caught before this line because it reads from the child.
    addChildWithName(child, child->getLocalZOrder(), child->_name);
}

void Node::addChildWithZOrder(Node* child, int localZOrder)
{
    if (child == nullptr)
    {
        log("Node::addChildWithZOrder: child is nullptr, ignored");
        return;
    }
    addChildWithName(child, localZOrder, child->_name);
}

void Node::addChildWithTag(Node* child, int localZOrder, int tag)
{
    if (!canAdopt(child, "addChildWithTag"))
    {
        return;
    }
    // The last argument selects the tag: the empty name is not applied, and the child keeps the
    // name it had.
    addChildHelper(child, localZOrder, tag, std::string(), true);
}

void Node::addChildWithName(Node* child, int localZOrder, const std::string& name)
{
    if (!canAdopt(child, "addChildWithName"))
    {
        return;
    }
    // The name may be the child's own, which setName replaces: copy it first.
    const std::string childName = name;
    addChildHelper(child, localZOrder, INVALID_TAG, childName, false);
}

void Node::addChildHelper(Node* child, int localZOrder, int tag, const std::string& name, bool setTag)
{
    // Makes this node's next visit report a moved transform to its children, so the newcomer
    // computes its model-view matrix against this parent even if nothing here has moved.
    _transformUpdated = true;
    _reorderChildDirty = true;
    appendChild(_children, child, localZOrder);
    if (setTag)
    {
        child->setTag(tag);
    }
    else
    {
        child->setName(name);
    }
    adoptChild(child);
}

void Node::appendChild(RefVector<Node*>& list, Node* child, int localZOrder)
{
    if (list.empty())
    {
        // Reserving on the first child avoids several small reallocations for the common short
        // list.
        list.reserve(4);
    }
    list.pushBack(child);
    child->assignLocalZOrder(localZOrder);
}

void Node::adoptChild(Node* child)
{
    // The parent is set before the child enters, so enter handlers can already reach the parent
    // and the scene. setParent also marks the child's transform dirty, since its place in the
    // world depends on the new parent.
    child->setParent(this);
    child->updateOrderOfArrival();
    if (_running)
    {
        child->onEnter();
        // If this node's own transition is already over, no later call will bring the child that
        // event, so it is sent now. Otherwise the child gets it along with its siblings from
        // onEnterTransitionDidFinish.
        if (_transitionFinished)
        {
            child->onEnterTransitionDidFinish();
        }
    }
    // The cascade is run again from this node, so every child is recomputed, not just the new one.
    // With the cascade off, the child keeps the colour it displays.
    if (_cascadeColorEnabled)
    {
        updateCascadeColor();
    }
    if (_cascadeOpacityEnabled)
    {
        updateCascadeOpacity();
    }
}

Node* Node::getChildByTag(int tag) const
{
    for (Node* child : _children)
    {
        if (child && child->_tag == tag)
        {
            return child;
        }
    }
    return nullptr;
}

Node* Node::getChildByName(const std::string& name) const
{
    // Comparing the stored hash first spares a string comparison for nearly every child that does
    // not match; the full comparison then rules out a hash collision. If several children share
    // the name, the first in the list's current order is returned.
    const size_t hash = std::hash<std::string>()(name);
    for (Node* child : _children)
    {
        if (child->_hashOfName == hash && child->_name == name)
        {
            return child;
        }
    }
    return nullptr;
}

RefVector<Node*>& Node::getChildren()
{
    return _children;
}

const RefVector<Node*>& Node::getChildrenConst() const
{
    return _children;
}

ssize_t Node::getChildrenCount() const
{
    return _children.size();
}

void Node::setParent(Node* parent)
{
    _parent = parent;
    markTransformDirty();
}

Node* Node::getParent()
{
    return _parent;
}

const Node* Node::getParentConst() const
{
    return _parent;
}

void Node::removeFromParent()
{
    removeFromParentAndCleanup(true);
}

void Node::removeFromParentAndCleanup(bool cleanup)
{
    if (_parent)
    {
        _parent->removeChild(this, cleanup);
    }
}

void Node::removeChild(Node* child, bool cleanup)
{
    if (_children.empty())
    {
        return;
    }
    // A node that is not in this list gives -1 and is left untouched, so a wrong parent cannot
    // exit or clean up somebody else's child.
    const ssize_t index = _children.getIndex(child);
    if (index != -1)
    {
        detachChild(child, index, cleanup);
    }
}

void Node::removeChildByTag(int tag, bool cleanup)
{
    if (Node* child = getChildByTag(tag))
    {
        removeChild(child, cleanup);
    }
}

void Node::removeChildByName(const std::string& name, bool cleanup)
{
    if (Node* child = getChildByName(name))
    {
        removeChild(child, cleanup);
    }
}

void Node::detachChild(Node* child, ssize_t index, bool cleanup)
{
    detachChildFrom(_children, child, index, cleanup);
}

void Node::detachChildFrom(RefVector<Node*>& list, Node* child, ssize_t index, bool cleanup)
{
    // The child is released from the tree while the list still holds its reference, which keeps it
    // alive through its exit and cleanup calls. Erasing first could destroy it before they run.
    releaseChild(child, cleanup);
    // The exit callbacks may have changed the list: erase the child where it is now.
    if (list.at(index) != child)
    {
        index = list.getIndex(child);
    }
    // A callback may already have taken the child out, in which case there is nothing left to
    // erase.
    if (index != -1)
    {
        list.erase(index);
    }
}

// The order matters: exit pauses the child's timers and actions, cleanup then removes them, and
// the parent is cleared last so that handlers can still look upwards. Without cleanup the timers
// and actions stay registered but paused, so the child can be added elsewhere and continue.
void Node::releaseChild(Node* child, bool cleanup)
{
    if (_running)
    {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    if (cleanup)
    {
        child->cleanup();
    }
    child->setParent(nullptr);
}

void Node::removeAllChildren()
{
    removeAllChildrenWithCleanup(true);
}

void Node::removeAllChildrenWithCleanup(bool cleanup)
{
    detachAllChildrenFrom(_children, cleanup);
}

// Each child is exited and detached while still in the list, and the references are dropped
// together at the end. Re-reading the size lets the loop reach children that a callback appends.
void Node::detachAllChildrenFrom(RefVector<Node*>& list, bool cleanup)
{
    for (ssize_t i = 0; i < list.size(); ++i)
    {
        releaseChild(list.at(i), cleanup);
    }
    list.clear();
}

// Identity

int Node::getTag() const
{
    return _tag;
}

void Node::setTag(int tag)
{
    _tag = tag;
}

const std::string& Node::getName() const
{
    return _name;
}

void Node::setName(const std::string& name)
{
    _name = name;
    // getChildByName checks this hash before the text, so the two must change together; writing
    // the name alone would make the node impossible to find.
    _hashOfName = std::hash<std::string>()(name);
}

void* Node::getUserData()
{
    return _userData;
}

const void* Node::getUserDataConst() const
{
    return _userData;
}

void Node::setUserData(void* userData)
{
    _userData = userData;
}

Ref* Node::getUserObject()
{
    return _userObject;
}

const Ref* Node::getUserObjectConst() const
{
    return _userObject;
}

void Node::setUserObject(Ref* userObject)
{
    if (userObject)
    {
        // Retaining the new object before releasing the old one keeps it alive when both are the
        // same object and this node holds the last reference.
        userObject->retain();
    }
    if (_userObject)
    {
        _userObject->release();
    }
    _userObject = userObject;
}

// Looks from the parent upwards, so a node without a parent gets null, even if it is itself a
// scene. Null also results when the topmost node is not a scene.
Scene* Node::getScene() const
{
    if (_parent == nullptr)
    {
        return nullptr;
    }
    const Node* root = _parent;
    while (root->_parent)
    {
        root = root->_parent;
    }
    return dynamic_cast<Scene*>(const_cast<Node*>(root));
}

// Enumeration by name

void Node::enumerateChildren(const std::string& name, const std::function<bool(Node*)>& callback) const
{
    const size_t length = name.length();
    size_t start = 0;
    size_t count = length;
    bool recursive = false;
    if (length > 2 && name[0] == '/' && name[1] == '/')
    {
        recursive = true;
        start = 2;
        count -= 2;
    }
    bool fromParent = false;
    if (length > 3 && name.compare(length - 3, 3, "/..") == 0)
    {
        fromParent = true;
        count -= 3;
    }
    // For "//foo/..", the leading two and trailing three characters are cut, leaving "foo". The
    // prefix below then makes it "[[:alnum:]]+/foo", and because of the leading slashes that
    // search is repeated from every node of the subtree.
    std::string searchName = name.substr(start, count);
    if (fromParent)
    {
        searchName.insert(0, "[[:alnum:]]+/");
    }
    if (recursive)
    {
        doEnumerateRecursive(this, searchName, callback);
    }
    else
    {
        doEnumerate(searchName, callback);
    }
}

// Tests a node's children before going deeper, and does so for each node in the subtree. A
// callback answering true unwinds every level, so the whole search stops at once.
bool Node::doEnumerateRecursive(const Node* node, const std::string& name,
                                const std::function<bool(Node*)>& callback) const
{
    if (node->doEnumerate(name, callback))
    {
        return true;
    }
    for (ssize_t i = 0; i < node->_children.size(); ++i)
    {
        if (doEnumerateRecursive(node->_children.at(i), name, callback))
        {
            return true;
        }
    }
    return false;
}

// Handles one level per call: "a/b/c" is split into the pattern "a" and the rest "b/c", which is
// handed to each child that matches. The name is taken by value because it is shortened here. The
// callback sees just the nodes that match the last piece.
bool Node::doEnumerate(std::string name, const std::function<bool(Node*)>& callback) const
{
    std::string pattern = name;
    bool descend = false;
    const size_t slash = name.find('/');
    if (slash != std::string::npos)
    {
        pattern = name.substr(0, slash);
        name.erase(0, slash + 1);
        descend = true;
    }

    // A bad pattern would throw out of the regular-expression library and end the process.
    std::regex expression;
    try
    {
        expression.assign(pattern, std::regex::ECMAScript);
    }
    catch (const std::regex_error& error)
    {
        log("Node::enumerateChildren: \"%s\" is not a valid pattern (%s), nothing matches", pattern.c_str(),
            error.what());
        return false;
    }

    // By index: a callback may add or remove children.
    for (ssize_t i = 0; i < _children.size(); ++i)
    {
        Node* child = _children.at(i);
        bool matches = false;
        try
        {
            // The whole name has to match, so the pattern "item" does not find "item1", while
            // "item.*" does. Matching can also throw, for instance when the expression grows too
            // complex, hence the second handler.
            matches = std::regex_match(child->_name, expression);
        }
        catch (const std::regex_error& error)
        {
            log("Node::enumerateChildren: matching \"%s\" failed (%s)", pattern.c_str(), error.what());
            return false;
        }
        if (!matches)
        {
            continue;
        }
        if (!descend)
        {
            if (callback(child))
            {
                return true;
            }
        }
        else if (child->doEnumerate(name, callback))
        {
            return true;
        }
    }
    return false;
}

// Program state

void Node::setGLProgramState(GLProgramState* state)
{
    if (state == _glProgramState)
    {
        return;
    }
    if (_glProgramState)
    {
        _glProgramState->release();
    }
    _glProgramState = state;
    if (_glProgramState)
    {
        _glProgramState->retain();
        _glProgramState->setNodeBinding(this);
    }
}

void Node::setGLProgram(GLProgram* program)
{
    // Keeping the current state when the program is the same preserves whatever that state holds;
    // passing null drops the state and leaves the node without one.
    if (_glProgramState && _glProgramState->getGLProgram() == program)
    {
        return;
    }
    if (_glProgramState)
    {
        _glProgramState->release();
        _glProgramState = nullptr;
    }
    if (program == nullptr)
    {
        return;
    }
    _glProgramState = GLProgramState::getOrCreateWithGLProgram(program);
    if (_glProgramState)
    {
        _glProgramState->retain();
        _glProgramState->setNodeBinding(this);
    }
}

GLProgram* Node::getGLProgram() const
{
    return _glProgramState ? _glProgramState->getGLProgram() : nullptr;
}

// Life cycle

bool Node::isRunning() const
{
    return _running;
}

void Node::onEnter()
{
    if (_onEnterCallback)
    {
        _onEnterCallback();
    }
    // When the script side answers true, the rest is skipped: children are not entered and the
    // node does not become running. The other life-cycle steps follow the same pattern, while the
    // callback set on the node has run by then in each case.
    if (_scriptType != 0 && ScriptEngineManager::sendNodeEventOrStop(this, kNodeOnEnter))
    {
        return;
    }
    if (_componentContainer && !_componentContainer->isEmpty())
    {
        _componentContainer->onEnter();
    }
    _transitionFinished = false;
    // By index: an enter handler may add or remove children.
    callOnEach(_children, &Node::onEnter);
    resume();
    // Set after the children have entered. A child that a handler adds during the loop is
    // therefore not entered by adoptChild but by the loop itself, which re-reads the size; setting
    // this earlier would enter it twice.
    _running = true;
}

void Node::onEnterTransitionDidFinish()
{
    if (_onEnterTransitionDidFinishCallback)
    {
        _onEnterTransitionDidFinishCallback();
    }
    if (_scriptType != 0 && ScriptEngineManager::sendNodeEventOrStop(this, kNodeOnEnterTransitionDidFinish))
    {
        return;
    }
    _transitionFinished = true;
    callOnEach(_children, &Node::onEnterTransitionDidFinish);
}

void Node::onExitTransitionDidStart()
{
    if (_onExitTransitionDidStartCallback)
    {
        _onExitTransitionDidStartCallback();
    }
    if (_scriptType != 0 && ScriptEngineManager::sendNodeEventOrStop(this, kNodeOnExitTransitionDidStart))
    {
        return;
    }
    callOnEach(_children, &Node::onExitTransitionDidStart);
}

void Node::onExit()
{
    if (_onExitCallback)
    {
        _onExitCallback();
    }
    if (_scriptType != 0 && ScriptEngineManager::sendNodeEventOrStop(this, kNodeOnExit))
    {
        return;
    }
    if (_componentContainer && !_componentContainer->isEmpty())
    {
        _componentContainer->onExit();
    }
    pause();
    // Cleared before the children exit, so a child added from one of their exit handlers is not
    // entered under a parent that is leaving.
    _running = false;
    callOnEach(_children, &Node::onExit);
}

// Drops the actions and timers of the whole subtree. A node that is used again afterwards has to
// schedule and run them anew, as entering merely resumes what is still registered.
void Node::cleanup()
{
    if (_scriptType != 0 && ScriptEngineManager::sendNodeEventOrStop(this, kNodeOnCleanup))
    {
        return;
    }
    _actionManager->removeAllActionsFromTarget(this);
    _scheduler->unscheduleAllForTarget(this);
    callOnEach(_children, &Node::cleanup);
}

// Affects this node's own timers, actions and listeners; children are paused through their own
// onExit, not from here.
void Node::pause()
{
    _scheduler->pauseTarget(this);
    _actionManager->pauseTarget(this);
    _eventDispatcher->pauseEventListenersForTarget(this, false);
}

void Node::resume()
{
    _scheduler->resumeTarget(this);
    _actionManager->resumeTarget(this);
    _eventDispatcher->resumeEventListenersForTarget(this, false);
}

// Visiting

void Node::draw(Renderer* /*renderer*/, const Mat4& /*transform*/, uint32_t /*flags*/) {}

void Node::drawWithDefaults()
{
    draw(_director->getRenderer(), _modelViewTransform, FLAGS_TRANSFORM_DIRTY);
}

void Node::visitWithDefaults()
{
    // The dirty flag forces the transform to be recomputed, as nothing is known here about whether
    // the matrix on top of the stack has changed since the last visit.
    visit(_director->getRenderer(), _director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW),
          FLAGS_TRANSFORM_DIRTY);
}

bool Node::isVisitableByVisitingCamera() const
{
    const Camera* camera = Camera::getVisitingCamera();
    // Mask and flag share a bit or the node is skipped: mask 1 against flag 2 gives 0, mask 3
    // against flag 2 gives 2. With no visiting camera everything counts as visible.
    return camera == nullptr || (static_cast<unsigned short>(camera->getCameraFlag()) & _cameraMask) != 0;
}

uint32_t Node::processParentFlags(const Mat4& parentTransform, uint32_t parentFlags)
{
    if (_usingNormalizedPosition && ((parentFlags & FLAGS_CONTENT_SIZE_DIRTY) || _normalizedPositionDirty))
    {
        // Without a parent there is nothing to be relative to: wait until there is one.
        if (_parent)
        {
            const Size& parentSize = _parent->_contentSize;
            // A normalized position of (0.5, 0.25) in a parent of 200 by 100 becomes (100, 25).
            // Marking the transform dirty here, before the flags are gathered below, lets the same
            // visit pick up the move.
            _position.x = _normalizedPosition.x * parentSize.width;
            _position.y = _normalizedPosition.y * parentSize.height;
            markTransformDirty();
            _normalizedPositionDirty = false;
        }
    }

    if (!isVisitableByVisitingCamera())
    {
        // The node's own dirty marks are left set, so a camera that does see it later still finds
        // the change and recomputes the matrix.
        return parentFlags;
    }

    // Bits from the parent are kept and the node's own are added, so one moved ancestor makes all
    // visible descendants recompute. If neither dirty bit is set, the matrix from the previous
    // visit is reused.
    uint32_t flags = parentFlags;
    flags |= _transformUpdated ? FLAGS_TRANSFORM_DIRTY : 0;
    flags |= _contentSizeDirty ? FLAGS_CONTENT_SIZE_DIRTY : 0;
    if (flags & FLAGS_DIRTY_MASK)
    {
        _modelViewTransform = transform(parentTransform);
    }
    _transformUpdated = false;
    _contentSizeDirty = false;
    return flags;
}

void Node::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // Returning before the push keeps the matrix stack balanced. The whole subtree is skipped, and
    // its dirty marks wait for the visit after it is shown again.
    if (!_visible)
    {
        return;
    }
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    _director->pushModelViewMatrix(_modelViewTransform);

    const bool visibleByCamera = isVisitableByVisitingCamera();
    if (!_children.empty())
    {
        sortAllChildren();
        // Children with z-orders -2, -1, 0 and 3 give a front of 2: the first two are drawn, then
        // this node, then the others on top. The split relies on the list having just been sorted.
        // Children are visited even if the camera does not see this node, since each has its own
        // mask.
        const ssize_t front = visitChildrenBehind(_children, renderer, flags);
        if (visibleByCamera)
        {
            draw(renderer, _modelViewTransform, flags);
        }
        visitChildrenFrom(_children, front, renderer, flags);
    }
    else if (visibleByCamera)
    {
        draw(renderer, _modelViewTransform, flags);
    }

    _director->popModelViewMatrix();
}

void Node::updateTransform()
{
    callOnEach(_children, &Node::updateTransform);
}

// The director's machinery

void Node::setEventDispatcher(EventDispatcher* dispatcher)
{
    if (dispatcher == _eventDispatcher || dispatcher == nullptr)
    {
        return;
    }
    // Listeners registered with the old dispatcher are removed, not carried over, so they must be
    // registered again on the new one. The action manager and scheduler setters treat actions and
    // timers the same way.
    _eventDispatcher->removeEventListenersForTarget(this, false);
    dispatcher->retain();
    _eventDispatcher->release();
    _eventDispatcher = dispatcher;
}

EventDispatcher* Node::getEventDispatcher() const
{
    return _eventDispatcher;
}

void Node::setActionManager(ActionManager* actionManager)
{
    if (actionManager == _actionManager || actionManager == nullptr)
    {
        return;
    }
    _actionManager->removeAllActionsFromTarget(this);
    actionManager->retain();
    _actionManager->release();
    _actionManager = actionManager;
}

ActionManager* Node::getActionManager()
{
    return _actionManager;
}

const ActionManager* Node::getActionManagerConst() const
{
    return _actionManager;
}

void Node::setScheduler(Scheduler* scheduler)
{
    if (scheduler == _scheduler || scheduler == nullptr)
    {
        return;
    }
    _scheduler->unscheduleAllForTarget(this);
    scheduler->retain();
    _scheduler->release();
    _scheduler = scheduler;
}

Scheduler* Node::getScheduler()
{
    return _scheduler;
}

const Scheduler* Node::getSchedulerConst() const
{
    return _scheduler;
}

Action* Node::runAction(Action* action)
{
    // An action started on a node that is not running is added paused and begins when onEnter
    // calls resume. The schedule functions below pass the same flag for the same reason.
    _actionManager->addAction(action, this, !_running);
    return action;
}

void Node::stopAllActions()
{
    _actionManager->removeAllActionsFromTarget(this);
}

void Node::scheduleUpdate()
{
    _scheduler->scheduleUpdate(this, 0, !_running);
}

void Node::unscheduleUpdate()
{
    _scheduler->unscheduleUpdate(this);
    _updateScriptHandler = 0;
}

void Node::scheduleSelector(SEL_SCHEDULE selector, float interval)
{
    _scheduler->scheduleSelector(selector, this, interval, Timer::REPEAT_FOREVER, 0.0f, !_running);
}

void Node::scheduleOnce(const std::function<void(float)>& callback, float delay, const std::string& key)
{
    // An interval of 0 and a repeat count of 0 leave a single call after the delay. The key
    // identifies the callback to the scheduler, as a function object cannot be compared the way a
    // selector can.
    _scheduler->scheduleCallback(callback, this, 0.0f, 0, delay, !_running, key);
}

void Node::unscheduleSelector(SEL_SCHEDULE selector)
{
    if (selector == nullptr)
    {
        return;
    }
    _scheduler->unscheduleSelector(selector, this);
}

// This is what keeps components updated, so a derived class that overrides it must call it if its
// nodes carry components.
void Node::update(float delta)
{
    if (_componentContainer && !_componentContainer->isEmpty())
    {
        _componentContainer->visit(delta);
    }
}

// Components

bool Node::addComponent(Component* component)
{
    if (component == nullptr)
    {
        log("Node::addComponent: component is nullptr, ignored");
        return false;
    }
    if (_componentContainer == nullptr)
    {
        _componentContainer = new (std::nothrow) ComponentContainer(this);
        if (_componentContainer == nullptr)
        {
            return false;
        }
    }
    // Components are driven from update, which the scheduler calls only for nodes registered with
    // it, so adding a component also signs the node up.
    _scheduler->scheduleUpdate(this, 0, !_running);
    return _componentContainer->add(component);
}

Component* Node::getComponent(const std::string& name) const
{
    return _componentContainer ? _componentContainer->get(name) : nullptr;
}

bool Node::removeComponentByName(const std::string& name)
{
    return _componentContainer ? _componentContainer->remove(name) : false;
}

bool Node::removeComponent(Component* component)
{
    return _componentContainer && component ? _componentContainer->removeComponent(component) : false;
}

void Node::removeAllComponents()
{
    if (_componentContainer)
    {
        _componentContainer->removeAll();
    }
}

// Colour and opacity

uint8_t Node::getOpacity() const
{
    return _realOpacity;
}

uint8_t Node::getDisplayedOpacity() const
{
    return _displayedOpacity;
}

void Node::setOpacity(uint8_t opacity)
{
    // The displayed value set here is provisional: the next call recomputes it from the parent's
    // displayed opacity if the parent cascades, and from 255 if not.
    _displayedOpacity = _realOpacity = opacity;
    updateCascadeOpacity();
}

void Node::updateDisplayedOpacity(uint8_t parentOpacity)
{
    // An opacity of 200 under a parent displaying 128 gives 200 * 128 / 255 = 100.39, stored as
    // 100. Children are handed this displayed value, so opacities multiply down the tree, and the
    // own value stays unchanged for later recalculation.
    _displayedOpacity = scaleByParent(_realOpacity, parentOpacity);
    updateColor();
    if (_cascadeOpacityEnabled)
    {
        callOnEach(_children, &Node::updateDisplayedOpacity, _displayedOpacity);
    }
}

bool Node::isCascadeOpacityEnabled() const
{
    return _cascadeOpacityEnabled;
}

void Node::setCascadeOpacityEnabled(bool enabled)
{
    if (_cascadeOpacityEnabled == enabled)
    {
        return;
    }
    _cascadeOpacityEnabled = enabled;
    if (enabled)
    {
        updateCascadeOpacity();
    }
    else
    {
        disableCascadeOpacity();
    }
}

void Node::updateCascadeOpacity()
{
    uint8_t parentOpacity = 255;
    if (_parent != nullptr && _parent->isCascadeOpacityEnabled())
    {
        parentOpacity = _parent->getDisplayedOpacity();
    }
    updateDisplayedOpacity(parentOpacity);
}

void Node::disableCascadeOpacity()
{
    _displayedOpacity = _realOpacity;
    // Passing 255 takes this node's share out of its children: one whose own opacity is 200
    // displays 200 again.
    callOnEach(_children, &Node::updateDisplayedOpacity, uint8_t{255});
}

const Color3B& Node::getColor() const
{
    return _realColor;
}

const Color3B& Node::getDisplayedColor() const
{
    return _displayedColor;
}

void Node::setColor(const Color3B& color)
{
    _displayedColor = _realColor = color;
    updateCascadeColor();
}

void Node::updateDisplayedColor(const Color3B& parentColor)
{
    // Each channel is scaled by itself, so white at the parent leaves the own colour as it is and
    // a zero channel blanks it. A red of 100 under a parent red of 51 becomes 20.
    _displayedColor.r = scaleByParent(_realColor.r, parentColor.r);
    _displayedColor.g = scaleByParent(_realColor.g, parentColor.g);
    _displayedColor.b = scaleByParent(_realColor.b, parentColor.b);
    updateColor();
    if (_cascadeColorEnabled)
    {
        callOnEach(_children, &Node::updateDisplayedColor, _displayedColor);
    }
}

bool Node::isCascadeColorEnabled() const
{
    return _cascadeColorEnabled;
}

void Node::setCascadeColorEnabled(bool enabled)
{
    if (_cascadeColorEnabled == enabled)
    {
        return;
    }
    _cascadeColorEnabled = enabled;
    if (enabled)
    {
        updateCascadeColor();
    }
    else
    {
        disableCascadeColor();
    }
}

void Node::updateCascadeColor()
{
    // White is the neutral starting value, used for a root and under a parent that does not
    // cascade.
    Color3B parentColor = Color3B::WHITE;
    if (_parent && _parent->isCascadeColorEnabled())
    {
        parentColor = _parent->getDisplayedColor();
    }
    updateDisplayedColor(parentColor);
}

void Node::disableCascadeColor()
{
    callOnEach(_children, &Node::updateDisplayedColor, Color3B::WHITE);
}

void Node::setOpacityModifyRGB(bool /*value*/) {}

bool Node::isOpacityModifyRGB() const
{
    return false;
}

// Called after each recalculation of the displayed colour or opacity; a derived class overrides it
// to carry the new values into what it draws.
void Node::updateColor() {}

void Node::setCameraMask(unsigned short mask, bool applyChildren)
{
    _cameraMask = mask;
    if (applyChildren)
    {
        // The mask is copied to the existing subtree at this moment. Children added later keep
        // their own mask, so it has to be applied again after adding them.
        callOnEach(_children, &Node::setCameraMask, mask, true);
    }
}
} // namespace kite
