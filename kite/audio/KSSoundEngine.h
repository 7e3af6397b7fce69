// kite::KSSoundEngine and kite::KSSoundSource: the older audio stack's effects engine, an OpenAL device
// with up to 32 sources arranged in source groups and a growable table of sound buffers loaded from
// files (synchronously or on an operation queue), and a source a caller holds for itself.
#pragma once

#include "kite/audio/KSAudioInterruptTargetGroup.h"
#include "oskit/foundation/NSObject.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace oskit
{
class NSOperationQueue;
}

namespace kite
{
class KSSoundSource;

// Posted on the default centre when a play failed while no OpenAL context is current.
extern const std::string kKSN_BadAlContext;
// Posted on the default centre (from the loading thread) when an asynchronous load has finished.
extern const std::string kKSN_AsynchLoadComplete;

// One file for loadBuffersAsynchronously.
struct KSBufferLoadRequest
{
    std::string filePath;
    int soundId = 0;
};

class KSSoundEngine : public KSAudioInterruptProtocol, public std::enable_shared_from_this<KSSoundEngine>
{
public:
    // What playSound answers in place of a source id.
    static constexpr ALuint kSoundNotPlayed = 0xFEEDBAB;    // the engine, group or buffer does not allow it
    static constexpr ALuint kNoSourceAvailable = 0xFEEDFAC; // no free source, or OpenAL refused the play
    static constexpr int kMaxSources = 32;
    static constexpr int kInitialBufferTotal = 64;
    static constexpr int kBufferTableGrowth = 16;

    enum BufferState
    {
        kBufferEmpty = 0,
        kBufferLoaded = 1,
        kBufferFailed = 2,
    };

    // The mixer rate (hertz) the next engine asks the platform for; 44100 until set.
    static void setMixerSampleRate(double sampleRate);

    // An engine with OpenAL brought up (not functioning when no device opens).
    static std::shared_ptr<KSSoundEngine> create();
    ~KSSoundEngine() override;
    KSSoundEngine(const KSSoundEngine&) = delete;
    KSSoundEngine& operator=(const KSSoundEngine&) = delete;

    // Each number is the size of one group, in order; a source belongs to one group. Groups that ask for
    // more sources than were generated are cut at the last one. Stops every sound first.
    void defineSourceGroups(const std::vector<int>& sizes);
    // The same from a property-list array: an entry that is not a number counts 0.
    void defineSourceGroups(const oskit::NSArray& sizes);
    void defineSourceGroups(const int* sizes, int total);

    bool loadBuffer(int soundId, const std::string& filePath);
    bool loadBufferFromData(int soundId, const void* soundData, ALenum format, ALsizei size, ALsizei freq);
    void loadBuffersAsynchronously(const std::vector<KSBufferLoadRequest>& loadRequests);
    bool unloadBuffer(int soundId);
    bool validateBufferId(int soundId) const;
    float bufferDurationInSeconds(int soundId) const;
    ALsizei bufferSizeInBytes(int soundId) const;
    ALsizei bufferFrequencyInHertz(int soundId) const;

    // The OpenAL source id, kSoundNotPlayed or kNoSourceAvailable.
    ALuint playSound(int soundId, int sourceGroupId, float pitch, float pan, float gain, bool loop);
    // A source of the group held for the caller, with the sound attached; null when none is free.
    std::shared_ptr<KSSoundSource> soundSourceForSound(int soundId, int sourceGroupId);
    void stopSound(ALuint sourceId);
    void stopSourceGroup(int sourceGroupId);
    void stopAllSounds();
    void pauseSound(ALuint sourceId);
    void pauseAllSounds();
    void resumeSound(ALuint sourceId);
    void resumeAllSounds();

    void setSourceGroupNonInterruptible(int sourceGroupId, bool isNonInterruptible);
    // False blocks the group (its sounds stop and it plays nothing more); true lets it play again.
    void setSourceGroupEnabled(int sourceGroupId, bool enabled);
    // Whether the group may play (false for a group that does not exist).
    bool sourceGroupEnabled(int sourceGroupId) const;

