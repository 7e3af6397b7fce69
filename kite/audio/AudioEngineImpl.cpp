// kite::experimental::AudioEngineImpl: device, sources, caches and players of the audio engine.
#include "kite/audio/AudioEngineImpl.h"

#include "kite/audio/AudioEngine.h"
#include "kite/audio/AudioEngineSessionHandler.h"
#include "kite/audio/AudioLog.h"
#include "kite/audio/AudioPlayer.h"
#include "kite/director/Director.h"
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
// Runs the sounds on OpenAL with a fixed set of sources, one cache per path and one player per
// audio id. play2d() takes a free source, ties a new player to the path's cache and leaves a play
// callback there; once the decode has ended, _play2d() starts the player, possibly on a worker.
// update(), driven by the scheduler, removes ended or failed players and puts their sources back.
// _playersMutex guards the player table against decode workers and OpenAL's notification thread.
ALCdevice* s_device = nullptr;
ALCcontext* s_ALContext = nullptr;
AudioEngineSessionHandler* s_sessionHandler = nullptr;
// Read by OpenAL's notification thread.
std::atomic<AudioEngineImpl*> s_instance{nullptr};
oskit::AddSourceNotificationFunc s_addNotification = nullptr;
oskit::RemoveSourceNotificationFunc s_removeNotification = nullptr;

