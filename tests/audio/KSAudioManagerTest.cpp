// The older audio stack's manager, long sources and facade through the stepped loopback device: music
// that loops or ends, the session category of each mode, resigning and becoming active, interruptions
// with the session's reactivation retried on the virtual clock, disabled and player-less long sources,
// and effects by file name.
#include "kite/audio/KSAudioManager.h"
#include "kite/audio/KSSoundEngine.h"
#include "kite/audio/SimpleAudioEngine.h"
#include "oskit/avfoundation/AVAudioSession.h"
#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSNotificationCenter.h"
#include "oskit/foundation/NSRunLoop.h"
#include "oskit/uikit/UIApplication.h"
#include "tests/support/OlderAudioFixture.h"

#include <AL/alc.h>

using namespace kite;
using namespace kite::test;

namespace
{
// A tenth of a second of stereo music.
constexpr int kMusicFrames = 4410;

// Gives each test a short looping-friendly music file and shortcuts to the shared session and
// notification center. Tests drive the manager by calls, posted notifications and session changes,
// and observe it through its state and the rendered output. Sound advances when a test renders,
// and end-of-play callbacks arrive when it turns the main loop.
class AudioManagerTest : public OlderAudioTest
{
protected:
    void SetUp() override
    {
        OlderAudioTest::SetUp();
        music = writeWav("music.wav", sineSignal(kMusicFrames, 2, 44100, 330.0, 10000.0));
    }
    // The mode is configured before the manager is asked for, so that a manager made by this call
    // starts out in it.
    KSAudioManager* managerInMode(int mode)
    {
        KSAudioManager::configure(mode);
        return KSAudioManager::sharedManager();
    }
    static oskit::AVAudioSession* session() { return oskit::AVAudioSession::sharedInstance(); }
    // Tests check the manager's state straight after posting, so they count on its observers
    // having run by the time this returns.
    static void post(const std::string& name)
    {
        oskit::NSNotificationCenter::defaultCenter().postNotificationName(name);
    }

    std::string music;
};

// Counts the delegate calls of a long source and notes whether the latest finish arrived on the
// main thread.
struct FinishRecorder : KSLongAudioSourceDelegate
{
    int finished = 0;
    int fileChanges = 0;
    bool onMainThread = false;
    void ksAudioSourceDidFinishPlaying(KSLongAudioSource&) override
    {
        ++finished;
        onMainThread = oskit::NSThread::isMainThread();
    }
    void ksAudioSourceFileDidChange(KSLongAudioSource&) override { ++fileChanges; }
};
} // namespace

TEST_F(AudioManagerTest, LoopedMusicPlaysPastItsEndForEverAndUnloopedMusicEndsOnceOnTheMainLoop)
{
    KSAudioManager* manager = managerInMode(KSAudioManager::kModeEffectsAndMusic);
    int completions = 0;
    manager->setBackgroundMusicCompletionListener([&] { ++completions; });

    manager->playBackgroundMusic(music, true);
    // A loop count of -1 repeats without end and 0 plays once; the manager derives it from the
    // loop argument.
    EXPECT_EQ(manager->backgroundMusic()->numberOfLoops(), -1);
    ASSERT_TRUE(manager->isBackgroundMusicPlaying());
    // Three times the file's 4410 frames, so sound and a playing state afterwards can only come
    // from looping.
    EXPECT_GT(renderPeak(kMusicFrames * 3), 3000);
    EXPECT_TRUE(manager->isBackgroundMusicPlaying()) << "three passes later it still plays";

    manager->playBackgroundMusic(music, false);
    EXPECT_EQ(manager->backgroundMusic()->numberOfLoops(), 0);
    EXPECT_TRUE(manager->isBackgroundMusicPlaying()) << "the same file starts again from the top";
    // The 512 extra frames carry playback past the end. The completion is then delivered by the
    // main loop, so rendering alone would not raise the count.
    render(kMusicFrames + 512);
    turnMainLoopUntil([&] { return completions > 0; }, "the music's end");
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    EXPECT_TRUE(rendersSilence(kMusicFrames));
}

