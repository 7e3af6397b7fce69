// The older audio stack's effects side through the stepped loopback device: source groups and their
// rotation, the two refusals of play, the growing buffer table, files in their stored and decoded forms,
// held sources, the buffer manager's id reuse, asynchronous loads, the mixer rate, mute, and the fades.
#include "kite/audio/KSSoundEngine.h"
#include "kite/audio/KSBufferManager.h"
#include "kite/audio/KSPropertyModifier.h"
#include "oskit/openal/OpenALDevice.h"
#include "tests/support/OlderAudioFixture.h"

#include <AL/alc.h>
#include <sndfile.h>

#include <cmath>

using namespace kite;
using namespace kite::test;

namespace
{
// Runs an effects engine with a tenth-of-a-second tone in buffer 0. Tests define source groups,
// play the tone, render frames to move time forward, and read source states and offsets straight
// from OpenAL to check what the engine claims. Plays return either a source id or one of two
// refusal codes, and source ids compare below kSoundNotPlayed.
class SoundEngineTest : public OlderAudioTest
{
protected:
    // The engine must work before the tone can be loaded, so a missing device ends the setup here
    // and not in a confusing later check.
    void SetUp() override
    {
        OlderAudioTest::SetUp();
        engine = KSSoundEngine::create();
        ASSERT_TRUE(engine->functioning());
        // A tenth of a second of a 440 Hz tone, mono.
        tone = writeWav("tone.wav", sineSignal(4410, 1, 44100, 440.0, 12000.0));
        ASSERT_TRUE(engine->loadBuffer(0, tone));
    }
    void TearDown() override
    {
        // Lets go of the engine before the base fixture is torn down, the reverse of the setup
        // order.
        engine.reset();
        OlderAudioTest::TearDown();
    }
    // A looping tone keeps its source busy until something stops it, so tests on free sources do
    // not depend on how much was rendered.
    ALuint playLooping(int group) { return engine->playSound(0, group, 1.0f, 0.0f, 1.0f, true); }
    static ALint stateOf(ALuint source)
    {
        // OpenAL leaves the variable alone when a query fails; zero is none of the source states,
        // so a bad id cannot pass as playing or stopped.
        ALint state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        return state;
    }
    // The offset counts sample frames, and for the looping tone it wraps back at 4410.
    static ALint offsetOf(ALuint source)
    {
        ALint offset = 0;
        alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
        return offset;
    }

    // Shared, because buffer managers and faders in these tests are given the engine too.
    std::shared_ptr<KSSoundEngine> engine;
    std::string tone;
};
} // namespace

TEST_F(SoundEngineTest, SuccessivePlaysRotateThroughTheGroupAndTheFourthRestartsTheFirst)
{
    // The numbers are group sizes: three sources in group 0, two in group 1.
    engine->defineSourceGroups(std::vector<int>{3, 2});
    const ALuint first = playLooping(0);
    const ALuint second = playLooping(0);
    const ALuint third = playLooping(0);
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    EXPECT_NE(first, third);
    for (ALuint source : {first, second, third})
    {
        EXPECT_LT(source, KSSoundEngine::kSoundNotPlayed);
        EXPECT_EQ(stateOf(source), AL_PLAYING);
    }
    EXPECT_GT(renderPeak(1000), 1000) << "the group's sounds reach the output";
    // Rendering 1000 of the tone's 4410 frames moves the offset without wrapping, so a value below
    // 1000 after the fourth play proves a restart.
    EXPECT_GE(offsetOf(first), 1000);

    // An interruptible group takes its next source even while it plays, and starts it from the top.
    EXPECT_EQ(playLooping(0), first);
    EXPECT_LT(offsetOf(first), 1000);
    EXPECT_EQ(stateOf(first), AL_PLAYING);
}

