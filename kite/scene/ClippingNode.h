// kite::ClippingNode: draws its children only where (inverted: only where not) its stencil node covers
// the screen. The stencil is drawn into one bit of the stencil buffer per nesting level.
#pragma once

#include "kite/renderer/CustomCommand.h"
#include "kite/renderer/GroupCommand.h"
#include "kite/scene/StencilStateManager.h"
#include "kite/scene/node/Node.h"

namespace kite
{
class GLProgram;

class ClippingNode : public Node
{
public:
    static ClippingNode* create();

    ~ClippingNode() override;

    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExitTransitionDidStart() override;
    void onExit() override;
    // Without children nothing is queued, not even the stencil. Without a stencil the children are
    // tested against a cleared layer: nothing shows (everything, inverted).
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    void setCameraMask(unsigned short mask, bool applyChildren = true) override;
    bool init() override;

    virtual bool hasContent() const;
    virtual bool initWithStencil(Node* stencil);

    Node* getStencil() const { return _stencil; }
    void setStencil(Node* stencil);
    float getAlphaThreshold() const { return _stencilStateManager.getAlphaThreshold(); }
    // Back to exactly 1 from anything else, the stencil gets back the program it had when it was set.
    void setAlphaThreshold(float alphaThreshold);
    bool isInverted() const { return _stencilStateManager.isInverted(); }
    void setInverted(bool inverted) { _stencilStateManager.setInverted(inverted); }

protected:
    ClippingNode();

    // The program on the node and all its descendants, depth first.
    static void applyProgramRecursively(Node* node, GLProgram* program);

    Node* _stencil = nullptr;
    // Not retained: built-in programs live as long as the program cache.
    GLProgram* _originStencilProgram = nullptr;
    StencilStateManager _stencilStateManager;
    GroupCommand _groupCommand;
    CustomCommand _beforeVisitCmd;
    CustomCommand _afterDrawStencilCmd;
    CustomCommand _afterVisitCmd;
};
} // namespace kite
