// The EAGL view's renderer: context, framebuffers, resize from the layer.
#include "kite/platform/ios/KTES2Renderer.h"

#include "kite/core/Log.h"
#include "oskit/eagl/EAGLContext.h"
#include "oskit/quartzcore/CALayer.h"

#include <algorithm>
#include <cstdio>

namespace kite
{
// Creates the OpenGL ES 2 context and framebuffers behind an EAGL view and sizes them from its
// layer. Set-up makes names and attachments but no storage; resizeFromLayer then allocates the
// colour buffer from the layer, reads back its size and gives the multisampled and depth buffers
// that same size. GL calls act on whatever is bound, so the order of the binds matters throughout.
// Set-up reports failure by returning false, which the factory turns into null, and the destructor
// frees the names made so far.
bool platformCheck(bool condition, const char* message, const char* file, int line)
{
    if (!condition)
    {
        log("Assertion failed: %s (%s:%d)", message, file, line);
    }
    return condition;
}

void printPendingGLError(const char* function, int line)
{
    // glGetError clears the flag it returns, so this also consumes the error: code 1282 prints as
    // 0x0502 and is not reported again.
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
    {
        std::printf("OpenGL error 0x%04X in %s %d\n", error, function, line);
    }
}

std::unique_ptr<KTES2Renderer> KTES2Renderer::initWithDepthFormat(GLenum depthFormat, GLenum pixelFormat,
                                                                  oskit::EAGLSharegroup* sharegroup,
                                                                  bool multiSampling,
                                                                  unsigned numberOfSamples)
{
    std::unique_ptr<KTES2Renderer> renderer(new KTES2Renderer());
    // On failure the half-built renderer is destroyed here, and its destructor deletes whatever
    // names init had already generated.
    if (!renderer->init(depthFormat, pixelFormat, sharegroup, multiSampling, numberOfSamples))
    {
        return nullptr;
    }
    return renderer;
}

bool KTES2Renderer::init(GLenum depthFormat, GLenum pixelFormat, oskit::EAGLSharegroup* sharegroup,
                         bool multiSampling, unsigned numberOfSamples)
{
    context_ = oskit::EAGLContext::initWithAPI(oskit::EAGLRenderingAPI::OpenGLES2, sharegroup);
    // The context has to be current before any gl call below. Dropping it on failure lets the
    // destructor return early, as no names exist yet.
    if (!context_ || !oskit::EAGLContext::setCurrentContext(context_))
    {
        context_.reset();
        return false;
    }
    // The engine's extension and ES 3 entry points follow the context it now draws with.
    gl::loadExtensions([](const char* name)
                       { return reinterpret_cast<gl::ProcAddress>(oskit::EAGLContext::getProcAddress(name)); });
    // Kept for resizeFromLayer, which allocates the storage in these formats.
    depthFormat_ = depthFormat;
    pixelFormat_ = pixelFormat;
    multiSampling_ = multiSampling;

    glGenFramebuffers(1, &defaultFramebuffer_);
    // platformCheck only logs; it is the return that stops the set-up.
    if (!platformCheck(defaultFramebuffer_ != 0, "Can't create default frame buffer", "KTES2Renderer-ios.m",
                       73))
    {
        return false;
    }
    glGenRenderbuffers(1, &colorRenderbuffer_);
    if (!platformCheck(colorRenderbuffer_ != 0, "Can't create default render buffer", "KTES2Renderer-ios.m",
                       76))
    {
        return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer_);
    // The attachment is by name, so it holds although the renderbuffer gets its storage only in
    // resizeFromLayer.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRenderbuffer_);

    if (multiSampling_)
    {
        GLint maxSamples = 0;
        glGetIntegerv(GL_MAX_SAMPLES_APPLE, &maxSamples);
        // Clamped to 0 first, since a negative value cast to unsigned would become huge and win
        // over the request. With a maximum of 4 and 8 requested, 4 are used.
        samplesToUse_ = std::min(static_cast<unsigned>(std::max(maxSamples, 0)), numberOfSamples);
        glGenFramebuffers(1, &msaaFramebuffer_);
        if (!platformCheck(msaaFramebuffer_ != 0, "Can't create default MSAA frame buffer",
                           "KTES2Renderer-ios.m", 90))
        {
            return false;
        }
        // Leaves the multisampled framebuffer bound; its colour buffer waits for resizeFromLayer,
        // which knows the size.
        glBindFramebuffer(GL_FRAMEBUFFER, msaaFramebuffer_);
    }
    printPendingGLError(
        "-[KTES2Renderer initWithDepthFormat:withPixelFormat:withSharegroup:withMultiSampling:"
        "withNumberOfSamples:]",
        95);
    return true;
}

// Can be called again for each new layer size. Without multisampling it binds no framebuffer
// itself: the depth attachment and the final check go to the one bound by the caller, which after
// init is the default framebuffer.
bool KTES2Renderer::resizeFromLayer(oskit::CAEAGLLayer* layer)
{
    // The layer's storage goes to the bound renderbuffer, so this bind must come first.
    glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer_);
    if (!context_->renderbufferStorage(GL_RENDERBUFFER, layer))
    {
        log("KTES2Renderer: cannot allocate the colour buffer from the layer");
    }
    // The layer decides the size, so it is read back here and used for the other buffers.
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &backingWidth_);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &backingHeight_);

    if (multiSampling_)
    {
        // An entry point looked up at run time, which is null when the context does not provide
        // it.
        if (glRenderbufferStorageMultisample == nullptr)
        {
            log("KTES2Renderer: multisampling needs an OpenGL ES 3 context");
            return false;
        }
        if (msaaColorbuffer_ != 0)
        {
            glDeleteRenderbuffers(1, &msaaColorbuffer_);
            // Zeroed at once, so that the destructor does not delete a stale name if a later step
            // fails.
            msaaColorbuffer_ = 0;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, msaaFramebuffer_);
        glGenRenderbuffers(1, &msaaColorbuffer_);
        if (!platformCheck(msaaColorbuffer_ != 0, "Can't create MSAA color buffer", "KTES2Renderer-ios.m",
                           129))
        {
            return false;
        }
        glBindRenderbuffer(GL_RENDERBUFFER, msaaColorbuffer_);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, static_cast<GLsizei>(samplesToUse_), pixelFormat_,
                                         backingWidth_, backingHeight_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaColorbuffer_);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        {
            return false;
        }
    }
    printPendingGLError("-[KTES2Renderer resizeFromLayer:]", 145);

    if (depthFormat_ != 0)
    {
        // The depth buffer's name is made once and kept; each resize only replaces its storage.
        if (depthBuffer_ == 0)
        {
            glGenRenderbuffers(1, &depthBuffer_);
            if (!platformCheck(depthBuffer_ != 0, "Can't create depth buffer", "KTES2Renderer-ios.m", 151))
            {
                return false;
            }
        }
        glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer_);
        if (multiSampling_)
        {
            // Same sample count as the colour buffer, as a framebuffer with differing counts is
            // incomplete.
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, static_cast<GLsizei>(samplesToUse_),
                                             depthFormat_, backingWidth_, backingHeight_);
        }
        else
        {
            glRenderbufferStorage(GL_RENDERBUFFER, depthFormat_, backingWidth_, backingHeight_);
        }
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthBuffer_);
        if (depthFormat_ == GL_DEPTH24_STENCIL8_OES)
        {
            // This format packs depth and stencil together, so one renderbuffer serves both
            // attachments.
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthBuffer_);
        }
        glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer_);
    }
    printPendingGLError("-[KTES2Renderer resizeFromLayer:]", 171);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

