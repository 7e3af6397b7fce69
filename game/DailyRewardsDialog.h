// The daily-rewards dialog and the five-day reward cycle behind it: 10, 15, 20, 25 and 30 coins for
// days 1 to 5. A reward is due at a scheduled moment and claimable for 24 hours; a claim schedules the
// next day 24 hours later (day 1 again after day 5), and a reward left for 24 hours expires and the
// cycle starts again at day 1. The dialog counts down to the next reward and pays a due one.
#pragma once

#include "game/Overlay.h"
#include "kite/core/base/RefVector.h"

#include <cstdint>

namespace kite
{
class Ref;
class Sprite;
} // namespace kite
class YLabel;

class DailyRewardsDialog : public Overlay
{
public:
    static constexpr int kDays = 5;
    static constexpr int32_t kDailyRewardAmounts[kDays] = {10, 15, 20, 25, 30};
    // A reward stays claimable this long after it becomes due; the next one is due this long after a claim.
    static constexpr int64_t kDaySeconds = 86400;
    // The first reward of a new player comes this soon.
    static constexpr int64_t kFirstRewardDelay = 120;

    // Settings keys, times in whole seconds since the epoch.
    static constexpr const char* kScheduledTimeKey = "nextRewardScheduledTime";
    static constexpr const char* kScheduledDayKey = "nextRewardScheduledDay";
    static constexpr const char* kLastClaimedKey = "lastClaimedForDay";

    // Texts of the claim button's label besides the countdown.
    static constexpr const char* kClaimText = "Claim";
    static constexpr const char* kExpiredText = "Expired!";

    static DailyRewardsDialog* create(YScene* owner);
    bool init(YScene* owner);

    // Keeps the schedule at launch: a first run schedules day 1 soon, an expired reward restarts the
    // cycle a day from now; each asks for the notification.
    static void scheduleAtLaunch();
    // The countdown as "HH:MM:SS", each part at least two digits.
    static std::string formatTimeLeft(int64_t seconds);

    // The one-second refresh of the labels and day icons, which also notices an expired reward.
    void updateCountdown(float dt);
    // Pays the due reward; false, changing nothing, unless "Claim" shows.
    bool claimReward();
    // Pays a due reward first; ignored while coins fly.
    void hide() override;
    void onButtonClicked(kite::Ref* sender);

    YLabel* getAmountLabel() const { return amountLabel; }
    YLabel* getStatusLabel() const { return statusLabel; }
    YLabel* getClaimLabel() const { return claimLabel; }
    const kite::RefVector<kite::Sprite*>& getDayIcons() const { return dayIcons; }
    bool isCoinFlightRunning() const { return coinFlightRunning; }

protected:
    DailyRewardsDialog() = default;

    // Flies the amount's coins; `credited` is what the claim added to the balance (the label counts it up).
    void startCoinFlyAnimation(int amount, int credited);
    void finishCoinFlight();
    void showDayIcons(int lastClaimed);

    kite::RefVector<kite::Sprite*> dayIcons;
    YLabel* amountLabel = nullptr;
    YLabel* statusLabel = nullptr;
    YLabel* claimLabel = nullptr;
    bool coinFlightRunning = false;
};
