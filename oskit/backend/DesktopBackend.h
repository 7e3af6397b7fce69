// Desktop backend: platform Linux with an X11 display (Xorg, Xvfb, XWayland), through SDL2.
// - Window and context: one resizable portrait window, a fraction of 800 x 1280 that fits the desktop,
//   titled with the main bundle's display name; OpenGL ES 2 contexts through SDL's GLX path, vsync on.
//   A HiDPI window gives scale 2.
// - Input: the left mouse button and every finger become touches with stable identities; while text
//   input is on, SDL's text, composition, Backspace and Return events become typed text; Escape is the
//   device's back key (down and up, never its auto-repeat); minimising and restoring the window resign
//   and background, then foreground and activate the app; closing it quits.
// - Clipboard: the X clipboard, through SDL.
// - Present: scales and letterboxes the view's colour buffer into the window (one blit), so resizing
//   the window never changes the portrait screen the engine sees.
// - Time: the real monotonic clock; one refresh of the window's display (60 Hz when unknown), and none
//   while the window is hidden or minimised.
// Limitations: X11 only, and never EGL on X11 (about 5 ms a frame slower than GLX): open() fails when
// SDL would make an EGL context there. The screen size is fixed when the window opens. Depends on SDL2
// (X11 video driver), Mesa's GLX and libGLESv2 (ES 3 blit for present), and xdg-open for URLs (its
// output goes nowhere; a failure to open is one line of the program's log).
#pragma once

#include "oskit/backend/Backend.h"
#include "oskit/backend/FrameCapture.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

struct SDL_Window;
union SDL_Event;

namespace oskit
{
class DesktopBackend : public Backend
{
public:
    DesktopBackend() = default;
    ~DesktopBackend() override;

    const char* name() const override { return "desktop"; }
    bool open(const BackendScreenRequest& request, std::string* error) override;
    std::unique_ptr<BackendGLContext> createContext(std::string* error) override;
    void* getProcAddress(const char* name) const override;
    void pumpEvents(BackendEventSink& sink) override;
    // Only where nothing waits for input (the run loop waits on the window system instead).
    double inputPollInterval() const override { return 1.0 / 240.0; }
    void startTextInput() override;
    void stopTextInput() override;
    bool waitsForInput() const override { return true; }
    void waitForInput(double seconds) override;
    void interruptInputWait() override;
    bool present(BackendGLContext& context, unsigned framebuffer, int width, int height) override;
    bool usesVirtualClock() const override { return false; }
    double refreshInterval() const override { return _refreshInterval; }
    bool isScreenShowing() const override { return !_minimised; }
    bool openExternalURL(const std::string& url) override;
    // The program that opens URLs ("xdg-open"), found on PATH unless it names a path.
    void setURLOpener(std::string program) { _urlOpener = std::move(program); }
    // Waits until every URL opener started so far has ended.
    void waitForURLOpeners();
    bool hasURLHandler(const std::string& scheme) const override;
    // The X clipboard, through SDL.
    bool setClipboardText(const std::string& text) override;
    std::string clipboardText() const override;

    // Keep a copy of every presented window image (letterbox included); the last one is writable.
    void setKeepsFrames(bool keep) { _keepsFrames = keep; }
    const CapturedFrame& lastFrame() const { return _lastFrame; }
    // Whether the window's context is a GLX one (it always is once open() succeeded).
    static bool currentContextIsGLX();

    // After this many presented frames the backend asks the program to quit (0: never).
    void setFrameLimit(int frames) { _frameLimit = frames; }
    int presentedFrameCount() const { return _presented; }

    // Whether a desktop can be opened here at all (an X display to talk to).
    static bool displayAvailable();

    SDL_Window* window() const { return _window; }
    // Where the screen sits in the window, in window coordinates: the letterbox.
    void screenRectInWindow(double* x, double* y, double* scale) const;

private:
    void handleEvent(const SDL_Event& event, BackendEventSink& sink);
    bool windowToScreen(double wx, double wy, double* x, double* y) const;

    SDL_Window* _window = nullptr;
    void* _windowContext = nullptr;
    bool _windowContextTaken = false;
    bool _sdlStarted = false;
    bool _minimised = false;
    bool _quitPending = false;
    int _frameLimit = 0;
    bool _keepsFrames = false;
    CapturedFrame _lastFrame;
    int _presented = 0;
    bool _mouseDown = false;
    double _screenWidth = 0;
    double _screenHeight = 0;
    double _refreshInterval = 1.0 / 60.0;
    // SDL's (touch device, finger) pairs to the identities their touches carry.
    std::map<std::pair<long long, long long>, std::intptr_t> _fingers;
    std::intptr_t _nextFingerIdentity = 2;
    // URL openers still running; shared with the threads that wait for them, which may outlive the
    // backend.
    struct Openers
    {
        std::mutex lock;
        std::condition_variable ended;
        int running = 0;
    };
    std::string _urlOpener = "xdg-open";
    std::shared_ptr<Openers> _openers = std::make_shared<Openers>();
};
} // namespace oskit
