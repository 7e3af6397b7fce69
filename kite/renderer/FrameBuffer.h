// Off-screen frame buffers: bound around a camera's rendering and cleared once per frame.
#pragma once

#include "kite/core/base/Ref.h"
#include "kite/core/base/Types.h"
#include "kite/renderer/GLFunctions.h"

#include <cstdint>
#include <set>

namespace kite
{
class FrameBuffer : public Ref
{
public:
    // Wraps an existing GL framebuffer with a colour texture (0 for none) and an optional
    // depth-stencil renderbuffer, and registers it for the per-frame clear.
    static FrameBuffer* create(GLuint fbo, GLuint colorTexture, GLuint depthStencilRenderbuffer);

    void apply();
    void restore();
    void clearFBO();
    void setClearColor(const Color4F& color) { _clearColor = color; }
    void setClearDepth(float depth) { _clearDepth = depth; }
    void setClearStencil(int8_t stencil) { _clearStencil = stencil; }
    GLuint getFBO() const { return _fbo; }
    bool isDefaultFBO() const { return _isDefault; }

    // Clears every registered frame buffer; the director calls it once per frame.
    static void clearAll();

    ~FrameBuffer() override;

private:
    FrameBuffer() = default;

    GLuint _fbo = 0;
    GLint _previousFBO = 0;
    bool _fboBindingDirty = true;
    Color4F _clearColor = {1.0f, 1.0f, 1.0f, 1.0f};
    float _clearDepth = 1.0f;
    int8_t _clearStencil = 0;
    GLuint _colorTexture = 0;
    GLuint _depthStencilRenderbuffer = 0;
    bool _isDefault = false;

    static std::set<FrameBuffer*> s_frameBuffers;
};
} // namespace kite
