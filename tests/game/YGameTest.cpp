// The game singleton: the balance and its text, the floor at zero, one flush per burst of changes,
// the screen's ratio class, sound, and game event delivery.
#include "game/YGame.h"
#include "kite/core/Director.h"
#include "kite/core/files/UserDefault.h"
#include "oskit/foundation/NSUserDefaults.h"
#include "tests/support/GameRecorders.h"
#include "tests/support/GamePlay.h"

#include <gtest/gtest.h>

namespace kite::test
{
namespace
{
// Drives the game singleton through its public calls and reads the results back from the balance
// text, the UserDefault store, the log of a running scene and the list of sounds played. A changed
// value can be read from the store at once, while its flush comes later, so unsaved() asks
// NSUserDefaults directly whether one is still due. Tests that wait for events or for the flush
// run a scene before making their changes.
class YGameTest : public GamePlayTest
{
protected:
    YGame* game() { return YGame::getInstance(); }
    bool unsaved() { return oskit::NSUserDefaults::standardUserDefaults().hasUnsavedChanges(); }
};

TEST_F(YGameTest, AFreshInstallHasThirtyCoins)
{
    EXPECT_EQ(game()->getCoins(), 30);
    EXPECT_EQ(game()->getCoinsText(), "30");
}

TEST_F(YGameTest, TheBalanceTextGroupsThreeDigitsFromTheRight)
{
    const struct
    {
        int coins;
        const char* text;
    } cases[] = {{0, "0"},        {100, "100"},        {999, "999"},
                 {1000, "1,000"}, {123456, "123,456"}, {1234567, "1,234,567"}};
    for (const auto& c : cases)
    {
        game()->setCoins(c.coins);
        EXPECT_EQ(game()->getCoinsText(), c.text) << c.coins;
    }
}

TEST_F(YGameTest, SpendingMoreThanTheBalanceLeavesZeroAndStillAnnouncesIt)
{
    auto* scene = RecordingScene::create();
    runScene(scene);
    // 30 - 45 would be -15; the balance stops at 0, and the one event still goes out because the
    // balance did change.
    game()->addCoins(-45);
    EXPECT_EQ(game()->getCoins(), 0);
    EXPECT_EQ(scene->log, (std::vector<std::string>{"scene EVENT_COINS_UPDATED"}));
}

TEST_F(YGameTest, ASceneHearsTheNewBalanceBeforeSetCoinsReturns)
{
    auto* scene = RecordingScene::create();
    runScene(scene);
    game()->setCoins(77);
    // No frame is stepped after setCoins(), so the event must arrive inside the call. The size is
    // asserted first because log[0] would be out of range on an empty log.
    ASSERT_EQ(scene->log.size(), 1u);
    EXPECT_EQ(scene->log[0], "scene EVENT_COINS_UPDATED");
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("coins", -1), 77);
}

TEST_F(YGameTest, ABurstOfChangesIsFlushedOnceTwoSecondsAfterItsFirst)
{
    runScene(RecordingScene::create());
    game()->addCoins(1);
    stepSeconds(0.5);
    game()->setSoundEnabled(false);
    stepSeconds(0.5);
    game()->addCoins(2);
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("coins", 0), 33) << "readable at once";

    // The clock is now at about 1.9 s: 0.5 + 0.5 + 0.9. A timer restarted by the last change, at
    // 1.0 s, would flush near 3.0 s and fail the time check below.
    stepSeconds(0.9);
    EXPECT_TRUE(unsaved()) << "no flush before 2 s";
    ASSERT_TRUE(stepUntil([&] { return !unsaved(); }, 12));
    EXPECT_NEAR(driver().now(), 2.0 + 1.0 / 60.0, 2.5 / 60.0);

    // A change that asks for no save stays unsaved: the later changes of the burst scheduled nothing.
    UserDefault::getInstance()->setIntegerForKey("probe", 1);
    // This runs to about 3.5 s, past the 2.5 s and 3.0 s at which the second and third changes
    // would have flushed on timers of their own.
    stepSeconds(1.5);
    EXPECT_TRUE(unsaved());
    // And the next change starts a burst of its own.
    game()->addCoins(1);
    stepSeconds(2.1);
    EXPECT_FALSE(unsaved());
}

TEST_F(YGameTest, TheRatioClassFollowsTheVisibleHeightWithStrictBorders)
{
    // Each pair sits on either side of a border: 1160 is still class 1 and 1161 is class 2. The
    // last row drops from class 5 back to 1, so a class remembered from an earlier size would
    // fail.
    const struct
    {
        float height;
        int ratioClass;
    } cases[] = {{1160.0f, 1}, {1161.0f, 2}, {1240.0f, 2}, {1241.0f, 3}, {1320.0f, 3},
                 {1321.0f, 4}, {1480.0f, 4}, {1481.0f, 5}, {1733.0f, 5}, {1067.0f, 1}};
    for (const auto& c : cases)
    {
        // The frame is as wide as the design resolution, so FIXED_WIDTH scales by 1 and the
        // visible height equals the frame height.
        view()->setFrameSize(800.0f, c.height);
        view()->setDesignResolutionSize(800.0f, 1280.0f, ResolutionPolicy::FIXED_WIDTH);
        ASSERT_FLOAT_EQ(visibleSize().height, c.height);
        EXPECT_EQ(game()->getScreenRatioClass(), c.ratioClass) << "visible height " << c.height;
    }
}

TEST_F(YGameTest, SoundOffPlaysNothingAndIsRememberedForTheNextLaunch)
{
    game()->playEffect("sounds/Click.mp3");
    game()->setSoundEnabled(false);
    game()->playEffect("sounds/Correct.mp3");
    EXPECT_EQ(soundsPlayed(), (std::vector<std::string>{"sounds/Click.mp3"}));
    EXPECT_FALSE(UserDefault::getInstance()->getBoolForKey("sound", true));

    // The new instance has to take the setting from the store, not from a member left over from
    // the old one.
    YGame::destroyInstanceForTests();
    EXPECT_FALSE(YGame::getInstance()->isSoundEnabled());
}

TEST_F(YGameTest, CodesAreDeliveredByContentToEveryListeningScene)
{
    auto* scene = RecordingScene::create();
    runScene(scene);
    // Joined at run time, so the text does not share an address with a literal; comparing pointers
    // would miss it.
    const std::string code = std::string("EVENT_") + "HELP_DIALOG";
    game()->dispatchGameEvent(code);
    EXPECT_EQ(scene->log, (std::vector<std::string>{"scene EVENT_HELP_DIALOG"}));
}
} // namespace
} // namespace kite::test
