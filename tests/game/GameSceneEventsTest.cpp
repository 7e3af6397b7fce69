// Every game event code the game scene handles, delivered as its senders deliver it, with the scene's input
// on and with it off (a hint dialog open): the coin label, the claim dialog and the message popup always;
// the answer check, the dialogs of the side menu, the coin bank, daily rewards, the developer page and the
// hints only while input is on. The coin bar and the menu ignore taps while input is off; the coin bank's
// back returns to the saved question, or to the completed scene once no question is left.
#include "game/ClaimCoinsDialog.h"
#include "game/DailyRewardsDialog.h"
#include "game/DataSettingsDialog.h"
#include "game/HelpDialog.h"
#include "game/HintDialog.h"
#include "game/RateAppDialog.h"
#include "game/SideMenu.h"
#include "game/YMessagePopup.h"
#include "tests/game/GameSceneSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

namespace kite::test
{
namespace
{
class GameSceneEventsTest;

struct CodeCase
{
    const char* code;
    // Whether the code acts while a dialog holds the input.
    bool always;
    // Whether the code's effect is there, read after it has been delivered and the scene has had 0.5 s.
    std::function<bool(GameSceneEventsTest&)> acted;
};

void PrintTo(const CodeCase& c, std::ostream* out)
{
    *out << c.code;
}

class GameSceneEventsTest : public GameSceneTest,
                            public ::testing::WithParamInterface<std::tuple<CodeCase, bool>>
{
public:
    template <class Dialog> bool dialogOpen() const { return openDialog<Dialog>() != nullptr; }
    int balance() const { return coins(); }
    bool inBank() const { return dynamic_cast<CoinsScene*>(runningScene()) != nullptr; }
    bool pageOpened() const { return !RecordingApplication::instance().openedURLs.empty(); }
    bool heard(const char* sound) const { return timesPlayed(sound) > 0; }
    bool labelShows(const std::string& text) const
    {
        return game() != nullptr && game()->getNavBar().coinsLabel->getString() == text;
    }
    bool slotsFilled() const { return game() != nullptr && slotLetters().find('_') == std::string::npos; }
    bool anyKeyHidden() const
    {
        for (Key* key : game()->getKeys())
        {
            if (!key->isVisible())
            {
                return true;
            }
        }
        return false;
    }
    bool oneSlotFilled() const
    {
        const std::string letters = game() != nullptr ? slotLetters() : std::string();
        return std::count(letters.begin(), letters.end(), '_') == static_cast<long>(letters.size()) - 1;
    }
};

TEST_P(GameSceneEventsTest, TheCodeActsAsTheInputAllows)
{
    const CodeCase& c = std::get<0>(GetParam());
    const bool inputOn = std::get<1>(GetParam());
    setSetting("coins", 100);
    startGame(1);
    if (!inputOn)
    {
        ASSERT_TRUE(tapNode("expose"));
        stepSeconds(0.45);
        ASSERT_FALSE(game()->isInputEnabled());
    }
    clearSoundsPlayed();
    // The balance changes behind the scene's back, so only the code can bring the label up to date.
    setSetting("coins", 1234);
    deliverBridgeReport(c.code);
    stepSeconds(0.5);
    const bool expected = inputOn || c.always;
    EXPECT_EQ(c.acted(*this), expected);
}

const CodeCase kCodes[] = {
    {"EVENT_COINS_UPDATED", true, [](GameSceneEventsTest& t) { return t.labelShows("1,234"); }},
    {"EVENT_CLAIM_COINS", true, [](GameSceneEventsTest& t) { return t.dialogOpen<ClaimCoinsDialog>(); }},
    {"EVENT_SHOW_MESSAGE_POPUP", true, [](GameSceneEventsTest& t) { return t.dialogOpen<YMessagePopup>(); }},
    {"EVENT_CHECK_KEY_STATUS", false, [](GameSceneEventsTest& t) { return t.heard("sounds/Incorrect.mp3"); }},
    {"EVENT_HELP_DIALOG", false, [](GameSceneEventsTest& t) { return t.dialogOpen<HelpDialog>(); }},
    {"EVENT_DATA_SETTINGS", false, [](GameSceneEventsTest& t) { return t.dialogOpen<DataSettingsDialog>(); }},
    {"EVENT_RATE_APP", false, [](GameSceneEventsTest& t) { return t.dialogOpen<RateAppDialog>(); }},
    {"EVENT_SHOW_STORE", false, [](GameSceneEventsTest& t) { return t.inBank(); }},
    {"EVENT_DAILY_REWARDS_DIALOG", false,
     [](GameSceneEventsTest& t) { return t.dialogOpen<DailyRewardsDialog>(); }},
    {"EVENT_MORE_APPS", false, [](GameSceneEventsTest& t) { return t.pageOpened(); }},
    {"expose_coins", false,
     [](GameSceneEventsTest& t) { return t.oneSlotFilled() && t.balance() == 1234 - 15; }},
    {"expose_video", false, [](GameSceneEventsTest& t) { return t.oneSlotFilled() && t.balance() == 1234; }},
    {"remove_coins", false,
     [](GameSceneEventsTest& t) { return t.anyKeyHidden() && t.balance() == 1234 - 15; }},
    {"remove_video", false, [](GameSceneEventsTest& t) { return t.anyKeyHidden() && t.balance() == 1234; }},
    {"solve_coins", false,
     [](GameSceneEventsTest& t) { return t.slotsFilled() && t.balance() == 1234 - 30; }},
    {"solve_video", false, [](GameSceneEventsTest& t) { return t.slotsFilled() && t.balance() == 1234; }},
};

INSTANTIATE_TEST_SUITE_P(Codes, GameSceneEventsTest,
                         ::testing::Combine(::testing::ValuesIn(kCodes), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<CodeCase, bool>>& info) {
                             return std::string(std::get<0>(info.param).code) +
                                    (std::get<1>(info.param) ? "_InputOn" : "_InputOff");
                         });

using GameSceneButtonsTest = GameSceneTest;

TEST_F(GameSceneButtonsTest, TheCoinBarAndTheMenuIgnoreTapsWhileADialogIsOpen)
{
    startGame(1);
    ASSERT_TRUE(tapNode("solve"));
    stepSeconds(0.45);
    HintDialog* dialog = openDialog<HintDialog>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(tapNode("nav/coins"));
    ASSERT_TRUE(tapNode("nav/menu"));
    stepSeconds(0.5);
    EXPECT_EQ(game(), runningScene());
    EXPECT_EQ(openDialog<HintDialog>(), dialog);
    EXPECT_EQ(openDialog<SideMenu>(), nullptr);
}

TEST_F(GameSceneButtonsTest, TheCoinBarSlidesToTheBankAndItsBackSlidesToTheSavedQuestion)
{
    startGame(2);
    clearSoundsPlayed();
    ASSERT_TRUE(tapNode("nav/coins"));
    EXPECT_EQ(soundsPlayed(), std::vector<std::string>{"sounds/Click.mp3"});
    stepSeconds(0.15);
    EXPECT_EQ(dynamic_cast<CoinsScene*>(runningScene()), nullptr) << "sliding in";
    stepSeconds(0.25);
    ASSERT_NE(dynamic_cast<CoinsScene*>(runningScene()), nullptr);

    ASSERT_TRUE(tapNode("nav/back"));
    stepSeconds(0.45);
    ASSERT_NE(game(), nullptr);
    EXPECT_EQ(game()->getQuestion(), 2);
    EXPECT_EQ(game()->getAnswer(), "THELIONKING");
}

TEST_F(GameSceneButtonsTest, TheMenuOpensTheSideMenuAndItsCoinBankItemSlidesToTheBank)
{
    startGame(1);
    ASSERT_TRUE(tapNode("nav/menu"));
    stepSeconds(0.5);
    ASSERT_NE(openDialog<SideMenu>(), nullptr);
    ASSERT_TRUE(tapNode(SideMenu::kCoinBankItem));
    stepSeconds(1.0);
    EXPECT_NE(dynamic_cast<CoinsScene*>(runningScene()), nullptr);
}

// Once every question is answered, the coin bank's back opens the completed scene: a game scene there would
// show no question, and its hints would charge for nothing.
TEST_F(GameSceneButtonsTest, AfterTheLastQuestionTheCoinBanksBackOpensTheCompletedScene)
{
    setSetting("pos", 20);
    runCoinsScene();
    ASSERT_TRUE(tapNode("nav/back"));
    stepSeconds(0.5);
    EXPECT_NE(dynamic_cast<GameCompletedScene*>(runningScene()), nullptr);
    stepSeconds(1.0);
    EXPECT_NE(dynamic_cast<GameCompletedScene*>(runningScene()), nullptr);
    EXPECT_EQ(coins(), 30);
}

} // namespace
} // namespace kite::test
