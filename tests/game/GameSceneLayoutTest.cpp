// The game scene's layout read from its nodes: the navigation bar and the question area on a 16:9, a 4:3
// and a tall screen; the pictures by their number; the answer rows (one, two, and gaps written "^"); the
// keys and their letters; the level display. Questions outside the list's limits (no pictures, more than
// six, more letters than keys, letters all in the answer, an entry that is not a question) show what they
// can and charge nothing for what cannot be done.
#include "game/HintDialog.h"
#include "game/YLabel.h"
#include "kite/scene/sprites/ProgressTimer.h"
#include "tests/game/GameSceneSupport.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

namespace kite::test
{
namespace
{
// One screen and the layout expected on it. The frame sizes are pixels, while the rest is in scene
// units 800 wide, so a 400 x 711 frame gives a height of 711 * 800 / 400 = 1422.
struct Screen
{
    int frameWidth;
    int frameHeight;
    float height;
    float navHeight;
    // Measured inside the bar, from its bottom edge, while skipY and areaCentreY are measured up
    // the whole screen.
    float itemY;
    float areaHeight;
    float areaScale;
    float areaCentreY;
    float skipY;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Screen. Without it a failing case would be named by the raw bytes of the struct.
void PrintTo(const Screen& screen, std::ostream* out)
{
    *out << screen.height;
}

class GameSceneScreenTest : public GameSceneTest, public ::testing::WithParamInterface<Screen>
{
protected:
    int frameWidth() const override { return GetParam().frameWidth; }
    int frameHeight() const override { return GetParam().frameHeight; }
};

// Position 0 is started with the tutorial unseen because the "skip" node read further down belongs
// to the tutorial.
TEST_P(GameSceneScreenTest, TheBarAndTheQuestionAreaFitTheScreen)
{
    const Screen& screen = GetParam();
    GameScene* scene = startGame(0, false);
    // Every other expected number follows from this height, so a mismatch ends the test here
    // instead of failing each line after it.
    ASSERT_NEAR(visibleSize().height, screen.height, 0.01f);
    Node* bar = findNode("nav");
    ASSERT_NE(bar, nullptr);
    EXPECT_NEAR(bar->getContentSize().height, screen.navHeight, 0.01f);
    EXPECT_NEAR(bar->getPositionY(), screen.height, 0.01f);
    for (const char* item : {"nav/coins", "nav/menu"})
    {
        EXPECT_NEAR(findNode(item)->getPositionY(), screen.itemY, 0.01f) << item;
    }
    LayerColor* area = scene->getQuestionArea();
    EXPECT_NEAR(area->getContentSize().height, screen.areaHeight, 0.01f);
    EXPECT_NEAR(area->getScale(), screen.areaScale, 0.0001f);
    EXPECT_NEAR(area->getPositionY(), screen.areaCentreY, 0.01f);
    EXPECT_FLOAT_EQ(area->getPositionX(), 400.0f);
    EXPECT_NEAR(findNode("skip")->getPositionY(), screen.skipY, 0.01f);

    // The places inside the area are shares of its own height before scaling. On the 4:3 screen
    // the pictures are expected at 930 * 0.75 = 697.5, although the area is drawn at about 0.85 of
    // its size.
    const float h = screen.areaHeight;
    EXPECT_NEAR(scene->getEmojiHolder()->getPositionY(), h * 0.75f, 0.01f);
    const float hintX[] = {145.0f, 400.0f, 655.0f};
    for (ssize_t i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(scene->getHintButtons().at(i)->getPositionX(), hintX[i], 0.001f);
        EXPECT_NEAR(scene->getHintButtons().at(i)->getPositionY(), h * 0.275f, 0.01f);
    }
    EXPECT_NEAR(scene->getKeyRowY(), h * 0.11f, 0.01f);
    EXPECT_NEAR(scene->getAnswerRowY(), h * 0.44f, 0.01f);
}

// At 1422 the bar takes a tenth (142.2) with its items at half of that (71.1), the area's centre
// is at 0.51 * 1422 = 725.22 and "skip" at 0.95 * 1422 = 1350.9. The tall screen uses other
// shares: 0.5 * 1733 = 866.5 for the centre and 0.9 * 1733 = 1559.7 for "skip".
INSTANTIATE_TEST_SUITE_P(Screens, GameSceneScreenTest,
                         ::testing::Values(
                             // 16:9: the area grows by 80 % of what is above 930.
                             Screen{400, 711, 1422.0f, 142.2f, 71.1f, 1028.96f, 1.0f, 725.22f, 1350.9f},
                             // 4:3: the area keeps 930 and scales down.
                             Screen{800, 1067, 1067.0f, 106.7f, 53.35f, 930.0f, 0.850161f, 544.17f, 1013.65f},
                             // Tall: a 12 % bar with its items at a third, the area at its upper limit.
                             Screen{800, 1733, 1733.0f, 207.96f, 68.6268f, 1150.0f, 1.0f, 866.5f, 1559.7f}));

using GameSceneLayoutTest = GameSceneTest;

TEST_F(GameSceneLayoutTest, PicturesAreSpacedAndScaledByTheirNumberAndAMissingOneLeavesItsPlaceEmpty)
{
    struct Case
    {
        int question;
        // The pictures the question lists, including one that cannot be shown. Scale and spacing
        // go by this number, not by how many appear.
        int count;
        float scale;
        float spacing;
        // Indices of the pictures that appear, in child order. For question 5 the middle one of
        // three is absent, so the holder has two children.
        std::vector<int> shown;
    };
    const Case cases[] = {{3, 1, 2.5f, 0.0f, {0}},
                          {0, 2, 2.0f, 220.0f, {0, 1}},
                          {5, 3, 1.8f, 200.0f, {0, 2}},
                          {7, 4, 1.6f, 145.0f, {0, 1, 2, 3}},
                          {8, 5, 1.3f, 120.0f, {0, 1, 2, 3, 4}},
                          {6, 6, 1.2f, 105.0f, {0, 1, 2, 3, 4, 5}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.question);
        GameScene* scene = startGameAt(c.question);
        Sprite* holder = scene->getEmojiHolder();
        const float centre = holder->getContentSize().width / 2.0f;
        // Asserted, not just expected, because the loop below indexes the children by k.
        ASSERT_EQ(holder->getChildrenCount(), c.shown.size());
        for (size_t k = 0; k < c.shown.size(); ++k)
        {
            Node* picture = holder->getChildren().at(static_cast<ssize_t>(k));
            // The pictures are centred as a group around the holder's middle. Three pictures 200
            // apart give (0 - 1) * 200 = -200 and (2 - 1) * 200 = 200, so the outer two keep their
            // places when the middle one is missing.
            const float offset =
                (static_cast<float>(c.shown[k]) - static_cast<float>(c.count - 1) / 2.0f) * c.spacing;
            EXPECT_NEAR(picture->getPositionX(), centre + offset, 0.01f) << k;
            EXPECT_NEAR(picture->getPositionY(), holder->getContentSize().height / 2.0f, 0.01f);
            EXPECT_FLOAT_EQ(picture->getScale(), c.scale);
        }
    }
}

TEST_F(GameSceneLayoutTest, AnswerRowsAreCentredWithOneSlotPerLetterAndGapsForCarets)
{
    struct Case
    {
        int question;
        std::string answer;
        // The places of each row, "^" for a gap.
        std::vector<std::string> rows;
    };
    const Case cases[] = {{0, "JAWS", {"JAWS"}},
                          {1, "STARWARS", {"STAR", "WARS"}},
                          {2, "THELIONKING", {"THE", "LION^KING"}},
                          {7, "GONEWITHTHEWIND", {"GONE^WITH^THE^WIND"}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.question);
        GameScene* scene = startGameAt(c.question);
        EXPECT_EQ(scene->getAnswer(), c.answer);
        const float middle = scene->getAnswerRowY();
        std::vector<Vec2> expected;
        for (size_t r = 0; r < c.rows.size(); ++r)
        {
            const std::string& row = c.rows[r];
            // A single row sits on the middle line; two rows go 52 above and 52 below it, the
            // first on top.
            const float y = c.rows.size() == 1 ? middle : (r == 0 ? middle + 52.0f : middle - 52.0f);
            // 438.33 is the centre 400 plus half a step of 76.66. For "JAWS" the first slot is at
            // 438.33 - 153.32 = 285.01 and the last at 514.99, which are equally far from 400.
            const float x0 = 438.33f - static_cast<float>(row.size()) * 76.66f / 2.0f;
            for (size_t i = 0; i < row.size(); ++i)
            {
                // A caret uses up a column but gets no slot. In "LION^KING" the K stands in column
                // 5, and the row is centred over nine columns with eight slots.
                if (row[i] != '^')
                {
                    expected.emplace_back(x0 + static_cast<float>(i) * 76.66f, y);
                }
            }
        }
        ASSERT_EQ(scene->getSlots().size(), static_cast<ssize_t>(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i)
        {
            expectAt(scene->getSlots().at(static_cast<ssize_t>(i)), expected[i]);
            // A slot's name holds the letter placed in it, so an empty name means the slot is
            // free.
            EXPECT_TRUE(scene->getSlots().at(static_cast<ssize_t>(i))->getName().empty());
        }
        // Gaps are not counted: the row of 18 places in the last case needs 15 letters.
        EXPECT_EQ(Key::getLettersNeeded(), static_cast<int>(c.answer.size()));

        // The keys hold the answer's letters and random fillers, at their places in two rows of ten.
        std::map<std::string, int> letters;
        for (ssize_t i = 0; i < scene->getKeys().size(); ++i)
        {
            Key* key = scene->getKeys().at(i);
            const float row = i < 10 ? 52.0f : -52.0f;
            // Keys 0 to 9 form the upper row and 10 to 19 the lower. Columns run from x = 55 to 55
            // + 9 * 76.66 = 744.94.
            expectAt(key, Vec2(55.0f + static_cast<float>(i % 10) * 76.66f, scene->getKeyRowY() + row));
            ASSERT_EQ(key->getLetter().size(), 1u);
            EXPECT_TRUE(key->getLetter()[0] >= 'A' && key->getLetter()[0] <= 'Z');
            ++letters[key->getLetter()];
        }
        EXPECT_EQ(scene->getKeys().size(), 20);
        for (char letter : c.answer)
        {
            // Counting down after each comparison makes a repeated letter need its own key:
            // "STARWARS" passes only with at least two keys each for S, A and R.
            EXPECT_GT(letters[std::string(1, letter)]--, 0) << letter;
        }
    }
}

TEST_F(GameSceneLayoutTest, TheLevelShowsTenQuestionsALevelAndTheBarRunsToThePositionsShare)
{
    // The level is position / 10 + 1 and the share is (position % 10) * 10 + 9, so position 13
    // gives level 2 and 39 %.
    for (const auto& [position, level, percent] : std::vector<std::tuple<int, const char*, float>>{
             {0, "1", 9.0f}, {9, "1", 99.0f}, {10, "2", 9.0f}, {13, "2", 39.0f}})
    {
        SCOPED_TRACE(position);
        GameScene* scene = startGameAt(position);
        EXPECT_EQ(scene->getNavBar().levelLabel->getString(), level);
        // The label is read at once, but the bar moves to its value over time and is read only
        // after this wait.
        stepSeconds(0.35);
        EXPECT_NEAR(scene->getNavBar().levelBar->getPercentage(), percent, 0.01f);
    }
}

// A list of questions outside the limits, first on the search paths in place of the fixture list.
class GameSceneLimitsTest : public GameSceneTest
{
protected:
    std::string fixtureFolder() const override { return _list.path(); }

    void SetUp() override
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the base SetUp runs with the folder. An entry's index in the list is
        // the position the tests start at.
        std::ofstream(_list.path() + "/levels.json") << R"([
  {"answer": "ROCKY", "images": ["1f94a.png", "1f3c6.png", "1f981.png", "1f451.png", "1f388.png", "1f697.png", "1f3ce.png"]},
  {"answer": "UP", "images": []},
  {"answer": "ABCDEFGHIJKLMNOPQRSTUV", "images": ["1f388.png"]},
  {"answer": "ABCDEFGHIJ KLMNOPQRST", "images": ["1f388.png"]},
  "not a question",
  {"answer": "UP", "images": ["1f388.png"]}
])";
        GameSceneTest::SetUp();
    }