// Runs one manager through the modes and compares the session's real category with the one the
// manager reports, and with its answer on music.
TEST_F(AudioManagerTest, EachModeChoosesItsSessionCategoryAndWhetherMusicMayPlay)
{
    struct Case
    {
        int mode;
        bool otherAudio;
        const std::string& category;
        bool music;
    };
    // Mode 2 appears twice because it alone among these rows is tried both ways: without other
    // audio it takes the solo category and allows music, with other audio it becomes ambient and
    // refuses it. Modes 1 and 3 keep music although other audio plays. The unknown mode 9 ends up
    // like mode 0.
    const Case cases[] = {
        {0, false, oskit::AVAudioSessionCategoryAmbient, false},
        {1, true, oskit::AVAudioSessionCategorySoloAmbient, true},
        {2, false, oskit::AVAudioSessionCategorySoloAmbient, true},
        {2, true, oskit::AVAudioSessionCategoryAmbient, false},
        {3, true, oskit::AVAudioSessionCategoryPlayback, true},
        {4, false, oskit::AVAudioSessionCategoryPlayAndRecord, true},
        {9, true, oskit::AVAudioSessionCategoryAmbient, false},
    };
    KSAudioManager* manager = KSAudioManager::sharedManager();
    EXPECT_EQ(manager->mode(), KSAudioManager::kModeMusicUnlessOtherAudio)
        << "the mode when none was configured";
    for (const Case& c : cases)
    {
        // Set before the mode, because the manager weighs other audio when the mode is set.
        session()->setOtherAudioPlaying(c.otherAudio);
        manager->setMode(c.mode);
        EXPECT_EQ(session()->category(), c.category) << "mode " << c.mode;
        EXPECT_EQ(manager->audioSessionCategory(), c.category) << "mode " << c.mode;
        EXPECT_EQ(manager->willPlayBackgroundMusic(), c.music) << "mode " << c.mode;
    }
}

TEST_F(AudioManagerTest, InModeTwoWithOtherAudioPlayingMusicNeitherStartsNorResumes)
{
    // Other audio is already playing when the mode is configured, so music is ruled out from the
    // start.
    session()->setOtherAudioPlaying(true);
    KSAudioManager* manager = managerInMode(KSAudioManager::kModeMusicUnlessOtherAudio);
    manager->playBackgroundMusic(music, true);
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    manager->pauseBackgroundMusic();
    // Resuming must not become a way round the refusal: after a pause and a resume, music that was
    // never allowed to start is still silent.
    manager->resumeBackgroundMusic();
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    EXPECT_TRUE(rendersSilence(1000));
}

// Compares two sources across a resign: music that was playing, which the system pauses and later
// resumes, and a voice the user had paused, which must be left alone. Then the same notifications
// are sent with the stop-all behaviour, where nothing resumes.
TEST_F(AudioManagerTest,
       WithResignBehaviourOnePlayingMusicPausesAndResumesWhileMusicPausedByTheUserStaysPaused)
{
    KSAudioManager* manager = managerInMode(KSAudioManager::kModeEffectsAndMusic);
    manager->setResignBehavior(KSAudioManager::kResignPauseAndResume, true);
    manager->playBackgroundMusic(music, true);
    auto voice =
        manager->audioSourceLoad(writeWav("voice.wav", sineSignal(kMusicFrames, 1, 44100, 500.0, 8000.0)), 1);
    voice->setNumberOfLoops(-1);
    voice->play();
    // Moves playback to frame 2205 before anything pauses, so the stored pause position below can
    // be told from zero.
    render(kMusicFrames / 2);
    voice->pause();

    post(oskit::UIApplicationWillResignActiveNotification);
    EXPECT_TRUE(manager->resigned());
    // Resigning lowers the session to ambient, and becoming active restores the mode's solo
    // category, checked further down.
    EXPECT_EQ(session()->category(), oskit::AVAudioSessionCategoryAmbient);
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    EXPECT_TRUE(manager->backgroundMusic()->systemPaused());
    // 2205 frames at 44100 Hz are 0.05 s; the tolerance of 2 ms allows about 88 frames.
    EXPECT_NEAR(manager->backgroundMusic()->systemPauseLocation(), 0.05, 0.002);
    // The voice was not playing at the resign, so it carries no system pause, and that is what
    // keeps it from being resumed later.
    EXPECT_FALSE(voice->systemPaused());
    EXPECT_TRUE(rendersSilence(1000));

    post(oskit::UIApplicationDidBecomeActiveNotification);
    EXPECT_FALSE(manager->resigned());
    EXPECT_EQ(session()->category(), oskit::AVAudioSessionCategorySoloAmbient);
    EXPECT_TRUE(manager->isBackgroundMusicPlaying());
    EXPECT_FALSE(manager->backgroundMusic()->systemPaused());
    EXPECT_FALSE(voice->isPlaying()) << "paused by the user, it stays silent";

    // Under this behaviour the music is stopped instead of paused, so becoming active has no
    // system pause to undo.
    manager->setResignBehavior(KSAudioManager::kResignStopAll, false);
    post(oskit::UIApplicationWillResignActiveNotification);
    post(oskit::UIApplicationDidBecomeActiveNotification);
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    EXPECT_TRUE(manager->backgroundMusic()->stopped());

    manager->playBackgroundMusic(music, true);
    post(oskit::UIApplicationWillTerminateNotification);
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
}

