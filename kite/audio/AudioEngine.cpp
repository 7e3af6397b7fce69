// kite::experimental::AudioEngine: audio ids, limits and profiles over the OpenAL back end.
#include "kite/audio/AudioEngine.h"

#include "kite/audio/AudioEngineImpl.h"
#include "kite/audio/AudioWorkerPool.h"
#include "kite/core/Log.h"
#include "kite/core/base/Utils.h"
#include "kite/core/files/FileUtils.h"

#include <list>
#include <new>
#include <unordered_map>

namespace kite::experimental
{
namespace
{
// Applies the play rules in front of the OpenAL back end and keeps the books on live audio ids. A
// play passes the limits, gets its id from the back end, and is then entered by id, by path and,
// when one was given, by profile. The back end reports through setPlaying() when a source has
// started and through forgetAudio() when its sound is over. The tables carry no lock, so all of
// this belongs on the main thread.
constexpr int kDecodeWorkers = 4;
// Serves two tests: a minInterval not above it is no limit, and a lastPlayTime not above it means
// the profile has not played yet.
constexpr double kNoLimit = 0.0001;

// Outlives the sounds played under it: audioIDs shrinks as they end, while lastPlayTime stays for
// the next interval test.
struct ProfileRecord
{
    AudioProfile profile;
    std::list<int> audioIDs;
    double lastPlayTime = 0.0;
};

struct AudioRecord
{
    // The key of the path table: stored once, there.
    const std::string* filePath = nullptr;
    ProfileRecord* profileRecord = nullptr;
    float volume = 1.0f;
    bool loop = false;
    float duration = -1.0f;
    AudioPlayState state = AudioPlayState::STARTING;
};

// Node-based maps: keys and values keep their addresses while other entries come and go.
std::unordered_map<std::string, std::list<int>> s_idsByPath;
std::unordered_map<int, AudioRecord> s_records;
std::unordered_map<std::string, ProfileRecord> s_profiles;
AudioEngine::PlayObserver s_playObserver = nullptr;
} // namespace

AudioEngineImpl* AudioEngine::_backEnd = nullptr;
AudioWorkerPool* AudioEngine::_workerPool = nullptr;
bool AudioEngine::_enabled = true;

// A back end whose init() fails is deleted again, so the next call starts afresh. The result
// speaks for the back end alone: without a pool it is still true, and queueDecodeTask() then drops
// its tasks.
bool AudioEngine::ensureInitialized()
{
    if (_backEnd == nullptr)
    {
        _backEnd = new (std::nothrow) AudioEngineImpl();
        if (_backEnd == nullptr || !_backEnd->init())
        {
            delete _backEnd;
            _backEnd = nullptr;
            return false;
        }
    }
    if (_workerPool == nullptr)
    {
        _workerPool = new (std::nothrow) AudioWorkerPool(kDecodeWorkers);
    }
    return true;
}

void AudioEngine::setPlayObserverForTests(PlayObserver observer)
{
    s_playObserver = observer;
}

int AudioEngine::play2d(const std::string& filePath, bool loop, float volume, const AudioProfile* profile)
{
    if (s_playObserver != nullptr)
    {
        s_playObserver(filePath);
    }
    if (!_enabled || !ensureInitialized())
    {
        return kNoAudioId;
    }
    if (!FileUtils::getInstance()->isFileExist(filePath))
    {
        return kNoAudioId;
    }

    ProfileRecord* profileRecord = nullptr;
    if (profile != nullptr)
    {
        // The caller's limits replace the stored ones even when this play is refused further down.
        profileRecord = &s_profiles[profile->name];
        profileRecord->profile = *profile;
    }

    // Starting and paused sounds count too, since a record lasts until its sound is removed.
    if (s_records.size() >= static_cast<size_t>(kMaxInstances))
    {
        log("Fail to play %s cause by limited max instance of AudioEngine", filePath.c_str());
        return kNoAudioId;
    }
    if (profileRecord != nullptr)
    {
        if (profileRecord->profile.instanceLimit != 0 &&
            profileRecord->audioIDs.size() >= profileRecord->profile.instanceLimit)
        {
            log("Fail to play %s cause by limited max instance of AudioProfile", filePath.c_str());
            return kNoAudioId;
        }
        if (profileRecord->profile.minInterval > kNoLimit)
        {
            const double now = getTimeInSeconds();
            // With minInterval 0.5 and a last play at 10.0, a request at 10.5 is refused (0.5 <=
            // 0.5) and one at 10.6 goes through.
            if (profileRecord->lastPlayTime > kNoLimit &&
                now - profileRecord->lastPlayTime <= profileRecord->profile.minInterval)
            {
                log("Fail to play %s cause by limited minimum delay", filePath.c_str());
                return kNoAudioId;
            }
        }
    }

    if (volume < 0.0f)
    {
        volume = 0.0f;
    }
    else if (volume > 1.0f)
    {
        volume = 1.0f;
    }

    // A worker may start the source before the record below exists. Its report still finds the
    // record, because setPlaying() is queued for the main thread, which is busy here.
    const int audioID = _backEnd->play2d(filePath, loop, volume);
    if (audioID == kNoAudioId)
    {
        return kNoAudioId;
    }

    auto path = s_idsByPath.try_emplace(filePath).first;
    path->second.push_back(audioID);
    AudioRecord& record = s_records[audioID];
    record.volume = volume;
    record.loop = loop;
    record.filePath = &path->first;

    if (profileRecord != nullptr)
    {
        // Set only for a play that went through, so refused requests do not prolong the interval.
        profileRecord->lastPlayTime = getTimeInSeconds();
        profileRecord->audioIDs.push_back(audioID);
    }
    record.profileRecord = profileRecord;
    return audioID;
}

// On a refusal the callback runs at once, before preload() returns. It is tested first because
// calling an empty std::function throws.
void AudioEngine::preload(const std::string& filePath, std::function<void(bool isSuccess)> callback)
{
    if (!_enabled)
    {
        if (callback)
        {
            callback(false);
        }
        return;
    }
    ensureInitialized();
    if (_backEnd == nullptr)
    {
        // Without a device nothing can ever load: the caller hears so instead of waiting for ever.
        if (callback)
        {
            callback(false);
        }
        return;
    }
    if (!FileUtils::getInstance()->isFileExist(filePath))
    {
        if (callback)
        {
            callback(false);
        }
        return;
    }
    _backEnd->preload(filePath, callback);
}

void AudioEngine::pauseAll()
{
    for (auto& [audioID, record] : s_records)
    {
        // A sound still in STARTING is passed over and begins once its decode ends.
        if (record.state == AudioPlayState::PLAYING)
        {
            _backEnd->pause(audioID);
            record.state = AudioPlayState::PAUSED;
        }
    }
}

void AudioEngine::resumeAll()
{
    for (auto& [audioID, record] : s_records)
    {
        if (record.state == AudioPlayState::PAUSED)
        {
            _backEnd->resume(audioID);
            record.state = AudioPlayState::PLAYING;
        }
    }
}

// The record is erased last because it holds the pointers that lead to the other two lists. The
// path's entry stays, even with an empty list.
void AudioEngine::forgetAudio(int audioID)
{
    auto found = s_records.find(audioID);
    if (found == s_records.end())
    {
        return;
    }
    if (ProfileRecord* profileRecord = found->second.profileRecord)
    {
        profileRecord->audioIDs.remove(audioID);
    }
    s_idsByPath[*found->second.filePath].remove(audioID);
    s_records.erase(found);
}

void AudioEngine::queueDecodeTask(std::function<void()> task)
{
    ensureInitialized();
    // A task not passed on is destroyed on return, and its ticket then tells the cache that no
    // decode is coming.
    if (_backEnd != nullptr && _workerPool != nullptr)
    {
        _workerPool->enqueue(std::move(task));
    }
}

void AudioEngine::setPlaying(int audioID)
{
    // The queued report can arrive after the id has ended; a lookup, unlike operator[], does not
    // create a new record for it.
    auto found = s_records.find(audioID);
    if (found != s_records.end())
    {
        found->second.state = AudioPlayState::PLAYING;
    }
}

void AudioEngine::shutdown()
{
    // The pool first: its running decodes end, its queued ones are dropped; then the back end can let go
    // of the caches they would have filled.
    delete _workerPool;
    _workerPool = nullptr;
    delete _backEnd;
    _backEnd = nullptr;

    // Path and profile entries survive with empty id lists, so a profile's lastPlayTime still
    // counts at the next play.
    s_records.clear();
    for (auto& [path, ids] : s_idsByPath)
    {
        ids.clear();
    }
    for (auto& [name, profileRecord] : s_profiles)
    {
        profileRecord.audioIDs.clear();
    }
}

std::string AudioEngine::getFilePath(int audioID)
{
    auto found = s_records.find(audioID);
    return found == s_records.end() ? std::string() : *found->second.filePath;
}

std::optional<AudioPlayState> AudioEngine::getState(int audioID)
{
    auto found = s_records.find(audioID);
    if (found == s_records.end())
    {
        return std::nullopt;
    }
    return found->second.state;
}

int AudioEngine::getPlayingAudioCount()
{
    return static_cast<int>(s_records.size());
}
} // namespace kite::experimental
