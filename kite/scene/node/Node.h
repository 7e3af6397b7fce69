// kite::Node, the base of every scene-graph object: a transform relative to its parent, retained
// children in (local z-order, arrival) order, the enter/exit life cycle, visiting, the colour and
// opacity cascade, and the wrappers through which a node runs timers, actions and components.
#pragma once

#include "kite/core/Scheduler.h"
#include "kite/core/base/Ref.h"
#include "kite/core/base/RefVector.h"
#include "kite/core/base/Types.h"
#include "kite/core/math/AffineTransform.h"
#include "kite/core/math/Geometry.h"
#include "kite/core/math/Mat4.h"
#include "kite/core/math/Quaternion.h"
#include "kite/core/math/Vec2.h"
#include "kite/core/math/Vec3.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

namespace kite
{
class Action;
class ActionManager;
class Camera;
class Component;
class ComponentContainer;
class Director;
class EventDispatcher;
class GLProgram;
class GLProgramState;
class Renderer;
class Scene;

// Whether the ray through a window point (origin bottom left, design units) meets the rectangle
// on the z = 0 plane of a node, given that node's world-to-node transform. The intersection goes to
// `hitPoint` when given. False for a null camera, an empty rectangle, a ray parallel to the node,
// and a singular world-to-node transform (a node scaled to nothing has no area to hit).
bool isScreenPointInRect(const Vec2& screenPoint, const Camera* camera, const Mat4& worldToNode,
                         const Rect& rect, Vec3* hitPoint);

class Node : public Ref
{
public:
    static constexpr int INVALID_TAG = -1;

    // Bits of the flags a visit passes from parent to child.
    static constexpr uint32_t FLAGS_TRANSFORM_DIRTY = 1;
    static constexpr uint32_t FLAGS_CONTENT_SIZE_DIRTY = 2;
    static constexpr uint32_t FLAGS_RENDER_AS_3D = 8;
    static constexpr uint32_t FLAGS_DIRTY_MASK = FLAGS_TRANSFORM_DIRTY | FLAGS_CONTENT_SIZE_DIRTY;

    static Node* create();

    ~Node() override;

    virtual std::string getDescription() const;

    // Ordering
    virtual void setLocalZOrder(int localZOrder);
    virtual void setZOrder(int localZOrder);
    // Writes the local z-order into the sort key and nothing else.
    virtual void assignLocalZOrder(int localZOrder);
    virtual int getLocalZOrder() const;
    virtual int getZOrder() const;
    virtual void setGlobalZOrder(float globalZOrder);
    virtual float getGlobalZOrder() const;

    // Placement
    virtual void setScaleX(float scaleX);
    virtual float getScaleX() const;
    virtual void setScaleY(float scaleY);
    virtual float getScaleY() const;
    virtual void setScaleZ(float scaleZ);
    virtual float getScaleZ() const;
    virtual void setScale(float scale);
    virtual float getScale() const;
    virtual void setScaleXY(float scaleX, float scaleY);
    virtual void setPosition(const Vec2& position);
    virtual void setPositionNormalized(const Vec2& position);
    virtual void setNormalizedPosition(const Vec2& position);
    virtual const Vec2& getPosition() const;
    virtual const Vec2& getPositionNormalized() const;
    virtual const Vec2& getNormalizedPosition() const;
    virtual void setPositionXY(float x, float y);
    virtual void getPositionXY(float* x, float* y) const;
    virtual void setPositionX(float x);
    virtual float getPositionX() const;
    virtual void setPositionY(float y);
    virtual float getPositionY() const;
    virtual void setPosition3D(const Vec3& position);
    virtual Vec3 getPosition3D() const;
    virtual void setPositionZ(float positionZ);
    virtual void setPositionZAlias(float positionZ);
    virtual float getPositionZ() const;
    virtual float getPositionZAlias() const;
    virtual void setSkewX(float skewX);
    virtual float getSkewX() const;
    virtual void setSkewY(float skewY);
    virtual float getSkewY() const;
    virtual void setAnchorPoint(const Vec2& anchorPoint);
    virtual const Vec2& getAnchorPoint() const;
    virtual const Vec2& getAnchorPointInPoints() const;
    virtual void setContentSize(const Size& contentSize);
    virtual const Size& getContentSize() const;
    virtual void setVisible(bool visible);
    virtual bool isVisible() const;
    virtual void setRotation(float rotation);
    virtual float getRotation() const;
    virtual void setRotation3D(const Vec3& rotation);
    virtual Vec3 getRotation3D() const;
    virtual void setRotationQuat(const Quaternion& quat);
    virtual Quaternion getRotationQuat() const;
    virtual void setRotationSkewX(float rotationX);
    virtual void setRotationSkewXAlias(float rotationX);
    virtual float getRotationSkewX() const;
    virtual float getRotationSkewXAlias() const;
    virtual void setRotationSkewY(float rotationY);
    virtual void setRotationSkewYAlias(float rotationY);
    virtual float getRotationSkewY() const;
    virtual float getRotationSkewYAlias() const;
    virtual void setIgnoreAnchorPointForPosition(bool ignore);
    virtual void setIgnoreAnchorPointAlias(bool ignore);
    virtual bool isIgnoreAnchorPointForPosition() const;

