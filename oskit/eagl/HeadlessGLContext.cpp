// EGL surfaceless context plus an offscreen framebuffer standing in for the window.
#include "oskit/eagl/HeadlessGLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include <GLES3/gl3.h>
// After the core header, whose types it uses.
#include <GLES2/gl2ext.h>

namespace oskit
{

namespace
{

// Every context shares the one surfaceless display; it is terminated when the last context goes,
// since eglTerminate would pull it from under the others.
std::mutex s_displayMutex;
// Counts the contexts that got through eglInitialize and have not yet been through destroy(); read
// and written under s_displayMutex. With two contexts alive it is 2: destroying one leaves 1 and
// the display stays up, destroying the other reaches 0 and terminates it.
int s_displayUsers = 0;

// eglGetError() reports on the calling thread's latest EGL call and resets the error, so this has
// to run straight after the call that failed, before any other EGL call.
std::string eglErrorText(const char* what)
{
    char buffer[96];
    std::snprintf(buffer, sizeof(buffer), "%s failed (EGL error 0x%04X)", what,
                  static_cast<unsigned>(eglGetError()));
    return buffer;
}

// Whether the space-separated `list` names `name` as a whole token.
bool hasToken(const char* list, const char* name)
{
    if (list == nullptr)
    {
        return false;
    }
    // `name` must not be empty, because the scan advances by its length.
    const size_t length = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length)
    {
        // A match inside a longer name must not count. Looking for "GL_A" in "GL_AB GL_A", the
        // match at 0 is followed by 'B' and rejected; the search resumes at 4 and finds the one at
        // 6, which follows a space and ends the string.
        const bool startsToken = p == list || p[-1] == ' ';
        const bool endsToken = p[length] == ' ' || p[length] == '\0';
        if (startsToken && endsToken)
        {
            return true;
        }
    }
    return false;
}

} // namespace

std::unique_ptr<HeadlessGLContext> HeadlessGLContext::create(int width, int height, std::string* error)
{
    // The constructor is private, which rules out std::make_unique. When init() fails part way,
    // the unique_ptr runs the destructor, and destroy() undoes just the steps whose fields were
    // already set.
    std::unique_ptr<HeadlessGLContext> context(new HeadlessGLContext());
    std::string message;
    if (!context->init(width, height, message))
    {
        if (error != nullptr)
        {
            *error = "HeadlessGLContext: " + message;
        }
        return nullptr;
    }
    return context;
}

HeadlessGLContext::~HeadlessGLContext()
{
    destroy();
}

// Works from the display through the config and context to the framebuffer, storing each resource
// in its field as soon as it exists. A failing step can therefore just return false and leave the
// release to destroy().
bool HeadlessGLContext::init(int width, int height, std::string& error)
{
    if (width <= 0 || height <= 0)
    {
        error = "invalid size " + std::to_string(width) + "x" + std::to_string(height);
        return false;
    }

    // Asking without a display yields the client extensions, the ones that can be checked before
    // any display is opened. The result may be null, which hasToken() treats as an empty list.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!hasToken(clientExtensions, "EGL_MESA_platform_surfaceless"))
    {
        error = "EGL_MESA_platform_surfaceless is not available (is Mesa's libEGL installed?)";
        return false;
    }

    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY)
    {
        error = eglErrorText("eglGetPlatformDisplay");
        return false;
    }
    {
        // Initializing and counting happen under one lock. Otherwise another thread could drop the
        // count to 0 and terminate the display between the two steps.
        std::lock_guard<std::mutex> lock(s_displayMutex);
        if (!eglInitialize(display, nullptr, nullptr))
        {
            error = eglErrorText("eglInitialize");
            return false;
        }
        ++s_displayUsers;
    }
    _display = display;
    // Tells destroy() that this object owes a decrement of s_displayUsers; it stays false when
    // eglInitialize fails, as nothing was counted then.
    _displayHeld = true;

    // eglMakeCurrent is called throughout with EGL_NO_SURFACE and a real context, which EGL
    // accepts only with this extension.
    if (!hasToken(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context"))
    {
        error = "EGL_KHR_surfaceless_context is not available";
        return false;
    }
    // eglCreateContext creates a context for the API bound on the calling thread, so the binding
    // has to come first.
    if (!eglBindAPI(EGL_OPENGL_ES_API))
    {
        error = eglErrorText("eglBindAPI");
        return false;
    }

    // The surfaceless platform has no window configs, so the surface type is left open.
    const EGLint configAttributes[] = {
        EGL_RED_SIZE,
        8,
        EGL_GREEN_SIZE,
        8,
        EGL_BLUE_SIZE,
        8,
        EGL_ALPHA_SIZE,
        8,
        EGL_DEPTH_SIZE,
        24,
        EGL_STENCIL_SIZE,
        8,
        EGL_RENDERABLE_TYPE,
        EGL_OPENGL_ES2_BIT,
        EGL_SURFACE_TYPE,
        0,
        EGL_NONE,
    };
    EGLConfig config = nullptr;
    EGLint configCount = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configCount) || configCount < 1)
    {
        error = configCount < 1 ? "no EGL config with RGBA8, depth 24, stencil 8 and OpenGL ES 2"
                                : eglErrorText("eglChooseConfig");
        return false;
    }

    // The 2 is a minimum: EGL may hand back a later OpenGL ES version that is compatible with it.
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT)
    {
        error = eglErrorText("eglCreateContext");
        return false;
    }
    _context = context;

    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
    {
        error = eglErrorText("eglMakeCurrent");
        return false;
    }
    // glGetString needs a current context, so this check cannot move above eglMakeCurrent.
    const char* glExtensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!hasToken(glExtensions, "GL_OES_packed_depth_stencil"))
    {
        error = "GL_OES_packed_depth_stencil is not available";
        return false;
    }

    // The three names are generated once and kept until destroy(); resize() gives the same objects
    // new storage, so the value of framebuffer() does not change.
    glGenFramebuffers(1, &_framebuffer);
    glGenRenderbuffers(1, &_colorBuffer);
    glGenRenderbuffers(1, &_depthStencilBuffer);
    if (!allocateStorage(width, height, error))
    {
        return false;
    }

    return true;
}

