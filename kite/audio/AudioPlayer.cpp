// kite::experimental::AudioPlayer: start a source from a cache, stream long sounds, stop without waiting on
// OpenAL.
#include "kite/audio/AudioPlayer.h"

#include "kite/audio/AudioCache.h"
#include "kite/audio/AudioDecoder.h"
#include "kite/audio/AudioLog.h"

#include <chrono>
#include <cstdlib>
#include <system_error>

namespace kite::experimental
{
namespace
{
std::atomic<unsigned int> s_lastPlayerId{0};
const char* const kPlayFunction = "bool kite::experimental::AudioPlayer::play2d()";
} // namespace

AudioPlayer::AudioPlayer() : _id(++s_lastPlayerId) {}

AudioPlayer::~AudioPlayer()
{
    teardown();
    if (_streaming)
    {
        alDeleteBuffers(kChunkBufferCount, _buffers);
    }
}

bool AudioPlayer::play2d()
{
    std::lock_guard<std::mutex> playLock(_playMutex);
    auto fail = [this]()
    {
        _markedForRemoval = true;
        return false;
    };

    if (_cache->getState() != AudioCache::State::READY)
    {
        audioPrint("E/AudioPlayer (175): alBuffer isn't ready for play!");
        return fail();
    }

    // Errors of other threads' AL calls must not count against this start.
    alGetError();
    alSourcei(_source, AL_BUFFER, 0);
    alSourcef(_source, AL_PITCH, 1.0f);
    alSourcef(_source, AL_GAIN, _volume);
    alSourcei(_source, AL_LOOPING, AL_FALSE);

    if (_cache->getChunkFrames() > 0)
    {
        alGenBuffers(kChunkBufferCount, _buffers);
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR)
        {
            audioPrint("E/AudioPlayer (206): %s:alGenBuffers error code:%x\n", kPlayFunction, error);
            return fail();
        }
        for (int i = 0; i < kChunkBufferCount; ++i)
        {
            alBufferData(_buffers[i], _cache->getFormat(), _cache->getHeadChunk(i),
                         static_cast<ALsizei>(_cache->getHeadChunkBytes(i)), _cache->getSampleRate());
        }
        _streaming = true;
    }
    else if (_loop)
    {
        alSourcei(_source, AL_LOOPING, AL_TRUE);
    }

    {
        std::lock_guard<std::mutex> sleepLock(_streamMutex);
        if (_destroyed)
        {
            return fail();
        }
        if (_streaming)
        {
            alSourceQueueBuffers(_source, kChunkBufferCount, _buffers);
            // The three head chunks are queued, so the file continues at exactly their end.
            const uint32_t startFrame = kChunkBufferCount * _cache->getChunkFrames();
            _streamPath = _cache->getFullPath();
            _streamFormat = _cache->getFormat();
            _streamChunkFrames = _cache->getChunkFrames();
            try
            {
                _streamThread = new std::thread(&AudioPlayer::streamThreadMain, this, startFrame);
            }
            catch (const std::system_error& error)
            {
                audioPrint("E/AudioPlayer: no streaming thread (%s); only the first chunks play",
                           error.what());
            }
        }
        else
        {
            alSourcei(_source, AL_BUFFER, static_cast<ALint>(_cache->getBuffer()));
        }
        alSourcePlay(_source);
    }

    const ALenum error = alGetError();
    if (error != AL_NO_ERROR)
    {
        audioPrint("E/AudioPlayer (236): %s:alSourcePlay error code:%x\n", kPlayFunction, error);
        return fail();
    }
    _ready = true;
    return true;
}

