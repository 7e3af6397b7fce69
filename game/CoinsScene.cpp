// The coin bank scene.
#include "game/CoinsScene.h"

#include "app/NativeHelper.h"
#include "game/ClaimCoinsDialog.h"
#include "game/DailyRewardsDialog.h"
#include "game/DataSettingsDialog.h"
#include "game/GameScene.h"
#include "game/HelpDialog.h"
#include "game/LevelHelper.h"
#include "game/RateAppDialog.h"
#include "game/ServiceSettings.h"
#include "game/SideMenu.h"
#include "game/YGame.h"
#include "game/YMessagePopup.h"
#include "kite/core/Log.h"
#include "kite/core/files/UserDefault.h"
#include "kite/director/Director.h"
#include "kite/scene/Layer.h"
#include "kite/scene/TransitionScene.h"

#include <algorithm>
#include <new>

namespace
{
const kite::Color4B kPanelColor(18, 18, 18, 255);

template <class Dialog> void open(YScene* scene)
{
    if (Dialog* dialog = Dialog::create(scene))
    {
        dialog->show();
    }
}
} // namespace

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
    const float height = visibleSize.height;
    nav = NavBar::build(background, height, ratioClass, true,
                        [this](kite::Ref* sender) { onButtonClicked(sender); });

    // The panel takes 95 % of the room under the bar above a 5 % band, scaled down on short screens and
    // spread a little on tall ones.
    const float room = height - NavBar::height(height, ratioClass) - 0.05f * height;
    const float fill = 0.95f * room;
    const float panelHeight =
        fill <= 1100.0f ? 1100.0f : std::min(1200.0f, 1100.0f + 0.8f * (fill - 1100.0f));
    contentPanel = kite::LayerColor::createWithColorAndSize(kPanelColor, 800.0f, panelHeight);
    contentPanel->setIgnoreAnchorPointForPosition(false);
    contentPanel->setAnchorPoint(kite::Vec2(0.5f, 0.5f));
    contentPanel->setScale(fill <= 1100.0f ? fill / 1100.0f : 1.0f);
    contentPanel->setPosition(kite::Vec2(400.0f, 0.5f * room + 0.05f * height));
    background->addChild(contentPanel);

    onGameEvent(GameEvent::COINS_UPDATED);
    NativeHelper::hideBannerAd();
    if (settings->getIntegerForKey(ClaimCoinsDialog::kPendingCoinsKey, 0) > 0)
    {
        open<ClaimCoinsDialog>(this);
    }
    return true;
}

void CoinsScene::updateLevelProgress()
{
    nav.showLevel(LevelHelper::getInstance()->getPosition());
}

void CoinsScene::onButtonClicked(kite::Ref* sender)
{
    if (!inputEnabled)
    {
        return;
    }
    const std::string& name = static_cast<kite::Node*>(sender)->getName();
    if (name == "back")
    {
        goBack();
    }
    else if (name == "menu")
    {
        if (SideMenu* menu = SideMenu::create(this))
        {
            menu->show();
        }
    }
}

void CoinsScene::onBackPressed()
{
    goBack();
}

void CoinsScene::goBack()
{
    game->playEffect("sounds/Click.mp3");
    if (kite::Scene* next = GameScene::createAtSavedPosition())
    {
        kite::Director::getInstance()->replaceScene(kite::TransitionSlideInL::create(0.3f, next));
    }
}

void CoinsScene::onGameEvent(const std::string& code)
{
    if (code == GameEvent::COINS_UPDATED)
    {
        nav.showCoins(game->getCoinsText());
        updateLevelProgress();
        return;
    }
    if (!inputEnabled)
    {
        return;
    }
    if (code == GameEvent::RATE_APP)
    {
        open<RateAppDialog>(this);
    }
    else if (code == GameEvent::HELP_DIALOG)
    {
        open<HelpDialog>(this);
    }
    else if (code == GameEvent::DATA_SETTINGS)
    {
        open<DataSettingsDialog>(this);
    }
    else if (code == GameEvent::DAILY_REWARDS_DIALOG)
    {
        open<DailyRewardsDialog>(this);
    }
    else if (code == GameEvent::CLAIM_COINS)
    {
        open<ClaimCoinsDialog>(this);
    }
    else if (code == GameEvent::SHOW_MESSAGE_POPUP)
    {
        open<YMessagePopup>(this);
    }
    else if (code == GameEvent::MORE_APPS)
    {
        ServiceSettings::openDeveloperPage();
    }
}
