// The application object: launch order, lifecycle, touches, URLs, the main run loop, and saving the
// user defaults on every way out.
#include "oskit/uikit/UIApplication.h"

#include "oskit/backend/Backend.h"
#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSFileManager.h"
#include "oskit/foundation/NSNotificationCenter.h"
#include "oskit/foundation/NSPropertyListSerialization.h"
#include "oskit/foundation/NSRunLoop.h"
#include "oskit/foundation/NSTimer.h"
#include "oskit/foundation/NSURL.h"
#include "oskit/foundation/NSUserDefaults.h"
#include "oskit/uikit/UIKeyInput.h"
#include "oskit/uikit/UIPress.h"
#include "oskit/uikit/UITouch.h"
#include "oskit/uikit/UIView.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <limits>
#include <mutex>
#include <pthread.h>
#include <set>
#include <thread>

namespace oskit
{
// Runs one application from launch to exit and turns what a backend reports into calls on views,
// the delegate and notification observers. launch() connects the backend, an input source, a
// layout source and the timers to the main run loop, then activates the application. Input reaches
// the nested sink, which passes touches and lifecycle changes to the application and routes
// scrolling, text and the back key through the key window itself. Live touches sit in one map
// shared by delivery and by the cancelling calls, and finished ones are kept until the outermost
// delivery ends. Quitting and termination signals both go through terminate(), which lets run()
// return.
const std::string UIApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
const std::string UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
const std::string UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
const std::string UIApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
const std::string UIApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
const std::string UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";

namespace
{
std::vector<UIApplication::LocalPageService>& localPageServices()
{
    // A function-local static is built on first use, so a service can be registered from another
    // file's static initialiser whatever the order in which those run.
    static std::vector<UIApplication::LocalPageService> services;
    return services;
}

// Owned here: launch() creates the object and tearDown() deletes it.
UIApplication* s_application = nullptr;
// Guards s_application between the main thread, which sets and clears it, and the signal thread,
// which must not queue work for an application that is being taken down.
std::mutex s_applicationLock;
// Seconds between checks for unsaved user defaults.
constexpr double kDefaultsCheckInterval = 1.0;
// A signal being handled: a second one ends the process at once.
std::atomic<int> s_pendingSignal{0};

// The order matters. The default action goes in first, then this thread's mask is opened, because
// a blocked signal would stay pending after raise(). For SIGINT and SIGTERM the default action
// ends the whole process, whichever thread raises them.
void restoreDefaultAndRaise(int signal)
{
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
}

// SIGINT and SIGTERM are taken by one thread with sigwait, so the clean-up runs on the main run loop
// and not inside a signal handler. They are blocked in the launching thread before the backend starts
// any thread, so every later thread inherits the mask.
void watchTerminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    static std::once_flag once;
    // The thread is started once per process and lives as long as it does. A launch after a
    // tearDown() finds it already waiting and just repeats the blocking above.
    std::call_once(once,
                   [set]
                   {
                       std::thread(
                           [set]
                           {
                               for (;;)
                               {
                                   int signal = 0;
                                   if (sigwait(&set, &signal) != 0)
                                   {
                                       continue;
                                   }
                                   // Held until the block is queued, so tearDown() cannot clear
                                   // the pointer between the test and performBlock().
                                   std::lock_guard<std::mutex> guard(s_applicationLock);
                                   // The exchange succeeds only while no signal is pending. With
                                   // SIGINT as 2, the first Ctrl-C turns 0 into 2 and queues an
                                   // orderly end; a second finds 2 instead of 0, the exchange
                                   // fails, and the process ends without waiting for the main
                                   // loop.
                                   int expected = 0;
                                   if (s_application == nullptr ||
                                       !s_pendingSignal.compare_exchange_strong(expected, signal))
                                   {
                                       restoreDefaultAndRaise(signal);
                                       continue;
                                   }
                                   NSRunLoop::mainRunLoop()->performBlock(
                                       [signal]
                                       {
                                           // Looked up again on the main thread, since the
                                           // application may have been torn down between queueing
                                           // and running the block.
                                           if (UIApplication* application =
                                                   UIApplication::sharedApplication())
                                           {
                                               application->terminateFromSignal(signal);
                                           }
                                       });
                               }
                           })
                           .detach();
                   });
}
} // namespace

