// The platform's audio player through the stepped loopback device: counted and endless loops, its position,
// its end reported on the main run loop, its independence from the program's OpenAL context, and files it
// cannot play.
#include "oskit/avfoundation/AVAudioPlayer.h"
#include "oskit/foundation/NSRunLoop.h"
#include "oskit/openal/OpenALDevice.h"
#include "oskit/openal/SourceNotifications.h"
#include "tests/support/OlderAudioFixture.h"

#include <AL/alc.h>
#include <sndfile.h>

using namespace kite::test;

namespace
{
// One pass lasts 0.1 s at 44.1 kHz. The frame counts in the tests build on this: three passes are
// 13230 frames, and the position 0.08 s is frame 3528.
constexpr int kPassFrames = 4410;

// Records what the player reports. The end is counted rather than flagged, so that a test can tell
// one report from two.
struct PlayerEvents : oskit::AVAudioPlayerDelegate
{
    int finished = 0;
    bool finishedOnMainThread = false;
    void audioPlayerDidFinishPlaying(oskit::AVAudioPlayer&, bool successfully) override
    {
        // Checked at the moment of the report, so an unsuccessful end fails whichever test is
        // running.
        EXPECT_TRUE(successfully);
        ++finished;
        finishedOnMainThread = oskit::NSThread::isMainThread();
    }
};

class AudioPlayerTest : public OlderAudioTest
{
protected:
    // The base is set up first and torn down last. A fatal failure here keeps the test body from
    // running, so the tests use the player without checking it for null.
    void SetUp() override
    {
        OlderAudioTest::SetUp();
        player = oskit::AVAudioPlayer::initWithContentsOfURL(
            writeWav("pass.wav", sineSignal(kPassFrames, 1, 44100, 300.0, 10000.0)));
        ASSERT_NE(player, nullptr);
        player->setDelegate(events);
    }
    void TearDown() override
    {
        // The player goes while the base's set-up still stands.
        player.reset();
        OlderAudioTest::TearDown();
    }

    // Held by the fixture too, so that the counts outlive a player that a test replaces. Declared
    // before the player and therefore destroyed after it.
    std::shared_ptr<PlayerEvents> events = std::make_shared<PlayerEvents>();
    std::shared_ptr<oskit::AVAudioPlayer> player;
};
} // namespace

TEST_F(AudioPlayerTest, ACountedLoopPlaysOneMoreTimeThanItsCountAndThenReportsItsEndOnTheMainLoop)
{
    // Two repeats after the first pass make three passes, 13230 frames.
    player->setNumberOfLoops(2);
    ASSERT_TRUE(player->play());
    // Stops 200 frames before the end of the third pass, so the player has to be playing still.
    // The peak limit is half of the 10000 the sine is made with.
    EXPECT_GT(renderPeak(3 * kPassFrames - 200), 5000);
    EXPECT_TRUE(player->isPlaying());
    // Gives the main loop a turn, so that a report made too early, say after the first pass, would
    // be counted by now.
    oskit::NSRunLoop::mainRunLoop()->runMode(oskit::NSDefaultRunLoopMode, 0);
    EXPECT_EQ(events->finished, 0);

    // Goes 400 frames past the end. The player stops playing by rendering alone, while the
    // delegate hears of it only once the main loop turns.
    render(600);
    EXPECT_FALSE(player->isPlaying());
    turnMainLoopUntil([&] { return events->finished > 0; }, "the player's end");
    EXPECT_TRUE(events->finishedOnMainThread);
    // An exact comparison: the position goes back to the start and does not stay at 0.1 s.
    EXPECT_EQ(player->currentTime(), 0.0);
    EXPECT_TRUE(rendersSilence(1000));
}

TEST_F(AudioPlayerTest, AnEndlessLoopCanBeCountedDuringThePlayAndThenEnds)
{
    player->setNumberOfLoops(-1);
    ASSERT_TRUE(player->play());
    // 24255 frames are 0.55 s. The position counts within the current pass, so it reads 0.05 s
    // halfway through the sixth one.
    render(5 * kPassFrames + kPassFrames / 2);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_NEAR(player->currentTime(), 0.05, 0.001);

    // Lowering the count does not cut the sound: the sixth pass goes on to its end, 2205 frames
    // away, and the 300 frames on top carry the rendering past it.
    player->setNumberOfLoops(0);
    EXPECT_TRUE(player->isPlaying());
    render(kPassFrames / 2 + 300);
    turnMainLoopUntil([&] { return events->finished > 0; }, "the player's end");
    EXPECT_EQ(events->finished, 1);
}

