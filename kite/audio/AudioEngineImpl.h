// kite::experimental::AudioEngineImpl: the OpenAL back end of the audio engine. It owns the device and
// context, 24 sources, one cache per sound file and one player per audio id; it starts players when
// their cache is ready, reaps finished ones on a timer, and wakes streaming players when OpenAL has
// finished one of their buffers.
#pragma once

#include "kite/audio/AudioCache.h"
#include "kite/core/base/Ref.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kite
{
class Scheduler;
}

namespace kite::experimental
{
class AudioPlayer;

class AudioEngineImpl : public Ref
{
public:
    static constexpr int kSourceCount = 24;
    // How often update reaps finished players.
    static constexpr float kUpdateInterval = 0.05f;

    AudioEngineImpl();
    ~AudioEngineImpl() override;

    bool init();
    // The file's cache, made (and its decode queued) on first use; never null.
    AudioCache* preload(const std::string& filePath, std::function<void(bool)> callback);
    int play2d(const std::string& filePath, bool loop, float volume);
    bool pause(int audioID);
    bool resume(int audioID);
    // The reaper, scheduled while players exist (main thread).
    void update(float dt);

    // The one back end of the process, null while there is none (OpenAL's notification thread reads it).
    static AudioEngineImpl* getInstance();
    // The context the back end made, null while there is none.
    static ALCcontext* getALContext();

    // For tests and tools: the free sources in the order they are handed out, the caches, the players.
    std::vector<ALuint> getFreeSources() const;
    size_t getCacheCount() const { return _caches.size(); }
    AudioCache* findCache(const std::string& filePath);
    // The player of a live id, or null. Main thread.
    AudioPlayer* findPlayer(int audioID);
    size_t getPlayerCount();
    // Whether the reaper (update) is scheduled on the scheduler the back end follows.
    bool isUpdateScheduled();
    // Whether OpenAL offered the buffer-processed notification when the back end started.
    bool hasSourceNotifications() const;
    // For tests: runs in update between reading a player's ready flag and its source's state, the
    // window in which a decode worker may start the source.
    void setReaperReadHook(std::function<void()> hook) { _reaperReadHook = std::move(hook); }

private:
    void _play2d(AudioCache* cache, int audioID);
    ALint takeFreeSource();
    // Moves the reaper onto the director's present scheduler (a purged director leaves a new one).
    void followDirectorScheduler();
    static void sourceNotificationCallback(ALuint sid, ALuint notificationID, void* userData);

    ALuint _sources[kSourceCount] = {};
    std::list<ALuint> _freeSources;
    std::unordered_map<std::string, AudioCache> _caches;
    std::unordered_map<int, AudioPlayer*> _players;
    std::mutex _playersMutex;
    int _nextAudioId = 0;
    // Replaced on the main thread under the players mutex: _play2d reads it on a decode worker.
    Scheduler* _scheduler = nullptr;
    std::function<void()> _reaperReadHook;
};
} // namespace kite::experimental
