// The desktop backend: an SDL2 window with an ES 2 context through GLX, letterboxed present, mouse and
// fingers as touches, minimise and restore as the app's lifecycle.
#include "oskit/backend/DesktopBackend.h"

#include "oskit/foundation/DeviceProfile.h"
#include "oskit/foundation/NSBundle.h"
#include "oskit/foundation/NSLog.h"
#include "oskit/foundation/NSURL.h"
#include "oskit/foundation/ProcessEnvironment.h"

#include <GLES3/gl3.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace oskit
{
namespace
{
// Points a notch of the mouse wheel scrolls.
constexpr double kWheelPointsPerNotch = 40;

// The full-size portrait screen in points; open() takes a fraction of it when the request names no
// size.
constexpr double kDesignWidth = 800;
constexpr double kDesignHeight = 1280;
// One fixed identity is enough for the mouse, since _mouseDown lets only one press be under way at
// a time.
constexpr std::intptr_t kMouseIdentity = 1;

// Pairs an SDL context with the window it draws to. An owned context is deleted with this object;
// the window is only borrowed, so it must outlive every use made of it here.
class DesktopContext : public BackendGLContext
{
public:
    DesktopContext(SDL_Window* window, SDL_GLContext context, bool owned)
        : _window(window), _context(context), _owned(owned)
    {
    }
    ~DesktopContext() override
    {
        if (_owned)
        {
            SDL_GL_DeleteContext(_context);
        }
    }
    bool makeCurrent() override { return SDL_GL_MakeCurrent(_window, _context) == 0; }
    bool isCurrent() const override { return SDL_GL_GetCurrentContext() == _context; }
    void releaseCurrent() override
    {
        // Without this test the call would also detach some other context that is current on the
        // thread.
        if (isCurrent())
        {
            SDL_GL_MakeCurrent(_window, nullptr);
        }
    }

private:
    SDL_Window* _window;
    SDL_GLContext _context;
    bool _owned;
};

// The name the desktop shows for the program: the main bundle's display name, as the device shows it
// under the app's icon.
std::string windowTitle()
{
    // A missing, non-string or empty name falls back to the fixed title below.
    const std::optional<NSObject> name =
        NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleDisplayName");
    return name && name->isString() && !name->string().empty() ? name->string() : "Kite";
}

void fail(std::string* error, const std::string& message)
{
    if (error != nullptr)
    {
        *error = "desktop: " + message;
    }
}
} // namespace

// SDL loads libGLX only on the GLX path.
bool DesktopBackend::currentContextIsGLX()
{
    // RTLD_NOLOAD gives a handle only when the library is already in the process, so asking the
    // question never loads it; null means GLX is not in use.
    void* glx = dlopen("libGLX.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (glx == nullptr)
    {
        return false;
    }
    using GetCurrentContext = void* (*)();
    // glXGetCurrentContext answers for the calling thread alone, so call this where the context is
    // current, as open() does right after creating it.
    auto getCurrent = reinterpret_cast<GetCurrentContext>(dlsym(glx, "glXGetCurrentContext"));
    const bool current = getCurrent != nullptr && getCurrent() != nullptr;
    // Gives back the reference that dlopen took, which RTLD_NOLOAD takes as well.
    dlclose(glx);
    return current;
}

DesktopBackend::~DesktopBackend()
{
    // Clears the global pointer only when it still names this backend; one installed since then
    // stays in force.
    if (Backend::current() == this)
    {
        Backend::setCurrent(nullptr);
    }
    // A window context that createContext() has handed out is deleted by its DesktopContext; only
    // one nobody took is deleted here. Then the window goes, and the video subsystem last, the
    // reverse of the order in open().
    if (_windowContext != nullptr && !_windowContextTaken)
    {
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(_windowContext));
    }
    if (_window != nullptr)
    {
        SDL_DestroyWindow(_window);
    }
    if (_sdlStarted)
    {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

bool DesktopBackend::displayAvailable()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// Starts SDL's video, makes the window and its first context, then fills the device profile. Each
// resource goes into its member as soon as it exists, so after a failure halfway the destructor
// releases what was made. The profile is written only on success.
bool DesktopBackend::open(const BackendScreenRequest& request, std::string* error)
{
    if (!displayAvailable())
    {
        fail(error, "no X display (DISPLAY is not set)");
        return false;
    }
    // GLX, never EGL, on X11; and fingers and mouse kept apart (each becomes its own touch).
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "0");
    SDL_SetHint(SDL_HINT_OPENGL_ES_DRIVER, "0");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // The hints have to be in place by now: SDL picks its video driver during this call.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        fail(error, std::string("SDL cannot start its video: ") + SDL_GetError());
        return false;
    }
    _sdlStarted = true;

    double width = request.widthPoints;
    double height = request.heightPoints;
    // One missing dimension is enough to have both replaced, which keeps the 800 to 1280
    // proportion.
    if (width <= 0 || height <= 0)
    {
        // The largest of 1/2, 3/8 and 1/4 of the design size that fits the desktop's usable height.
        SDL_Rect usable{0, 0, 1920, 1080};
        SDL_GetDisplayUsableBounds(0, &usable);
        const double fractions[] = {0.5, 0.375, 0.25};
        // A quarter, 200 x 320, stands when even that does not fit and the loop ends without a
        // match.
        width = kDesignWidth * fractions[2];
        height = kDesignHeight * fractions[2];
        for (double fraction : fractions)
        {
            // A tenth of the height is left free. With 1080 usable the limit is 972, so 640 fits
            // and the window is 400 x 640; with 600 the limit is 540, 640 is too tall and 480
            // gives 300 x 480.
            if (kDesignHeight * fraction <= usable.h * 0.9)
            {
                width = kDesignWidth * fraction;
                height = kDesignHeight * fraction;
                break;
            }
        }
    }

    // These attributes shape the window's framebuffer format as well as the context, so they must
    // be set before SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    // The window only receives blits: depth and stencil live in the view's own framebuffer.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    _window = SDL_CreateWindow(windowTitle().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               static_cast<int>(width), static_cast<int>(height),
                               SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (_window == nullptr)
    {
        fail(error, std::string("cannot create the window: ") + SDL_GetError());
        return false;
    }
    SDL_GLContext context = SDL_GL_CreateContext(_window);
    if (context == nullptr)
    {
        fail(error, std::string("cannot create an OpenGL ES 2 context: ") + SDL_GetError());
        return false;
    }
    // Stored before the GLX test, so that the destructor deletes the context when the test fails.
    _windowContext = context;
    if (!currentContextIsGLX())
    {
        fail(error, "SDL made its context through EGL, which presents about 5 ms a frame slower on X11");
        return false;
    }
    // Vsync where the server offers it; the display link paces frames either way.
    SDL_GL_SetSwapInterval(1);

    int drawableWidth = 0;
    int drawableHeight = 0;
    SDL_GL_GetDrawableSize(_window, &drawableWidth, &drawableHeight);
    double scale = request.scale;
    if (scale <= 0)
    {
        // Guesses the scale from the real pixels: a window 400 points wide gets 2 from 600
        // drawable pixels up, and 1 below that. Integer arithmetic, so the scale is never a
        // fraction here.
        scale = drawableWidth >= static_cast<int>(width) * 3 / 2 ? 2 : 1;
    }
    SDL_DisplayMode mode;
    // SDL reports a rate of 0 when it does not know it; the interval then keeps its earlier value
    // instead of dividing by zero. 60 Hz gives 1/60 s.
    if (SDL_GetWindowDisplayMode(_window, &mode) == 0 && mode.refresh_rate > 0)
    {
        _refreshInterval = 1.0 / mode.refresh_rate;
    }

    // SDL starts with text input on; the program turns it on when a text field takes the keyboard.
    SDL_StopTextInput();

    _screenWidth = width;
    _screenHeight = height;
    DeviceProfile& profile = DeviceProfile::current();
    profile.screenWidth = width;
    profile.screenHeight = height;
    profile.scale = scale;
    return true;
}

std::unique_ptr<BackendGLContext> DesktopBackend::createContext(std::string* error)
{
    if (_window == nullptr)
    {
        fail(error, "the window is not open");
        return nullptr;
    }
    // The first context is the one made with the window; later ones are new contexts on it.
    if (!_windowContextTaken)
    {
        // From here on the DesktopContext owns the window's context, and the flag keeps the
        // destructor from deleting it a second time.
        _windowContextTaken = true;
        return std::make_unique<DesktopContext>(_window, static_cast<SDL_GLContext>(_windowContext), true);
    }
    // SDL also makes the new context current on the calling thread, so a caller that was using
    // another one has to make that current again.
    SDL_GLContext context = SDL_GL_CreateContext(_window);
    if (context == nullptr)
    {
        fail(error, std::string("cannot create an OpenGL ES 2 context: ") + SDL_GetError());
        return nullptr;
    }
    return std::make_unique<DesktopContext>(_window, context, true);
}

void* DesktopBackend::getProcAddress(const char* name) const
{
    return SDL_GL_GetProcAddress(name);
}

void DesktopBackend::screenRectInWindow(double* x, double* y, double* scale) const
{
    int windowWidth = 0;
    int windowHeight = 0;
    SDL_GetWindowSize(_window, &windowWidth, &windowHeight);
    // The smaller ratio lets the whole screen fit, and the spare room is split evenly into two
    // bars. A 400 x 640 screen in a 1000 x 640 window has ratios 2.5 and 1, so the scale is 1, x
    // is 300 and y is 0.
    const double s = std::min(windowWidth / _screenWidth, windowHeight / _screenHeight);
    *scale = s;
    *x = (windowWidth - _screenWidth * s) / 2;
    *y = (windowHeight - _screenHeight * s) / 2;
}

// Undoes the letterboxing: with x offset 300 and scale 1, window point 500 is screen point 200. A
// point in the bars still gets its coordinates written although the answer is false, and drags
// rely on that.
bool DesktopBackend::windowToScreen(double wx, double wy, double* x, double* y) const
{
    double ox = 0;
    double oy = 0;
    double s = 1;
    screenRectInWindow(&ox, &oy, &s);
    // A window with no width or height has scale 0, which must not become a divisor.
    if (s <= 0)
    {
        return false;
    }
    *x = (wx - ox) / s;
    *y = (wy - oy) / s;
    // The far edges are outside: on a screen 400 points wide, 399.5 is in and 400 is not.
    return *x >= 0 && *y >= 0 && *x < _screenWidth && *y < _screenHeight;
}

void DesktopBackend::pumpEvents(BackendEventSink& sink)
{
    // present() has no sink to tell, so it leaves the quit of a reached frame limit here. The flag
    // is cleared first, so the quit is delivered once.
    if (_quitPending)
    {
        _quitPending = false;
        sink.backendLifecycle(BackendLifecycle::Quit);
    }
    // Taken with SDL_PeepEvents, not SDL_PollEvent: the peeking wait (waitForInput) leaves SDL's
    // end-of-poll marker in the queue, and SDL_PollEvent would stop at that marker, leaving whatever
    // came after it (typed text among it) for a pump that may be long in coming.
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
    {
        handleEvent(event, sink);
    }
}

void DesktopBackend::startTextInput()
{
    // The base class keeps the flag that handleEvent() tests, while SDL has its own switch for
    // producing text; both have to change together.
    Backend::startTextInput();
    SDL_StartTextInput();
}

void DesktopBackend::stopTextInput()
{
    Backend::stopTextInput();
    SDL_StopTextInput();
}

void DesktopBackend::waitForInput(double seconds)
{
    if (seconds <= 0)
    {
        // SDL_HasEvents looks only at the queue, so what the window system holds must be pumped in
        // first. The events stay queued for pumpEvents().
        SDL_PumpEvents();
        if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE)
        {
            wakeInput();
        }
        return;
    }
    // Whole milliseconds, rounded up: waking a little early would leave the loop spinning until its
    // deadline.
    int milliseconds = -1;
    // An infinite wait keeps -1, which SDL takes as no time limit.
    if (!std::isinf(seconds))
    {
        // 0.0161 s becomes 17 ms. The clamp to an hour keeps the product at 3,600,000 at most,
        // well within an int; a longer wait returns after the hour and the caller waits again.
        milliseconds = static_cast<int>(std::ceil(std::clamp(seconds, 0.0, 3600.0) * 1000.0));
    }
    // Looks without taking: pumpEvents takes what came.
    if (SDL_WaitEventTimeout(nullptr, milliseconds) != 0)
    {
        wakeInput();
    }
}

