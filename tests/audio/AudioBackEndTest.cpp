// The OpenAL back end and its players, heard through the stepped loopback device: real samples of whole
// and streamed sounds, seams of looping streams, reaping, notifications and the 25 ms poll, the session's
// interruptions, and stopping while nothing renders.
#include "kite/audio/AudioCache.h"
#include "kite/audio/AudioEngine.h"
#include "kite/audio/AudioEngineImpl.h"
#include "kite/audio/AudioEngineSessionHandler.h"
#include "kite/audio/AudioPlayer.h"
#include "kite/audio/NSTimerWrapper.h"
#include "kite/director/Director.h"
#include "oskit/audiotoolbox/ExtAudioFile.h"
#include "oskit/avfoundation/AVAudioSession.h"
#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSNotificationCenter.h"
#include "oskit/foundation/NSRunLoop.h"
#include "oskit/foundation/NSTimer.h"
#include "oskit/openal/SourceNotifications.h"
#include "oskit/uikit/UIApplication.h"
#include "tests/support/AudioEngineFixture.h"
#include "tests/support/DirectorDriver.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

using kite::experimental::AudioCache;
using kite::experimental::AudioEngine;
using kite::experimental::AudioEngineImpl;
using kite::experimental::AudioEngineSessionHandler;
using kite::experimental::AudioPlayer;
using kite::experimental::AudioPlayState;
using kite::test::Signal;
using kite::test::SoundFormat;

namespace
{
// Also the chunk size that the cache gives for a streamed sound, and the step in which the tests
// render streams.
constexpr int kChunk = 2205; // 0.05 s at 44.1 kHz
// The loopback device delays its output a little; the lag is found, then held to for the whole sound.
constexpr int kMaxLag = 256;
// 16-bit output is dithered: one or two steps either way.
constexpr double kDitherError = 3.0;

class AudioBackEndTest : public kite::test::AudioEngineTest
{
protected:
    // The play returns before the decode is done, so the sound may still be STARTING. After this
    // the player and its source can be looked up by the id.
    int playAndWait(const std::string& path, bool loop = false)
    {
        const int id = AudioEngine::play2d(path, loop);
        EXPECT_NE(id, -1);
        waitUntil([&] { return AudioEngine::getState(id) == AudioPlayState::PLAYING; }, "the sound to start");
        return id;
    }

    // Expects the output to be the source, channel by channel, up to one gain per channel.
    void expectRendersSource(const std::vector<int16_t>& out, const Signal& source, int64_t frames,
                             double expectedGain)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            // A mono source is compared with both output channels.
            const int sourceChannel = source.channels == 1 ? 0 : channel;
            const auto a = kite::test::alignOutput(out, 2, channel, source, sourceChannel, kMaxLag);
            // A negative lag means that no alignment was found. A fatal failure leaves only this
            // helper; the calling test goes on.
            ASSERT_GE(a.lag, 0);
            EXPECT_NEAR(a.gain, expectedGain, 0.02) << "channel " << channel;
            // Compares source frames from 64 up to the given count, using the lag and gain just
            // measured, so a lost or repeated frame shows as an error from there on.
            EXPECT_LE(
                kite::test::maxErrorAt(out, 2, channel, source, sourceChannel, a.lag, a.gain, 64, frames),
                kDitherError)
                << "channel " << channel << " lag " << a.lag;
        }
    }
};
} // namespace