TEST_F(SoundEngineTest, ANonInterruptibleGroupWhoseSourcesAllPlayHasNoSourceToGive)
{
    engine->defineSourceGroups(std::vector<int>{2, 4});
    // Without this flag the third play would take over the first source, as interruptible groups
    // do.
    engine->setSourceGroupNonInterruptible(0, true);
    const ALuint first = playLooping(0);
    const ALuint second = playLooping(0);
    EXPECT_EQ(playLooping(0), KSSoundEngine::kNoSourceAvailable);

    engine->stopSound(first);
    // With both sources in use the group has nothing to give; stopping one makes exactly that one
    // available, and the other plays on undisturbed.
    EXPECT_EQ(playLooping(0), first) << "a stopped source of the group is free again";
    EXPECT_EQ(stateOf(second), AL_PLAYING);
}

TEST_F(SoundEngineTest, PlayRefusalsSayWhetherPlayingWasNotAllowedOrNoSourceWasFree)
{
    // The text entry still counts as a group, but it gets no sources, so plays in it find none
    // free.
    engine->defineSourceGroups(oskit::NSArray{oskit::NSNumber::numberWithInt(4), "two"});
    ASSERT_EQ(engine->sourceGroupTotal(), 2);
    struct Case
    {
        const char* what;
        int soundId;
        int group;
        ALuint expected;
    };
    // Each row breaks one thing only: the first three pair a bad sound with the valid group 0, the
    // last two a valid sound with a bad group. The code returned therefore tells which part was
    // refused.
    const Case cases[] = {
        {"a sound id below the table", -1, 0, KSSoundEngine::kSoundNotPlayed},
        {"a sound id beyond the table", 500, 0, KSSoundEngine::kSoundNotPlayed},
        {"an empty buffer", 1, 0, KSSoundEngine::kSoundNotPlayed},
        {"a group whose size is not a number", 0, 1, KSSoundEngine::kNoSourceAvailable},
        {"a group that does not exist", 0, 7, KSSoundEngine::kNoSourceAvailable},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(engine->playSound(c.soundId, c.group, 1.0f, 0.0f, 1.0f, false), c.expected) << c.what;
    }

    // Sound and group are both valid here, so the refusal comes from the disabled engine alone.
    engine->setEnabled(false);
    EXPECT_EQ(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), KSSoundEngine::kSoundNotPlayed)
        << "a disabled engine";
}

TEST_F(SoundEngineTest, DisablingAGroupStopsItsSoundsAndBlocksItUntilItIsEnabledAgain)
{
    engine->defineSourceGroups(std::vector<int>{2, 2});
    EXPECT_TRUE(engine->sourceGroupEnabled(0));
    const ALuint inGroup = playLooping(0);
    const ALuint elsewhere = playLooping(1);

    engine->setSourceGroupEnabled(0, false);
    EXPECT_FALSE(engine->sourceGroupEnabled(0));
    EXPECT_EQ(stateOf(inGroup), AL_STOPPED);
    EXPECT_EQ(stateOf(elsewhere), AL_PLAYING) << "other groups play on";
    // A disabled group answers that playing was not allowed, not that its sources are busy,
    // although both of them are free by now.
    EXPECT_EQ(playLooping(0), KSSoundEngine::kSoundNotPlayed);

    engine->setSourceGroupEnabled(0, true);
    EXPECT_TRUE(engine->sourceGroupEnabled(0));
    EXPECT_LT(playLooping(0), KSSoundEngine::kSoundNotPlayed);
    EXPECT_FALSE(engine->sourceGroupEnabled(9)) << "a group that does not exist";
}

TEST_F(SoundEngineTest, GroupsThatAskForMoreSourcesThanExistAreCutAtTheLastSource)
{
    const int total = engine->sourceTotal();
    ASSERT_EQ(total, KSSoundEngine::kMaxSources);
    // The first group leaves two sources. The second asks for 10 and gets those two, and the third
    // still exists but is empty.
    engine->defineSourceGroups(std::vector<int>{total - 2, 10, 5});
    ASSERT_EQ(engine->sourceGroupTotal(), 3);
    // Makes the size of the cut group visible: an interruptible group would reuse a source on the
    // third play and not run out.
    engine->setSourceGroupNonInterruptible(1, true);
    const ALuint a = playLooping(1);
    const ALuint b = playLooping(1);
    EXPECT_NE(a, b);
    EXPECT_EQ(playLooping(1), KSSoundEngine::kNoSourceAvailable) << "the second group holds the last two";
    EXPECT_EQ(playLooping(2), KSSoundEngine::kNoSourceAvailable) << "nothing is left for the third";
}