void DesktopBackend::interruptInputWait()
{
    // Any event ends the wait; this one means nothing else and pumpEvents drops it.
    SDL_Event event{};
    event.type = SDL_USEREVENT;
    // SDL allows pushing events from any thread, and this is what lets another thread end the main
    // loop's sleep.
    SDL_PushEvent(&event);
}

void DesktopBackend::handleEvent(const SDL_Event& event, BackendEventSink& sink)
{
    switch (event.type)
    {
    case SDL_TEXTINPUT:
        // Text queued before stopTextInput() can still come out of the queue afterwards; the flag
        // drops it.
        if (isTextInputActive())
        {
            sink.backendText(BackendText{BackendText::Kind::Insert, event.text.text});
        }
        break;
    case SDL_TEXTEDITING:
        if (isTextInputActive())
        {
            sink.backendText(BackendText{BackendText::Kind::Composition, event.edit.text});
        }
        break;
    case SDL_KEYUP:
        if (event.key.keysym.sym == SDLK_ESCAPE)
        {
            sink.backendKey(BackendKey::Back, false);
        }
        break;
    case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_ESCAPE)
        {
            // A held key repeats its down event; only the first one counts, so one press gives one
            // down and one up.
            if (event.key.repeat == 0)
            {
                sink.backendKey(BackendKey::Back, true);
            }
            break;
        }
        // Ordinary characters arrive as SDL_TEXTINPUT, so only the keys that produce no text there
        // are translated here.
        if (isTextInputActive())
        {
            const SDL_Keycode key = event.key.keysym.sym;
            if (key == SDLK_BACKSPACE)
            {
                sink.backendText(BackendText{BackendText::Kind::Backspace, {}});
            }
            else if (key == SDLK_RETURN || key == SDLK_KP_ENTER)
            {
                sink.backendText(BackendText{BackendText::Kind::Return, {}});
            }
        }
        break;
    case SDL_QUIT:
        sink.backendLifecycle(BackendLifecycle::Quit);
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE)
        {
            // SDL also queues SDL_QUIT when its last window closes, so the sink can hear Quit more
            // than once for one click on the close button.
            sink.backendLifecycle(BackendLifecycle::Quit);
        }
        else if ((event.window.event == SDL_WINDOWEVENT_MINIMIZED ||
                  event.window.event == SDL_WINDOWEVENT_HIDDEN) &&
                 !_minimised)
        {
            // Minimising can bring both a minimised and a hidden event; the flag lets the first
            // one through, so the sink gets the pair of changes once.
            _minimised = true;
            sink.backendLifecycle(BackendLifecycle::ResignActive);
            sink.backendLifecycle(BackendLifecycle::EnterBackground);
        }
        else if ((event.window.event == SDL_WINDOWEVENT_RESTORED ||
                  event.window.event == SDL_WINDOWEVENT_SHOWN ||
                  event.window.event == SDL_WINDOWEVENT_EXPOSED) &&
                 _minimised)
        {
            // The mirror of the pair above. An exposed event counts only while minimised, since an
            // ordinary repaint of a visible window sends it too.
            _minimised = false;
            sink.backendLifecycle(BackendLifecycle::EnterForeground);
            sink.backendLifecycle(BackendLifecycle::BecomeActive);
        }
        break;
    case SDL_MOUSEWHEEL:
    {
        int mouseX = 0;
        int mouseY = 0;
        // The wheel event is not asked for a place; the pointer's latest position in the window
        // decides what scrolls.
        SDL_GetMouseState(&mouseX, &mouseY);
        double x = 0;
        double y = 0;
        if (event.wheel.which != SDL_TOUCH_MOUSEID && windowToScreen(mouseX, mouseY, &x, &y))
        {
            const double lines =
                event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            // One notch away from the user is y = 1 and gives -40 points, moving the content down.
            // With a flipped wheel the event's sign is turned back first, so 1 gives +40.
            sink.backendScroll(x, y, -lines * kWheelPointsPerNotch);
        }
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION:
    {
        // Fingers arrive on their own; the mouse events SDL makes from them are not a second touch.
        const bool fromTouch = event.type == SDL_MOUSEMOTION ? event.motion.which == SDL_TOUCH_MOUSEID
                                                             : event.button.which == SDL_TOUCH_MOUSEID;
        if (fromTouch)
        {
            break;
        }
        BackendTouch touch;
        touch.identity = kMouseIdentity;
        double x = 0;
        double y = 0;
        if (event.type == SDL_MOUSEMOTION)
        {
            // Motion with no accepted press is hovering, which a touch screen does not have.
            if (!_mouseDown)
            {
                break;
            }
            // The answer is ignored so that a drag running into the bars or past the window keeps
            // moving its touch; x and y may then be negative or beyond the screen size.
            windowToScreen(event.motion.x, event.motion.y, &x, &y);
            touch.phase = BackendTouch::Phase::Moved;
        }
        else
        {
            if (event.button.button != SDL_BUTTON_LEFT)
            {
                break;
            }
            const bool inside = windowToScreen(event.button.x, event.button.y, &x, &y);
            if (event.type == SDL_MOUSEBUTTONDOWN)
            {
                // A press in the letterbox bars is outside the screen: no touch begins there.
                if (!inside || _mouseDown)
                {
                    break;
                }
                _mouseDown = true;
                touch.phase = BackendTouch::Phase::Began;
            }
            else
            {
                // The release of a press that began in the bars is dropped, so each Ended follows
                // a Began.
                if (!_mouseDown)
                {
                    break;
                }
                // The touch ends wherever the button comes up, inside the screen or not; otherwise
                // _mouseDown would stay set and block the next press.
                _mouseDown = false;
                touch.phase = BackendTouch::Phase::Ended;
            }
        }
        touch.x = x;
        touch.y = y;
        sink.backendTouches(&touch, 1);
        break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
    {
        int windowWidth = 0;
        int windowHeight = 0;
        // SDL gives finger positions as fractions of the window, so they are scaled up first: 0.5
        // in a window 1000 wide is 500.
        SDL_GetWindowSize(_window, &windowWidth, &windowHeight);
        double x = 0;
        double y = 0;
        const bool inside =
            windowToScreen(event.tfinger.x * windowWidth, event.tfinger.y * windowHeight, &x, &y);
        // The device is part of the key, so equal finger numbers on two touch devices stay apart.
        const auto key = std::make_pair(static_cast<long long>(event.tfinger.touchId),
                                        static_cast<long long>(event.tfinger.fingerId));
        BackendTouch touch;
        touch.x = x;
        touch.y = y;
        touch.force = event.tfinger.pressure;
        touch.maximumForce = 1;
        auto it = _fingers.find(key);
        if (event.type == SDL_FINGERDOWN)
        {
            // A finger that lands in the bars is never entered in _fingers, so its later moves and
            // its lift are dropped below as well.
            if (!inside || it != _fingers.end())
            {
                break;
            }
            // Each press takes a new number, because SDL may give a later finger the id of one
            // already lifted.
            touch.identity = _nextFingerIdentity++;
            _fingers.emplace(key, touch.identity);
            touch.phase = BackendTouch::Phase::Began;
        }
        else
        {
            if (it == _fingers.end())
            {
                break;
            }
            touch.identity = it->second;
            touch.phase =
                event.type == SDL_FINGERUP ? BackendTouch::Phase::Ended : BackendTouch::Phase::Moved;
            if (event.type == SDL_FINGERUP)
            {
                // The identity was copied out above, before the entry goes; the lift is still
                // reported with it.
                _fingers.erase(it);
            }
        }
        sink.backendTouches(&touch, 1);
        break;
    }
    default:
        break;
    }
}