std::string KTES2Renderer::description() const
{
    char text[96];
    // Gives, for example, "<KTES2Renderer = 0012AB40 | size = 640x960>". The address is cut to its
    // low 32 bits.
    std::snprintf(text, sizeof(text), "<%s = %08X | size = %ix%i>", "KTES2Renderer",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this)), backingWidth_,
                  backingHeight_);
    return text;
}

KTES2Renderer::~KTES2Renderer()
{
    if (!context_)
    {
        return;
    }
    // The names belong to this context: delete them with it current, then let it go.
    const std::shared_ptr<oskit::EAGLContext> previous = oskit::EAGLContext::currentContext();
    if (previous != context_)
    {
        oskit::EAGLContext::setCurrentContext(context_);
    }
    if (defaultFramebuffer_ != 0)
    {
        glDeleteFramebuffers(1, &defaultFramebuffer_);
    }
    if (msaaFramebuffer_ != 0)
    {
        glDeleteFramebuffers(1, &msaaFramebuffer_);
    }
    const GLuint renderbuffers[] = {colorRenderbuffer_, depthBuffer_, msaaColorbuffer_};
    for (GLuint name : renderbuffers)
    {
        if (name != 0)
        {
            glDeleteRenderbuffers(1, &name);
        }
    }
    // If this context was current, or none was, none is left current; otherwise the caller's
    // context is put back.
    if (previous == context_ || !previous)
    {
        oskit::EAGLContext::setCurrentContext(nullptr);
    }
    else
    {
        oskit::EAGLContext::setCurrentContext(previous);
    }
}
} // namespace kite
