// kite::SimpleAudioEngine: the older audio stack's facade: background music through the audio manager,
// effects by file name through the effects engine and a buffer manager.
#pragma once

#include "kite/audio/KSAudioInterruptTargetGroup.h"

#include <AL/al.h>

#include <memory>
#include <string>

namespace kite
{
class KSSoundSource;

class SimpleAudioEngine : public KSAudioInterruptProtocol
{
public:
    // Made once, on first use (which makes the shared audio manager too). Any thread.
    static SimpleAudioEngine* sharedEngine();
    // Lets go of the facade, its buffer manager and the shared audio manager.
    static void end();

    ~SimpleAudioEngine() override;
    SimpleAudioEngine(const SimpleAudioEngine&) = delete;
    SimpleAudioEngine& operator=(const SimpleAudioEngine&) = delete;

    void preloadBackgroundMusic(const std::string& filePath);
    // Loops.
    void playBackgroundMusic(const std::string& filePath);
    void playBackgroundMusic(const std::string& filePath, bool loop);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool isBackgroundMusicPlaying() const;
    bool willPlayBackgroundMusic() const;

    void preloadEffect(const std::string& filePath);
    void unloadEffect(const std::string& filePath);
    // At pitch 1, pan 0 and gain 1.
    ALuint playEffect(const std::string& filePath, bool loop);
    // Plays in source group 0: the source id, or the engine's not-played or no-source value.
    ALuint playEffect(const std::string& filePath, bool loop, float pitch, float pan, float gain);
    void stopEffect(ALuint soundId);
    void pauseEffect(ALuint soundId);
    void pauseAllEffects();
    void resumeEffect(ALuint soundId);
    void resumeAllEffects();
    void stopAllEffects();
    // A source of group 0 held for the caller with the file's sound attached; null when none is free.
    std::shared_ptr<KSSoundSource> soundSourceForFile(const std::string& filePath);

    bool mute() const override { return mute_; }
    void setMute(bool mute) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override;
    float backgroundMusicVolume() const;
    void setBackgroundMusicVolume(float volume);
    float effectsVolume() const;
    void setEffectsVolume(float volume);

private:
    SimpleAudioEngine();

    bool mute_ = false;
    bool enabled_ = true;
};
} // namespace kite