// Receives the backend's events for one application. It keeps a plain reference, which holds
// because the application owns the sink. The back key needs state between two calls: the press
// notes who took it, and the release is matched against that.
class UIApplication::Sink : public BackendEventSink
{
public:
    explicit Sink(UIApplication& application) : _application(application) {}
    void backendTouches(const BackendTouch* touches, int count) override
    {
        _application.handleTouches(touches, count);
    }
    void backendScroll(double x, double y, double points) override
    {
        const std::shared_ptr<UIWindow> window = UIWindow::keyWindow();
        // The wheel goes to the view under the pointer first and then up through its superviews
        // until one reports that it used the movement. With no key window, or no view hit, the
        // event is dropped.
        for (UIView* view = window ? window->hitTest(window->convertPointFromWindow(CGPoint{x, y})) : nullptr;
             view != nullptr; view = view->superview())
        {
            if (view->scrollWheel(points))
            {
                return;
            }
        }
    }
    void backendText(const BackendText& text) override
    {
        const std::shared_ptr<UIWindow> window = UIWindow::keyWindow();
        // The first responder hears text only if it also implements UIKeyInput. The cast gives
        // null for another kind of view and for no responder at all, and the text is then dropped.
        auto* input = window ? dynamic_cast<UIKeyInput*>(window->firstResponder()) : nullptr;
        if (input == nullptr)
        {
            return;
        }
        switch (text.kind)
        {
        case BackendText::Kind::Insert:
            // An empty insertion is skipped, while an empty composition below is still passed on.
            if (!text.utf8.empty())
            {
                input->insertText(text.utf8);
            }
            break;
        case BackendText::Kind::Composition:
            input->setMarkedText(text.utf8);
            break;
        case BackendText::Kind::Backspace:
            input->deleteBackward();
            break;
        case BackendText::Kind::Return:
            input->insertText("\n");
            break;
        }
    }
    void backendKey(BackendKey key, bool pressed) override
    {
        const std::shared_ptr<UIWindow> window = UIWindow::keyWindow();
        if (!window || key != BackendKey::Back)
        {
            return;
        }
        // The desktop's Escape is the back key of a device that has one; the system reports it as the
        // keyboard's Escape.
        const UIPress press{pressed ? UIPressPhase::Began : UIPressPhase::Ended,
                            UIKey{UIKeyboardHIDUsage::KeyboardEscape}};
        // From the front-most view on screen (what the player looks at), so that a sheet over the game
        // hears the key before the game does. Not from the first responder: a sheet can come up over a
        // field or a game view that holds the keyboard, and the key must not slip under it (a field
        // does not take the back key; it goes on to the game view either way).
        UIView* view = window.get();
        // Each pass goes one level down. Subviews are searched from the last to the first, the
        // last being the front-most, and the first one that is visible and takes interaction
        // becomes the new view. The walk ends at a view with no such child, which may be the
        // window itself.
        for (bool deeper = true; deeper;)
        {
            deeper = false;
            const auto& children = view->subviews();
            for (auto it = children.rbegin(); it != children.rend(); ++it)
            {
                if ((*it)->isVisible() && (*it)->isUserInteractionEnabled())
                {
                    view = it->get();
                    deeper = true;
                    break;
                }
            }
        }
        if (!pressed && _pressTaken)
        {
            // The release is the view's that took the press, and only while the screen shows what it
            // showed at the press: a sheet that closed under the held key takes its release with it, and
            // the game does not act on a key let go over a sheet that came up meanwhile.
            _pressTaken = false;
            const std::shared_ptr<UIView> taker = _pressTaker.lock();
            // If the view from the press is gone, the weak pointer yields null. That cannot equal
            // view, which starts at the window and is never null here, so the release is dropped.
            const bool sameScreen = _pressStart.lock().get() == view;
            _pressTaker.reset();
            _pressStart.reset();
            // The taker must still be the front-most view or one of its ancestors. Finding it by
            // this walk keeps the release from a view that has been moved out of that chain since
            // the press.
            for (; sameScreen && taker && view != nullptr; view = view->superview())
            {
                if (view == taker.get())
                {
                    taker->pressesEnded(press);
                    return;
                }
            }
            return;
        }
        // Reached by a press, and by a release whose press no view took. Such a release is offered
        // up the chain like a press, but leaves _pressTaken false, so it cannot claim a later
        // release.
        _pressTaken = false;
        _pressStart = view->weak_from_this();
        for (; view != nullptr; view = view->superview())
        {
            if (pressed ? view->pressesBegan(press) : view->pressesEnded(press))
            {
                _pressTaken = pressed;
                _pressTaker = view->weak_from_this();
                return;
            }
        }
    }
    void backendLifecycle(BackendLifecycle change) override
    {
        switch (change)
        {
        case BackendLifecycle::ResignActive:
            _application.resignActive();
            break;
        case BackendLifecycle::EnterBackground:
            _application.enterBackground();
            break;
        case BackendLifecycle::EnterForeground:
            _application.enterForeground();
            break;
        case BackendLifecycle::BecomeActive:
            _application.becomeActive();
            break;
        case BackendLifecycle::Quit:
            _application.terminate();
            break;
        }
    }

private:
    UIApplication& _application;
    // Until the back key's release: the view that took its press, and the front-most view then.
    std::weak_ptr<UIView> _pressTaker;
    // Weak, so that a held key does not keep a closed sheet alive.
    std::weak_ptr<UIView> _pressStart;
    bool _pressTaken = false;
};

