// The audio player: plays one sound file, once, a number of times or for ever, with its own volume and
// position. Here a player decodes the whole file (to the end of its stream, whatever length the file
// states, and at most 128 MiB of PCM) through the extended audio files into one OpenAL buffer and plays
// it on an OpenAL source of its own, in a context of its own on the platform's output device (see
// OpenALDevice.h), so the program's OpenAL context and its interruptions do not touch it. Its delegate
// is called on the main run loop; an interruption of the audio session pauses a playing player, as on
// the device.
// Mono and stereo files only.
#pragma once

#include "oskit/foundation/NSNotificationCenter.h"

#include <AL/al.h>

#include <memory>
#include <string>

namespace oskit
{
class AVAudioPlayer;
class NSTimer;

class AVAudioPlayerDelegate
{
public:
    virtual ~AVAudioPlayerDelegate() = default;
    // The sound played to its end (not after stop or pause).
    virtual void audioPlayerDidFinishPlaying(AVAudioPlayer& /*player*/, bool /*successfully*/) {}
    virtual void audioPlayerBeginInterruption(AVAudioPlayer& /*player*/) {}
    virtual void audioPlayerEndInterruption(AVAudioPlayer& /*player*/) {}
};

// Error codes of the player's creation.
constexpr long kAVAudioPlayerErrorFileUnreadable = -43;
constexpr long kAVAudioPlayerErrorUnsupportedFormat = -1718449215;
constexpr long kAVAudioPlayerErrorNoOutput = -66681;

class AVAudioPlayer : public std::enable_shared_from_this<AVAudioPlayer>
{
public:
    // A player of the file at `path`; null, with the reason in *errorCode, when the file cannot be read
    // or no output device opens. Main thread, as every call below.
    static std::shared_ptr<AVAudioPlayer> initWithContentsOfURL(const std::string& path,
                                                                long* errorCode = nullptr);
    ~AVAudioPlayer();
    AVAudioPlayer(const AVAudioPlayer&) = delete;
    AVAudioPlayer& operator=(const AVAudioPlayer&) = delete;

    bool prepareToPlay();
    // Plays from the current time (continues after pause); false when OpenAL refused.
    bool play();
    void pause();
    // Stops playing; the current time stays where it was.
    void stop();
    bool isPlaying() const;

    double duration() const;
    double currentTime() const;
    void setCurrentTime(double seconds);
    float volume() const { return _volume; }
    void setVolume(float volume);
    // -1 (any negative value) repeats for ever; n plays the sound n + 1 times, counted from the pass under
    // way when it changes during a play.
    long numberOfLoops() const { return _numberOfLoops; }
    void setNumberOfLoops(long loops);
    const std::string& url() const { return _path; }

    // Not retained.
    void setDelegate(std::weak_ptr<AVAudioPlayerDelegate> delegate) { _delegate = std::move(delegate); }

    // Tests: the OpenAL source the player plays on.
    ALuint source() const { return _source; }

    explicit AVAudioPlayer(std::string path);

private:
    struct Link;
    bool load(long* errorCode);
    void handleInterruption(const NSNotification& notification);
    // Main thread: reports the end of the sound when the source has stopped by itself.
    void checkFinished();
    int64_t currentFrame() const;
    void startWatching();
    // Queues the sound for the loop count and starts it at `frame`.
    bool startFrom(int64_t frame);

    std::string _path;
    ALuint _source = 0;
    ALuint _buffer = 0;
    int64_t _frames = 0;
    int _rate = 0;
    float _volume = 1.0f;
    long _numberOfLoops = 0;
    // Where a stopped player starts; a playing or paused one asks its source.
    int64_t _position = 0;
    // A play is under way (playing or paused), so a stopped source means the sound has ended.
    bool _started = false;
    bool _interruptedWhilePlaying = false;
    std::weak_ptr<AVAudioPlayerDelegate> _delegate;
    std::shared_ptr<Link> _link;
    std::shared_ptr<NSTimer> _poll;
};
} // namespace oskit
