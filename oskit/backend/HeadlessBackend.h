// Headless backend: platform Linux (any), no window and no display server.
// - Window and context: a portrait screen of the requested size (400 x 640 points at scale 1 by default);
//   GL contexts are EGL surfaceless contexts on Mesa (oskit/eagl/HeadlessGLContext).
// - Input: nothing arrives by itself; tests and tools inject touches, typed text, device keys and
//   lifecycle changes.
// - Present: counts frames and, when asked, keeps the last one for read-back (RGBA8, top row first);
//   it can end the program after a given number of frames.
// - Time: a virtual clock (the run loop jumps from deadline to deadline), 60 Hz.
// Limitations: every context it makes is one GL context underneath (the EAGL contexts over it stay
// distinct objects), so all views share their GL objects; no vsync, no real time. Depends on libEGL and
// libGLESv2 (Mesa) and libpng (captures).
#pragma once

#include "oskit/backend/Backend.h"
#include "oskit/backend/FrameCapture.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace oskit
{
class HeadlessGLContext;

class HeadlessBackend : public Backend
{
public:
    HeadlessBackend() = default;
    ~HeadlessBackend() override;

    const char* name() const override { return "headless"; }
    bool open(const BackendScreenRequest& request, std::string* error) override;
    std::unique_ptr<BackendGLContext> createContext(std::string* error) override;
    void* getProcAddress(const char* name) const override;
    void pumpEvents(BackendEventSink& sink) override;
    double inputPollInterval() const override;
    bool present(BackendGLContext& context, unsigned framebuffer, int width, int height) override;
    bool usesVirtualClock() const override { return true; }
    double refreshInterval() const override { return 1.0 / 60.0; }
    bool openExternalURL(const std::string& url) override;
    bool hasURLHandler(const std::string& scheme) const override;
    // The schemes the pretended desktop has a handler for (none unless a test names some).
    void setURLHandlers(std::vector<std::string> schemes);

    // Injected input, delivered at the next pump (the run loop is woken for it). Positions are screen
    // points from the top left.
    void injectTouch(std::intptr_t identity, BackendTouch::Phase phase, double x, double y, double force = 0,
                     double maximumForce = 0);
    void injectTouches(const std::vector<BackendTouch>& touches);
    void injectLifecycle(BackendLifecycle change);
    // Typed text, an input method's composition (empty ends it) and the editing keys, as a keyboard
    // gives them; dropped while text input is off.
    void injectText(const std::string& utf8);
    void injectComposition(const std::string& utf8);
    void injectKey(BackendText::Kind key);
    // A device key going down or up (heard whether or not text input is on).
    void injectPress(BackendKey key, bool pressed);
    // A mouse wheel turned by `points` over the screen point.
    void injectScroll(double x, double y, double points);

    // Presented frames.
    int presentedFrameCount() const;
    // Keep a copy of every presented frame's pixels (off by default: reading back costs time).
    void setKeepsFrames(bool keep) { _keepsFrames = keep; }
    // The last frame kept; empty when none was kept.
    CapturedFrame lastFrame() const;
    // Writes the last kept frame as a PNG; false with a reason when there is none or the write fails.
    bool writeLastFrame(const std::string& path, std::string* error) const;
    // After this many frames the backend asks the program to quit (0: never).
    void setFrameLimit(int frames) { _frameLimit = frames; }

    // The pretended desktop's clipboard; a test can have it refuse text, as a desktop whose clipboard
    // cannot be taken does.
    bool setClipboardText(const std::string& text) override;
    void setRefusesClipboardText(bool refuses) { _refusesClipboardText = refuses; }

    // URLs handed to openExternalURL (the headless backend opens nothing; a URL of a scheme it pretends
    // to have a handler for counts as opened).
    std::vector<std::string> openedURLs() const;

private:
    struct Pending
    {
        bool isTouch = false;
        bool isText = false;
        bool isScroll = false;
        bool isPress = false;
        BackendKey key = BackendKey::Back;
        bool pressed = false;
        double scrollX = 0;
        double scrollY = 0;
        double scrollPoints = 0;
        BackendText text;
        std::vector<BackendTouch> touches;
        BackendLifecycle change = BackendLifecycle::Quit;
    };

    // Queues injected input for the next pump and wakes the input source.
    void enqueue(Pending item);
    void injectTyped(BackendText text);

    // The one GL context under every context handed out; it goes with the last of them.
    std::weak_ptr<HeadlessGLContext> _glContext;
    mutable std::mutex _lock;
    std::vector<Pending> _pending;
    std::vector<std::string> _urlHandlers;
    std::vector<std::string> _openedURLs;
    int _presented = 0;
    int _frameLimit = 0;
    bool _keepsFrames = false;
    bool _refusesClipboardText = false;
    CapturedFrame _lastFrame;
};
} // namespace oskit