// Pumps the backend's input on its poll interval, or at once when the backend signals.
class UIApplication::InputSource : public NSRunLoopSource
{
public:
    InputSource(Backend& backend, BackendEventSink& sink) : _backend(backend), _sink(sink) {}
    // A backend that waits for input is pumped when it signals, never by time.
    double nextFireDate() const override
    {
        // Waiting mode puts the date out of reach, so that only signal() brings the source round.
        // Otherwise the next poll is counted from the start of the last one.
        return _waiting ? kDistantFuture : _lastPoll + _backend.inputPollInterval();
    }
    void perform() override
    {
        // Noted before pumping, so the time spent in handlers does not stretch the interval. With
        // an interval of 0.010, a pump that starts at 5.000 and takes 0.004 is due again at 5.010,
        // not 5.014.
        _lastPoll = HostClock::now();
        _backend.pumpEvents(_sink);
    }
    void setWaiting(bool waiting) { _waiting = waiting; }

private:
    Backend& _backend;
    BackendEventSink& _sink;
    // Minus infinity plus any finite interval is still minus infinity, so a polled source is due
    // at once the first time.
    double _lastPoll = -std::numeric_limits<double>::infinity();
    bool _waiting = false;
};

// The layout pass: lays out the key window's marked views whenever a view asks for it, in the turn
// it asks or the next one, and so before the display link draws again. Added after the input source,
// so that a touch that changes a layout is laid out in the same turn.
class UIApplication::LayoutSource : public NSRunLoopSource
{
public:
    void perform() override
    {
        if (const std::shared_ptr<UIWindow> window = UIWindow::keyWindow())
        {
            window->layoutIfNeeded();
        }
    }
};

// Null before launch() and from the moment tearDown() begins. It is already set when the delegate
// hears that launching has finished.
UIApplication* UIApplication::sharedApplication()
{
    return s_application;
}

// Takes ownership and nothing more. The sink and the sources refer back to the application, so
// launch() makes them once the object exists.
UIApplication::UIApplication(std::unique_ptr<UIApplicationDelegate> delegate,
                             std::unique_ptr<Backend> backend)
    : _delegate(std::move(delegate)), _backend(std::move(backend))
{
}

// Allows one application at a time. On failure it returns null, fills error if one was given, and
// the delegate and backend passed in are destroyed with the parameters. The steps depend on each
// other: the clock mode comes before any time is read, the sink before the input source, and the
// notifications before the delegate runs.
UIApplication* UIApplication::launch(std::unique_ptr<UIApplicationDelegate> delegate,
                                     std::unique_ptr<Backend> backend, std::string* error)
{
    if (s_application != nullptr || !backend)
    {
        if (error != nullptr)
        {
            *error = s_application != nullptr ? "an application is already running" : "no backend";
        }
        return nullptr;
    }
    watchTerminationSignals();
    // Done while the local pointer still holds the backend, as the next statement but one moves it
    // away. The address stays good, because moving a unique_ptr does not move the object.
    Backend::setCurrent(backend.get());
    HostClock::setVirtual(backend->usesVirtualClock());

    auto* application = new UIApplication(std::move(delegate), std::move(backend));
    {
        // The pending signal is cleared together with publishing the new application, so that its
        // first signal gets an orderly end even if an earlier application was ended by one.
        std::lock_guard<std::mutex> guard(s_applicationLock);
        s_application = application;
        s_pendingSignal.store(0);
    }
    application->_sink = std::make_unique<Sink>(*application);
    application->_inputSource = std::make_unique<InputSource>(*application->_backend, *application->_sink);
    NSRunLoop* runLoop = NSRunLoop::mainRunLoop();
    runLoop->addSource(application->_inputSource.get(), NSRunLoopCommonModes);
    InputSource* source = application->_inputSource.get();
    // The callback holds a bare pointer to the source. The destructor clears it before the source
    // is destroyed, and the same goes for the layout request handler below.
    application->_backend->setInputWakeUp([source] { source->signal(); });
    // Under a virtual clock the source stays on its poll interval, even if the backend is able to
    // wait for input.
    if (application->_backend->waitsForInput() && !HostClock::isVirtual())
    {
        // Nothing due: the loop sleeps in the window system until its next deadline or an event,
        // instead of waking to poll.
        Backend* waiting = application->_backend.get();
        source->setWaiting(true);
        runLoop->setIdleWait([waiting](double seconds) { waiting->waitForInput(seconds); },
                             [waiting] { waiting->interruptInputWait(); });
    }
    application->_layoutSource = std::make_unique<LayoutSource>();
    runLoop->addSource(application->_layoutSource.get(), NSRunLoopCommonModes);
    LayoutSource* layout = application->_layoutSource.get();
    UIView::setLayoutRequestHandler([layout] { layout->signal(); });

    // The device saves settings that changed even when the app never synchronises.
    application->_flushTimer = NSTimer::scheduledTimerWithTimeInterval(
        kDefaultsCheckInterval, true,
        [](NSTimer&) { NSUserDefaults::standardUserDefaults().periodicFlush(HostClock::now()); });

    // becomeActive() at the end of the launch acts only from the inactive state, so this has to be
    // in place before it.
    application->_state = UIApplicationState::Inactive;
    // The wall-clock date is read once here, in seconds with a fraction, and paired with the host
    // time just after it. currentDate() adds elapsed host time to it, and loading the
    // notifications already needs both to arm a timer.
    application->_launchDate = static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                       std::chrono::system_clock::now().time_since_epoch())
                                                       .count()) /
                               1e6;
    application->_launchHostTime = HostClock::now();
    // Before the delegate is called, so that it finds the notifications saved by an earlier run in
    // scheduledLocalNotifications() and can cancel them.
    application->loadNotifications();
    if (application->_delegate)
    {
        application->_delegate->didFinishLaunchingWithOptions(*application, {});
    }
    application->post(UIApplicationDidFinishLaunchingNotification);
    // The layout pass, in which the engine's view draws its first frame.
    if (const std::shared_ptr<UIWindow> window = UIWindow::keyWindow())
    {
        window->layoutIfNeeded();
    }
    application->becomeActive();
    return application;
}

