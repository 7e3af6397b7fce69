// The game-completed scene.
#include "game/GameCompletedScene.h"

#include "game/GameNodes.h"
#include "game/YGame.h"
#include "game/YLabel.h"
#include "kite/director/Director.h"
#include "kite/scene/Layer.h"
#include "kite/scene/sprites/Sprite.h"

#include <new>

// Builds the closing screen, with a congratulation panel under the navigation bar. Coin updates
// refresh the bar, and other event codes go on to openMenuTarget. The back key ends the game,
// since there is no earlier scene to return to.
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
    // The panel stands above a 12 % band.
    buildBarAndPanel(false, 0.12f, 900.0f);
    // Read only after buildBarAndPanel has made the panel. The heights below are shares of it, so
    // on a panel 900 high the 0.8 line sits at 720.
    const float panelHeight = contentPanel->getContentSize().height;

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

    // The scene sends itself the event so that the bar shows the balance before any real change
    // comes in.
    onGameEvent(GameEvent::COINS_UPDATED);
    return true;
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
        showCoins();
    }
    else
    {
        openMenuTarget(code);
    }
}
