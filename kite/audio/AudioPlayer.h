// kite::experimental::AudioPlayer: one audio id on one OpenAL source. A sound decoded whole plays from
// its cache's buffer; a long one streams through three buffers that a thread of the player's own
// refills from the file, 0.05 s at a time, as OpenAL finishes them.
#pragma once

#include <AL/al.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kite::experimental
{
class AudioCache;

class AudioPlayer
{
public:
    static constexpr int kChunkBufferCount = 3;
    // The longest the streaming thread sleeps when no notification wakes it.
    static constexpr int kStreamingWaitMilliseconds = 25;

    AudioPlayer();
    // Stops the player (teardown) and deletes its streaming buffers.
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    void attachCache(AudioCache* cache) { _cache = cache; }
    AudioCache* getCache() const { return _cache; }
    void setSource(ALuint source) { _source = source; }
    ALuint getSource() const { return _source; }
    void setLoop(bool loop) { _loop = loop; }
    void setVolume(float volume) { _volume = volume; }

    // Starts the source from the cache; false (and marked for removal) when it cannot. Runs on a decode
    // worker or the main thread, while the back end holds its players mutex.
    bool play2d();
    // OpenAL has finished a buffer of this player's source; any thread.
    void wakeStreamThread();
    // Stops the player once (main thread); the destructor calls it.
    void teardown();

    bool isMarkedForRemoval() const { return _markedForRemoval.load(); }
    void markForRemoval() { _markedForRemoval = true; }
    bool isReady() const { return _ready.load(); }
    bool isStreaming() const { return _streaming; }
    const std::function<void(int, const std::string&)>& getFinishCallback() const { return _finishCallback; }
    unsigned int getId() const { return _id; }
    // How many times the streaming thread was woken by a notification.
    uint64_t getWakeUpCount() const { return _wakeUps.load(); }
    // Whether the streaming thread has ended (the file is out, or the player stopped).
    bool isStreamThreadExited() const { return _streamThreadExited.load(); }
    // How many buffers the streaming thread has refilled.
    uint64_t getRefillCount() const { return _refills.load(); }

private:
    void streamThreadMain(uint32_t startFrame);

    AudioCache* _cache = nullptr;
    float _volume = 1.0f;
    bool _loop = false;
    std::function<void(int, const std::string&)> _finishCallback;
    std::atomic<bool> _destroyed{false};
    std::atomic<bool> _markedForRemoval{false};
    std::atomic<bool> _ready{false};
    ALuint _source = 0;
    bool _streaming = false;
    ALuint _buffers[kChunkBufferCount] = {0, 0, 0};
    std::thread* _streamThread = nullptr;
    // What the streaming thread needs of the cache, copied before it starts: the back end may detach
    // the cache while the thread still runs.
    std::string _streamPath;
    ALenum _streamFormat = 0;
    uint32_t _streamChunkFrames = 0;
    std::condition_variable _streamWakeUp;
    std::mutex _streamMutex;
    std::atomic<bool> _streamThreadExited{false};
    std::atomic<bool> _wakeUpPending{false};
    std::mutex _playMutex;
    unsigned int _id;
    std::atomic<uint64_t> _wakeUps{0};
    std::atomic<uint64_t> _refills{0};
};
} // namespace kite::experimental
