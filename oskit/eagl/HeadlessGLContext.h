// Headless GL context for Linux: EGL on Mesa's surfaceless platform (no window, no display server),
// OpenGL ES 2 requested, drawing into an offscreen framebuffer object; no swap, frames are read back.
// Needs libEGL and libGLESv2 (Mesa). One thread at a time may have it current.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace oskit
{

class HeadlessGLContext
{
public:
    // Creates the context and its framebuffer and makes it current on the calling thread. Returns null
    // and fills `error` when any step fails. Extension entry points come from getProcAddress().
    static std::unique_ptr<HeadlessGLContext> create(int width, int height, std::string* error = nullptr);

    ~HeadlessGLContext();
    HeadlessGLContext(const HeadlessGLContext&) = delete;
    HeadlessGLContext& operator=(const HeadlessGLContext&) = delete;

    using ProcAddress = void (*)();
    // The entry point of a GL or EGL function by name (stubs are handed out even for extensions the
    // driver lacks: check the extension string first).
    static ProcAddress getProcAddress(const char* name);

    // Makes the context current on the calling thread, with its framebuffer bound unless asked to keep
    // the context's own bindings (as a platform context switch does).
    bool makeCurrent(bool bindFramebuffer = true);
    // Detaches the context from the calling thread.
    void releaseCurrent();
    bool isCurrent() const;

    int width() const { return _width; }
    int height() const { return _height; }

    // Reallocates the framebuffer's storage; its contents are undefined afterwards. The context must
    // be current.
    bool resize(int width, int height);

    // The framebuffer object that stands in for the window's default framebuffer.
    unsigned framebuffer() const { return _framebuffer; }

    // The framebuffer's pixels as RGBA8, rows from top to bottom, width * height * 4 bytes. The
    // context must be current.
    std::vector<std::uint8_t> readPixels() const;

    // Ends a frame drawn in the context: hands its commands to the driver and waits until the frame
    // before it is drawn, so at most two frames are ever queued (llvmpipe's queue grows without bound,
    // frame after frame, when nothing waits on it). The context must be current.
    void endFrame();

    // GL_RENDERER and GL_VERSION of the context.
    std::string renderer() const;
    std::string version() const;

private:
    HeadlessGLContext() = default;
    bool init(int width, int height, std::string& error);
    bool allocateStorage(int width, int height, std::string& error);
    void destroy();

    void* _display = nullptr;
    void* _context = nullptr;
    bool _displayHeld = false;
    unsigned _framebuffer = 0;
    unsigned _colorBuffer = 0;
    unsigned _depthStencilBuffer = 0;
    int _width = 0;
    int _height = 0;
    // The fence after the last ended frame's commands (a GLsync), until the next frame ends.
    void* _lastFrameDrawn = nullptr;
};

} // namespace oskit
