// The scissor clipping node: two commands bracket the children's, setting the scissor box from the
// region in world space and putting the earlier scissor state back afterwards.
#include "kite/scene/ClippingRectangleNode.h"

#include "kite/director/Director.h"
#include "kite/core/GLView.h"
#include "kite/renderer/Renderer.h"

#include <new>

namespace kite
{
// Clips by queueing two callbacks around the normal visit: the first saves the current scissor
// state and sets a new box, the second puts the state back. Both run when the renderer executes
// its commands, so the region, the scales and the enabled flag count as they stand then, not as at
// the visit. Between the two calls the saved state lives in the node's own fields.
ClippingRectangleNode* ClippingRectangleNode::createWithRect(const Rect& clippingRegion)
{
    auto* node = new (std::nothrow) ClippingRectangleNode();
    if (node && node->init())
    {
        node->_clippingRegion = clippingRegion;
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

ClippingRectangleNode::ClippingRectangleNode()
{
    _beforeVisitCmdScissor.func = [this] { onBeforeVisitScissor(); };
    _afterVisitCmdScissor.func = [this] { onAfterVisitScissor(); };
}

void ClippingRectangleNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    _beforeVisitCmdScissor.initWithGlobalOrder(_globalZOrder);
    renderer->addCommand(&_beforeVisitCmdScissor);

    Node::visit(renderer, parentTransform, parentFlags);

    _afterVisitCmdScissor.initWithGlobalOrder(_globalZOrder);
    renderer->addCommand(&_afterVisitCmdScissor);
}

void ClippingRectangleNode::onBeforeVisitScissor()
{
    GLView* view = Director::getInstance()->getOpenGLView();
    // Kept for the closing callback, so that it undoes just what was applied even if clipping is
    // switched in between.
    _scissorApplied = _clippingEnabled && view;
    if (!_scissorApplied)
    {
        return;
    }
    _savedScissorEnabled = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    glGetIntegerv(GL_SCISSOR_BOX, _savedScissorBox);
    glEnable(GL_SCISSOR_TEST);

    // The size takes the product of the scales up to the root: with 2 here and 1.5 on the parent,
    // a width of 100 becomes 300.
    float scaleX = _scaleX;
    float scaleY = _scaleY;
    for (const Node* ancestor = getParentConst(); ancestor; ancestor = ancestor->getParentConst())
    {
        scaleX *= ancestor->getScaleX();
        scaleY *= ancestor->getScaleY();
    }
    const Vec2 origin = convertToWorldSpace(_clippingRegion.origin);
    view->setScissorInPoints(origin.x, origin.y, scaleX * _clippingRegion.size.width,
                             scaleY * _clippingRegion.size.height);
}

void ClippingRectangleNode::onAfterVisitScissor()
{
    if (!_scissorApplied)
    {
        return;
    }
    _scissorApplied = false;
    // A test that was already on stays on and needs its box back; otherwise switching it off is
    // enough.
    if (_savedScissorEnabled)
    {
        glScissor(_savedScissorBox[0], _savedScissorBox[1], _savedScissorBox[2], _savedScissorBox[3]);
    }
    else
    {
        glDisable(GL_SCISSOR_TEST);
    }
}
} // namespace kite
