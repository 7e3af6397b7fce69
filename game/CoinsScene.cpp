// The coin bank scene.
#include "game/CoinsScene.h"

#include "app/NativeHelper.h"
#include "game/ClaimCoinsDialog.h"
#include "game/GameScene.h"
#include "game/YGame.h"
#include "game/YMessagePopup.h"
#include "kite/core/files/UserDefault.h"
#include "kite/director/Director.h"
#include "kite/scene/TransitionScene.h"

#include <new>

// Builds the coin bank screen and answers game events on it. Its init sends the scene a
// COINS_UPDATED of its own, so the balance shows from the start, and opens the claim dialog when
// the settings hold unclaimed coins. Leaving goes through goBack, which slides the game scene in.
CoinsScene* CoinsScene::create()
{
    auto* scene = new (std::nothrow) CoinsScene();
    if (scene != nullptr && scene->init())
    {
        scene->autorelease();
        return scene;
    }
    delete scene;
    return nullptr;
}

bool CoinsScene::init()
{
    if (!YScene::init())
    {
        return false;
    }
    // The panel stands above a 5 % band.
    buildBarAndPanel(true, 0.05f, 1100.0f);

    onGameEvent(GameEvent::COINS_UPDATED);
    NativeHelper::hideBannerAd();
    if (settings->getIntegerForKey(ClaimCoinsDialog::kPendingCoinsKey, 0) > 0)
    {
        openMenuTarget(GameEvent::CLAIM_COINS);
    }
    return true;
}

void CoinsScene::onBackPressed()
{
    goBack();
}

void CoinsScene::goBack()
{
    game->playEffect("sounds/Click.mp3");
    // Without a next scene the bank simply stays on screen.
    if (kite::Scene* next = GameScene::createAtSavedPosition())
    {
        kite::Director::getInstance()->replaceScene(kite::TransitionSlideInL::create(0.3f, next));
    }
}

void CoinsScene::onGameEvent(const std::string& code)
{
    // Handled ahead of the input check, so the balance is refreshed even while input is off.
    if (code == GameEvent::COINS_UPDATED)
    {
        showCoins();
        return;
    }
    if (!inputEnabled || openMenuTarget(code))
    {
        return;
    }
    if (code == GameEvent::SHOW_MESSAGE_POPUP)
    {
        if (YMessagePopup* popup = YMessagePopup::create(this))
        {
            popup->show();
        }
    }
}
