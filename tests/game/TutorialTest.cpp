// The first-play tutorial, played: on question 0 of a new player "next" leads through steps 1 to 4, each
// with its hole over the element it explains; in steps 5 to 7 only the hint named by the step reacts, for
// free, and everything else is ignored; the balance stays 30 and no hint is reported; at the end, and on
// "skip" in any step, "tut_shown" is stored and the banner asked for.
#include "game/DailyRewardsDialog.h"
#include "kite/scene/ClippingNode.h"
#include "tests/game/GameSceneSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kite::test
{
namespace
{
// Plays the first-play tutorial by tapping nodes by name and checks the step number, the overlay,
// the coins, the recorded calls and the stored mark. startNewPlayer() has to come first, since the
// helpers read the scene through game(). advanceTo() can go up to step 5, where the "next" button
// ends; from there the hints move the tutorial on, expose to 6, remove to 7 and solve to the end.
// Both ways out, finishing and skipping, are checked through expectEnded().
class TutorialTest : public GameSceneTest
{
protected:
    GameScene* startNewPlayer() { return startGame(0, false); }

    // Returns null unless the tutorial layer holds exactly one child and that child is a
    // ClippingNode, so an overlay left over from an earlier step is noticed too.
    ClippingNode* overlay() const
    {
        Layer* layer = game()->getTutorialLayer();
        return layer->getChildrenCount() == 1 ? dynamic_cast<ClippingNode*>(layer->getChildren().front())
                                              : nullptr;
    }

    bool tutorialStored() const { return settings()->getBoolForKey(GameScene::kTutorialShownKey, false); }

    // The tutorial layer itself stays in the scene and is only emptied. The banner count is exact,
    // so asking twice at the end would fail as well.
    void expectEnded()
    {
        EXPECT_FALSE(game()->isTutorialActive());
        EXPECT_EQ(game()->getTutorialLayer()->getChildrenCount(), 0u);
        EXPECT_TRUE(tutorialStored());
        EXPECT_EQ(countOf("showBannerAd"), 1u);
    }

    // Taps "next" until the step is reached.
    void advanceTo(int step)
    {
        while (game()->getTutorialStep() < step)
        {
            // The assertion also keeps the loop from running for ever when "next" is not there. It
            // leaves only this helper, so a caller that depends on the step has to check it again.
            ASSERT_TRUE(tapNode("next"));
            stepFrames(1);
        }
    }

    size_t hintsReported() const
    {
        size_t count = 0;
        for (const auto& call : callsNamed("trackAnalyticsEvent"))
        {
            // Compares the whole argument list, so other analytics events are not counted.
            count += call.arguments == std::vector<std::string>{"hint_used"} ? 1 : 0;
        }
        return count;
    }
};

TEST_F(TutorialTest, NextLeadsThroughTheFirstFourStepsWithTheHoleOverWhatEachExplains)
{
    GameScene* scene = startNewPlayer();
    EXPECT_TRUE(scene->isTutorialActive());
    EXPECT_EQ(countOf("showBannerAd"), 0u);
    LayerColor* area = scene->getQuestionArea();
    // Entry step - 1 belongs to each step, converted from the question area to world coordinates.
    // Step 4 takes the middle of the whole hint row, using just the height of one button, while
    // step 5 takes the first button itself. They are worked out once, so the area must not move
    // during the loop.
    const Vec2 holes[] = {
        area->convertToWorldSpace(scene->getEmojiHolder()->getPosition()),
        area->convertToWorldSpace(Vec2(400.0f, scene->getAnswerRowY())),
        area->convertToWorldSpace(Vec2(400.0f, scene->getKeyRowY())),
        area->convertToWorldSpace(Vec2(400.0f, scene->getHintButtons().at(1)->getPositionY())),
        area->convertToWorldSpace(scene->getHintButtons().at(0)->getPosition()),
    };
    // The hole of step 4 spans the row at 780 wide; that of step 5 is 260, a third of it, for one
    // of the three hints.
    const Size holeSizes[] = {{680, 350}, {680, 100}, {780, 210}, {780, 94}, {260, 94}};
    for (int step = 1; step <= 5; ++step)
    {
        SCOPED_TRACE(step);
        ASSERT_EQ(scene->getTutorialStep(), step);
        ClippingNode* clip = overlay();
        ASSERT_NE(clip, nullptr);
        // Inverted clipping leaves out the stencil's area, which is what makes the stencil the
        // hole in the overlay.
        EXPECT_TRUE(clip->isInverted());
        Node* hole = clip->getStencil();
        ASSERT_NE(hole, nullptr);
        expectAt(hole, holes[step - 1]);
        EXPECT_EQ(hole->getContentSize(), holeSizes[step - 1]);
        // From step 5 on there is no "next", as the player has to use the hint itself.
        EXPECT_EQ(findNode("next") != nullptr, step <= 4);
        if (step <= 4)
        {
            // Cleared before the tap so that the list holds just this tap's click.
            clearSoundsPlayed();
            ASSERT_TRUE(tapNode("next"));
            EXPECT_EQ(soundsPlayed(), std::vector<std::string>{"sounds/Click.mp3"});
            stepFrames(1);
        }
    }
    EXPECT_FALSE(tutorialStored());
}

TEST_F(TutorialTest, InTheHintStepsOnlyTheNamedHintReactsForFreeAndTheGameEndsCelebrated)
{
    startNewPlayer();
    advanceTo(5);
    struct Step
    {
        int number;
        const char* hint;
    };
    for (const Step& step : {Step{5, "expose"}, Step{6, "remove"}, Step{7, "solve"}})
    {
        SCOPED_TRACE(step.number);
        ASSERT_EQ(game()->getTutorialStep(), step.number);
        // Every other tap is ignored: the other hints, the keys, the coin bar and the menu.
        const std::string slotsBefore = slotLetters();
        for (const char* other : {"expose", "remove", "solve"})
        {
            if (std::string(other) != step.hint)
            {
                // The assertion covers the tap itself; that nothing came of it is checked after
                // the wait below.
                ASSERT_TRUE(tapNode(other));
            }
        }
        // Earlier hints change which keys show, so when none shows J a wrong key is tapped and the
        // null result is not passed on.
        tapKey(keyShowing('J') != nullptr ? keyShowing('J') : wrongKey());
        ASSERT_TRUE(tapNode("nav/coins"));
        ASSERT_TRUE(tapNode("nav/menu"));
        // Leaves time for a late reaction, which would show as a new step, a changed slot, another
        // running scene or a popup.
        stepSeconds(0.5);
        EXPECT_EQ(game()->getTutorialStep(), step.number);
        EXPECT_EQ(slotLetters(), slotsBefore);
        EXPECT_EQ(game(), runningScene());
        EXPECT_EQ(game()->getPopupLayer()->getChildrenCount(), 0u);

        ASSERT_TRUE(tapNode(step.hint));
        stepFrames(1);
        EXPECT_EQ(coins(), 30);
    }
    // After step 7 the tutorial is over; quick solve's keys land and the answer is celebrated.
    expectEnded();
    EXPECT_EQ(hintsReported(), 0u);
    // The keys of quick solve land over several frames, so the answer check is waited for, with a
    // limit of 90.
    ASSERT_TRUE(stepUntil([this] { return !timesRaised("EVENT_CHECK_KEY_STATUS").empty(); }, 90));
    stepSeconds(0.6);
    ASSERT_TRUE(tapNode("continue"));
    stepSeconds(0.5);
    // The three hints cost nothing and the solved question pays 1: 30 + 1 = 31.
    EXPECT_EQ(coins(), 31);
    EXPECT_EQ(game()->getQuestion(), 1);
}

TEST_F(TutorialTest, ExposeFillsOneSlotAndShowsStepSixWhoseRemoveHidesTheLettersNotInTheAnswer)
{
    startNewPlayer();
    advanceTo(5);
    ASSERT_TRUE(tapNode("expose"));
    stepFrames(1);
    EXPECT_EQ(game()->getTutorialStep(), 6);
    const std::string letters = slotLetters();
    // An underscore marks an empty slot: one of four is filled, so three remain.
    EXPECT_EQ(std::count(letters.begin(), letters.end(), '_'), 3);
    ASSERT_TRUE(tapNode("remove"));
    stepFrames(1);
    EXPECT_EQ(game()->getTutorialStep(), 7);
    EXPECT_TRUE(game()->isRemoveUsed());
    EXPECT_EQ(coins(), 30);
}

class TutorialSkipTest : public TutorialTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(TutorialSkipTest, SkipEndsItTheSameWay)
{
    const int step = GetParam();
    startNewPlayer();
    // "next" leads no further than step 5, so the later steps are reached by hints: for 7 the test
    // goes to 5, then expose makes it 6 and remove 7.
    advanceTo(std::min(step, 5));
    if (step >= 6)
    {
        ASSERT_TRUE(tapNode("expose"));
        stepFrames(1);
    }
    if (step >= 7)
    {
        ASSERT_TRUE(tapNode("remove"));
        stepFrames(1);
    }
    ASSERT_EQ(game()->getTutorialStep(), step);
    ASSERT_TRUE(tapNode("skip"));
    stepFrames(1);
    expectEnded();
    // The step number returns to 1 at the end, so it cannot tell a finished tutorial from one in
    // its first step; isTutorialActive() does.
    EXPECT_EQ(game()->getTutorialStep(), 1);
    EXPECT_EQ(coins(), 30);
    // The game plays on: keys react again.
    Key* key = nullptr;
    for (Key* each : game()->getKeys())
    {
        // By step 7 expose has placed a key and remove has hidden others, so the first key that is
        // visible and still free is looked for.
        if (key == nullptr && each->isVisible() && !each->isPlaced())
        {
            key = each;
        }
    }
    tapKey(key);
    EXPECT_TRUE(key->isPlaced());
}

// Range leaves out its end value, hence the + 1 that brings in the last step.
INSTANTIATE_TEST_SUITE_P(Steps, TutorialSkipTest, ::testing::Range(1, GameScene::kTutorialSteps + 1));

TEST_F(TutorialTest, DailyRewardsWaitForTheEndOfTheTutorialAndItNeverRunsAgain)
{
    startNewPlayer();
    deliverBridgeReport("EVENT_DAILY_REWARDS_DIALOG");
    stepSeconds(0.5);
    EXPECT_EQ(openDialog<DailyRewardsDialog>(), nullptr);
    ASSERT_TRUE(tapNode("skip"));
    stepFrames(1);
    // The report is delivered anew after the skip, so the test does not rely on the first one
    // being kept.
    deliverBridgeReport("EVENT_DAILY_REWARDS_DIALOG");
    stepSeconds(0.5);
    EXPECT_NE(openDialog<DailyRewardsDialog>(), nullptr);

    // The next game scene, on the same question, runs no tutorial.
    GameScene* again = GameScene::create(GameScene::kSavedPosition);
    Director::getInstance()->replaceScene(again);
    stepFrames(2);
    // The scene is new and carries nothing over from the old one, so it is the stored mark that
    // must keep the tutorial off, even on question 0.
    EXPECT_FALSE(again->isTutorialActive());
}
} // namespace
} // namespace kite::test
