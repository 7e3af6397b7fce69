// STAND-IN: delete with kite/standins/Node.h when the real scene-graph node lands.
#include "kite/standins/Node.h"

#include "kite/core/Director.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/Scheduler.h"

#include <algorithm>
#include <new>

namespace kite
{
// Keeps a tree of reference-counted nodes and ties each node's timers and event listeners to
// whether it is running. A child added to a running node enters at once, and one removed from a
// running node exits first. Enter and exit pass down the tree, while pause and resume act on the
// node alone. Changes of local order only set a flag on the parent, and the children are sorted
// when the parent is next visited.
Node::Node()
{
    // The retain keeps the dispatcher alive until the destructor has removed this node's listeners
    // from it.
    _eventDispatcher = Director::getInstance()->getEventDispatcher();
    _eventDispatcher->retain();
}

Node::~Node()
{
    for (Node* child : _children)
    {
        // A child held elsewhere outlives this node, so its back pointer is cleared before the
        // release.
        child->_parent = nullptr;
        child->release();
    }
    _eventDispatcher->removeEventListenersForTarget(this);
    _eventDispatcher->release();
}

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

void Node::addChild(Node* child, int localZOrder)
{
    child->retain();
    child->_localZOrder = localZOrder;
    child->_parent = this;
    _children.push_back(child);
    _reorderChildDirty = true;
    _eventDispatcher->setDirtyForNode(this);
    if (_running)
    {
        child->onEnter();
        child->onEnterTransitionDidFinish();
    }
}

void Node::removeChild(Node* child, bool doCleanup)
{
    auto it = std::find(_children.begin(), _children.end(), child);
    if (it == _children.end())
    {
        return;
    }
    if (_running)
    {
        // The exit hooks run while the child still has its parent and its place in the list.
        child->onExitTransitionDidStart();
        child->onExit();
    }
    if (doCleanup)
    {
        child->cleanup();
    }
    child->_parent = nullptr;
    _children.erase(it);
    // Released last, since this may be the final reference and destroy the child.
    child->release();
}

void Node::sortAllChildren()
{
    if (_reorderChildDirty)
    {
        // A stable sort keeps equal orders in the order they were added: A(0), B(-1), C(0) becomes
        // B, A, C.
        std::stable_sort(_children.begin(), _children.end(),
                         [](const Node* a, const Node* b) { return a->_localZOrder < b->_localZOrder; });
        _reorderChildDirty = false;
    }
}

void Node::setLocalZOrder(int localZOrder)
{
    _localZOrder = localZOrder;
    if (_parent)
    {
        _parent->_reorderChildDirty = true;
    }
    _eventDispatcher->setDirtyForNode(this);
}

void Node::setGlobalZOrder(float globalZOrder)
{
    _globalZOrder = globalZOrder;
    _eventDispatcher->setDirtyForNode(this);
}

void Node::onEnter()
{
    // The loop walks a copy, because a hook that adds or removes children would invalidate
    // iterators into the live list.
    for (Node* child : std::vector<Node*>(_children))
    {
        child->onEnter();
    }
    resume();
    _running = true;
}

void Node::onEnterTransitionDidFinish()
{
    for (Node* child : std::vector<Node*>(_children))
    {
        child->onEnterTransitionDidFinish();
    }
}

void Node::onExitTransitionDidStart()
{
    for (Node* child : std::vector<Node*>(_children))
    {
        child->onExitTransitionDidStart();
    }
}

void Node::onExit()
{
    pause();
    _running = false;
    for (Node* child : std::vector<Node*>(_children))
    {
        child->onExit();
    }
}

void Node::cleanup()
{
    Director::getInstance()->getScheduler()->unscheduleAllForTarget(this);
    for (Node* child : _children)
    {
        child->cleanup();
    }
}

void Node::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // Hiding a node hides its whole subtree, as no child is visited.
    if (!_visible)
    {
        return;
    }
    sortAllChildren();
    for (Node* child : _children)
    {
        child->visit(renderer, parentTransform, parentFlags);
    }
}

void Node::pause()
{
    Director::getInstance()->getScheduler()->pauseTarget(this);
    _eventDispatcher->pauseEventListenersForTarget(this);
}

void Node::resume()
{
    Director::getInstance()->getScheduler()->resumeTarget(this);
    _eventDispatcher->resumeEventListenersForTarget(this);
}

} // namespace kite
