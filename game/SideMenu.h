// The side menu: a dark panel that slides in from the right edge over the dimmed scene, with the coin
// bank, more apps, the sound switch, help, invite friends, share, daily rewards and data settings. The
// sound switch acts at once and keeps the menu open; every other choice slides the menu out first and
// then acts, mostly by raising a game event code for the scene.
#pragma once

#include "game/Overlay.h"
#include "kite/core/math/Geometry.h"

#include <string>

namespace kite
{
class LayerColor;
class Ref;
namespace ui
{
class Layout;
}
} // namespace kite

class SideMenu : public Overlay
{
public:
    // The menu's own presentation: a slide from the right instead of the scale-in.
    static constexpr int kSlideMode = 2;
    static constexpr float kWidth = 400.0f;
    static constexpr float kSlideSeconds = 0.3f;
    // The coin bank's item.
    static constexpr const char* kCoinBankItem = "coin_bank";

    static SideMenu* create(YScene* owner);
    bool init(YScene* owner);

    void show() override;
    void hide() override;
    void onClosed() override;
    void onButtonClicked(kite::Ref* sender);

    kite::ui::Layout* createMenuItem(const std::string& iconFrame, const std::string& title,
                                     const std::string& name);

    kite::LayerColor* getMenuPanel() const { return menuPanel; }
    kite::LayerColor* getItemsContainer() const { return itemsContainer; }
    bool isMenuShown() const { return menuShown; }

protected:
    SideMenu() = default;

    void toggleSound(kite::Node* item);

    std::string selectedItem;
    kite::LayerColor* itemsContainer = nullptr;
    bool menuShown = false;
    kite::Size menuSize;
    kite::LayerColor* menuPanel = nullptr;
};
