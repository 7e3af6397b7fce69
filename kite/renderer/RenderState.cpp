// Render state blocks and the default block that mirrors the GL state.
#include "kite/renderer/RenderState.h"

#include "kite/renderer/GLStateCache.h"

namespace kite
{
RenderState::StateBlock* RenderState::StateBlock::defaultState = nullptr;

RenderState::StateBlock* RenderState::StateBlock::create()
{
    auto* block = new (std::nothrow) StateBlock();
    if (block)
    {
        block->autorelease();
    }
    return block;
}

void RenderState::StateBlock::initialize()
{
    if (!defaultState)
    {
        defaultState = create();
        defaultState->retain();
    }
}

void RenderState::StateBlock::finalize()
{
    if (defaultState)
    {
        defaultState->release();
        defaultState = nullptr;
    }
}

void RenderState::StateBlock::setBit(int64_t bit, bool on)
{
    bits = on ? (bits | bit) : (bits & ~bit);
}

void RenderState::StateBlock::setBlend(bool enabled)
{
    blendEnabled = enabled;
    setBit(RS_BLEND, !enabled);
}

void RenderState::StateBlock::setBlendSrc(GLenum src)
{
    blendSrc = src;
    setBit(RS_BLEND_FUNC, !(blendSrc == GL_ONE && blendDst == GL_ZERO));
}

void RenderState::StateBlock::setBlendDst(GLenum dst)
{
    blendDst = dst;
    setBit(RS_BLEND_FUNC, !(blendSrc == GL_ONE && blendDst == GL_ZERO));
}

void RenderState::StateBlock::setCullFace(bool enabled)
{
    cullFaceEnabled = enabled;
    setBit(RS_CULL_FACE, enabled);
}

void RenderState::StateBlock::setDepthTest(bool enabled)
{
    depthTestEnabled = enabled;
    setBit(RS_DEPTH_TEST, !enabled);
}

void RenderState::StateBlock::setDepthWrite(bool enabled)
{
    depthWriteEnabled = enabled;
    setBit(RS_DEPTH_WRITE, enabled);
}

void RenderState::StateBlock::setDepthFunction(GLenum func)
{
    depthFunction = func;
    setBit(RS_DEPTH_FUNC, func != GL_LESS);
}

void RenderState::StateBlock::bind()
{
    restore(bits);
    bindNoRestore();
}

void RenderState::StateBlock::bindNoRestore()
{
    StateBlock* d = defaultState;
    if (!d)
    {
        return;
    }
    if ((bits & RS_BLEND) && blendEnabled != d->blendEnabled)
    {
        if (blendEnabled)
        {
            glEnable(GL_BLEND);
        }
        else
        {
            glDisable(GL_BLEND);
        }
        // GL_BLEND changed behind the cache: let its next blendFunc reach GL.
        GLStateCache::noteBlendingSet(blendEnabled);
        d->blendEnabled = blendEnabled;
    }
    if ((bits & RS_BLEND_FUNC) && (blendSrc != d->blendSrc || blendDst != d->blendDst))
    {
        GLStateCache::blendFunc(blendSrc, blendDst);
        d->blendSrc = blendSrc;
        d->blendDst = blendDst;
    }
    if ((bits & RS_CULL_FACE) && cullFaceEnabled != d->cullFaceEnabled)
    {
        if (cullFaceEnabled)
        {
            glEnable(GL_CULL_FACE);
        }
        else
        {
            glDisable(GL_CULL_FACE);
        }
        d->cullFaceEnabled = cullFaceEnabled;
    }
    if ((bits & RS_CULL_FACE_SIDE) && cullFaceSide != d->cullFaceSide)
    {
        glCullFace(cullFaceSide);
        d->cullFaceSide = cullFaceSide;
    }
    if ((bits & RS_FRONT_FACE) && frontFace != d->frontFace)
    {
        glFrontFace(frontFace);
        d->frontFace = frontFace;
    }
    if ((bits & RS_DEPTH_TEST) && depthTestEnabled != d->depthTestEnabled)
    {
        if (depthTestEnabled)
        {
            glEnable(GL_DEPTH_TEST);
        }
        else
        {
            glDisable(GL_DEPTH_TEST);
        }
        d->depthTestEnabled = depthTestEnabled;
    }
    if ((bits & RS_DEPTH_WRITE) && depthWriteEnabled != d->depthWriteEnabled)
    {
        glDepthMask(depthWriteEnabled ? GL_TRUE : GL_FALSE);
        d->depthWriteEnabled = depthWriteEnabled;
    }
    if ((bits & RS_DEPTH_FUNC) && depthFunction != d->depthFunction)
    {
        glDepthFunc(depthFunction);
        d->depthFunction = depthFunction;
    }
    d->bits |= bits;
}

void RenderState::StateBlock::restore(int64_t overrideBits)
{
    StateBlock* d = defaultState;
    if (!d || (d->bits & overrideBits) == d->bits)
    {
        return;
    }
    const auto pending = [&](int64_t bit) { return (d->bits & bit) && !(overrideBits & bit); };
    if (pending(RS_BLEND))
    {
        glEnable(GL_BLEND);
        GLStateCache::noteBlendingSet(true);
        d->blendEnabled = true;
        d->bits &= ~RS_BLEND;
    }
    if (pending(RS_BLEND_FUNC))
    {
        GLStateCache::blendFunc(GL_ONE, GL_ZERO);
        d->blendSrc = GL_ONE;
        d->blendDst = GL_ZERO;
        d->bits &= ~RS_BLEND_FUNC;
    }
    if (pending(RS_CULL_FACE))
    {
        glDisable(GL_CULL_FACE);
        d->cullFaceEnabled = false;
        d->bits &= ~RS_CULL_FACE;
    }
    if (pending(RS_CULL_FACE_SIDE))
    {
        glCullFace(GL_BACK);
        d->cullFaceSide = GL_BACK;
        d->bits &= ~RS_CULL_FACE_SIDE;
    }
    if (pending(RS_FRONT_FACE))
    {
        glFrontFace(GL_CCW);
        d->frontFace = GL_CCW;
        d->bits &= ~RS_FRONT_FACE;
    }
    if (pending(RS_DEPTH_TEST))
    {
        glEnable(GL_DEPTH_TEST);
        d->depthTestEnabled = true;
        d->bits &= ~RS_DEPTH_TEST;
    }
    if (pending(RS_DEPTH_WRITE))
    {
        glDepthMask(GL_FALSE);
        d->depthWriteEnabled = false;
        d->bits &= ~RS_DEPTH_WRITE;
    }
    if (pending(RS_DEPTH_FUNC))
    {
        glDepthFunc(GL_LESS);
        d->depthFunction = GL_LESS;
        d->bits &= ~RS_DEPTH_FUNC;
    }
}
} // namespace kite
