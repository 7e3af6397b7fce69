// The game as a process of its own for the restart tests: it launches through the platform's spine (the
// application object, the app shell's controller, the headless backend), changes coins, position and
// sound through the game, and then ends the way its mode says, each within 2 s of the change, before the
// game's own deferred flush could write it:
//   game_restart_child back DATA    change, then the back key, which ends the director (and the process)
//   game_restart_child wait DATA    change, then stop the clock and wait to be ended by a signal
//   game_restart_child report DATA  print "coins=C pos=P sound=S" as this launch reads them, then the back
//   key
// It says "unsaved=1" when the change had not reached the disk yet, then "changed", on standard output.
#include "app/AppController.h"
#include "game/LevelHelper.h"
#include "game/YGame.h"
#include "game/YScene.h"
#include "kite/core/Director.h"
#include "kite/core/Scheduler.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventKeyboard.h"
#include "kite/core/files/FileUtils.h"
#include "kite/platform/ios/Application.h"
#include "kite/platform/ios/GLViewImpl.h"
#include "oskit/backend/HeadlessBackend.h"
#include "oskit/foundation/NSFileManager.h"
#include "oskit/foundation/NSUserDefaults.h"
#include "oskit/uikit/UIApplication.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace
{
enum class Mode
{
    Back,
    Wait,
    Report,
};

Mode s_mode = Mode::Report;

// The frame of the change, and how many frames later the back key comes (well under 2 s at 60 Hz).
constexpr int kChangeFrame = 5;
constexpr int kBackDelayFrames = 10;

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void pressBack()
{
    kite::EventKeyboard release(kite::EventKeyboard::KeyCode::KEY_BACK, false);
    kite::Director::getInstance()->getEventDispatcher()->dispatchEvent(&release);
}

class RestartScene : public YScene
{
public:
    static RestartScene* create()
    {
        auto* scene = new RestartScene();
        if (!scene->init())
        {
            delete scene;
            return nullptr;
        }
        scene->autorelease();
        return scene;
    }

    void onEnter() override
    {
        YScene::onEnter();
        getScheduler()->schedulePerFrame([this](float) { tick(); }, this, 0, false);
    }

    void onExit() override
    {
        getScheduler()->unscheduleUpdate(this);
        YScene::onExit();
    }

    void onBackPressed() override { kite::Director::getInstance()->end(); }

private:
    void tick()
    {
        ++_frame;
        if (s_mode == Mode::Report)
        {
            if (_frame == 2)
            {
                YGame* game = YGame::getInstance();
                say("coins=" + std::to_string(game->getCoins()) +
                    " pos=" + std::to_string(LevelHelper::getInstance()->getPosition()) +
                    " sound=" + std::to_string(game->isSoundEnabled() ? 1 : 0));
                pressBack();
            }
            return;
        }
        if (_frame == kChangeFrame)
        {
            YGame* game = YGame::getInstance();
            game->addCoins(12);
            LevelHelper::getInstance()->nextLevel();
            LevelHelper::getInstance()->nextLevel();
            game->setSoundEnabled(false);
            say(std::string("unsaved=") +
                (oskit::NSUserDefaults::standardUserDefaults().hasUnsavedChanges() ? "1" : "0"));
            if (s_mode == Mode::Wait)
            {
                // No game time passes from here, and the platform's periodic save stays out of the way:
                // only the save on the way out can keep the change.
                oskit::NSUserDefaults::standardUserDefaults().setAutoSaveInterval(1.0e12);
                kite::Director::getInstance()->stopAnimation();
            }
            say("changed");
        }
        else if (_frame == kChangeFrame + kBackDelayFrames && s_mode == Mode::Back)
        {
            pressBack();
        }
    }

    int _frame = 0;
};

// The engine application of the child: the program's director set-up around the restart scene.
class RestartApplication : public kite::Application
{
public:
    void initGLContextAttrs() override
    {
        kite::GLContextAttrs attrs{8, 8, 8, 8, 24, 8, 0};
        kite::GLView::setGLContextAttrs(attrs);
    }

    bool applicationDidFinishLaunching() override
    {
        kite::Director* director = kite::Director::getInstance();
        kite::GLView* view = director->getOpenGLView();
        if (view == nullptr)
        {
            return false;
        }
        director->setDisplayStats(false);
        director->setAnimationInterval(1.0f / 60.0f);
        view->setDesignResolutionSize(800.0f, 1280.0f, kite::ResolutionPolicy::FIXED_WIDTH);
        director->setContentScaleFactor(2.0f);
        kite::FileUtils::getInstance()->setSearchPaths({"sprite_frames", "textures"});
        director->runWithScene(RestartScene::create());
        return true;
    }

    void applicationDidEnterBackground() override { kite::Director::getInstance()->stopAnimation(); }
    void applicationWillEnterForeground() override { kite::Director::getInstance()->startAnimation(); }
};

RestartApplication s_application;
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: game_restart_child back|wait|report DATA\n");
        return 2;
    }
    if (std::strcmp(argv[1], "back") == 0)
    {
        s_mode = Mode::Back;
    }
    else if (std::strcmp(argv[1], "wait") == 0)
    {
        s_mode = Mode::Wait;
    }
    else if (std::strcmp(argv[1], "report") == 0)
    {
        s_mode = Mode::Report;
    }
    else
    {
        std::fprintf(stderr, "game_restart_child: unknown mode %s\n", argv[1]);
        return 2;
    }
    oskit::setDataDirectory(argv[2]);
    auto backend = std::make_unique<oskit::HeadlessBackend>();
    std::string error;
    if (!backend->open({}, &error))
    {
        std::fprintf(stderr, "game_restart_child: %s\n", error.c_str());
        return 1;
    }
    return oskit::UIApplicationMain(std::make_unique<AppController>(), std::move(backend));
}
