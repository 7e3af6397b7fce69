// kite::experimental::AudioCache: decode once, on a worker, then serve every player of the file.
#include "kite/audio/AudioCache.h"

#include "kite/audio/AudioDecoder.h"
#include "kite/audio/AudioLog.h"
#include "kite/director/Director.h"
#include "kite/core/Scheduler.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kite::experimental
{
namespace
{
std::atomic<unsigned int> s_lastCacheId{0};
}

void AudioCache::Lifetime::markLoadingFinished()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _loadingFinished = true;
    }
    _settled.notify_all();
}

void AudioCache::Lifetime::markReadTaskSkipped()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _skipReadTask = true;
    }
    _settled.notify_all();
}

bool AudioCache::Lifetime::isLoadingFinished() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _loadingFinished;
}

bool AudioCache::Lifetime::isReadTaskSkipped() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _skipReadTask;
}

void AudioCache::Lifetime::waitUntilSettled()
{
    std::unique_lock<std::mutex> lock(_mutex);
    _settled.wait(lock, [this] { return _loadingFinished || _skipReadTask; });
}

AudioCache::AudioCache() : _lifetime(std::make_shared<Lifetime>()), _id(++s_lastCacheId) {}

AudioCache::~AudioCache()
{
    _lifetime->markDestroyed();
    // Every decode task either runs (and ends), finds the cache destroyed, or is dropped by the stopping
    // pool; each of the three settles the lifetime, so this wait always ends.
    _lifetime->waitUntilSettled();

    std::lock_guard<std::mutex> lock(_decodeMutex);
    if (_state.load() == State::READY)
    {
        if (_buffer != 0xFFFFFFFFu)
        {
            alDeleteBuffers(1, &_buffer);
            _buffer = 0xFFFFFFFFu;
        }
    }
    else
    {
        audioPrint("W/AudioCache (144): AudioCache (%p), id=%u, buffer isn't ready, state=%d\n",
                   static_cast<void*>(this), _id, static_cast<int>(_state.load()));
    }
    if (_chunkFrames > 0)
    {
        for (char*& buffer : _headChunks)
        {
            std::free(buffer);
            buffer = nullptr;
        }
    }
}

void AudioCache::readDataTask(unsigned int /*selfId*/)
{
    std::lock_guard<std::mutex> lock(_decodeMutex);
    _state = State::LOADING;

    AudioDecoder decoder;
    do
    {
        if (!decoder.open(_fullPath.c_str()))
        {
            break;
        }
        const uint32_t declaredTotal = decoder.getTotalFrames();
        const uint32_t bytesPerFrame = decoder.getBytesPerFrame();
        const uint32_t sampleRate = decoder.getSampleRate();
        const uint32_t channelCount = decoder.getChannelCount();

        _format = channelCount > 1 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
        _sampleRate = static_cast<int>(sampleRate);
        _duration = static_cast<float>(declaredTotal) / static_cast<float>(sampleRate);
        _totalFrames = declaredTotal;
        // 64-bit: a header declaring billions of frames must not wrap into a small whole-file size.
        const uint64_t pcmSize = static_cast<uint64_t>(declaredTotal) * bytesPerFrame;

        if (pcmSize > kWholeFileLimitBytes)
        {
            _chunkFrames = static_cast<uint32_t>(sampleRate * kChunkSeconds);
            if (_chunkFrames == 0)
            {
                audioPrint(
                    "E/AudioCache (284): (_queBufferFrames == 0) failed, message: _queBufferFrames == 0");
                break;
            }
            const uint32_t chunkBytes = _chunkFrames * bytesPerFrame;
            for (int i = 0; i < kChunkBufferCount; ++i)
            {
                _headChunks[i] = static_cast<char*>(std::malloc(chunkBytes));
                _headChunkBytes[i] = chunkBytes;
                decoder.readExactFrames(_chunkFrames, _headChunks[i]);
            }
            _state = State::READY;
            break;
        }
        readWholeFile(decoder, bytesPerFrame);
    } while (false);

    std::free(_pcm);
    _pcm = nullptr;
    decoder.close();
    // The final state is in place before any callback runs: a play callback queued from now on runs at
    // once instead of joining a list that has already been served.
    if (_state.load() != State::READY)
    {
        std::lock_guard<std::mutex> callbacksLock(_callbacksMutex);
        _state = State::FAILED;
        if (_buffer != 0xFFFFFFFFu)
        {
            alDeleteBuffers(1, &_buffer);
            _buffer = 0xFFFFFFFFu;
        }
    }
    invokingPlayCallbacks();
    invokingLoadCallbacks();
    _lifetime->markLoadingFinished();
}

