// The audio engine's front end: ids, the engine's and the profiles' limits, volumes, preloads, pausing,
// shutting down, and running without a device.
#include "kite/audio/AudioEngine.h"
#include "kite/audio/AudioEngineImpl.h"
#include "kite/audio/AudioPlayer.h"
#include "oskit/openal/OpenALDevice.h"
#include "tests/support/AudioEngineFixture.h"
#include "tests/support/TestClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kite::experimental::AudioEngine;
using kite::experimental::AudioPlayState;
using kite::experimental::AudioProfile;
using kite::test::SoundFormat;

namespace
{
// Drives the engine through its static calls and judges the results by returned ids, reported
// states, printed refusals and the OpenAL sources underneath. A play returns its id before the
// sound has started, so the tests wait for the playing state before they look at a source.
// Rendering moves the sounds forward, and a tick lets the engine drop those that have ended. Time
// limits, slow decoding and a lacking device are simulated by a test clock, a gate and a device
// switch.
class AudioFrontEndTest : public kite::test::AudioEngineTest
{
protected:
    // A tenth of a second of a mono sine, decoded whole.
    std::string shortSound(const std::string& name = "short.wav")
    {
        return writeFixture(name, SoundFormat::WAV, kite::test::sineSignal(4410, 1, 44100, 440.0, 8000.0));
    }
    bool isPlaying(int id) { return AudioEngine::getState(id) == AudioPlayState::PLAYING; }
};
} // namespace

TEST_F(AudioFrontEndTest, TheTwentyFifthLivePlayIsRefusedUntilAnEndedIdIsReaped)
{
    const std::string path = shortSound();
    EXPECT_TRUE(preload(path)) << path;
    std::vector<int> ids;
    for (int i = 0; i < 24; ++i)
    {
        // Ids count up from 0, so the loop index is also the expected id.
        ids.push_back(AudioEngine::play2d(path));
        EXPECT_EQ(ids.back(), i);
    }
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(AudioEngine::play2d(path), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Fail to play " + path + " cause by limited max instance of AudioEngine\n");

    waitUntil([&] { return isPlaying(ids.front()) && isPlaying(ids.back()); }, "the sounds to start");
    // The 24 live plays hold all the sources, so none is left for another sound.
    EXPECT_TRUE(impl()->getFreeSources().empty());
    // The sounds last 4410 frames; the extra 500 carry the output past their end. The tick then
    // removes the ended players.
    render(4410 + 500);
    tick();
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 0);
    EXPECT_FALSE(impl()->isUpdateScheduled()) << "the reaper stops with the last player";
    // The next id is 24, directly after 0 to 23: the refused play used up no number, and reaped
    // ids are not handed out again.
    EXPECT_EQ(AudioEngine::play2d(path), 24);
    EXPECT_TRUE(impl()->isUpdateScheduled());
}

