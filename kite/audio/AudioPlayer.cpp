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
std::atomic<unsigned int> s_playerIdCounter{0};
const char* const kPlay2dName = "bool kite::experimental::AudioPlayer::play2d()";
} // namespace

AudioPlayer::AudioPlayer() : _id(++s_playerIdCounter) {}

AudioPlayer::~AudioPlayer()
{
    teardown();
    if (_streamingSource)
    {
        alDeleteBuffers(kQueueBufferCount, _bufferIds);
    }
}

bool AudioPlayer::play2d()
{
    std::lock_guard<std::mutex> playLock(_play2dMutex);
    auto fail = [this]()
    {
        _removeByAudioEngine = true;
        return false;
    };

    if (_audioCache->getState() != AudioCache::State::READY)
    {
        audioPrint("E/AudioPlayer (175): alBuffer isn't ready for play!");
        return fail();
    }

    // Errors of other threads' AL calls must not count against this start.
    alGetError();
    alSourcei(_alSource, AL_BUFFER, 0);
    alSourcef(_alSource, AL_PITCH, 1.0f);
    alSourcef(_alSource, AL_GAIN, _volume);
    alSourcei(_alSource, AL_LOOPING, AL_FALSE);

    if (_audioCache->getQueueBufferFrames() > 0)
    {
        alGenBuffers(kQueueBufferCount, _bufferIds);
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR)
        {
            audioPrint("E/AudioPlayer (206): %s:alGenBuffers error code:%x\n", kPlay2dName, error);
            return fail();
        }
        for (int i = 0; i < kQueueBufferCount; ++i)
        {
            alBufferData(_bufferIds[i], _audioCache->getFormat(), _audioCache->getQueueBuffer(i),
                         static_cast<ALsizei>(_audioCache->getQueueBufferSize(i)),
                         _audioCache->getSampleRate());
        }
        _streamingSource = true;
    }
    else if (_loop)
    {
        alSourcei(_alSource, AL_LOOPING, AL_TRUE);
    }

    {
        std::lock_guard<std::mutex> sleepLock(_sleepMutex);
        if (_isDestroyed)
        {
            return fail();
        }
        if (_streamingSource)
        {
            alSourceQueueBuffers(_alSource, kQueueBufferCount, _bufferIds);
            // The three head chunks are queued, so the file continues at exactly their end.
            const uint32_t startFrame = kQueueBufferCount * _audioCache->getQueueBufferFrames();
            try
            {
                _rotateBufferThread = new std::thread(&AudioPlayer::streamThreadMain, this, startFrame);
            }
            catch (const std::system_error& error)
            {
                audioPrint("E/AudioPlayer: no streaming thread (%s); only the first chunks play",
                           error.what());
            }
        }
        else
        {
            alSourcei(_alSource, AL_BUFFER, static_cast<ALint>(_audioCache->getBufferId()));
        }
        alSourcePlay(_alSource);
    }

    const ALenum error = alGetError();
    if (error != AL_NO_ERROR)
    {
        audioPrint("E/AudioPlayer (236): %s:alSourcePlay error code:%x\n", kPlay2dName, error);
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
        if (!decoder.open(_audioCache->getFileFullPath().c_str()))
        {
            break;
        }
        const uint32_t framesToRead = _audioCache->getQueueBufferFrames();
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
        while (!_isDestroyed)
        {
            ALint sourceState = 0;
            alGetSourcei(_alSource, AL_SOURCE_STATE, &sourceState);
            if (sourceState == AL_PLAYING)
            {
                ALint processed = 0;
                alGetSourcei(_alSource, AL_BUFFERS_PROCESSED, &processed);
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
                    alSourceUnqueueBuffers(_alSource, 1, &bufferId);
                    alBufferData(bufferId, _audioCache->getFormat(), scratch,
                                 static_cast<ALsizei>(framesRead * bytesPerFrame),
                                 static_cast<ALsizei>(decoder.getSampleRate()));
                    alSourceQueueBuffers(_alSource, 1, &bufferId);
                    _refills.fetch_add(1);
                }
            }

            std::unique_lock<std::mutex> lock(_sleepMutex);
            if (_isDestroyed || needToExitThread)
            {
                break;
            }
            if (!_needWakeupRotateThread)
            {
                _sleepCondition.wait_for(lock, std::chrono::milliseconds(kStreamingWaitMilliseconds),
                                         [this]
                                         { return _needWakeupRotateThread.load() || _isDestroyed.load(); });
            }
            _needWakeupRotateThread = false;
        }
    } while (false);

    decoder.close();
    std::free(scratch);
    _isRotateThreadExited = true;
}

void AudioPlayer::wakeStreamThread()
{
    {
        // Under the sleep mutex, so the wake-up cannot fall between the thread's test and its wait.
        std::lock_guard<std::mutex> lock(_sleepMutex);
        _needWakeupRotateThread = true;
    }
    _wakeUps.fetch_add(1);
    _sleepCondition.notify_all();
}

void AudioPlayer::teardown()
{
    {
        std::lock_guard<std::mutex> lock(_sleepMutex);
        if (_isDestroyed)
        {
            return;
        }
        _isDestroyed = true;
    }
    _sleepCondition.notify_all();

    if (_audioCache != nullptr && _audioCache->getState() != AudioCache::State::CREATED)
    {
        // The decode always ends (or is known never to run), so this wait does too.
        _audioCache->getLifetime()->waitUntilSettled();
        // A play2d still running on a worker finishes first.
        {
            std::lock_guard<std::mutex> playLock(_play2dMutex);
        }
        if (_streamingSource && _rotateBufferThread != nullptr)
        {
            // The thread sees the destroyed flag at its next test at the latest, one refill away.
            if (_rotateBufferThread->joinable())
            {
                _rotateBufferThread->join();
            }
            delete _rotateBufferThread;
            _rotateBufferThread = nullptr;
        }
        if (_streamingSource)
        {
            // Stopped, every queued buffer counts as processed, so they all come off at once; nothing waits
            // on OpenAL rendering (which may never happen again: no device, no current context).
            alSourceStop(_alSource);
            ALint queued = 0;
            alGetSourcei(_alSource, AL_BUFFERS_QUEUED, &queued);
            ALuint unqueued[kQueueBufferCount];
            if (queued > 0 && queued <= kQueueBufferCount)
            {
                alSourceUnqueueBuffers(_alSource, queued, unqueued);
            }
        }
    }

    alSourceStop(_alSource);
    alSourcei(_alSource, AL_BUFFER, 0);
    _removeByAudioEngine = true;
    _ready = false;
}
} // namespace kite::experimental
