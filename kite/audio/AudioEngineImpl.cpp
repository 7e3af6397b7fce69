// kite::experimental::AudioEngineImpl: device, sources, caches and players of the audio engine.
#include "kite/audio/AudioEngineImpl.h"

#include "kite/audio/AudioEngine.h"
#include "kite/audio/AudioEngineSessionHandler.h"
#include "kite/audio/AudioLog.h"
#include "kite/audio/AudioPlayer.h"
#include "kite/core/Director.h"
#include "kite/core/Scheduler.h"
#include "kite/core/files/FileUtils.h"
#include "oskit/openal/OpenALDevice.h"
#include "oskit/openal/SourceNotifications.h"

#include <atomic>
#include <new>

namespace kite::experimental
{
namespace
{
ALCdevice* s_ALDevice = nullptr;
ALCcontext* s_ALContext = nullptr;
AudioEngineSessionHandler* s_AudioEngineSessionHandler = nullptr;
// Read by OpenAL's notification thread.
std::atomic<AudioEngineImpl*> s_instance{nullptr};
oskit::ALSourceAddNotificationFunc s_alSourceAddNotification = nullptr;
oskit::ALSourceRemoveNotificationFunc s_alSourceRemoveNotification = nullptr;

// The decode task's hold on its cache's lifetime. A task that the stopping pool drops is destroyed without
// having run, and then tells the cache that its decode will never come.
class DecodeTicket
{
public:
    explicit DecodeTicket(std::shared_ptr<AudioCache::Lifetime> lifetime) : _lifetime(std::move(lifetime)) {}
    ~DecodeTicket()
    {
        if (!_ran)
        {
            _lifetime->markReadTaskSkipped();
        }
    }
    DecodeTicket(const DecodeTicket&) = delete;
    DecodeTicket& operator=(const DecodeTicket&) = delete;

    // True when the cache still wants its decode.
    bool begin()
    {
        _ran = true;
        if (_lifetime->isDestroyed())
        {
            _lifetime->markReadTaskSkipped();
            return false;
        }
        return true;
    }

private:
    std::shared_ptr<AudioCache::Lifetime> _lifetime;
    bool _ran = false;
};
} // namespace

AudioEngineImpl* AudioEngineImpl::getInstance()
{
    return s_instance.load();
}

ALCcontext* AudioEngineImpl::getALContext()
{
    return s_ALContext;
}

AudioEngineImpl::AudioEngineImpl()
{
    s_instance = this;
}

AudioEngineImpl::~AudioEngineImpl()
{
    if (_scheduler != nullptr)
    {
        _scheduler->unscheduleSelector(KITE_SCHEDULE_SELECTOR(AudioEngineImpl::update), this);
    }

    // Notifications off first: once they are, OpenAL's event thread no longer scans the players.
    if (s_alSourceRemoveNotification != nullptr && s_ALContext != nullptr)
    {
        for (ALuint source : _alSources)
        {
            s_alSourceRemoveNotification(source, AL_BUFFERS_PROCESSED, sourceNotificationCallback, nullptr);
        }
    }
    std::unordered_map<int, AudioPlayer*> players;
    {
        std::lock_guard<std::mutex> lock(_threadMutex);
        players.swap(_audioPlayers);
    }
    // Deleted outside the lock: a player's teardown waits for its decode, whose play callback takes it.
    for (auto& [audioID, player] : players)
    {
        delete player;
    }

    if (s_ALContext != nullptr)
    {
        alDeleteSources(MAX_AUDIOINSTANCES, _alSources);
        _audioCaches.clear();
        alcMakeContextCurrent(nullptr);
        oskit::alcDestroyContext(s_ALContext);
        s_ALContext = nullptr;
    }
    if (s_ALDevice != nullptr)
    {
        oskit::alcCloseDevice(s_ALDevice);
        s_ALDevice = nullptr;
    }

    delete s_AudioEngineSessionHandler;
    s_AudioEngineSessionHandler = nullptr;
    s_alSourceAddNotification = nullptr;
    s_alSourceRemoveNotification = nullptr;
    if (_scheduler != nullptr)
    {
        _scheduler->release();
        _scheduler = nullptr;
    }
    s_instance = nullptr;
}

bool AudioEngineImpl::init()
{
    s_AudioEngineSessionHandler = new AudioEngineSessionHandler();

    s_ALDevice = oskit::alcOpenDevice(nullptr);
    if (s_ALDevice == nullptr)
    {
        return false;
    }
    s_ALContext = oskit::alcCreateContext(s_ALDevice, nullptr);
    alcMakeContextCurrent(s_ALContext);

    alGetError();
    alGenSources(MAX_AUDIOINSTANCES, _alSources);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR)
    {
        audioPrint("E/AudioEngine-inl (301): %s:generating sources failed! error = %x\n",
                   "bool kite::experimental::AudioEngineImpl::init()", error);
        return false;
    }