void AudioPlayer::streamThreadMain(uint32_t startFrame)
{
    AudioDecoder decoder;
    char* scratch = nullptr;
    do
    {
        if (!decoder.open(_streamPath.c_str()))
        {
            break;
        }
        const uint32_t framesToRead = _streamChunkFrames;
        const uint32_t bytesPerFrame = decoder.getBytesPerFrame();
        scratch = static_cast<char*>(std::calloc(static_cast<size_t>(framesToRead) * bytesPerFrame, 1));
        if (scratch == nullptr)
        {
            break;
        }
        if (startFrame != 0)
        {
            decoder.seek(startFrame);
        }

        bool needToExitThread = false;
        while (!_destroyed)
        {
            ALint sourceState = 0;
            alGetSourcei(_source, AL_SOURCE_STATE, &sourceState);
            if (sourceState == AL_PLAYING)
            {
                ALint processed = 0;
                alGetSourcei(_source, AL_BUFFERS_PROCESSED, &processed);
                while (processed > 0)
                {
                    --processed;
                    uint32_t framesRead = decoder.readExactFrames(framesToRead, scratch);
                    if (framesRead == 0)
                    {
                        if (_loop)
                        {
                            decoder.seek(0);
                            framesRead = decoder.readExactFrames(framesToRead, scratch);
                        }
                        else
                        {
                            needToExitThread = true;
                            break;
                        }
                    }
                    ALuint bufferId = 0;
                    alSourceUnqueueBuffers(_source, 1, &bufferId);
                    alBufferData(bufferId, _streamFormat, scratch,
                                 static_cast<ALsizei>(framesRead * bytesPerFrame),
                                 static_cast<ALsizei>(decoder.getSampleRate()));
                    alSourceQueueBuffers(_source, 1, &bufferId);
                    _refills.fetch_add(1);
                }
            }

            std::unique_lock<std::mutex> lock(_streamMutex);
            if (_destroyed || needToExitThread)
            {
                break;
            }
            if (!_wakeUpPending)
            {
                _streamWakeUp.wait_for(lock, std::chrono::milliseconds(kStreamingWaitMilliseconds),
                                       [this] { return _wakeUpPending.load() || _destroyed.load(); });
            }
            _wakeUpPending = false;
        }
    } while (false);

    decoder.close();
    std::free(scratch);
    _streamThreadExited = true;
}

void AudioPlayer::wakeStreamThread()
{
    {
        // Under the sleep mutex, so the wake-up cannot fall between the thread's test and its wait.
        std::lock_guard<std::mutex> lock(_streamMutex);
        _wakeUpPending = true;
    }
    _wakeUps.fetch_add(1);
    _streamWakeUp.notify_all();
}

void AudioPlayer::teardown()
{
    {
        std::lock_guard<std::mutex> lock(_streamMutex);
        if (_destroyed)
        {
            return;
        }
        _destroyed = true;
    }
    _streamWakeUp.notify_all();

    if (_cache != nullptr && _cache->getState() != AudioCache::State::CREATED)
    {
        // The decode always ends (or is known never to run), so this wait does too.
        _cache->getLifetime()->waitUntilSettled();
    }
    // A play2d still running on a worker finishes first.
    {
        std::lock_guard<std::mutex> playLock(_playMutex);
    }
    // Joined whether or not the player still has its cache: the back end detaches the cache of a
    // finished sound before it deletes the player, and the thread must not outlive the player.
    if (_streaming && _streamThread != nullptr)
    {
        // The thread sees the destroyed flag at its next test at the latest, one refill away.
        if (_streamThread->joinable())
        {
            _streamThread->join();
        }
        delete _streamThread;
        _streamThread = nullptr;
    }
    if (_streaming)
    {
        // Stopped, every queued buffer counts as processed, so they all come off at once; nothing waits
        // on OpenAL rendering (which may never happen again: no device, no current context).
        alSourceStop(_source);
        ALint queued = 0;
        alGetSourcei(_source, AL_BUFFERS_QUEUED, &queued);
        ALuint unqueued[kChunkBufferCount];
        if (queued > 0 && queued <= kChunkBufferCount)
        {
            alSourceUnqueueBuffers(_source, queued, unqueued);
        }
    }

    alSourceStop(_source);
    alSourcei(_source, AL_BUFFER, 0);
    _markedForRemoval = true;
    _ready = false;
}
} // namespace kite::experimental
