// The program run headless: it starts at the splash, drawn as the launch tests draw it in-process; past the
// splash a first launch shows the game at question 0 under its tutorial, so the banner is not asked for
// yet and the tutorial's skip button is on the frame it captures. Run long, its memory stays where a short
// run leaves it.
#include "tests/support/GLTestHarness.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kite
{
namespace
{
// The peak resident memory in KB of the program run headless for `frames` frames with its data in
// `folder` (its output in output.txt there); -1 when it did not exit cleanly.
long peakResidentKilobytes(const test::TempDirectory& folder, int frames)
{
    const std::string count = std::to_string(frames);
    const std::string data = folder.path();
    const std::string output = folder / "output.txt";
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable)
    {
        if (std::string(*variable).rfind("ASAN_OPTIONS=", 0) != 0)
        {
            environment.emplace_back(*variable);
        }
    }
    // The sanitizer's quarantine keeps freed memory until it holds 256 MB, which would read as growth.
    const char* options = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (options != nullptr ? options : "") +
                          ":quarantine_size_mb=0");
    std::vector<char*> envp;
    for (std::string& variable : environment)
    {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    const char* argv[] = {KITE_PROGRAM, "--headless", "--frames", count.c_str(),
                          "--data-dir", data.c_str(), nullptr};
    const pid_t child = fork();
    if (child == 0)
    {
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        execve(KITE_PROGRAM, const_cast<char* const*>(argv), envp.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
    {
        return -1;
    }
    return usage.ru_maxrss;
}

TEST(ProgramTest, RunHeadlessCapturesTheSplashAsDrawnInProcess)
{
    test::TempDirectory folder;
    const std::string capture = folder / "capture.png";
    // The first frame, then half a second.
    const std::string command = std::string("'") + KITE_PROGRAM + "' --headless --frames 31 --data-dir '" +
                                folder.path() + "' --capture '" + capture + "' > '" + (folder / "output.txt") +
                                "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << test::readFile(folder / "output.txt");
    test::RGBAImage image;
    std::string error;
    ASSERT_TRUE(test::readPng(capture, image, &error)) << error;
    EXPECT_TRUE(test::matchesGolden(image, "launch_splash_early", test::GoldenTolerance::text()));
}

TEST(ProgramTest, AFirstLaunchShowsTheTutorialOverTheFirstQuestion)
{
    test::TempDirectory folder;
    const std::string capture = folder / "capture.png";
    // The splash's 2 s, then half a second of the game.
    const std::string command = std::string("'") + KITE_PROGRAM + "' --headless --frames 160 --data-dir '" +
                                folder.path() + "' --capture '" + capture + "' > '" +
                                (folder / "output.txt") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << test::readFile(folder / "output.txt");
    EXPECT_NE(test::readFile(folder / "output.txt").find("presented 160 frames headless"), std::string::npos);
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

TEST(ProgramTest, HeadlessMemoryAfterAThousandMoreFramesStaysWhereItWas)
{
    // Past the splash's 2 s, so the game's scene and pictures are in both runs.
    test::TempDirectory shortRun;
    const long afterShortRun = peakResidentKilobytes(shortRun, 160);
    ASSERT_GT(afterShortRun, 0) << test::readFile(shortRun / "output.txt");
    test::TempDirectory longRun;
    const long afterLongRun = peakResidentKilobytes(longRun, 1200);
    ASSERT_GT(afterLongRun, 0) << test::readFile(longRun / "output.txt");
    EXPECT_LT(afterLongRun, afterShortRun + 32 * 1024)
        << "peak resident KB after 160 frames " << afterShortRun << ", after 1200 " << afterLongRun;
}
} // namespace
} // namespace kite