// Unhooks everything that could call back into this object before the object goes. The timers come
// first, since the notification timer's block holds this; then the run loop lets go of the sources
// and of the wait callbacks, which hold a bare pointer to the backend.
UIApplication::~UIApplication()
{
    if (_flushTimer)
    {
        _flushTimer->invalidate();
    }
    if (_notificationTimer)
    {
        _notificationTimer->invalidate();
    }
    if (_inputSource)
    {
        NSRunLoop::mainRunLoop()->setIdleWait(nullptr, nullptr);
        NSRunLoop::mainRunLoop()->removeSource(_inputSource.get(), NSRunLoopCommonModes);
    }
    if (_layoutSource)
    {
        UIView::setLayoutRequestHandler(nullptr);
        NSRunLoop::mainRunLoop()->removeSource(_layoutSource.get(), NSRunLoopCommonModes);
    }
    if (_backend)
    {
        _backend->setInputWakeUp(nullptr);
    }
    // Touches point at their views by bare pointer, so they are dropped before the delegate takes
    // its views away.
    _touches.clear();
    // The delegate's windows and views hold GL contexts of the backend: they go first.
    _delegate.reset();
    UIWindow::resignKeyWindow();
    // Cleared only if it is still this application's backend, so that one made current by somebody
    // else is left alone.
    if (Backend::current() == _backend.get())
    {
        Backend::setCurrent(nullptr);
    }
    _backend.reset();
}

// Clears the pointer under the lock and deletes outside it. During the destructor
// sharedApplication() is therefore already null, and a signal arriving then takes its default
// action. Without an application this does nothing.
void UIApplication::tearDown()
{
    UIApplication* application = nullptr;
    {
        std::lock_guard<std::mutex> guard(s_applicationLock);
        application = s_application;
        s_application = nullptr;
    }
    delete application;
}

// If the application was terminated while still launching, the loop is not entered at all.
void UIApplication::run()
{
    // run() returns at stop(), which terminate() calls; a stray stop() of someone else's does not end
    // the application.
    while (!_terminated)
    {
        NSRunLoop::mainRunLoop()->run();
    }
}

void UIApplication::post(const std::string& name)
{
    NSNotificationCenter::defaultCenter().postNotificationName(name, this, {});
}

std::shared_ptr<UIWindow> UIApplication::keyWindow() const
{
    return UIWindow::keyWindow();
}

// Does nothing unless the application is active, so repeated reports are harmless. Touches are
// cancelled and the delegate is called while the state still reads active; observers of the
// notification already see it inactive.
void UIApplication::resignActive()
{
    if (_state != UIApplicationState::Active)
    {
        return;
    }
    // Touches do not outlive the app's attention.
    cancelAllTouches();
    if (_delegate)
    {
        _delegate->applicationWillResignActive(*this);
    }
    _state = UIApplicationState::Inactive;
    post(UIApplicationWillResignActiveNotification);
}

// Goes through resignActive() first, so an active application passes through inactive and its
// delegate hears both steps in order. From inactive, just the second step is reported.
void UIApplication::enterBackground()
{
    resignActive();
    if (_state == UIApplicationState::Background)
    {
        return;
    }
    _state = UIApplicationState::Background;
    if (_delegate)
    {
        _delegate->applicationDidEnterBackground(*this);
    }
    post(UIApplicationDidEnterBackgroundNotification);
    // Told last, after the delegate and the observers have had their chance to change settings.
    NSUserDefaults::standardUserDefaults().applicationDidEnterBackground();
}

// Leads to inactive and not to active: the application takes input as active again once
// becomeActive() follows.
void UIApplication::enterForeground()
{
    if (_state != UIApplicationState::Background)
    {
        return;
    }
    _state = UIApplicationState::Inactive;
    if (_delegate)
    {
        _delegate->applicationWillEnterForeground(*this);
    }
    post(UIApplicationWillEnterForegroundNotification);
}

// Calls enterForeground() first, so a backend that reports activation straight from the background
// still gives the delegate both steps. Once terminated, the application does not become active
// again.
void UIApplication::becomeActive()
{
    enterForeground();
    if (_state != UIApplicationState::Inactive || _terminated)
    {
        return;
    }
    _state = UIApplicationState::Active;
    if (_delegate)
    {
        _delegate->applicationDidBecomeActive(*this);
    }
    post(UIApplicationDidBecomeActiveNotification);
}

