// A dialog that opens and closes over the celebration of a right answer leaves the scene's input off:
// the solved letters stay in their slots, the menu and the coin bank stay shut, and only "continue" ends
// the celebration, after which the coin lands and the next question takes taps again.
#include "game/ClaimCoinsDialog.h"
#include "game/SideMenu.h"
#include "game/YMessagePopup.h"
#include "tests/game/GameSceneSupport.h"

#include <gtest/gtest.h>

namespace kite::test
{
namespace
{
struct OverCelebrationCase
{
    const char* name;
    const char* code;
    // Pending coins the bridge writes before its code (0: none).
    int pending;
    // The player's way to close the dialog: a tap on this node, or the back key when null.
    const char* closeTap;
};

void PrintTo(const OverCelebrationCase& c, std::ostream* out)
{
    *out << c.name;
}

class GameSceneCelebrationTest : public GameSceneTest,
                                 public ::testing::WithParamInterface<OverCelebrationCase>
{
};

TEST_P(GameSceneCelebrationTest, ADialogClosedOverTheCelebrationLeavesTheInputOff)
{
    const OverCelebrationCase& c = GetParam();
    startGame(0);
    tapLetters("JAWS");
    ASSERT_TRUE(stepUntil([this] { return !timesRaised("EVENT_CHECK_KEY_STATUS").empty(); }, 60));
    stepSeconds(0.6);
    ASSERT_EQ(game()->getCelebration().size(), 4u);

    deliverBridgeReport(c.code,
                        [&c]
                        {
                            if (c.pending > 0)
                            {
                                setSetting(ClaimCoinsDialog::kPendingCoinsKey, c.pending);
                            }
                        });
    stepSeconds(0.5);
    ASSERT_EQ(game()->getPopupLayer()->getChildrenCount(), 1u);
    if (c.closeTap != nullptr)
    {
        ASSERT_TRUE(tapNode(c.closeTap));
    }
    else
    {
        pressBack();
    }
    // The coins land, the dialog pops out and its close step runs.
    stepSeconds(2.0);
    ASSERT_FALSE(game()->getPopupLayer()->getChildrenCount() > 0 &&
                 dynamic_cast<Overlay*>(game()->getPopupLayer()->getChildren().back())->isShown());
    const int balance = coins();
    EXPECT_EQ(balance, 30 + c.pending);

    EXPECT_FALSE(game()->isInputEnabled());
    const std::string solved = slotLetters();
    for (Key* key : game()->getKeys())
    {
        if (key->isPlaced())
        {
            tapKey(key);
            stepFrames(1);
        }
    }
    ASSERT_TRUE(tapNode("nav/menu"));
    stepFrames(1);
    ASSERT_TRUE(tapNode("nav/coins"));
    stepSeconds(0.5);
    EXPECT_EQ(slotLetters(), solved) << "the solved letters stay under the celebration";
    EXPECT_EQ(game(), runningScene()) << "the coin bank stays shut";
    EXPECT_EQ(openDialog<SideMenu>(), nullptr);

    ASSERT_TRUE(tapNode("continue"));
    stepSeconds(0.5);
    EXPECT_EQ(coins(), balance + 1) << "the answer's coin lands";
    EXPECT_EQ(game()->getQuestion(), 1);
    EXPECT_TRUE(game()->isInputEnabled());
    tapLetters("S");
    EXPECT_EQ(slotLetters(), "S_______");
}

INSTANTIATE_TEST_SUITE_P(Dialogs, GameSceneCelebrationTest,
                         ::testing::Values(OverCelebrationCase{"ClaimCoins", "EVENT_CLAIM_COINS", 5, "claim"},
                                           OverCelebrationCase{"MessagePopup", "EVENT_SHOW_MESSAGE_POPUP", 0,
                                                               nullptr}),
                         [](const ::testing::TestParamInfo<OverCelebrationCase>& info)
                         { return std::string(info.param.name); });
} // namespace
} // namespace kite::test
