// The application object: its state (active, inactive, background), its delegate, the lifecycle
// notifications, URL opening, and the launch sequence and main run loop over a backend.
// Launch follows the device's order: the delegate's launch handler runs while inactive, then a layout
// pass draws the first frame, then the application becomes active. User defaults are saved while
// dirty (every second), on entering the background, at termination, at exit, and on SIGINT or SIGTERM.
#pragma once

#include "oskit/foundation/NSObject.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace oskit
{
class Backend;
struct BackendTouch;
class NSTimer;
class NSURL;
class UITouch;
class UIWindow;

// Lifecycle notifications, posted on the default notification centre with the application as object.
extern const std::string UIApplicationDidFinishLaunchingNotification;
extern const std::string UIApplicationDidBecomeActiveNotification;
extern const std::string UIApplicationWillResignActiveNotification;
extern const std::string UIApplicationDidEnterBackgroundNotification;
extern const std::string UIApplicationWillEnterForegroundNotification;
extern const std::string UIApplicationWillTerminateNotification;

enum class UIApplicationState
{
    Active = 0,
    Inactive = 1,
    Background = 2,
};

class UIApplication;

class UIApplicationDelegate
{
public:
    virtual ~UIApplicationDelegate() = default;
    virtual bool didFinishLaunchingWithOptions(UIApplication& /*application*/,
                                               const NSDictionary& /*options*/)
    {
        return true;
    }
    virtual void applicationDidBecomeActive(UIApplication& /*application*/) {}
    virtual void applicationWillResignActive(UIApplication& /*application*/) {}
    virtual void applicationDidEnterBackground(UIApplication& /*application*/) {}
    virtual void applicationWillEnterForeground(UIApplication& /*application*/) {}
    virtual void applicationWillTerminate(UIApplication& /*application*/) {}
};

class UIApplication
{
public:
    // The launched application; null before launch and after tear-down.
    static UIApplication* sharedApplication();

    // Launches an application over an opened backend: the delegate's launch handler while inactive, the
    // key window's layout pass, then active. The backend becomes the one in force, and its clock the
    // host clock's mode. Null, with a reason, when an application already runs.
    static UIApplication* launch(std::unique_ptr<UIApplicationDelegate> delegate,
                                 std::unique_ptr<Backend> backend, std::string* error);
    // Runs the main run loop until the application terminates.
    void run();
    // Ends the application as a quit would: resign, background, terminate; run() then returns.
    void terminate();
    // The same, for a SIGINT or SIGTERM (UIApplicationMain then ends the process by that signal).
    void terminateFromSignal(int signal);
    bool isTerminated() const { return _terminated; }
    // The signal that ended the application (SIGINT, SIGTERM), 0 when none did.
    int terminatingSignal() const { return _terminatingSignal; }
    // Destroys the launched application, its delegate and its backend (tests launch many in one process).
    static void tearDown();

    UIApplicationState applicationState() const { return _state; }
    UIApplicationDelegate* delegate() const { return _delegate.get(); }
    Backend& backend() const { return *_backend; }
    std::shared_ptr<UIWindow> keyWindow() const;

    long applicationIconBadgeNumber() const { return _badgeNumber; }
    void setApplicationIconBadgeNumber(long number) { _badgeNumber = number; }

    // Opens the URL with the system: http and https go to the desktop's own handler where the backend
    // has one; every URL asked for is recorded. The completion, when given, gets whether it was opened.
    void openURL(const NSURL& url, const NSDictionary& options, const std::function<void(bool)>& completion);
    const std::vector<std::string>& requestedURLs() const { return _requestedURLs; }

    // Lifecycle transitions (the backend's events land here). Each runs the steps it implies: becoming
    // active from the background first enters the foreground, and so on.
    void resignActive();
    void enterBackground();
    void enterForeground();
    void becomeActive();

    // Touches from the backend, in screen points (the key window's coordinates).
    void handleTouches(const BackendTouch* touches, int count);

    ~UIApplication();

private:
    class Sink;
    class InputSource;
    class LayoutSource;
    UIApplication(std::unique_ptr<UIApplicationDelegate> delegate, std::unique_ptr<Backend> backend);
    void post(const std::string& name);
    void cancelAllTouches();

    std::unique_ptr<UIApplicationDelegate> _delegate;
    std::unique_ptr<Backend> _backend;
    std::unique_ptr<Sink> _sink;
    std::unique_ptr<InputSource> _inputSource;
    std::unique_ptr<LayoutSource> _layoutSource;
    std::shared_ptr<NSTimer> _flushTimer;
    UIApplicationState _state = UIApplicationState::Inactive;
    bool _terminated = false;
    int _terminatingSignal = 0;
    long _badgeNumber = 0;
    std::vector<std::string> _requestedURLs;
    // Live touches by the backend's identity.
    std::map<std::intptr_t, std::unique_ptr<UITouch>> _touches;
};

// The program's main: launches over the backend, runs until the application ends, and answers the exit
// status (0 when it quit; when a signal ended it, the process ends by that signal after the clean-up).
int UIApplicationMain(std::unique_ptr<UIApplicationDelegate> delegate, std::unique_ptr<Backend> backend);
} // namespace oskit