// Walks down through the background step before announcing the end, so a delegate that saves its
// work on entering the background gets to do so on quitting too. The user defaults come after the
// delegate and the observers, to include what those changed.
void UIApplication::terminate()
{
    if (_terminated)
    {
        return;
    }
    enterBackground();
    if (_delegate)
    {
        _delegate->applicationWillTerminate(*this);
    }
    post(UIApplicationWillTerminateNotification);
    NSUserDefaults::standardUserDefaults().applicationWillTerminate();
    // run() tests this flag when the loop returns; with stop() alone it would simply start the
    // loop again.
    _terminated = true;
    NSRunLoop::mainRunLoop()->stop();
}

// Keeps the signal number so that UIApplicationMain() can raise it again after the loop has ended.
void UIApplication::terminateFromSignal(int signal)
{
    _terminatingSignal = signal;
    terminate();
}

// Every request is recorded, whether it can be opened or not. The completion, if given, is called
// before this returns and gets the result.
void UIApplication::openURL(const NSURL& url, const NSDictionary& /*options*/,
                            const std::function<void(bool)>& completion)
{
    _requestedURLs.push_back(url.absoluteString());
    bool opened = false;
    for (const LocalPageService& service : localPageServices())
    {
        // The first service to answer decides, in order of registration. Its page is recorded
        // after the original URL and opened in its place; if that fails, the completion gets false
        // and the original is not tried.
        if (const std::optional<std::string> page = service(url))
        {
            _requestedURLs.push_back(*page);
            opened = _backend->openExternalURL(*page);
            if (completion)
            {
                completion(opened);
            }
            return;
        }
    }
    // Other schemes are not handed to the backend. A tel URL, for example, is recorded and logged,
    // and its completion gets false.
    if (url.scheme() == "http" || url.scheme() == "https" || url.scheme() == "mailto" ||
        url.scheme() == "file")
    {
        opened = _backend->openExternalURL(url.absoluteString());
    }
    if (!opened)
    {
        // Scheme, host and path only: the user information and the query stay out of the log.
        std::fprintf(stderr, "UIApplication: recorded, not opened: %s\n", url.loggableString().c_str());
    }
    if (completion)
    {
        completion(opened);
    }
}

// Works in two steps. The whole batch is first sorted into sets by view and phase, with no handler
// called; then the views are told, all beginnings first, then moves, ends and cancellations. A
// touch can be in several sets: Began and Ended for one identity in a batch give its view
// touchesBegan and then touchesEnded.
void UIApplication::handleTouches(const BackendTouch* touches, int count)
{
    const double now = HostClock::now();
    const std::shared_ptr<UIWindow> window = UIWindow::keyWindow();
    std::map<UIView*, std::set<UITouch*>> began;
    std::map<UIView*, std::set<UITouch*>> moved;
    std::map<UIView*, std::set<UITouch*>> ended;
    std::map<UIView*, std::set<UITouch*>> cancelled;
    // Finished touches stay in _touches until the views have been told, so that the event still
    // lists them.
    std::vector<std::pair<std::intptr_t, UITouch*>> finished;

    for (int i = 0; i < count; ++i)
    {
        const BackendTouch& t = touches[i];
        const CGPoint location{t.x, t.y};
        auto it = _touches.find(t.identity);
        if (t.phase == BackendTouch::Phase::Began)
        {
            // A second Began for an identity already in play is ignored, and so is one without a
            // key window.
            if (it != _touches.end() || !window)
            {
                continue;
            }
            UIView* view = window->hitTest(location);
            if (view == nullptr)
            {
                continue;
            }
            // A view that takes one touch at a time ignores a second finger for its whole life.
            if (!view->isMultipleTouchEnabled())
            {
                bool busy = false;
                // Touches added earlier in this batch count too: two fingers landing together on
                // such a view give it one touch, the first in the batch.
                for (const auto& [identity, live] : _touches)
                {
                    busy = busy || live->view() == view;
                }
                if (busy)
                {
                    continue;
                }
            }
            auto touch = std::make_unique<UITouch>();
            touch->setView(view);
            touch->update(UITouchPhase::Began, location, now, t.force, t.maximumForce);
            // The sets hold bare pointers; the map entry made next owns the touch.
            began[view].insert(touch.get());
            _touches.emplace(t.identity, std::move(touch));
            continue;
        }
        // No entry means the touch was refused at its start or has been taken out of play since,
        // so the rest of its life is ignored here.
        if (it == _touches.end())
        {
            continue;
        }
        UITouch* touch = it->second.get();
        switch (t.phase)
        {
        case BackendTouch::Phase::Moved:
            touch->update(UITouchPhase::Moved, location, now, t.force, t.maximumForce);
            moved[touch->view()].insert(touch);
            break;
        case BackendTouch::Phase::Ended:
            touch->update(UITouchPhase::Ended, location, now, t.force, t.maximumForce);
            ended[touch->view()].insert(touch);
            finished.emplace_back(t.identity, touch);
            break;
        // Any phase other than those above ends the touch as cancelled, so it cannot stay in the
        // map for good.
        default:
            touch->update(UITouchPhase::Cancelled, location, now, t.force, t.maximumForce);
            cancelled[touch->view()].insert(touch);
            finished.emplace_back(t.identity, touch);
            break;
        }
    }

    std::set<UITouch*> all;
    for (const auto& [identity, touch] : _touches)
    {
        all.insert(touch.get());
    }
    UIEvent event(all, now);
    // Counts nested deliveries. If a handler at depth 1 removes a view, cancelTouchesLeavingWith()
    // goes to 2 and back to 1, and the touches it retired stay allocated for the sets still in use
    // here.
    ++_deliveryDepth;
    // A handler may remove views, which cancels their touches on the spot: a view hears only of the
    // touches it still holds, and a view that holds none of them any more (it may be gone) is not called.
    const auto deliver = [](std::map<UIView*, std::set<UITouch*>>& byView,
                            const std::function<void(UIView*, const std::set<UITouch*>&)>& call)
    {
        for (auto& [view, set] : byView)
        {
            for (auto it = set.begin(); it != set.end();)
            {
                // Asks the touch and compares addresses without looking into the view, which may
                // no longer exist. The touch itself can be read even if it was retired meanwhile.
                it = (*it)->view() == view ? std::next(it) : set.erase(it);
            }
            if (!set.empty())
            {
                call(view, set);
            }
        }
    };
    deliver(began,
            [&event](UIView* view, const std::set<UITouch*>& set) { view->touchesBegan(set, &event); });
    deliver(moved,
            [&event](UIView* view, const std::set<UITouch*>& set) { view->touchesMoved(set, &event); });
    deliver(ended,
            [&event](UIView* view, const std::set<UITouch*>& set) { view->touchesEnded(set, &event); });
    deliver(cancelled,
            [&event](UIView* view, const std::set<UITouch*>& set) { view->touchesCancelled(set, &event); });
    for (const auto& [identity, touch] : finished)
    {
        // Unless a view's leaving has taken it out of play already.
        const auto live = _touches.find(identity);
        // The identity alone is not enough, since a handler may have caused it to be given to a
        // new touch. The pointer settles it: a retired touch keeps its memory until the outermost
        // delivery ends, so a new one cannot have the same address.
        if (live != _touches.end() && live->second.get() == touch)
        {
            retireTouch(live);
        }
    }
    endDelivery();
}

