// kite::KSAudioManager: the older audio stack's singleton. It owns the effects engine and two long-sound
// channels (channel 0 is the background music), chooses the audio-session category from a mode, and
// reacts to session interruptions and to the application resigning or regaining the active state.
#pragma once

#include "kite/audio/KSAudioInterruptTargetGroup.h"
#include "kite/audio/KSLongAudioSource.h"
#include "oskit/foundation/NSNotificationCenter.h"

#include <functional>
#include <memory>
#include <string>

namespace kite
{
class KSSoundEngine;

// Posted on the default centre once the shared manager has been made (on the thread that made it).
extern const std::string kKSN_AudioManagerInitialised;

class KSAudioManager : public KSLongAudioSourceDelegate,
                       public KSAudioInterruptProtocol,
                       public std::enable_shared_from_this<KSAudioManager>
{
public:
    // Modes: the session category each selects, and whether background music may play.
    enum Mode
    {
        kModeEffectsOnly = 0,           // ambient, no music
        kModeEffectsAndMusic = 1,       // solo ambient, music
        kModeMusicUnlessOtherAudio = 2, // ambient without music while other audio plays, else as mode 1
        kModeMediaPlayback = 3,         // playback, music
        kModePlayAndRecord = 4,         // play and record, music
    };
    // What resigning the active state does to the long sources.
    enum ResignBehavior
    {
        kResignNothing = 0,
        kResignPauseAndResume = 1, // pause those that play; resume them on becoming active
        kResignStopAll = 2,
    };
    enum ManagerState
    {
        kManagerNotMade = 0,
        kManagerMakingAsynchronously = 1,
        kManagerMade = 2,
    };
    static constexpr int kChannelCount = 2;
    // Further attempts at reactivating the session after an interruption, and the wait between them.
    static constexpr int kReactivationRetries = 10;
    static constexpr double kReactivationRetryInterval = 0.5;

    // Made on first use with the configured mode (mode 2 when none was configured). Any thread.
    static KSAudioManager* sharedManager();
    static int sharedManagerState();
    static void configure(int mode);
    // Makes the shared manager on an operation queue; only when it is not made or being made.
    static void initAsynchronously(int mode);
    // Lets go of the shared manager (after waiting for an asynchronous making).
    static void end();

    ~KSAudioManager() override;
    KSAudioManager(const KSAudioManager&) = delete;
    KSAudioManager& operator=(const KSAudioManager&) = delete;

    void setMode(int mode);
    int mode() const { return _mode; }
    bool audioSessionSetActive(bool active);
    bool audioSessionSetCategory(const std::string& category);
    const std::string& audioSessionCategory() const { return _audioSessionCategory; }
    bool isOtherAudioPlaying() const;
    bool isDeviceMuted() const;

    // Null for a channel that does not exist.
    std::shared_ptr<KSLongAudioSource> audioSourceForChannel(int channel) const;
    std::shared_ptr<KSLongAudioSource> audioSourceLoad(const std::string& filePath, int channel);

    void preloadBackgroundMusic(const std::string& filePath);
    void playBackgroundMusic(const std::string& filePath, bool loop);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool isBackgroundMusicPlaying() const;
    // Called when the background music has played to its end.
    void setBackgroundMusicCompletionListener(std::function<void()> completion);

    // With auto-handling the manager follows the application's resign, activate and terminate
    // notifications itself.
    void setResignBehavior(int resignBehavior, bool autoHandle);
    void applicationWillResignActive();
    void applicationDidBecomeActive();
    void applicationWillTerminate();

    void handleInterruption(const oskit::NSNotification& notification);
    void audioSessionInterrupted();
    void audioSessionResumed();
    void badAlContextHandler();

    bool mute() const override { return _mute; }
    void setMute(bool mute) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override;
    const std::shared_ptr<KSSoundEngine>& soundEngine() const { return soundEngine_; }
    const std::shared_ptr<KSLongAudioSource>& backgroundMusic() const { return backgroundMusic_; }
    bool willPlayBackgroundMusic() const { return willPlayBackgroundMusic_; }
    bool resigned() const { return _resigned; }
    bool interrupted() const { return _interrupted; }
    bool audioSessionActive() const { return _audioSessionActive; }

    void ksAudioSourceDidFinishPlaying(KSLongAudioSource& source) override;

private:
    KSAudioManager() = default;
    void init(int mode);

    std::shared_ptr<KSSoundEngine> soundEngine_;
    std::shared_ptr<KSLongAudioSource> backgroundMusic_;
    std::shared_ptr<KSLongAudioSource> audioSourceChannels[kChannelCount];
    std::string _audioSessionCategory;
    int _mode = kModeMusicUnlessOtherAudio;
    std::function<void()> backgroundMusicCompletion;
    bool willPlayBackgroundMusic_ = false;
    bool _mute = false;
    bool _resigned = false;
    bool _interrupted = false;
    bool _audioSessionActive = false;
    bool enabled_ = true;
    bool _isObservingAppEvents = false;
    int _resignBehavior = kResignNothing;
};
} // namespace kite
