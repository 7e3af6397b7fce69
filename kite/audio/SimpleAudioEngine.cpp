// kite::SimpleAudioEngine: music and effects by file name over the audio manager.
#include "kite/audio/SimpleAudioEngine.h"

#include "kite/audio/KSAudioManager.h"
#include "kite/audio/KSBufferManager.h"
#include "kite/audio/KSSoundEngine.h"

#include <mutex>

namespace kite
{
namespace
{
// Forwards music calls to the shared audio manager and effect calls to the sound engine taken from
// it. For effects the buffer manager first turns a file name into a sound id, and the sound engine
// then plays that id in source group 0. The three helpers sit in the pointers below, which the
// constructor fills and end() clears, so calls are valid only between sharedEngine() and end().
// The mutex guards that creation and teardown.
std::recursive_mutex s_engineMutex;
SimpleAudioEngine* s_sharedEngine = nullptr;
KSAudioManager* s_manager = nullptr;
std::shared_ptr<KSSoundEngine> s_soundEngine;
std::unique_ptr<KSBufferManager> s_bufferManager;
} // namespace

SimpleAudioEngine* SimpleAudioEngine::sharedEngine()
{
    std::lock_guard<std::recursive_mutex> lock(s_engineMutex);
    if (s_sharedEngine == nullptr)
    {
        s_sharedEngine = new SimpleAudioEngine();
    }
    return s_sharedEngine;
}

void SimpleAudioEngine::end()
{
    std::lock_guard<std::recursive_mutex> lock(s_engineMutex);
    s_manager = nullptr;
    // The buffer manager was built on the sound engine, so it goes first, and both go before the
    // manager they came from is ended. Pointers got earlier from sharedEngine() are dead after
    // this.
    s_bufferManager.reset();
    s_soundEngine.reset();
    KSAudioManager::end();
    delete s_sharedEngine;
    s_sharedEngine = nullptr;
}

SimpleAudioEngine::SimpleAudioEngine()
{
    // Each step needs the one before it: the manager supplies the sound engine, and the buffer
    // manager is built on that.
    s_manager = KSAudioManager::sharedManager();
    s_soundEngine = s_manager->soundEngine();
    s_bufferManager = std::make_unique<KSBufferManager>(s_soundEngine);
}

SimpleAudioEngine::~SimpleAudioEngine() = default;

void SimpleAudioEngine::preloadBackgroundMusic(const std::string& filePath)
{
    s_manager->preloadBackgroundMusic(filePath);
}

void SimpleAudioEngine::playBackgroundMusic(const std::string& filePath)
{
    s_manager->playBackgroundMusic(filePath, true);
}

void SimpleAudioEngine::playBackgroundMusic(const std::string& filePath, bool loop)
{
    s_manager->playBackgroundMusic(filePath, loop);
}

void SimpleAudioEngine::stopBackgroundMusic()
{
    s_manager->stopBackgroundMusic();
}

void SimpleAudioEngine::pauseBackgroundMusic()
{
    s_manager->pauseBackgroundMusic();
}

void SimpleAudioEngine::resumeBackgroundMusic()
{
    s_manager->resumeBackgroundMusic();
}

void SimpleAudioEngine::rewindBackgroundMusic()
{
    s_manager->rewindBackgroundMusic();
}

bool SimpleAudioEngine::isBackgroundMusicPlaying() const
{
    return s_manager->isBackgroundMusicPlaying();
}

bool SimpleAudioEngine::willPlayBackgroundMusic() const
{
    return s_manager->willPlayBackgroundMusic();
}

void SimpleAudioEngine::preloadEffect(const std::string& filePath)
{
    s_bufferManager->bufferForFile(filePath, true);
}

void SimpleAudioEngine::unloadEffect(const std::string& filePath)
{
    s_bufferManager->releaseBufferForFile(filePath);
}

ALuint SimpleAudioEngine::playEffect(const std::string& filePath, bool loop)
{
    return playEffect(filePath, loop, 1.0f, 0.0f, 1.0f);
}

ALuint SimpleAudioEngine::playEffect(const std::string& filePath, bool loop, float pitch, float pan,
                                     float gain)
{
    const int soundId = s_bufferManager->bufferForFile(filePath, true);
    // Only a negative id means there is no buffer; 0 is a valid sound.
    if (soundId < 0)
    {
        return KSSoundEngine::kSoundNotPlayed;
    }
    return s_soundEngine->playSound(soundId, 0, pitch, pan, gain, loop);
}

void SimpleAudioEngine::stopEffect(ALuint soundId)
{
    // Despite its name, the number is the source id that playEffect returned, not the id of the
    // loaded buffer.
    s_soundEngine->stopSound(soundId);
}

void SimpleAudioEngine::pauseEffect(ALuint soundId)
{
    s_soundEngine->pauseSound(soundId);
}

void SimpleAudioEngine::pauseAllEffects()
{
    s_soundEngine->pauseAllSounds();
}

void SimpleAudioEngine::resumeEffect(ALuint soundId)
{
    s_soundEngine->resumeSound(soundId);
}

void SimpleAudioEngine::resumeAllEffects()
{
    s_soundEngine->resumeAllSounds();
}

void SimpleAudioEngine::stopAllEffects()
{
    s_soundEngine->stopAllSounds();
}

std::shared_ptr<KSSoundSource> SimpleAudioEngine::soundSourceForFile(const std::string& filePath)
{
    const int soundId = s_bufferManager->bufferForFile(filePath, true);
    // Null has two causes here: the file gave no buffer, or the group had no free source.
    return soundId < 0 ? nullptr : s_soundEngine->soundSourceForSound(soundId, 0);
}

void SimpleAudioEngine::setMute(bool mute)
{
    // The manager hears of changes only. The comparison is with this object's own flag, so a mute
    // set directly on the manager is not noticed here.
    if (mute == mute_)
    {
        return;
    }
    mute_ = mute;
    s_manager->setMute(mute);
}

void SimpleAudioEngine::setEnabled(bool enabled)
{
    if (enabled == enabled_)
    {
        return;
    }
    enabled_ = enabled;
    s_manager->setEnabled(enabled);
}

float SimpleAudioEngine::backgroundMusicVolume() const
{
    return s_manager->backgroundMusic()->volume();
}

void SimpleAudioEngine::setBackgroundMusicVolume(float volume)
{
    s_manager->backgroundMusic()->setVolume(volume);
}

float SimpleAudioEngine::effectsVolume() const
{
    return s_soundEngine->masterGain();
}

void SimpleAudioEngine::setEffectsVolume(float volume)
{
    s_soundEngine->setMasterGain(volume);
}
} // namespace kite