TEST_F(AudioBackEndTest, AWholeFileSoundRendersAsItsSourceUpToPanning)
{
    // A chirp fits its source at one lag only. A 440 Hz sine repeats about every 100 frames and
    // would fit at several lags within kMaxLag.
    const Signal source = kite::test::chirpSignal(22050, 1, 44100, 100.0, 4000.0, 8000.0);
    const std::string path = writeFixture("chirp.wav", SoundFormat::WAV, source);
    const int id = playAndWait(path);
    // 22050 mono frames of 16 bits are 44100 bytes, far below the 1 MiB from which sounds are
    // streamed. Zero chunk frames stand for a sound held whole.
    EXPECT_EQ(impl()->findCache(path)->getChunkFrames(), 0u) << "decoded whole";
    EXPECT_EQ(sourceState(id), AL_PLAYING);

    // The 1000 extra frames make room for the lag and let the source run out, so that it reads
    // AL_STOPPED below.
    const std::vector<int16_t> out = render(22050 + 1000);
    const auto left = kite::test::alignOutput(out, 2, 0, source, 0, kMaxLag);
    const auto right = kite::test::alignOutput(out, 2, 1, source, 0, kMaxLag);
    EXPECT_EQ(left.lag, right.lag);
    EXPECT_NEAR(left.gain, right.gain, 0.01) << "a mono source sits in the middle";
    // The level that panning gives a mono source is not fixed here: both sides must agree and be
    // clearly audible, and the samples are then compared at the measured gain.
    EXPECT_GT(left.gain, 0.3);
    EXPECT_LE(kite::test::maxErrorAt(out, 2, 0, source, 0, left.lag, left.gain, 64, 22050), kDitherError);
    EXPECT_EQ(sourceState(id), AL_STOPPED);
}

TEST_F(AudioBackEndTest, AStreamedSoundRendersAsItsSourceStopsAndItsSourceGoesToTheBackOfTheFreeList)
{
    // 270000 stereo frames of 16 bits are 1080000 bytes, just over 1 MiB (1048576).
    const Signal source = kite::test::chirpSignal(270000, 2, 44100, 100.0, 5000.0, 8000.0);
    const std::string path = writeFixture("long.wav", SoundFormat::WAV, source);
    // A running count, read before the play so that the later comparison shows deliveries made
    // since then.
    const uint64_t deliveredBefore = oskit::SourceNotifications::deliveredCount();
    const int id = playAndWait(path);
    ASSERT_TRUE(impl()->hasSourceNotifications());
    AudioCache* cache = impl()->findCache(path);
    EXPECT_EQ(cache->getChunkFrames(), static_cast<uint32_t>(kChunk)) << "longer than 1 MiB: streamed";
    AudioPlayer* player = impl()->findPlayer(id);
    // Kept by name, because the player is gone once it has been reaped and the free list is
    // checked after that.
    const ALuint sourceName = player->getSource();

    // Four chunks more than the sound, so that the queued buffers run out and the streaming thread
    // can exit.
    const std::vector<int16_t> out = renderStream(player, 270000 + 4 * kChunk, kChunk);
    expectRendersSource(out, source, 270000, 1.0);
    // The sound is about 122 chunks long, so 50 wake-ups is a low bound and not an exact count.
    EXPECT_GT(player->getWakeUpCount(), 50u) << "woken by OpenAL's buffer notifications";
    EXPECT_GT(oskit::SourceNotifications::deliveredCount(), deliveredBefore);
    EXPECT_TRUE(player->isStreamThreadExited());
    EXPECT_EQ(sourceState(id), AL_STOPPED);

    // The ended player could still be looked up until now. This tick reaps it, and with no player
    // left the update is taken off the scheduler.
    tick();
    EXPECT_EQ(AudioEngine::getState(id), std::nullopt);
    EXPECT_EQ(impl()->getPlayerCount(), 0u);
    // Every source is back in the list. Fatal, since the next line reads the last element.
    ASSERT_EQ(impl()->getFreeSources().size(), 24u);
    EXPECT_EQ(impl()->getFreeSources().back(), sourceName) << "a freed source is reused last";
    EXPECT_FALSE(impl()->isUpdateScheduled());
}

