// The game-completed scene.
#include "game/GameCompletedScene.h"

#include "game/ClaimCoinsDialog.h"
#include "game/DailyRewardsDialog.h"
#include "game/DataSettingsDialog.h"
#include "game/GameNodes.h"
#include "game/HelpDialog.h"
#include "game/LevelHelper.h"
#include "game/RateAppDialog.h"
#include "game/ServiceSettings.h"
#include "game/SideMenu.h"
#include "game/YGame.h"
#include "game/YLabel.h"
#include "kite/director/Director.h"
#include "kite/scene/Layer.h"
#include "kite/scene/sprites/Sprite.h"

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

GameCompletedScene* GameCompletedScene::create()
{
    auto* scene = new (std::nothrow) GameCompletedScene();
    if (scene != nullptr && scene->init())
    {
        scene->autorelease();
        return scene;
    }
    delete scene;
    return nullptr;
}

bool GameCompletedScene::init()
{
    if (!YScene::init())
    {
        return false;
    }
    const float height = visibleSize.height;
    nav = NavBar::build(background, height, ratioClass, false,
                        [this](kite::Ref* sender) { onButtonClicked(sender); });

    // The panel takes 95 % of the room between the bar and the bottom band, scaled down on short
    // screens and spread a little on tall ones.
    const float room = height - NavBar::height(height, ratioClass) - 0.12f * height;
    const float fill = 0.95f * room;
    const float panelHeight = fill <= 900.0f ? 900.0f : std::min(1200.0f, 900.0f + 0.8f * (fill - 900.0f));
    contentPanel = kite::LayerColor::createWithColorAndSize(kPanelColor, 800.0f, panelHeight);
    contentPanel->setIgnoreAnchorPointForPosition(false);
    contentPanel->setAnchorPoint(kite::Vec2(0.5f, 0.5f));
    contentPanel->setScale(fill <= 900.0f ? fill / 900.0f : 1.0f);
    contentPanel->setPosition(kite::Vec2(400.0f, 0.5f * room + 0.12f * height));
    background->addChild(contentPanel);

    auto addText = [this, panelHeight](const char* text, float size, float y)
    {
        YLabel* label = YLabel::create(text, "MuseoSans1000.ttf", size);
        label->setPosition(kite::Vec2(400.0f, y * panelHeight));
        contentPanel->addChild(label);
    };
    addText("Congratulations!", 72.0f, 0.8f);
    addText("You've beat the Game!", 40.0f, 0.7f);
    kite::Sprite* picture = GameNodes::spriteFromFile("completed_text.png");
    picture->setPosition(kite::Vec2(400.0f, 0.4f * panelHeight));
    contentPanel->addChild(picture);

    onGameEvent(GameEvent::COINS_UPDATED);
    return true;
}

void GameCompletedScene::updateLevelProgress()
{
    nav.showLevel(LevelHelper::getInstance()->getPosition());
}

void GameCompletedScene::onButtonClicked(kite::Ref* sender)
{
    if (!inputEnabled)
    {
        return;
    }
    if (static_cast<kite::Node*>(sender)->getName() == "menu")
    {
        if (SideMenu* menu = SideMenu::create(this))
        {
            menu->show();
        }
    }
}

void GameCompletedScene::onBackPressed()
{
    game->playEffect("sounds/Click.mp3");
    kite::Director::getInstance()->end();
}

void GameCompletedScene::onGameEvent(const std::string& code)
{
    // No input check here: the last scene of the game opens what is asked for over any open dialog.
    if (code == GameEvent::COINS_UPDATED)
    {
        nav.showCoins(game->getCoinsText());
        updateLevelProgress();
    }
    else if (code == GameEvent::HELP_DIALOG)
    {
        open<HelpDialog>(this);
    }
    else if (code == GameEvent::RATE_APP)
    {
        open<RateAppDialog>(this);
    }
    else if (code == GameEvent::DAILY_REWARDS_DIALOG)
    {
        open<DailyRewardsDialog>(this);
    }
    else if (code == GameEvent::CLAIM_COINS)
    {
        open<ClaimCoinsDialog>(this);
    }
    else if (code == GameEvent::MORE_APPS)
    {
        ServiceSettings::openDeveloperPage();
    }
    else if (code == GameEvent::DATA_SETTINGS)
    {
        open<DataSettingsDialog>(this);
    }
}