    // Children and identity. A child that already has a parent, or that is this node or one of its
    // ancestors, is refused with a log line.
    virtual void addChild(Node* child);
    virtual void addChildWithZOrder(Node* child, int localZOrder);
    virtual void addChildWithTag(Node* child, int localZOrder, int tag);
    virtual void addChildWithName(Node* child, int localZOrder, const std::string& name);
    virtual Node* getChildByTag(int tag) const;
    virtual Node* getChildByName(const std::string& name) const;
    // Children whose names match the search name, a chain of regular expressions separated by "/"
    // ("//" in front searches at every depth, "/.." at the end climbs one level). The callback
    // answers true to stop. An invalid expression is logged and matches nothing.
    virtual void enumerateChildren(const std::string& name, const std::function<bool(Node*)>& callback) const;
    virtual RefVector<Node*>& getChildren();
    virtual const RefVector<Node*>& getChildrenConst() const;
    virtual ssize_t getChildrenCount() const;
    virtual void setParent(Node* parent);
    virtual Node* getParent();
    virtual const Node* getParentConst() const;
    virtual void removeFromParent();
    virtual void removeFromParentAndCleanup(bool cleanup);
    virtual void removeChild(Node* child, bool cleanup = true);
    virtual void removeChildByTag(int tag, bool cleanup = true);
    virtual void removeChildByName(const std::string& name, bool cleanup = true);
    virtual void removeAllChildren();
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    virtual void reorderChild(Node* child, int localZOrder);
    virtual void sortAllChildren();
    virtual int getTag() const;
    virtual void setTag(int tag);
    virtual const std::string& getName() const;
    virtual void setName(const std::string& name);
    virtual void* getUserData();
    virtual const void* getUserDataConst() const;
    virtual void setUserData(void* userData);
    virtual Ref* getUserObject();
    virtual const Ref* getUserObjectConst() const;
    virtual void setUserObject(Ref* userObject);

    virtual void setGLProgram(GLProgram* program);
    virtual void setGLProgramState(GLProgramState* state);
    GLProgramState* getGLProgramState() const { return _glProgramState; }
    GLProgram* getGLProgram() const;

    // Life cycle and drawing
    virtual bool isRunning() const;
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExit();
    virtual void onExitTransitionDidStart();
    virtual void cleanup();
    virtual void draw(Renderer* renderer, const Mat4& transform, uint32_t flags);
    virtual void drawWithDefaults();
    virtual void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
    virtual void visitWithDefaults();
    virtual Scene* getScene() const;
    virtual Rect getBoundingBox() const;
    virtual Rect getBoundingBoxAlias() const;

    // The director's machinery this node uses
    virtual void setEventDispatcher(EventDispatcher* dispatcher);
    virtual EventDispatcher* getEventDispatcher() const;
    virtual void setActionManager(ActionManager* actionManager);
    virtual ActionManager* getActionManager();
    virtual const ActionManager* getActionManagerConst() const;
    virtual Action* runAction(Action* action);
    virtual void setScheduler(Scheduler* scheduler);
    virtual Scheduler* getScheduler();
    virtual const Scheduler* getSchedulerConst() const;
    virtual void resume();
    virtual void pause();
    virtual void update(float delta);
    virtual void updateTransform();