    // Looked up for this context: whether OpenAL can notify depends on the extensions it names.
    s_alSourceAddNotification = reinterpret_cast<oskit::ALSourceAddNotificationFunc>(
        oskit::alcGetProcAddress(nullptr, "alSourceAddNotification"));
    s_alSourceRemoveNotification = reinterpret_cast<oskit::ALSourceRemoveNotificationFunc>(
        oskit::alcGetProcAddress(nullptr, "alSourceRemoveNotification"));
    for (ALuint source : _alSources)
    {
        _unusedSourcesPool.push_back(source);
        if (s_alSourceAddNotification != nullptr)
        {
            s_alSourceAddNotification(source, AL_BUFFERS_PROCESSED, sourceNotificationCallback, nullptr);
        }
    }

    ALuint probe = 0;
    alGenBuffers(1, &probe);
    alDeleteBuffers(1, &probe);

    _scheduler = Director::getInstance()->getScheduler();
    // Kept alive with the back end: a director torn down first must not leave it a dangling scheduler.
    _scheduler->retain();
    audioPrint("I/AudioEngine-inl (373): OpenAL was initialized successfully!");
    return true;
}

bool AudioEngineImpl::hasSourceNotifications() const
{
    return s_alSourceAddNotification != nullptr;
}

ALint AudioEngineImpl::takeFreeSource()
{
    if (_unusedSourcesPool.empty())
    {
        return -1;
    }
    const ALuint source = _unusedSourcesPool.front();
    _unusedSourcesPool.pop_front();
    return static_cast<ALint>(source);
}

AudioCache* AudioEngineImpl::preload(const std::string& filePath, std::function<void(bool)> callback)
{
    AudioCache* cache = nullptr;
    auto found = _audioCaches.find(filePath);
    if (found != _audioCaches.end())
    {
        cache = &found->second;
    }
    else
    {
        cache = &_audioCaches.try_emplace(filePath).first->second;
        cache->setFileFullPath(FileUtils::getInstance()->fullPathForFilename(filePath));
        auto ticket = std::make_shared<DecodeTicket>(cache->getLifetime());
        const unsigned int cacheId = cache->getId();
        AudioEngine::queueDecodeTask(
            [cache, cacheId, ticket]()
            {
                if (ticket->begin())
                {
                    cache->readDataTask(cacheId);
                }
            });
    }
    if (callback)
    {
        cache->queueLoadCallback(callback);
    }
    return cache;
}

int AudioEngineImpl::play2d(const std::string& filePath, bool loop, float volume)
{
    if (s_ALDevice == nullptr)
    {
        return AudioEngine::INVALID_AUDIO_ID;
    }
    const ALint source = takeFreeSource();
    if (source == -1)
    {
        return AudioEngine::INVALID_AUDIO_ID;
    }
    auto* player = new (std::nothrow) AudioPlayer();
    if (player == nullptr)
    {
        _unusedSourcesPool.push_back(static_cast<ALuint>(source));
        return AudioEngine::INVALID_AUDIO_ID;
    }
    player->setSource(static_cast<ALuint>(source));
    player->setLoop(loop);
    player->setVolume(volume);

    AudioCache* cache = preload(filePath, nullptr);
    player->attachCache(cache);

    const int audioID = _currentAudioID;
    {
        std::lock_guard<std::mutex> lock(_threadMutex);
        _audioPlayers.emplace(audioID, player);
    }
    cache->queuePlayCallback([this, cache, audioID]() { _play2d(cache, audioID); });

    if (_lazyInitLoop)
    {
        _lazyInitLoop = false;
        _scheduler->scheduleSelectorForever(KITE_SCHEDULE_SELECTOR(AudioEngineImpl::update), this,
                                            kUpdateInterval, false);
    }
    return _currentAudioID++;
}