// Draws the finished buffer into the window's back buffer, centred between black bars, then swaps.
// Scissor, clear colour and colour mask are put back here; the framebuffer bindings are left
// changed for the caller to restore.
bool DesktopBackend::present(BackendGLContext&, unsigned framebuffer, int width, int height)
{
    int drawableWidth = 0;
    int drawableHeight = 0;
    SDL_GL_GetDrawableSize(_window, &drawableWidth, &drawableHeight);
    // The same fit as screenRectInWindow(), in pixels. An 800 x 1280 buffer on a 1000 x 640
    // drawable gets scale 0.5, a 400 x 640 picture and x0 = 300; adding 0.5 rounds to the nearest
    // pixel.
    const double s =
        std::min(drawableWidth / static_cast<double>(width), drawableHeight / static_cast<double>(height));
    const int destWidth = static_cast<int>(width * s + 0.5);
    const int destHeight = static_cast<int>(height * s + 0.5);
    const int x0 = (drawableWidth - destWidth) / 2;
    const int y0 = (drawableHeight - destHeight) / 2;

    // The engine's state that clearing and blitting read, put back afterwards.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLfloat clearColor[4] = {0, 0, 0, 0};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    GLboolean colorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);

    // Clears obey the scissor and the colour mask, and blits the scissor, so either one left on
    // could keep old pixels in the bars or cut the picture.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBlitFramebuffer(0, 0, width, height, x0, y0, x0 + destWidth, y0 + destHeight, GL_COLOR_BUFFER_BIT,
                      destWidth == width && destHeight == height ? GL_NEAREST : GL_LINEAR);
    if (_keepsFrames)
    {
        // Read before the swap, because the back buffer's contents are undefined after it.
        _lastFrame = CapturedFrame::read(0, drawableWidth, drawableHeight);
    }
    SDL_GL_SwapWindow(_window);
    // Equality asks for the quit at one frame only, not at each later one. wakeInput() then brings
    // the loop to pumpEvents(), which delivers it.
    if (++_presented == _frameLimit)
    {
        _quitPending = true;
        wakeInput();
    }

    glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
    if (scissor)
    {
        glEnable(GL_SCISSOR_TEST);
    }
    return glGetError() == GL_NO_ERROR;
}