TEST_F(SoundEngineTest, LoadingAnIdBeyondTheTableGrowsItBySixteensPastTheId)
{
    ASSERT_EQ(engine->bufferTotal(), 64);
    const std::vector<int16_t> pcm(100, 1000);
    // The table holds 64, and one step gives 80, whose last id is 79, so a second step to 96 is
    // needed. The 200 bytes are 100 samples of two bytes.
    EXPECT_TRUE(engine->loadBufferFromData(80, pcm.data(), AL_FORMAT_MONO16, 200, 22050));
    EXPECT_EQ(engine->bufferTotal(), 96);
    EXPECT_TRUE(engine->validateBufferId(80));
    EXPECT_FALSE(engine->validateBufferId(81));
    EXPECT_EQ(engine->bufferSizeInBytes(80), 200);
    EXPECT_EQ(engine->bufferFrequencyInHertz(80), 22050);

    EXPECT_TRUE(engine->loadBufferFromData(96, pcm.data(), AL_FORMAT_MONO16, 200, 22050));
    EXPECT_EQ(engine->bufferTotal(), 112) << "an id equal to the total needs one more step";
    EXPECT_FALSE(engine->loadBufferFromData(-1, pcm.data(), AL_FORMAT_MONO16, 200, 22050));
    EXPECT_FALSE(engine->loadBufferFromData(3, nullptr, AL_FORMAT_MONO16, 200, 22050));
    // The refused loads left id 3 empty, and an empty buffer reports -1 for both size and
    // duration.
    EXPECT_EQ(engine->bufferSizeInBytes(3), -1);
    EXPECT_EQ(engine->bufferDurationInSeconds(3), -1.0f);
}

