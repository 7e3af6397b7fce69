// The program run headless: a first launch shows the game at question 0 under its tutorial once the
// splash has gone (2 s), so the banner is not asked for yet and the tutorial's skip button is on the frame
// it captures.
#include "tests/support/GLTestHarness.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kite
{
namespace
{
TEST(ProgramTest, AFirstLaunchShowsTheTutorialOverTheFirstQuestion)
{
    test::TempDirectory folder;
    const std::string capture = folder / "capture.png";
    const std::string command = std::string("'") + KITE_PROGRAM + "' --headless --frames 200 --data-dir '" +
                                folder.path() + "' --capture '" + capture + "' > '" +
                                (folder / "output.txt") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << test::readFile(folder / "output.txt");
    EXPECT_NE(test::readFile(folder / "output.txt").find("presented 200 frames headless"), std::string::npos);
    const std::string calls = test::readFile(folder / "services/events.jsonl");
    EXPECT_EQ(calls.find("showBannerAd"), std::string::npos) << calls;

    test::RGBAImage image;
    std::string error;
    ASSERT_TRUE(test::readPng(capture, image, &error)) << error;
    ASSERT_EQ(image.width, 400);
    // The skip button's white face, at (650, 0.95 H) of the 800-unit design, over the darkened screen.
    const float scale = static_cast<float>(image.width) / 800.0f;
    const int x = static_cast<int>(650.0f * scale) - 20;
    const int y = static_cast<int>(image.height - 0.95f * (image.height / scale) * scale);
    const uint8_t* pixel = &image.pixels[static_cast<size_t>((y * image.width + x) * 4)];
    EXPECT_GT(pixel[0], 200);
    EXPECT_GT(pixel[1], 200);
    EXPECT_GT(pixel[2], 200);
}
} // namespace
} // namespace kite
