// Launch of the native shell.
#include "app/AppController.h"

#include "app/RootViewController.h"
#include "kite/director/Director.h"
#include "kite/core/Log.h"
#include "kite/platform/ios/Application.h"
#include "kite/platform/ios/GLViewImpl.h"
#include "kite/platform/ios/KTEAGLView.h"
#include "oskit/uikit/UIScreen.h"

bool AppController::didFinishLaunchingWithOptions(oskit::UIApplication& application,
                                                  const oskit::NSDictionary&)
{
    kite::Application* engine = kite::Application::getInstance();
    engine->initGLContextAttrs();
    kite::GLViewImpl::convertContextAttrs();

    _window = std::make_shared<oskit::UIWindow>();
    _window->initWithFrame(oskit::UIScreen::mainScreen().bounds());
    _viewController = std::make_shared<RootViewController>();
    _window->setRootViewController(_viewController);
    _window->makeKeyAndVisible();

    auto eaglView = std::dynamic_pointer_cast<kite::KTEAGLView>(_viewController->view());
    kite::GLViewImpl* glView = eaglView ? kite::GLViewImpl::createWithEAGLView(eaglView) : nullptr;
    if (glView == nullptr)
    {
        kite::log("AppController: no GL view; the program cannot draw and ends");
        application.terminate();
        return false;
    }
    kite::Director::getInstance()->setGLView(glView);
    engine->run();
    return true;
}

void AppController::applicationDidBecomeActive(oskit::UIApplication& application)
{
    application.setApplicationIconBadgeNumber(0);
}

void AppController::applicationDidEnterBackground(oskit::UIApplication&)
{
    kite::Application::getInstance()->applicationDidEnterBackground();
}

void AppController::applicationWillEnterForeground(oskit::UIApplication&)
{
    kite::Application::getInstance()->applicationWillEnterForeground();
}
