// The coin bank: a scene under the navigation bar that shows the balance and the level, pays out coins
// waiting to be claimed, and reaches the side menu and its dialogs.
#pragma once

#include "game/NavBar.h"
#include "game/YScene.h"

namespace kite
{
class LayerColor;
class Ref;
} // namespace kite

class CoinsScene : public YScene
{
public:
    static CoinsScene* create();
    bool init() override;

    void onGameEvent(const std::string& code) override;
    void onBackPressed() override;
    void onButtonClicked(kite::Ref* sender);
    void updateLevelProgress();

    kite::LayerColor* getContentPanel() const { return contentPanel; }
    const NavBar& getNavBar() const { return nav; }

protected:
    CoinsScene() = default;

    void goBack();

    kite::LayerColor* contentPanel = nullptr;
    NavBar nav;
};
