// The demo of colour and gradient pages: its timeline of slides and a half-way frame; and the program
// itself, run headless, capturing the game's splash as the launch tests draw it.
#include "app/DemoScene.h"
#include "kite/director/Director.h"
#include "kite/scene/TransitionScene.h"
#include "tests/support/DirectorDriver.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kite
{
namespace
{
// The program's headless screen: 400 x 640 points at scale 1 showing the 800 x 1280 design.
class DemoSceneTest : public test::DirectorGLTest
{
protected:
    int frameWidth() const override { return 400; }
    int frameHeight() const override { return 640; }
    float viewFrameWidth() const override { return 400.0f; }
    float viewFrameHeight() const override { return 640.0f; }

    Director* director() const { return Director::getInstance(); }
};

// Frame 1 shows the first page; its slide begins 2 s of frames later and is half-way 15 frames after.
constexpr int kHalfWayFrame = 136;

TEST_F(DemoSceneTest, PagesSlideInFromTheRightAndTheLeftInTurnEveryTwoSeconds)
{
    director()->runWithScene(DemoScene::create(0));
    driver().step();
    auto* first = dynamic_cast<DemoScene*>(director()->getRunningScene());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getPage(), 0);

    // 2 s of frames, then the tick that asks for the next page and the switch to its slide.
    ASSERT_TRUE(driver().stepUntil(
        [&] { return dynamic_cast<TransitionSlideInR*>(director()->getRunningScene()) != nullptr; }, 125));
    EXPECT_NEAR(driver().now(), 2.0 + 2.0 / 60.0, 1.5 / 60.0);
    auto* slide = static_cast<TransitionScene*>(director()->getRunningScene());
    EXPECT_EQ(static_cast<DemoScene*>(slide->getInScene())->getPage(), 1);

    ASSERT_TRUE(
        driver().stepUntil([&] { return dynamic_cast<DemoScene*>(director()->getRunningScene()); }, 40));
    EXPECT_EQ(static_cast<DemoScene*>(director()->getRunningScene())->getPage(), 1);

    ASSERT_TRUE(driver().stepUntil(
        [&] { return dynamic_cast<TransitionSlideInL*>(director()->getRunningScene()) != nullptr; }, 125));
    ASSERT_TRUE(
        driver().stepUntil([&] { return dynamic_cast<DemoScene*>(director()->getRunningScene()); }, 40));
    EXPECT_EQ(static_cast<DemoScene*>(director()->getRunningScene())->getPage(), 2);
}

TEST_F(DemoSceneTest, HalfWayThroughTheFirstSlideBothPagesShow)
{
    director()->runWithScene(DemoScene::create(0));
    driver().step(kHalfWayFrame);
    EXPECT_TRUE(frameMatchesGolden("demo_half_way_first_slide"));
}

// The program starts at the game's splash: run headless for 31 frames (the first, then half a second),
// it writes the frame the launch tests draw in-process at that moment.
TEST(ProgramTest, RunHeadlessCapturesTheSplashAsDrawnInProcess)
{
    test::TempDirectory folder;
    const std::string capture = folder / "capture.png";
    const std::string command = std::string("'") + KITE_PROGRAM + "' --headless --frames 31 --data-dir '" +
                                folder.path() + "' --capture '" + capture + "' > '" +
                                (folder / "output.txt") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << test::readFile(folder / "output.txt");
    test::RGBAImage image;
    std::string error;
    ASSERT_TRUE(test::readPng(capture, image, &error)) << error;
    EXPECT_TRUE(test::matchesGolden(image, "launch_splash_early", test::GoldenTolerance::text()));
}
} // namespace
} // namespace kite
