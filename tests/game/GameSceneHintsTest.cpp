// Hints played through their dialog: the cost comes from the settings both in the dialog and in the charge,
// the choice reaches the scene 0.4 s after the close starts, too few coins open the coin bank at once with
// nothing spent, remove letters works once a question, quick solve refills a partly filled row with its keys
// 0.06 s apart, a rewarded video for the hint's own placement pays it, another placement's does not, and
// "close" gives nothing.
#include "game/HintDialog.h"
#include "game/YLabel.h"
#include "kite/widgets/ImageView.h"
#include "oskit/foundation/NSUserDefaults.h"
#include "tests/game/GameSceneSupport.h"
#include "tests/game/NextLaunch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace kite::test
{
namespace
{

// Shared steps and readings for the hint tests. A test starts a question, calls openHint, taps a
// choice by its node name, steps the clock, and then reads the coins, the slots, the hidden keys
// and the reported hints. Time moves only when a test steps it, so each wait has to outlast the
// animation or delay before it.
class GameSceneHintsTest : public GameSceneTest
{
protected:
    // Taps the hint button and lets its dialog pop in.
    HintDialog* openHint(const std::string& button)
    {
        // A googletest ASSERT cannot be used in a function that returns a value, so a missed tap
        // is only recorded here; callers check the returned pointer for null.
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
            // The label has no name to look up, so it is recognised by sharing the coins button's
            // exact height in the panel. A layout that shifts either one makes this return an
            // empty string, which matches no cost.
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
            // The whole argument list must be the single "hint_used"; other events, or this one
            // with further arguments, do not count.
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
    // Null leaves the setting unwritten, so that cost is then the price the game falls back to:
    // 15, 15 and 30 for the three hints.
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
    // Two frames short of the 0.4 s delay; the three frames stepped below end one frame past it.
    // The charge is thus pinned between the two readings, neither early nor late.
    stepSeconds(0.4 - 2 * kFrame);
    EXPECT_EQ(coins(), 100) << "the hint has not run yet";
    stepSeconds(3 * kFrame);
    // With the "expose" case at 7, for example, 100 becomes 93.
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
    // 10 is below the unset price of 15, so the choice cannot be paid.
    setSetting("coins", 10);
    startGame(1);
    ASSERT_NE(openHint("expose"), nullptr);
    ASSERT_TRUE(tapNode("coin"));
    ASSERT_TRUE(stepUntil([this] { return dynamic_cast<CoinsScene*>(runningScene()) != nullptr; }, 40));
    // No transition: the bank is the running scene the frame after the choice arrived.
    EXPECT_EQ(coins(), 10);
    EXPECT_EQ(hintsReported(), 0u);
}

// What a player sees of a question's deal: the letters in key order, the slots, the hidden keys and the
// remove button's opacity.
struct DealSeen
{
    std::string letters;
    std::string slots;
    // One mark for each key, in key order: '.' for a visible key, '-' for a hidden one.
    std::string hidden;
    int removeOpacity = 0;
    // EXPECT_EQ needs this to compare two deals, and PrintTo below makes a mismatch readable. A
    // field added to the struct has to be added to both.
    bool operator==(const DealSeen& other) const
    {
        return letters == other.letters && slots == other.slots && hidden == other.hidden &&
               removeOpacity == other.removeOpacity;
    }
};

void PrintTo(const DealSeen& d, std::ostream* out)
{
    *out << d.letters << " slots " << d.slots << " hidden " << d.hidden << " remove " << d.removeOpacity;
}

enum class WayOut
{
    BankByShortage,
    BankByTheCoinBar,
    Restart,
};

void PrintTo(WayOut way, std::ostream* out)
{
    *out << static_cast<int>(way);
}

class PaidHintsKeptTest : public GameSceneHintsTest, public ::testing::WithParamInterface<WayOut>
{
protected:
    // Copies everything into plain strings and a number and keeps no node pointers, because the
    // scene it reads may be gone by the time the snapshot is compared.
    DealSeen seen() const
    {
        DealSeen d;
        for (Key* key : game()->getKeys())
        {
            d.letters += key->getLetter();
            d.hidden += key->isVisible() ? '.' : '-';
        }
        d.slots = slotLetters();
        // The remove button is the second hint button, so changing the order of the buttons breaks
        // this reading.
        d.removeOpacity = game()->getHintButtons().at(1)->getOpacity();
        return d;
    }

    // A failed ASSERT in here leaves only this helper, not the test; the balance check after both
    // payments is what stops the test then.
    void payFor(const std::string& hint)
    {
        ASSERT_NE(openHint(hint), nullptr);
        ASSERT_TRUE(tapNode("coin"));
        stepSeconds(0.5);
    }
};

TEST_P(PaidHintsKeptTest, ExposedAndRemovedLettersOutliveLeavingTheQuestionAndNothingIsChargedTwice)
{
    // Exactly enough for both hints: 30 - 15 - 15 = 0. The empty purse is also what makes "solve"
    // unaffordable in the shortage case.
    setSetting("coins", 30);
    startGame(1);
    payFor("expose");
    payFor("remove");
    ASSERT_EQ(coins(), 0);
    const DealSeen paid = seen();
    // STARWARS has eight slots and one letter was exposed, which leaves seven free.
    ASSERT_EQ(std::count(paid.slots.begin(), paid.slots.end(), '_'), 7);
    ASSERT_NE(paid.hidden.find('-'), std::string::npos);

    switch (GetParam())
    {
    case WayOut::BankByShortage:
        // Short of coins for "solve": the bank opens at once.
        ASSERT_NE(openHint("solve"), nullptr);
        ASSERT_TRUE(tapNode("coin"));
        ASSERT_TRUE(stepUntil([this] { return dynamic_cast<CoinsScene*>(runningScene()) != nullptr; }, 40));
        break;
    case WayOut::BankByTheCoinBar:
        ASSERT_TRUE(tapNode("nav/coins"));
        ASSERT_TRUE(stepUntil([this] { return dynamic_cast<CoinsScene*>(runningScene()) != nullptr; }, 40));
        break;
    case WayOut::Restart:
        // The app ends as the platform ends it; the next launch reads the disk.
        oskit::NSUserDefaults::standardUserDefaults().applicationWillTerminate();
        // Has to come after the termination call: dropping the shared settings object first would
        // lose values that had not reached the disk yet.
        oskit::NSUserDefaults::resetStandardUserDefaults();
        // Checks the stored values on their own, before the scene starts again and can write new
        // ones.
        EXPECT_EQ(nextLaunchReads(dataFolder(), {"int:dealQuestion", "int:coins"}),
                  (std::vector<std::string>{"dealQuestion=1", "coins=0"}));
        startGameAt(1);
        break;
    }
    // Both bank ways still have to walk back to the question; the restart is already there.
    if (GetParam() != WayOut::Restart)
    {
        stepSeconds(0.5);
        ASSERT_TRUE(tapNode("back"));
        ASSERT_TRUE(stepUntil([this] { return game() != nullptr; }, 60));
        stepFrames(2);
    }
    ASSERT_NE(game(), nullptr);
    // Compares letters, slots, hidden keys and the remove button's opacity together, so a
    // reshuffled deal fails even if the paid letters are right.
    EXPECT_EQ(seen(), paid);
    EXPECT_TRUE(game()->isRemoveUsed());

    // The dimmed remove opens nothing; the exposed letter stays with the others the player adds.
    setSetting("coins", 100);
    // tapNode reports that the tap was made, not that anything reacted. With 100 coins in hand, a
    // lack of money cannot be the reason that no dialog opens.
    EXPECT_TRUE(tapNode("remove"));
    stepSeconds(0.45);
    EXPECT_EQ(openDialog<HintDialog>(), nullptr);
    EXPECT_EQ(coins(), 100);
    // Solving it forgets the deal: the next question is dealt afresh.
    const std::string slotsBefore = slotLetters();
    // Walks a copy of the slots, since they fill up during the loop. A tapped key takes the first
    // free slot, so going left to right puts letter i into slot i: from "__A_____" it taps S and
    // T, skips the exposed A, then goes on with R.
    for (size_t i = 0; i < slotsBefore.size(); ++i)
    {
        if (slotsBefore[i] == '_')
        {
            tapLetters(game()->getAnswer().substr(i, 1));
        }
    }
    // 1.15 s in all, which outlasts the 0.7 s between the last key and the check, and the start of
    // the celebration that brings up "continue".
    stepSeconds(0.5 + 0.05 + 0.5 + 0.1);
    ASSERT_TRUE(tapNode("continue"));
    stepSeconds(0.5);
    EXPECT_EQ(game()->getQuestion(), 2);
    EXPECT_EQ(setting(GameScene::kDealQuestionKey), 2);
}

INSTANTIATE_TEST_SUITE_P(Ways, PaidHintsKeptTest,
                         ::testing::Values(WayOut::BankByShortage, WayOut::BankByTheCoinBar, WayOut::Restart),
                         [](const ::testing::TestParamInfo<WayOut>& info)
                         {
                             switch (info.param)
                             {
                             case WayOut::BankByShortage:
                                 return std::string("BankByShortage");
                             case WayOut::BankByTheCoinBar:
                                 return std::string("BankByTheCoinBar");
                             // Stands for Restart and gives every path a return value. A new way
                             // out needs its own case, because it would otherwise also be named
                             // Restart and googletest rejects duplicate names.
                             default:
                                 return std::string("Restart");
                             }
                         });

TEST_F(GameSceneHintsTest, AKeptDealThatDoesNotFitTheQuestionIsDealtAfresh)
{
    // Question 1 is STARWARS: eight slots. Each kept deal is wrong in one way.
    const std::string letters = "STARWARSQQQQQQQQQQQQ";
    const struct
    {
        const char* name;
        std::string letters;
        // One mark per key: '.' for an untouched key, '-' for a hidden one, a letter for the slot
        // the key sits in, counted from 'a'. A leading "b" puts key 0, an S, into slot 1, where
        // STARWARS has T; "z" is index 25, far past the eight slots.
        std::string paid;
    } damaged[] = {
        {"letters too short", "STARWARS", std::string(20, '.')},
        {"a letter that is no capital", "STARWARS\xffQQQQQQQQQQQ", std::string(20, '.')},
        {"an answer letter missing", "STARWAQQQQQQQQQQQQQQ", std::string(20, '.')},
        {"a slot past the row", letters, "z" + std::string(19, '.')},
        {"a wrong letter in a slot", letters, "b" + std::string(19, '.')},
        {"two keys in one slot", letters, "a" + std::string(7, '.') + "a" + std::string(11, '.')},
        {"an answer letter hidden", letters, "-" + std::string(19, '.')},
        {"an unknown mark", letters, "#" + std::string(19, '.')},
    };
    for (const auto& d : damaged)
    {
        SCOPED_TRACE(d.name);
        // The stored question matches the one started, so a deal can only be turned down for its
        // damage and not for belonging elsewhere.
        settings()->setIntegerForKey(GameScene::kDealQuestionKey, 1);
        settings()->setStringForKey(GameScene::kDealLettersKey, d.letters);
        settings()->setStringForKey(GameScene::kDealPaidKey, d.paid);
        startGameAt(1);
        ASSERT_EQ(game()->getAnswer(), "STARWARS");
        EXPECT_EQ(slotLetters(), "________");
        EXPECT_EQ(hiddenKeys(), 0u);
        EXPECT_FALSE(game()->isRemoveUsed());
        EXPECT_NE(settings()->getStringForKey(GameScene::kDealLettersKey, ""), d.letters) << "dealt afresh";
        // Spelling the answer proves that the fresh deal holds every letter needed, including both
        // S, both A and both R.
        tapLetters("STARWARS");
        EXPECT_EQ(slotLetters(), "STARWARS");
    }
}

TEST_F(GameSceneHintsTest, RemoveLettersWorksOncePerQuestionAndTheNextQuestionRestoresIt)
{
    startGame(0);
    // Kept across the move to the next question, which is dealt in the same scene with the same
    // button.
    Node* remove = findNode("remove");
    ASSERT_NE(openHint("remove"), nullptr);
    ASSERT_TRUE(tapNode("coin"));
    stepSeconds(0.5);
    EXPECT_EQ(coins(), 15);
    EXPECT_GT(hiddenKeys(), 0u);
    for (Key* key : game()->getKeys())
    {
        // Checks both directions: each key whose letter is not in the answer is hidden, and each
        // key whose letter is in it stays, spare copies included.
        EXPECT_EQ(key->isVisible(), game()->getAnswer().find(key->getLetter()) != std::string::npos);
    }
    EXPECT_EQ(remove->getOpacity(), GameScene::kUsedHintOpacity);
    // The widget's own opacity can change without reaching the picture it draws, so the drawn
    // child is read as well.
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
    // Puts a wrong letter into the third slot, so quick solve has to clear a slot as well as fill
    // the free ones.
    tapKey(wrongKey());
    stepSeconds(0.6);
    ASSERT_EQ(slotLetters().substr(0, 2), "ST");

    ASSERT_NE(openHint("solve"), nullptr);
    ASSERT_TRUE(tapNode("coin"));
    // The frame quick solve runs: every placed key is home at once.
    ASSERT_TRUE(stepUntil([this] { return coins() == 0; }, 40));
    // The slots already read as full although every key is still at home: a key counts as placed
    // before it starts to move.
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
    // These frames must outlast the last departure, 7 x 0.06 = 0.42 s after the first.
    for (int frame = 0; frame < 40; ++frame)
    {
        stepFrames(1);
        for (const auto& [key, slot] : slotOf)
        {
            // Only the first frame away from home is recorded; without the count check, later
            // frames would overwrite the departure time.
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
        // Measured from slot 0, so a delay common to all keys drops out; slot 3, for example, is
        // due at 0.18 s. Departures are only seen at whole frames, hence the tolerance of one and
        // a half.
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
    // Either slot of "UP" may be the one exposed, so both results are accepted.
    EXPECT_TRUE(filled == "U_" || filled == "_P") << filled;
    EXPECT_EQ(soundsPlayed().back(), "sounds/Power_ExposeLetter.mp3");

    // Fill the other slot with a wrong letter, then expose again: nothing is free, nothing is spent.
    tapKey(wrongKey());
    // Outlasts the check of the full, wrong row, which leaves its letters in place.
    stepSeconds(0.8);
    ASSERT_EQ(slotLetters().find('_'), std::string::npos);
    ASSERT_NE(openHint("expose"), nullptr);
    ASSERT_TRUE(tapNode("coin"));
    stepSeconds(0.5);
    // The 15 coins left are exactly the price of another expose, so the unchanged balance comes
    // from the full row and not from a shortage.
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
    // The same pointer as before shows that the first dialog stayed open, rather than a new one
    // having replaced it.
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
    // The letter was paid for by the video, so the starting 30 coins are untouched, while the hint
    // is still reported like a bought one.
    EXPECT_EQ(coins(), 30);
    EXPECT_EQ(hintsReported(), 1u);
}

TEST_F(GameSceneHintsTest, CloseGivesNothing)
{
    startGame(1);
    // All three run in one scene without a restart, so anything a closed dialog left behind, such
    // as input still off or remove marked as used, would make the next button fail.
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
