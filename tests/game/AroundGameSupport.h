// Shared pieces of the tests of the scenes and dialogs around the game: a fixture that prepares the caches
// as the start scene leaves them (the four sprite sheets and the dialogs' pictures), on a 9:16 screen
// (800 x 1422 units) unless a test chooses another, with helpers to run the coin bank or the completed
// scene, to read and write settings, and an application object that records the pages the game opens.
#pragma once

#include "game/CoinsScene.h"
#include "game/GameCompletedScene.h"
#include "game/YGame.h"
#include "kite/core/events/EventCustom.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/files/UserDefault.h"
#include "kite/director/Director.h"
#include "kite/platform/ios/Application.h"
#include "kite/renderer/textures/TextureCache.h"
#include "kite/scene/sprites/Sprite.h"
#include "kite/scene/sprites/SpriteFrameCache.h"
#include "kite/scene/text/Label.h"
#include "tests/support/GamePlay.h"

#include <string>
#include <vector>

namespace kite::test
{
// The engine's application object with the system's URL opening recorded instead. It lives to the end of
// the process: its end would take the autorelease pools with it.
class RecordingApplication : public Application
{
public:
    static RecordingApplication& instance()
    {
        static auto* application = new RecordingApplication();
        return *application;
    }

    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
    bool openURL(const std::string& url) override
    {
        openedURLs.push_back(url);
        return true;
    }

    std::vector<std::string> openedURLs;
};

class AroundGameTest : public GamePlayTest
{
protected:
    // 800 x 1422 units.
    int frameWidth() const override { return 400; }
    int frameHeight() const override { return 711; }

    void SetUp() override
    {
        GamePlayTest::SetUp();
        if (HasFatalFailure())
        {
            return;
        }
        // What the start scene puts in the caches before any of these scenes can show.
        SpriteFrameCache* frames = SpriteFrameCache::getInstance();
        for (const char* sheet : {"game", "nav", "menu", "consent"})
        {
            frames->addSpriteFramesWithFileAndTexture(std::string(sheet) + ".plist",
                                                      std::string(sheet) + ".png");
        }
        for (const char* image :
             {"dialog_close.png", "dialog.png", "rate_button.png", "star_fade.png", "star.png",
              "sunburst.png", "claim_coins_button.png", "claim_coins.png", "message_popup_btn.png",
              "message_popup_close.png", "message_popup_rect.png"})
        {
            Director::getInstance()->getTextureCache()->addImage(image);
        }
        RecordingApplication::instance().openedURLs.clear();
    }

    CoinsScene* runCoinsScene()
    {
        CoinsScene* scene = CoinsScene::create();
        runScene(scene);
        return scene;
    }

    GameCompletedScene* runCompletedScene()
    {
        GameCompletedScene* scene = GameCompletedScene::create();
        runScene(scene);
        return scene;
    }

    static UserDefault* settings() { return UserDefault::getInstance(); }
    static int setting(const char* key, int fallback = 0)
    {
        return settings()->getIntegerForKey(key, fallback);
    }
    static void setSetting(const char* key, int value) { settings()->setIntegerForKey(key, value); }

    // The calls of the bridge with this name, in order.
    std::vector<NativeHelper::RecordedCall> callsNamed(const std::string& name) const
    {
        std::vector<NativeHelper::RecordedCall> found;
        for (const auto& call : bridgeCalls())
        {
            if (call.name == name)
            {
                found.push_back(call);
            }
        }
        return found;
    }

    // Records every game event code dispatched from now on, ahead of the scenes.
    void recordGameEvents()
    {
        Director::getInstance()->getEventDispatcher()->addCustomEventListener(
            YGame::kGameEventName, [this](EventCustom* event)
            { gameEvents.push_back(*static_cast<const std::string*>(event->getUserData())); });
    }

    // Whether the sprite shows the frame of that name.
    static bool showsFrame(Node* node, const std::string& frame)
    {
        auto* sprite = dynamic_cast<Sprite*>(node);
        return sprite != nullptr &&
               sprite->isFrameDisplayed(SpriteFrameCache::getInstance()->getSpriteFrameByName(frame));
    }

    // The only child of the popup layer of the running scene, when it is of that class.
    template <class Dialog> Dialog* openDialog() const
    {
        auto* scene = dynamic_cast<YScene*>(runningScene());
        if (scene == nullptr || scene->getPopupLayer()->getChildrenCount() == 0)
        {
            return nullptr;
        }
        for (Node* child : scene->getPopupLayer()->getChildren())
        {
            if (auto* dialog = dynamic_cast<Dialog*>(child))
            {
                return dialog;
            }
        }
        return nullptr;
    }

    std::vector<std::string> gameEvents;

    // How often a sound file was asked for.
    long timesPlayed(const std::string& path) const
    {
        long count = 0;
        for (const auto& played : soundsPlayed())
        {
            count += played == path ? 1 : 0;
        }
        return count;
    }

    // The texts the label shows frame by frame over the next `seconds`, each change once, starting with
    // what it shows now.
    std::vector<std::string> labelTextsOver(const Label* label, double seconds)
    {
        std::vector<std::string> texts{label->getString()};
        const double end = driver().now() + seconds;
        while (driver().now() < end)
        {
            stepFrames(1);
            if (label->getString() != texts.back())
            {
                texts.push_back(label->getString());
            }
        }
        return texts;
    }
};
} // namespace kite::test
