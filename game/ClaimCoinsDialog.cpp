// The claim-coins dialog.
#include "game/ClaimCoinsDialog.h"

#include "game/CoinFlight.h"
#include "game/GameNodes.h"
#include "game/YGame.h"
#include "game/YLabel.h"
#include "game/YScene.h"
#include "kite/core/Log.h"
#include "kite/core/files/UserDefault.h"
#include "kite/director/Director.h"
#include "kite/renderer/textures/TextureCache.h"
#include "kite/scene/ClippingRectangleNode.h"
#include "kite/scene/Layer.h"
#include "kite/scene/actions/ActionInterval.h"
#include "kite/scene/sprites/Sprite.h"
#include "kite/widgets/ImageView.h"

#include <algorithm>
#include <limits>
#include <new>

namespace
{
constexpr int kPanelWidth = 700;
constexpr int kPanelHeight = 930;

// A picture the start scene put in the texture cache; loaded here when it did not (a scene opened
// without the start scene before it).
kite::Sprite* cachedPicture(const char* name)
{
    kite::TextureCache* cache = kite::Director::getInstance()->getTextureCache();
    kite::Texture2D* texture = cache->getTextureForKey(name);
    if (texture != nullptr)
    {
        return kite::Sprite::createWithTexture(texture);
    }
    return GameNodes::spriteFromFile(name);
}
} // namespace

ClaimCoinsDialog* ClaimCoinsDialog::create(YScene* owner)
{
    auto* dialog = new (std::nothrow) ClaimCoinsDialog();
    if (dialog != nullptr && dialog->init(owner))
    {
        dialog->autorelease();
        return dialog;
    }
    delete dialog;
    return nullptr;
}

bool ClaimCoinsDialog::init(YScene* owner)
{
    coinFlightRunning = false;
    if (!initDialog(owner, kPanelWidth, kPanelHeight))
    {
        return false;
    }
    const float w = static_cast<float>(kPanelWidth);
    const float h = static_cast<float>(kPanelHeight);

    auto* clip = kite::ClippingRectangleNode::createWithRect(kite::Rect(0.0f, 0.0f, w, h));
    panel->addChild(clip);

    kite::Sprite* sunburst = cachedPicture("sunburst.png");
    sunburst->setPosition(kite::Vec2(w / 2.0f, 0.52f * h));
    sunburst->runAction(kite::RepeatForever::create(kite::RotateBy::create(1.0f, 90.0f)));
    clip->addChild(sunburst);

    YLabel* title = YLabel::create("Enjoy Your\nCoins", "MuseoSans1000.ttf", 70.0f);
    title->setTextColorOpaque(kite::Color3B::BLACK);
    title->setPosition(kite::Vec2(w / 2.0f, 0.83f * h));
    panel->addChild(title);

    kite::Sprite* coins = cachedPicture("claim_coins.png");
    coins->setPosition(sunburst->getPosition());
    panel->addChild(coins);

    const int pending = kite::UserDefault::getInstance()->getIntegerForKey(kPendingCoinsKey, 0);
    YLabel* amount = YLabel::create(std::to_string(pending), "MuseoSans1000.ttf", 70.0f);
    amount->setTextColorOpaque(kite::Color3B::BLACK);
    amount->setPosition(kite::Vec2(w / 2.0f, 0.26f * h));
    panel->addChild(amount);

    auto* claim = kite::ui::ImageView::create("claim_coins_button.png");
    claim->setPosition(kite::Vec2(w / 2.0f, 0.13f * h));
    claim->setName("claim");
    claim->setTouchEnabled(true);
    claim->setClickCallback([this](kite::Ref* sender) { handleClick(sender); });
    panel->addChild(claim);
    return true;
}

void ClaimCoinsDialog::handleClick(kite::Ref*)
{
    if (coinFlightRunning)
    {
        return;
    }
    kite::UserDefault* settings = kite::UserDefault::getInstance();
    const int pending = settings->getIntegerForKey(kPendingCoinsKey, 0);
    if (pending <= 0)
    {
        // Nothing to fly: no landing would ever close the dialog.
        Overlay::hide();
        return;
    }
    coinFlightRunning = true;
    // The coins are the player's from this step on, written out with the cleared key in one save: a
    // flight cut short only shows fewer coins landing.
    settings->setIntegerForKey(kPendingCoinsKey, 0);
    // A damaged store could hold more than the balance can take: the balance stops at its largest value.
    const int before = game->getCoins();
    game->addCoins(std::min(pending, std::numeric_limits<int>::max() - before));
    settings->flush();

    const kite::Vec2 start(400.0f, popupLayer->getContentSize().height / 2.0f);
    CoinFlight::launch(owner, start, pending, game->getCoins() - before, [this] { finishCoinFlight(); });
}

void ClaimCoinsDialog::finishCoinFlight()
{
    coinFlightRunning = false;
    game->saveData();
    hide();
}

void ClaimCoinsDialog::hide()
{
    if (kite::UserDefault::getInstance()->getIntegerForKey(kPendingCoinsKey, 0) > 0)
    {
        handleClick(nullptr);
        return;
    }
    if (coinFlightRunning)
    {
        return;
    }
    Overlay::hide();
}