// Shared by init() and resize(). Needs the context current and the three names generated; on
// success it leaves _framebuffer bound and the viewport covering the whole new size.
bool HeadlessGLContext::allocateStorage(int width, int height, std::string& error)
{
    glBindRenderbuffer(GL_RENDERBUFFER, _colorBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, _depthStencilBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);

    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _colorBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthStencilBuffer);
    // OpenGL ES 2 has no combined attachment point, so the one packed renderbuffer is attached
    // twice, once for depth and once for stencil.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthStencilBuffer);

    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
    {
        char buffer[64];
        std::snprintf(buffer, sizeof(buffer), "offscreen framebuffer incomplete (0x%04X)", status);
        error = buffer;
        return false;
    }
    // Renderbuffer calls return nothing, so a failure such as running out of memory shows up only
    // in the GL error state.
    const GLenum glError = glGetError();
    if (glError != GL_NO_ERROR)
    {
        char buffer[64];
        std::snprintf(buffer, sizeof(buffer), "framebuffer storage failed (GL error 0x%04X)", glError);
        error = buffer;
        return false;
    }
    glViewport(0, 0, width, height);
    _width = width;
    _height = height;
    return true;
}

// Also runs on a context whose init() stopped early: a null _context skips the GL part and a false
// _displayHeld skips the display part. Afterwards the fields are back at their empty values, apart
// from the size.
void HeadlessGLContext::destroy()
{
    EGLDisplay display = _display;
    EGLContext context = _context;
    if (context != nullptr)
    {
        // The GL objects go with the context, but delete them while it is current so a shared
        // display does not keep them.
        if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
        {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            // Names still 0, from an init() that stopped before generating them, are ignored by
            // the glDelete calls.
            glDeleteFramebuffers(1, &_framebuffer);
            const GLuint buffers[] = {_colorBuffer, _depthStencilBuffer};
            glDeleteRenderbuffers(2, buffers);
            if (_lastFrameDrawn != nullptr)
            {
                glDeleteSync(static_cast<GLsync>(_lastFrameDrawn));
            }
        }
        _lastFrameDrawn = nullptr;
        // EGL puts off destroying a context for as long as it is current, so it is detached first.
        // This leaves the calling thread with no current context.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
        _context = nullptr;
    }
    if (_displayHeld)
    {
        std::lock_guard<std::mutex> lock(s_displayMutex);
        if (--s_displayUsers == 0)
        {
            eglTerminate(display);
            eglReleaseThread();
        }
        _displayHeld = false;
    }
    _display = nullptr;
    _framebuffer = _colorBuffer = _depthStencilBuffer = 0;
}