bool AudioCache::readWholeFile(AudioDecoder& decoder, uint32_t bytesPerFrame)
{
    const uint32_t declaredTotal = _totalFrames;
    // At least one frame per read: a rate under 7 Hz would otherwise make every read ask for nothing.
    const uint32_t readStep = std::max<uint32_t>(
        1, std::min(declaredTotal, static_cast<uint32_t>(_sampleRate * kChunkSeconds * 3)));

    if (!decoder.seek(declaredTotal))
    {
        audioPrint("E/AudioCache (192): (!decoder.seek(totalFrames)) failed, message: AudioDecoder::seek(%u) "
                   "error\n",
                   declaredTotal);
        return false;
    }

    // Frames past the declared end are kept, but only while the whole sound stays within the whole-file
    // size: a lying header must not make the decode read without end.
    const uint64_t declaredBytes = static_cast<uint64_t>(declaredTotal) * bytesPerFrame;
    const uint64_t extraFramesLimit = (kWholeFileLimitBytes - declaredBytes) / bytesPerFrame;
    std::vector<char> extra;
    bool truncated = false;
    // A read error ends the extra frames where it happened, as the end of the file would.
    decoder.readToEnd(extraFramesLimit * bytesPerFrame, extra, &truncated);
    const uint64_t extraFrames = extra.size() / bytesPerFrame;
    if (truncated)
    {
        audioPrint("W/AudioCache: %s delivers more frames than it declares; those past %llu are dropped",
                   _fullPath.c_str(), static_cast<unsigned long long>(declaredTotal + extraFrames));
    }
    _totalFrames = declaredTotal + static_cast<uint32_t>(extraFrames);
    const uint64_t pcmSize = static_cast<uint64_t>(_totalFrames) * bytesPerFrame;

    if (!decoder.seek(0))
    {
        audioPrint("E/AudioCache (224): (!decoder.seek(0)) failed, message: AudioDecoder::seek(0) failed!");
        return false;
    }

    _pcm = static_cast<char*>(std::calloc(static_cast<size_t>(pcmSize), 1));
    if (_pcm == nullptr)
    {
        return false;
    }
    if (!extra.empty())
    {
        std::memcpy(_pcm + pcmSize - extra.size(), extra.data(), extra.size());
    }

    const std::shared_ptr<Lifetime>& lifetime = _lifetime;
    if (lifetime->isDestroyed())
    {
        return false;
    }
    _framesRead += decoder.readExactFrames(std::min(readStep, _totalFrames),
                                           _pcm + static_cast<size_t>(_framesRead) * bytesPerFrame);
    if (lifetime->isDestroyed())
    {
        return false;
    }
    while (_framesRead < declaredTotal)
    {
        const uint32_t frames = std::min(readStep, declaredTotal - _framesRead);
        const uint32_t got = decoder.read(frames, _pcm + static_cast<size_t>(_framesRead) * bytesPerFrame);
        if (got == 0)
        {
            break;
        }
        _framesRead += got;
        if (lifetime->isDestroyed())
        {
            break;
        }
    }
    if (_framesRead < declaredTotal)
    {
        // Up to the declared end only: the extra frames at the very end stay.
        std::memset(_pcm + static_cast<size_t>(_framesRead) * bytesPerFrame, 0,
                    static_cast<size_t>(declaredTotal - _framesRead) * bytesPerFrame);
    }
    _framesRead += static_cast<uint32_t>(extraFrames);

    alGetError();
    alGenBuffers(1, &_buffer);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR)
    {
        audioPrint("E/AudioCache (271): %s: attaching audio to buffer fail: %x\n",
                   "void kite::experimental::AudioCache::readDataTask(unsigned int)", error);
        _buffer = 0xFFFFFFFFu;
        return false;
    }
    alBufferData(_buffer, _format, _pcm, static_cast<ALsizei>(pcmSize), _sampleRate);
    _state = State::READY;
    invokingPlayCallbacks();
    return true;
}

void AudioCache::invokingPlayCallbacks()
{
    std::lock_guard<std::mutex> lock(_callbacksMutex);
    for (auto& callback : _playCallbacks)
    {
        callback();
    }
    _playCallbacks.clear();
}

void AudioCache::invokingLoadCallbacks()
{
    if (_lifetime->isDestroyed())
    {
        return;
    }
    Director* director = Director::getInstanceIfExists();
    if (director == nullptr)
    {
        return;
    }
    director->getScheduler()->queueFunctionForEngineThread(
        [lifetime = _lifetime, this]()
        {
            if (lifetime->isDestroyed())
            {
                return;
            }
            const bool ready = _state.load() == State::READY;
            // A callback may queue another load callback on this cache; it then runs at once.
            std::vector<std::function<void(bool)>> callbacks;
            callbacks.swap(_loadCallbacks);
            for (auto& callback : callbacks)
            {
                callback(ready);
            }
        });
}

void AudioCache::queuePlayCallback(const std::function<void()>& callback)
{
    std::lock_guard<std::mutex> lock(_callbacksMutex);
    switch (_state.load())
    {
    case State::CREATED:
    case State::LOADING:
        _playCallbacks.push_back(callback);
        break;
    case State::READY:
    case State::FAILED:
        callback();
        break;
    default:
        audioPrint("E/AudioCache (344): Invalid state: %d\n", static_cast<int>(_state.load()));
        break;
    }
}

void AudioCache::queueLoadCallback(const std::function<void(bool)>& callback)
{
    switch (_state.load())
    {
    case State::CREATED:
    case State::LOADING:
        _loadCallbacks.push_back(callback);
        break;
    case State::READY:
        callback(true);
        break;
    case State::FAILED:
        callback(false);
        break;
    default:
        audioPrint("E/AudioCache (378): Invalid state: %d\n", static_cast<int>(_state.load()));
        break;
    }
}
} // namespace kite::experimental
