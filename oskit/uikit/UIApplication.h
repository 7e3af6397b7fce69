// The application object: its state (active, inactive, background), its delegate, the lifecycle
// notifications, URL opening, and the launch sequence and main run loop over a backend.
// Launch follows the device's order: the delegate's launch handler runs while inactive, then a layout
// pass draws the first frame, then the application becomes active. User defaults are saved while
// dirty (every second), on entering the background, at termination, at exit, and on SIGINT or SIGTERM.
#pragma once

#include "oskit/foundation/NSObject.h"
#include "oskit/uikit/UILocalNotification.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oskit
{
class Backend;
struct BackendTouch;
class NSTimer;
class NSURL;
class UITouch;
class UIView;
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
class UILocalNotification;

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
    // A local notification that fell due while the application was active.
    virtual void didReceiveLocalNotification(UIApplication& /*application*/,
                                             const UILocalNotification& /*notification*/)
    {
    }
    // A URL handed to the application from outside; true when it was handled.
    virtual bool openURL(UIApplication& /*application*/, const std::string& /*url*/,
                         const std::string& /*sourceApplication*/)
    {
        return false;
    }
};

// Delegate classes by name, as the runtime finds a class from its name: a class registers a maker
// from a static record (see UIApplicationDelegateRegistration).
class UIApplicationDelegateRegistry
{
public:
    using Maker = std::function<std::unique_ptr<UIApplicationDelegate>()>;
    static void registerClass(const std::string& name, Maker maker);
    // A new delegate of the named class; null when no class has that name.
    static std::unique_ptr<UIApplicationDelegate> make(const std::string& name);
};

struct UIApplicationDelegateRegistration
{
    UIApplicationDelegateRegistration(const char* name, UIApplicationDelegateRegistry::Maker maker)
    {
        UIApplicationDelegateRegistry::registerClass(name, std::move(maker));
    }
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

    // Opens the URL with the system: http, https, mailto and file go to the desktop's own handler where
    // the backend has one; every URL asked for is recorded. The completion, when given, gets whether it
    // was opened.
    void openURL(const NSURL& url, const NSDictionary& options, const std::function<void(bool)>& completion);
    const std::vector<std::string>& requestedURLs() const { return _requestedURLs; }
    // Whether some handler of the desktop takes URLs of the URL's scheme.
    bool canOpenURL(const NSURL& url) const;
    // A stand-in for an outside web service: it answers the local page (a file: URL) that takes the
    // place of a page of its own, or nothing for any other URL. openURL opens that page instead.
    using LocalPageService = std::function<std::optional<std::string>(const NSURL& url)>;
    static void registerLocalPageService(LocalPageService service);

    // Local notifications, kept in the data folder so that they outlive the process. A due one reaches
    // the delegate while the application is active; otherwise it sets the icon badge it carries.
    void scheduleLocalNotification(const UILocalNotification& notification);
    void cancelLocalNotification(const UILocalNotification& notification);
    std::vector<UILocalNotification> scheduledLocalNotifications() const;
    // The current date in wall-clock seconds since 1970: on the virtual clock, the real date at launch
    // moved on by the virtual time since (a test may give its own source).
    double currentDate() const;
    static void setDateSource(std::function<double()> source);

    // Lifecycle transitions (the backend's events land here). Each runs the steps it implies: becoming
    // active from the background first enters the foreground, and so on.
    void resignActive();
    void enterBackground();
    void enterForeground();
    void becomeActive();

    // Touches from the backend, in screen points (the key window's coordinates).
    void handleTouches(const BackendTouch* touches, int count);
    // A view is leaving its window: the touches it and the views inside it hold get touchesCancelled
    // now, while the views still sit where the touches were, and no later phase of them reaches a view.
    void cancelTouchesLeavingWith(UIView& leaving);
    // A view is going away: the touches it holds are dropped, with nothing delivered to it.
    void forgetTouchesOf(const UIView& gone);

    ~UIApplication();

private:
    class Sink;
    class InputSource;
    class LayoutSource;
    UIApplication(std::unique_ptr<UIApplicationDelegate> delegate, std::unique_ptr<Backend> backend);
    void post(const std::string& name);
    void cancelAllTouches();
    void deliverDueNotifications();
    void saveNotifications() const;
    void loadNotifications();
    void armNotificationTimer();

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
    std::vector<UILocalNotification> _notifications;
    std::shared_ptr<NSTimer> _notificationTimer;
    double _launchDate = 0;
    double _launchHostTime = 0;
    // Takes a live touch out of play; it stays allocated until no delivery is under way, as the sets
    // and events being delivered still name it.
    void retireTouch(std::map<std::intptr_t, std::unique_ptr<UITouch>>::iterator live);
    void endDelivery();

    // Live touches by the backend's identity.
    std::map<std::intptr_t, std::unique_ptr<UITouch>> _touches;
    // Touches taken out of play during a delivery, and how deep deliveries are nested (a view's handler
    // may remove views, and so cancel touches, while a delivery is running).
    std::vector<std::unique_ptr<UITouch>> _retiredTouches;
    int _deliveryDepth = 0;
};

// The program's main: launches over the backend, runs until the application ends, and answers the exit
// status (0 when it quit; when a signal ended it, the process ends by that signal after the clean-up).
int UIApplicationMain(std::unique_ptr<UIApplicationDelegate> delegate, std::unique_ptr<Backend> backend);
// The same with the delegate class named (the principal class is always UIApplication here, so its
// name must be null or "UIApplication").
int UIApplicationMain(int argc, char** argv, const char* principalClassName, const char* delegateClassName,
                      std::unique_ptr<Backend> backend);
} // namespace oskit
