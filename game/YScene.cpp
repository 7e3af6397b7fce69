// The game's scene base.
#include "game/YScene.h"

#include "game/Overlay.h"
#include "game/YGame.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventKeyboard.h"
#include "kite/core/events/EventListenerCustom.h"
#include "kite/core/events/EventListenerKeyboard.h"
#include "kite/core/files/UserDefault.h"
#include "kite/scene/Layer.h"

#include <algorithm>

namespace
{
// Gives game scenes their background, layers made on demand, event routing and the state behind
// the input flag and the coin label. Listeners are bound to the scene in onEnter and removed in
// onExit, so init must have set owner before the scene is entered. Coins still in flight are only
// subtracted when the label text is made; the stored balance is not touched.
const kite::Color4B kBackgroundColor(18, 18, 18, 255);
const kite::Color4B kBannerColor(0, 0, 0, 255);
constexpr float kBannerWidth = 800.0f;
} // namespace

// The size given here holds until init replaces it with that of the background layer.
YScene::YScene()
    : settings(kite::UserDefault::getInstance()), game(YGame::getInstance()), visibleSize(800.0f, 1280.0f)
{
}

YScene::~YScene() = default;

bool YScene::init()
{
    const bool ok = kite::Scene::init();
    if (ok)
    {
        ratioClass = game->getScreenRatioClass();
        owner = this;
        background = kite::LayerColor::createWithColor(kBackgroundColor);
        addChild(background);
        visibleSize = background->getContentSize();
    }
    return ok;
}

void YScene::onEnter()
{
    kite::Scene::onEnter();
    kite::EventDispatcher* dispatcher = getEventDispatcher();

    // Made anew at each entry; if onExit did not remove the old ones, a scene entered twice would
    // handle each code twice.
    auto* codes = YGame::createCodeListener([this](const std::string& code) { owner->onGameEvent(code); });
    dispatcher->addEventListenerWithSceneGraphPriority(codes, owner);

    auto* keys = kite::EventListenerKeyboard::create();
    keys->onKeyReleased = [this](kite::EventKeyboard::KeyCode key, kite::Event*)
    {
        if (key != kite::EventKeyboard::KeyCode::KEY_BACK)
        {
            return;
        }
        if (popupLayer != nullptr && !popupLayer->getChildren().empty())
        {
            // The last child is the dialog added last. If it is not an Overlay, the key goes on to
            // the scene.
            if (auto* dialog = dynamic_cast<Overlay*>(popupLayer->getChildren().back()))
            {
                dialog->hide();
                return;
            }
        }
        owner->onBackPressed();
    };
    dispatcher->addEventListenerWithSceneGraphPriority(keys, owner);
}

void YScene::onExit()
{
    kite::Scene::onExit();
    // Removes whatever is bound to this node, including listeners a derived scene bound to it.
    getEventDispatcher()->removeEventListenersForTarget(owner);
}

void YScene::onGameEvent(const std::string&) {}

void YScene::setInputEnabled(bool enabled)
{
    const bool wasEnabled = inputEnabled;
    // A hold wins over any request to enable. onInputRestored runs only on the change from off to
    // on, so enabling twice calls it once.
    inputEnabled = enabled && !inputHeld;
    if (inputEnabled && !wasEnabled)
    {
        onInputRestored();
    }
}

void YScene::onInputRestored() {}

void YScene::holdInputOff(bool held)
{
    // Ending the hold does not switch input on; that takes a later setInputEnabled(true).
    inputHeld = held;
    if (held)
    {
        inputEnabled = false;
    }
}

void YScene::holdBackCoins(int coins)
{
    coinsYetToLand = std::max(0, coinsYetToLand + std::max(0, coins));
    refreshCoinLabel();
}

void YScene::landCoins(int coins)
{
    // Negative amounts count as zero, and landing 5 coins with 3 outstanding leaves 0, not -2.
    coinsYetToLand = std::max(0, coinsYetToLand - std::max(0, coins));
    refreshCoinLabel();
}

void YScene::landAllCoins()
{
    if (coinsYetToLand == 0)
    {
        return;
    }
    coinsYetToLand = 0;
    refreshCoinLabel();
}

std::string YScene::shownCoinsText() const
{
    const int balance = game->getCoins();
    // A balance of 120 with 50 in flight shows "70"; a balance of 20 with 50 in flight shows "0",
    // because no more than the balance is subtracted.
    return YGame::formatCoins(balance - std::min(coinsYetToLand, std::max(0, balance)));
}

void YScene::refreshCoinLabel() {}

void YScene::onBackPressed() {}

kite::Layer* YScene::getTutorialLayer()
{
    if (tutorialLayer == nullptr)
    {
        tutorialLayer = kite::Layer::create();
        addChildWithZOrder(tutorialLayer, kTutorialZ);
    }
    return tutorialLayer;
}

kite::LayerColor* YScene::getPopupLayer()
{
    if (popupLayer == nullptr)
    {
        popupLayer = kite::LayerColor::createWithColor(kite::Color4B(0, 0, 0, 0));
        addChildWithZOrder(popupLayer, kPopupZ);
    }
    return popupLayer;
}

kite::Layer* YScene::getTopLayer()
{
    if (topLayer == nullptr)
    {
        topLayer = kite::Layer::create();
        addChildWithZOrder(topLayer, kTopZ);
    }
    return topLayer;
}

void YScene::setBannerPlaceholder(int /*width*/, int height)
{
    if (height >= 1 && bannerStrip == nullptr)
    {
        bannerStrip =
            kite::LayerColor::createWithColorAndSize(kBannerColor, kBannerWidth, static_cast<float>(height));
        bannerStrip->setPosition(kite::Vec2(0.0f, 0.0f));
        // The top layer's order is 30 against the dialogs' 20, so the strip also covers an open
        // dialog.
        getTopLayer()->addChild(bannerStrip);
    }
    else if (bannerStrip != nullptr)
    {
        bannerStrip->removeFromParentAndCleanup(true);
        // Cleared so that the next report can make a new strip.
        bannerStrip = nullptr;
    }
}
