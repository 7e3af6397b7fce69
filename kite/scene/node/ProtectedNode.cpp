// kite::ProtectedNode: the protected child list and how it follows the node's life cycle,
// visiting and colour cascade.
#include "kite/scene/node/ProtectedNode.h"

#include "kite/director/Director.h"
#include "kite/core/Log.h"

#include <new>

namespace kite
{
// Keeps a second, protected child list beside the ordinary one and carries it through the same
// operations. Adding ends in addProtectedChildWithTag, which marks the list dirty; sorting waits
// for the next visit, where both lists are sorted and then visited around the node's own draw.
// Removal goes through the detach helpers that Node supplies. The life-cycle, colour, camera and
// global z-order overrides run the Node version first and then repeat the call on the protected
// children, so these see the node's updated state.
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

// Virtual calls made from a destructor stop at this class, so an override of the removal methods
// in a subclass does not run here. The children are detached with cleanup while the Node part of
// the object still exists.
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
    // The null test has to come first because the child's own z-order and tag are read here to
    // fill in the missing arguments.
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
    // A refused child leaves this method with nothing changed: its tag and z-orders stay as they
    // were and the list is not marked dirty.
    if (!canAdopt(child, "addProtectedChildWithTag"))
    {
        return;
    }
    _reorderProtectedChildDirty = true;
    appendChild(_protectedChildren, child, localZOrder);
    child->setTag(tag);
    // The child takes over the node's global z-order on joining; later changes reach it through
    // setGlobalZOrder.
    child->setGlobalZOrder(_globalZOrder);
    // Adoption comes last, when the child is already in the list and has its tag and z-orders.
    adoptChild(child);
}

// Linear search in list order that returns the first match. If two children share a tag, a sort
// can change which of them is found.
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
    // The index is -1 for a node that is not in this list, so passing an ordinary child or a
    // stranger does nothing.
    const ssize_t index = _protectedChildren.getIndex(child);
    if (index != -1)
    {
        detachChildFrom(_protectedChildren, child, index, cleanup);
    }
}

void ProtectedNode::removeProtectedChildByTag(int tag, bool cleanup)
{
    // Removes one child per call, the first that the search finds; others with the same tag stay.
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
    detachAllChildrenFrom(_protectedChildren, cleanup);
}

void ProtectedNode::reorderProtectedChild(Node* child, int localZOrder)
{
    if (child == nullptr)
    {
        return;
    }
    // Only the flag and the child's own order values change here. The child moves within the list
    // at the next sort, so many reorders before a visit cost a single sort.
    _reorderProtectedChildDirty = true;
    child->updateOrderOfArrival();
    child->assignLocalZOrder(localZOrder);
}

void ProtectedNode::sortAllProtectedChildren()
{
    // Until this has run after an add or reorder, getProtectedChildren can return the list out of
    // z-order.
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
        // An invisible node skips its whole subtree, and the pending sorts wait until it is
        // visible again.
        return;
    }
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    _director->pushModelViewMatrix(_modelViewTransform);
    visitBothListsAndDraw(renderer, flags);
    _director->popModelViewMatrix();
}

void ProtectedNode::visitBothListsAndDraw(Renderer* renderer, uint32_t flags)
{
    // Both sorts must precede the split, since each list is visited as a part behind the node
    // followed by the rest from a returned index.
    sortAllChildren();
    sortAllProtectedChildren();
    // Behind the node: ordinary children with z < 0, then protected ones with z < 0; in front:
    // protected children, then ordinary ones.
    const ssize_t front = visitChildrenBehind(_children, renderer, flags);
    // Z-order counts only within a list. With ordinary children at -1 and 2 and protected ones at
    // -2 and 0, the order is ordinary -1, protected -2, the node, protected 0, ordinary 2.
    const ssize_t protectedFront = visitChildrenBehind(_protectedChildren, renderer, flags);
    if (isVisitableByVisitingCamera())
    {
        draw(renderer, _modelViewTransform, flags);
    }
    visitChildrenFrom(_protectedChildren, protectedFront, renderer, flags);
    visitChildrenFrom(_children, front, renderer, flags);
}

void ProtectedNode::cleanup()
{
    Node::cleanup();
    callOnEach(_protectedChildren, &Node::cleanup);
}

void ProtectedNode::onEnter()
{
    Node::onEnter();
    callOnEach(_protectedChildren, &Node::onEnter);
}

void ProtectedNode::onEnterTransitionDidFinish()
{
    Node::onEnterTransitionDidFinish();
    callOnEach(_protectedChildren, &Node::onEnterTransitionDidFinish);
}

void ProtectedNode::onExitTransitionDidStart()
{
    Node::onExitTransitionDidStart();
    callOnEach(_protectedChildren, &Node::onExitTransitionDidStart);
}

void ProtectedNode::onExit()
{
    Node::onExit();
    callOnEach(_protectedChildren, &Node::onExit);
}

// The node's own renderers always follow it, cascading or not.
void ProtectedNode::updateDisplayedOpacity(uint8_t parentOpacity)
{
    // This has to run first: the call below passes on _displayedOpacity as it stands after the
    // update.
    Node::updateDisplayedOpacity(parentOpacity);
    callOnEach(_protectedChildren, &Node::updateDisplayedOpacity, _displayedOpacity);
}

void ProtectedNode::updateDisplayedColor(const Color3B& parentColor)
{
    Node::updateDisplayedColor(parentColor);
    callOnEach(_protectedChildren, &Node::updateDisplayedColor, _displayedColor);
}

void ProtectedNode::disableCascadeColor()
{
    Node::disableCascadeColor();
    // White is the neutral tint. It lasts until the next updateDisplayedColor, which hands the
    // protected children the node's displayed colour again.
    callOnEach(_protectedChildren, &Node::updateDisplayedColor, Color3B::WHITE);
}

void ProtectedNode::disableCascadeOpacity()
{
    Node::disableCascadeOpacity();
    callOnEach(_protectedChildren, &Node::updateDisplayedOpacity, uint8_t{255});
}

void ProtectedNode::setCameraMask(unsigned short mask, bool applyChildren)
{
    Node::setCameraMask(mask, applyChildren);
    if (applyChildren)
    {
        // Passing true makes the mask reach the descendants of each protected child as well; with
        // applyChildren false the protected children keep their own masks.
        callOnEach(_protectedChildren, &Node::setCameraMask, mask, true);
    }
}

void ProtectedNode::setGlobalZOrder(float globalZOrder)
{
    Node::setGlobalZOrder(globalZOrder);
    callOnEach(_protectedChildren, &Node::setGlobalZOrder, globalZOrder);
}
} // namespace kite
