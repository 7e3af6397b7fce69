// The engine application: director set-up at launch, background and foreground.
#include "app/AppDelegate.h"

#include "app/DataRequestService.h"
#include "game/StartScene.h"
#include "kite/audio/AudioEngine.h"
#include "kite/core/Console.h"
#include "kite/core/files/FileUtils.h"
#include "kite/director/Director.h"
#include "kite/platform/ios/GLViewImpl.h"

#include <cstdio>

namespace
{
const kite::Size kDesignResolution(800.0f, 1280.0f);
}

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate()
{
    kite::experimental::AudioEngine::shutdown();
}

void AppDelegate::initGLContextAttrs()
{
    kite::GLContextAttrs attrs{8, 8, 8, 8, 24, 8, 0};
    kite::GLView::setGLContextAttrs(attrs);
}

bool AppDelegate::applicationDidFinishLaunching()
{
    kite::Director* director = kite::Director::getInstance();
    kite::GLView* glView = director->getOpenGLView();
    if (glView == nullptr)
    {
        glView = kite::GLViewImpl::create("Kite");
        if (glView == nullptr)
        {
            return false;
        }
        director->setGLView(glView);
    }
    director->setDisplayStats(false);
    director->setAnimationInterval(1.0f / 60.0f);
    glView->setDesignResolutionSize(kDesignResolution.width, kDesignResolution.height,
                                    kite::ResolutionPolicy::FIXED_WIDTH);
    director->setContentScaleFactor(2.0f);
    kite::FileUtils::getInstance()->setSearchPaths({"sprite_frames", "textures"});
    // The terms and consent pages come from the data-request service's stand-in.
    DataRequestService::registerStandIn();
    kite::Scene* first = StartScene::create();
    if (first == nullptr)
    {
        return false;
    }
    if (_consolePort >= 0)
    {
        // The game plays on without it; startListening has said why.
        kite::Console* console = director->getConsole();
        if (console != nullptr && console->startListening(_consolePort))
        {
            std::printf("Kite: debug console on 127.0.0.1:%d\n", console->getListeningPort());
            std::fflush(stdout);
        }
    }
    director->runWithScene(first);
    return true;
}

void AppDelegate::applicationDidEnterBackground()
{
    kite::Director::getInstance()->stopAnimation();
    kite::experimental::AudioEngine::pauseAll();
}

void AppDelegate::applicationWillEnterForeground()
{
    kite::Director::getInstance()->startAnimation();
    kite::experimental::AudioEngine::resumeAll();
}