    float masterGain() const;
    void setMasterGain(float gain);
    bool mute() const override { return mute_; }
    void setMute(bool mute) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override;
    ALenum lastErrorCode() const { return lastErrorCode_; }
    bool functioning() const { return functioning_; }
    float asynchLoadProgress() const { return asynchLoadProgress_.load(); }
    bool getGainWorks() const { return getGainWorks_; }
    int sourceTotal() const { return sourceTotal_; }
    int sourceGroupTotal() const { return static_cast<int>(_sourceGroups.size()); }
    int bufferTotal() const;
    ALCcontext* openALContext() const { return context; }

    // Waits until the asynchronous loads started so far have finished (tests, and the engine's end).
    void waitForAsynchronousLoads();

    KSSoundEngine();

private:
    friend class KSSoundSource;
    friend class KSAsynchBufferLoader;

    struct BufferInfo
    {
        ALuint bufferId = 0;
        int state = kBufferEmpty;
        ALenum format = 0;
        ALsizei sizeInBytes = 0;
        ALsizei frequencyInHertz = 0;
    };
    struct SourceInfo
    {
        bool usable = false;
        ALuint sourceId = 0;
        ALuint attachedBufferId = 0;
    };
    struct SourceGroup
    {
        int startIndex = 0;
        int currentIndex = 0;
        int totalSources = 0;
        bool blocked = false;
        bool nonInterruptible = false;
        // Per source of the group: its index in the source table × 2, plus 1 while a KSSoundSource holds it.
        std::vector<int> sourceStatuses;
    };

    void initOpenAL();
    bool validGroup(int sourceGroupId) const;
    // The source-table index chosen for a play in the group, or -1.
    int takeSource(int sourceGroupId);
    void lockSource(int sourceIndex, bool locked);
    void growBufferTable(int soundId);
    bool unloadBufferLocked(int soundId);
    void setAsynchLoadProgress(float progress) { asynchLoadProgress_.store(progress); }
    void addAsynchLoadProgress(float step);

    std::vector<BufferInfo> _buffers;
    SourceInfo _sources[kMaxSources];
    std::vector<SourceGroup> _sourceGroups;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    float _preMuteGain = 1.0f;
    // Serialises buffer loading between the main thread and the loading queues.
    mutable std::recursive_mutex _mutexBufferLoad;
    // Serialises the start of asynchronous loads.
    std::mutex _engineLock;
    bool mute_ = false;
    bool enabled_ = true;
    ALenum lastErrorCode_ = AL_NO_ERROR;
    bool functioning_ = false;
    std::atomic<float> asynchLoadProgress_{0.0f};
    bool getGainWorks_ = false;
    int sourceTotal_ = 0;
    std::vector<std::unique_ptr<oskit::NSOperationQueue>> _loadQueues;
};

class KSSoundSource : public KSAudioInterruptProtocol, public KSAudioTransportProtocol
{
public:
    // Holds the source at `sourceIndex` of the engine (which it does not keep alive).
    KSSoundSource(ALuint sourceId, int sourceIndex, const std::shared_ptr<KSSoundEngine>& soundEngine);
    // Lets go of the source, so the engine may play other sounds on it.
    ~KSSoundSource() override;
    KSSoundSource(const KSSoundSource&) = delete;
    KSSoundSource& operator=(const KSSoundSource&) = delete;

    // Refused while disabled; a refused start of OpenAL's is kept in lastError.
    bool play() override;
    void pause() override;
    void stop() override;
    void rewind() override;

    float pitch() const;
    void setPitch(float pitch);
    float gain() const;
    void setGain(float gain);
    float pan() const;
    void setPan(float pan);
    bool looping() const;
    void setLooping(bool looping);
    bool isPlaying() const;
    int soundId() const { return _soundId; }
    // Attaches the sound's buffer (stopping the source first).
    void setSoundId(int soundId);
    float durationInSeconds() const;
    ALenum lastError() const { return lastError_; }

    bool mute() const override { return mute_; }
    void setMute(bool mute) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override;

    ALuint sourceId() const { return _sourceId; }
    int sourceIndex() const { return _sourceIndex; }

private:
    friend class KSSoundEngine;
    // Attaches the buffer of the sound; false when OpenAL refused.
    bool attach(int soundId);
    void keepError() const { lastError_ = alGetError(); }

    mutable ALenum lastError_ = AL_NO_ERROR;
    ALuint _sourceId;
    int _sourceIndex;
    std::weak_ptr<KSSoundEngine> _engine;
    int _soundId = -1;
    float _preMuteGain = 1.0f;
    bool enabled_ = true;
    bool mute_ = false;
};
} // namespace kite
