// The engine application: director set-up at launch, background and foreground.
#include "app/AppDelegate.h"

#include "game/StartScene.h"
#include "kite/audio/AudioEngine.h"
#include "kite/core/Console.h"
#include "kite/core/files/FileUtils.h"
#include "kite/director/Director.h"
#include "kite/platform/ios/GLViewImpl.h"
#include "oskit/services/DataRequestService.h"

#include <cstdio>
#include <cstdlib>

namespace
{
const kite::Size kDesignResolution(800.0f, 1280.0f);
// Set once the audio engine has ended at exit: the engine's own tables may be gone after that.
bool s_audioEndedAtExit = false;
}

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate()
{
    if (!s_audioEndedAtExit)
    {
        kite::experimental::AudioEngine::shutdown();
    }
}

void AppDelegate::initGLContextAttrs()
{
    kite::GLContextAttrs attrs{8, 8, 8, 8, 24, 8, 0};
    kite::GLView::setGLContextAttrs(attrs);
}

bool AppDelegate::applicationDidFinishLaunching()
{
    // The director ends the process with exit(); the audio engine must end before the sound layer's own
    // statics do, and this delegate may be a static made before them. Handlers registered now run first.
    static const bool audioEndsAtExit = std::atexit([] {
        kite::experimental::AudioEngine::shutdown();
        s_audioEndedAtExit = true;
    }) == 0;
    (void)audioEndsAtExit;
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
    oskit::DataRequestService::registerPages();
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
