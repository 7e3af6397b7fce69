// The headless backend: surfaceless contexts, injected input, frames counted and kept for read-back.
#include "oskit/backend/HeadlessBackend.h"

#include "oskit/eagl/HeadlessGLContext.h"
#include "oskit/foundation/DeviceProfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace oskit
{
namespace
{
// Runs a program's screen with no window, on injected input. The inject methods each describe one
// event, enqueue() appends it under _lock and wakes the input source, and pumpEvents() hands the
// queue to the sink in order. present() counts frames, copies them when asked, and sends its own
// quit request through that same queue. Contexts handed out are thin wrappers sharing one GL
// context: the wrappers own it, while the backend only watches it through a weak pointer.
class HeadlessContext : public BackendGLContext
{
public:
    explicit HeadlessContext(std::shared_ptr<HeadlessGLContext> context) : _context(std::move(context)) {}
    bool makeCurrent() override { return _context->makeCurrent(false); }
    bool isCurrent() const override { return _context->isCurrent(); }
    void releaseCurrent() override { _context->releaseCurrent(); }

private:
    std::shared_ptr<HeadlessGLContext> _context;
};
} // namespace

// The global backend is cleared only while it is still this one, so destroying an old backend
// leaves a newer one in place.
HeadlessBackend::~HeadlessBackend()
{
    if (Backend::current() == this)
    {
        Backend::setCurrent(nullptr);
    }
}

bool HeadlessBackend::open(const BackendScreenRequest& request, std::string* error)
{
    // Each value falls back to its default separately: a request of 0 x 800 at scale 0 becomes 400
    // x 800 at scale 1. A width of 0.5 is positive, so it is kept and then refused below.
    const double width = request.widthPoints > 0 ? request.widthPoints : 400;
    const double height = request.heightPoints > 0 ? request.heightPoints : 640;
    const double scale = request.scale > 0 ? request.scale : 1;
    if (width < 1 || height < 1)
    {
        if (error != nullptr)
        {
            *error = "headless: the screen must be at least 1 x 1 point";
        }
        return false;
    }
    // Written only after the size check, so a refused request leaves the device profile as it was.
    DeviceProfile& profile = DeviceProfile::current();
    profile.screenWidth = width;
    profile.screenHeight = height;
    profile.scale = scale;
    return true;
}

std::unique_ptr<BackendGLContext> HeadlessBackend::createContext(std::string* error)
{
    // The lock fails before the first context and again once the last wrapper has gone; either way
    // a fresh GL context is made, with none of the earlier one's objects.
    std::shared_ptr<HeadlessGLContext> shared = _glContext.lock();
    if (!shared)
    {
        // The context's own framebuffer is never drawn to (views allocate theirs), so it stays tiny.
        std::unique_ptr<HeadlessGLContext> made = HeadlessGLContext::create(1, 1, error);
        if (!made)
        {
            return nullptr;
        }
        shared = std::move(made);
        _glContext = shared;
    }
    else
    {
        shared->makeCurrent(false);
    }
    return std::make_unique<HeadlessContext>(shared);
}

void* HeadlessBackend::getProcAddress(const char* name) const
{
    return reinterpret_cast<void*>(HeadlessGLContext::getProcAddress(name));
}

void HeadlessBackend::pumpEvents(BackendEventSink& sink)
{
    std::vector<Pending> pending;
    {
        std::lock_guard<std::mutex> guard(_lock);
        // Taking the whole queue at once lets the sink be called without _lock held. A handler may
        // then inject more input without deadlocking on the mutex, and what it adds waits for the
        // next pump.
        pending.swap(_pending);
    }
    for (const Pending& item : pending)
    {
        if (item.isTouch)
        {
            sink.backendTouches(item.touches.data(), static_cast<int>(item.touches.size()));
        }
        else if (item.isScroll)
        {
            sink.backendScroll(item.scrollX, item.scrollY, item.scrollPoints);
        }
        else if (item.isPress)
        {
            sink.backendKey(item.key, item.pressed);
        }
        else if (item.isText)
        {
            // A keyboard types into nothing while no text input is on.
            if (isTextInputActive())
            {
                sink.backendText(item.text);
            }
        }
        else
        {
            // An item with no flag set is a lifecycle change, so any new kind of event needs its
            // own flag and a branch above this one.
            sink.backendLifecycle(item.change);
        }
    }
}

double HeadlessBackend::inputPollInterval() const
{
    // Only injected events arrive, and they wake the loop themselves.
    return std::numeric_limits<double>::infinity();
}

bool HeadlessBackend::present(BackendGLContext&, unsigned framebuffer, int width, int height)
{
    bool quit = false;
    {
        std::lock_guard<std::mutex> guard(_lock);
        ++_presented;
        // Equality makes the request go out once: with a limit of 3, frame 3 asks to quit and
        // frame 4 does not.
        quit = _frameLimit > 0 && _presented == _frameLimit;
    }
    // Nothing else waits for a headless frame to be drawn: without this the driver's queue of frames
    // (and the memory it holds) would grow for as long as the program runs.
    if (std::shared_ptr<HeadlessGLContext> context = _glContext.lock())
    {
        context->endFrame();
    }
    if (_keepsFrames)
    {
        // The slow read-back happens before the lock is taken, so threads asking for the count or
        // the last frame wait only for the move.
        CapturedFrame frame = CapturedFrame::read(framebuffer, width, height);
        std::lock_guard<std::mutex> guard(_lock);
        _lastFrame = std::move(frame);
    }
    if (quit)
    {
        // This must stay outside the guarded blocks, because enqueue() takes _lock itself. The
        // quit reaches the sink at the next pump, after this frame has been counted and kept.
        injectLifecycle(BackendLifecycle::Quit);
    }
    return true;
}

bool HeadlessBackend::setClipboardText(const std::string& text)
{
    // Refusal is tested first, so the base class never receives refused text.
    return !_refusesClipboardText && Backend::setClipboardText(text);
}

bool HeadlessBackend::openExternalURL(const std::string& url)
{
    std::lock_guard<std::mutex> guard(_lock);
    // The URL is recorded even when no handler matches and the result is false.
    _openedURLs.push_back(url);
    // Taken by the pretended desktop's handler of its scheme, when it has one.
    const std::string scheme = url.substr(0, url.find(':'));
    // For "tel:123" the scheme compared is "tel"; a URL with no colon is compared whole. The match
    // is exact, including case.
    return std::find(_urlHandlers.begin(), _urlHandlers.end(), scheme) != _urlHandlers.end();
}

bool HeadlessBackend::hasURLHandler(const std::string& scheme) const
{
    std::lock_guard<std::mutex> guard(_lock);
    for (const std::string& handled : _urlHandlers)
    {
        if (handled == scheme)
        {
            return true;
        }
    }
    return false;
}

void HeadlessBackend::setURLHandlers(std::vector<std::string> schemes)
{
    std::lock_guard<std::mutex> guard(_lock);
    _urlHandlers = std::move(schemes);
}

void HeadlessBackend::injectTouch(std::intptr_t identity, BackendTouch::Phase phase, double x, double y,
                                  double force, double maximumForce)
{
    injectTouches({BackendTouch{identity, phase, x, y, force, maximumForce}});
}

void HeadlessBackend::injectTouches(const std::vector<BackendTouch>& touches)
{
    Pending item;
    item.isTouch = true;
    item.touches = touches;
    enqueue(std::move(item));
}

void HeadlessBackend::injectLifecycle(BackendLifecycle change)
{
    Pending item;
    item.change = change;
    enqueue(std::move(item));
}

void HeadlessBackend::injectText(const std::string& utf8)
{
    injectTyped(BackendText{BackendText::Kind::Insert, utf8});
}

void HeadlessBackend::injectScroll(double x, double y, double points)
{
    Pending item;
    item.isScroll = true;
    item.scrollX = x;
    item.scrollY = y;
    item.scrollPoints = points;
    enqueue(std::move(item));
}

void HeadlessBackend::injectComposition(const std::string& utf8)
{
    injectTyped(BackendText{BackendText::Kind::Composition, utf8});
}

void HeadlessBackend::injectKey(BackendText::Kind key)
{
    // An editing key carries no text; its kind alone tells the sink what was pressed.
    injectTyped(BackendText{key, {}});
}

void HeadlessBackend::injectPress(BackendKey key, bool pressed)
{
    Pending item;
    item.isPress = true;
    item.key = key;
    item.pressed = pressed;
    enqueue(std::move(item));
}

void HeadlessBackend::injectTyped(BackendText text)
{
    Pending item;
    item.isText = true;
    item.text = std::move(text);
    enqueue(std::move(item));
}

void HeadlessBackend::enqueue(Pending item)
{
    {
        std::lock_guard<std::mutex> guard(_lock);
        _pending.push_back(std::move(item));
    }
    // Waking comes after the item is queued and the lock released, so a loop that wakes at once
    // finds the input and need not wait for the mutex.
    wakeInput();
}

int HeadlessBackend::presentedFrameCount() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _presented;
}

CapturedFrame HeadlessBackend::lastFrame() const
{
    std::lock_guard<std::mutex> guard(_lock);
    // The copy is made while the lock is held, so a later present() cannot change the frame the
    // caller is reading.
    return _lastFrame;
}

std::vector<std::string> HeadlessBackend::openedURLs() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _openedURLs;
}

bool HeadlessBackend::writeLastFrame(const std::string& path, std::string* error) const
{
    // Encoding works on that copy, so writing the file does not hold up present() or the
    // injectors.
    return lastFrame().writePNG(path, error);
}
} // namespace oskit
