// EAGL contexts over the backend's GL contexts.
#include "oskit/eagl/EAGLContext.h"

#include "oskit/backend/Backend.h"
#include "oskit/quartzcore/CALayer.h"

#include <GLES3/gl3.h>

#include <cstdio>

namespace oskit
{
namespace
{
// A weak reference: being current on a thread does not keep a context alive, and once its last
// owner lets go, lock() gives null.
thread_local std::weak_ptr<EAGLContext> t_current;
}

EAGLContext::EAGLContext(EAGLRenderingAPI api, std::unique_ptr<BackendGLContext> context)
    : _api(api), _context(std::move(context))
{
}

EAGLContext::~EAGLContext()
{
    // The framebuffer's name means something only inside this context, so it is deleted only once
    // the context is current; otherwise the call would act on whichever context the thread has.
    if (_presentFramebuffer != 0 && _context->makeCurrent())
    {
        glDeleteFramebuffers(1, &_presentFramebuffer);
    }
    _context->releaseCurrent();
}

std::shared_ptr<EAGLContext> EAGLContext::initWithAPI(EAGLRenderingAPI api, EAGLSharegroup* /*sharegroup*/)
{
    Backend* backend = Backend::current();
    if (api == EAGLRenderingAPI::OpenGLES1 || backend == nullptr)
    {
        return nullptr;
    }
    // Making a context may switch the thread's current one: put it back, as a new EAGL context is not
    // current.
    const std::shared_ptr<EAGLContext> previous = currentContext();
    std::string error;
    std::unique_ptr<BackendGLContext> context = backend->createContext(&error);
    if (!context)
    {
        std::fprintf(stderr, "EAGLContext: %s\n", error.c_str());
        return nullptr;
    }
    // The constructor is private, out of reach of std::make_shared, hence the plain new.
    std::shared_ptr<EAGLContext> made(new EAGLContext(api, std::move(context)));
    // t_current is not touched on this path, so restoring the backend's side is enough for
    // currentContext() to answer as it did before the call.
    if (previous)
    {
        previous->_context->makeCurrent();
    }
    else
    {
        made->_context->releaseCurrent();
    }
    return made;
}

void* EAGLContext::getProcAddress(const char* name)
{
    const Backend* backend = Backend::current();
    return backend != nullptr ? backend->getProcAddress(name) : nullptr;
}

bool EAGLContext::setCurrentContext(const std::shared_ptr<EAGLContext>& context)
{
    if (!context)
    {
        // Releases only a context that currentContext() confirms; one that other code made current
        // stays in place. The slot is cleared either way.
        if (auto current = currentContext())
        {
            current->_context->releaseCurrent();
        }
        t_current.reset();
        return true;
    }
    if (!context->_context->makeCurrent())
    {
        return false;
    }
    // Recorded only after the backend agreed, so a refused switch leaves the slot as it was.
    t_current = context;
    return true;
}

std::shared_ptr<EAGLContext> EAGLContext::currentContext()
{
    std::shared_ptr<EAGLContext> current = t_current.lock();
    // The slot can be stale, as other code may switch contexts without passing through
    // setCurrentContext(), so the backend context has the last word.
    if (current && !current->_context->isCurrent())
    {
        return nullptr;
    }
    return current;
}

bool EAGLContext::renderbufferStorage(unsigned target, const CAEAGLLayer* drawable)
{
    if (drawable == nullptr || target != GL_RENDERBUFFER || !_context->isCurrent())
    {
        return false;
    }
    GLint renderbuffer = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
    const int width = drawable->drawableWidth();
    const int height = drawable->drawableHeight();
    if (renderbuffer == 0 || width <= 0 || height <= 0)
    {
        return false;
    }
    const GLenum format = drawable->colorFormat() == kEAGLColorFormatRGB565 ? GL_RGB565 : GL_RGBA8;
    // GL errors stay pending until read. Draining them first makes the check after the allocation
    // speak for that call alone.
    while (glGetError() != GL_NO_ERROR)
    {
    }
    glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    if (glGetError() != GL_NO_ERROR)
    {
        return false;
    }
    // The size is fixed here: if a layer allocated at 400x640 later grows, presenting still uses
    // 400x640 until storage is allocated again, which replaces the entry. The layer is not owned
    // and is dereferenced at present, so it must still exist then.
    _storage[static_cast<unsigned>(renderbuffer)] = Storage{width, height, drawable};
    return true;
}

bool EAGLContext::presentRenderbuffer(unsigned target)
{
    Backend* backend = Backend::current();
    if (backend == nullptr || target != GL_RENDERBUFFER || !_context->isCurrent())
    {
        return false;
    }
    GLint renderbuffer = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
    // Only renderbuffers that went through renderbufferStorage() are found. Name 0 is never
    // stored, so having nothing bound ends here too.
    const auto it = _storage.find(static_cast<unsigned>(renderbuffer));
    if (it == _storage.end())
    {
        return false;
    }
    GLint readFramebuffer = 0;
    GLint drawFramebuffer = 0;
    // Read and draw bindings can differ, and binding GL_FRAMEBUFFER below replaces both, so each
    // is saved separately.
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);

    if (_presentFramebuffer == 0)
    {
        glGenFramebuffers(1, &_presentFramebuffer);
    }
    // Native views over the GL picture go into the frame before any backend shows it: into the
    // framebuffer that drew it when that one holds the renderbuffer (no switch of target, which would
    // make the driver finish the frame's drawing first), else through the present framebuffer.
    if (it->second.layer != nullptr && it->second.layer->presentOverlay())
    {
        GLuint overlayTarget = _presentFramebuffer;
        GLint type = GL_NONE;
        GLint name = 0;
        // The default framebuffer has no GL_COLOR_ATTACHMENT0 to query; type then stays GL_NONE
        // and the present framebuffer is chosen.
        if (drawFramebuffer != 0)
        {
            glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                  GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
            glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                  GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
        }
        // Textures and renderbuffers are numbered separately: texture 3 attached while
        // renderbuffer 3 is bound would match by name alone, so the type is compared too.
        if (type == GL_RENDERBUFFER && name == renderbuffer)
        {
            overlayTarget = static_cast<GLuint>(drawFramebuffer);
        }
        else
        {
            glBindFramebuffer(GL_FRAMEBUFFER, _presentFramebuffer);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                      static_cast<GLuint>(renderbuffer));
        }
        it->second.layer->presentOverlay()(overlayTarget, it->second.width, it->second.height);
    }
    // Needed even after an overlay: it may have been drawn into the caller's framebuffer, leaving
    // this one unattached. One framebuffer serves all the context's renderbuffers, so the
    // attachment is renewed at each present.
    glBindFramebuffer(GL_FRAMEBUFFER, _presentFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              static_cast<GLuint>(renderbuffer));
    const bool presented =
        backend->present(*_context, _presentFramebuffer, it->second.width, it->second.height);

    // Reached whether or not the backend succeeded, so a failed present restores the bindings as
    // well.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer));
    return presented;
}
} // namespace oskit
