// The audio cache: where whole-file decoding ends and streaming begins, files that deliver more or less
// than they declare, the files it cannot serve, and its load callbacks.
#include "kite/audio/AudioCache.h"
#include "kite/audio/AudioEngine.h"
#include "kite/audio/AudioEngineImpl.h"
#include "oskit/audiotoolbox/ExtAudioFile.h"
#include "tests/support/AudioEngineFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kite::experimental::AudioCache;
using kite::experimental::AudioEngine;
using kite::experimental::AudioPlayState;
using kite::test::Signal;
using kite::test::SoundFormat;

namespace
{
class AudioCacheTest : public kite::test::AudioEngineTest
{
protected:
    // Preloads and waits for the load callback; the cache.
    AudioCache* load(const std::string& path, bool expectLoaded = true)
    {
        EXPECT_EQ(preload(path), expectLoaded) << path;
        return impl()->findCache(path);
    }
    ALint bufferSize(const AudioCache* cache)
    {
        ALint size = -1;
        alGetBufferi(cache->getBuffer(), AL_SIZE, &size);
        return size;
    }
    // A scripted file that declares one length and delivers another: a ramp, so every frame is known.
    std::string lyingSound(const std::string& name, uint32_t channels, int64_t declared, int64_t delivered)
    {
        const std::string path = touchFixture(name);
        oskit::ExtAudioFileScript script;
        script.channels = channels;
        script.declaredFrames = declared;
        script.deliveredFrames = delivered;
        script.sample = [](int64_t frame, uint32_t channel)
        { return static_cast<int16_t>((frame % 4000) * 4 - 8000 + static_cast<int>(channel) * 100); };
        oskit::ExtAudioFileSetScript(path, script);
        return path;
    }
};
} // namespace

TEST_F(AudioCacheTest, OneMebibyteOfPcmIsDecodedWholeAndOneFrameMoreStreams)
{
    const struct
    {
        int64_t frames;
        uint32_t chunkFrames;
    } cases[] = {{262144, 0}, {262145, 2205}};
    for (const auto& c : cases)
    {
        const std::string path = writeFixture("stereo" + std::to_string(c.frames) + ".wav", SoundFormat::WAV,
                                              kite::test::sineSignal(c.frames, 2, 44100, 440.0, 4000.0));
        AudioCache* cache = load(path);
        ASSERT_NE(cache, nullptr);
        EXPECT_EQ(cache->getState(), AudioCache::State::READY);
        EXPECT_EQ(cache->getChunkFrames(), c.chunkFrames) << c.frames << " frames";
        EXPECT_EQ(cache->getTotalFrames(), static_cast<uint32_t>(c.frames));
        EXPECT_EQ(cache->getFormat(), AL_FORMAT_STEREO16);
        if (c.chunkFrames == 0)
        {
            EXPECT_EQ(bufferSize(cache), 1048576);
        }
        else
        {
            EXPECT_EQ(cache->getHeadChunkBytes(2), 2205u * 4u);
        }
    }
}

TEST_F(AudioCacheTest, FramesPastTheDeclaredEndAreKeptAtTheEndAndCounted)
{
    const std::string path = lyingSound("longer.wav", 1, 1000, 1500);
    AudioCache* cache = load(path);
    EXPECT_EQ(cache->getTotalFrames(), 1500u);
    EXPECT_EQ(cache->getFramesRead(), 1500u);
    EXPECT_FLOAT_EQ(cache->getDuration(), 1000.0f / 44100.0f) << "the duration is the declared one";
    EXPECT_EQ(bufferSize(cache), 3000);

    // Heard in full: the extra frames follow the declared ones.
    const int id = AudioEngine::play2d(path);
    waitUntil([&] { return AudioEngine::getState(id) == AudioPlayState::PLAYING; }, "the sound to start");
    const std::vector<int16_t> out = render(1500 + 400);
    Signal expected{44100, 1, {}};
    for (int64_t f = 0; f < 1500; ++f)
    {
        expected.samples.push_back(static_cast<int16_t>((f % 4000) * 4 - 8000));
    }
    const auto a = kite::test::alignOutput(out, 2, 0, expected, 0, 256);
    ASSERT_GE(a.lag, 0);
    EXPECT_LE(kite::test::maxErrorAt(out, 2, 0, expected, 0, a.lag, a.gain, 64, 1500), 3.0);
}

