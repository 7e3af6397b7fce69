// The EAGL view's renderer: its OpenGL ES 2 context and the framebuffers it draws into (default colour
// renderbuffer from the layer, optional depth or depth-stencil buffer, optional multisampled buffer).
#pragma once

#include "kite/renderer/GLFunctions.h"
#include "oskit/coregraphics/CGGeometry.h"

#include <memory>
#include <string>

namespace oskit
{
class CAEAGLLayer;
class EAGLContext;
class EAGLSharegroup;
} // namespace oskit

namespace kite
{
// What the view asks of its renderer.
class KTESRenderer
{
public:
    virtual ~KTESRenderer() = default;
    virtual bool resizeFromLayer(oskit::CAEAGLLayer* layer) = 0;
    virtual const std::shared_ptr<oskit::EAGLContext>& context() const = 0;
    virtual oskit::CGSize backingSize() const = 0;
    virtual GLuint colorRenderBuffer() const = 0;
    virtual GLuint defaultFrameBuffer() const = 0;
    virtual GLuint msaaFrameBuffer() const = 0;
    virtual GLuint msaaColorBuffer() const = 0;
    virtual std::string description() const = 0;
};

class KTES2Renderer : public KTESRenderer
{
public:
    // Null when no OpenGL ES 2 context can be created or made current.
    static std::unique_ptr<KTES2Renderer> initWithDepthFormat(GLenum depthFormat, GLenum pixelFormat,
                                                              oskit::EAGLSharegroup* sharegroup,
                                                              bool multiSampling, unsigned numberOfSamples);
    ~KTES2Renderer() override;

    bool resizeFromLayer(oskit::CAEAGLLayer* layer) override;
    const std::shared_ptr<oskit::EAGLContext>& context() const override { return context_; }
    oskit::CGSize backingSize() const override { return {double(backingWidth_), double(backingHeight_)}; }
    GLuint colorRenderBuffer() const override { return colorRenderbuffer_; }
    GLuint defaultFrameBuffer() const override { return defaultFramebuffer_; }
    GLuint msaaFrameBuffer() const override { return msaaFramebuffer_; }
    GLuint msaaColorBuffer() const override { return msaaColorbuffer_; }
    std::string description() const override;

    unsigned samplesToUse() const { return samplesToUse_; }
    GLuint depthBuffer() const { return depthBuffer_; }

private:
    KTES2Renderer() = default;
    bool init(GLenum depthFormat, GLenum pixelFormat, oskit::EAGLSharegroup* sharegroup, bool multiSampling,
              unsigned numberOfSamples);

    int backingWidth_ = 0;
    int backingHeight_ = 0;
    unsigned samplesToUse_ = 0;
    bool multiSampling_ = false;
    unsigned depthFormat_ = 0;
    unsigned pixelFormat_ = 0;
    GLuint defaultFramebuffer_ = 0;
    GLuint colorRenderbuffer_ = 0;
    GLuint depthBuffer_ = 0;
    GLuint msaaFramebuffer_ = 0;
    GLuint msaaColorbuffer_ = 0;
    std::shared_ptr<oskit::EAGLContext> context_;
};

// A failed platform check: logs "<message> (<file>:<line>)" and answers false.
bool platformCheck(bool condition, const char* message, const char* file, int line);
// Prints a pending GL error as "OpenGL error 0x%04X in %s %d\n".
void printPendingGLError(const char* function, int line);
} // namespace kite
