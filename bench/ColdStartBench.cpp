// Cold start: from spawning the program to its exit after the first presented frame (--frames 1), which is
// the splash, headless and in the desktop window (when an X display is there), with Mesa's shader cache
// cold (an empty folder) and warm (a folder an earlier run filled). Goal: under 0.5 s. Then the loading step
// behind the splash: the time it holds the main thread (images and sheets decoded, sounds only queued).
// A run counts only when the program exits cleanly and says it presented its frame (in the window when
// the window was asked for).
#include "bench/HeadlessFrame.h"
#include "game/LevelHelper.h"
#include "game/StartScene.h"
#include "game/YGame.h"
#include "kite/audio/AudioEngine.h"
#include "kite/core/files/FileUtils.h"
#include "kite/core/files/UserDefault.h"
#include "kite/renderer/textures/TextureCache.h"
#include "kite/scene/sprites/SpriteFrameCache.h"
#include "oskit/foundation/NSFileManager.h"
#include "oskit/openal/OpenALDevice.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace
{
// What the program printed in `cacheDir`'s run.
std::string outputOf(const std::string& cacheDir)
{
    std::ifstream file(cacheDir + "/output.txt");
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Empty when the run ended cleanly (`status` from waitpid) after presenting a frame, else what went wrong.
std::string checkRun(bool headless, int status, const std::string& output)
{
    if (WIFSIGNALED(status))
    {
        return "the program was ended by signal " + std::to_string(WTERMSIG(status));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        return "the program exited with status " + std::to_string(WEXITSTATUS(status));
    }
    const std::string presented =
        headless ? "Kite: presented 1 frames headless." : "Kite: presented 1 frames in the window.";
    if (output.find(presented) == std::string::npos)
    {
        return "the program presented no frame" + std::string(headless ? "" : " in its window") + ": " +
               output.substr(0, 120);
    }
    return {};
}

// The seconds from spawning the program to its exit; -1 with `error` set when it did not start, or did
// not present its frame and exit cleanly.
double runProgram(bool headless, const std::string& cacheDir, std::string& error)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        if (std::string(*e).rfind("MESA_SHADER_CACHE", 0) != 0)
        {
            env.emplace_back(*e);
        }
    }
    env.push_back("MESA_SHADER_CACHE_DIR=" + cacheDir);
    env.push_back("KITE_DATA_DIR=" + cacheDir + "/data");
    std::vector<char*> envp;
    for (auto& e : env)
    {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = {KITE_PROGRAM, "--frames", "1"};
    if (headless)
    {
        args.push_back("--headless");
    }
    std::vector<char*> argv;
    for (auto& a : args)
    {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = cacheDir + "/output.txt";
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, KITE_PROGRAM, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
    {
        error = "cannot start the program";
        return -1;
    }
    int status = 0;
    const pid_t ended = waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    error = ended == pid ? checkRun(headless, status, outputOf(cacheDir)) : "lost the program";
    return error.empty() ? seconds : -1;
}

void BM_ColdStart(benchmark::State& state)
{
    const bool headless = state.range(0) == 1;
    const bool warm = state.range(1) == 1;
    if (!headless && std::getenv("DISPLAY") == nullptr)
    {
        state.SkipWithError("no X display for the desktop window");
        return;
    }
    const std::string base = std::filesystem::temp_directory_path() / "kite-coldstart";
    int run = 0;
    std::string error;
    if (warm)
    {
        std::filesystem::create_directories(base + "/warm");
        if (runProgram(headless, base + "/warm", error) < 0)
        {
            std::filesystem::remove_all(base);
            state.SkipWithError(("filling the cache: " + error).c_str());
            return;
        }
    }
    for (auto _ : state)
    {
        const std::string dir = warm ? base + "/warm" : base + "/cold" + std::to_string(run++);
        std::filesystem::remove_all(warm ? std::string() : dir);
        std::filesystem::create_directories(dir);
        const double seconds = runProgram(headless, dir, error);
        if (seconds < 0)
        {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(seconds);
    }
    std::filesystem::remove_all(base);
    state.SetLabel(std::string(headless ? "headless" : "desktop") + (warm ? ", warm cache" : ", cold cache"));
}
BENCHMARK(BM_ColdStart)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The start scene's loading step on the main thread, each time with empty caches (a first launch's work:
// cohort, reports, schedule, 18 images, 4 sheets, 14 sounds queued for the decoders).
void BM_LoadingStep(benchmark::State& state)
{
    const std::string data = std::filesystem::temp_directory_path() / "kite-loadingstep";
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    oskit::setDataDirectory(data);
    oskit::OpenALOutput::select(oskit::AudioOutput::PumpedLoopback);
    kite::bench::HeadlessDirector headless;
    kite::Director* director = headless.director();
    director->setContentScaleFactor(2.0f);
    kite::FileUtils::getInstance()->setSearchPaths({"sprite_frames", "textures"});
    for (auto _ : state)
    {
        kite::UserDefault::getInstance()->setIntegerForKey("cohortNumber", 0);
        director->getTextureCache()->removeAllTextures();
        kite::SpriteFrameCache::getInstance()->clearFrames();
        kite::experimental::AudioEngine::shutdown();
        StartScene::resetLoadingStartedForTests();
        StartScene* scene = StartScene::create();
        if (director->getRunningScene() == nullptr)
        {
            director->runWithScene(scene);
        }
        else
        {
            director->replaceScene(scene);
        }
        director->mainLoopWithDelta(1.0f / 60.0f);
        const auto start = std::chrono::steady_clock::now();
        scene->finishLoading(0.0f);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        director->mainLoopWithDelta(1.0f / 60.0f);
    }
    // The folder stays: the settings are saved once more as the process ends.
    kite::experimental::AudioEngine::shutdown();
}
BENCHMARK(BM_LoadingStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace
