// Coin flights into the coin bar.
#include "game/CoinFlight.h"

#include "game/GameNodes.h"
#include "game/NavBar.h"
#include "game/YGame.h"
#include "game/YScene.h"
#include "kite/core/Log.h"
#include "kite/scene/Layer.h"
#include "kite/scene/actions/ActionInstant.h"
#include "kite/scene/actions/ActionInterval.h"
#include "kite/scene/sprites/Sprite.h"

#include <algorithm>
#include <memory>

namespace
{
// Shows a pay-out as coins that fly into the coin bar. The launch method finds the bar, has the
// owner hold back the credited sum, and gives each sprite its own delayed chain of actions. As a
// sprite lands, its callback hands part of that sum back to the owner; the callbacks share one
// counter of what is left, and the last one tells the caller that the flight is over.
const char* const kCoinFrame = "yac_coin.png";
const char* const kLandSound = "sounds/Coin_Plus.mp3";
// The coin bar's picture has the coin at its left end: this is where a coin lands on it.
const kite::Vec2 kLandingOffset(-83.0f, -2.0f);
} // namespace

int CoinFlight::spriteCount(int amount)
{
    // A negative amount becomes 0, which launch treats as nothing to fly.
    return std::clamp(amount, 0, kMaxSprites);
}

void CoinFlight::launch(YScene* owner, const kite::Vec2& start, int amount, int credited,
                        const std::function<void()>& onFinished)
{
    const int count = spriteCount(amount);
    kite::Node* bar = owner->getBackground()->getChildByName(NavBar::kBarName);
    kite::Node* coins = bar != nullptr ? bar->getChildByName(NavBar::kCoinsName) : nullptr;
    if (coins == nullptr || count == 0)
    {
        if (coins == nullptr)
        {
            kite::log("CoinFlight: the scene has no coin bar; the coins are credited without a flight");
        }
        if (onFinished)
        {
            onFinished();
        }
        return;
    }
    const kite::Vec2 target = coins->getParent()->convertToWorldSpace(coins->getPosition()) + kLandingOffset;
    kite::LayerColor* layer = owner->getPopupLayer();
    owner->holdBackCoins(credited);
    // Shared ownership keeps the counter alive after launch returns, until the last callback that
    // holds it is gone.
    auto yetToLand = std::make_shared<int>(std::max(0, credited));
    for (int i = 0; i < count; ++i)
    {
        kite::Sprite* coin = GameNodes::spriteFromFrame(kCoinFrame);
        coin->setScale(0.0f);
        coin->setPosition(start);
        layer->addChild(coin);
        const bool last = i == count - 1;
        auto* landed = kite::CallFunc::create(
            [owner, last, yetToLand, onFinished]
            {
                // With 30 credited and 20 sprites, the first 19 land 1 each and the last lands the
                // other 11; once the counter is at 0, a coin lands 0.
                const int landing = last ? *yetToLand : std::min(1, *yetToLand);
                *yetToLand -= landing;
                owner->landCoins(landing);
                YGame::getInstance()->playEffect(kLandSound);
                if (last && onFinished)
                {
                    onFinished();
                }
            });
        // Coin 19 sets off after 19 * 0.125 = 2.375 s. The flights are equally long, so the coin
        // marked last also lands last.
        coin->runAction(kite::Sequence::create(
            kite::DelayTime::create(kStagger * static_cast<float>(i)),
            kite::ScaleTo::create(kGrowSeconds, 1.0f), kite::MoveTo::create(kMoveSeconds, target),
            kite::DelayTime::create(kLandPause), landed, kite::RemoveSelf::create()));
    }
}
