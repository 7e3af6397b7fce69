// The splash, the launch work behind it and the hand-over to the first screen.
#include "game/StartScene.h"

#include "app/NativeHelper.h"
#include "game/DailyRewardsDialog.h"
#include "game/GameScene.h"
#include "game/LaunchPreloads.h"
#include "game/LevelHelper.h"
#include "game/PrivacyScene.h"
#include "game/ReportParams.h"
#include "game/YGame.h"
#include "kite/audio/AudioEngine.h"
#include "kite/core/Log.h"
#include "kite/core/Scheduler.h"
#include "kite/core/base/Utils.h"
#include "kite/core/files/UserDefault.h"
#include "kite/director/Director.h"
#include "kite/scene/Layer.h"
#include "kite/scene/actions/ActionInterval.h"
#include "kite/scene/sprites/Sprite.h"
#include "kite/scene/sprites/SpriteFrameCache.h"

#include <cmath>
#include <new>
#include <random>

namespace
{
// Set by the first start scene that initialises and never cleared: the loading waits once a process.
bool s_loadingStarted = false;
// Set once the launch work has run, by the loading step or by whatever route came first.
bool s_launchWorkDone = false;

// A sprite of the splash sheet's frame, or null with a log line when the sheet lacks it: the splash then
// shows without that part.
kite::Sprite* splashSprite(const char* frame, const char* name)
{
    if (kite::SpriteFrameCache::getInstance()->getSpriteFrameByName(frame) == nullptr)
    {
        kite::log("StartScene: the splash frame \"%s\" is missing; the splash shows without it", frame);
        return nullptr;
    }
    kite::Sprite* sprite = kite::Sprite::createWithSpriteFrameName(frame);
    if (sprite != nullptr)
    {
        sprite->setName(name);
    }
    return sprite;
}

void turnForever(kite::Node* gear, float secondsPerTurn)
{
    gear->runAction(kite::RepeatForever::create(kite::RotateBy::create(secondsPerTurn, 45.0f)));
}
} // namespace

StartScene* StartScene::create()
{
    auto* scene = new (std::nothrow) StartScene();
    if (scene == nullptr)
    {
        return nullptr;
    }
    if (!scene->init())
    {
        delete scene;
        return nullptr;
    }
    scene->autorelease();
    return scene;
}

bool StartScene::init()
{
    if (!YScene::init())
    {
        return false;
    }
    buildSplash();
    reportNewPlayer();
    if (s_loadingStarted)
    {
        // The caches are warm and the schedule is current: the game follows as soon as this scene runs
        // (a replacement asked for here would be undone by whoever runs this scene next).
        skipToGame = true;
        return true;
    }
    s_loadingStarted = true;
    scheduleOnce([this](float dt) { finishLoading(dt); }, kLoadingDelay, kLoadingKey);
    return true;
}

void StartScene::buildSplash()
{
    const float w = visibleSize.width;
    const float h = visibleSize.height;
    background->setColor(kite::Color3B(kSplashRed, kSplashGreenBlue, kSplashGreenBlue));
    kite::SpriteFrameCache::getInstance()->addSpriteFramesWithFileAndTexture("splash-screen.plist",
                                                                             "splash-screen.png");

    float logoHeight = 0.0f;
    if (kite::Sprite* logo = splashSprite("velloro.png", "logo"))
    {
        logo->setAnchorPoint(kite::Vec2(0.5f, 0.5f));
        logo->setPosition(kite::Vec2(w / 2.0f, h / 2.0f));
        background->addChild(logo);
        logoHeight = logo->getContentSize().height;
    }

    kite::Sprite* brain = splashSprite("brain.png", "brain");
    if (brain == nullptr)
    {
        // The gears turn inside the brain: without it they have nowhere to stand.
        return;
    }
    brain->setAnchorPoint(kite::Vec2(0.5f, 0.5f));
    brain->setPosition(kite::Vec2(w / 2.0f, std::trunc(h / 2.0f + 1.5f * logoHeight)));
    background->addChild(brain);
    const kite::Size brainSize = brain->getContentSize();
    const kite::Color3B gearColor(kSplashRed, kSplashGreenBlue, kSplashGreenBlue);
    if (kite::Sprite* big = splashSprite("big-gear.png", "big_gear"))
    {
        big->setColor(gearColor);
        big->setPosition(kite::Vec2(0.75f * brainSize.width, 0.3f * brainSize.height));
        brain->addChild(big);
        turnForever(big, kBigGearTurn);
    }
    if (kite::Sprite* small = splashSprite("small-gear.png", "small_gear"))
    {
        small->setColor(gearColor);
        small->setPosition(kite::Vec2(0.65f * brainSize.width, 0.625f * brainSize.height));
        brain->addChild(small);
        turnForever(small, kSmallGearTurn);
    }
}

