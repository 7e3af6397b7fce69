// kite::ProtectedNode, a node with a second child list that the ordinary child operations do not
// see: widgets keep their own renderers there. Protected children are sorted, visited, entered and
// exited, cleaned up, tinted and given the global z-order and camera mask alongside the others.
#pragma once

#include "kite/scene/node/Node.h"

namespace kite
{
class ProtectedNode : public Node
{
public:
    static ProtectedNode* create();

    ~ProtectedNode() override;

    void setGlobalZOrder(float globalZOrder) override;
    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExit() override;
    void onExitTransitionDidStart() override;
    void cleanup() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void setCameraMask(unsigned short mask, bool applyChildren = true) override;
    void disableCascadeOpacity() override;
    void disableCascadeColor() override;

    // Like the ordinary child operations; a child that already has a parent, or that is this node
    // or one of its ancestors, is refused with a log line.
    virtual void addProtectedChild(Node* child);
    virtual void addProtectedChildWithZOrder(Node* child, int localZOrder);
    virtual void addProtectedChildWithTag(Node* child, int localZOrder, int tag);
    virtual Node* getProtectedChildByTag(int tag);
    virtual void removeProtectedChild(Node* child, bool cleanup = true);
    virtual void removeProtectedChildByTag(int tag, bool cleanup = true);
    virtual void removeAllProtectedChildren();
    virtual void removeAllProtectedChildrenWithCleanup(bool cleanup);
    virtual void reorderProtectedChild(Node* child, int localZOrder);
    virtual void sortAllProtectedChildren();

    const RefVector<Node*>& getProtectedChildren() const { return _protectedChildren; }

protected:
    ProtectedNode() = default;

    // The visit's middle, between the model-view push and pop: sorts both lists and visits the
    // children and protected children around the node's own draw.
    void visitBothListsAndDraw(Renderer* renderer, uint32_t flags);

    RefVector<Node*> _protectedChildren;
    bool _reorderProtectedChildDirty = false;
};
} // namespace kite