// Each row interrupts the session, makes a number of reactivations fail, ends the interruption,
// and counts the attempts and the time they took.
TEST_F(AudioManagerTest, AnInterruptionReleasesTheContextAndItsEndRetriesTheSessionEveryHalfSecond)
{
    // The retry delays run on the virtual clock, so the test can compare the waited time to within
    // a microsecond.
    oskit::HostClock::setVirtual(true);
    KSAudioManager* manager = managerInMode(KSAudioManager::kModeEffectsAndMusic);
    ALCcontext* context = manager->soundEngine()->openALContext();
    ASSERT_EQ(alcGetCurrentContext(), context);
    ASSERT_TRUE(manager->audioSessionSetActive(true));

    struct Case
    {
        int failures;
        int calls;
        double waited;
        bool active;
    };
    // The first attempt is immediate and each retry follows half a second later: 3 failures need 4
    // calls and 3 waits, 1.5 s. The limit is 11 calls and 5 s, so 10 failures still end in
    // success, while 25 leave the session inactive.
    const Case cases[] = {
        {0, 1, 0.0, true},
        {3, 4, 1.5, true},
        {10, 11, 5.0, true},
        {25, 11, 5.0, false},
    };
    for (const Case& c : cases)
    {
        session()->postInterruption(oskit::AVAudioSessionInterruptionTypeBegan);
        EXPECT_TRUE(manager->interrupted());
        EXPECT_EQ(alcGetCurrentContext(), nullptr);
        EXPECT_FALSE(session()->isActive());
        // A second begin without an end between them must not need a second end: one is enough
        // below to clear the interrupted state.
        session()->postInterruption(oskit::AVAudioSessionInterruptionTypeBegan);

        session()->failNextSetActive(-12, c.failures);
        // The session is shared and its counter runs on from row to row, so calls and time are
        // measured as differences.
        const int callsBefore = session()->setActiveCalls();
        const double before = oskit::HostClock::now();
        session()->postInterruption(oskit::AVAudioSessionInterruptionTypeEnded);
        EXPECT_FALSE(manager->interrupted());
        EXPECT_EQ(session()->setActiveCalls() - callsBefore, c.calls) << c.failures << " failures";
        EXPECT_NEAR(oskit::HostClock::now() - before, c.waited, 1e-6) << c.failures << " failures";
        EXPECT_EQ(session()->isActive(), c.active) << c.failures << " failures";
        EXPECT_EQ(alcGetCurrentContext(), context) << "the context comes back whatever the session said";
        // Clears failures that were not used up. In the last row 11 of 25 are consumed, and the
        // other 14 would otherwise hit later activations.
        session()->failNextSetActive(0);
    }
}

TEST_F(AudioManagerTest, AnEffectPlayedWhileInterruptedBringsTheContextBackForTheNextOne)
{
    SimpleAudioEngine* engine = SimpleAudioEngine::sharedEngine();
    const std::string effect = writeWav("effect.wav", sineSignal(2000, 1, 44100, 700.0, 9000.0));
    // Loaded before the interruption, so the plays below depend on the context and not on loading.
    engine->preloadEffect(effect);
    session()->postInterruption(oskit::AVAudioSessionInterruptionTypeBegan);
    ASSERT_EQ(alcGetCurrentContext(), nullptr);

    // The first play is lost, but it has a side effect: it ends the interrupted state and makes
    // the context current again, so the second play gets a real source id, which lies below
    // kSoundNotPlayed.
    EXPECT_EQ(engine->playEffect(effect, false), KSSoundEngine::kNoSourceAvailable);
    EXPECT_NE(alcGetCurrentContext(), nullptr);
    EXPECT_FALSE(KSAudioManager::sharedManager()->interrupted());
    EXPECT_LT(engine->playEffect(effect, false), KSSoundEngine::kSoundNotPlayed);
}

