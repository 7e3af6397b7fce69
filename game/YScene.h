// The base of every game scene: a dark full-window background that holds the scene's content, three
// layers over it made on first use (tutorial, dialogs, top), the black strip that keeps the banner
// ad's place free, the input-enabled flag that dialogs switch off while open, and the listeners that
// turn game event codes and the back key into calls of virtual handlers.
#pragma once

#include "kite/core/math/Geometry.h"
#include "kite/scene/Scene.h"

#include <string>

namespace kite
{
class Layer;
class LayerColor;
class UserDefault;
} // namespace kite
class YGame;

class YScene : public kite::Scene
{
public:
    // Scene order of the lazily made layers.
    static constexpr int kTutorialZ = 10;
    static constexpr int kPopupZ = 20;
    static constexpr int kTopZ = 30;

    bool init() override;
    void onEnter() override;
    void onExit() override;

    // Game event codes dispatched while the scene runs; nothing here.
    virtual void onGameEvent(const std::string& code);
    // The back key when no dialog takes it; nothing here.
    virtual void onBackPressed();

    kite::Layer* getTutorialLayer();
    // The parent of every dialog; dialogs fade its opacity to dim the scene.
    kite::LayerColor* getPopupLayer();
    kite::Layer* getTopLayer();
    kite::LayerColor* getBackground() const { return background; }

    // A dialog's close step turns input back on; while the scene holds its input off (a celebration that
    // only its own button may end) it stays off, whatever opens and closes over it.
    void setInputEnabled(bool enabled);
    bool isInputEnabled() const { return inputEnabled; }
    void holdInputOff(bool held);
    bool isInputHeldOff() const { return inputHeld; }

    // Coins credited at once whose flight into the coin bar has not landed: the coin label leaves them
    // out and rises as they land, so the count-up ends on the balance with the last coin.
    void holdBackCoins(int coins);
    void landCoins(int coins);
    // A flight cut short (its coins cleared with the dialog layer): the label shows the balance at once.
    void landAllCoins();
    int getCoinsYetToLand() const { return coinsYetToLand; }
    // The balance text the coin label shows now.
    std::string shownCoinsText() const;
    // The banner's report: height in design units (its height plus 6); the width is not used. A report
    // that finds no strip makes one of that height at the bottom, one that finds a strip removes it.
    void setBannerPlaceholder(int width, int height);
    kite::LayerColor* getBannerStrip() const { return bannerStrip; }

    const kite::Size& getVisibleSize() const { return visibleSize; }
    int getRatioClass() const { return ratioClass; }

protected:
    YScene();
    ~YScene() override;

    // Puts shownCoinsText() on the scene's coin label; scenes without one have nothing to refresh.
    virtual void refreshCoinLabel();
    // Input came back on after a dialog had it off; nothing here.
    virtual void onInputRestored();

    kite::LayerColor* popupLayer = nullptr;
    kite::LayerColor* bannerStrip = nullptr;
    kite::Layer* tutorialLayer = nullptr;
    kite::Layer* topLayer = nullptr;
    kite::UserDefault* settings = nullptr;
    YScene* owner = nullptr;
    kite::LayerColor* background = nullptr;
    YGame* game = nullptr;
    kite::Size visibleSize;
    int ratioClass = 1;
    bool inputEnabled = true;
    bool inputHeld = false;
    int coinsYetToLand = 0;
};
