// The game-completed scene: shown once every question is answered. It keeps the navigation bar (coins,
// level, menu; no way back) under a congratulation panel, and the side menu's dialogs stay reachable.
#pragma once

#include "game/NavBar.h"
#include "game/YScene.h"

namespace kite
{
class LayerColor;
class Ref;
} // namespace kite

class GameCompletedScene : public YScene
{
public:
    static GameCompletedScene* create();
    bool init() override;

    void onGameEvent(const std::string& code) override;
    void onBackPressed() override;
    void onButtonClicked(kite::Ref* sender);
    void updateLevelProgress();

    kite::LayerColor* getContentPanel() const { return contentPanel; }
    const NavBar& getNavBar() const { return nav; }

protected:
    GameCompletedScene() = default;

    kite::LayerColor* contentPanel = nullptr;
    NavBar nav;
};
