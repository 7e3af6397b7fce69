// The stencil clipping node: its commands, kept together in one render group, run the stencil steps
// around the stencil's own commands and its children's.
#include "kite/scene/ClippingNode.h"

#include "kite/director/Director.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/Renderer.h"

#include <new>

namespace kite
{
// Limits what the children draw to the area a stencil node covers by queueing render commands
// instead of drawing at once. A visit opens a render group and adds, in this order, the before
// command, the stencil's own commands, the after-stencil command, the children's commands and the
// closing one. The three bracket commands call the shared stencil state manager when the renderer
// runs them. The stencil is held apart from the child list, so enter, exit and camera-mask changes
// are passed on to it by hand.
ClippingNode* ClippingNode::create()
{
    auto* node = new (std::nothrow) ClippingNode();
    if (node && node->init())
    {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

ClippingNode::ClippingNode()
{
    // The callbacks capture this and run when the renderer reaches the commands, so the node must
    // live until then.
    _beforeVisitCmd.func = [this] { _stencilStateManager.onBeforeVisit(); };
    _afterDrawStencilCmd.func = [this] { _stencilStateManager.onAfterDrawStencil(); };
    _afterVisitCmd.func = [this] { _stencilStateManager.onAfterVisit(); };
}

ClippingNode::~ClippingNode()
{
    if (_stencil)
    {
        _stencil->stopAllActions();
        _stencil->release();
        _stencil = nullptr;
    }
}

bool ClippingNode::init()
{
    return initWithStencil(nullptr);
}

bool ClippingNode::initWithStencil(Node* stencil)
{
    setStencil(stencil);
    return true;
}

bool ClippingNode::hasContent() const
{
    return !_children.empty();
}

void ClippingNode::setStencil(Node* stencil)
{
    // Setting the same stencil again must stop here: below, the old one is released before the new
    // one is retained, which could destroy it.
    if (stencil == _stencil)
    {
        return;
    }
    if (_stencil)
    {
        if (_stencil->isRunning())
        {
            _stencil->onExitTransitionDidStart();
            _stencil->onExit();
        }
        _stencil->release();
    }
    _stencil = stencil;
    if (_stencil)
    {
        _stencil->retain();
        // A running node has already had its own onEnter, so a stencil set now gets the calls it
        // missed.
        if (_running)
        {
            _stencil->onEnter();
            if (_transitionFinished)
            {
                _stencil->onEnterTransitionDidFinish();
            }
        }
    }
    _originStencilProgram = _stencil ? _stencil->getGLProgram() : nullptr;
}

void ClippingNode::setAlphaThreshold(float alphaThreshold)
{
    // Checked before the new value is stored, while the manager still holds the old one: 0.5 to 1
    // restores the program, 0.5 to 0.3 leaves the change to the next visit.
    if (alphaThreshold == 1.0f && _stencilStateManager.getAlphaThreshold() != 1.0f && _stencil)
    {
        applyProgramRecursively(_stencil, _originStencilProgram);
    }
    _stencilStateManager.setAlphaThreshold(alphaThreshold);
}

void ClippingNode::applyProgramRecursively(Node* node, GLProgram* program)
{
    node->setGLProgram(program);
    for (Node* child : node->getChildren())
    {
        applyProgramRecursively(child, program);
    }
}

void ClippingNode::onEnter()
{
    Node::onEnter();
    if (_stencil)
    {
        _stencil->onEnter();
    }
}

void ClippingNode::onEnterTransitionDidFinish()
{
    Node::onEnterTransitionDidFinish();
    if (_stencil)
    {
        _stencil->onEnterTransitionDidFinish();
    }
}

void ClippingNode::onExitTransitionDidStart()
{
    // Leaving mirrors entering: the stencil goes first, the node last.
    if (_stencil)
    {
        _stencil->onExitTransitionDidStart();
    }
    Node::onExitTransitionDidStart();
}

void ClippingNode::onExit()
{
    if (_stencil)
    {
        _stencil->onExit();
    }
    Node::onExit();
}

void ClippingNode::setCameraMask(unsigned short mask, bool applyChildren)
{
    Node::setCameraMask(mask, applyChildren);
    if (_stencil)
    {
        _stencil->setCameraMask(mask, applyChildren);
    }
}

void ClippingNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // Returns before anything is pushed, so the matrix stack and the group stack stay balanced.
    if (!_visible || !hasContent())
    {
        return;
    }
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    _director->pushModelViewMatrix(_modelViewTransform);

    _groupCommand.init(_globalZOrder);
    renderer->addCommand(&_groupCommand);
    renderer->pushGroup(_groupCommand.getRenderQueueID());

    _beforeVisitCmd.initWithGlobalOrder(_globalZOrder);
    renderer->addCommand(&_beforeVisitCmd);

    const float alphaThreshold = _stencilStateManager.getAlphaThreshold();
    if (alphaThreshold < 1.0f && _stencil)
    {
        // ES 2 has no alpha test: the stencil's fragments at or below the threshold are discarded by
        // its program, so they leave the stencil bit alone.
        GLProgram* program = GLProgramCache::getInstance()->getGLProgram(
            GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV);
        if (program)
        {
            const GLint location = program->getUniformLocation(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE);
            // A GL uniform call reaches the program in use, hence use() first; this happens while
            // commands are queued, not when they run.
            program->use();
            program->setUniform1f(location, alphaThreshold);
            applyProgramRecursively(_stencil, program);
        }
    }
    if (_stencil)
    {
        _stencil->visit(renderer, _modelViewTransform, flags);
    }

    _afterDrawStencilCmd.initWithGlobalOrder(_globalZOrder);
    renderer->addCommand(&_afterDrawStencilCmd);

    sortAllChildren();
    // The result is the index of the first child not drawn behind the node; the later call resumes
    // there, which puts the node's own draw in between.
    const ssize_t front = visitChildrenBehind(_children, renderer, flags);
    if (isVisitableByVisitingCamera())
    {
        draw(renderer, _modelViewTransform, flags);
    }
    visitChildrenFrom(_children, front, renderer, flags);

    _afterVisitCmd.initWithGlobalOrder(_globalZOrder);
    renderer->addCommand(&_afterVisitCmd);

    renderer->popGroup();
    _director->popModelViewMatrix();
}
} // namespace kite
