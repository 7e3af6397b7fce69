// The game-completed scene: shown once every question is answered. It keeps the navigation bar (coins,
// level, menu; no way back) under a congratulation panel, and the side menu's dialogs stay reachable.
#pragma once

#include "game/NavPanelScene.h"

class GameCompletedScene : public NavPanelScene
{
public:
    static GameCompletedScene* create();
    bool init() override;

    void onGameEvent(const std::string& code) override;
    void onBackPressed() override;

protected:
    GameCompletedScene() = default;
};
