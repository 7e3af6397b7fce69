// Off-screen frame buffers and their per-frame clear.
#include "kite/renderer/FrameBuffer.h"

#include <new>

namespace kite
{
// Redirects rendering to a GL framebuffer between `apply` and `restore`, and clears the registered
// ones through `clearAll`. This set holds plain pointers and no references: `create` adds an
// object and its destructor removes it, so `clearAll` does not meet a destroyed one.
std::set<FrameBuffer*> FrameBuffer::s_frameBuffers;

FrameBuffer* FrameBuffer::create(GLuint fbo, GLuint colorTexture, GLuint depthStencilRenderbuffer)
{
    auto* frameBuffer = new (std::nothrow) FrameBuffer();
    if (!frameBuffer)
    {
        return nullptr;
    }
    frameBuffer->_fbo = fbo;
    frameBuffer->_colorTexture = colorTexture;
    frameBuffer->_depthStencilRenderbuffer = depthStencilRenderbuffer;
    // Framebuffer name 0 counts as the default one, whose attachments `apply` leaves alone.
    frameBuffer->_isDefault = fbo == 0;
    s_frameBuffers.insert(frameBuffer);
    frameBuffer->autorelease();
    return frameBuffer;
}

FrameBuffer::~FrameBuffer()
{
    s_frameBuffers.erase(this);
}

void FrameBuffer::apply()
{
    // There is a single slot for the previous binding, so each `apply` needs its `restore` before
    // the same object is applied again.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_previousFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
    // Attachments are stored in the GL framebuffer object, so they are made on the first `apply`
    // only.
    if (_fboBindingDirty && !_isDefault)
    {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _colorTexture, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  _depthStencilRenderbuffer);
        // ES 2.0 has no combined depth-stencil attachment point, so one renderbuffer is attached
        // to both.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  _depthStencilRenderbuffer);
        _fboBindingDirty = false;
    }
    glCheckFramebufferStatus(GL_FRAMEBUFFER);
}

void FrameBuffer::restore()
{
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(_previousFBO));
}

void FrameBuffer::clearFBO()
{
    // Binding first matters, since `glClear` acts on the bound framebuffer.
    apply();
    glClearColor(_clearColor.r, _clearColor.g, _clearColor.b, _clearColor.a);
    glClearDepthf(_clearDepth);
    glClearStencil(_clearStencil);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    restore();
}

void FrameBuffer::clearAll()
{
    for (FrameBuffer* frameBuffer : s_frameBuffers)
    {
        frameBuffer->clearFBO();
    }
}
} // namespace kite