TEST_F(AudioCacheTest, ALyingHeaderNeitherWrapsTheSizeNorMakesTheDecodeReadWithoutEnd)
{
    // 0x40000001 stereo frames are 0x100000004 bytes: 4 bytes in 32 bits.
    const std::string huge = lyingSound("huge.wav", 2, 0x40000001, 3000);
    AudioCache* streamed = load(huge);
    EXPECT_EQ(streamed->getChunkFrames(), 2205u) << "streamed, not decoded whole into 4 bytes";

    // Declares a little and delivers ten million frames: kept only up to the whole-file size.
    const std::string endless = lyingSound("endless.wav", 1, 1000, 10000000);
    ::testing::internal::CaptureStdout();
    AudioCache* capped = load(endless);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(capped->getTotalFrames(), 524288u);
    EXPECT_EQ(bufferSize(capped), 1048576);
    EXPECT_NE(printed.find("delivers more frames than it declares"), std::string::npos) << printed;

    // Both play: the stream from its head chunks, then from the file, until the file runs out.
    const int id = AudioEngine::play2d(huge);
    waitUntil([&] { return AudioEngine::getState(id) == AudioPlayState::PLAYING; }, "the stream to start");
    renderStream(impl()->findPlayer(id), 5 * 2205, 2205);
}

TEST_F(AudioCacheTest, FilesTheCacheCannotServeFailAndTheirLoadCallbacksHearFalse)
{
    const struct
    {
        const char* name;
        Signal signal;
        const char* line;
    } cases[] = {
        {"three.wav", kite::test::sineSignal(100, 3, 44100, 440.0, 4000.0),
         "E/AudioDecoder (73): (fileFormat.mChannelsPerFrame > 2) failed, message: Unsupported Format, "
         "channel "
         "count is greater than stereo!\n"},
        // More than 1 MiB at 10 Hz streams, and 0.05 s of it is no frame at all.
        {"slow.wav", kite::test::sineSignal(524289, 1, 10, 1.0, 4000.0),
         "E/AudioCache (284): (_queBufferFrames == 0) failed, message: _queBufferFrames == 0\n"},
    };
    for (const auto& c : cases)
    {
        const std::string path = writeFixture(c.name, SoundFormat::WAV, c.signal);
        ::testing::internal::CaptureStdout();
        AudioCache* cache = load(path, false);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(cache->getState(), AudioCache::State::FAILED) << c.name;
        EXPECT_NE(printed.find(c.line), std::string::npos) << printed;
    }
}

TEST_F(AudioCacheTest, ASlowWholeFileStillDecodesEveryFrame)
{
    // 0.15 s of 6 Hz is no frame: each read still asks for one.
    const Signal slow = kite::test::rampSignal(50, 1, 6, 50, 8000);
    const std::string path = writeFixture("six.wav", SoundFormat::WAV, slow);
    AudioCache* cache = load(path);
    EXPECT_EQ(cache->getFramesRead(), 50u);
    EXPECT_EQ(bufferSize(cache), 100);
}

TEST_F(AudioCacheTest, ALoadCallbackAddedToAReadyCacheRunsAtOnce)
{
    const std::string path =
        writeFixture("short.wav", SoundFormat::WAV, kite::test::sineSignal(441, 1, 44100, 440.0, 4000.0));
    AudioCache* cache = load(path);
    std::vector<bool> answers;
    cache->queueLoadCallback([&](bool ok) { answers.push_back(ok); });
    AudioEngine::preload(path, [&](bool ok) { answers.push_back(ok); });
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
}