    // Transforms
    virtual const Mat4& getNodeToParentTransform() const;
    virtual AffineTransform getNodeToParentAffineTransform() const;
    virtual Mat4 getNodeToAncestorTransform(const Node* ancestor) const;
    virtual AffineTransform getNodeToAncestorAffineTransform(const Node* ancestor) const;
    virtual void setNodeToParentTransform(const Mat4& transform);
    virtual AffineTransform getNodeToParentAffineTransformAlias() const;
    virtual const Mat4& getParentToNodeTransform() const;
    virtual AffineTransform getParentToNodeAffineTransform() const;
    virtual AffineTransform getParentToNodeAffineTransformAlias() const;
    virtual Mat4 getNodeToWorldTransform() const;
    virtual AffineTransform getNodeToWorldAffineTransform() const;
    virtual AffineTransform getNodeToWorldAffineTransformAlias() const;
    virtual Mat4 getWorldToNodeTransform() const;
    virtual AffineTransform getWorldToNodeAffineTransform() const;
    virtual AffineTransform getWorldToNodeAffineTransformAlias() const;

    // Components
    virtual bool addComponent(Component* component);
    virtual bool removeComponentByName(const std::string& name);
    virtual bool removeComponent(Component* component);
    virtual void removeAllComponents();
    Component* getComponent(const std::string& name) const;

    // Colour and opacity
    virtual uint8_t getOpacity() const;
    virtual uint8_t getDisplayedOpacity() const;
    virtual void setOpacity(uint8_t opacity);
    virtual void updateDisplayedOpacity(uint8_t parentOpacity);
    virtual bool isCascadeOpacityEnabled() const;
    virtual void setCascadeOpacityEnabled(bool enabled);
    virtual const Color3B& getColor() const;
    virtual const Color3B& getDisplayedColor() const;
    virtual void setColor(const Color3B& color);
    virtual void updateDisplayedColor(const Color3B& parentColor);
    virtual bool isCascadeColorEnabled() const;
    virtual void setCascadeColorEnabled(bool enabled);
    virtual void setOpacityModifyRGB(bool value);
    virtual bool isOpacityModifyRGB() const;

    virtual void setCameraMask(unsigned short mask, bool applyChildren = true);
    unsigned short getCameraMask() const { return _cameraMask; }

    virtual bool init();
    virtual void updateCascadeOpacity();
    virtual void disableCascadeOpacity();
    virtual void updateCascadeColor();
    virtual void disableCascadeColor();
    virtual void updateColor();

    // Non-virtual helpers

    // Gives this node the next number of the process-wide order of arrival.
    void updateOrderOfArrival();

    // An extra transform applied to points before the node's own; null removes it.
    void setAdditionalTransform(const Mat4* additionalTransform);
    void setAdditionalTransform(const Mat4& additionalTransform);

    Vec2 convertToWorldSpace(const Vec2& nodePoint) const;

    // Scheduling on this node's scheduler; paused while the node is not running.
    void scheduleUpdate();
    void unscheduleUpdate();
    void scheduleSelector(SEL_SCHEDULE selector, float interval);
    void scheduleOnce(const std::function<void(float)>& callback, float delay, const std::string& key);
    void unscheduleSelector(SEL_SCHEDULE selector);
    void stopAllActions();

    bool isTransitionFinished() const { return _transitionFinished; }

    // Called at the start of the matching life-cycle operation when set.
    void setOnEnterCallback(const std::function<void()>& callback) { _onEnterCallback = callback; }
    void setOnExitCallback(const std::function<void()>& callback) { _onExitCallback = callback; }
    void setOnEnterTransitionDidFinishCallback(const std::function<void()>& callback)
    {
        _onEnterTransitionDidFinishCallback = callback;
    }
    void setOnExitTransitionDidStartCallback(const std::function<void()>& callback)
    {
        _onExitTransitionDidStartCallback = callback;
    }

    // Starts fetching into the cache what moving a node and rebuilding its transform read and write:
    // the fields from the transform to the content size, behind the ones every visit reads. Only
    // addresses are taken, so the node itself is not read.
    __attribute__((always_inline)) static void prefetchTransformFields(const Node* node)
    {
        const char* from = reinterpret_cast<const char*>(&node->_transform);
        const char* to = reinterpret_cast<const char*>(&node->_contentSize + 1);
        for (const char* line = from; line < to; line += 64)
        {
            __builtin_prefetch(line);
        }
        __builtin_prefetch(to - 1);
    }

    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

protected:
    Node();