// Takes a touch out of play without freeing it, because sets and events up the call stack may
// still point at it. The iterator passed in is invalid afterwards, so a caller in a loop must
// fetch the next one first.
void UIApplication::retireTouch(std::map<std::intptr_t, std::unique_ptr<UITouch>>::iterator live)
{
    _retiredTouches.push_back(std::move(live->second));
    _touches.erase(live);
}

// Frees the retired touches when the outermost delivery is over. Each increase of the depth must
// be matched by one call of this.
void UIApplication::endDelivery()
{
    if (--_deliveryDepth == 0)
    {
        _retiredTouches.clear();
    }
}

// Cancels the touches held by a view about to leave, or by any view below it, and tells their
// holders. It finds them by following superview links, so the views below must still be attached
// when it is called. Touches are taken out of the map before any handler runs, so a handler that
// removes more views does not cancel them twice.
void UIApplication::cancelTouchesLeavingWith(UIView& leaving)
{
    const double now = HostClock::now();
    // Each holder kept alive to the end of the delivery: one holder's handler may let go of another.
    std::map<UIView*, std::pair<std::shared_ptr<UIView>, std::set<UITouch*>>> held;
    std::vector<UITouch*> taken;
    for (auto it = _touches.begin(); it != _touches.end();)
    {
        UITouch* touch = it->second.get();
        UIView* holder = touch->view();
        bool inside = false;
        for (const UIView* view = holder; view != nullptr && !inside; view = view->superview())
        {
            inside = view == &leaving;
        }
        if (!inside)
        {
            ++it;
            continue;
        }
        // The touch is cancelled where it last was. Its location is read in the holder's
        // coordinates and converted, as update() is given window coordinates throughout.
        const CGPoint inWindow = holder->convertPointToWindow(touch->locationInView(holder));
        touch->update(UITouchPhase::Cancelled, inWindow, now, touch->force(), touch->maximumPossibleForce());
        auto& entry = held[holder];
        if (!entry.first)
        {
            entry.first = holder->shared_from_this();
        }
        entry.second.insert(touch);
        taken.push_back(touch);
        // Erasing from a map invalidates the erased iterator and no other, so the next one is safe
        // to fetch beforehand.
        const auto next = std::next(it);
        retireTouch(it);
        it = next;
    }
    if (held.empty())
    {
        return;
    }
    ++_deliveryDepth;
    // The taken touches have left the map already and are added by hand, so that the event shows
    // them beside those still live.
    std::set<UITouch*> all(taken.begin(), taken.end());
    for (const auto& [identity, touch] : _touches)
    {
        all.insert(touch.get());
    }
    UIEvent event(all, now);
    for (auto& [view, entry] : held)
    {
        // The touches still name their view during this call; it is cleared in the loop below,
        // when the handlers are done.
        entry.first->touchesCancelled(entry.second, &event);
    }
    // Nothing of these touches points at a view any more: a delivery under way skips them.
    for (UITouch* touch : taken)
    {
        touch->setView(nullptr);
    }
    endDelivery();
}