TEST_F(SoundEngineTest, FilesLoadInTheirStoredOrDecodedFormAndOnlyMonoOrStereoPcmOfEightOrSixteenBits)
{
    struct Case
    {
        const char* name;
        int format;
        int channels;
        bool loads;
        ALsizei bytes; // for 1000 frames
    };
    // Bytes are 1000 frames times channels times sample size: 8-bit mono gives 1000 and 16-bit
    // stereo 4000. The 24-bit FLAC becomes 16-bit, so 1000 x 2 x 2 is 4000, while the 24-bit WAV
    // is refused since it is taken as stored. Three channels fail on both paths.
    const Case cases[] = {
        {"u8-mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, true, 1000},
        {"s16-stereo.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, true, 4000},
        {"s24-mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, false, 0},
        {"float-mono.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, false, 0},
        {"three.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, false, 0},
        // Decoded files become 16-bit whatever they store.
        {"s24-stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, true, 4000},
        {"mono.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_32, 1, true, 2000},
        {"three.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 3, false, 0},
    };
    // Id 0 already holds the tone. The id moves on after failures too, so each file meets an
    // unused buffer.
    int soundId = 1;
    for (const Case& c : cases)
    {
        const std::string path =
            writeSound(c.name, c.format, sineSignal(1000, c.channels, 8000, 200.0, 9000.0));
        EXPECT_EQ(engine->loadBuffer(soundId, path), c.loads) << c.name;
        if (c.loads)
        {
            EXPECT_EQ(engine->bufferSizeInBytes(soundId), c.bytes) << c.name;
            EXPECT_EQ(engine->bufferFrequencyInHertz(soundId), 8000) << c.name;
            // 1000 frames at 8000 Hz.
            EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(soundId), 0.125f) << c.name;
        }
        ++soundId;
    }
    EXPECT_FALSE(engine->loadBuffer(soundId, dir / "missing.ogg"));
    // A file named ".wav" that holds another format is read in its stored form, which is not PCM.
    const std::string disguised =
        writeSound("vorbis.wav", SF_FORMAT_OGG | SF_FORMAT_VORBIS, sineSignal(4000, 1, 8000, 200.0, 9000.0));
    EXPECT_FALSE(engine->loadBuffer(soundId, disguised));
}

TEST_F(SoundEngineTest, ALoadedSoundReachesTheOutputAndUnloadingStopsWhatPlaysIt)
{
    const ALuint source = engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false);
    ASSERT_LT(source, KSSoundEngine::kSoundNotPlayed);
    EXPECT_GT(renderPeak(1000), 3000);
    // OpenAL refuses to delete a buffer that a source still uses, so unloading has to stop and
    // detach the source first.
    EXPECT_TRUE(engine->unloadBuffer(0));
    EXPECT_EQ(stateOf(source), AL_STOPPED);
    EXPECT_FALSE(engine->validateBufferId(0));
    EXPECT_TRUE(rendersSilence(1000));
    EXPECT_EQ(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), KSSoundEngine::kSoundNotPlayed);
}

TEST_F(SoundEngineTest, PauseAndResumeTouchOnlyWhatIsPaused)
{
    const ALuint playing = playLooping(0);
    const ALuint stopped = playLooping(0);
    // Leaves one source stopped beside a paused one; playing every source on resume would wrongly
    // start it again.
    engine->stopSound(stopped);
    engine->pauseSound(playing);
    EXPECT_EQ(stateOf(playing), AL_PAUSED);
    engine->resumeAllSounds();
    EXPECT_EQ(stateOf(playing), AL_PLAYING);
    EXPECT_EQ(stateOf(stopped), AL_STOPPED) << "resuming plays only paused sources";
    engine->pauseAllSounds();
    EXPECT_TRUE(rendersSilence(500));
}

TEST_F(SoundEngineTest, MuteSilencesTheListenerAndKeepsTheMasterGainToRestore)
{
    engine->setMasterGain(0.5f);
    engine->setMute(true);
    // The getter returns the gain to be restored, while the listener's real gain is zero, which is
    // why the test asks OpenAL for the latter.
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.5f);
    float listener = 1.0f;
    alGetListenerf(AL_GAIN, &listener);
    EXPECT_EQ(listener, 0.0f);
    // Started while muted, the looping tone plays on silently, so the later unmute is heard
    // without another play.
    playLooping(0);
    EXPECT_TRUE(rendersSilence(1000));

    engine->setMasterGain(0.8f);
    alGetListenerf(AL_GAIN, &listener);
    EXPECT_EQ(listener, 0.0f) << "a gain set while muted waits for the unmute";
    engine->setMute(false);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.8f);
    EXPECT_GT(renderPeak(1000), 3000);
}

TEST_F(SoundEngineTest, APlayWithoutACurrentContextFailsAndSaysSo)
{
    NotificationCounter badContext(kKSN_BadAlContext);
    // Takes away the current context behind the engine's back; sound and group are valid, so the
    // failure below comes from OpenAL.
    alcMakeContextCurrent(nullptr);
    EXPECT_EQ(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), KSSoundEngine::kNoSourceAvailable);
    EXPECT_NE(engine->lastErrorCode(), AL_NO_ERROR);
    EXPECT_EQ(badContext.count(), 1);
    // Puts the context back, as the engine's teardown still follows.
    alcMakeContextCurrent(engine->openALContext());
}

TEST_F(SoundEngineTest, AHeldSourceIsSkippedByPlaysUntilItIsLetGo)
{
    // Two sources in all: one to hold, and one left for the plays.
    engine->defineSourceGroups(std::vector<int>{2});
    auto held = engine->soundSourceForSound(0, 0);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->soundId(), 0);
    EXPECT_FLOAT_EQ(held->gain(), 1.0f);
    EXPECT_FALSE(held->looping());
    EXPECT_FLOAT_EQ(held->durationInSeconds(), 0.1f);
    // Three plays with a single free source: they keep taking over that one and skip the held
    // source each time the rotation reaches it.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NE(playLooping(0), held->sourceId());
    }
    {
        // Lives in its own scope, so this second source goes back to the group at the closing
        // brace.
        auto other = engine->soundSourceForSound(0, 0);
        ASSERT_NE(other, nullptr);
        EXPECT_NE(other->sourceId(), held->sourceId());
        EXPECT_EQ(engine->soundSourceForSound(0, 0), nullptr) << "both sources of the group are held";
        EXPECT_EQ(playLooping(0), KSSoundEngine::kNoSourceAvailable);
    }

    EXPECT_TRUE(held->play());
    EXPECT_TRUE(held->isPlaying());
    held->setEnabled(false);
    EXPECT_FALSE(held->isPlaying());
    EXPECT_FALSE(held->play()) << "a disabled source refuses to play";

    const ALuint heldSource = held->sourceId();
    // Dropping the last reference gives the source back to its group.
    held.reset();
    bool reused = false;
    // The rotation may stand at the other source, so it takes up to two plays to come round to the
    // released one; once found, no further play is made.
    for (int i = 0; i < 2; ++i)
    {
        reused = reused || playLooping(0) == heldSource;
    }
    EXPECT_TRUE(reused) << "the let-go source is back in the rotation";
    EXPECT_EQ(engine->soundSourceForSound(0, 5), nullptr);
    EXPECT_EQ(engine->soundSourceForSound(40, 0), nullptr) << "no buffer to attach";
}