    // The visit's first step: refreshes the model-view transform when this node or an ancestor
    // moved and answers the flags for the children.
    uint32_t processParentFlags(const Mat4& parentTransform, uint32_t parentFlags);
    bool isVisitableByVisitingCamera() const;
    // Parent transform times this node's node-to-parent transform.
    Mat4 transform(const Mat4& parentTransform) const;

    void addChildHelper(Node* child, int localZOrder, int tag, const std::string& name, bool setTag);
    void detachChild(Node* child, ssize_t index, bool cleanup);
    // The steps of adding and removing that the ordinary and the protected child lists share.
    // Adding: appendChild, then the list's own steps (tag or name...), then adoptChild, which
    // parents the child, gives it its arrival number, enters it when this node runs and passes
    // the cascading colour and opacity on.
    void appendChild(RefVector<Node*>& list, Node* child, int localZOrder);
    void adoptChild(Node* child);
    void detachChildFrom(RefVector<Node*>& list, Node* child, ssize_t index, bool cleanup);
    void detachAllChildrenFrom(RefVector<Node*>& list, bool cleanup);
    // Exits the child when this node runs, cleans it up when asked and clears its parent.
    void releaseChild(Node* child, bool cleanup);
    // Checks a prospective child; logs and answers false when it must be refused.
    bool canAdopt(const Node* child, const char* caller) const;
    bool doEnumerate(std::string name, const std::function<bool(Node*)>& callback) const;
    bool doEnumerateRecursive(const Node* node, const std::string& name,
                              const std::function<bool(Node*)>& callback) const;

    void updateRotationQuat();
    void updateRotation3D();
    // Sets transform dirty, inverse dirty and transform updated.
    void markTransformDirty()
    {
        _transformDirty = true;
        _inverseDirty = true;
        _transformUpdated = true;
    }

    // How many children ahead of the one being visited are fetched into the cache.
    static constexpr ssize_t kPrefetchAhead = 8;
    // Starts fetching the visited fields of children [from, from + count) into the cache: they lie
    // in a node's first 192 bytes, and asking for every line at once beats missing on each in turn.
    // Always inlined: as a call, the compiler sees a function without effect and drops the call.
    __attribute__((always_inline)) static void prefetchChildren(const RefVector<Node*>& children,
                                                                ssize_t from, ssize_t count)
    {
        const ssize_t end = std::min(children.size(), from + count);
        for (ssize_t i = from; i < end; ++i)
        {
            const char* node = reinterpret_cast<const char*>(children.getData()[static_cast<size_t>(i)]);
            __builtin_prefetch(node);
            __builtin_prefetch(node + 64);
            __builtin_prefetch(node + 128);
            __builtin_prefetch(node + 191);
            prefetchTransformFields(children.getData()[static_cast<size_t>(i)]);
            // A derived node's own fields follow these; the ones its draw uses come first there (a
            // sprite's command and quad).
            for (size_t offset = sizeof(Node); offset < sizeof(Node) + 320; offset += 64)
            {
                __builtin_prefetch(node + offset);
            }
        }
    }
    // Before visiting child i: the next child's own child list (its node was asked for earlier,
    // so reading it costs nothing by now), and the child a window ahead.
    __attribute__((always_inline)) static void prefetchAhead(const RefVector<Node*>& children, ssize_t i)
    {
        const std::vector<Node*>& slots = children.getData();
        if (static_cast<size_t>(i + 1) < slots.size())
        {
            __builtin_prefetch(slots[static_cast<size_t>(i + 1)]->_children.getData().data());
        }
        prefetchChildren(children, i + kPrefetchAhead, 1);
    }

    // Visits, in order, the leading children of a sorted list that have a negative local z-order,
    // and answers the index of the first one not visited: the rest follow the node's own draw.
    // By index and re-reading the size: a child's visit may change the list.
    __attribute__((always_inline)) ssize_t visitChildrenBehind(const RefVector<Node*>& children,
                                                               Renderer* renderer, uint32_t flags)
    {
        prefetchChildren(children, 0, kPrefetchAhead);
        ssize_t i = 0;
        for (; i < children.size(); ++i)
        {
            Node* child = children.at(i);
            // A negative sort key is a negative local z-order.
            if (child == nullptr || child->_localZOrderAndArrival >= 0)
            {
                break;
            }
            prefetchAhead(children, i);
            child->visit(renderer, _modelViewTransform, flags);
        }
        return i;
    }
    __attribute__((always_inline)) void visitChildrenFrom(const RefVector<Node*>& children, ssize_t from,
                                                          Renderer* renderer, uint32_t flags)
    {
        for (ssize_t i = from; i < children.size(); ++i)
        {
            prefetchAhead(children, i);
            children.at(i)->visit(renderer, _modelViewTransform, flags);
        }
    }