TEST_F(AudioFrontEndTest, AProfileLimitsItsOverlappingPlaysAndTheirPace)
{
    const std::string path = shortSound();
    kite::test::TestClock clock;

    AudioProfile pair;
    pair.name = "pair";
    // Nothing is rendered or ticked between these plays, so the first two still count against the
    // limit when the third is asked for.
    pair.instanceLimit = 2;
    EXPECT_NE(AudioEngine::play2d(path, false, 1.0f, &pair), -1);
    EXPECT_NE(AudioEngine::play2d(path, false, 1.0f, &pair), -1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(AudioEngine::play2d(path, false, 1.0f, &pair), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Fail to play " + path + " cause by limited max instance of AudioProfile\n");

    AudioProfile paced;
    paced.name = "paced";
    paced.minInterval = 0.5;
    EXPECT_NE(AudioEngine::play2d(path, false, 1.0f, &paced), -1) << "the first play has no previous one";
    // Only 0.2 s of the required 0.5 s have passed, so the next play is refused.
    clock.advance(0.2);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(AudioEngine::play2d(path, false, 1.0f, &paced), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Fail to play " + path + " cause by limited minimum delay\n");
    // The clock is now 0.2 + 0.4 = 0.6 s past the accepted play. Had the refused attempt restarted
    // the interval, only 0.4 s would count and this play would fail too.
    clock.advance(0.4);
    EXPECT_NE(AudioEngine::play2d(path, false, 1.0f, &paced), -1);
}

TEST_F(AudioFrontEndTest, VolumesAreClampedBetweenZeroAndOne)
{
    const std::string path = shortSound();
    // One value below the range, one above and one inside it. 0.25 is exact in binary floating
    // point, so the gains can be compared for equality.
    const struct
    {
        float asked;
        float played;
    } cases[] = {{-3.0f, 0.0f}, {7.0f, 1.0f}, {0.25f, 0.25f}};
    for (const auto& c : cases)
    {
        const int id = AudioEngine::play2d(path, false, c.asked);
        waitUntil([&] { return isPlaying(id); }, "the sound to start");
        // Starts at a value no case expects, so a query that writes nothing fails the check.
        ALfloat gain = -1.0f;
        alGetSourcef(sourceOf(id), AL_GAIN, &gain);
        EXPECT_EQ(gain, c.played) << "asked " << c.asked;
    }
}

TEST_F(AudioFrontEndTest, PreloadingAMissingFileAnswersFalseAtOnce)
{
    std::vector<bool> answers;
    // The callback has to run inside the call, since nothing here waits for it and the next line
    // already reads the answer.
    AudioEngine::preload(dir / "missing.wav", [&](bool ok) { answers.push_back(ok); });
    EXPECT_EQ(answers, std::vector<bool>{false}) << "before preload returns";
    // A null callback is accepted both for a missing file and for one that exists.
    AudioEngine::preload(dir / "missing.wav", nullptr);
    AudioEngine::preload(shortSound(), nullptr);
    EXPECT_EQ(AudioEngine::play2d(dir / "missing.wav"), -1);
    // Two preloads and one play of the missing file leave no cache entry behind.
    EXPECT_EQ(impl()->getCacheCount(), 1u) << "only the file that exists is decoded";
}

TEST_F(AudioFrontEndTest, PauseAllLeavesSoundsThatHaveNotStartedAloneAndPausesPlayingOnes)
{
    // The gate holds back the decoding of the held sound, which keeps it in the starting state
    // until the gate is opened.
    auto gate = makeGate();
    const std::string held =
        scriptedSound("held.wav", kite::test::sineSignal(4410, 1, 44100, 440.0, 8000.0), gate);
    const std::string playing = shortSound();
    // Looped, because a sound of a tenth of a second could otherwise end before the checks are
    // done.
    const int playingId = AudioEngine::play2d(playing, true);
    waitUntil([&] { return isPlaying(playingId); }, "the looping sound to start");

    const int heldId = AudioEngine::play2d(held);
    AudioEngine::pauseAll();
    EXPECT_EQ(AudioEngine::getState(heldId), AudioPlayState::STARTING);
    EXPECT_EQ(AudioEngine::getState(playingId), AudioPlayState::PAUSED);
    // The OpenAL source is checked as well as the engine's own state, so the two cannot drift
    // apart unnoticed.
    EXPECT_EQ(sourceState(playingId), AL_PAUSED);

    AudioEngine::resumeAll();
    EXPECT_EQ(AudioEngine::getState(heldId), AudioPlayState::STARTING);
    EXPECT_EQ(AudioEngine::getState(playingId), AudioPlayState::PLAYING);
    EXPECT_EQ(sourceState(playingId), AL_PLAYING);

    // Being passed over by the pause and the resume must not cost the held sound its start: once
    // decoded, it plays by itself.
    gate->open();
    waitUntil([&] { return isPlaying(heldId); }, "the held sound to start once decoded");
    EXPECT_EQ(sourceState(heldId), AL_PLAYING);
}

TEST_F(AudioFrontEndTest, ShuttingDownTwiceIsHarmlessAndTheNextPlayStartsOverAtIdZero)
{
    const std::string path = shortSound();
    EXPECT_EQ(AudioEngine::play2d(path), 0);
    EXPECT_EQ(AudioEngine::play2d(path), 1);
    AudioEngine::shutdown();
    // The second call finds the engine already shut down and must leave it that way.
    AudioEngine::shutdown();
    EXPECT_EQ(AudioEngine::getImpl(), nullptr);
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 0);

    const int id = AudioEngine::play2d(path);
    // Ids 0 and 1 were given out before the shutdown, so getting 0 again shows that the numbering
    // went with the old back end.
    EXPECT_EQ(id, 0);
    waitUntil([&] { return isPlaying(id); }, "the sound to start on the new back end");
}

TEST_F(AudioFrontEndTest, WithoutADeviceNothingPlaysPreloadsAnswerFalseAndEachCallTriesAgain)
{
    const std::string path = shortSound();
    oskit::OpenALOutput::setDeviceUnavailable(true);
    EXPECT_EQ(AudioEngine::play2d(path), -1);
    std::vector<bool> answers;
    AudioEngine::preload(path, [&](bool ok) { answers.push_back(ok); });
    EXPECT_EQ(answers, std::vector<bool>{false});
    // A failed start leaves no back end behind, which lets the next call try again from scratch.
    EXPECT_EQ(AudioEngine::getImpl(), nullptr);

    oskit::OpenALOutput::setDeviceUnavailable(false);
    const int id = AudioEngine::play2d(path);
    // The play refused without a device used up no id, so the first one that succeeds gets 0.
    EXPECT_EQ(id, 0);
    waitUntil([&] { return isPlaying(id); }, "the sound to start once a device exists");
}
