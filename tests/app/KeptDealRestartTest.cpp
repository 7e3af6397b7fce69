// The question left on the screen when the program ends comes back as it was left on the next launch, and
// plays on from there: the tutorial of a new player who ended it after its remove step runs to its end,
// and a row that the paid letters had filled is counted as answered. Played on the launched program, every
// tap through the backend, with real restarts between.
#include "game/GameScene.h"
#include "game/Key.h"
#include "oskit/foundation/NSUserDefaults.h"
#include "tests/support/ShellGamePlay.h"

#include <gtest/gtest.h>

namespace kite::test
{
namespace
{
class KeptDealRestartTest : public ShellGamePlayTest
{
protected:
    void SetUp() override
    {
        ShellGamePlayTest::SetUp();
        device.screenWidth = 400;
        device.screenHeight = 711;
    }

    oskit::NSUserDefaults& settings() { return oskit::NSUserDefaults::standardUserDefaults(); }

    // Past the splash to the game scene, and a little longer for its first frames.
    void reachTheGame()
    {
        ASSERT_TRUE(runUntil([this] { return game() != nullptr; }, 30)) << "the splash leads to the game";
        runFor(1.0);
    }

    // Taps "next" through the first four tutorial steps.
    void readTheTutorialsFirstSteps()
    {
        for (int step = 1; step <= 4; ++step)
        {
            ASSERT_EQ(game()->getTutorialStep(), step);
            tapNamed("next");
            runFor(0.3);
        }
    }

    // Taps the hint button that the tutorial's step asks for.
    void tapTheTutorialsHint(const char* hint)
    {
        tapNamed(hint);
        runFor(0.3);
    }

    // A hint paid with coins: its button, then "USE COINS" on its dialog, which runs it once it has closed.
    void exposeALetterForCoins()
    {
        tapNamed("expose");
        runFor(0.5);
        tapNamed("coin");
        ASSERT_TRUE(runUntil([this] { return Key::getKeysMoving() > 0; }, 2)) << "the letter starts off";
    }
};

TEST_F(KeptDealRestartTest, ATutorialLeftAfterItsRemoveStepRunsToItsEndOnTheNextLaunch)
{
    launch();
    reachTheGame();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(game()->isTutorialActive()) << "a new player starts with the tutorial";
    readTheTutorialsFirstSteps();
    tapTheTutorialsHint("expose");
    tapTheTutorialsHint("remove");
    ASSERT_EQ(game()->getTutorialStep(), 7);
    ASSERT_TRUE(game()->isRemoveUsed());

    // The program ends before the last step, and the tutorial starts over on the kept deal.
    relaunch();
    reachTheGame();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(game()->isTutorialActive());
    EXPECT_TRUE(game()->isRemoveUsed()) << "the removed letters stay removed";
    readTheTutorialsFirstSteps();
    tapTheTutorialsHint("expose");
    ASSERT_EQ(game()->getTutorialStep(), 6);
    tapTheTutorialsHint("remove");
    EXPECT_EQ(game()->getTutorialStep(), 7) << "the letters are gone already: the step is done";
    tapTheTutorialsHint("solve");
    EXPECT_FALSE(game()->isTutorialActive());
    EXPECT_TRUE(settings().boolForKey(GameScene::kTutorialShownKey));

    // The solve lands and is celebrated as usual.
    ASSERT_TRUE(runUntil([this] { return named("continue") != nullptr; }, 5));
    runFor(1.0);
    tapNamed("continue");
    runFor(1.0);
    EXPECT_EQ(game()->getQuestion(), 1);
    EXPECT_EQ(settings().integerForKey("coins"), 31) << "the tutorial's hints are free";
}

TEST_F(KeptDealRestartTest, ARowThePaidLettersFilledBeforeTheProgramEndedIsAnsweredOnTheNextLaunch)
{
    // A returning player at the first question (JAWS) with coins for four letters.
    launch();
    settings().setBool(true, GameScene::kTutorialShownKey);
    settings().setInteger(100, "coins");
    relaunch();
    reachTheGame();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(game()->getAnswer(), "JAWS");
    for (int letter = 0; letter < 3; ++letter)
    {
        exposeALetterForCoins();
        ASSERT_FALSE(HasFatalFailure());
        runFor(Key::kMoveSeconds + Key::kSettleSeconds + 0.1);
    }
    // The fourth letter is on its way when the program ends: its check never runs.
    exposeALetterForCoins();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(settings().integerForKey("pos"), 0);

    relaunch();
    reachTheGame();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(settings().integerForKey("pos"), 1) << "the full row is checked and right";
    ASSERT_TRUE(runUntil([this] { return named("continue") != nullptr; }, 3)) << "and celebrated";
    runFor(1.0);
    tapNamed("continue");
    runFor(1.0);
    EXPECT_EQ(game()->getQuestion(), 1);
    EXPECT_EQ(settings().integerForKey("coins"), 100 - 4 * 15 + 1);
}
} // namespace
} // namespace kite::test
