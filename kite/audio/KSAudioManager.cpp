// kite::KSAudioManager: the older audio stack's session, channels, interruptions and activation.
#include "kite/audio/KSAudioManager.h"

#include "kite/audio/KSSoundEngine.h"
#include "oskit/avfoundation/AVAudioSession.h"
#include "oskit/foundation/NSLog.h"
#include "oskit/foundation/NSOperationQueue.h"
#include "oskit/foundation/NSRunLoop.h"
#include "oskit/uikit/UIApplication.h"

#include <AL/alc.h>

#include <atomic>
#include <mutex>

namespace kite
{
const std::string kKSN_AudioManagerInitialised = "kKSN_AudioManagerInitialised";

namespace
{
// Recursive because initAsynchronously calls configure with it held, and because an observer of
// the initialised notification may call sharedManager on the same thread.
std::recursive_mutex s_managerMutex;
std::shared_ptr<KSAudioManager> s_sharedManager;
// Atomic so that sharedManagerState can read it without the mutex, and so without waiting while
// the manager is being made.
std::atomic<int> s_managerState{KSAudioManager::kManagerNotMade};
int s_configuredMode = KSAudioManager::kModeMusicUnlessOtherAudio;
bool s_modeConfigured = false;
std::unique_ptr<oskit::NSOperationQueue> s_initQueue;

// Makes the shared manager away from the main thread.
class KSAsynchInitialiser : public oskit::NSOperation
{
public:
    // The result is ignored, as the call is made for its side effect. If another thread has made
    // the manager by then, this just finds it.
    void main() override { KSAudioManager::sharedManager(); }
};
} // namespace

// The lock is held for the whole making, so a second thread waits and then gets the finished
// manager. The pointer returned is not owning: it must not be used after end() has let the manager
// go.
KSAudioManager* KSAudioManager::sharedManager()
{
    std::lock_guard<std::recursive_mutex> lock(s_managerMutex);
    if (!s_sharedManager)
    {
        // The shared pointer must own the object before init runs, because init hands out
        // weak_from_this() as a delegate. It also means that a nested call on this thread finds
        // this object and does not make another.
        s_sharedManager.reset(new KSAudioManager());
        s_sharedManager->init(s_modeConfigured ? s_configuredMode : kModeMusicUnlessOtherAudio);
        s_managerState.store(kManagerMade);
        // Posted after the pointer and the state are set, so an observer sees a made manager. The
        // mutex is still held here: an observer that waits for another thread needing the manager
        // would deadlock.
        oskit::NSNotificationCenter::defaultCenter().postNotificationName(kKSN_AudioManagerInitialised);
    }
    return s_sharedManager.get();
}

int KSAudioManager::sharedManagerState()
{
    return s_managerState.load();
}

void KSAudioManager::configure(int mode)
{
    std::lock_guard<std::recursive_mutex> lock(s_managerMutex);
    s_configuredMode = mode;
    s_modeConfigured = true;
}

void KSAudioManager::initAsynchronously(int mode)
{
    std::lock_guard<std::recursive_mutex> lock(s_managerMutex);
    // Any state but not made means that a manager exists or is on its way. The given mode is then
    // dropped, not stored.
    if (s_managerState.load() != kManagerNotMade)
    {
        return;
    }
    // Set before the operation is queued, so a second call returns early and the operation's later
    // change to made is not overwritten.
    s_managerState.store(kManagerMakingAsynchronously);
    configure(mode);
    s_initQueue = std::make_unique<oskit::NSOperationQueue>();
    s_initQueue->addOperation(std::make_shared<KSAsynchInitialiser>());
}

// Returns the state to not made, so the next sharedManager() call makes a new manager. The
// configured mode is kept and applies to that one too.
void KSAudioManager::end()
{
    // Not under the lock: the making on the queue takes it.
    s_initQueue.reset();
    // Declared outside the locked block so that, if this is the last reference, the destructor
    // runs after the mutex is released.
    std::shared_ptr<KSAudioManager> ending;
    {
        std::lock_guard<std::recursive_mutex> lock(s_managerMutex);
        ending = std::move(s_sharedManager);
        s_managerState.store(kManagerNotMade);
    }
}

// Second step of the making, called from sharedManager with the mutex held. It sets the mode, then
// makes the effects engine and the channels, so the interruption observer can exist before
// soundEngine_ does.
void KSAudioManager::init(int mode)
{
    auto& center = oskit::NSNotificationCenter::defaultCenter();
    center.addObserver(
        this, oskit::AVAudioSessionInterruptionNotification, oskit::AVAudioSession::sharedInstance(),
        [this](const oskit::NSNotification& notification) { handleInterruption(notification); });
    _mode = mode;
    _mute = false;
    _resigned = false;
    _interrupted = false;
    _audioSessionActive = false;
    enabled_ = true;
    _isObservingAppEvents = false;
    setMode(mode);
    soundEngine_ = KSSoundEngine::create();
    for (int channel = 0; channel < kChannelCount; ++channel)
    {
        audioSourceChannels[channel] = KSLongAudioSource::create();
        // Channel 0 alone carries this mark. Its source checks willPlayBackgroundMusic() before
        // playing on after a player interruption.
        audioSourceChannels[channel]->setBackgroundMusic(channel == 0);
    }
    backgroundMusic_ = audioSourceChannels[0];
    // Only the background music reports its end to the manager. The weak pointer avoids an
    // ownership cycle between the two.
    backgroundMusic_->setDelegate(weak_from_this());
    center.addObserver(this, kKSN_BadAlContext, nullptr,
                       [this](const oskit::NSNotification&) { badAlContextHandler(); });
}

KSAudioManager::~KSAudioManager()
{
    // The observers registered here capture a raw this, so they must be gone before the object is.
    oskit::NSNotificationCenter::defaultCenter().removeObserver(this);
}

// Derives both the music permission and the session category from the mode. Mode 2 looks at other
// audio only at this moment: with another program playing it gives no music and ambient, otherwise
// music and solo ambient. applicationDidBecomeActive calls this again to renew that choice.
void KSAudioManager::setMode(int mode)
{
    _mode = mode;
    std::string category;
    switch (mode)
    {
    case kModeEffectsOnly:
        willPlayBackgroundMusic_ = false;
        category = oskit::AVAudioSessionCategoryAmbient;
        break;
    case kModeEffectsAndMusic:
        willPlayBackgroundMusic_ = true;
        category = oskit::AVAudioSessionCategorySoloAmbient;
        break;
    case kModeMediaPlayback:
        willPlayBackgroundMusic_ = true;
        category = oskit::AVAudioSessionCategoryPlayback;
        break;
    case kModePlayAndRecord:
        willPlayBackgroundMusic_ = true;
        category = oskit::AVAudioSessionCategoryPlayAndRecord;
        break;
    default:
        // Mode 2, and any unknown mode: give way to the other program's audio.
        willPlayBackgroundMusic_ = !isOtherAudioPlaying();
        category = willPlayBackgroundMusic_ ? oskit::AVAudioSessionCategorySoloAmbient
                                            : oskit::AVAudioSessionCategoryAmbient;
        break;
    }
    audioSessionSetCategory(category);
}

bool KSAudioManager::audioSessionSetActive(bool active)
{
    // The flag follows the session only on success; a refused change leaves the last known value.
    if (!oskit::AVAudioSession::sharedInstance()->setActive(active))
    {
        return false;
    }
    _audioSessionActive = active;
    return true;
}

bool KSAudioManager::audioSessionSetCategory(const std::string& category)
{
    // As with activation, the stored category changes only when the session accepts it.
    if (!oskit::AVAudioSession::sharedInstance()->setCategory(category))
    {
        return false;
    }
    _audioSessionCategory = category;
    return true;
}

bool KSAudioManager::isOtherAudioPlaying() const
{
    return oskit::AVAudioSession::sharedInstance()->isOtherAudioPlaying();
}

bool KSAudioManager::isDeviceMuted() const
{
    const auto& outputs = oskit::AVAudioSession::sharedInstance()->currentRoute().outputs;
    // Judged from the audio route alone: no output, or a first output without a name, counts as
    // muted. The manager's own mute plays no part.
    return outputs.empty() || outputs.front().portName.empty();
}

std::shared_ptr<KSLongAudioSource> KSAudioManager::audioSourceForChannel(int channel) const
{
    // With two channels, 0 and 1 are valid; -1 and 2 give null.
    return channel >= 0 && channel < kChannelCount ? audioSourceChannels[channel] : nullptr;
}

std::shared_ptr<KSLongAudioSource> KSAudioManager::audioSourceLoad(const std::string& filePath, int channel)
{
    std::shared_ptr<KSLongAudioSource> source = audioSourceForChannel(channel);
    // A channel that does not exist loads nothing, and the null goes back to the caller.
    if (source)
    {
        source->load(filePath);
    }
    return source;
}

void KSAudioManager::preloadBackgroundMusic(const std::string& filePath)
{
    audioSourceLoad(filePath, 0);
}

void KSAudioManager::playBackgroundMusic(const std::string& filePath, bool loop)
{
    audioSourceLoad(filePath, 0);
    // Set after the load, on the player now in use: -1 repeats for ever, 0 plays the file once.
    backgroundMusic_->setNumberOfLoops(loop ? -1 : 0);
    if (willPlayBackgroundMusic_ && !_mute)
    {
        backgroundMusic_->play();
    }
}

void KSAudioManager::stopBackgroundMusic()
{
    backgroundMusic_->stop();
}

void KSAudioManager::pauseBackgroundMusic()
{
    backgroundMusic_->pause();
}

void KSAudioManager::resumeBackgroundMusic()
{
    // Only music marked as paused goes on, so this call does not start music that was stopped or
    // never played.
    if (!willPlayBackgroundMusic_ || _mute || !backgroundMusic_->paused())
    {
        return;
    }
    backgroundMusic_->resume();
}

void KSAudioManager::rewindBackgroundMusic()
{
    backgroundMusic_->rewind();
}

bool KSAudioManager::isBackgroundMusicPlaying() const
{
    return backgroundMusic_->isPlaying();
}

void KSAudioManager::setBackgroundMusicCompletionListener(std::function<void()> completion)
{
    backgroundMusicCompletion = std::move(completion);
}

void KSAudioManager::ksAudioSourceDidFinishPlaying(KSLongAudioSource& source)
{
    // Compared by address, so another source's end does not call the listener.
    if (&source == backgroundMusic_.get() && backgroundMusicCompletion)
    {
        backgroundMusicCompletion();
    }
}

void KSAudioManager::setResignBehavior(int resignBehavior, bool autoHandle)
{
    // The flag keeps repeated calls from registering the observers twice, which would run each
    // handler twice. A later call without auto-handling changes only the behaviour; the observers
    // stay.
    if (autoHandle && !_isObservingAppEvents)
    {
        auto& center = oskit::NSNotificationCenter::defaultCenter();
        center.addObserver(this, oskit::UIApplicationWillResignActiveNotification, nullptr,
                           [this](const oskit::NSNotification&) { applicationWillResignActive(); });
        center.addObserver(this, oskit::UIApplicationDidBecomeActiveNotification, nullptr,
                           [this](const oskit::NSNotification&) { applicationDidBecomeActive(); });
        center.addObserver(this, oskit::UIApplicationWillTerminateNotification, nullptr,
                           [this](const oskit::NSNotification&) { applicationWillTerminate(); });
        _isObservingAppEvents = true;
    }
    _resignBehavior = resignBehavior;
}

void KSAudioManager::applicationWillResignActive()
{
    _resigned = true;
    // Sets the category directly and not through setMode, so _mode keeps the value that
    // applicationDidBecomeActive restores.
    audioSessionSetCategory(oskit::AVAudioSessionCategoryAmbient);
    for (const auto& source : audioSourceChannels)
    {
        if (_resignBehavior == kResignStopAll)
        {
            source->stop();
        }
        else if (_resignBehavior == kResignPauseAndResume && !source->systemPaused())
        {
            if (source->isPlaying())
            {
                // The mark tells applicationDidBecomeActive which sources to start again. The
                // position is read before the pause.
                source->setSystemPaused(true);
                source->setSystemPauseLocation(source->audioSourcePlayer()->currentTime());
                source->pause();
            }
            else
            {
                source->stop();
            }
        }
    }
}

void KSAudioManager::applicationDidBecomeActive()
{
    // Becoming active without an earlier resign must not touch the category or the sources.
    if (!_resigned)
    {
        return;
    }
    _resigned = false;
    // Must come before the test below, since it recomputes willPlayBackgroundMusic_. In mode 2, if
    // another program began playing meanwhile, the sources stay paused and keep their mark, so a
    // later activation can still resume them.
    setMode(_mode);
    if (_resignBehavior != kResignPauseAndResume || !willPlayBackgroundMusic_)
    {
        return;
    }
    for (const auto& source : audioSourceChannels)
    {
        if (source->systemPaused())
        {
            source->resume();
            source->setSystemPaused(false);
        }
    }
}

void KSAudioManager::applicationWillTerminate()
{
    stopBackgroundMusic();
}

void KSAudioManager::handleInterruption(const oskit::NSNotification& notification)
{
    if (notification.name != oskit::AVAudioSessionInterruptionNotification || notification.userInfo.empty())
    {
        return;
    }
    const oskit::NSObject* type = notification.userInfo.count(oskit::AVAudioSessionInterruptionTypeKey)
                                      ? &notification.userInfo.at(oskit::AVAudioSessionInterruptionTypeKey)
                                      : nullptr;
    // A type that is absent or not a number becomes -1 and ends in the log branch.
    const long long kind = type != nullptr && type->isNumber() ? type->number().longLongValue() : -1;
    if (kind == oskit::AVAudioSessionInterruptionTypeEnded)
    {
        audioSessionResumed();
    }
    else if (kind == oskit::AVAudioSessionInterruptionTypeBegan)
    {
        audioSessionInterrupted();
    }
    else
    {
        oskit::NSLog("Audio Session Interruption Notification case default.");
    }
}

void KSAudioManager::audioSessionInterrupted()
{
    // Repeated begin notifications are ignored, so the session is deactivated once per
    // interruption.
    if (_interrupted)
    {
        return;
    }
    _interrupted = true;
    audioSessionSetActive(false);
    if (alcGetCurrentContext() != nullptr)
    {
        // Detaches the OpenAL context for the length of the interruption; audioSessionResumed
        // makes the engine's context current again.
        alcMakeContextCurrent(nullptr);
    }
}

void KSAudioManager::audioSessionResumed()
{
    if (!_interrupted)
    {
        return;
    }
    _interrupted = false;
    bool active = audioSessionSetActive(true);
    // The session may refuse at first, so it is asked up to 11 times: once above and 10 times
    // here, 0.5 seconds apart. The sleep blocks the calling thread for up to 5 seconds in all.
    for (int attempt = 0; !active && attempt < kReactivationRetries; ++attempt)
    {
        oskit::NSThread::sleepForTimeInterval(kReactivationRetryInterval);
        active = audioSessionSetActive(true);
    }
    // The context is restored even if the session stayed inactive. The engine is checked because
    // an interruption can be reported before init has made it.
    if (alcGetCurrentContext() == nullptr && soundEngine_)
    {
        alcMakeContextCurrent(soundEngine_->openALContext());
    }
}

void KSAudioManager::badAlContextHandler()
{
    // Lets a bad-context report end an interruption whose end notification has not come. Outside
    // an interruption, or with a context current, the report is ignored.
    if (_interrupted && alcGetCurrentContext() == nullptr)
    {
        audioSessionResumed();
    }
}

void KSAudioManager::setMute(bool mute)
{
    if (mute == _mute)
    {
        return;
    }
    // Effects and both channels follow the manager's value. Music started while this is set is
    // held back by playBackgroundMusic and resumeBackgroundMusic.
    _mute = mute;
    soundEngine_->setMute(mute);
    for (const auto& source : audioSourceChannels)
    {
        source->setMute(mute);
    }
}

void KSAudioManager::setEnabled(bool enabled)
{
    // Acts only on a change, since disabling a source also moves it back to its start.
    if (enabled == enabled_)
    {
        return;
    }
    enabled_ = enabled;
    soundEngine_->setEnabled(enabled);
    for (const auto& source : audioSourceChannels)
    {
        source->setEnabled(enabled);
    }
}
} // namespace kite