    // Built together with the fixture, before SetUp runs, so its path is ready when
    // fixtureFolder() is asked for it.
    TempDirectory _list;
};

TEST_F(GameSceneLimitsTest, SevenPicturesShowTheFirstSixAndNoneShowNothing)
{
    // The seventh picture is dropped and the rest take the scale for six, 1.2.
    GameScene* scene = startGame(0);
    EXPECT_EQ(scene->getEmojiHolder()->getChildrenCount(), 6u);
    for (Node* picture : scene->getEmojiHolder()->getChildren())
    {
        EXPECT_FLOAT_EQ(picture->getScale(), 1.2f);
    }
    scene = startGameAt(1);
    EXPECT_EQ(scene->getEmojiHolder()->getChildrenCount(), 0u);
    EXPECT_EQ(scene->getSlots().size(), 2);
}

TEST_F(GameSceneLimitsTest, MoreLettersThanKeysDealsTwentyOfThemAndNothingBreaks)
{
    // The answer has 22 different letters, A to V, for 20 keys.
    GameScene* scene = startGame(2);
    EXPECT_EQ(scene->getSlots().size(), 22);
    std::string dealt;
    for (Key* key : scene->getKeys())
    {
        dealt += key->getLetter();
    }
    // Sorting brings equal letters side by side, since adjacent_find compares only neighbours. No
    // pair means no letter was dealt twice.
    std::sort(dealt.begin(), dealt.end());
    EXPECT_EQ(std::adjacent_find(dealt.begin(), dealt.end()), dealt.end())
        << "twenty of the answer's letters";
    // Every key in a slot: the row is never full, so nothing is checked.
    for (Key* key : scene->getKeys())
    {
        tapKey(key);
    }
    // Gives the last keys time to land and a check time to be raised; without the wait, finding
    // none would prove nothing.
    stepSeconds(1.0);
    EXPECT_EQ(Key::getKeysPlaced(), 20);
    EXPECT_TRUE(timesRaised("EVENT_CHECK_KEY_STATUS").empty());
}

TEST_F(GameSceneLimitsTest, RemovingWhenEveryKeyIsInTheAnswerHidesNothingSpendsNothingAndStaysAvailable)
{
    // This answer has exactly 20 letters, one for each key, which leaves no filler key to remove.
    GameScene* scene = startGame(3);
    ASSERT_TRUE(tapNode("remove"));
    stepSeconds(0.45);
    ASSERT_TRUE(tapNode("coin"));
    stepSeconds(0.5);
    EXPECT_EQ(coins(), 30);
    EXPECT_FALSE(scene->isRemoveUsed());
    // Full opacity shows that the hint's button was not dimmed as used.
    EXPECT_EQ(scene->getHintButtons().at(1)->getOpacity(), 255);
    // A second tap has to open the dialog again, which shows that the hint can still be chosen.
    ASSERT_TRUE(tapNode("remove"));
    stepSeconds(0.45);
    EXPECT_NE(openDialog<HintDialog>(), nullptr);
}

TEST_F(GameSceneLimitsTest, AnEntryThatIsNoQuestionShowsNoSlotsAndItsHintsChargeNothing)
{
    GameScene* scene = startGame(4);
    EXPECT_EQ(scene->getSlots().size(), 0);
    EXPECT_TRUE(scene->getAnswer().empty());
    // Each hint is taken through its dialog to the coin button, and the balance is read after
    // every one, so a charge is traced to the hint that made it.
    for (const char* hint : {"expose", "remove", "solve"})
    {
        SCOPED_TRACE(hint);
        ASSERT_TRUE(tapNode(hint));
        stepSeconds(0.45);
        ASSERT_TRUE(tapNode("coin"));
        stepSeconds(0.5);
        EXPECT_EQ(coins(), 30);
    }
}
} // namespace
} // namespace kite::test
