// The native application controller: at launch it configures the analytics service, makes the window,
// the root view controller with its EAGL view and the GL view, runs the engine application, starts the
// attribution service, the sharing and ad objects, and on the first launch in a European Union region
// schedules the consent prompt. Afterwards it passes the life cycle to the engine, clears the badge and
// asks for tracking permission on becoming active, and turns the daily-reward notification into a game
// event.
#pragma once

#include "oskit/services/PushMessaging.h"
#include "oskit/uikit/UIApplication.h"
#include "oskit/uikit/UIView.h"

#include <memory>

class RootViewController;

class AppController : public oskit::UIApplicationDelegate, public oskit::PushMessagingDelegate
{
public:
    // Seconds between launch and the consent prompt.
    static constexpr double kConsentPromptDelay = 3.0;

    ~AppController() override;

    bool didFinishLaunchingWithOptions(oskit::UIApplication& application,
                                       const oskit::NSDictionary& options) override;
    void applicationDidBecomeActive(oskit::UIApplication& application) override;
    void applicationDidEnterBackground(oskit::UIApplication& application) override;
    void applicationWillEnterForeground(oskit::UIApplication& application) override;
    void didReceiveLocalNotification(oskit::UIApplication& application,
                                     const oskit::UILocalNotification& notification) override;
    bool openURL(oskit::UIApplication& application, const std::string& url,
                 const std::string& sourceApplication) override;

    RootViewController* getRootView() const { return _viewController.get(); }
    const std::shared_ptr<oskit::UIWindow>& window() const { return _window; }
    void setWindow(std::shared_ptr<oskit::UIWindow> window) { _window = std::move(window); }
    const std::shared_ptr<RootViewController>& viewController() const { return _viewController; }

    // Whether the device region is one of the European Union's 27 (the codes, in the order compared).
    static bool isConsentRegion(const std::string& region);

private:
    void checkConsentRegion();

    std::shared_ptr<oskit::UIWindow> _window;
    std::shared_ptr<RootViewController> _viewController;
    // Main-queue work scheduled by this controller checks it is still there.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};