HeadlessGLContext::ProcAddress HeadlessGLContext::getProcAddress(const char* name)
{
    return eglGetProcAddress(name);
}

bool HeadlessGLContext::makeCurrent(bool bindFramebuffer)
{
    // Returns false, with no GL call made, when there is no context or EGL refuses the switch, for
    // example because another thread has it current.
    if (_context == nullptr || !eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, _context))
    {
        return false;
    }
    if (bindFramebuffer)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    }
    return true;
}

void HeadlessGLContext::releaseCurrent()
{
    // If a different context is current on this thread, it is left alone.
    if (isCurrent())
    {
        eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
}

bool HeadlessGLContext::isCurrent() const
{
    // EGL tracks the current context per thread, so the answer holds for the calling thread only.
    // The null test matters because eglGetCurrentContext() returns null when nothing is current,
    // which would equal an empty _context.
    return _context != nullptr && eglGetCurrentContext() == _context;
}

bool HeadlessGLContext::resize(int width, int height)
{
    if (width <= 0 || height <= 0 || !isCurrent())
    {
        return false;
    }
    // An unchanged size succeeds without touching the storage, so the contents and the viewport
    // survive in this case.
    if (width == _width && height == _height)
    {
        return true;
    }
    // allocateStorage() binds _framebuffer. The caller may have been drawing into another
    // framebuffer, so its binding is put back below, whether or not the allocation worked. The
    // viewport is not restored.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    std::string error;
    const bool ok = allocateStorage(width, height, error);
    if (!ok)
    {
        std::fprintf(stderr, "HeadlessGLContext: resize to %dx%d: %s\n", width, height, error.c_str());
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    return ok;
}

void HeadlessGLContext::endFrame()
{
    if (!isCurrent())
    {
        return;
    }
    // The fence goes in behind this frame's commands, and the flush below sends both to the
    // driver; without it the fence might never be reached, and the next endFrame() would wait for
    // nothing.
    GLsync drawn = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (drawn == nullptr)
    {
        // A context without fences waits for this frame itself.
        glFinish();
    }
    else
    {
        glFlush();
    }
    // The wait is for the previous frame, not this one. The first call finds no fence and just
    // stores its own; the second waits for the first frame's fence, deletes it and stores the
    // second's.
    if (_lastFrameDrawn != nullptr)
    {
        // Ten seconds is far past any frame llvmpipe draws: past it the loop goes on rather than hang.
        const GLuint64 tenSeconds = 10'000'000'000ull;
        glClientWaitSync(static_cast<GLsync>(_lastFrameDrawn), 0, tenSeconds);
        glDeleteSync(static_cast<GLsync>(_lastFrameDrawn));
    }
    _lastFrameDrawn = drawn;
}

std::vector<std::uint8_t> HeadlessGLContext::readPixels() const
{
    if (!isCurrent())
    {
        return {};
    }
    GLint previousFramebuffer = 0;
    GLint previousAlignment = 4;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    // Makes the rows tightly packed, as the rowBytes arithmetic assumes. With a caller's alignment
    // of 8, a 3 pixel wide row would take 16 bytes instead of 12 and overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);

    const size_t rowBytes = static_cast<size_t>(_width) * 4;
    std::vector<std::uint8_t> bottomUp(rowBytes * static_cast<size_t>(_height));
    glReadPixels(0, 0, _width, _height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());

    glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));

    // GL's first row is the bottom one; callers (and PNG) want the top one first.
    std::vector<std::uint8_t> topDown(bottomUp.size());
    for (int y = 0; y < _height; ++y)
    {
        // Row y comes from row height - 1 - y: with a height of 3, rows 0, 1, 2 are copied from 2,
        // 1, 0.
        std::memcpy(topDown.data() + static_cast<size_t>(y) * rowBytes,
                    bottomUp.data() + static_cast<size_t>(_height - 1 - y) * rowBytes, rowBytes);
    }
    return topDown;
}

std::string HeadlessGLContext::renderer() const
{
    const GLubyte* text = isCurrent() ? glGetString(GL_RENDERER) : nullptr;
    // Copies the driver's string, so the result outlives the context; it is empty when the context
    // is not current on this thread.
    return text != nullptr ? reinterpret_cast<const char*>(text) : std::string();
}

std::string HeadlessGLContext::version() const
{
    const GLubyte* text = isCurrent() ? glGetString(GL_VERSION) : nullptr;
    return text != nullptr ? reinterpret_cast<const char*>(text) : std::string();
}

} // namespace oskit
