// The game scene played with its keys: a tap moves a key into the first free slot and a second tap sends it
// home; a full row is checked once every key has landed; a wrong answer flashes red, a right one is saved at
// once and celebrated, and only "continue" reacts until its coin has landed and the next question is up.
// Solving the whole list asks for interstitials and store reviews at their places and ends in the completed
// scene.
#include "game/HintDialog.h"
#include "game/SideMenu.h"
#include "tests/game/GameSceneSupport.h"

#include <gtest/gtest.h>

namespace kite::test
{
namespace
{
const char* const kCheck = "EVENT_CHECK_KEY_STATUS";

class GameSceneKeysTest : public GameSceneTest
{
protected:
    Key* keyInSlot(ssize_t index) const
    {
        for (Key* key : game()->getKeys())
        {
            if (key->getSlot() == game()->getSlots().at(index))
            {
                return key;
            }
        }
        return nullptr;
    }

    bool wrongKeyPlaced() const
    {
        for (Key* key : game()->getKeys())
        {
            if (key->isPlaced() && game()->getAnswer().find(key->getLetter()) == std::string::npos)
            {
                return true;
            }
        }
        return false;
    }
};

TEST_F(GameSceneKeysTest, ATapMovesAKeyIntoTheFirstFreeSlotAndASecondTapSendsItHome)
{
    startGame(0);
    Key* key = keyShowing('A');
    ASSERT_NE(key, nullptr);
    const Vec2 home = key->getPosition();
    Sprite* firstSlot = game()->getSlots().at(0);

    tapKey(key);
    EXPECT_TRUE(key->isPlaced());
    EXPECT_EQ(key->getSlot(), firstSlot);
    EXPECT_EQ(slotLetters(), "A___");
    EXPECT_EQ(soundsPlayed().back(), "sounds/Letter_Add.mp3");
    stepSeconds(0.1);
    EXPECT_NE(key->getPosition(), firstSlot->getPosition()) << "still on its way at 0.1 s";
    stepSeconds(0.1 + kFrame);
    expectAt(key, firstSlot->getPosition());

    // The next key takes the next slot.
    Key* second = keyShowing('W');
    tapKey(second);
    EXPECT_EQ(slotLetters(), "AW__");

    tapKey(key);
    EXPECT_FALSE(key->isPlaced());
    EXPECT_EQ(slotLetters(), "_W__");
    EXPECT_EQ(soundsPlayed().back(), "sounds/Letter_Remove.mp3");
    stepSeconds(0.2 + kFrame);
    expectAt(key, home);
    EXPECT_EQ(Key::getKeysPlaced(), 1);
    EXPECT_TRUE(timesRaised(kCheck).empty());
}

TEST_F(GameSceneKeysTest, AFullRowRaisesTheCheckOnceSevenTenthsOfASecondAfterTheLastKeyStarted)
{
    startGame(0);
    tapLetters("JAW");
    stepSeconds(0.3);
    const double lastStarted = driver().now();
    tapKey(keyShowing('S'));
    stepSeconds(0.7 - 2 * kFrame);
    EXPECT_TRUE(timesRaised(kCheck).empty()) << "not before the last key has landed";
    stepSeconds(1.0);
    const std::vector<double> times = timesRaised(kCheck);
    ASSERT_EQ(times.size(), 1u);
    EXPECT_NEAR(times[0] - lastStarted, 0.7, 1.5 * kFrame);
}

TEST_F(GameSceneKeysTest, AWrongAnswerTurnsThePlacedLettersRedForAQuarterSecondAndLeavesThemInPlace)
{
    startGame(0);
    tapLetters("JAW");
    Key* wrong = wrongKey();
    tapKey(wrong);
    clearSoundsPlayed();
    ASSERT_TRUE(stepUntil([this] { return !timesRaised(kCheck).empty(); }, 60));
    EXPECT_EQ(soundsPlayed(), std::vector<std::string>{"sounds/Incorrect.mp3"});
    std::vector<Key*> placed;
    for (Key* key : game()->getKeys())
    {
        if (key->isPlaced())
        {
            placed.push_back(key);
        }
    }
    ASSERT_EQ(placed.size(), 4u);
    for (Key* key : placed)
    {
        EXPECT_EQ(key->getLetterLabel()->getTextColor(), Color4B(255, 0, 0, 255));
    }
    EXPECT_EQ(settings()->getIntegerForKey("pos", 0), 0);
    stepSeconds(0.25 + kFrame);
    for (Key* key : placed)
    {
        EXPECT_EQ(key->getLetterLabel()->getTextColor(), Color4B(0, 0, 0, 255));
        EXPECT_TRUE(key->isPlaced());
    }

    // Taking the wrong letter out and putting the right one in checks again, and this time it is right.
    tapKey(wrong);
    tapKey(keyShowing('S'));
    stepSeconds(0.8);
    EXPECT_EQ(timesRaised(kCheck).size(), 2u);
    EXPECT_EQ(settings()->getIntegerForKey("pos", 0), 1);
}

TEST_F(GameSceneKeysTest, ARowFilledAsADialogOpensIsCheckedOnceTheDialogHasClosed)
{
    struct Case
    {
        const char* name;
        // What opens over the game, this long after the last key was tapped.
        std::function<void()> open;
        double openAfter;
        bool right;
        // The sounds of the check, heard once the dialog has gone.
        std::vector<std::string> heardAfterClosing;
    };
    const auto menu = [this] { EXPECT_TRUE(tapNode("nav/menu")); };
    const auto hint = [this] { EXPECT_TRUE(tapNode("expose")); };
    const auto popup = [this] { deliverBridgeReport("EVENT_SHOW_MESSAGE_POPUP"); };
    const Case cases[] = {
        {"the side menu", menu, 0.3, true, {"sounds/Correct.mp3"}},
        {"a hint dialog", hint, 0.3, true, {"sounds/Correct.mp3"}},
        {"the message popup", popup, 0.1, true, {"sounds/Correct.mp3"}},
        {"the side menu over a wrong row", menu, 0.3, false, {"sounds/Incorrect.mp3"}},
        {"the side menu once the row was checked", menu, 1.0, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        startGameAt(0);
        codesRaised.clear();
        tapLetters("JAW");
        tapKey(c.right ? keyShowing('S') : wrongKey());
        stepSeconds(c.openAfter);
        c.open();
        stepSeconds(1.0);
        ASSERT_EQ(timesRaised(kCheck).size(), 1u) << "the last key landed under the dialog";
        ASSERT_NE(game()->getPopupLayer()->getChildrenCount(), 0);
        EXPECT_EQ(settings()->getIntegerForKey("pos", 0), 0) << "nothing is checked under the dialog";

        clearSoundsPlayed();
        pressBack();
        stepSeconds(0.6);
        std::vector<std::string> checkSounds;
        for (const std::string& sound : soundsPlayed())
        {
            if (sound == "sounds/Correct.mp3" || sound == "sounds/Incorrect.mp3")
            {
                checkSounds.push_back(sound);
            }
        }
        EXPECT_EQ(checkSounds, c.heardAfterClosing);
        EXPECT_EQ(settings()->getIntegerForKey("pos", 0), c.right ? 1 : 0);
        stepSeconds(0.6);
        EXPECT_EQ(findNode("continue") != nullptr, c.right) << "a right row is celebrated";
    }
}

TEST_F(GameSceneKeysTest, KeysWithTheSameLetterAreInterchangeable)
{
    startGame(19);
    ASSERT_EQ(game()->getAnswer(), "COCO");
    std::vector<Key*> cs;
    for (Key* key : game()->getKeys())
    {
        if (key->getLetter() == "C")
        {
            cs.push_back(key);
        }
    }
    ASSERT_GE(cs.size(), 2u);
    // The later C first, then an O, the earlier C, and the other O.
    tapKey(cs[1]);
    tapLetters("O");
    tapKey(cs[0]);
    tapLetters("O");
    ASSERT_TRUE(stepUntil([this] { return !timesRaised(kCheck).empty(); }, 60));
    EXPECT_EQ(settings()->getIntegerForKey("pos", 0), 20);
}

TEST_F(GameSceneKeysTest, ARightAnswerIsStoredAtOnceAndOnlyContinueReactsDuringTheCelebration)
{
    startGame(0);
    // Filled in another order: a letter taken out and put back takes its free slot again.
    tapLetters("JAWS");
    tapKey(keyInSlot(1));
    stepFrames(1);
    tapLetters("A");
    EXPECT_EQ(slotLetters(), "JAWS");
    clearSoundsPlayed();
    ASSERT_TRUE(stepUntil([this] { return !timesRaised(kCheck).empty(); }, 60));
    EXPECT_EQ(settings()->getIntegerForKey("pos", 0), 1) << "the progress is stored before the celebration";
    EXPECT_EQ(soundsPlayed(), std::vector<std::string>{"sounds/Correct.mp3"});
    EXPECT_FALSE(game()->isInputEnabled());
    stepSeconds(0.6);
    ASSERT_EQ(game()->getCelebration().size(), 4);
    EXPECT_EQ(countOf("trackAnalyticsEvent"), 1u);

    // Keys, hint buttons, the coin bar and the menu do nothing now.
    clearSoundsPlayed();
    const std::string before = slotLetters();
    for (Key* key : game()->getKeys())
    {
        if (key->isPlaced())
        {
            tapKey(key);
            break;
        }
    }
    ASSERT_TRUE(tapNode("expose"));
    ASSERT_TRUE(tapNode("nav/coins"));
    ASSERT_TRUE(tapNode("nav/menu"));
    stepSeconds(0.5);
    EXPECT_EQ(slotLetters(), before);
    EXPECT_EQ(game(), runningScene());
    EXPECT_EQ(game()->getPopupLayer()->getChildrenCount(), 0u);
    EXPECT_TRUE(soundsPlayed().empty());
    EXPECT_EQ(coins(), 30);

    ASSERT_TRUE(tapNode("continue"));
    EXPECT_EQ(soundsPlayed().back(), "sounds/CoinFly.mp3");
    EXPECT_TRUE(game()->getCelebration().empty());
    stepSeconds(0.45 - 2 * kFrame);
    EXPECT_EQ(coins(), 30) << "the coin is still flying";
    EXPECT_EQ(game()->getAnswer(), "JAWS");
    stepSeconds(3 * kFrame);
    EXPECT_EQ(coins(), 31);
    EXPECT_EQ(game()->getNavBar().coinsLabel->getString(), "31");
    EXPECT_EQ(game()->getQuestion(), 1);
    EXPECT_EQ(game()->getAnswer(), "STARWARS");
    EXPECT_EQ(slotLetters(), "________");
    EXPECT_TRUE(game()->isInputEnabled());
    // No coin is left behind on the scene.
    for (Node* child : game()->getBackground()->getChildren())
    {
        EXPECT_EQ(dynamic_cast<Sprite*>(child), nullptr);
    }
    // Every key is home, upright and shows a letter again.
    for (Key* key : game()->getKeys())
    {
        expectAt(key, key->getHomePosition());
        EXPECT_EQ(key->getScaleY(), 1.0f);
    }
}

TEST_F(GameSceneKeysTest, ATapOnAFreeKeyWithEverySlotTakenDoesNothing)
{
    startGame(3);
    tapLetters("UP");
    clearSoundsPlayed();
    Key* extra = wrongKey();
    tapKey(extra);
    EXPECT_FALSE(extra->isPlaced());
    EXPECT_TRUE(soundsPlayed().empty());
    EXPECT_EQ(Key::getKeysPlaced(), 2);
}

// A key tapped twice within its 0.2 s move, and one sent home by quick solve while it moves, ends at home
// and stays there; the keys that land later still raise the check.
TEST_F(GameSceneKeysTest, AKeyTappedAgainDuringItsMoveEndsAtHomeAndTheCheckStillFires)
{
    startGame(0);
    Key* key = keyShowing('J');
    tapKey(key);
    stepFrames(3);
    tapKey(key);
    EXPECT_FALSE(key->isPlaced());
    EXPECT_EQ(Key::getKeysMoving(), 0);
    stepSeconds(1.0);
    expectAt(key, key->getHomePosition());

    tapLetters("JAWS");
    ASSERT_TRUE(stepUntil([this] { return !timesRaised(kCheck).empty(); }, 60));
    EXPECT_EQ(timesRaised(kCheck).size(), 1u);
    stepSeconds(0.6);
    ASSERT_TRUE(tapNode("continue"));
    stepSeconds(0.5);
    ASSERT_EQ(game()->getQuestion(), 1);
    for (Key* each : game()->getKeys())
    {
        expectAt(each, each->getHomePosition());
    }
}

TEST_F(GameSceneKeysTest, AKeySentHomeByQuickSolveBeforeItsMoveEndedStaysHomeAndTheRowIsChecked)
{
    startGame(0);
    // A wrong key still settling in the first slot when quick solve, paid with coins, runs 0.4 s after the
    // dialog began to close.
    Key* wrong = wrongKey();
    const double tapped = driver().now();
    tapKey(wrong);
    stepFrames(1);
    ASSERT_TRUE(tapNode("solve"));
    stepSeconds(0.1);
    ASSERT_TRUE(tapNode("coin"));
    ASSERT_TRUE(stepUntil([wrong] { return !wrong->isPlaced(); }, 40));
    EXPECT_LT(driver().now() - tapped, 0.7) << "quick solve ran before the wrong key's move had ended";
    EXPECT_FALSE(wrong->isMoving());
    ASSERT_TRUE(stepUntil([this] { return !timesRaised(kCheck).empty(); }, 90));
    EXPECT_EQ(timesRaised(kCheck).size(), 1u);
    EXPECT_EQ(slotLetters(), "JAWS");
    expectAt(wrong, wrong->getHomePosition());
    stepSeconds(0.6);
    ASSERT_TRUE(tapNode("continue"));
    stepSeconds(0.5);
    expectAt(wrong, wrong->getHomePosition());
    EXPECT_EQ(coins(), 1);
}

TEST_F(GameSceneKeysTest, SolvingTheListAsksForInterstitialsAndReviewsAtTheirPlacesAndEndsInTheCompletedScene)
{
    startGame(0);
    std::vector<int> interstitialsAfter;
    std::vector<int> reviewsAfter;
    for (int index = 0; index < 20; ++index)
    {
        SCOPED_TRACE(index);
        ASSERT_EQ(game()->getQuestion(), index);
        const size_t interstitials = countOf("showInterstitialAd");
        const size_t reviews = countOf("rateApp");
        solveQuestion();
        if (countOf("showInterstitialAd") > interstitials)
        {
            interstitialsAfter.push_back(index);
        }
        if (countOf("rateApp") > reviews)
        {
            reviewsAfter.push_back(index);
            EXPECT_EQ(callsNamed("rateApp").back().arguments, std::vector<std::string>{"QuestionStarted"});
        }
        if (HasFatalFailure())
        {
            return;
        }
    }
    EXPECT_EQ(interstitialsAfter, (std::vector<int>{4, 9, 14, 19}));
    EXPECT_EQ(reviewsAfter, (std::vector<int>{15, 16, 17, 18}));
    EXPECT_EQ(coins(), 50);
    stepSeconds(0.5);
    EXPECT_NE(dynamic_cast<GameCompletedScene*>(runningScene()), nullptr);
}
} // namespace
} // namespace kite::test