void AudioEngineImpl::_play2d(AudioCache* cache, int audioID)
{
    if (!cache->getLifetime()->isDestroyed() && cache->getState() == AudioCache::State::READY)
    {
        std::lock_guard<std::mutex> lock(_threadMutex);
        auto found = _audioPlayers.find(audioID);
        if (found != _audioPlayers.end() && found->second->play2d())
        {
            _scheduler->queueFunctionForEngineThread([audioID]() { AudioEngine::setPlaying(audioID); });
        }
        return;
    }
    audioPrint("D/AudioEngine-inl (472): AudioEngineImpl::_play2d, cache was destroyed or not ready!");
    std::lock_guard<std::mutex> lock(_threadMutex);
    auto found = _audioPlayers.find(audioID);
    if (found != _audioPlayers.end())
    {
        found->second->setRemovedByEngine();
    }
}

bool AudioEngineImpl::pause(int audioID)
{
    AudioPlayer* player = findPlayer(audioID);
    if (player == nullptr)
    {
        return false;
    }
    alGetError();
    alSourcePause(player->getSource());
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR)
    {
        audioPrint("E/AudioEngine-inl (541): %s: audio id = %d, error = %x\n",
                   "bool kite::experimental::AudioEngineImpl::pause(int)", audioID, error);
        return false;
    }
    return true;
}

bool AudioEngineImpl::resume(int audioID)
{
    AudioPlayer* player = findPlayer(audioID);
    if (player == nullptr)
    {
        return false;
    }
    alGetError();
    alSourcePlay(player->getSource());
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR)
    {
        audioPrint("E/AudioEngine-inl (555): %s: audio id = %d, error = %x\n",
                   "bool kite::experimental::AudioEngineImpl::resume(int)", audioID, error);
        return false;
    }
    return true;
}

void AudioEngineImpl::update(float /*dt*/)
{
    for (auto it = _audioPlayers.begin(); it != _audioPlayers.end();)
    {
        const int audioID = it->first;
        AudioPlayer* player = it->second;
        ALint sourceState = 0;
        alGetSourcei(player->getSource(), AL_SOURCE_STATE, &sourceState);

        if (player->isRemovedByEngine())
        {
            AudioEngine::forgetAudio(audioID);
            {
                std::lock_guard<std::mutex> lock(_threadMutex);
                it = _audioPlayers.erase(it);
            }
            const ALuint source = player->getSource();
            delete player;
            _unusedSourcesPool.push_back(source);
        }
        else if (player->isReady() && sourceState == AL_STOPPED)
        {
            std::string filePath;
            auto finishCallback = player->getFinishCallback();
            if (finishCallback)
            {
                filePath = AudioEngine::getFilePath(audioID);
                player->attachCache(nullptr);
            }
            AudioEngine::forgetAudio(audioID);
            {
                std::lock_guard<std::mutex> lock(_threadMutex);
                it = _audioPlayers.erase(it);
            }
            if (finishCallback)
            {
                finishCallback(audioID, filePath);
            }
            const ALuint source = player->getSource();
            delete player;
            _unusedSourcesPool.push_back(source);
        }
        else
        {
            ++it;
        }
    }

    if (_audioPlayers.empty())
    {
        _lazyInitLoop = true;
        _scheduler->unscheduleSelector(KITE_SCHEDULE_SELECTOR(AudioEngineImpl::update), this);
    }
}

void AudioEngineImpl::sourceNotificationCallback(ALuint sid, ALuint notificationID, void* /*userData*/)
{
    if (notificationID != AL_BUFFERS_PROCESSED)
    {
        return;
    }
    AudioEngineImpl* engine = s_instance.load();
    if (engine == nullptr)
    {
        return;
    }
    std::lock_guard<std::mutex> lock(engine->_threadMutex);
    for (auto& [audioID, player] : engine->_audioPlayers)
    {
        if (player->getSource() == sid && player->isStreaming())
        {
            player->wakeStreamThread();
        }
    }
}

std::vector<ALuint> AudioEngineImpl::getFreeSources() const
{
    return {_unusedSourcesPool.begin(), _unusedSourcesPool.end()};
}

AudioCache* AudioEngineImpl::findCache(const std::string& filePath)
{
    auto found = _audioCaches.find(filePath);
    return found == _audioCaches.end() ? nullptr : &found->second;
}

AudioPlayer* AudioEngineImpl::findPlayer(int audioID)
{
    std::lock_guard<std::mutex> lock(_threadMutex);
    auto found = _audioPlayers.find(audioID);
    return found == _audioPlayers.end() ? nullptr : found->second;
}

size_t AudioEngineImpl::getPlayerCount()
{
    std::lock_guard<std::mutex> lock(_threadMutex);
    return _audioPlayers.size();
}
} // namespace kite::experimental
