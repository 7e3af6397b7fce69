// The base of the scenes that sit under the navigation bar: the bar itself, the dark content panel in
// the room under it, the side menu behind the bar's menu button, and the side menu's dialogs.
#pragma once

#include "game/NavBar.h"
#include "game/YScene.h"

#include <string>

namespace kite
{
class LayerColor;
class Ref;
} // namespace kite

class NavPanelScene : public YScene
{
public:
    void onButtonClicked(kite::Ref* sender);
    void updateLevelProgress();

    kite::LayerColor* getContentPanel() const { return contentPanel; }
    const NavBar& getNavBar() const { return nav; }

protected:
    NavPanelScene() = default;

    // Builds the bar (with or without its back button) and the panel. The panel takes 95 % of the room
    // between the bar and a bottom band of `bandFraction` of the height; it is `baseHeight` tall, scaled
    // down on shorter rooms and spread a little (up to 1200) on taller ones.
    void buildBarAndPanel(bool withBack, float bandFraction, float baseHeight);
    // Opens what a side menu event code asks for; false when the code is none of them.
    bool openMenuTarget(const std::string& code);
    void showCoins();
    void refreshCoinLabel() override;

    kite::LayerColor* contentPanel = nullptr;
    NavBar nav;
};