TEST_F(SoundEngineTest, AMutedHeldSourceKeepsItsGainForTheUnmute)
{
    auto held = engine->soundSourceForSound(0, 0);
    ASSERT_NE(held, nullptr);
    held->setGain(0.6f);
    held->setMute(true);
    EXPECT_FLOAT_EQ(held->gain(), 0.6f);
    // Set while muted, so it replaces the 0.6 as the value to restore but is not applied yet.
    held->setGain(0.3f);
    held->play();
    EXPECT_TRUE(rendersSilence(500));
    held->setMute(false);
    float gain = 0.0f;
    // Asks OpenAL, not the held source, since its getter reports the kept gain even while muted.
    alGetSourcef(held->sourceId(), AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.3f);
}

TEST_F(SoundEngineTest, AReleasedBufferIdIsGivenToTheNextNewFile)
{
    // The manager hands out ids by its own count starting from 0, so the first file loaded
    // replaces the tone from the setup.
    KSBufferManager buffers(engine);
    const std::string a = writeWav("a.wav", sineSignal(100, 1, 8000, 100.0, 5000.0));
    const std::string b = writeWav("b.wav", sineSignal(100, 1, 8000, 100.0, 5000.0));
    const std::string c = writeWav("c.wav", sineSignal(100, 1, 8000, 100.0, 5000.0));
    // With false the call is a lookup only: a file not loaded before gives -1 and takes no id.
    EXPECT_EQ(buffers.bufferForFile(a, false), -1);
    EXPECT_EQ(buffers.bufferForFile(a, true), 0);
    EXPECT_EQ(buffers.bufferForFile(b, true), 1);
    EXPECT_EQ(buffers.bufferForFile(a, true), 0) << "a loaded file keeps its id";

    buffers.releaseBufferForFile(a);
    EXPECT_FALSE(engine->validateBufferId(0));
    // The released id 0 is used before the unused id 2.
    EXPECT_EQ(buffers.bufferForFile(c, true), 0);
    EXPECT_EQ(buffers.bufferForFile(dir / "missing.wav", true), -1);
    // By now c has 0 and b has 1. The missing file took 2 and gave it back, so the returning file
    // a gets 2 and not its old 0.
    EXPECT_EQ(buffers.bufferForFile(a, true), 2) << "the id the failed file took went back to the free list";
}

