// The one small interface between oskit's frameworks and whatever shows the program: a desktop window,
// a headless surface, or a new platform. A backend has a fixed list of duties, and nothing else in
// oskit (and nothing in the engine) knows which backend runs:
//   1. window and context: open the screen, say its size and scale, create GL contexts;
//   2. input: pump its events, turning them into touches (screen points), typed text, device keys and
//      lifecycle changes;
//   3. present: show a finished colour buffer;
//   4. time: say whether the clock is virtual and how long a display refresh lasts.
// TemplateBackend.h is the skeleton of a new one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace oskit
{
// One touch as a backend reports it: a stable identity for the touch's whole life, its phase and its
// position on the portrait screen in points (origin top left).
struct BackendTouch
{
    enum class Phase
    {
        Began,
        Moved,
        Ended,
        Cancelled,
    };

    std::intptr_t identity = 0;
    Phase phase = Phase::Began;
    double x = 0;
    double y = 0;
    double force = 0;
    double maximumForce = 0;
};

// Lifecycle changes a backend observes (a window minimised, restored or closed).
enum class BackendLifecycle
{
    ResignActive,
    EnterBackground,
    EnterForeground,
    BecomeActive,
    Quit,
};

// Text typed while text input is on: committed text, an input method's composition (empty ends it),
// or one of the editing keys.
struct BackendText
{
    enum class Kind
    {
        Insert,
        Composition,
        Backspace,
        Return,
    };

    Kind kind = Kind::Insert;
    std::string utf8;
};

// A key of the device itself, heard whether or not text input is on: the back key (a desktop's Escape).
enum class BackendKey
{
    Back,
};

// Where a backend delivers what it pumps (the application object).
class BackendEventSink
{
public:
    virtual ~BackendEventSink() = default;
    virtual void backendTouches(const BackendTouch* touches, int count) = 0;
    virtual void backendLifecycle(BackendLifecycle change) = 0;
    virtual void backendText(const BackendText& /*text*/) {}
    // A device key went down (pressed) or came up.
    virtual void backendKey(BackendKey /*key*/, bool /*pressed*/) {}
    // The mouse wheel turned over the screen point (x, y): `points` to scroll, positive moving content up.
    virtual void backendScroll(double /*x*/, double /*y*/, double /*points*/) {}
};

// A GL context a backend made. Current on one thread at a time.
class BackendGLContext
{
public:
    virtual ~BackendGLContext() = default;
    // Makes it current on the calling thread without touching its bindings.
    virtual bool makeCurrent() = 0;
    virtual bool isCurrent() const = 0;
    // Leaves the calling thread with no context when this one is current.
    virtual void releaseCurrent() = 0;
};

// What a backend is asked to open.
struct BackendScreenRequest
{
    // The portrait screen in points; the desktop picks its own fraction of 800 x 1280 when 0.
    double widthPoints = 0;
    double heightPoints = 0;
    // Pixels per point; the desktop answers its window's when 0.
    double scale = 0;
};

class Backend
{
public:
    virtual ~Backend() = default;

    // "desktop", "headless", ...
    virtual const char* name() const = 0;

    // 1. Window and context. open() fills the device profile's screen (size in points, scale).
    virtual bool open(const BackendScreenRequest& request, std::string* error) = 0;
    virtual std::unique_ptr<BackendGLContext> createContext(std::string* error) = 0;
    // GL and extension entry points of the backend's contexts.
    virtual void* getProcAddress(const char* name) const = 0;

    // 2. Input. Delivers what arrived since the last call; the run loop calls it again after
    // inputPollInterval() seconds, or when the backend signals the input source (injected events).
    virtual void pumpEvents(BackendEventSink& sink) = 0;
    virtual double inputPollInterval() const = 0;
    // Text input (typed text, compositions, editing keys) is delivered only between these.
    virtual void startTextInput() { _textInput = true; }
    virtual void stopTextInput() { _textInput = false; }
    bool isTextInputActive() const { return _textInput; }
    // A backend whose window system can wake a sleeping thread lets the main run loop sleep in
    // waitForInput() instead of polling: the loop waits there whenever nothing is due, and looks
    // (seconds 0: never blocks) once every turn in which it had work. The wait returns after
    // `seconds` (infinity: never by time), when input is there (the backend then signals the input
    // source through wakeInput()) or on interruptInputWait() from any thread.
    virtual bool waitsForInput() const { return false; }
    virtual void waitForInput(double /*seconds*/) {}
    virtual void interruptInputWait() {}

    // 3. Present. Called with `context` current and `framebuffer` holding the finished colour buffer of
    // width x height pixels as attachment 0. The backend may change any binding; the caller restores them.
    virtual bool present(BackendGLContext& context, unsigned framebuffer, int width, int height) = 0;

    // 4. Time. A virtual clock never waits: the run loop jumps from deadline to deadline.
    virtual bool usesVirtualClock() const = 0;
    virtual double refreshInterval() const = 0;
    // Whether the screen is on show, so that its display refreshes: a hidden or minimised window has
    // no refreshes, and display links wait (for the window's events) until it shows again.
    virtual bool isScreenShowing() const { return true; }

    // Hands an http, https, mailto or file URL to the desktop's own handler; false when the backend has
    // none.
    virtual bool openExternalURL(const std::string& /*url*/) { return false; }
    // Whether the desktop has a handler for URLs of the scheme ("mailto").
    virtual bool hasURLHandler(const std::string& /*scheme*/) const { return false; }

    // The desktop's clipboard, where text copied in the program waits to be pasted elsewhere. A backend
    // without one keeps the text in memory; false when the text could not be placed.
    virtual bool setClipboardText(const std::string& text)
    {
        _clipboard = text;
        return true;
    }
    virtual std::string clipboardText() const { return _clipboard; }

    // The run loop's hook that makes it pump input at once; a backend whose events arrive between polls
    // (injected ones) calls wakeInput().
    void setInputWakeUp(std::function<void()> wake) { _wakeInput = std::move(wake); }

    // The backend in force, owned by whoever installed it (the application, or a test).
    static Backend* current();
    static void setCurrent(Backend* backend);

protected:
    void wakeInput()
    {
        if (_wakeInput)
        {
            _wakeInput();
        }
    }

private:
    std::function<void()> _wakeInput;
    bool _textInput = false;
    std::string _clipboard;
};
} // namespace oskit