// Drops a view's touches without calling it. Only the address is compared, and views below it are
// not looked at. Raising the depth around the loop lets endDelivery() free the touches at once
// when no delivery is under way, and leaves them to the outer one otherwise.
void UIApplication::forgetTouchesOf(const UIView& gone)
{
    ++_deliveryDepth;
    for (auto it = _touches.begin(); it != _touches.end();)
    {
        const auto next = std::next(it);
        if (it->second->view() == &gone)
        {
            it->second->setView(nullptr);
            retireTouch(it);
        }
        it = next;
    }
    endDelivery();
}

// Builds a batch of cancellations and sends it down the same path as the backend's own touches, so
// views get the usual touchesCancelled. The batch is made first because handleTouches() changes
// the map.
void UIApplication::cancelAllTouches()
{
    if (_touches.empty())
    {
        return;
    }
    std::vector<BackendTouch> cancels;
    for (const auto& [identity, touch] : _touches)
    {
        const CGPoint location = touch->locationInView(nullptr);
        const CGPoint inWindow =
            touch->view() != nullptr ? touch->view()->convertPointToWindow(location) : location;
        BackendTouch cancel;
        cancel.identity = identity;
        cancel.phase = BackendTouch::Phase::Cancelled;
        cancel.x = inWindow.x;
        cancel.y = inWindow.y;
        cancels.push_back(cancel);
    }
    handleTouches(cancels.data(), static_cast<int>(cancels.size()));
}

namespace
{
std::map<std::string, UIApplicationDelegateRegistry::Maker>& delegateClasses()
{
    static std::map<std::string, UIApplicationDelegateRegistry::Maker> classes;
    return classes;
}

// Process-wide, and empty unless a source is set; currentDate() then uses the clock.
std::function<double()>& dateSource()
{
    static std::function<double()> source;
    return source;
}

std::string notificationsPath()
{
    return dataDirectory() + "/LocalNotifications.plist";
}
} // namespace

// Services are kept for the process and not per application, so they can be registered before
// launch and outlast a tearDown().
void UIApplication::registerLocalPageService(LocalPageService service)
{
    localPageServices().push_back(std::move(service));
}

// Registering a name again replaces its earlier maker.
void UIApplicationDelegateRegistry::registerClass(const std::string& name, Maker maker)
{
    delegateClasses()[name] = std::move(maker);
}

// Gives null for an unknown name, which UIApplicationMain() reports as an error.
std::unique_ptr<UIApplicationDelegate> UIApplicationDelegateRegistry::make(const std::string& name)
{
    const auto found = delegateClasses().find(name);
    return found == delegateClasses().end() ? nullptr : found->second();
}

bool UIApplication::canOpenURL(const NSURL& url) const
{
    return _backend->hasURLHandler(url.scheme());
}

double UIApplication::currentDate() const
{
    if (dateSource())
    {
        return dateSource()();
    }
    return _launchDate + (HostClock::now() - _launchHostTime);
}

void UIApplication::setDateSource(std::function<double()> source)
{
    dateSource() = std::move(source);
}

// The whole list is written out at each change, so a scheduled notification is on file before its
// time comes.
void UIApplication::scheduleLocalNotification(const UILocalNotification& notification)
{
    _notifications.push_back(notification);
    saveNotifications();
    armNotificationTimer();
}

// Removes the first equal entry and stops: of two identical notifications one stays scheduled.
// With no match, neither the file nor the timer is touched.
void UIApplication::cancelLocalNotification(const UILocalNotification& notification)
{
    for (auto it = _notifications.begin(); it != _notifications.end(); ++it)
    {
        if (*it == notification)
        {
            _notifications.erase(it);
            saveNotifications();
            armNotificationTimer();
            return;
        }
    }
}

std::vector<UILocalNotification> UIApplication::scheduledLocalNotifications() const
{
    return _notifications;
}

// A failed write is logged and otherwise ignored; the list in memory stays in force for this run.
void UIApplication::saveNotifications() const
{
    NSArray list;
    for (const UILocalNotification& notification : _notifications)
    {
        list.emplace_back(notification.toDictionary());
    }
    std::string error;
    if (!NSPropertyListSerialization::writePropertyListToFile(NSObject(list), notificationsPath(), &error))
    {
        std::fprintf(stderr, "UIApplication: local notifications not saved: %s\n", error.c_str());
    }
}

