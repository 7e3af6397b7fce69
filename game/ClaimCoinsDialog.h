// The claim-coins dialog: shows the coins granted outside the game (kept under "pending_coins") over a
// turning sunburst and pays them out with a flight of coins into the coin bar. It has no close button:
// it closes once it has paid.
#pragma once

#include "game/Overlay.h"

namespace kite
{
class Ref;
}

class ClaimCoinsDialog : public Overlay
{
public:
    static constexpr const char* kPendingCoinsKey = "pending_coins";

    static ClaimCoinsDialog* create(YScene* owner);
    bool init(YScene* owner);

    // Pays the pending coins (once; taps while coins fly are ignored). With nothing pending the dialog
    // just closes, so the scene never stays without input.
    void handleClick(kite::Ref* sender);
    // Pays first when coins are pending; ignored while coins fly.
    void hide() override;

    bool isCoinFlightRunning() const { return coinFlightRunning; }

protected:
    ClaimCoinsDialog() = default;

    void finishCoinFlight();

    bool coinFlightRunning = false;
};
