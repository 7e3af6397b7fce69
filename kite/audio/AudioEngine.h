// kite::experimental::AudioEngine: the static front end that plays and preloads sound files. It hands out
// audio ids, keeps per-id records, enforces the engine's instance limit and the limits of named play
// profiles, and owns the OpenAL back end and the pool of four decode workers, both made on first need.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kite::experimental
{
class AudioEngineImpl;
class AudioWorkerPool;

// The caller's play limits for a group of sounds.
class AudioProfile
{
public:
    std::string name;
    // 0: no limit.
    uint32_t instanceLimit = 0;
    // Seconds; not above 0.0001: no limit.
    double minInterval = 0.0;
};

enum class AudioPlayState
{
    STARTING = 0,
    PLAYING = 1,
    PAUSED = 2,
};

class AudioEngine
{
public:
    static const int kNoAudioId = -1;
    static const int kMaxInstances = 24;

    // The new audio id, or -1 when nothing was started. Main thread, as every operation here.
    static int play2d(const std::string& filePath, bool loop = false, float volume = 1.0f,
                      const AudioProfile* profile = nullptr);
    // The callback (may be empty) runs on the main thread with whether the file decoded.
    static void preload(const std::string& filePath, std::function<void(bool isSuccess)> callback);
    static void pauseAll();
    static void resumeAll();
    // Deletes the decode pool and the back end and forgets every audio id; the next play starts over.
    static void shutdown();

    // The state of a live id; none once it has ended.
    static std::optional<AudioPlayState> getState(int audioID);
    static int getPlayingAudioCount();
    // The back end, null until the first play or preload that could open a device.
    static AudioEngineImpl* getImpl() { return _backEnd; }

    // Tests hear every play2d request, with its path, whether or not a sound starts; null stops it.
    using PlayObserver = void (*)(const std::string& filePath);
    static void setPlayObserverForTests(PlayObserver observer);

private:
    friend class AudioEngineImpl;

    static bool ensureInitialized();
    // The back end's reaper: the id has ended or failed.
    static void forgetAudio(int audioID);
    // The back end's decodes; dropped when there is no pool.
    static void queueDecodeTask(std::function<void()> task);
    // The back end's report that the id's source started (arrives on the main thread).
    static void setPlaying(int audioID);
    // The path the id was played from; empty for an id the front end does not know.
    static std::string getFilePath(int audioID);

    static AudioEngineImpl* _backEnd;
    static AudioWorkerPool* _workerPool;
    static bool _enabled;
};
} // namespace kite::experimental