TEST_F(AudioPlayerTest, PauseKeepsThePlaceAndAStoppedPlayerStartsWhereItWasPut)
{
    ASSERT_TRUE(player->play());
    render(1000);
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    // 1000 frames are about 0.0227 s, and the tolerance of 0.0001 s is a little over four frames.
    // The silence rendered next must not move this position at all.
    const double paused = player->currentTime();
    EXPECT_NEAR(paused, 1000.0 / 44100, 1e-4);
    EXPECT_TRUE(rendersSilence(500));
    EXPECT_EQ(player->currentTime(), paused);

    player->stop();
    // Frame 3528 leaves 882 frames, a fifth of the pass. Had the play gone on from the pause at
    // frame 1000, 3410 frames would be left and the player would still be playing at the end of
    // the test.
    player->setCurrentTime(0.08);
    ASSERT_TRUE(player->play());
    // 682 frames stop 200 short of the end, and the 400 that follow go 200 past it.
    render(kPassFrames / 5 - 200);
    EXPECT_TRUE(player->isPlaying());
    render(400);
    EXPECT_FALSE(player->isPlaying()) << "the last fifth of the sound was left";
    EXPECT_EQ(events->finished, 0) << "reported on the main loop, not on the way";
}

TEST_F(AudioPlayerTest, APlayerPlaysWhateverContextTheProgramHasCurrent)
{
    // The player has to start, sound and change its volume with no context current at all.
    alcMakeContextCurrent(nullptr);
    ASSERT_TRUE(player->play());
    EXPECT_GT(renderPeak(1000), 5000);
    // Only 2000 of the 4410 frames are rendered in this test, so the silence comes from the volume
    // and not from the sound's end.
    player->setVolume(0.0f);
    EXPECT_TRUE(rendersSilence(1000));
}

TEST_F(AudioPlayerTest, WithoutSourceNotificationsTheMainLoopStillLearnsOfTheEnd)
{
    // The player from the set-up is dropped first, so that the one under test is made with the
    // extensions already hidden.
    player.reset();
    oskit::SourceNotifications::setEventExtensionsHidden(true);
    player = oskit::AVAudioPlayer::initWithContentsOfURL(dir / "pass.wav");
    ASSERT_NE(player, nullptr);
    player->setDelegate(events);
    ASSERT_TRUE(player->play());
    render(kPassFrames + 600);
    turnMainLoopUntil([&] { return events->finished > 0; }, "the player's end");
    EXPECT_TRUE(events->finishedOnMainThread);
}

