// EAGL contexts: an OpenGL ES rendering context of the backend in force, current per thread, that
// allocates a view's colour renderbuffer from its layer and presents it to the screen.
#pragma once

#include <memory>
#include <unordered_map>

namespace oskit
{
class BackendGLContext;
class CAEAGLLayer;

enum class EAGLRenderingAPI
{
    OpenGLES1 = 1,
    OpenGLES2 = 2,
    OpenGLES3 = 3,
};

// Contexts made in one sharegroup would share objects; here every context has its own (no caller of
// this program shares), and the sharegroup is accepted and ignored.
class EAGLSharegroup
{
};

class EAGLContext
{
public:
    // A context for the API, or null when the API is OpenGL ES 1, no backend is in force, or the backend
    // cannot make a context. The new context is not made current.
    static std::shared_ptr<EAGLContext> initWithAPI(EAGLRenderingAPI api,
                                                    EAGLSharegroup* sharegroup = nullptr);
    // Makes the context current on the calling thread (null leaves the thread with none). False when
    // the backend refuses.
    static bool setCurrentContext(const std::shared_ptr<EAGLContext>& context);
    // The calling thread's current EAGL context; null when none is, or when some other code made its
    // own context current since.
    static std::shared_ptr<EAGLContext> currentContext();

    // A GL or extension entry point of the contexts (null when unknown; stubs may be handed out for
    // extensions the context lacks, so check its extension string first).
    static void* getProcAddress(const char* name);

    ~EAGLContext();
    EAGLContext(const EAGLContext&) = delete;
    EAGLContext& operator=(const EAGLContext&) = delete;

    EAGLRenderingAPI API() const { return _api; }
    EAGLSharegroup* sharegroup() { return &_sharegroup; }

    // Allocates storage for the renderbuffer bound to `target` (GL_RENDERBUFFER) in the layer's colour
    // format and drawable size. The context must be current.
    bool renderbufferStorage(unsigned target, const CAEAGLLayer* drawable);
    // Shows the renderbuffer bound to `target` through the backend. Framebuffer and renderbuffer
    // bindings are as they were afterwards. The context must be current.
    bool presentRenderbuffer(unsigned target);

private:
    struct Storage
    {
        int width = 0;
        int height = 0;
        const CAEAGLLayer* layer = nullptr;
    };

    EAGLContext(EAGLRenderingAPI api, std::unique_ptr<BackendGLContext> context);

    EAGLRenderingAPI _api;
    std::unique_ptr<BackendGLContext> _context;
    EAGLSharegroup _sharegroup;
    // Renderbuffers allocated from layers, by GL name.
    std::unordered_map<unsigned, Storage> _storage;
    // The framebuffer present reads through, made on first use.
    unsigned _presentFramebuffer = 0;
};
} // namespace oskit