TEST_F(AudioBackEndTest, ALoopingStreamCrossesTheHeadChunksAndItsEndWithoutLosingOrRepeatingAFrame)
{
    constexpr int64_t kLength = 264600; // 6 s: more than 1 MiB of stereo PCM
    Signal source = kite::test::chirpSignal(kLength, 2, 44100, 100.0, 5000.0, 8000.0);
    // Markers on either side of the seam between the three head chunks and the streamed rest, at the end
    // and shortly after the start.
    const struct
    {
        // Frame 6614 is the last of the head chunks and 6615 the first streamed one. Their
        // opposite signs show a swap at the seam.
        int64_t frame;
        int16_t value;
    } markers[] = {{3 * kChunk - 1, -30000}, {3 * kChunk, 30000}, {kLength - 1, 30000}, {100, 30000}};
    for (const auto& m : markers)
    {
        // Twice the frame is the left sample of the stereo pair. The right channel keeps the plain
        // chirp for the comparison of the whole sound.
        source.samples[static_cast<size_t>(m.frame * 2)] = m.value;
    }
    const std::string path = writeFixture("loop.wav", SoundFormat::WAV, source);
    const int id = playAndWait(path, true);
    AudioPlayer* player = impl()->findPlayer(id);

    // Goes ten chunks past the end, 286650 frames in all, so that the wrap and the second start
    // are in the output.
    const int64_t rendered = kLength + 10 * kChunk;
    const std::vector<int16_t> out = renderStream(player, static_cast<int>(rendered), kChunk);
    const auto a = kite::test::alignOutput(out, 2, 1, source, 1, kMaxLag);
    ASSERT_GE(a.lag, 0);
    // Output frame f holds source frame f less the lag, so the last frame that can be compared is
    // the rendered count less the lag. The range passes the source's length and takes in the start
    // again.
    EXPECT_LE(kite::test::maxErrorAt(out, 2, 1, source, 1, a.lag, a.gain, 64, rendered - a.lag), kDitherError)
        << "the right channel follows the source through both seams";

    // Each marker is where it belongs, to the sample, on the first pass and after the wrap.
    auto located = [&](int64_t expectedFrame, int16_t value)
    {
        // Stays -1 when no marker is near, which matches no expected frame.
        int64_t best = -1;
        // The last match within 50 frames wins, so a marker played twice in a row is found one
        // frame late. The end marker and the one 100 frames after the wrap are 101 frames apart,
        // so neither falls in the other's window.
        for (int64_t f = expectedFrame - 50; f <= expectedFrame + 50; ++f)
        {
            const int16_t sample = out[static_cast<size_t>(f * 2)];
            // 20000 lies between the chirp's 8000 and the markers' 30000. The sign tells the two
            // neighbours at the head seam apart.
            if ((value > 0 && sample > 20000) || (value < 0 && sample < -20000))
            {
                best = f;
            }
        }
        return best;
    };
    for (const auto& m : markers)
    {
        EXPECT_EQ(located(m.frame + a.lag, m.value), m.frame + a.lag) << "marker at " << m.frame;
    }
    EXPECT_EQ(located(kLength + 100 + a.lag, 30000), kLength + 100 + a.lag)
        << "the start again, after the end";
    EXPECT_EQ(sourceState(id), AL_PLAYING);
    EXPECT_FALSE(player->isStreamThreadExited());
}

TEST_F(AudioBackEndTest, WithoutNotificationsThePollAloneKeepsAStreamFed)
{
    // Hidden before the play, so that the back end comes up without notifications, as the check
    // below confirms.
    oskit::SourceNotifications::setEventExtensionsHidden(true);
    const Signal source = kite::test::chirpSignal(270000, 2, 44100, 300.0, 3000.0, 8000.0);
    const std::string path = writeFixture("polled.wav", SoundFormat::WAV, source);
    const int id = playAndWait(path);
    EXPECT_FALSE(impl()->hasSourceNotifications());
    AudioPlayer* player = impl()->findPlayer(id);

    const std::vector<int16_t> out = renderStream(player, 20 * kChunk, kChunk);
    // The lag pushes the last source frames out of the output, so of the 44100 rendered only the
    // first 43844 source frames are compared.
    expectRendersSource(out, source, 20 * kChunk - kMaxLag, 1.0);
    // No wake-up at all, so the refills counted next were made by the poll. For 20 chunks rendered
    // at least 19 are asked for, which leaves one that may not be through yet.
    EXPECT_EQ(player->getWakeUpCount(), 0u);
    EXPECT_GE(player->getRefillCount(), 19u);
    EXPECT_EQ(sourceState(id), AL_PLAYING);
}

