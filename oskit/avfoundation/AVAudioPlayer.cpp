// The audio player over libsndfile and an OpenAL source in the player's own context.
#include "oskit/avfoundation/AVAudioPlayer.h"

#include "oskit/audiotoolbox/ExtAudioFile.h"
#include "oskit/avfoundation/AVAudioSession.h"
#include "oskit/foundation/NSLog.h"
#include "oskit/foundation/NSRunLoop.h"
#include "oskit/foundation/NSTimer.h"
#include "oskit/openal/OpenALDevice.h"
#include "oskit/openal/SourceNotifications.h"

#include <AL/alc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace oskit
{
namespace
{
// Queued copies of the sound for a counted loop; beyond this a count plays as often as this allows.
constexpr long kMaxQueuedPlays = 4096;
// The decoded sound a player holds at most (over twelve minutes of 44.1 kHz stereo); a longer file plays
// its start.
constexpr uint64_t kMaxSoundBytes = 128ull << 20;
// Rates beyond this are no sound OpenAL plays.
constexpr double kMaxSampleRate = 384000;
// How often a player without source notifications looks whether its sound has ended.
constexpr double kEndPollInterval = 0.05;

using SetThreadContextFunc = ALCboolean (*)(ALCcontext* context);
using GetThreadContextFunc = ALCcontext* (*)();

// The players' device and context: opened for the first player, closed after the last.
struct PlayerOutput
{
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    // Each successful acquireOutput adds one share and a player's destructor gives it back; the
    // count going to zero is what closes the context and device.
    int players = 0;
};
// No lock guards this state, so creating and destroying players must not overlap across threads.
PlayerOutput s_output;

SetThreadContextFunc setThreadContext()
{
    // Looked up once and kept, a null answer included. The lookup names no device, so
    // acquireOutput can test for the function before it opens one.
    static const auto set =
        reinterpret_cast<SetThreadContextFunc>(::alcGetProcAddress(nullptr, "alcSetThreadContext"));
    return set;
}

GetThreadContextFunc getThreadContext()
{
    static const auto get =
        reinterpret_cast<GetThreadContextFunc>(::alcGetProcAddress(nullptr, "alcGetThreadContext"));
    return get;
}

bool acquireOutput()
{
    // The device and context are opened only for the first share. A failure on the way leaves the
    // count at zero and the pointers null, so the next player tries again from the start.
    if (s_output.players == 0)
    {
        // Every AL call of a player relies on a per-thread context, so without these two functions
        // there is no output at all, rather than one that would disturb the process-wide context.
        if (setThreadContext() == nullptr || getThreadContext() == nullptr)
        {
            return false;
        }
        s_output.device = oskit::alcOpenDevice(nullptr);
        if (s_output.device == nullptr)
        {
            return false;
        }
        s_output.context = oskit::alcCreateContext(s_output.device, nullptr);
        if (s_output.context == nullptr)
        {
            oskit::alcCloseDevice(s_output.device);
            s_output.device = nullptr;
            return false;
        }
    }
    ++s_output.players;
    return true;
}

void releaseOutput()
{
    if (--s_output.players > 0)
    {
        return;
    }
    // The context goes before its device, because a device that still has contexts cannot be
    // closed. Resetting the struct afterwards lets the next acquireOutput open both anew.
    oskit::alcDestroyContext(s_output.context);
    oskit::alcCloseDevice(s_output.device);
    s_output = PlayerOutput{};
}

// Makes the players' context this thread's own for the scope, whatever the process-wide context is.
class PlayerContextScope
{
public:
    // The previous context is read before the new one is set. It may be null, and setting null
    // again returns the thread to the process-wide context. As each scope restores what it found,
    // scopes can nest, as when play calls startFrom.
    PlayerContextScope() : _previous(getThreadContext()()) { setThreadContext()(s_output.context); }
    ~PlayerContextScope() { setThreadContext()(_previous); }
    PlayerContextScope(const PlayerContextScope&) = delete;
    PlayerContextScope& operator=(const PlayerContextScope&) = delete;

private:
    ALCcontext* _previous;
};

// Null when the device does not offer the function; the player then has no registration and
// startWatching falls back to a timer.
AddSourceNotificationFunc addNotification()
{
    return reinterpret_cast<AddSourceNotificationFunc>(
        oskit::alcGetProcAddress(s_output.device, "alSourceAddNotification"));
}

RemoveSourceNotificationFunc removeNotification()
{
    return reinterpret_cast<RemoveSourceNotificationFunc>(
        oskit::alcGetProcAddress(s_output.device, "alSourceRemoveNotification"));
}

// Posts a delegate call to the main run loop; it is skipped when the player has gone by then.
void callDelegateOnMainLoop(const std::weak_ptr<AVAudioPlayer>& player,
                            void (*call)(AVAudioPlayer& player, AVAudioPlayerDelegate& delegate),
                            const std::weak_ptr<AVAudioPlayerDelegate>& delegate)
{
    // Only weak pointers travel with the block, so a queued call keeps neither object alive. Both
    // are locked when the block runs and stay alive until the call returns.
    NSRunLoop::mainRunLoop()->performBlock(
        [player, delegate, call]
        {
            auto strongPlayer = player.lock();
            auto strongDelegate = delegate.lock();
            if (strongPlayer && strongDelegate)
            {
                call(*strongPlayer, *strongDelegate);
            }
        });
}

// The source's playing state; the player's context must be current.
ALint sourceState(ALuint source)
{
    // Should the query fail, the value stays AL_INITIAL, which callers treat as neither playing,
    // paused nor stopped.
    ALint state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}
} // namespace

// What the notification thread holds of a player: it only ever posts to the main run loop.
struct AVAudioPlayer::Link
{
    std::weak_ptr<AVAudioPlayer> player;
    bool registered = false;

    static void onBuffersProcessed(ALuint, ALuint, void* userData)
    {
        // The weak pointer is copied here but locked only on the main run loop. Locking it on this
        // thread could make it the last owner and run the player's destructor inside the callback,
        // which is where the notification gets removed.
        std::weak_ptr<AVAudioPlayer> player = static_cast<Link*>(userData)->player;
        NSRunLoop::mainRunLoop()->performBlock(
            [player]
            {
                if (auto strong = player.lock())
                {
                    strong->checkFinished();
                }
            });
    }
};

AVAudioPlayer::AVAudioPlayer(std::string path) : _path(std::move(path)) {}

std::shared_ptr<AVAudioPlayer> AVAudioPlayer::initWithContentsOfURL(const std::string& path, long* errorCode)
{
    // The share is taken before the player exists because the destructor gives one back, even when
    // load fails.
    if (!acquireOutput())
    {
        if (errorCode != nullptr)
        {
            *errorCode = kAVAudioPlayerErrorNoOutput;
        }
        return nullptr;
    }
    auto player = std::make_shared<AVAudioPlayer>(path);
    if (!player->load(errorCode))
    {
        return nullptr; // its destructor lets go of the output
    }
    player->_link = std::make_shared<Link>();
    // Set before the callback is registered, since the notification thread may read it from then
    // on without a lock.
    player->_link->player = player;
    {
        PlayerContextScope scope;
        if (AddSourceNotificationFunc add = addNotification())
        {
            // The library gets a raw pointer to the link, so the link must outlive the
            // registration; the destructor removes the notification before its members go.
            // Anything but AL_NO_ERROR leaves registered false and selects polling.
            player->_link->registered = add(player->_source, AL_BUFFERS_PROCESSED, &Link::onBuffersProcessed,
                                            player->_link.get()) == AL_NO_ERROR;
        }
    }
    // The observer holds the player weakly; a strong pointer here would keep the player alive, and
    // its destructor, which removes the observer, would never run.
    std::weak_ptr<AVAudioPlayer> weak = player;
    NSNotificationCenter::defaultCenter().addObserver(player.get(), AVAudioSessionInterruptionNotification,
                                                      AVAudioSession::sharedInstance(),
                                                      [weak](const NSNotification& notification)
                                                      {
                                                          if (auto strong = weak.lock())
                                                          {
                                                              strong->handleInterruption(notification);
                                                          }
                                                      });
    return player;
}

bool AVAudioPlayer::load(long* errorCode)
{
    const auto failWith = [errorCode](long code)
    {
        if (errorCode != nullptr)
        {
            *errorCode = code;
        }
        return false;
    };
    AudioFileURLRef url = AudioFileURLCreateWithPath(_path.c_str());
    ExtAudioFileRef file = nullptr;
    const OSStatus opened = url == nullptr ? kExtAudioFileError_OpenFailed : ExtAudioFileOpenURL(url, &file);
    AudioFileURLRelease(url);
    if (opened != noErr)
    {
        return failWith(kAVAudioPlayerErrorFileUnreadable);
    }
    AudioStreamBasicDescription format;
    uint32_t size = sizeof(format);
    // The query comes first, so the fields are tested only once filled in. One or two channels are
    // the limit because the upload below knows just the mono and stereo 16-bit formats.
    bool usable =
        ExtAudioFileGetProperty(file, kExtAudioFileProperty_FileDataFormat, &size, &format) == noErr &&
        format.mChannelsPerFrame >= 1 && format.mChannelsPerFrame <= 2 && format.mSampleRate >= 1 &&
        format.mSampleRate <= kMaxSampleRate;
    const int channels = static_cast<int>(format.mChannelsPerFrame);
    if (usable)
    {
        const AudioStreamBasicDescription client =
            PCM16ClientFormat(format.mSampleRate, format.mChannelsPerFrame);
        // The reads deliver nothing but this client format, so it must be set before any decoding.
        usable = ExtAudioFileSetProperty(file, kExtAudioFileProperty_ClientDataFormat, sizeof(client),
                                         &client) == noErr;
    }
    if (!usable)
    {
        ExtAudioFileDispose(file);
        return failWith(kAVAudioPlayerErrorUnsupportedFormat);
    }
    // Decoded to the end of the stream, not to the length the file states: a damaged file may state any.
    std::vector<char> pcm;
    bool truncated = false;
    // The status is not looked at: after a read error the part decoded so far is still played, and
    // a file that gave nothing fails the frame check below.
    ExtAudioFileReadToEnd(file, kMaxSoundBytes, pcm, &truncated);
    ExtAudioFileDispose(file);
    // A frame is two bytes per channel: 705600 bytes of stereo are 176400 frames, which is 4
    // seconds at 44100 Hz. The channel count is 1 or 2 by now, so the division is sound.
    const int64_t frames = static_cast<int64_t>(pcm.size()) / (2 * channels);
    if (frames <= 0)
    {
        return failWith(kAVAudioPlayerErrorFileUnreadable);
    }
    if (truncated)
    {
        NSLog("AVAudioPlayer: %s is longer than a player holds; it plays its first %.0f s", _path.c_str(),
              static_cast<double>(frames) / format.mSampleRate);
    }
    _frames = frames;
    _rate = static_cast<int>(format.mSampleRate);

    PlayerContextScope scope;
    alGetError();
    alGenBuffers(1, &_buffer);
    alGenSources(1, &_source);
    if (alGetError() == AL_NO_ERROR)
    {
        alBufferData(_buffer, channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, pcm.data(),
                     static_cast<ALsizei>(frames * channels * 2), _rate);
        // Music plays as it is, not placed in a scene.
        alSourcei(_source, AL_SOURCE_RELATIVE, AL_TRUE);
    }
    if (alGetError() != AL_NO_ERROR)
    {
        if (errorCode != nullptr)
        {
            *errorCode = kAVAudioPlayerErrorUnsupportedFormat;
        }
        return false;
    }
    return true;
}

AVAudioPlayer::~AVAudioPlayer()
{
    NSNotificationCenter::defaultCenter().removeObserver(this);
    if (_poll)
    {
        _poll->invalidate();
    }
    // With no context there are no AL objects to delete and no share to give back.
    if (s_output.context == nullptr)
    {
        return;
    }
    {
        PlayerContextScope scope;
        if (_link && _link->registered)
        {
            // Once this returns the notification thread no longer uses the link.
            removeNotification()(_source, AL_BUFFERS_PROCESSED, &Link::onBuffersProcessed, _link.get());
        }
        if (_source != 0)
        {
            // The source is stopped and its buffer detached first, because a buffer still attached
            // to a source cannot be deleted.
            alSourceStop(_source);
            alSourcei(_source, AL_BUFFER, 0);
            alDeleteSources(1, &_source);
        }
        if (_buffer != 0)
        {
            alDeleteBuffers(1, &_buffer);
        }
    }
    // The scope above has ended, so this thread has its former context back before the players'
    // context may be destroyed.
    releaseOutput();
}

bool AVAudioPlayer::prepareToPlay()
{
    // Loading has already decoded and uploaded the whole sound, so there is nothing left to
    // prepare.
    return _buffer != 0;
}

bool AVAudioPlayer::play()
{
    PlayerContextScope scope;
    const ALint state = sourceState(_source);
    // Playing a source that already plays would restart it from the beginning, so the call ends
    // here.
    if (_started && state == AL_PLAYING)
    {
        return true;
    }
    alGetError();
    if (_started && state == AL_PAUSED)
    {
        // A paused source continues at its offset with its queue intact, so nothing is rebuilt.
        alSourcePlay(_source);
        return alGetError() == AL_NO_ERROR;
    }
    // From a stop (or the end of the last play): build the play's queue afresh.
    return startFrom(_started ? 0 : _position);
}

bool AVAudioPlayer::startFrom(int64_t start)
{
    PlayerContextScope scope;
    // AL keeps an error until it is read; clearing it here makes the check after alSourcePlay
    // speak for this start alone.
    alGetError();
    // The buffer can be changed only on a source that is not playing or paused. Setting it to 0
    // also empties the old queue and lets the source switch between one looping buffer and a
    // queue.
    alSourceStop(_source);
    alSourcei(_source, AL_BUFFER, 0);
    if (_numberOfLoops < 0)
    {
        alSourcei(_source, AL_BUFFER, static_cast<ALint>(_buffer));
        alSourcei(_source, AL_LOOPING, AL_TRUE);
    }
    else
    {
        // The count is of repeats, so 0 queues one copy, 2 queues three and 10000 is cut to 4096.
        // All entries are the same buffer, so the sound data is not duplicated.
        const std::vector<ALuint> queue(static_cast<size_t>(std::min(_numberOfLoops + 1, kMaxQueuedPlays)),
                                        _buffer);
        alSourcei(_source, AL_LOOPING, AL_FALSE);
        alSourceQueueBuffers(_source, static_cast<ALsizei>(queue.size()), queue.data());
    }
    alSourcef(_source, AL_GAIN, _volume);
    if (start > 0)
    {
        // An offset set on a stopped source takes effect at the next alSourcePlay, so it has to
        // come before it.
        alSourcei(_source, AL_SAMPLE_OFFSET, static_cast<ALint>(start));
    }
    alSourcePlay(_source);
    if (alGetError() != AL_NO_ERROR)
    {
        return false;
    }
    _started = true;
    // From here the position is read from the source; the stored one counts only while the player
    // is not started.
    _position = 0;
    startWatching();
    return true;
}

void AVAudioPlayer::startWatching()
{
    if (_link && _link->registered)
    {
        return;
    }
    // Without source notifications the main run loop looks now and then.
    if (!_poll)
    {
        // The timer holds the player weakly, so polling does not keep it alive.
        std::weak_ptr<AVAudioPlayer> weak = weak_from_this();
        _poll = NSTimer::scheduledTimerWithTimeInterval(kEndPollInterval, true,
                                                        [weak](NSTimer&)
                                                        {
                                                            if (auto strong = weak.lock())
                                                            {
                                                                strong->checkFinished();
                                                            }
                                                        });
    }
}

void AVAudioPlayer::setNumberOfLoops(long loops)
{
    if (loops == _numberOfLoops)
    {
        return;
    }
    _numberOfLoops = loops;
    // Nothing is queued yet; the next startFrom reads the new count.
    if (!_started)
    {
        return;
    }
    ALint state = AL_INITIAL;
    {
        PlayerContextScope scope;
        state = sourceState(_source);
    }
    if (state != AL_PLAYING && state != AL_PAUSED)
    {
        return;
    }
    // The queue of the play under way is built for the old count: build it again where the sound is.
    const bool paused = state == AL_PAUSED;
    // Read before startFrom, which stops the source and so loses its offset.
    const int64_t frame = currentFrame();
    if (startFrom(frame) && paused)
    {
        PlayerContextScope scope;
        // startFrom leaves the source playing, so a paused player is paused again.
        alSourcePause(_source);
    }
}

void AVAudioPlayer::pause()
{
    if (!_started)
    {
        return;
    }
    PlayerContextScope scope;
    // The player stays started, which is how play knows to resume rather than rebuild.
    alSourcePause(_source);
}

void AVAudioPlayer::stop()
{
    if (!_started)
    {
        return;
    }
    // The frame must be taken while the source still has its offset and _started is still true;
    // afterwards currentFrame would give 0 or the old stored position.
    _position = currentFrame();
    PlayerContextScope scope;
    alSourceStop(_source);
    _started = false;
    // An interruption that ends after a stop then brings no delegate call.
    _interruptedWhilePlaying = false;
    if (_poll)
    {
        _poll->invalidate();
        _poll.reset();
    }
}

bool AVAudioPlayer::isPlaying() const
{
    if (!_started)
    {
        return false;
    }
    PlayerContextScope scope;
    const ALint state = sourceState(_source);
    return state == AL_PLAYING;
}

double AVAudioPlayer::duration() const
{
    return _rate > 0 ? static_cast<double>(_frames) / _rate : 0.0;
}

int64_t AVAudioPlayer::currentFrame() const
{
    if (!_started)
    {
        return _position;
    }
    PlayerContextScope scope;
    const ALint state = sourceState(_source);
    if (state != AL_PLAYING && state != AL_PAUSED)
    {
        return 0; // the sound has ended
    }
    ALint offset = 0;
    // With a sound of 1000 frames, an offset of 2500 lies in the third queued copy and gives frame
    // 500.
    alGetSourcei(_source, AL_SAMPLE_OFFSET, &offset);
    // The offset counts through the whole queue of a counted loop.
    return _frames > 0 ? offset % _frames : 0;
}

double AVAudioPlayer::currentTime() const
{
    return _rate > 0 ? static_cast<double>(currentFrame()) / _rate : 0.0;
}

void AVAudioPlayer::setCurrentTime(double seconds)
{
    // At 44100 Hz, 1.5 seconds become frame 66150. Negative times give 0 and times past the end
    // give the frame count.
    const int64_t frame =
        std::clamp<int64_t>(static_cast<int64_t>(std::llround(std::max(seconds, 0.0) * _rate)), 0, _frames);
    if (!_started)
    {
        _position = frame;
        return;
    }
    PlayerContextScope scope;
    const ALint state = sourceState(_source);
    if (state == AL_PLAYING || state == AL_PAUSED)
    {
        alSourcei(_source, AL_SAMPLE_OFFSET, static_cast<ALint>(frame));
    }
}

void AVAudioPlayer::setVolume(float volume)
{
    // Kept as well as applied, because startFrom sets the gain from it again.
    _volume = std::clamp(volume, 0.0f, 1.0f);
    PlayerContextScope scope;
    alSourcef(_source, AL_GAIN, _volume);
}

void AVAudioPlayer::checkFinished()
{
    if (!_started)
    {
        return;
    }
    {
        PlayerContextScope scope;
        const ALint state = sourceState(_source);
        // A processed buffer need not be the last: a counted loop reports while later copies still
        // play, and a late report may find the sound started again. Only a stopped source counts
        // as finished.
        if (state != AL_STOPPED)
        {
            return;
        }
    }
    // The state is reset before the delegate is told, so a delegate that calls play from its
    // callback starts afresh at frame 0 and its new timer is not cancelled here.
    _started = false;
    _position = 0;
    if (_poll)
    {
        _poll->invalidate();
        _poll.reset();
    }
    // The run-loop callbacks hold a strong pointer during this call, so a delegate that drops the
    // player does not destroy it midway.
    if (auto delegate = _delegate.lock())
    {
        delegate->audioPlayerDidFinishPlaying(*this, true);
    }
}

void AVAudioPlayer::handleInterruption(const NSNotification& notification)
{
    const NSObject* type = notification.userInfo.count(AVAudioSessionInterruptionTypeKey)
                               ? &notification.userInfo.at(AVAudioSessionInterruptionTypeKey)
                               : nullptr;
    if (type == nullptr || !type->isNumber())
    {
        return;
    }
    const long long kind = type->number().longLongValue();
    // Only a player that was sounding is marked, so one the user had paused hears nothing of the
    // interruption. A second begin finds it paused and is ignored.
    if (kind == AVAudioSessionInterruptionTypeBegan && isPlaying())
    {
        pause();
        _interruptedWhilePlaying = true;
        callDelegateOnMainLoop(
            weak_from_this(),
            [](AVAudioPlayer& player, AVAudioPlayerDelegate& delegate)
            { delegate.audioPlayerBeginInterruption(player); },
            _delegate);
    }
    else if (kind == AVAudioSessionInterruptionTypeEnded && _interruptedWhilePlaying)
    {
        // Cleared so that one begin is matched by one end. Playback is not resumed here; that is
        // left to the delegate.
        _interruptedWhilePlaying = false;
        callDelegateOnMainLoop(
            weak_from_this(),
            [](AVAudioPlayer& player, AVAudioPlayerDelegate& delegate)
            { delegate.audioPlayerEndInterruption(player); },
            _delegate);
    }
}
} // namespace oskit