void StartScene::reportNewPlayer()
{
    if (settings->getBoolForKey(kNewPlayerTrackedKey, false))
    {
        return;
    }
    settings->setBoolForKey(kNewPlayerTrackedKey, true);
    settings->flush();
    NativeHelper::trackAnalyticsEvent("new_player");
}

void StartScene::onEnter()
{
    YScene::onEnter();
    if (skipToGame)
    {
        skipToGame = false;
        openGame();
    }
}

void StartScene::runLaunchWork()
{
    if (s_launchWorkDone)
    {
        return;
    }
    s_launchWorkDone = true;
    // A route taken before the timer fired does the work now; the timer must not do it again.
    getScheduler()->unscheduleByKey(kLoadingKey, this);

    drawCohort();
    NativeHelper::trackKeyEvent(
        "AppLaunch", ReportParams::mixed({{"coinBalance", game->getCoins()},
                                          {"questionNumber", LevelHelper::getInstance()->getPosition()}}));
    DailyRewardsDialog::scheduleAtLaunch();

    LaunchPreloads::loadImages();
    LaunchPreloads::loadSheets();
    for (const std::string& sound : LaunchPreloads::sounds())
    {
        preloadSound(sound);
    }
}

void StartScene::finishLoading(float /*dt*/)
{
    runLaunchWork();

    kite::Director* director = kite::Director::getInstance();
    if (game->pendingPrivacy == 1 || settings->getBoolForKey(kShowTermsKey, false))
    {
        game->pendingPrivacy = 0;
        if (kite::Scene* terms = PrivacyScene::createScene(false))
        {
            director->replaceScene(terms);
            return;
        }
        kite::log("StartScene: the terms page could not be built; the game opens instead");
    }
    openGame();
}

void StartScene::drawCohort()
{
    if (settings->getIntegerForKey(kCohortKey, 0) != 0)
    {
        return;
    }
    std::uniform_int_distribution<int> draw(1, kCohortCount);
    const int cohort = draw(kite::getRandomEngine());
    settings->setIntegerForKey(kCohortKey, cohort);
    game->saveData();
    NativeHelper::trackEvent(
        "newPlayer",
        ReportParams::mixed({{"cohortNumber", cohort}, {"userCountry", NativeHelper::getCountryCode()}}));
}

void StartScene::openGame()
{
    runLaunchWork();
    kite::Scene* next = GameScene::createAtSavedPosition();
    if (next == nullptr)
    {
        kite::log("StartScene: the game could not be built; the splash stays");
        return;
    }
    YGame::getInstance()->inGame = 1;
    kite::Director::getInstance()->replaceScene(next);
}

void StartScene::onGameEvent(const std::string& code)
{
    if (code != GameEvent::USER_LOGIN)
    {
        return;
    }
    // A login routes as the game does elsewhere: the saved question, or the completed scene when none is
    // left, after the launch work (a login during the splash comes before the loading step). The game then
    // runs as after the loading step, so a later consent prompt opens its terms over it.
    openGame();
}

void StartScene::onBackPressed()
{
    game->playEffect("sounds/Click.mp3");
    kite::Director::getInstance()->end();
}

void StartScene::preloadSound(const std::string& path)
{
    kite::experimental::AudioEngine::preload(path, nullptr);
}

void StartScene::resetLoadingStartedForTests()
{
    s_loadingStarted = false;
    s_launchWorkDone = false;
}
