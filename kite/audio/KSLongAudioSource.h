// kite::KSLongAudioSource: one long sound (music, a voice-over) played by the platform's audio player,
// with its own volume, loop count, mute and enable, and a delegate told when the sound ends or the file
// changes.
#pragma once

#include "kite/audio/KSAudioInterruptTargetGroup.h"
#include "oskit/avfoundation/AVAudioPlayer.h"

#include <memory>
#include <string>

namespace kite
{
class KSLongAudioSource;

class KSLongAudioSourceDelegate
{
public:
    virtual ~KSLongAudioSourceDelegate() = default;
    virtual void ksAudioSourceDidFinishPlaying(KSLongAudioSource& /*source*/) {}
    virtual void ksAudioSourceFileDidChange(KSLongAudioSource& /*source*/) {}
};

class KSLongAudioSource : public KSAudioInterruptProtocol,
                          public oskit::AVAudioPlayerDelegate,
                          public std::enable_shared_from_this<KSLongAudioSource>
{
public:
    static std::shared_ptr<KSLongAudioSource> create() { return std::make_shared<KSLongAudioSource>(); }

    // Loading the file already loaded rewinds it. A player that cannot be made leaves the source
    // without one: it still counts as loaded, and every call below does nothing until another load.
    void load(const std::string& filePath);
    // The calls below are ignored while the source is disabled (it stays silent) and while it has no player.
    bool play();
    void stop();
    void pause();
    // Back to the start, playing.
    void rewind();
    // Plays on after a pause; not after a stop.
    void resume();
    bool isPlaying() const;

    float volume() const { return _volume; }
    void setVolume(float volume);
    bool mute() const override { return _mute; }
    void setMute(bool mute) override;
    bool enabled() const override { return enabled_; }
    // Disabling pauses the source and moves it back to the start, silently.
    void setEnabled(bool enabled) override;
    long numberOfLoops() const { return _numberOfLoops; }
    // -1 repeats for ever.
    void setNumberOfLoops(long loops);
    // Not retained.
    void setDelegate(std::weak_ptr<KSLongAudioSourceDelegate> delegate) { _delegate = std::move(delegate); }
    bool backgroundMusic() const { return _backgroundMusic; }
    void setBackgroundMusic(bool backgroundMusic) { _backgroundMusic = backgroundMusic; }
    bool paused() const { return _paused; }
    bool stopped() const { return _stopped; }
    bool systemPaused() const { return _systemPaused; }
    void setSystemPaused(bool systemPaused) { _systemPaused = systemPaused; }
    double systemPauseLocation() const { return _systemPauseLocation; }
    void setSystemPauseLocation(double seconds) { _systemPauseLocation = seconds; }
    bool loaded() const { return _state == kLoaded; }
    const std::shared_ptr<oskit::AVAudioPlayer>& audioSourcePlayer() const { return audioSourcePlayer_; }
    const std::string& audioSourceFilePath() const { return audioSourceFilePath_; }

    // The player's delegate.
    void audioPlayerDidFinishPlaying(oskit::AVAudioPlayer& player, bool successfully) override;
    void audioPlayerBeginInterruption(oskit::AVAudioPlayer& player) override;
    void audioPlayerEndInterruption(oskit::AVAudioPlayer& player) override;

private:
    enum State
    {
        kNotLoaded = 0,
        kLoaded = 1,
    };

    std::shared_ptr<oskit::AVAudioPlayer> audioSourcePlayer_;
    std::string audioSourceFilePath_;
    long _numberOfLoops = 0;
    float _volume = 1.0f;
    std::weak_ptr<KSLongAudioSourceDelegate> _delegate;
    bool _mute = false;
    bool enabled_ = true;
    bool _backgroundMusic = false;
    bool _paused = false;
    bool _stopped = false;
    bool _systemPaused = false;
    double _systemPauseLocation = 0.0;
    int _state = kNotLoaded;
};
} // namespace kite