TEST_F(SoundEngineTest, AnAsynchronousLoadReportsProgressAndCompletion)
{
    // Created before the load starts, because completion may come at any time from then on.
    NotificationCounter complete(kKSN_AsynchLoadComplete);
    const std::vector<KSBufferLoadRequest> requests = {
        {writeWav("one.wav", sineSignal(2000, 1, 8000, 100.0, 5000.0)), 10},
        {writeSound("two.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, sineSignal(4000, 2, 8000, 100.0, 5000.0)),
         90},
        {dir / "missing.wav", 11},
    };
    engine->loadBuffersAsynchronously(requests);
    ASSERT_TRUE(complete.waitFor(1));
    // Progress counts requests dealt with, not successes: it reaches 1 although one of the three
    // files is missing.
    EXPECT_FLOAT_EQ(engine->asynchLoadProgress(), 1.0f);
    EXPECT_TRUE(engine->validateBufferId(10));
    EXPECT_TRUE(engine->validateBufferId(90));
    EXPECT_FALSE(engine->validateBufferId(11));
    // Id 90 needs the table to grow from 64 through 80 to 96.
    EXPECT_EQ(engine->bufferTotal(), 96);
}

TEST_F(SoundEngineTest, TheMixerRateIsTheRateTheDeviceMixesAt)
{
    // The mixer rate takes effect when an engine opens its context, so the existing engine goes
    // first and a new one is made after the change.
    engine.reset();
    KSSoundEngine::setMixerSampleRate(22050);
    engine = KSSoundEngine::create();
    ALCint frequency = 0;
    alcGetIntegerv(alcGetContextsDevice(engine->openALContext()), ALC_FREQUENCY, 1, &frequency);
    EXPECT_EQ(frequency, 22050);

    // A tenth of a second at 44.1 kHz lasts 2205 output frames at 22.05 kHz.
    ASSERT_TRUE(engine->loadBuffer(0, tone));
    const ALuint source = engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false);
    // 2100 frames are short of 2205, so the tone still plays; 200 more make 2300 and carry it past
    // the end.
    render(2100);
    EXPECT_EQ(stateOf(source), AL_PLAYING);
    render(200);
    EXPECT_EQ(stateOf(source), AL_STOPPED);
}

TEST(FloatInterpolatorTest, CurvesRunFromStartToEnd)
{
    struct Case
    {
        int type;
        float start;
        float end;
        float t;
        float expected;
    };
    // The S-curve values fit t*t*(3 - 2t): at 0.25 that is 0.0625 x 2.5 = 0.15625. The rising
    // exponential at 0.1 is 2^-9 - 0.001, and its ends are exactly 0 and 1. Falling, it drops fast
    // at first: 2^-1 = 0.5 at 0.1. A position of 3 is held at the end value, and an unknown type
    // gives 0.
    const Case cases[] = {
        {KSFloatInterpolator::kLinear, 2.0f, 4.0f, 0.25f, 2.5f},
        {KSFloatInterpolator::kSCurve, 0.0f, 1.0f, 0.5f, 0.5f},
        {KSFloatInterpolator::kSCurve, 0.0f, 1.0f, 0.25f, 0.15625f},
        {KSFloatInterpolator::kExponential, 0.0f, 1.0f, 0.0f, 0.0f},
        {KSFloatInterpolator::kExponential, 0.0f, 1.0f, 0.1f, 0.000953125f},
        {KSFloatInterpolator::kExponential, 0.0f, 1.0f, 1.0f, 1.0f},
        {KSFloatInterpolator::kExponential, 1.0f, 0.0f, 0.1f, 0.5f},
        {KSFloatInterpolator::kLinear, 2.0f, 4.0f, 3.0f, 4.0f},
        {7, 2.0f, 4.0f, 0.5f, 0.0f},
    };
    for (const Case& c : cases)
    {
        KSFloatInterpolator curve(c.type, c.start, c.end);
        EXPECT_NEAR(curve.interpolate(c.t), c.expected, 1e-6f) << "type " << c.type << " at " << c.t;
    }
}

