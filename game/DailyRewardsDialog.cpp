// The daily-rewards dialog and the reward schedule.
#include "game/DailyRewardsDialog.h"

#include "app/NativeHelper.h"
#include "game/CoinFlight.h"
#include "game/GameNodes.h"
#include "game/ReportParams.h"
#include "game/YGame.h"
#include "game/YLabel.h"
#include "game/YScene.h"
#include "kite/core/base/Utils.h"
#include "kite/core/files/UserDefault.h"
#include "kite/scene/sprites/Sprite.h"
#include "kite/scene/sprites/SpriteFrameCache.h"
#include "kite/widgets/ImageView.h"

#include <new>

namespace
{
// Keeps the reward cycle in the user settings and shows it as a dialog. Three stored values drive
// it: the due time, the scheduled day and the last claimed day. Once a second updateCountdown
// turns them into labels and icons and restarts an expired cycle. The text it leaves on the claim
// label decides whether claimReward pays. A claim stops the refresh and starts a coin flight, and
// the end of the flight hides the dialog.
constexpr int kPanelWidth = 700;
constexpr int kPanelHeight = 930;
const char* const kWaitingText = "Come back later to\nget more coins";
const char* const kDueText = "Claim coins now";

int64_t nowSeconds()
{
    return kite::getTimeInMilliseconds() / 1000;
}

// The game only ever writes days 1 to 5 and last claims 0 to 5; anything else (a damaged store) reads
// as the start of a cycle, so nothing indexes outside the amounts.
int scheduledDay(kite::UserDefault* settings)
{
    const int day = settings->getIntegerForKey(DailyRewardsDialog::kScheduledDayKey, 1);
    return day >= 1 && day <= DailyRewardsDialog::kDays ? day : 1;
}

int lastClaimedDay(kite::UserDefault* settings)
{
    const int day = settings->getIntegerForKey(DailyRewardsDialog::kLastClaimedKey, 0);
    return day >= 0 && day <= DailyRewardsDialog::kDays ? day : 0;
}

int64_t scheduledTime(kite::UserDefault* settings)
{
    // Gives 0 when nothing was ever scheduled, which scheduleAtLaunch reads as a first run.
    return settings->getIntegerForKey(DailyRewardsDialog::kScheduledTimeKey, 0);
}

int amountOfDay(int day)
{
    // Needs a day from 1 to 5; day 3 reads index 2, which is 20 coins. A last claimed day can be
    // 0, so updateCountdown tests for that before it calls this.
    return DailyRewardsDialog::kDailyRewardAmounts[day - 1];
}

// Starts the cycle again at day 1 with its reward due after delay seconds, and announces it.
void restartCycle(kite::UserDefault* settings, int64_t delay)
{
    settings->setIntegerForKey(DailyRewardsDialog::kScheduledTimeKey, static_cast<int>(nowSeconds() + delay));
    settings->setIntegerForKey(DailyRewardsDialog::kScheduledDayKey, 1);
    settings->setIntegerForKey(DailyRewardsDialog::kLastClaimedKey, 0);
    YGame::getInstance()->saveData();
}

std::string twoDigits(int64_t value)
{
    std::string text = std::to_string(value);
    // Expects a value of 0 or more. 7 becomes "07", while 100 keeps its three digits.
    if (value <= 9)
    {
        text.insert(text.begin(), '0');
    }
    return text;
}

std::string dayFrame(int day, bool completed)
{
    return (completed ? "day_completed" : "day") + std::to_string(day) + ".png";
}
} // namespace

DailyRewardsDialog* DailyRewardsDialog::create(YScene* owner)
{
    auto* dialog = new (std::nothrow) DailyRewardsDialog();
    if (dialog != nullptr && dialog->init(owner))
    {
        dialog->autorelease();
        return dialog;
    }
    delete dialog;
    return nullptr;
}

void DailyRewardsDialog::scheduleAtLaunch()
{
    kite::UserDefault* settings = kite::UserDefault::getInstance();
    const int64_t due = scheduledTime(settings);
    // Leaves the schedule alone while the reward is still to come or within its day. One due at
    // second 1,000,000 is kept up to second 1,086,399 and restarts from 1,086,400 on.
    if (due != 0 && nowSeconds() < due + kDaySeconds)
    {
        return;
    }
    const int64_t delay = due == 0 ? kFirstRewardDelay : kDaySeconds;
    restartCycle(settings, delay);
    NativeHelper::scheduleDailyRewardNotification(static_cast<int>(delay));
}

