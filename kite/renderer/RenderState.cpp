// Render state blocks and the default block that mirrors the GL state.
#include "kite/renderer/RenderState.h"

#include "kite/renderer/GLStateCache.h"

namespace kite
{
namespace
{
void enable(GLenum capability, bool enabled)
{
    if (enabled)
    {
        glEnable(capability);
    }
    else
    {
        glDisable(capability);
    }
}
} // namespace

RenderState::StateBlock* RenderState::StateBlock::defaultState = nullptr;

// The block is autoreleased, so a caller that keeps it must retain it. Returns null when the
// allocation fails.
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
    // A second call keeps the existing block and what it has recorded.
    if (!defaultState)
    {
        defaultState = create();
        // Keeps the block alive after the autorelease pool drops its own reference; finalize gives
        // this one back.
        defaultState->retain();
    }
}

void RenderState::StateBlock::finalize()
{
    if (defaultState)
    {
        defaultState->release();
        // Code that mirrors GL state tests this pointer for null, so it must not be left pointing
        // at the released block.
        defaultState = nullptr;
    }
}

void RenderState::StateBlock::setBit(int64_t bit, bool on)
{
    bits = on ? (bits | bit) : (bits & ~bit);
}

void RenderState::StateBlock::setBlend(bool enabled)
{
    settings.blendEnabled = enabled;
    // A bit marks a departure from the defaults in Settings. Blending defaults to on, so the bit
    // is set when it is turned off; depth test works the same way, while cull face and depth write
    // default to off and set their bits when on.
    setBit(RS_BLEND, !enabled);
}

void RenderState::StateBlock::setBlendSrc(GLenum src)
{
    settings.blendSrc = src;
    // One bit covers both factors, so either setter has to look at the pair: it is clear only for
    // (GL_ONE, GL_ZERO).
    setBit(RS_BLEND_FUNC, !(settings.blendSrc == GL_ONE && settings.blendDst == GL_ZERO));
}

void RenderState::StateBlock::setBlendDst(GLenum dst)
{
    settings.blendDst = dst;
    setBit(RS_BLEND_FUNC, !(settings.blendSrc == GL_ONE && settings.blendDst == GL_ZERO));
}

void RenderState::StateBlock::setCullFace(bool enabled)
{
    settings.cullFaceEnabled = enabled;
    setBit(RS_CULL_FACE, enabled);
}

void RenderState::StateBlock::setDepthTest(bool enabled)
{
    settings.depthTestEnabled = enabled;
    setBit(RS_DEPTH_TEST, !enabled);
}

void RenderState::StateBlock::setDepthWrite(bool enabled)
{
    settings.depthWriteEnabled = enabled;
    setBit(RS_DEPTH_WRITE, enabled);
}

void RenderState::StateBlock::setDepthFunction(GLenum func)
{
    settings.depthFunction = func;
    setBit(RS_DEPTH_FUNC, func != GL_LESS);
}

void RenderState::StateBlock::bind()
{
    // Resets what earlier blocks left non-default and this one does not set; states in bits are
    // skipped because bindNoRestore sets them next.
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
    d->establish(settings, bits, true);
    // Remembers these states as non-default so that a later restore can find them.
    d->bits |= bits;
}

void RenderState::StateBlock::restore(int64_t overrideBits)
{
    StateBlock* d = defaultState;
    // Nothing to do when every non-default state is also in overrideBits. With 0x18 recorded and
    // 0x08 overridden, the test fails, only 0x10 (depth write) is reset, and 0x08 remains
    // recorded.
    if (!d || (d->bits & overrideBits) == d->bits)
    {
        return;
    }
    // A freshly built Settings holds the defaults. Passing false sends them to GL even where the
    // recorded value already matches.
    d->establish(Settings(), d->bits & ~overrideBits, false);
    d->bits &= overrideBits;
}

void RenderState::StateBlock::establish(const Settings& from, int64_t states, bool onlyChanged)
{
    Settings& gl = settings;
    const auto due = [&](int64_t state, bool differs)
    { return (states & state) && (differs || !onlyChanged); };
    // Blending is switched before the blend function is handled: noteBlendingSet may forget the
    // cached pair, and the blendFunc call below then gets through to GL.
    if (due(RS_BLEND, from.blendEnabled != gl.blendEnabled))
    {
        enable(GL_BLEND, from.blendEnabled);
        // GL_BLEND changed behind the cache: let its next blendFunc reach GL.
        GLStateCache::noteBlendingSet(from.blendEnabled);
        gl.blendEnabled = from.blendEnabled;
    }
    if (due(RS_BLEND_FUNC, from.blendSrc != gl.blendSrc || from.blendDst != gl.blendDst))
    {
        // This can itself switch GL_BLEND and, through setBlending, update this same default
        // block.
        GLStateCache::blendFunc(from.blendSrc, from.blendDst);
        // Recorded here as well, since blendFunc writes no factors to the block on a cache hit or
        // when it turns blending off.
        gl.blendSrc = from.blendSrc;
        gl.blendDst = from.blendDst;
    }
    if (due(RS_CULL_FACE, from.cullFaceEnabled != gl.cullFaceEnabled))
    {
        enable(GL_CULL_FACE, from.cullFaceEnabled);
        gl.cullFaceEnabled = from.cullFaceEnabled;
    }
    if (due(RS_CULL_FACE_SIDE, from.cullFaceSide != gl.cullFaceSide))
    {
        glCullFace(from.cullFaceSide);
        gl.cullFaceSide = from.cullFaceSide;
    }
    if (due(RS_FRONT_FACE, from.frontFace != gl.frontFace))
    {
        glFrontFace(from.frontFace);
        gl.frontFace = from.frontFace;
    }
    if (due(RS_DEPTH_TEST, from.depthTestEnabled != gl.depthTestEnabled))
    {
        enable(GL_DEPTH_TEST, from.depthTestEnabled);
        gl.depthTestEnabled = from.depthTestEnabled;
    }
    if (due(RS_DEPTH_WRITE, from.depthWriteEnabled != gl.depthWriteEnabled))
    {
        glDepthMask(from.depthWriteEnabled ? GL_TRUE : GL_FALSE);
        gl.depthWriteEnabled = from.depthWriteEnabled;
    }
    if (due(RS_DEPTH_FUNC, from.depthFunction != gl.depthFunction))
    {
        glDepthFunc(from.depthFunction);
        gl.depthFunction = from.depthFunction;
    }
}
} // namespace kite