TEST_F(SoundEngineTest, AFaderMovesTheGainAndStopsTheSourceAtTheEndWhenAsked)
{
    auto held = engine->soundSourceForSound(0, 0);
    ASSERT_NE(held, nullptr);
    // Looping keeps the source playing, so a stop later on is the fader's doing and not the end of
    // the tone.
    held->setLooping(true);
    held->play();
    KSSoundSourceFader fader(held, KSFloatInterpolator::kLinear, 1.0f, 0.0f);
    // A quarter of the way from 1 to 0 is 0.75.
    fader.modify(0.25f);
    EXPECT_FLOAT_EQ(held->gain(), 0.75f);
    // A new end value bends the line but keeps its start: halfway from 1 to 0.5 is again 0.75.
    fader.setEndValue(0.5f);
    fader.modify(0.5f);
    EXPECT_FLOAT_EQ(held->gain(), 0.75f);
    fader.modify(1.0f);
    EXPECT_FLOAT_EQ(held->gain(), 0.5f);
    EXPECT_TRUE(held->isPlaying()) << "no stop unless asked";

    fader.setStopTargetWhenComplete(true);
    // A position past 1 counts as complete, so the stop is not missed when a step overshoots the
    // end.
    fader.modify(1.2f);
    EXPECT_FALSE(held->isPlaying());

    // The same curve applied to an engine moves its master gain instead of one source.
    KSSoundEngineFader master(engine, KSFloatInterpolator::kLinear, 1.0f, 0.2f);
    master.modify(1.0f);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.2f);
}

TEST(AudioInterruptTargetGroupTest, TargetsTakeTheGroupsStateAndFollowItsChanges)
{
    struct Target : KSAudioInterruptProtocol
    {
        bool muted = false;
        bool on = true;
        int changes = 0;
        bool mute() const override { return muted; }
        // Counts every call, even one that repeats the current value, so the test can see whether
        // the group passes on redundant changes.
        void setMute(bool m) override { muted = m, ++changes; }
        bool enabled() const override { return on; }
        void setEnabled(bool e) override { on = e, ++changes; }
    };
    KSAudioInterruptTargetGroup group;
    // Set before any target exists; a target added later must take over this state at once.
    group.setMute(true);
    auto first = std::make_shared<Target>();
    auto second = std::make_shared<Target>();
    group.addAudioInterruptTarget(first);
    EXPECT_TRUE(first->muted);
    group.addAudioInterruptTarget(second);
    // Removed before the next two changes, so the first target should keep the values it had:
    // enabled and muted.
    group.removeAudioInterruptTarget(first);
    group.setEnabled(false);
    group.setMute(false);
    EXPECT_TRUE(first->on);
    EXPECT_TRUE(first->muted) << "a removed target hears nothing more";
    EXPECT_FALSE(second->on);
    EXPECT_FALSE(second->muted);
    const int changes = second->changes;
    // The group is already unmuted, so the call must end at the group and leave the target's count
    // as it was.
    group.setMute(false);
    EXPECT_EQ(second->changes, changes) << "only a new value is passed on";
}

namespace
{
// Has no engine of its own, since the device must be made unavailable before the engine is
// created.
class SoundEngineWithoutDeviceTest : public OlderAudioTest
{
};
} // namespace

TEST_F(SoundEngineWithoutDeviceTest, AnEngineWithoutADeviceRefusesEveryLoadAndPlayUntilOneOpens)
{
    oskit::OpenALOutput::setDeviceUnavailable(true);
    // Creation still returns an object, one that reports itself as not functioning and refuses
    // work instead of crashing.
    auto engine = KSSoundEngine::create();
    EXPECT_FALSE(engine->functioning());
    const std::string tone = writeWav("tone.wav", sineSignal(441, 1, 44100, 440.0, 8000.0));
    EXPECT_FALSE(engine->loadBuffer(0, tone));
    EXPECT_EQ(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), KSSoundEngine::kSoundNotPlayed);
    EXPECT_EQ(engine->soundSourceForSound(0, 0), nullptr);
    // Must be harmless with no OpenAL context behind it.
    engine->stopAllSounds();

    // A later load brings OpenAL up once a device is there.
    oskit::OpenALOutput::setDeviceUnavailable(false);
    // The load retries the device itself, so the same engine object becomes usable and need not be
    // created again.
    EXPECT_TRUE(engine->loadBuffer(0, tone));
    EXPECT_TRUE(engine->functioning());
    EXPECT_LT(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), KSSoundEngine::kSoundNotPlayed);
}