// Two looping sources are interrupted together, and the end of the interruption brings back the
// voice but not the music, because the mode has stopped allowing music in the meantime.
TEST_F(AudioManagerTest, AnInterruptedLongSourcePlaysOnAfterwardsUnlessItIsMusicThatMayNoLongerPlay)
{
    KSAudioManager* manager = managerInMode(KSAudioManager::kModeMusicUnlessOtherAudio);
    manager->playBackgroundMusic(music, true);
    auto voice =
        manager->audioSourceLoad(writeWav("voice.wav", sineSignal(kMusicFrames, 1, 44100, 500.0, 8000.0)), 1);
    voice->setNumberOfLoops(-1);
    voice->play();

    session()->postInterruption(oskit::AVAudioSessionInterruptionTypeBegan);
    EXPECT_FALSE(voice->isPlaying());
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    // Another program starts playing meanwhile, and the mode gives way to it.
    session()->setOtherAudioPlaying(true);
    // Setting the same mode again makes the manager look at other audio once more; the answer it
    // took earlier still allowed music.
    manager->setMode(KSAudioManager::kModeMusicUnlessOtherAudio);

    session()->postInterruption(oskit::AVAudioSessionInterruptionTypeEnded);
    // The voice resumes through the main loop, so the test has to turn it.
    turnMainLoopUntil([&] { return voice->isPlaying(); }, "the voice to play on");
    // One more turn that does not wait, so that a resume of the music still queued behind the
    // voice's would have run before the check.
    oskit::NSRunLoop::mainRunLoop()->runMode(oskit::NSDefaultRunLoopMode, oskit::HostClock::now());
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, ADisabledLongSourceStaysSilentUntilEnabledAndPlayed)
{
    KSAudioManager* manager = managerInMode(KSAudioManager::kModeEffectsAndMusic);
    auto source = manager->audioSourceLoad(music, 1);
    source->setNumberOfLoops(-1);
    ASSERT_TRUE(source->play());
    // Moves away from the start, so a position of zero after enabling proves a restart.
    render(kMusicFrames / 2);

    source->setEnabled(false);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_TRUE(rendersSilence(1000));
    // While disabled, rewind, resume, play and load are tried in turn, as each is a possible way
    // for the source to start sounding again.
    source->rewind();
    source->resume();
    EXPECT_FALSE(source->play());
    source->load(music);
    EXPECT_FALSE(source->isPlaying()) << "loading the same file again rewinds without playing";
    EXPECT_TRUE(rendersSilence(1000));

    // Enabling only lifts the block. Sound returns with the explicit play that follows.
    source->setEnabled(true);
    EXPECT_FALSE(source->isPlaying());
    ASSERT_TRUE(source->play());
    EXPECT_NEAR(source->audioSourcePlayer()->currentTime(), 0.0, 1e-9) << "it starts again from the top";
    EXPECT_GT(renderPeak(1000), 3000);
}

// Puts a source through two stages without a player, first before a load and then after a failed
// one, and checks afterwards which settings the first real player inherits.
TEST_F(AudioManagerTest, ALongSourceWithoutAPlayerIgnoresEveryCallUntilAFileLoads)
{
    KSAudioManager* manager = managerInMode(KSAudioManager::kModeEffectsAndMusic);
    auto source = manager->audioSourceForChannel(1);
    auto recorder = std::make_shared<FinishRecorder>();
    source->setDelegate(recorder);
    EXPECT_FALSE(source->isPlaying()) << "not loaded yet";

    const std::string notSound = dir / "notes.wav";
    // The name says wav but the content is text, so the load is recorded as done although no
    // player results and no file change is reported.
    writeFile(notSound, "these are not samples");
    source->load(notSound);
    EXPECT_TRUE(source->loaded());
    EXPECT_EQ(source->audioSourcePlayer(), nullptr);
    EXPECT_EQ(recorder->fileChanges, 0);
    EXPECT_FALSE(source->play());
    source->pause();
    source->resume();
    source->rewind();
    source->stop();
    // Volume and loop count are remembered by the source itself; the player made by the later load
    // must start with 0.5 and 3.
    source->setVolume(0.5f);
    source->setMute(true);
    source->setMute(false);
    source->setNumberOfLoops(3);
    source->setEnabled(false);
    source->setEnabled(true);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_FALSE(source->paused()) << "a call without a player changes nothing";
    EXPECT_FALSE(source->stopped());
    EXPECT_FLOAT_EQ(source->volume(), 0.5f);

    source->load(music);
    ASSERT_NE(source->audioSourcePlayer(), nullptr);
    EXPECT_EQ(recorder->fileChanges, 1);
    EXPECT_FLOAT_EQ(source->audioSourcePlayer()->volume(), 0.5f);
    EXPECT_EQ(source->audioSourcePlayer()->numberOfLoops(), 3);
    // With 3 loops the source would need four passes to finish; zero lets a single pass reach the
    // end.
    source->setNumberOfLoops(0);
    EXPECT_TRUE(source->play());
    render(kMusicFrames + 512);
    turnMainLoopUntil([&] { return recorder->finished > 0; }, "the source's end");
    EXPECT_TRUE(recorder->onMainThread);
    // Channel 2 was not asked for or loaded before, and unlike channel 1 it has no source.
    EXPECT_TRUE(manager->audioSourceForChannel(2) == nullptr);
}