// The decode task's hold on its cache's lifetime. A task that the stopping pool drops is destroyed without
// having run, and then tells the cache that its decode will never come.
class DecodeTicket
{
public:
    explicit DecodeTicket(std::shared_ptr<AudioCache::Lifetime> lifetime) : _lifetime(std::move(lifetime)) {}
    ~DecodeTicket()
    {
        // Without this mark a wait for the decode to settle would not return, as neither an end
        // nor a skip would be recorded.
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
        // Set before the test, so that the destructor stays silent either way: a skip is marked
        // just below, and a decode that runs reports its own end.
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

// Takes things down in order of dependence: scheduler entry, notifications, players, sources,
// caches, context, device. It also follows an init() that failed part-way, hence the null tests.
AudioEngineImpl::~AudioEngineImpl()
{
    if (_scheduler != nullptr)
    {
        _scheduler->unscheduleSelector(KITE_SCHEDULE_SELECTOR(AudioEngineImpl::update), this);
    }

    // Notifications off first: once they are, the notification thread no longer scans the players.
    if (s_removeNotification != nullptr && s_ALContext != nullptr)
    {
        for (ALuint source : _sources)
        {
            s_removeNotification(source, AL_BUFFERS_PROCESSED, sourceNotificationCallback, nullptr);
        }
    }
    std::unordered_map<int, AudioPlayer*> players;
    {
        // Emptied under the lock, so a play callback that arrives late finds no player instead of
        // one being deleted.
        std::lock_guard<std::mutex> lock(_playersMutex);
        players.swap(_players);
    }
    // Deleted outside the lock: a player's teardown waits for its decode, whose play callback takes it.
    for (auto& [audioID, player] : players)
    {
        delete player;
    }

    if (s_ALContext != nullptr)
    {
        // OpenAL refuses to delete a buffer still attached to a source, so the sources go before
        // the caches. Both need the context, which therefore stays current until they are gone.
        alDeleteSources(kSourceCount, _sources);
        _caches.clear();
        alcMakeContextCurrent(nullptr);
        oskit::alcDestroyContext(s_ALContext);
        s_ALContext = nullptr;
    }
    if (s_device != nullptr)
    {
        oskit::alcCloseDevice(s_device);
        s_device = nullptr;
    }

    delete s_sessionHandler;
    s_sessionHandler = nullptr;
    s_addNotification = nullptr;
    s_removeNotification = nullptr;
    if (_scheduler != nullptr)
    {
        _scheduler->release();
        _scheduler = nullptr;
    }
    s_instance = nullptr;
}

bool AudioEngineImpl::init()
{
    s_sessionHandler = new AudioEngineSessionHandler();

    s_device = oskit::alcOpenDevice(nullptr);
    if (s_device == nullptr)
    {
        return false;
    }
    s_ALContext = oskit::alcCreateContext(s_device, nullptr);
    alcMakeContextCurrent(s_ALContext);

    // Clears an older error, so that the one read below belongs to alGenSources.
    alGetError();
    alGenSources(kSourceCount, _sources);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR)
    {
        audioPrint("E/AudioEngine-inl (301): %s:generating sources failed! error = %x\n",
                   "bool kite::experimental::AudioEngineImpl::init()", error);
        return false;
    }

    // Looked up for this context: whether OpenAL can notify depends on the extensions it names.
    s_addNotification = reinterpret_cast<oskit::AddSourceNotificationFunc>(
        oskit::alcGetProcAddress(nullptr, "alSourceAddNotification"));
    s_removeNotification = reinterpret_cast<oskit::RemoveSourceNotificationFunc>(
        oskit::alcGetProcAddress(nullptr, "alSourceRemoveNotification"));
    for (ALuint source : _sources)
    {
        _freeSources.push_back(source);
        if (s_addNotification != nullptr)
        {
            s_addNotification(source, AL_BUFFERS_PROCESSED, sourceNotificationCallback, nullptr);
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
    return s_addNotification != nullptr;
}

// Sources are taken from the front and returned at the back, so the one idle longest is reused
// first.
ALint AudioEngineImpl::takeFreeSource()
{
    if (_freeSources.empty())
    {
        return -1;
    }
    const ALuint source = _freeSources.front();
    _freeSources.pop_front();
    return static_cast<ALint>(source);
}

// Calls for one path share one cache and one decode: only the call that creates the entry queues a
// task. A failed cache stays in the table, so a later call gets that same cache, not a new
// attempt.
AudioCache* AudioEngineImpl::preload(const std::string& filePath, std::function<void(bool)> callback)
{
    AudioCache* cache = nullptr;
    auto found = _caches.find(filePath);
    if (found != _caches.end())
    {
        cache = &found->second;
    }
    else
    {
        cache = &_caches.try_emplace(filePath).first->second;
        cache->setFullPath(FileUtils::getInstance()->fullPathForFilename(filePath));
        // Shared because std::function needs a copyable callable and a ticket cannot be copied.
        // The ticket's destructor thus runs once, when the last copy of the task is gone.
        auto ticket = std::make_shared<DecodeTicket>(cache->getLifetime());
        const unsigned int cacheId = cache->getId();
        AudioEngine::queueDecodeTask(
            [cache, cacheId, ticket]()
            {
                // Asked before `cache` is touched: the raw pointer does not keep the cache alive,
                // and only the shared lifetime can tell whether it still exists.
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
    if (s_device == nullptr)
    {
        return AudioEngine::kNoAudioId;
    }
    followDirectorScheduler();
    const ALint source = takeFreeSource();
    if (source == -1)
    {
        return AudioEngine::kNoAudioId;
    }
    auto* player = new (std::nothrow) AudioPlayer();
    if (player == nullptr)
    {
        _freeSources.push_back(static_cast<ALuint>(source));
        return AudioEngine::kNoAudioId;
    }
    player->setSource(static_cast<ALuint>(source));
    player->setLoop(loop);
    player->setVolume(volume);

    AudioCache* cache = preload(filePath, nullptr);
    player->attachCache(cache);

    const int audioID = _nextAudioId;
    {
        std::lock_guard<std::mutex> lock(_playersMutex);
        _players.emplace(audioID, player);
    }
    // Has to come after the player is in the table and the lock is released: if the decode has
    // already ended, the callback runs at once on this thread, and _play2d() takes the lock and
    // looks the id up.
    cache->queuePlayCallback([this, cache, audioID]() { _play2d(cache, audioID); });

    // update() unschedules itself when the last player goes, so the next play has to start it
    // again.
    if (!isUpdateScheduled())
    {
        _scheduler->scheduleSelectorForever(KITE_SCHEDULE_SELECTOR(AudioEngineImpl::update), this,
                                            kUpdateInterval, false);
    }
    return _nextAudioId++;
}

// The swap is made under the lock because _play2d() reads _scheduler under it, possibly on a
// decode thread. The old scheduler loses the reaper here; play2d() then finds it missing from the
// new one and schedules it there.
void AudioEngineImpl::followDirectorScheduler()
{
    Scheduler* current = Director::getInstance()->getScheduler();
    if (current != _scheduler)
    {
        current->retain();
        Scheduler* previous = nullptr;
        {
            std::lock_guard<std::mutex> lock(_playersMutex);
            previous = _scheduler;
            _scheduler = current;
        }
        if (previous != nullptr)
        {
            previous->unscheduleSelector(KITE_SCHEDULE_SELECTOR(AudioEngineImpl::update), this);
            previous->release();
        }
    }
}

bool AudioEngineImpl::isUpdateScheduled()
{
    // Asked of the scheduler itself: the director's reset unschedules everything, the reaper included.
    return _scheduler != nullptr &&
           _scheduler->isScheduled(KITE_SCHEDULE_SELECTOR(AudioEngineImpl::update), this);
}

// Gets the id, not the player, since the player may be gone by the time the decode ends. Holding
// the lock from the lookup through the player's play2d() keeps it from being removed meanwhile.
void AudioEngineImpl::_play2d(AudioCache* cache, int audioID)
{
    if (!cache->getLifetime()->isDestroyed() && cache->getState() == AudioCache::State::READY)
    {
        std::lock_guard<std::mutex> lock(_playersMutex);
        auto found = _players.find(audioID);
        if (found != _players.end() && found->second->play2d())
        {
            // AudioEngine's records belong to the main thread, so the state change is posted there
            // with nothing but the id.
            _scheduler->queueFunctionForEngineThread([audioID]() { AudioEngine::setPlaying(audioID); });
        }
        return;
    }
    audioPrint("D/AudioEngine-inl (472): AudioEngineImpl::_play2d, cache was destroyed or not ready!");
    std::lock_guard<std::mutex> lock(_playersMutex);
    auto found = _players.find(audioID);
    if (found != _players.end())
    {
        // Marked, not deleted: a player's teardown waits for the decode, and this may be the
        // decode's own thread. update() removes it on a later run.
        found->second->markForRemoval();
    }
}

namespace
{
// Runs one AL call on the player's source. An AL error is printed, as the log line `line` of `function`,
// and answered false.
bool callOnSource(AudioPlayer* player, void (*call)(ALuint), int audioID, int line, const char* function)
{
    if (player == nullptr)
    {
        return false;
    }
    // Drops an error left by earlier calls, which would otherwise be blamed on this one.
    alGetError();
    call(player->getSource());
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR)
    {
        audioPrint("E/AudioEngine-inl (%d): %s: audio id = %d, error = %x\n", line, function, audioID, error);
        return false;
    }
    return true;
}
} // namespace

bool AudioEngineImpl::pause(int audioID)
{
    return callOnSource(findPlayer(audioID), alSourcePause, audioID, 541,
                        "bool kite::experimental::AudioEngineImpl::pause(int)");
}

bool AudioEngineImpl::resume(int audioID)
{
    return callOnSource(findPlayer(audioID), alSourcePlay, audioID, 555,
                        "bool kite::experimental::AudioEngineImpl::resume(int)");
}

// A player leaves in a fixed order: front-end record, table entry, finish callback, player,
// source. Only the erase takes the lock, to keep out the other threads that search the table.
void AudioEngineImpl::update(float /*dt*/)
{
    for (auto it = _players.begin(); it != _players.end();)
    {
        const int audioID = it->first;
        AudioPlayer* player = it->second;
        // The ready flag before the source's state: a decode worker may start the source in between,
        // and a reused source still reports its last sound's AL_STOPPED until it starts. Read in this
        // order, a stopped state that goes with a set flag is the sound's own end.
        const bool removed = player->isMarkedForRemoval();
        const bool ready = player->isReady();
        if (_reaperReadHook)
        {
            _reaperReadHook();
        }
        ALint sourceState = 0;
        alGetSourcei(player->getSource(), AL_SOURCE_STATE, &sourceState);
        // A player stays while its source plays or is paused, and also when the source is stopped
        // but the player is not ready, as with a reused source whose new sound is still decoding.
        // A marked player goes whatever its source reports.
        if (!removed && !(ready && sourceState == AL_STOPPED))
        {
            ++it;
            continue;
        }
        // A sound that ended (rather than being removed) calls back once its player has left the table.
        std::function<void(int, const std::string&)> finishCallback;
        std::string filePath;
        if (!removed)
        {
            finishCallback = player->getFinishCallback();
            if (finishCallback)
            {
                // Fetched now, since after forgetAudio() the id has no path any more.
                filePath = AudioEngine::getFilePath(audioID);
                player->attachCache(nullptr);
            }
        }
        // Done before the finish callback, which therefore sees the id as ended: getState()
        // answers none, and the id no longer counts towards the limits.
        AudioEngine::forgetAudio(audioID);
        {
            std::lock_guard<std::mutex> lock(_playersMutex);
            it = _players.erase(it);
        }
        if (finishCallback)
        {
            finishCallback(audioID, filePath);
        }
        // Read while the player exists but handed back only after its deletion, so that no new
        // player gets the source while the old one is still letting go of it.
        const ALuint source = player->getSource();
        delete player;
        _freeSources.push_back(source);
    }

    if (_players.empty())
    {
        _scheduler->unscheduleSelector(KITE_SCHEDULE_SELECTOR(AudioEngineImpl::update), this);
    }
}

// Runs on OpenAL's thread when a source has finished a buffer, and only wakes the streaming thread
// of the player holding that source.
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
    // update() erases a player under this lock before deleting it, so a player found here lives at
    // least until the lock is released.
    std::lock_guard<std::mutex> lock(engine->_playersMutex);
    for (auto& [audioID, player] : engine->_players)
    {
        if (player->getSource() == sid && player->isStreaming())
        {
            player->wakeStreamThread();
        }
    }
}

std::vector<ALuint> AudioEngineImpl::getFreeSources() const
{
    return {_freeSources.begin(), _freeSources.end()};
}

AudioCache* AudioEngineImpl::findCache(const std::string& filePath)
{
    auto found = _caches.find(filePath);
    return found == _caches.end() ? nullptr : &found->second;
}

AudioPlayer* AudioEngineImpl::findPlayer(int audioID)
{
    // The lock covers the search, not the use of the result: the pointer is good only until
    // update() removes the id, so callers belong on the main thread.
    std::lock_guard<std::mutex> lock(_playersMutex);
    auto found = _players.find(audioID);
    return found == _players.end() ? nullptr : found->second;
}

size_t AudioEngineImpl::getPlayerCount()
{
    // Players marked for removal are included until update() takes them out.
    std::lock_guard<std::mutex> lock(_playersMutex);
    return _players.size();
}
} // namespace kite::experimental