bool DesktopBackend::openExternalURL(const std::string& url)
{
    // Only web pages, mail and the service stand-ins' own local pages leave the program: the things the
    // shell hands to the desktop.
    if (url.compare(0, 7, "http://") != 0 && url.compare(0, 8, "https://") != 0 &&
        url.compare(0, 7, "mailto:") != 0 && url.compare(0, 7, "file://") != 0)
    {
        return false;
    }
    // No shell: the URL is one argument of the opener, never parsed as a command. What the opener and
    // the programs it starts print (many lines when nothing handles the URL) goes nowhere.
    const char* argv[] = {_urlOpener.c_str(), url.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // File actions run in the order they were added: standard output already points at /dev/null
    // here, so standard error follows it there.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // The char pointers own no memory, so this vector stays in scope until the spawn has returned.
    std::vector<std::string> storage;
    std::vector<char*> environment = ProcessEnvironment::forChildProcesses(storage);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, _urlOpener.c_str(), &actions, nullptr,
                                     const_cast<char* const*>(argv), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    // Only a failure to start is answered with false. True means the opener runs; if it fails
    // later, the thread below just logs it.
    if (spawned != 0)
    {
        return false;
    }
    // Scheme, host and path only: the query may carry what the log must not.
    const std::optional<NSURL> parsed = NSURL::URLWithString(url);
    // A URL that does not parse is logged by its scheme alone, the part before the first colon.
    std::string shown = parsed ? parsed->loggableString() : url.substr(0, url.find(':'));
    // The detached thread holds its own reference to the counter and never touches the backend,
    // which may be destroyed while an opener still runs.
    std::shared_ptr<Openers> openers = _openers;
    {
        std::lock_guard<std::mutex> lock(openers->lock);
        // Counted before the thread starts, so waitForURLOpeners() cannot see 0 while this opener
        // is still to be waited for.
        ++openers->running;
    }
    std::thread(
        [pid, openers, shown = std::move(shown), opener = _urlOpener]
        {
            int status = 0;
            // Collects the child so it does not remain a zombie, trying again when a signal
            // interrupts. Should waitpid fail otherwise, status stays 0, which reads as a normal
            // exit, and nothing is logged.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
            {
            }
            if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
            {
                NSLog("DesktopBackend: %s could not open %s (exit status %d)", opener.c_str(), shown.c_str(),
                      WEXITSTATUS(status));
            }
            else if (WIFSIGNALED(status))
            {
                NSLog("DesktopBackend: %s could not open %s (ended by signal %d)", opener.c_str(),
                      shown.c_str(), WTERMSIG(status));
            }
            std::lock_guard<std::mutex> lock(openers->lock);
            --openers->running;
            openers->ended.notify_all();
        })
        .detach();
    return true;
}

void DesktopBackend::waitForURLOpeners()
{
    std::unique_lock<std::mutex> lock(_openers->lock);
    // Has no time limit: an opener that stays in the foreground holds the caller until it exits.
    _openers->ended.wait(lock, [this] { return _openers->running == 0; });
}

bool DesktopBackend::setClipboardText(const std::string& text)
{
    // Passed as a C string, so text after an embedded zero byte is not placed.
    return SDL_SetClipboardText(text.c_str()) == 0;
}

std::string DesktopBackend::clipboardText() const
{
    char* text = SDL_GetClipboardText();
    // Copied first because SDL's buffer must be given back with SDL_free; null becomes an empty
    // string.
    const std::string copy = text != nullptr ? text : "";
    SDL_free(text);
    return copy;
}

bool DesktopBackend::hasURLHandler(const std::string& scheme) const
{
    // The desktop's answer to "who opens x-scheme-handler/<scheme>": a non-empty line names a handler.
    // Argument vector, no shell; the scheme is the caller's own constant.
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
    {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string mimeType = "x-scheme-handler/" + scheme;
    const char* argv[] = {"xdg-mime", "query", "default", mimeType.c_str(), nullptr};
    std::vector<std::string> storage;
    std::vector<char*> environment = ProcessEnvironment::forChildProcesses(storage);
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, "xdg-mime", &actions, nullptr, const_cast<char* const*>(argv), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go, or the read below would never see the end of
    // the output.
    close(pipeFds[1]);
    std::string output;
    if (spawned == 0)
    {
        char buffer[256];
        ssize_t got = 0;
        // Reads to the end before waiting: a child blocked on a full pipe would never exit. If the
        // spawn failed, this is skipped and the empty output answers false.
        while ((got = read(pipeFds[0], buffer, sizeof(buffer))) > 0)
        {
            output.append(buffer, static_cast<size_t>(got));
        }
        waitpid(pid, nullptr, 0);
    }
    close(pipeFds[0]);
    // The exit status is not looked at. "mail.desktop\n" names a handler, a bare newline does not.
    return output.find_first_not_of(" \t\r\n") != std::string::npos;
}
} // namespace oskit
