// kite::ProtectedNode: the protected child list and how it follows the node's life cycle,
// visiting and colour cascade.
#include "kite/scene/node/ProtectedNode.h"

#include "kite/core/Director.h"
#include "kite/core/Log.h"

#include <new>

namespace kite
{
ProtectedNode* ProtectedNode::create()
{
    auto* node = new (std::nothrow) ProtectedNode();
    if (node && node->init())
    {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

ProtectedNode::~ProtectedNode()
{
    removeAllProtectedChildren();
}

void ProtectedNode::addProtectedChild(Node* child)
{
    if (child == nullptr)
    {
        log("ProtectedNode::addProtectedChild: child is nullptr, ignored");
        return;
    }
    addProtectedChildWithTag(child, child->getLocalZOrder(), child->getTag());
}

void ProtectedNode::addProtectedChildWithZOrder(Node* child, int localZOrder)
{
    if (child == nullptr)
    {
        log("ProtectedNode::addProtectedChildWithZOrder: child is nullptr, ignored");
        return;
    }
    addProtectedChildWithTag(child, localZOrder, child->getTag());
}

void ProtectedNode::addProtectedChildWithTag(Node* child, int localZOrder, int tag)
{
    if (!canAdopt(child, "addProtectedChildWithTag"))
    {
        return;
    }
    if (_protectedChildren.empty())
    {
        _protectedChildren.reserve(4);
    }
    _reorderProtectedChildDirty = true;
    _protectedChildren.pushBack(child);
    child->assignLocalZOrder(localZOrder);
    child->setTag(tag);
    child->setGlobalZOrder(_globalZOrder);
    child->setParent(this);
    child->updateOrderOfArrival();

    if (_running)
    {
        child->onEnter();
        if (_transitionFinished)
        {
            child->onEnterTransitionDidFinish();
        }
    }
    if (_cascadeColorEnabled)
    {
        updateCascadeColor();
    }
    if (_cascadeOpacityEnabled)
    {
        updateCascadeOpacity();
    }
}

Node* ProtectedNode::getProtectedChildByTag(int tag)
{
    for (Node* child : _protectedChildren)
    {
        if (child && child->getTag() == tag)
        {
            return child;
        }
    }
    return nullptr;
}

void ProtectedNode::removeProtectedChild(Node* child, bool cleanup)
{
    if (_protectedChildren.empty())
    {
        return;
    }
    ssize_t index = _protectedChildren.getIndex(child);
    if (index == -1)
    {
        return;
    }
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
    // The exit callbacks may have changed the list: erase the child where it is now.
    if (_protectedChildren.at(index) != child)
    {
        index = _protectedChildren.getIndex(child);
    }
    if (index != -1)
    {
        _protectedChildren.erase(index);
    }
}

void ProtectedNode::removeProtectedChildByTag(int tag, bool cleanup)
{
    if (Node* child = getProtectedChildByTag(tag))
    {
        removeProtectedChild(child, cleanup);
    }
}

void ProtectedNode::removeAllProtectedChildren()
{
    removeAllProtectedChildrenWithCleanup(true);
}

void ProtectedNode::removeAllProtectedChildrenWithCleanup(bool cleanup)
{
    for (ssize_t i = 0; i < _protectedChildren.size(); ++i)
    {
        Node* child = _protectedChildren.at(i);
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
    _protectedChildren.clear();
}

void ProtectedNode::reorderProtectedChild(Node* child, int localZOrder)
{
    if (child == nullptr)
    {
        return;
    }
    _reorderProtectedChildDirty = true;
    child->updateOrderOfArrival();
    child->assignLocalZOrder(localZOrder);
}

void ProtectedNode::sortAllProtectedChildren()
{
    if (_reorderProtectedChildDirty)
    {
        sortNodes(_protectedChildren);
        _reorderProtectedChildDirty = false;
    }
}

void ProtectedNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible)
    {
        return;
    }
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);

    _director->pushModelViewMatrix(_modelViewTransform);

    sortAllChildren();
    sortAllProtectedChildren();

    // Behind the node: ordinary children with z < 0, then protected ones with z < 0; in front:
    // protected children, then ordinary ones. A negative sort key is a negative z-order.
    ssize_t i = 0;
    for (; i < _children.size(); ++i)
    {
        Node* child = _children.at(i);
        if (child == nullptr || sortKeyOf(child) >= 0)
        {
            break;
        }
        child->visit(renderer, _modelViewTransform, flags);
    }
    ssize_t j = 0;
    for (; j < _protectedChildren.size(); ++j)
    {
        Node* child = _protectedChildren.at(j);
        if (child == nullptr || sortKeyOf(child) >= 0)
        {
            break;
        }
        child->visit(renderer, _modelViewTransform, flags);
    }

    if (isVisitableByVisitingCamera())
    {
        draw(renderer, _modelViewTransform, flags);
    }

    for (; j < _protectedChildren.size(); ++j)
    {
        _protectedChildren.at(j)->visit(renderer, _modelViewTransform, flags);
    }
    for (; i < _children.size(); ++i)
    {
        _children.at(i)->visit(renderer, _modelViewTransform, flags);
    }

    _director->popModelViewMatrix();
}

void ProtectedNode::cleanup()
{
    Node::cleanup();
    for (ssize_t i = 0; i < _protectedChildren.size(); ++i)
    {
        _protectedChildren.at(i)->cleanup();
    }
}

void ProtectedNode::onEnter()
{
    Node::onEnter();
    for (ssize_t i = 0; i < _protectedChildren.size(); ++i)
    {
        _protectedChildren.at(i)->onEnter();
    }
}

void ProtectedNode::onEnterTransitionDidFinish()
{
    Node::onEnterTransitionDidFinish();
    for (ssize_t i = 0; i < _protectedChildren.size(); ++i)
    {
        _protectedChildren.at(i)->onEnterTransitionDidFinish();
    }
}

void ProtectedNode::onExitTransitionDidStart()
{
    Node::onExitTransitionDidStart();
    for (ssize_t i = 0; i < _protectedChildren.size(); ++i)
    {
        _protectedChildren.at(i)->onExitTransitionDidStart();
    }
}

void ProtectedNode::onExit()
{
    Node::onExit();
    for (ssize_t i = 0; i < _protectedChildren.size(); ++i)
    {
        _protectedChildren.at(i)->onExit();
    }
}

void ProtectedNode::updateDisplayedOpacity(uint8_t parentOpacity)
{
    _displayedOpacity = scaleByParent(_realOpacity, parentOpacity);
    updateColor();
    if (_cascadeOpacityEnabled)
    {
        for (ssize_t i = 0; i < _children.size(); ++i)
        {
            _children.at(i)->updateDisplayedOpacity(_displayedOpacity);
        }
    }
    // The node's own renderers always follow it.
    for (ssize_t i = 0; i < _protectedChildren.size(); ++i)
    {
        _protectedChildren.at(i)->updateDisplayedOpacity(_displayedOpacity);
    }
}

void ProtectedNode::updateDisplayedColor(const Color3B& parentColor)
{
    _displayedColor.r = scaleByParent(_realColor.r, parentColor.r);
    _displayedColor.g = scaleByParent(_realColor.g, parentColor.g);
    _displayedColor.b = scaleByParent(_realColor.b, parentColor.b);
    updateColor();
    if (_cascadeColorEnabled)
    {
        for (ssize_t i = 0; i < _children.size(); ++i)
        {
            _children.at(i)->updateDisplayedColor(_displayedColor);
        }
    }
    for (ssize_t i = 0; i < _protectedChildren.size(); ++i)
    {
        _protectedChildren.at(i)->updateDisplayedColor(_displayedColor);
    }
}

void ProtectedNode::disableCascadeColor()
{
    for (ssize_t i = 0; i < _children.size(); ++i)
    {
        _children.at(i)->updateDisplayedColor(Color3B::WHITE);
    }
    for (ssize_t i = 0; i < _protectedChildren.size(); ++i)
    {
        _protectedChildren.at(i)->updateDisplayedColor(Color3B::WHITE);
    }
}

void ProtectedNode::disableCascadeOpacity()
{
    _displayedOpacity = _realOpacity;
    for (ssize_t i = 0; i < _children.size(); ++i)
    {
        _children.at(i)->updateDisplayedOpacity(255);
    }
    for (ssize_t i = 0; i < _protectedChildren.size(); ++i)
    {
        _protectedChildren.at(i)->updateDisplayedOpacity(255);
    }
}

void ProtectedNode::setCameraMask(unsigned short mask, bool applyChildren)
{
    Node::setCameraMask(mask, applyChildren);
    if (applyChildren)
    {
        for (ssize_t i = 0; i < _protectedChildren.size(); ++i)
        {
            _protectedChildren.at(i)->setCameraMask(mask, true);
        }
    }
}

void ProtectedNode::setGlobalZOrder(float globalZOrder)
{
    Node::setGlobalZOrder(globalZOrder);
    for (ssize_t i = 0; i < _protectedChildren.size(); ++i)
    {
        _protectedChildren.at(i)->setGlobalZOrder(globalZOrder);
    }
}
} // namespace kite
