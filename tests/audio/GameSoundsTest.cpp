// The game's own sounds (the bundle's sounds/*.mp3): each one preloads and is heard through the loopback
// device.
#include "kite/audio/AudioCache.h"
#include "kite/audio/AudioEngine.h"
#include "kite/audio/AudioEngineImpl.h"
#include "oskit/foundation/NSBundle.h"
#include "tests/support/AudioEngineFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using kite::experimental::AudioEngine;
using kite::experimental::AudioPlayState;

namespace
{
// Finds the bundle's mp3 files and plays each through the engine's loopback device. The test
// preloads them all, waits for the callbacks, and then plays them one after another, since each
// rendered stretch must hold one sound alone.
class GameSoundsTest : public kite::test::AudioEngineTest
{
protected:
    static std::vector<std::string> gameSounds()
    {
        std::vector<std::string> sounds;
        const std::filesystem::path folder =
            std::filesystem::path(oskit::NSBundle::mainBundle().resourcePath()) / "sounds";
        // With an error code, a missing folder gives an empty iteration in place of an exception,
        // and the test then skips.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        {
            if (entry.path().extension() == ".mp3")
            {
                sounds.push_back(entry.path().string());
            }
        }
        // Directory order is unspecified; sorting keeps runs repeatable.
        std::sort(sounds.begin(), sounds.end());
        return sounds;
    }
};
} // namespace

TEST_F(GameSoundsTest, EverySoundPreloadsAndPlaysAudibly)
{
    const std::vector<std::string> sounds = gameSounds();
    if (sounds.empty())
    {
        GTEST_SKIP() << "the bundle has no sounds/*.mp3 yet";
    }
    // The callbacks hold this counter by reference, so the wait below must see them all before the
    // test goes on.
    int loaded = 0;
    for (const std::string& path : sounds)
    {
        AudioEngine::preload(path,
                             [&loaded, path](bool ok)
                             {
                                 EXPECT_TRUE(ok) << path;
                                 ++loaded;
                             });
    }
    waitUntil([&] { return loaded == static_cast<int>(sounds.size()); }, "every preload's callback");

    for (const std::string& path : sounds)
    {
        const int id = AudioEngine::play2d(path);
        ASSERT_NE(id, -1) << path;
        waitUntil([&] { return AudioEngine::getState(id) == AudioPlayState::PLAYING; }, "the sound to start");
        const float seconds = impl()->findCache(path)->getDuration();
        EXPECT_GT(seconds, 0.0f) << path;
        // Renders a tenth of a second beyond the duration, so the source must have stopped by
        // itself afterwards.
        const std::vector<int16_t> out = render(static_cast<int>((seconds + 0.1f) * 44100));
        // Takes the louder channel, so a sound panned to one side still counts as audible.
        EXPECT_GT(std::max(kite::test::peak(out, 2, 0), kite::test::peak(out, 2, 1)), 1000)
            << path << " is silent";
        EXPECT_EQ(sourceState(id), AL_STOPPED) << path;
        tick();
    }
}
