// The flight of coin sprites from a dialog into the coin bar of the scene's navigation bar, after a
// pay-out has been credited: at most 20 coins, one after another, each with the coin sound as it
// lands; the last one's landing ends the flight. The coin label counts the pay-out up as the coins land.
#pragma once

#include "kite/core/math/Vec2.h"

#include <functional>

class YScene;

class CoinFlight
{
public:
    // The most sprites one flight shows, whatever the amount.
    static constexpr int kMaxSprites = 20;
    // Seconds between two coins setting off, and the steps of one coin's flight.
    static constexpr float kStagger = 0.125f;
    static constexpr float kGrowSeconds = 0.1f;
    static constexpr float kMoveSeconds = 0.4f;
    static constexpr float kLandPause = 0.02f;

    // How many sprites an amount flies.
    static int spriteCount(int amount);

    // Flies spriteCount(amount) coins from start (world space) to the coin bar on the owner's popup
    // layer; onFinished runs when the last one lands. `credited` is what the pay-out added to the
    // balance: the coin label starts that much lower and each coin adds one as it lands, the last one
    // the rest. With nothing to fly, or no coin bar on the scene, onFinished runs at once. The coins go
    // with the popup layer's children when a dialog clears it (which shows the balance at once).
    static void launch(YScene* owner, const kite::Vec2& start, int amount, int credited,
                       const std::function<void()>& onFinished);
};
