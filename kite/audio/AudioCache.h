// kite::experimental::AudioCache: the decoded sound of one file, shared by every player of it: the whole
// file in one OpenAL buffer, or, for a long file, its first three 0.05 s chunks that streaming players
// continue from. Decoded once on a worker; play and load callbacks wait for the decode.
#pragma once

#include <AL/al.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kite::experimental
{
class AudioDecoder;

class AudioCache
{
public:
    enum class State
    {
        CREATED = 0,
        LOADING = 1,
        READY = 2,
        FAILED = 3,
    };

    // Decoded whole up to this much PCM; a longer file streams.
    static constexpr uint64_t kWholeFileLimitBytes = 1048576;
    static constexpr float kChunkSeconds = 0.05f;
    static constexpr int kChunkBufferCount = 3;

    // What outlives the cache: its end, and the end of its decode. The decode task and the functions it
    // posts to the main thread hold a share, so they can tell without touching the cache.
    class Lifetime
    {
    public:
        bool isDestroyed() const { return _destroyed.load(); }
        void markDestroyed() { _destroyed.store(true); }

        // The decode has ended (whatever its result); set after its callbacks were started.
        void markLoadingFinished();
        // The decode will not run: its task found the cache destroyed, or was dropped unrun.
        void markReadTaskSkipped();
        bool isLoadingFinished() const;
        bool isReadTaskSkipped() const;
        // Returns once the decode has ended or will never run.
        void waitUntilSettled();

    private:
        std::atomic<bool> _destroyed{false};
        mutable std::mutex _mutex;
        std::condition_variable _settled;
        bool _loadingFinished = false;
        bool _skipReadTask = false;
    };

    AudioCache();
    // Waits until the decode has ended or will never run, then frees the buffers (main thread).
    ~AudioCache();
    AudioCache(const AudioCache&) = delete;
    AudioCache& operator=(const AudioCache&) = delete;

    // The decode; runs on a worker.
    void readDataTask(unsigned int selfId);

    // Play callbacks run on the decode's thread when it ends (at once when it has); any thread.
    void queuePlayCallback(const std::function<void()>& callback);
    // Load callbacks run on the main thread with whether the file decoded; main thread only.
    void queueLoadCallback(const std::function<void(bool)>& callback);

    State getState() const { return _state.load(); }
    ALenum getFormat() const { return _format; }
    int getSampleRate() const { return _sampleRate; }
    float getDuration() const { return _duration; }
    uint32_t getTotalFrames() const { return _totalFrames; }
    uint32_t getFramesRead() const { return _framesRead; }
    ALuint getBuffer() const { return _buffer; }
    // Frames per streaming chunk; 0 when the file was decoded whole.
    uint32_t getChunkFrames() const { return _chunkFrames; }
    const char* getHeadChunk(int index) const { return _headChunks[index]; }
    uint32_t getHeadChunkBytes(int index) const { return _headChunkBytes[index]; }
    const std::string& getFullPath() const { return _fullPath; }
    void setFullPath(const std::string& path) { _fullPath = path; }
    unsigned int getId() const { return _id; }
    const std::shared_ptr<Lifetime>& getLifetime() const { return _lifetime; }
    bool isLoadingFinished() const { return _lifetime->isLoadingFinished(); }

private:
    void invokingPlayCallbacks();
    void invokingLoadCallbacks();
    // The whole-file path of the decode; false when it failed.
    bool readWholeFile(AudioDecoder& decoder, uint32_t bytesPerFrame);

    ALenum _format = -1;
    int _sampleRate = 0;
    float _duration = 0.0f;
    uint32_t _totalFrames = 0;
    uint32_t _framesRead = 0;
    ALuint _buffer = 0xFFFFFFFFu;
    char* _pcm = nullptr;
    char* _headChunks[kChunkBufferCount] = {nullptr, nullptr, nullptr};
    uint32_t _headChunkBytes[kChunkBufferCount] = {0, 0, 0};
    uint32_t _chunkFrames = 0;

    std::mutex _callbacksMutex;
    std::vector<std::function<void()>> _playCallbacks;
    std::vector<std::function<void(bool)>> _loadCallbacks;

    std::mutex _decodeMutex;
    std::atomic<State> _state{State::CREATED};
    std::shared_ptr<Lifetime> _lifetime;
    std::string _fullPath;
    unsigned int _id;
};
} // namespace kite::experimental