TEST(AudioPlayerCreationTest, AFileThatIsNotSoundOrHasTooManyChannelsMakesNoPlayer)
{
    TempDirectory dir;
    // There is no fixture here to choose the output, so the test selects the loopback itself and
    // puts the system's output back at the end.
    oskit::OpenALOutput::select(oskit::AudioOutput::SteppedLoopback);
    writeFile(dir / "text.wav", "not a sound");
    kite::test::writeSound(dir / "three.wav", SoundFormat::WAV, sineSignal(100, 3, 8000, 100.0, 1000.0));
    struct Case
    {
        std::string path;
        long error;
    };
    // Text in a sound's place and a file that does not exist give the same error. The
    // three-channel file is a real WAV and fails for its format alone.
    const Case cases[] = {
        {dir / "text.wav", oskit::kAVAudioPlayerErrorFileUnreadable},
        {dir / "missing.ogg", oskit::kAVAudioPlayerErrorFileUnreadable},
        {dir / "three.wav", oskit::kAVAudioPlayerErrorUnsupportedFormat},
    };
    for (const Case& c : cases)
    {
        // Starts from 0 for each case, so that the code left by the case before cannot pass for
        // this one's.
        long error = 0;
        EXPECT_EQ(oskit::AVAudioPlayer::initWithContentsOfURL(c.path, &error), nullptr) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
    // The same text file was unreadable above. With no device the missing output is reported
    // instead, ahead of the file's own fault.
    oskit::OpenALOutput::setDeviceUnavailable(true);
    long error = 0;
    EXPECT_EQ(oskit::AVAudioPlayer::initWithContentsOfURL(dir / "text.wav", &error), nullptr);
    EXPECT_EQ(error, oskit::kAVAudioPlayerErrorNoOutput);
    oskit::OpenALOutput::setDeviceUnavailable(false);
    oskit::OpenALOutput::select(oskit::AudioOutput::System);
}

// Cut and damaged copies of a real Ogg file: libsndfile states the length of most of them as the largest
// count there is. Each copy either makes no player or a player of what really decodes; none ends the
// process.
TEST(AudioPlayerCreationTest, CutOrDamagedOggFilesFailCleanlyOrLoadWhatDecodes)
{
    TempDirectory dir;
    oskit::OpenALOutput::select(oskit::AudioOutput::SteppedLoopback);
    const std::string whole = dir / "whole.ogg";
    // One second of sound at 22050 Hz, which gives the upper bound for the durations below.
    constexpr int kFrames = 22050;
    kite::test::writeSound(whole, SoundFormat::OGG, sineSignal(kFrames, 1, 22050, 440.0, 8000.0));
    const std::string bytes = readFile(whole);
    // Keeps the offsets in the table inside the file: the cut at 20 bytes and the byte 10 before
    // the end.
    ASSERT_GT(bytes.size(), 1000u);

    struct Case
    {
        const char* what;
        size_t cut; // bytes kept
        long flip;  // offset of a byte turned over, or -1
    };
    const size_t size = bytes.size();
    // Places follow from the size: for 9000 bytes the cuts are at 8100, 6750 and 4500, and the
    // turned bytes at 8990, 6750, 3000 and 0. Rows that turn a byte keep the whole file, so the
    // offset is in range.
    const Case cases[] = {
        {"cut one byte short", size - 1, -1},
        {"cut to nine tenths", size * 9 / 10, -1},
        {"cut to three quarters", size * 3 / 4, -1},
        {"cut to half", size / 2, -1},
        {"cut in the first page", 20, -1},
        {"a byte of the last page turned", size, static_cast<long>(size - 10)},
        {"a byte of the sound's start turned", size, static_cast<long>(size * 3 / 4)},
        {"a byte of the setup turned", size, static_cast<long>(size / 3)},
        {"the magic turned", size, 0},
    };
    int statedEndless = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string copy = bytes.substr(0, c.cut);
        if (c.flip >= 0)
        {
            // Inverting all the bits changes the byte whatever its value was.
            copy[static_cast<size_t>(c.flip)] = static_cast<char>(~copy[static_cast<size_t>(c.flip)]);
        }
        const std::string path = dir / "damaged.ogg";
        writeFile(path, copy);
        // libsndfile wants the format field to be zero when it opens a file for reading, unless
        // the file is raw.
        SF_INFO info{};
        // This probe only learns what length libsndfile states. A copy it cannot open is simply
        // not counted, and the player is tried with it all the same.
        if (SNDFILE* probe = sf_open(path.c_str(), SFM_READ, &info))
        {
            statedEndless += info.frames == SF_COUNT_MAX ? 1 : 0;
            sf_close(probe);
        }

        long error = 0;
        const auto player = oskit::AVAudioPlayer::initWithContentsOfURL(path, &error);
        if (player == nullptr)
        {
            EXPECT_TRUE(error == oskit::kAVAudioPlayerErrorFileUnreadable ||
                        error == oskit::kAVAudioPlayerErrorUnsupportedFormat)
                << error;
            continue;
        }
        EXPECT_GT(player->duration(), 0.0);
        // A player that believed the largest count there is would fail here. The tiny margin is
        // for rounding.
        EXPECT_LE(player->duration(), 1.0 + 1e-9) << "no more than the sound that was written";
        EXPECT_TRUE(player->play());
        player->stop();
    }
    // Makes sure that the table still covers the case it is for: at least three copies must open
    // with the endless length.
    EXPECT_GE(statedEndless, 3) << "the copies reach the stated length that has no end";
    oskit::OpenALOutput::select(oskit::AudioOutput::System);
}