void UIApplication::loadNotifications()
{
    _notifications.clear();
    // No file is the ordinary case when nothing has been saved, so it passes without a message.
    if (!NSFileManager::defaultManager().fileExistsAtPath(notificationsPath()))
    {
        return;
    }
    std::string error;
    const std::optional<NSObject> list =
        NSPropertyListSerialization::propertyListWithContentsOfFile(notificationsPath(), &error);
    if (!list || !list->isArray())
    {
        std::fprintf(stderr, "UIApplication: the local notifications file is damaged and is ignored%s%s\n",
                     error.empty() ? "" : ": ", error.c_str());
        return;
    }
    for (const NSObject& entry : list->array())
    {
        UILocalNotification notification;
        // An entry that cannot be read is skipped on its own, and the others are kept.
        if (entry.isDictionary() && UILocalNotification::fromDictionary(entry.dictionary(), notification))
        {
            _notifications.push_back(notification);
        }
    }
    armNotificationTimer();
}

// One timer serves all notifications, set for the earliest. At date 4 with fire dates 30, 10 and
// 20 it waits 6 seconds; when 10 has been delivered it is armed again for 20. This must be called
// after each change to the list.
void UIApplication::armNotificationTimer()
{
    if (_notificationTimer)
    {
        _notificationTimer->invalidate();
        _notificationTimer.reset();
    }
    if (_notifications.empty())
    {
        return;
    }
    double earliest = _notifications.front().fireDate;
    for (const UILocalNotification& notification : _notifications)
    {
        earliest = std::min(earliest, notification.fireDate);
    }
    // A date already past, as after a time when the application was not running, gives a delay of
    // 0 and not a negative one. Delivery then still comes from the timer and not from inside this
    // call.
    const double delay = std::max(0.0, earliest - currentDate());
    _notificationTimer = NSTimer::scheduledTimerWithTimeInterval(
        delay, false, [this](NSTimer&) { deliverDueNotifications(); });
}

// Moves the due notifications out of the list and saves it before telling anyone. A delegate may
// thus schedule or cancel from its handler without upsetting the loop, and a delivered
// notification does not come back at the next launch.
void UIApplication::deliverDueNotifications()
{
    const double now = currentDate();
    std::vector<UILocalNotification> due;
    for (auto it = _notifications.begin(); it != _notifications.end();)
    {
        if (it->fireDate <= now)
        {
            due.push_back(*it);
            it = _notifications.erase(it);
        }
        else
        {
            ++it;
        }
    }
    if (!due.empty())
    {
        saveNotifications();
    }
    for (const UILocalNotification& notification : due)
    {
        // Tested for each one, since a handler may change the state. Outside the active state the
        // delegate is not called; a positive badge number is taken over, and zero leaves the
        // present badge as it is.
        if (_state == UIApplicationState::Active)
        {
            if (_delegate)
            {
                _delegate->didReceiveLocalNotification(*this, notification);
            }
        }
        else if (notification.applicationIconBadgeNumber > 0)
        {
            _badgeNumber = notification.applicationIconBadgeNumber;
        }
    }
    // Arms for what remains, including anything the handlers have added.
    armNotificationTimer();
}

// Resolves the class names and hands over to the overload below. The principal class may be null
// or UIApplication. A null delegate name is allowed and runs without a delegate, while an unknown
// one ends with 1 before anything is launched.
int UIApplicationMain(int /*argc*/, char** /*argv*/, const char* principalClassName,
                      const char* delegateClassName, std::unique_ptr<Backend> backend)
{
    if (principalClassName != nullptr && std::string(principalClassName) != "UIApplication")
    {
        std::fprintf(stderr, "UIApplicationMain: no principal class named %s\n", principalClassName);
        return 1;
    }
    std::unique_ptr<UIApplicationDelegate> delegate;
    if (delegateClassName != nullptr)
    {
        delegate = UIApplicationDelegateRegistry::make(delegateClassName);
        if (!delegate)
        {
            std::fprintf(stderr, "UIApplicationMain: no delegate class named %s\n", delegateClassName);
            return 1;
        }
    }
    return UIApplicationMain(std::move(delegate), std::move(backend));
}

// Returns 1 if the launch fails and 0 after an ordinary end. It blocks in run() for the life of
// the application.
int UIApplicationMain(std::unique_ptr<UIApplicationDelegate> delegate, std::unique_ptr<Backend> backend)
{
    std::string error;
    UIApplication* application = UIApplication::launch(std::move(delegate), std::move(backend), &error);
    if (application == nullptr)
    {
        std::fprintf(stderr, "UIApplicationMain: %s\n", error.c_str());
        return 1;
    }
    application->run();
    const int signal = application->terminatingSignal();
    if (signal != 0)
    {
        // The settings are saved: now end the way the signal asked.
        std::fflush(nullptr);
        // Ends the process by the signal itself, so the parent sees that and not a plain exit
        // code; a shell commonly shows 130 for SIGINT, which is 128 + 2. Output is flushed
        // beforehand because such an end skips the usual flushing at exit.
        restoreDefaultAndRaise(signal);
    }
    return 0;
}
} // namespace oskit