std::string DailyRewardsDialog::formatTimeLeft(int64_t seconds)
{
    // 3,725 seconds make 1 hour, 62 - 60 = 2 minutes and 5 seconds, shown as "01:02:05".
    const int64_t hours = seconds / 3600;
    const int64_t minutes = seconds / 60 - 60 * hours;
    return twoDigits(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(seconds % 60);
}

bool DailyRewardsDialog::init(YScene* owner)
{
    if (!initDialog(owner, kPanelWidth, kPanelHeight))
    {
        return false;
    }
    const float w = static_cast<float>(kPanelWidth);
    const float h = static_cast<float>(kPanelHeight);
    const auto onClick = [this](kite::Ref* sender) { onButtonClicked(sender); };

    // The sheet has to be loaded before the frames below are asked for, or spriteFromFrame puts
    // empty sprites in their places.
    kite::SpriteFrameCache::getInstance()->addSpriteFramesWithFileAndTexture("daily_rewards.plist",
                                                                             "daily_rewards.png");

    auto* close = kite::ui::ImageView::create("dialog_close.png");
    close->setPosition(kite::Vec2(w - 60.0f, h - 60.0f));
    close->setName("close");
    close->setTouchEnabled(true);
    close->setClickCallback(onClick);
    panel->addChild(close);

    YLabel* title = YLabel::create("Today's Reward", "MuseoSans900.ttf", 70.0f);
    title->setTextColorOpaque(kite::Color3B::BLACK);
    title->setPosition(kite::Vec2(w / 2.0f, 0.85f * h));
    panel->addChild(title);

    kite::Sprite* coins = GameNodes::spriteFromFrame("coins_today.png");
    coins->setName("reward_coins");
    coins->setPosition(kite::Vec2(0.435f * w, 0.68f * h));
    panel->addChild(coins);

    amountLabel = YLabel::create("", "MuseoSans900.ttf", 85.0f);
    amountLabel->setTextColorOpaque(kite::Color3B::BLACK);
    // Anchored at the left edge, so a longer number grows to the right, away from the coin
    // picture.
    amountLabel->setAnchorPoint(kite::Vec2(0.0f, 0.5f));
    amountLabel->setPosition(kite::Vec2(0.565f * w, coins->getPositionY() - 2.0f));
    panel->addChild(amountLabel);

    statusLabel = YLabel::create("", "MuseoSans900.ttf", 40.0f);
    statusLabel->setTextColorOpaque(kite::Color3B::BLACK);
    statusLabel->setPosition(kite::Vec2(w / 2.0f, 0.53f * h));
    panel->addChild(statusLabel);

    auto* claim =
        kite::ui::ImageView::create("claim_button.png", kite::ui::Widget::TextureSource::SPRITE_FRAME);
    claim->setPosition(kite::Vec2(0.5f * w, 0.37f * h));
    claim->setName("claim");
    claim->setTouchEnabled(true);
    claim->setClickCallback(onClick);
    panel->addChild(claim);

    claimLabel = YLabel::create(kClaimText, "MuseoSans1000.ttf", 42.0f);
    claimLabel->setTextColorOpaque(kite::Color3B::BLACK);
    claimLabel->setPosition(claim->getPosition());
    panel->addChild(claimLabel);

    for (int i = 0; i < kDays; ++i)
    {
        // Icons are stored in day order, so day n is at index n - 1, which showDayIcons relies on.
        kite::Sprite* icon = GameNodes::spriteFromFrame(dayFrame(i + 1, false));
        icon->setPosition(kite::Vec2(92.0f + 128.0f * static_cast<float>(i), 0.14f * h));
        panel->addChild(icon);
        dayIcons.pushBack(icon);
    }

    // Called once by hand, because the labels are still empty and the first scheduled refresh is a
    // second away.
    updateCountdown(0.0f);
    scheduleSelector(KITE_SCHEDULE_SELECTOR(DailyRewardsDialog::updateCountdown), 1.0f);
    return true;
}

void DailyRewardsDialog::showDayIcons(int lastClaimed)
{
    for (int day = 1; day <= kDays; ++day)
    {
        // Sets the frame in both cases, so passing 0 turns all the icons back to their plain
        // pictures.
        dayIcons.at(day - 1)->setSpriteFrameByName(dayFrame(day, lastClaimed >= day));
    }
}

void DailyRewardsDialog::updateCountdown(float)
{
    kite::UserDefault* settings = kite::UserDefault::getInstance();
    const int64_t due = scheduledTime(settings);
    const int lastClaimed = lastClaimedDay(settings);
    const int64_t now = nowSeconds();

    // This amount stays on screen only when the reward has expired; otherwise the scheduled day's
    // amount replaces it below.
    amountLabel->setString(lastClaimed != 0 ? std::to_string(amountOfDay(lastClaimed)) : "0");
    showDayIcons(lastClaimed);
    const int day = scheduledDay(settings);

    if (now < due + kDaySeconds)
    {
        amountLabel->setString(std::to_string(amountOfDay(day)));
        // Before the due time the label counts down; from then on, for 86,400 seconds, it offers
        // the claim.
        if (now < due)
        {
            statusLabel->setString(kWaitingText);
            claimLabel->setString(formatTimeLeft(due - now));
        }
        else
        {
            statusLabel->setString(kDueText);
            claimLabel->setString(kClaimText);
        }
        return;
    }
    // Left unclaimed for a day: the cycle starts again, and the next refresh shows the wait.
    restartCycle(settings, kDaySeconds);
    // This text is not the one claimReward looks for, so a click pays nothing. The next refresh
    // finds a due time a day ahead and shows the countdown.
    claimLabel->setString(kExpiredText);
    showDayIcons(0);
}

bool DailyRewardsDialog::claimReward()
{
    // The label is the gate: a countdown, the expired text or the empty string set just below all
    // end here, so a second click cannot pay again.
    if (claimLabel->getString() != kClaimText)
    {
        return false;
    }
    claimLabel->setString("");
    // A further refresh would fill the emptied label again and move the dialog on to the next day
    // while the coins fly.
    unscheduleSelector(KITE_SCHEDULE_SELECTOR(DailyRewardsDialog::updateCountdown));

    kite::UserDefault* settings = kite::UserDefault::getInstance();
    const int day = scheduledDay(settings);
    const int amount = amountOfDay(day);
    // The claim and its coins are one step, written out at once: a flight cut short (the app ending,
    // another dialog clearing the layer) shows fewer coins landing but loses none.
    settings->setIntegerForKey(kScheduledTimeKey, static_cast<int>(nowSeconds() + kDaySeconds));
    settings->setIntegerForKey(kLastClaimedKey, day);
    // After day 5 the schedule wraps to day 1, while the last claimed day stays 5, so all five
    // icons show as completed until day 1 is claimed.
    settings->setIntegerForKey(kScheduledDayKey, day < kDays ? day + 1 : 1);
    // The credited sum is measured as the change in the balance, so the label's count follows what
    // addCoins really added.
    const int before = game->getCoins();
    game->addCoins(amount);
    settings->flush();

    NativeHelper::trackEvent("dailyRewardClaimed", ReportParams::integer("dayClaimed", day));
    NativeHelper::scheduleDailyRewardNotification(static_cast<int>(kDaySeconds));
    startCoinFlyAnimation(amount, game->getCoins() - before);
    return true;
}

void DailyRewardsDialog::startCoinFlyAnimation(int amount, int credited)
{
    if (coinFlightRunning)
    {
        return;
    }
    // Set before launch, because launch can call finishCoinFlight before it returns when there is
    // no coin bar.
    coinFlightRunning = true;
    kite::Node* coins = panel->getChildByName("reward_coins");
    // The picture's position is relative to the panel, while CoinFlight takes its start in world
    // space.
    const kite::Vec2 start = panel->convertToWorldSpace(coins->getPosition());
    CoinFlight::launch(owner, start, amount, credited, [this] { finishCoinFlight(); });
}

void DailyRewardsDialog::finishCoinFlight()
{
    // Has to be cleared before hide, which returns early while it is set. The claim label is empty
    // by now, so hide finds nothing to pay and closes the dialog.
    coinFlightRunning = false;
    hide();
}

void DailyRewardsDialog::hide()
{
    // If a reward is due, this call only pays it; the dialog closes later, when the flight ends
    // and finishCoinFlight calls hide again.
    if (coinFlightRunning || claimReward())
    {
        return;
    }
    unscheduleSelector(KITE_SCHEDULE_SELECTOR(DailyRewardsDialog::updateCountdown));
    Overlay::hide();
}

void DailyRewardsDialog::onButtonClicked(kite::Ref* sender)
{
    const std::string& name = static_cast<kite::Node*>(sender)->getName();
    if (name == "close")
    {
        hide();
    }
    else if (name == "claim")
    {
        claimReward();
    }
}
