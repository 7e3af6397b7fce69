// The native application shell: at launch it makes the window, the root view controller with its
// EAGL view and the GL view, installs that in the director and runs the engine application; it then
// passes the background and foreground to the engine.
#pragma once

#include "oskit/uikit/UIApplication.h"
#include "oskit/uikit/UIView.h"

#include <memory>

class RootViewController;

class AppController : public oskit::UIApplicationDelegate
{
public:
    bool didFinishLaunchingWithOptions(oskit::UIApplication& application,
                                       const oskit::NSDictionary& options) override;
    void applicationDidBecomeActive(oskit::UIApplication& application) override;
    void applicationDidEnterBackground(oskit::UIApplication& application) override;
    void applicationWillEnterForeground(oskit::UIApplication& application) override;

    const std::shared_ptr<oskit::UIWindow>& window() const { return _window; }
    const std::shared_ptr<RootViewController>& viewController() const { return _viewController; }

private:
    std::shared_ptr<oskit::UIWindow> _window;
    std::shared_ptr<RootViewController> _viewController;
};