TEST_F(AudioManagerTest, EffectsPlayByFileNameAndAFileThatCannotLoadIsNotPlayed)
{
    SimpleAudioEngine* engine = SimpleAudioEngine::sharedEngine();
    EXPECT_EQ(engine->playEffect(dir / "missing.wav", false), KSSoundEngine::kSoundNotPlayed);
    const std::string effect = writeWav("effect.wav", sineSignal(4000, 1, 44100, 700.0, 9000.0));
    const ALuint source = engine->playEffect(effect, true, 1.0f, 0.0f, 0.5f);
    ASSERT_LT(source, KSSoundEngine::kSoundNotPlayed);
    EXPECT_GT(renderPeak(1000), 1500);

    // Muting through the facade has to reach the shared manager as well as the output.
    engine->setMute(true);
    EXPECT_TRUE(KSAudioManager::sharedManager()->mute());
    EXPECT_TRUE(rendersSilence(1000));
    engine->setMute(false);
    engine->setEffectsVolume(0.25f);
    EXPECT_FLOAT_EQ(engine->effectsVolume(), 0.25f);
    engine->stopEffect(source);
    EXPECT_TRUE(rendersSilence(1000));

    // A held source is out of the rotation, so the next play of the same file must land on a
    // different one.
    auto held = engine->soundSourceForFile(effect);
    ASSERT_NE(held, nullptr);
    EXPECT_NE(engine->playEffect(effect, false), held->sourceId());
    engine->unloadEffect(effect);
    // Buffer 0 belongs to the one effect that loaded here, and unloading by file name empties it.
    EXPECT_FALSE(KSAudioManager::sharedManager()->soundEngine()->validateBufferId(0));

    engine->setBackgroundMusicVolume(0.4f);
    EXPECT_FLOAT_EQ(engine->backgroundMusicVolume(), 0.4f);
    // Called without a loop argument, the facade loops the music.
    engine->playBackgroundMusic(music);
    EXPECT_EQ(KSAudioManager::sharedManager()->backgroundMusic()->numberOfLoops(), -1);
}

TEST_F(AudioManagerTest, TheSharedManagerCanBeMadeOnAnOperationQueue)
{
    // Counting starts before the manager is made, so the notification cannot slip by.
    NotificationCounter made(kKSN_AudioManagerInitialised);
    KSAudioManager::initAsynchronously(KSAudioManager::kModeMediaPlayback);
    // The state has already changed when the call returns, even if the manager is still being made
    // on the queue.
    EXPECT_NE(KSAudioManager::sharedManagerState(), KSAudioManager::kManagerNotMade);
    // A second request must change nothing: the mode stays that of the first, and a single
    // notification is counted.
    KSAudioManager::initAsynchronously(KSAudioManager::kModeEffectsOnly);
    ASSERT_TRUE(made.waitFor(1));
    EXPECT_EQ(KSAudioManager::sharedManagerState(), KSAudioManager::kManagerMade);
    EXPECT_EQ(KSAudioManager::sharedManager()->mode(), KSAudioManager::kModeMediaPlayback);
    EXPECT_EQ(session()->category(), oskit::AVAudioSessionCategoryPlayback);
    EXPECT_EQ(made.count(), 1);
}

TEST_F(AudioManagerTest, TheDeviceCountsAsMutedWithoutARouteOrARouteName)
{
    KSAudioManager* manager = KSAudioManager::sharedManager();
    EXPECT_FALSE(manager->isDeviceMuted());
    // An empty route stands for no output at all; the second case below has an output whose name
    // is empty. Both count as muted.
    session()->setCurrentRoute({});
    EXPECT_TRUE(manager->isDeviceMuted());
    session()->setCurrentRoute({{oskit::AVAudioSessionPortDescription{""}}});
    EXPECT_TRUE(manager->isDeviceMuted());
}
