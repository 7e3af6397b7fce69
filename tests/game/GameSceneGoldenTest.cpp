// The game scene as the player sees it at 800 x 1280: a one-row and a two-row question with keys placed (the
// second with a gap written "^"), the wrong-answer flash, the celebration, the hint dialog, and tutorial
// steps 1, 4 and 5 with their hole through the darkening.
#include "tests/game/GameSceneSupport.h"

#include <functional>
#include <gtest/gtest.h>

namespace kite::test
{
namespace
{
struct Shot
{
    const char* golden;
    std::function<void(class GameSceneGoldenTest&)> play;
};

void PrintTo(const Shot& shot, std::ostream* out)
{
    *out << shot.golden;
}

class GameSceneGoldenTest : public GameSceneTest, public ::testing::WithParamInterface<Shot>
{
public:
    // The design screen itself, at half its size in pixels.
    int frameWidth() const override { return 400; }
    int frameHeight() const override { return 640; }

    void oneRow()
    {
        startGame(0);
        tapLetters("JAW");
        stepSeconds(0.5);
    }
    void twoRows()
    {
        startGame(2);
        tapLetters("THELI");
        stepSeconds(0.5);
    }
    void wrong()
    {
        startGame(0);
        tapLetters("JAW");
        tapKey(wrongKey());
        ASSERT_TRUE(stepUntil([this] { return !timesRaised("EVENT_CHECK_KEY_STATUS").empty(); }, 60));
        stepFrames(1);
    }
    void celebration()
    {
        startGame(0);
        tapLetters("JAWS");
        stepSeconds(1.3);
    }
    void hintDialog()
    {
        startGame(1);
        tapNode("solve");
        stepSeconds(0.5);
    }
    void tutorial(int step)
    {
        startGame(0, false);
        while (game()->getTutorialStep() < step)
        {
            tapNode("next");
            stepFrames(1);
        }
        stepFrames(1);
    }
};

TEST_P(GameSceneGoldenTest, LooksAsDrawn)
{
    GetParam().play(*this);
    EXPECT_TRUE(frameMatchesGolden(GetParam().golden, GoldenTolerance::text()));
}

INSTANTIATE_TEST_SUITE_P(
    Screens, GameSceneGoldenTest,
    ::testing::Values(Shot{"game_scene_one_row", [](GameSceneGoldenTest& t) { t.oneRow(); }},
                      Shot{"game_scene_two_rows", [](GameSceneGoldenTest& t) { t.twoRows(); }},
                      Shot{"game_scene_wrong", [](GameSceneGoldenTest& t) { t.wrong(); }},
                      Shot{"game_scene_celebration", [](GameSceneGoldenTest& t) { t.celebration(); }},
                      Shot{"game_scene_hint_dialog", [](GameSceneGoldenTest& t) { t.hintDialog(); }},
                      Shot{"game_scene_tutorial_1", [](GameSceneGoldenTest& t) { t.tutorial(1); }},
                      Shot{"game_scene_tutorial_4", [](GameSceneGoldenTest& t) { t.tutorial(4); }},
                      Shot{"game_scene_tutorial_5", [](GameSceneGoldenTest& t) { t.tutorial(5); }}),
    [](const ::testing::TestParamInfo<Shot>& info) { return std::string(info.param.golden); });
} // namespace
} // namespace kite::test
