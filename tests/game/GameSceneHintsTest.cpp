// Hints played through their dialog: the cost comes from the settings both in the dialog and in the charge,
// the choice reaches the scene 0.4 s after the close starts, too few coins open the coin bank at once with
// nothing spent, remove letters works once a question, quick solve refills a partly filled row with its keys
// 0.06 s apart, a rewarded video for the hint's own placement pays it, another placement's does not, and
// "close" gives nothing.
#include "game/HintDialog.h"
#include "game/YLabel.h"
#include "kite/widgets/ImageView.h"
#include "tests/game/GameSceneSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace kite::test
{
namespace
{

class GameSceneHintsTest : public GameSceneTest
{
protected:
    // Taps the hint button and lets its dialog pop in.
    HintDialog* openHint(const std::string& button)
    {
        EXPECT_TRUE(tapNode(button));
        stepSeconds(0.45);
        return openDialog<HintDialog>();
    }

    // The text of the cost label: the label beside the coins button.
    static std::string costShown(HintDialog* dialog)
    {
        Node* coin = findNodeByPath(dialog, "coin");
        for (Node* child : dialog->getPanel()->getChildren())
        {
            auto* label = dynamic_cast<YLabel*>(child);
            if (label != nullptr && coin != nullptr && label->getPositionY() == coin->getPositionY())
            {
                return label->getString();
            }
        }
        return std::string();
    }

    size_t hintsReported() const
    {
        size_t count = 0;
        for (const auto& call : callsNamed("trackAnalyticsEvent"))
        {
            count += call.arguments == std::vector<std::string>{"hint_used"} ? 1 : 0;
        }
        return count;
    }

    size_t hiddenKeys() const
    {
        size_t count = 0;
        for (Key* key : game()->getKeys())
        {
            count += key->isVisible() ? 0 : 1;
        }
        return count;
    }
};

struct CostCase
{
    const char* button;
    const char* costKey;
    int cost;
};

void PrintTo(const CostCase& c, std::ostream* out)
{
    *out << c.button << " " << c.cost;
}

class HintCostTest : public GameSceneHintsTest, public ::testing::WithParamInterface<CostCase>
{
};

TEST_P(HintCostTest, TheCostComesFromTheSettingsInTheDialogAndInTheCharge)
{
    const CostCase& c = GetParam();
    if (c.costKey != nullptr)
    {
        setSetting(c.costKey, c.cost);
    }
    setSetting("coins", 100);
    startGame(1);
    HintDialog* dialog = openHint(c.button);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(costShown(dialog), std::to_string(c.cost));
    ASSERT_TRUE(tapNode("coin"));
    stepSeconds(0.4 - 2 * kFrame);
    EXPECT_EQ(coins(), 100) << "the hint has not run yet";
    stepSeconds(3 * kFrame);
    EXPECT_EQ(coins(), 100 - c.cost);
    EXPECT_EQ(hintsReported(), 1u);
    EXPECT_TRUE(game()->isInputEnabled());
    EXPECT_EQ(game()->getPopupLayer()->getChildrenCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Hints, HintCostTest,
                         ::testing::Values(CostCase{"expose", "exposeALetterCost", 7},
                                           CostCase{"remove", "removeLettersCost", 9},
                                           CostCase{"solve", "quickSolveCost", 11},
                                           CostCase{"expose", nullptr, 15}, CostCase{"remove", nullptr, 15},
                                           CostCase{"solve", nullptr, 30}));

TEST_F(GameSceneHintsTest, WithTooFewCoinsTheCoinBankOpensAtOnceAndNothingIsSpent)
{
    setSetting("coins", 10);
    startGame(1);
    ASSERT_NE(openHint("expose"), nullptr);
    ASSERT_TRUE(tapNode("coin"));
    ASSERT_TRUE(stepUntil([this] { return dynamic_cast<CoinsScene*>(runningScene()) != nullptr; }, 40));
    // No transition: the bank is the running scene the frame after the choice arrived.
    EXPECT_EQ(coins(), 10);
    EXPECT_EQ(hintsReported(), 0u);
}

TEST_F(GameSceneHintsTest, RemoveLettersWorksOncePerQuestionAndTheNextQuestionRestoresIt)
{
    startGame(0);
    Node* remove = findNode("remove");
    ASSERT_NE(openHint("remove"), nullptr);
    ASSERT_TRUE(tapNode("coin"));
    stepSeconds(0.5);
    EXPECT_EQ(coins(), 15);
    EXPECT_GT(hiddenKeys(), 0u);
    for (Key* key : game()->getKeys())
    {
        EXPECT_EQ(key->isVisible(), game()->getAnswer().find(key->getLetter()) != std::string::npos);
    }
    EXPECT_EQ(remove->getOpacity(), GameScene::kUsedHintOpacity);
    EXPECT_EQ(static_cast<ui::ImageView*>(remove)->getVirtualRenderer()->getDisplayedOpacity(),
              GameScene::kUsedHintOpacity)
        << "the picture shows dimmed";
    EXPECT_EQ(soundsPlayed().back(), "sounds/Power_RemoveLetters.mp3");

    // Dimmed, the button opens nothing.
    EXPECT_TRUE(tapNode("remove"));
    stepSeconds(0.45);
    EXPECT_EQ(openDialog<HintDialog>(), nullptr);
    EXPECT_TRUE(game()->isInputEnabled());

    solveQuestion();
    ASSERT_EQ(game()->getQuestion(), 1);
    EXPECT_EQ(remove->getOpacity(), 255);
    EXPECT_EQ(static_cast<ui::ImageView*>(remove)->getVirtualRenderer()->getDisplayedOpacity(), 255);
    EXPECT_EQ(hiddenKeys(), 0u);
    EXPECT_NE(openHint("remove"), nullptr);
}

TEST_F(GameSceneHintsTest, QuickSolveFillsAPartlyFilledRowWithItsKeysAFewHundredthsApart)
{
    startGame(1);
    ASSERT_EQ(game()->getAnswer(), "STARWARS");
    tapLetters("ST");
    tapKey(wrongKey());
    stepSeconds(0.6);
    ASSERT_EQ(slotLetters().substr(0, 2), "ST");

    ASSERT_NE(openHint("solve"), nullptr);
    ASSERT_TRUE(tapNode("coin"));
    // The frame quick solve runs: every placed key is home at once.
    ASSERT_TRUE(stepUntil([this] { return coins() == 0; }, 40));
    EXPECT_EQ(slotLetters(), "STARWARS");
    std::map<Key*, double> leftHome;
    std::map<Key*, Sprite*> slotOf;
    for (Key* key : game()->getKeys())
    {
        if (key->isPlaced())
        {
            expectAt(key, key->getHomePosition());
            slotOf[key] = key->getSlot();
        }
    }
    const double start = driver().now();
    for (int frame = 0; frame < 40; ++frame)
    {
        stepFrames(1);
        for (const auto& [key, slot] : slotOf)
        {
            if (leftHome.count(key) == 0 && key->getPosition() != key->getHomePosition())
            {
                leftHome[key] = driver().now() - start;
            }
        }
    }
    ASSERT_EQ(leftHome.size(), 8u);
    // Key i leaves 0.06 s after key i - 1, in slot order.
    std::vector<double> bySlot(8, -1.0);
    for (const auto& [key, slot] : slotOf)
    {
        bySlot[static_cast<size_t>(game()->getSlots().getIndex(slot))] = leftHome[key];
    }
    for (size_t i = 1; i < bySlot.size(); ++i)
    {
        EXPECT_NEAR(bySlot[i] - bySlot[0], 0.06 * static_cast<double>(i), 1.5 * kFrame) << "slot " << i;
    }
    ASSERT_TRUE(stepUntil([this] { return !timesRaised("EVENT_CHECK_KEY_STATUS").empty(); }, 60));
    stepSeconds(0.6);
    ASSERT_TRUE(tapNode("continue"));
    stepSeconds(0.5);
    EXPECT_EQ(coins(), 1) << "30 spent, one earned";
}

TEST_F(GameSceneHintsTest, ExposeFillsOneFreeSlotWithItsLetterAndWithEverySlotTakenSpendsNothing)
{
    startGame(3);
    ASSERT_NE(openHint("expose"), nullptr);
    ASSERT_TRUE(tapNode("coin"));
    stepSeconds(0.5);
    EXPECT_EQ(coins(), 15);
    const std::string filled = slotLetters();
    EXPECT_TRUE(filled == "U_" || filled == "_P") << filled;
    EXPECT_EQ(soundsPlayed().back(), "sounds/Power_ExposeLetter.mp3");

    // Fill the other slot with a wrong letter, then expose again: nothing is free, nothing is spent.
    tapKey(wrongKey());
    stepSeconds(0.8);
    ASSERT_EQ(slotLetters().find('_'), std::string::npos);
    ASSERT_NE(openHint("expose"), nullptr);
    ASSERT_TRUE(tapNode("coin"));
    stepSeconds(0.5);
    EXPECT_EQ(coins(), 15);
    EXPECT_EQ(hintsReported(), 1u);
}

TEST_F(GameSceneHintsTest, ARewardedVideoForTheHintsPlacementPaysItAndAnotherPlacementsLeavesTheDialogOpen)
{
    startGame(1);
    HintDialog* dialog = openHint("expose");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(tapNode("watch"));
    ASSERT_EQ(callsNamed("showRewardVideo").size(), 1u);
    EXPECT_EQ(callsNamed("showRewardVideo")[0].arguments, std::vector<std::string>{"EXPOSE_A_LETTER"});
    // The stand-in has no video ready: nothing comes back, and the dialog waits.
    stepSeconds(1.0);
    EXPECT_EQ(openDialog<HintDialog>(), dialog);

    // A video of another placement completes.
    deliverBridgeReport("EVENT_VIDEO_COMPLETED", []
                        { UserDefault::getInstance()->setStringForKey("video_placement", "QUICK_SOLVE"); });
    stepSeconds(1.0);
    EXPECT_EQ(openDialog<HintDialog>(), dialog);
    EXPECT_FALSE(game()->isInputEnabled());

    // This hint's own video completes: the dialog closes and the letter comes free.
    deliverBridgeReport(
        "EVENT_VIDEO_COMPLETED",
        [] { UserDefault::getInstance()->setStringForKey("video_placement", "EXPOSE_A_LETTER"); });
    stepSeconds(0.5);
    EXPECT_EQ(openDialog<HintDialog>(), nullptr);
    const std::string letters = slotLetters();
    EXPECT_EQ(std::count(letters.begin(), letters.end(), '_'), 7);
    EXPECT_EQ(coins(), 30);
    EXPECT_EQ(hintsReported(), 1u);
}

TEST_F(GameSceneHintsTest, CloseGivesNothing)
{
    startGame(1);
    for (const char* button : {"expose", "remove", "solve"})
    {
        SCOPED_TRACE(button);
        ASSERT_NE(openHint(button), nullptr);
        ASSERT_TRUE(tapNode("close"));
        stepSeconds(0.6);
        EXPECT_EQ(openDialog<HintDialog>(), nullptr);
        EXPECT_TRUE(game()->isInputEnabled());
        EXPECT_EQ(slotLetters(), "________");
        EXPECT_EQ(hiddenKeys(), 0u);
        EXPECT_EQ(coins(), 30);
        EXPECT_EQ(hintsReported(), 0u);
    }
}
} // namespace
} // namespace kite::test
