// The coin bank: a scene under the navigation bar that shows the balance and the level, pays out coins
// waiting to be claimed, and reaches the side menu and its dialogs.
#pragma once

#include "game/NavPanelScene.h"

class CoinsScene : public NavPanelScene
{
public:
    static CoinsScene* create();
    bool init() override;

    void onGameEvent(const std::string& code) override;
    void onBackPressed() override;

protected:
    CoinsScene() = default;

    void goBack();
};