TEST_F(AudioBackEndTest, TwoPlaysDuringADecodeShareOneCacheAndOneDecodeAndBothStart)
{
    // Holds the decode open, so that the second play is sure to come while the first one's decode
    // is running.
    auto gate = makeGate();
    const std::string path =
        scriptedSound("held.wav", kite::test::sineSignal(4410, 1, 44100, 440.0, 8000.0), gate);
    const int first = AudioEngine::play2d(path);
    ASSERT_TRUE(gate->waitForArrivals(1)) << "the decode has started";
    const int second = AudioEngine::play2d(path);
    EXPECT_EQ(impl()->getCacheCount(), 1u);
    EXPECT_EQ(AudioEngine::getState(first), AudioPlayState::STARTING);

    gate->open();
    waitUntil(
        [&]
        {
            return AudioEngine::getState(first) == AudioPlayState::PLAYING &&
                   AudioEngine::getState(second) == AudioPlayState::PLAYING;
        },
        "both plays to start");
    // Both sounds would start with two decodes as well; only the count of file openings shows that
    // they shared one.
    EXPECT_EQ(oskit::ExtAudioFileOpenCount(path), 1) << "one decode";
}

TEST_F(AudioBackEndTest, AFileThatFailsToDecodeStillGetsAnIdThatEndsSilently)
{
    // The file is there, but opening it is scripted to fail with this status.
    oskit::ExtAudioFileScript broken;
    broken.openStatus = -3;
    const std::string path = touchFixture("broken.wav");
    oskit::ExtAudioFileSetScript(path, broken);
    ::testing::internal::CaptureStdout();
    const int id = AudioEngine::play2d(path);
    // 0 is the first id given out and a valid one; a refused play would give -1.
    EXPECT_EQ(id, 0);
    waitUntil([&] { return impl()->getPlayerCount() == 0; }, "the failed player to be reaped");
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find(
                  "D/AudioEngine-inl (472): AudioEngineImpl::_play2d, cache was destroyed or not ready!\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(AudioEngine::getState(id), std::nullopt);
    // The player is reaped but its cache is kept in the FAILED state, so the next play still takes
    // a fresh id.
    EXPECT_EQ(impl()->findCache(path)->getState(), AudioCache::State::FAILED);
    EXPECT_EQ(AudioEngine::play2d(path), 1) << "the failed cache stays; later plays fail the same way";
}

namespace
{
// The first four are events the back end reacts to. The last two only arm a refusal for the next
// call and leave the context as it is.
enum class Action
{
    Began,
    Ended,
    Resign,
    BecomeActive,
    FailNextSetActive,
    FailNextSetCategory,
};

struct Step
{
    Action action;
    // Whether the back end's context is current after the step.
    bool contextCurrent;
};

// One run of events, with the context checked after each step, and the director and the log
// checked at the end.
struct InterruptionCase
{
    const char* name;
    std::vector<Step> steps;
    bool directorPausedAtEnd;
    // Looked for only in what the last step prints.
    const char* lastLine;
};

// GoogleTest finds this overload by the argument's namespace and prints the case by its name
// instead of its bytes.
void PrintTo(const InterruptionCase& c, std::ostream* os)
{
    *os << c.name;
}

class AudioInterruptionTest : public AudioBackEndTest, public ::testing::WithParamInterface<InterruptionCase>
{
protected:
    void perform(Action action)
    {
        auto* session = oskit::AVAudioSession::sharedInstance();
        auto& center = oskit::NSNotificationCenter::defaultCenter();
        switch (action)
        {
        case Action::Began:
            session->postInterruption(oskit::AVAudioSessionInterruptionTypeBegan);
            break;
        case Action::Ended:
            session->postInterruption(oskit::AVAudioSessionInterruptionTypeEnded);
            break;
        case Action::Resign:
            // The flag changes after this notification but before the one for becoming active, so
            // observers see an active application during both.
            center.postNotificationName(oskit::UIApplicationWillResignActiveNotification);
            s_applicationActive = false;
            break;
        case Action::BecomeActive:
            s_applicationActive = true;
            center.postNotificationName(oskit::UIApplicationDidBecomeActiveNotification);
            break;
        case Action::FailNextSetActive:
            // The code comes back in the expected log line as "fail, -12".
            session->failNextSetActive(-12);
            break;
        case Action::FailNextSetCategory:
            session->failNextSetCategory(-13);
            break;
        }
    }
};
} // namespace

TEST_P(AudioInterruptionTest, TheContextFollowsTheSessionAndTheApplication)
{
    const InterruptionCase& c = GetParam();
    // Looped, so that the sound cannot run out while the steps are performed.
    const int id = playAndWait(
        writeFixture("loop.wav", SoundFormat::WAV, kite::test::sineSignal(4410, 1, 44100, 440.0, 8000.0)),
        true);
    ASSERT_NE(id, -1);
    auto* session = oskit::AVAudioSession::sharedInstance();
    EXPECT_EQ(session->category(), oskit::AVAudioSessionCategoryAmbient) << "set when the back end starts";
    // Moves the category off the one the back end chose, so that the events meet a session changed
    // from elsewhere.
    session->setCategory(oskit::AVAudioSessionCategorySoloAmbient);

    // Overwritten by each step, so after the loop it holds the output of the last one.
    std::string printed;
    for (size_t i = 0; i < c.steps.size(); ++i)
    {
        ::testing::internal::CaptureStdout();
        perform(c.steps[i].action);
        printed = ::testing::internal::GetCapturedStdout();
        const bool current = alcGetCurrentContext() == AudioEngineImpl::getALContext();
        EXPECT_EQ(current, c.steps[i].contextCurrent) << "after step " << i << "; printed: " << printed;
    }
    EXPECT_NE(printed.find(c.lastLine), std::string::npos) << printed;
    EXPECT_EQ(kite::Director::getInstance()->isPaused(), c.directorPausedAtEnd);
    // Some cases end with no context current. It is put back before the fixture takes the back end
    // down.
    if (alcGetCurrentContext() == nullptr)
    {
        alcMakeContextCurrent(AudioEngineImpl::getALContext());
    }
}

// In the first case an interruption while active keeps the context, resigning releases it, the end
// in the background does not bring it back, and becoming active does. In the second the
// interruption comes in the background and releases the context at once; becoming active then
// pauses the director until the interruption ends. Where a refusal is armed, the event after it
// leaves the context released. The last argument names each test, and such names must be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioInterruptionTest,
    ::testing::Values(
        InterruptionCase{"BeganActiveEndedInTheBackground",
                         {{Action::Began, true},
                          {Action::Resign, false},
                          {Action::Ended, false},
                          {Action::BecomeActive, true}},
                         false,
                         "D/AudioEngine-inl (196): UIApplicationDidBecomeActiveNotification, "
                         "alcMakeContextCurrent(s_ALContext)\n"},
        InterruptionCase{
            "ActiveWhileStillInterruptedPausesTheDirectorUntilTheEnd",
            {{Action::Resign, true},
             {Action::Began, false},
             {Action::BecomeActive, false},
             {Action::Ended, true}},
            false,
            "D/AudioEngine-inl (169): AVAudioSessionInterruptionTypeEnded, director was paused, try "
            "to resume it.\n"},
        InterruptionCase{"StillInterruptedWhenActive",
                         {{Action::Resign, true}, {Action::Began, false}, {Action::BecomeActive, false}},
                         true,
                         "D/AudioEngine-inl (212): Audio session is still interrupted, pause director!\n"},
        InterruptionCase{
            "TheSessionRefusesToBecomeActiveAtTheEnd",
            {{Action::Resign, true},
             {Action::Began, false},
             {Action::BecomeActive, false},
             {Action::FailNextSetActive, false},
             {Action::Ended, false}},
            true,
            "E/AudioEngine-inl (162): AVAudioSessionInterruptionTypeEnded, AVAudioSession setActive "
            "fail, -12\n"},
        InterruptionCase{"TheCategoryIsRefusedOnBecomingActive",
                         {{Action::Began, true},
                          {Action::Resign, false},
                          {Action::Ended, false},
                          {Action::FailNextSetCategory, false},
                          {Action::BecomeActive, false}},
                         false,
                         "E/AudioEngine-inl (200): Fail to set audio session.\n"},
        InterruptionCase{"TheSessionRefusesToBecomeActiveOnBecomingActive",
                         {{Action::Began, true},
                          {Action::Resign, false},
                          {Action::Ended, false},
                          {Action::FailNextSetActive, false},
                          {Action::BecomeActive, false}},
                         false,
                         "E/AudioEngine-inl (205): UIApplicationDidBecomeActiveNotification, AVAudioSession "
                         "setActive fail, -12\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioBackEndTest, BecomingActiveAfterAnInterruptionRestoresTheAmbientActiveSession)
{
    playAndWait(
        writeFixture("short.wav", SoundFormat::WAV, kite::test::sineSignal(4410, 1, 44100, 440.0, 8000.0)));
    auto* session = oskit::AVAudioSession::sharedInstance();
    // Interrupted while active, sent to the background, and the interruption over there: this
    // leaves the recovery to be done on becoming active.
    session->postInterruption(oskit::AVAudioSessionInterruptionTypeBegan);
    oskit::NSNotificationCenter::defaultCenter().postNotificationName(
        oskit::UIApplicationWillResignActiveNotification);
    s_applicationActive = false;
    session->postInterruption(oskit::AVAudioSessionInterruptionTypeEnded);
    // Both settings are spoilt in the background, so the checks below pass only if becoming active
    // sets the category and activates the session again.
    session->setCategory(oskit::AVAudioSessionCategoryPlayback);
    session->setActive(false);
    s_applicationActive = true;
    oskit::NSNotificationCenter::defaultCenter().postNotificationName(
        oskit::UIApplicationDidBecomeActiveNotification);
    EXPECT_EQ(session->category(), oskit::AVAudioSessionCategoryAmbient);
    EXPECT_TRUE(session->isActive());
    // The request to resume is used up by the recovery and does not linger for the next
    // activation.
    EXPECT_FALSE(AudioEngineSessionHandler::isResumeOnBecomingActive());
}

TEST_F(AudioBackEndTest, StoppingAStreamReturnsWhenNothingRendersAndNoContextIsCurrent)
{
    const std::string path = writeFixture("long.wav", SoundFormat::WAV,
                                          kite::test::chirpSignal(270000, 2, 44100, 100.0, 5000.0, 8000.0));
    // Looped, so that the streaming thread cannot have ended by itself before the shutdown.
    const int id = playAndWait(path, true);
    AudioPlayer* player = impl()->findPlayer(id);
    renderStream(player, 2 * kChunk, kChunk);

    // An interruption while in the background releases the context; nothing renders from here on.
    s_applicationActive = false;
    // The application counts as inactive, so the interruption releases the context at once instead
    // of waiting for it to resign.
    oskit::AVAudioSession::sharedInstance()->postInterruption(oskit::AVAudioSessionInterruptionTypeBegan);
    ASSERT_EQ(alcGetCurrentContext(), nullptr);
    // No buffer will finish any more, so no notification can wake the streaming thread. The
    // shutdown has to end it regardless; if it waited for rendering, the test would hang here.
    AudioEngine::shutdown();
    EXPECT_EQ(AudioEngine::getImpl(), nullptr);
}

TEST_F(AudioBackEndTest, ShutdownWithDecodesStillQueuedReturnsOnceTheRunningOnesEnd)
{
    auto gate = makeGate();
    std::vector<std::string> paths;
    // Six decodes for four workers: four run and are held at the gate, two wait in the queue.
    for (int i = 0; i < 6; ++i)
    {
        paths.push_back(scriptedSound("held" + std::to_string(i) + ".wav",
                                      kite::test::sineSignal(4410, 1, 44100, 440.0, 8000.0), gate));
        AudioEngine::preload(paths.back(), nullptr);
    }
    ASSERT_TRUE(gate->waitForArrivals(4)) << "the four workers hold a decode each";
    // Shared with the caches, so that their outcome can still be read after the shutdown has
    // destroyed them.
    std::vector<std::shared_ptr<AudioCache::Lifetime>> lifetimes;
    for (const std::string& path : paths)
    {
        lifetimes.push_back(impl()->findCache(path)->getLifetime());
    }
    // The running decodes may go on only once shutdown has dropped the queued ones.
    std::thread releaser(
        [&]
        {
            // The last sound is one of the two queued, and it settles when the shutdown drops it.
            // Were the gate opened sooner, a freed worker could take up a queued decode and the
            // counts of 4 and 2 would not hold.
            lifetimes[5]->waitUntilSettled();
            gate->open();
        });
    // Does not return while a decode is running, which is why the gate has to be opened from
    // another thread.
    AudioEngine::shutdown();
    releaser.join();

    int finished = 0;
    int skipped = 0;
    for (const auto& lifetime : lifetimes)
    {
        finished += lifetime->isLoadingFinished() ? 1 : 0;
        skipped += lifetime->isReadTaskSkipped() ? 1 : 0;
        EXPECT_TRUE(lifetime->isDestroyed());
    }
    EXPECT_EQ(finished, 4);
    EXPECT_EQ(skipped, 2);
}

// A decode worker may start a player's source while the reaper looks at it, and a reused source
// reports its last sound's AL_STOPPED until it starts: a sound starting then is not taken for ended.
TEST_F(AudioBackEndTest, ASoundStartingWhileTheReaperLooksIsNotReaped)
{
    auto gate = makeGate();
    const std::string path =
        scriptedSound("late.wav", kite::test::sineSignal(4410, 1, 44100, 440.0, 8000.0), gate);
    // Brings up the back end and starts the held decode without taking a source, so that the next
    // free one can be prepared first.
    AudioEngine::preload(path, nullptr);
    ASSERT_NE(impl(), nullptr);
    // The next free source, left stopped as a used one is.
    const ALuint reused = impl()->getFreeSources().front();
    // Stopping a source that has not been played leaves it AL_INITIAL, so it is played first to
    // make it end up AL_STOPPED.
    alSourcePlay(reused);
    alSourceStop(reused);
    ALint stale = 0;
    alGetSourcei(reused, AL_SOURCE_STATE, &stale);
    ASSERT_EQ(stale, AL_STOPPED);
    const int id = AudioEngine::play2d(path);
    // The test means something only if the play took the source prepared above.
    ASSERT_EQ(sourceOf(id), reused);
    ASSERT_TRUE(gate->waitForArrivals(1)) << "the decode has started";

    // The worker starts the sound in the middle of the reaper's look at the player.
    bool started = false;
    // Runs inside the reaper's look at the player. Opening the gate there and waiting until the
    // player is ready places the start between what the reaper has read and what it decides. The
    // flag keeps later looks from doing it again.
    impl()->setReaperReadHook(
        [&]
        {
            if (!started)
            {
                started = true;
                gate->open();
                waitFor([&] { return impl()->findPlayer(id)->isReady(); }, "the worker to start the sound");
            }
        });
    waitUntil([&] { return started; }, "the reaper to look");
    // The hook refers to locals of this test, so it is removed before they go.
    impl()->setReaperReadHook(nullptr);
    ASSERT_NE(impl()->findPlayer(id), nullptr) << "reaped as it started";
    EXPECT_EQ(sourceState(id), AL_PLAYING);
}

// A restart of the director unschedules everything, and a purge leaves a new director with a scheduler of
// its own: either way sounds keep being reaped, and play after play gets an id.
TEST_F(AudioBackEndTest, SoundsAreReapedAfterTheDirectorIsRestartedOrPurged)
{
    // 441 frames are 10 ms, so each rendering of 2000 frames carries the sound past its end.
    const std::string path =
        writeFixture("short.wav", SoundFormat::WAV, kite::test::sineSignal(441, 1, 44100, 440.0, 8000.0));
    for (bool purge : {false, true})
    {
        const char* what = purge ? "after a purge" : "after a restart";
        // Started before the director changes and expected to be reaped after it.
        const int before = playAndWait(path);
        if (purge)
        {
            kite::test::destroyDirectorForTests();
            // The fixture's pointer belonged to the purged director; from here on it has to be the
            // new one's scheduler.
            scheduler = kite::Director::getInstance()->getScheduler();
        }
        else
        {
            kite::Director::getInstance()->restart();
        }
        render(2000);
        // 30 plays are more than the 24 sources. If ended sounds were not reaped, the sources
        // would run out and a play would get -1.
        for (int play = 0; play < 30; ++play)
        {
            const int id = AudioEngine::play2d(path);
            ASSERT_NE(id, -1) << what << ", play " << play;
            waitUntil([&] { return AudioEngine::getState(id) == AudioPlayState::PLAYING; },
                      "the sound to start");
            render(2000);
            // Allows up to ten ticks for the reaping and stops as soon as the id is unknown.
            for (int tick = 0; tick < 10 && AudioEngine::getState(id); ++tick)
            {
                // The loop's counter hides the method of the same name, hence the explicit call
                // through this.
                this->tick();
            }
            ASSERT_EQ(AudioEngine::getState(id), std::nullopt)
                << what << ": reaped once ended, play " << play;
        }
        EXPECT_EQ(AudioEngine::getState(before), std::nullopt) << what;
        EXPECT_EQ(impl()->getPlayerCount(), 0u) << what;
    }
}

// The back end detaches the cache of a finished sound that has a finish callback before it deletes
// the player: the streaming thread is joined all the same and never outlives its player.
TEST_F(AudioBackEndTest, AStreamingPlayerWithoutItsCacheStillJoinsItsThread)
{
    const std::string path = writeFixture("long.wav", SoundFormat::WAV,
                                          kite::test::chirpSignal(270000, 2, 44100, 100.0, 5000.0, 8000.0));
    ASSERT_TRUE(preload(path));
    AudioCache* cache = impl()->findCache(path);
    ASSERT_GT(cache->getChunkFrames(), 0u) << "streamed";
    // The source is borrowed, not taken off the free list. The player is made by hand and unknown
    // to the back end, so the test controls when it is torn down.
    const ALuint source = impl()->getFreeSources().front();
    auto player = std::make_unique<AudioPlayer>();
    player->setSource(source);
    player->attachCache(cache);
    ASSERT_TRUE(player->play2d());
    ASSERT_TRUE(player->isStreaming());
    // Two chunks of a much longer sound, so the thread is still at work when the cache is
    // detached.
    renderStream(player.get(), 2 * kChunk, kChunk);
    ASSERT_FALSE(player->isStreamThreadExited()) << "the stream goes on";

    // From here on the player cannot learn from its cache that it streams, yet the teardown has to
    // join the thread before the player is deleted.
    player->attachCache(nullptr);
    player->teardown();
    EXPECT_TRUE(player->isStreamThreadExited()) << "joined by the teardown";
    player.reset();
}

TEST(NSTimerWrapperTest, FiresItsCallbackOnceOnTheRunLoop)
{
    // With the virtual clock the waits below do not depend on real time. The setting is global, so
    // the test ends by restoring the real clock.
    oskit::HostClock::setVirtual(true);
    int calls = 0;
    auto wrapper = kite::experimental::NSTimerWrapper::initWithTimeInterval(0.5, [&] { ++calls; });
    oskit::NSRunLoop* loop = oskit::NSRunLoop::currentRunLoop();
    loop->runUntilDate(oskit::HostClock::now() + 0.4);
    EXPECT_EQ(calls, 0);
    // Runs on to 1.4 s. The timer is due at 0.5 s, and a repeating one would have fired again at
    // 1.0 s and made the count 2.
    loop->runUntilDate(oskit::HostClock::now() + 1.0);
    EXPECT_EQ(calls, 1);
    // Stands in for a second firing by calling the wrapper directly: the guard against running
    // twice is in the wrapper, not only in the timer being a single shot.
    oskit::NSTimer dummy(1.0, false, nullptr);
    wrapper->onTimeoutCallback(dummy);
    EXPECT_EQ(calls, 1) << "the callback runs at most once";
    oskit::HostClock::setVirtual(false);
}
