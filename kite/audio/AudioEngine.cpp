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
constexpr int kDecodeWorkers = 4;
constexpr double kNoLimit = 0.0001;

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
    ProfileRecord* profileHelper = nullptr;
    float volume = 1.0f;
    bool loop = false;
    float duration = -1.0f;
    AudioPlayState state = AudioPlayState::STARTING;
};

// Node-based maps: keys and values keep their addresses while other entries come and go.
std::unordered_map<std::string, std::list<int>> s_audioPathIDMap;
std::unordered_map<int, AudioRecord> s_audioIDInfoMap;
std::unordered_map<std::string, ProfileRecord> s_audioPathProfileHelperMap;
} // namespace

AudioEngineImpl* AudioEngine::_audioEngineImpl = nullptr;
AudioWorkerPool* AudioEngine::_threadPool = nullptr;
bool AudioEngine::_isEnabled = true;

bool AudioEngine::ensureInitialized()
{
    if (_audioEngineImpl == nullptr)
    {
        _audioEngineImpl = new (std::nothrow) AudioEngineImpl();
        if (_audioEngineImpl == nullptr || !_audioEngineImpl->init())
        {
            delete _audioEngineImpl;
            _audioEngineImpl = nullptr;
            return false;
        }
    }
    if (_threadPool == nullptr)
    {
        _threadPool = new (std::nothrow) AudioWorkerPool(kDecodeWorkers);
    }
    return true;
}

int AudioEngine::play2d(const std::string& filePath, bool loop, float volume, const AudioProfile* profile)
{
    if (!_isEnabled || !ensureInitialized())
    {
        return INVALID_AUDIO_ID;
    }
    if (!FileUtils::getInstance()->isFileExist(filePath))
    {
        return INVALID_AUDIO_ID;
    }

    ProfileRecord* profileHelper = nullptr;
    if (profile != nullptr)
    {
        profileHelper = &s_audioPathProfileHelperMap[profile->name];
        profileHelper->profile = *profile;
    }

    if (s_audioIDInfoMap.size() >= static_cast<size_t>(MAX_INSTANCES))
    {
        log("Fail to play %s cause by limited max instance of AudioEngine", filePath.c_str());
        return INVALID_AUDIO_ID;
    }
    if (profileHelper != nullptr)
    {
        if (profileHelper->profile.instanceLimit != 0 &&
            profileHelper->audioIDs.size() >= profileHelper->profile.instanceLimit)
        {
            log("Fail to play %s cause by limited max instance of AudioProfile", filePath.c_str());
            return INVALID_AUDIO_ID;
        }
        if (profileHelper->profile.minInterval > kNoLimit)
        {
            const double now = getTimeInSeconds();
            if (profileHelper->lastPlayTime > kNoLimit &&
                now - profileHelper->lastPlayTime <= profileHelper->profile.minInterval)
            {
                log("Fail to play %s cause by limited minimum delay", filePath.c_str());
                return INVALID_AUDIO_ID;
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

    const int audioID = _audioEngineImpl->play2d(filePath, loop, volume);
    if (audioID == INVALID_AUDIO_ID)
    {
        return INVALID_AUDIO_ID;
    }

    auto path = s_audioPathIDMap.try_emplace(filePath).first;
    path->second.push_back(audioID);
    AudioRecord& record = s_audioIDInfoMap[audioID];
    record.volume = volume;
    record.loop = loop;
    record.filePath = &path->first;

    if (profileHelper != nullptr)
    {
        profileHelper->lastPlayTime = getTimeInSeconds();
        profileHelper->audioIDs.push_back(audioID);
    }
    record.profileHelper = profileHelper;
    return audioID;
}

void AudioEngine::preload(const std::string& filePath, std::function<void(bool isSuccess)> callback)
{
    if (!_isEnabled)
    {
        if (callback)
        {
            callback(false);
        }
        return;
    }
    ensureInitialized();
    if (_audioEngineImpl == nullptr)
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
    _audioEngineImpl->preload(filePath, callback);
}

void AudioEngine::pauseAll()
{
    for (auto& [audioID, record] : s_audioIDInfoMap)
    {
        if (record.state == AudioPlayState::PLAYING)
        {
            _audioEngineImpl->pause(audioID);
            record.state = AudioPlayState::PAUSED;
        }
    }
}

void AudioEngine::resumeAll()
{
    for (auto& [audioID, record] : s_audioIDInfoMap)
    {
        if (record.state == AudioPlayState::PAUSED)
        {
            _audioEngineImpl->resume(audioID);
            record.state = AudioPlayState::PLAYING;
        }
    }
}

void AudioEngine::forgetAudio(int audioID)
{
    auto found = s_audioIDInfoMap.find(audioID);
    if (found == s_audioIDInfoMap.end())
    {
        return;
    }
    if (ProfileRecord* profileHelper = found->second.profileHelper)
    {
        profileHelper->audioIDs.remove(audioID);
    }
    s_audioPathIDMap[*found->second.filePath].remove(audioID);
    s_audioIDInfoMap.erase(found);
}

void AudioEngine::queueDecodeTask(std::function<void()> task)
{
    ensureInitialized();
    if (_audioEngineImpl != nullptr && _threadPool != nullptr)
    {
        _threadPool->addTask(std::move(task));
    }
}

void AudioEngine::setPlaying(int audioID)
{
    auto found = s_audioIDInfoMap.find(audioID);
    if (found != s_audioIDInfoMap.end())
    {
        found->second.state = AudioPlayState::PLAYING;
    }
}

void AudioEngine::shutdown()
{
    // The pool first: its running decodes end, its queued ones are dropped; then the back end can let go
    // of the caches they would have filled.
    delete _threadPool;
    _threadPool = nullptr;
    delete _audioEngineImpl;
    _audioEngineImpl = nullptr;

    s_audioIDInfoMap.clear();
    for (auto& [path, ids] : s_audioPathIDMap)
    {
        ids.clear();
    }
    for (auto& [name, profileHelper] : s_audioPathProfileHelperMap)
    {
        profileHelper.audioIDs.clear();
    }
}

std::string AudioEngine::getFilePath(int audioID)
{
    auto found = s_audioIDInfoMap.find(audioID);
    return found == s_audioIDInfoMap.end() ? std::string() : *found->second.filePath;
}

std::optional<AudioPlayState> AudioEngine::getState(int audioID)
{
    auto found = s_audioIDInfoMap.find(audioID);
    if (found == s_audioIDInfoMap.end())
    {
        return std::nullopt;
    }
    return found->second.state;
}

int AudioEngine::getPlayingAudioCount()
{
    return static_cast<int>(s_audioIDInfoMap.size());
}
} // namespace kite::experimental