    // Calls the operation on every node of the list, by index and re-reading the size: a call may
    // add or remove nodes.
    template <class... Params, class... Args>
    static void callOnEach(const RefVector<Node*>& nodes, void (Node::*operation)(Params...),
                           const Args&... args)
    {
        for (ssize_t i = 0; i < nodes.size(); ++i)
        {
            (nodes.at(i)->*operation)(args...);
        }
    }

    // Sorts a child list by sort key: local z-order, then order of arrival.
    static void sortNodes(RefVector<Node*>& nodes);
    // A displayed colour channel or opacity: own times parent over 255, in double precision,
    // truncated.
    static uint8_t scaleByParent(uint8_t own, uint8_t parent)
    {
        return static_cast<uint8_t>(static_cast<double>(own) * parent / 255.0);
    }

    // The fields read on every visit come first, the small ones where the reference count's
    // padding leaves room, so a visit touches few cache lines.
    bool _visible = true;
    bool _transformUpdated = true;
    bool _contentSizeDirty = true;
    bool _reorderChildDirty = false;
    bool _usingNormalizedPosition = false;
    unsigned short _cameraMask = 1;
    // High 32 bits: local z-order (signed); low 32 bits: order of arrival.
    int64_t _localZOrderAndArrival = 0;
    RefVector<Node*> _children;
    Director* _director = nullptr;
    Mat4 _modelViewTransform;

    bool _normalizedPositionDirty = false;
    mutable bool _transformDirty = true;
    mutable bool _inverseDirty = true;
    bool _running = false;
    bool _transitionFinished = false;
    bool _ignoreAnchorPointForPosition = false;
    bool _cascadeColorEnabled = false;
    bool _cascadeOpacityEnabled = false;
    uint8_t _displayedOpacity = 255;
    uint8_t _realOpacity = 255;
    Color3B _displayedColor = Color3B::WHITE;
    Color3B _realColor = Color3B::WHITE;
    Node* _parent = nullptr;

    mutable Mat4 _transform;
    mutable Mat4 _inverse;
    // Owned pair or null: [0] the extra transform, [1] a copy of the plain node-to-parent transform.
    mutable Mat4* _additionalTransform = nullptr;

    float _rotationX = 0.0f;
    float _rotationY = 0.0f;
    float _rotationZ_X = 0.0f;
    float _rotationZ_Y = 0.0f;
    Quaternion _rotationQuat;
    float _scaleX = 1.0f;
    float _scaleY = 1.0f;
    float _scaleZ = 1.0f;
    Vec2 _position;
    float _positionZ = 0.0f;
    Vec2 _normalizedPosition;
    float _skewX = 0.0f;
    float _skewY = 0.0f;
    Vec2 _anchorPointInPoints;
    Vec2 _anchorPoint;
    Size _contentSize;

    float _globalZOrder = 0.0f;
    int _tag = INVALID_TAG;
    std::string _name;
    size_t _hashOfName = 0;
    void* _userData = nullptr;
    Ref* _userObject = nullptr;
    GLProgramState* _glProgramState = nullptr;
    Scheduler* _scheduler = nullptr;
    ActionManager* _actionManager = nullptr;
    EventDispatcher* _eventDispatcher = nullptr;
    int _updateScriptHandler = 0;
    int _scriptType = 0;
    ComponentContainer* _componentContainer = nullptr;

    std::function<void()> _onEnterCallback;
    std::function<void()> _onExitCallback;
    std::function<void()> _onEnterTransitionDidFinishCallback;
    std::function<void()> _onExitTransitionDidStartCallback;

    // Process-wide order-of-arrival counter; the first node to arrive gets 1.
    static uint32_t s_globalOrderOfArrival;
};
} // namespace kite
