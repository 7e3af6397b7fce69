// STAND-IN: delete when the real scene-graph node lands (kite/scene/Node.h). Only what the
// director, the event dispatcher and their tests touch: hierarchy, z-orders, running state,
// enter/exit and the listener pause/resume that follows them.
#pragma once

#include "kite/core/math/Mat4.h"
#include "kite/core/base/Ref.h"

#include <cstdint>
#include <vector>

namespace kite
{
// Declares a reference-counted tree node whose parent owns its children, together with the hooks
// that subclasses override to follow its life. A subclass that overrides an enter, exit or visit
// hook calls the base version to keep the children, timers and listeners in step.
class EventDispatcher;
class Renderer;

class Node : public Ref
{
public:
    static Node* create();

    virtual bool init() { return true; }

    virtual void addChild(Node* child, int localZOrder = 0);
    // Passing false for cleanup leaves the child's timers scheduled; if it was running they are
    // only paused, which suits a node that will be added again.
    virtual void removeChild(Node* child, bool cleanup = true);
    const std::vector<Node*>& getChildren() const { return _children; }
    Node* getParent() const { return _parent; }
    virtual void sortAllChildren();

    virtual void setLocalZOrder(int localZOrder);
    int getLocalZOrder() const { return _localZOrder; }
    virtual void setGlobalZOrder(float globalZOrder);
    float getGlobalZOrder() const { return _globalZOrder; }
    unsigned short getCameraMask() const { return _cameraMask; }
    void setCameraMask(unsigned short mask) { _cameraMask = mask; }
    virtual bool isVisible() const { return _visible; }
    virtual void setVisible(bool visible) { _visible = visible; }

    bool isRunning() const { return _running; }
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExitTransitionDidStart();
    virtual void onExit();
    virtual void cleanup();
    virtual void update(float /*delta*/) {}
    virtual void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);

    void pause();
    void resume();

    Node();
    ~Node() override;

protected:
    // Holds one reference to each child, taken in addChild and given back in removeChild or the
    // destructor.
    std::vector<Node*> _children;
    // Not retained, as a reference back to the parent would form a cycle.
    Node* _parent = nullptr;
    int _localZOrder = 0;
    float _globalZOrder = 0.0f;
    unsigned short _cameraMask = 1;
    bool _visible = true;
    bool _running = false;
    // Set by addChild and by a child's setLocalZOrder, and cleared by sortAllChildren.
    bool _reorderChildDirty = false;
    EventDispatcher* _eventDispatcher = nullptr;
};
} // namespace kite
