// kite::KSSoundEngine and kite::KSSoundSource: OpenAL sources in groups, buffers loaded from files.
#include "kite/audio/KSSoundEngine.h"

#include "kite/audio/KSUtilities.h"
#include "oskit/audiotoolbox/AudioFile.h"
#include "oskit/audiotoolbox/ExtAudioFile.h"
#include "oskit/foundation/NSNotificationCenter.h"
#include "oskit/foundation/NSOperationQueue.h"
#include "oskit/openal/OpenALDevice.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kite
{
// Plays short sounds through a fixed pool of OpenAL sources, fed from a table of buffers indexed
// by sound id. A file is read as PCM, copied into its buffer slot under _mutexBufferLoad, and then
// either played at once on a source picked from a group, or bound to a KSSoundSource that keeps
// its source locked for as long as it lives. Loading can also run on operation queues owned by the
// engine, so the buffer table is shared between threads. Nearly every OpenAL step clears the error
// state first and reads it afterwards, so that an error is charged to the right call.
const std::string kKSN_BadAlContext = "kKSN_BadAlContext";
const std::string kKSN_AsynchLoadComplete = "kKSN_AsynchLoadComplete";

namespace
{
constexpr double kDefaultMixerRate = 44100.0;
// Shared by all engines and read in initOpenAL, so a rate has to be set before an engine is
// created to affect it; 0 or less means the default rate.
double s_mixerSampleRate = 0.0;

// A sound as OpenAL takes it.
struct DecodedSound
{
    std::vector<uint8_t> data;
    ALenum format = 0;
    ALsizei frequency = 0;
};

// Expects what the two readers let through: 1 or 2 channels and 8 or 16 bits. Anything other than
// 1 channel counts as stereo, and anything other than 8 bits as 16.
ALenum formatFor(uint32_t channels, uint32_t bits)
{
    if (channels == 1)
    {
        return bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    }
    return bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

// Looks only at the last path component and ignores case: "a/B.WAV" is true, while "a.wav/b" is
// false because a slash follows the last dot.
bool hasWavExtension(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
    {
        return false;
    }
    std::string extension = path.substr(dot + 1);
    // std::tolower is undefined for negative values, which a plain char above 127 may be, hence
    // the unsigned char parameter.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == "wav";
}

// A WAV file in its stored form: only little-endian linear PCM, 8 or 16 bits, mono or stereo.
bool readStoredPcm(oskit::AudioFileURLRef url, DecodedSound& sound)
{
    oskit::AudioFileID file = nullptr;
    if (oskit::AudioFileOpenURL(url, oskit::kAudioFileReadPermission, 0, &file) != oskit::noErr)
    {
        return false;
    }
    oskit::AudioStreamBasicDescription format;
    uint32_t size = sizeof(format);
    uint64_t bytes = 0;
    uint32_t bytesSize = sizeof(bytes);
    bool ok = oskit::AudioFileGetProperty(file, oskit::kAudioFilePropertyDataFormat, &size, &format) ==
                  oskit::noErr &&
              oskit::AudioFileGetProperty(file, oskit::kAudioFilePropertyAudioDataByteCount, &bytesSize,
                                          &bytes) == oskit::noErr;
    // The bytes go to OpenAL unconverted, so whatever its four mono and stereo formats can't
    // express is refused here. The upper limit exists because the size is later passed on as a
    // 32-bit signed ALsizei.
    ok = ok && format.mFormatID == oskit::kAudioFormatLinearPCM &&
         (format.mFormatFlags & (oskit::kAudioFormatFlagIsBigEndian | oskit::kAudioFormatFlagIsFloat)) == 0 &&
         (format.mChannelsPerFrame == 1 || format.mChannelsPerFrame == 2) &&
         (format.mBitsPerChannel == 8 || format.mBitsPerChannel == 16) && bytes > 0 &&
         bytes <= static_cast<uint64_t>(INT32_MAX);
    if (ok)
    {
        // In steps, up to the stated length: the buffer grows with what is really there, never sized from
        // the statement, which a damaged header makes anything.
        constexpr uint64_t kStepBytes = 1u << 20;
        uint64_t position = 0;
        while (ok && position < bytes)
        {
            // 2,500,000 stated bytes are read as 1,048,576, 1,048,576 and 402,848. The variable
            // goes in as the amount wanted and comes back as the amount read.
            uint32_t read = static_cast<uint32_t>(std::min(kStepBytes, bytes - position));
            const size_t at = sound.data.size();
            sound.data.resize(at + read);
            ok = oskit::AudioFileReadBytes(file, false, static_cast<int64_t>(position), &read,
                                           sound.data.data() + at) == oskit::noErr;
            // Cuts the step back to what arrived, so no zero filling from the resize is left in
            // the sound as silence.
            sound.data.resize(at + (ok ? read : 0));
            position += read;
            // A file shorter than stated stops yielding bytes before position reaches the end;
            // without this exit the loop would never finish. What was read so far is kept.
            if (read == 0)
            {
                break;
            }
        }
        ok = ok && !sound.data.empty();
        sound.format = formatFor(format.mChannelsPerFrame, format.mBitsPerChannel);
        sound.frequency = static_cast<ALsizei>(format.mSampleRate);
    }
    oskit::AudioFileClose(file);
    return ok;
}

// Any other file, decoded to 16-bit signed PCM at its own rate; mono or stereo only.
bool readDecodedPcm(oskit::AudioFileURLRef url, DecodedSound& sound)
{
    oskit::ExtAudioFileRef file = nullptr;
    if (oskit::ExtAudioFileOpenURL(url, &file) != oskit::noErr)
    {
        return false;
    }
    oskit::AudioStreamBasicDescription fileFormat;
    uint32_t size = sizeof(fileFormat);
    int64_t frames = 0;
    uint32_t framesSize = sizeof(frames);
    bool ok = oskit::ExtAudioFileGetProperty(file, oskit::kExtAudioFileProperty_FileDataFormat, &size,
                                             &fileFormat) == oskit::noErr &&
              oskit::ExtAudioFileGetProperty(file, oskit::kExtAudioFileProperty_FileLengthFrames, &framesSize,
                                             &frames) == oskit::noErr &&
              (fileFormat.mChannelsPerFrame == 1 || fileFormat.mChannelsPerFrame == 2) && frames > 0;
    const uint32_t channels = fileFormat.mChannelsPerFrame;
    if (ok)
    {
        oskit::AudioStreamBasicDescription client;
        client.mSampleRate = fileFormat.mSampleRate;
        client.mFormatID = oskit::kAudioFormatLinearPCM;
        // Packed 16-bit signed samples are the layout formatFor(channels, 16) announces to OpenAL;
        // one frame is 2 bytes in mono and 4 in stereo. The rate stays that of the file, so no
        // resampling is asked for.
        client.mFormatFlags = oskit::kAudioFormatFlagIsSignedInteger | oskit::kAudioFormatFlagIsPacked;
        client.mChannelsPerFrame = channels;
        client.mBitsPerChannel = 16;
        client.mBytesPerFrame = 2 * channels;
        client.mFramesPerPacket = 1;
        client.mBytesPerPacket = client.mBytesPerFrame;
        ok = oskit::ExtAudioFileSetProperty(file, oskit::kExtAudioFileProperty_ClientDataFormat,
                                            sizeof(client), &client) == oskit::noErr;
    }
    if (ok)
    {
        // Up to the stated length, in steps: the buffer grows with what really decodes, never sized from
        // the statement, which a damaged header makes anything.
        ok = frames <= INT32_MAX / (2 * static_cast<int64_t>(channels));
        if (ok)
        {
            std::vector<char> pcm;
            ok = oskit::ExtAudioFileReadToEnd(file, static_cast<uint64_t>(frames) * 2 * channels, pcm) ==
                     oskit::noErr &&
                 !pcm.empty();
            sound.data.assign(pcm.begin(), pcm.end());
        }
        sound.format = formatFor(channels, 16);
        sound.frequency = static_cast<ALsizei>(fileFormat.mSampleRate);
    }
    oskit::ExtAudioFileDispose(file);
    return ok;
}

// Picks the reader by extension alone. A WAV file that readStoredPcm refuses, such as one with
// float samples, fails and is not handed to the decoder.
bool readSoundFile(const std::string& path, DecodedSound& sound)
{
    oskit::AudioFileURLRef url = oskit::AudioFileURLCreateWithPath(path.c_str());
    if (url == nullptr)
    {
        return false;
    }
    const bool ok = hasWavExtension(path) ? readStoredPcm(url, sound) : readDecodedPcm(url, sound);
    oskit::AudioFileURLRelease(url);
    return ok;
}

// Called after a failed play, to tell listeners that the cause is a lost context and not the sound
// itself. With a context current it does nothing.
void postBadContextWhenNoneIsCurrent()
{
    if (alcGetCurrentContext() == nullptr)
    {
        oskit::NSNotificationCenter::defaultCenter().postNotificationName(kKSN_BadAlContext);
    }
}
} // namespace

// Loads a list of files into the engine's buffers, one after another, on an operation queue. The engine
// is not kept alive by it: the engine owns the queue and waits for it before it goes, so the engine never
// ends on the loading thread.
class KSAsynchBufferLoader : public oskit::NSOperation
{
public:
    KSAsynchBufferLoader(std::vector<KSBufferLoadRequest> loadRequests, KSSoundEngine* soundEngine)
        : _loadRequests(std::move(loadRequests)), _soundEngine(soundEngine)
    {
    }

    // Runs on the queue's thread. A file that fails to load still advances the progress and does
    // not end the list, so completion means that all requests were tried, not that all succeeded.
    void main() override
    {
        // Four requests advance the progress by 0.25 each; an empty list avoids the division by
        // zero.
        const float step = _loadRequests.empty() ? 0.0f : 1.0f / static_cast<float>(_loadRequests.size());
        for (const KSBufferLoadRequest& request : _loadRequests)
        {
            _soundEngine->loadBuffer(request.soundId, request.filePath);
            _soundEngine->addAsynchLoadProgress(step);
        }
        // Sets the end exactly, since steps such as 1/3 need not add up to 1 in float, and an
        // empty list adds none. It comes before the notification so that a listener reads the
        // finished value.
        _soundEngine->setAsynchLoadProgress(1.0f);
        oskit::NSNotificationCenter::defaultCenter().postNotificationName(kKSN_AsynchLoadComplete,
                                                                          _soundEngine);
    }

private:
    std::vector<KSBufferLoadRequest> _loadRequests;
    KSSoundEngine* _soundEngine;
};

void KSSoundEngine::setMixerSampleRate(double sampleRate)
{
    s_mixerSampleRate = sampleRate;
}

// The engine has to be owned by a shared_ptr, because soundSourceForSound calls shared_from_this.
std::shared_ptr<KSSoundEngine> KSSoundEngine::create()
{
    return std::make_shared<KSSoundEngine>();
}

KSSoundEngine::KSSoundEngine()
{
    _buffers.resize(kInitialBufferTotal);
    initOpenAL();
}

// Tears down in order of dependence: loads, sources, buffers, context, device. OpenAL won't delete
// a buffer that a source still holds, so every source is stopped and emptied first.
KSSoundEngine::~KSSoundEngine()
{
    // Loads still under way use this engine: they finish first.
    _loadQueues.clear();
    if (!functioning_)
    {
        return;
    }
    // AL calls act on the current context, which may belong to someone else by now. Ours is made
    // current for the clean-up and the other one put back; if ours was the current one, none is
    // left current, as it is about to be destroyed.
    ALCcontext* current = alcGetCurrentContext();
    alcMakeContextCurrent(context);
    for (int i = 0; i < sourceTotal_; ++i)
    {
        alSourceStop(_sources[i].sourceId);
        alSourcei(_sources[i].sourceId, AL_BUFFER, 0);
        alDeleteSources(1, &_sources[i].sourceId);
    }
    for (BufferInfo& buffer : _buffers)
    {
        alDeleteBuffers(1, &buffer.bufferId);
    }
    alcMakeContextCurrent(current == context ? nullptr : current);
    oskit::alcDestroyContext(context);
    oskit::alcCloseDevice(device);
}

// Runs from the constructor and again from each loadBufferFromData. Once it has succeeded it
// returns at once; after a failure to get a device or context, the next load tries again.
void KSSoundEngine::initOpenAL()
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (functioning_)
    {
        return;
    }
    // This is an extension that a platform may lack, so it is looked up by name and skipped when
    // null. The rate is set before the device is opened.
    static const auto setMixerRate = reinterpret_cast<oskit::MixerOutputRateFunc>(
        oskit::alcGetProcAddress(nullptr, "alcMacOSXMixerOutputRate"));
    if (setMixerRate != nullptr)
    {
        setMixerRate(s_mixerSampleRate > 0.0 ? s_mixerSampleRate : kDefaultMixerRate);
    }
    device = oskit::alcOpenDevice(nullptr);
    if (device == nullptr)
    {
        return;
    }
    context = oskit::alcCreateContext(device, nullptr);
    if (context == nullptr)
    {
        oskit::alcCloseDevice(device);
        device = nullptr;
        return;
    }
    alcMakeContextCurrent(context);
    for (BufferInfo& buffer : _buffers)
    {
        alGetError();
        alGenBuffers(1, &buffer.bufferId);
        // A slot whose buffer could not be generated is marked by itself, and the engine goes on
        // with the others. loadBufferFromData later tries to generate it anew through
        // unloadBufferLocked.
        buffer.state = alGetError() == AL_NO_ERROR ? kBufferEmpty : kBufferFailed;
    }
    sourceTotal_ = 0;
    for (int i = 0; i < kMaxSources; ++i)
    {
        alGetError();
        ALuint source = 0;
        alGenSources(1, &source);
        // An implementation may offer fewer sources than kMaxSources. The first refusal ends the
        // loop, so the valid entries are exactly 0 to sourceTotal_ - 1, the range all other loops
        // rely on.
        if (alGetError() != AL_NO_ERROR)
        {
            break;
        }
        alSourcei(source, AL_BUFFER, 0);
        _sources[i] = SourceInfo{true, source, 0};
        ++sourceTotal_;
    }
    // Until the caller defines others, group 0 holds every source.
    defineSourceGroups(std::vector<int>{sourceTotal_});
    functioning_ = true;
    alGetListenerf(AL_GAIN, &_preMuteGain);
    mute_ = false;
    enabled_ = true;
    if (sourceTotal_ > 0)
    {
        // Finds out whether a gain that was written can be read back. Writing 0 first makes sure
        // that a 0.7 read back comes from the second write; the source then returns to full gain.
        const ALuint probe = _sources[0].sourceId;
        float readBack = 0.0f;
        alSourcef(probe, AL_GAIN, 0.0f);
        alSourcef(probe, AL_GAIN, 0.7f);
        alGetSourcef(probe, AL_GAIN, &readBack);
        getGainWorks_ = readBack == 0.7f;
        alSourcef(probe, AL_GAIN, 1.0f);
    }
}

void KSSoundEngine::defineSourceGroups(const std::vector<int>& sizes)
{
    defineSourceGroups(sizes.data(), static_cast<int>(sizes.size()));
}

void KSSoundEngine::defineSourceGroups(const oskit::NSArray& sizes)
{
    std::vector<int> counts;
    counts.reserve(sizes.size());
    for (const oskit::NSObject& entry : sizes)
    {
        // An entry that is not a number becomes an empty group instead of being dropped, so the
        // groups after it keep their ids.
        counts.push_back(entry.isNumber() ? entry.number().intValue() : 0);
    }
    defineSourceGroups(counts);
}

// Deals out sources in index order, so each belongs to at most one group. With 8 sources, sizes 6
// and 4 give indices 0 to 5 and 6 to 7. Sources left over belong to no group and are never picked
// by takeSource. A null array gives empty groups, and a negative size counts as 0.
void KSSoundEngine::defineSourceGroups(const int* sizes, int total)
{
    if (!_sourceGroups.empty())
    {
        stopAllSounds();
    }
    _sourceGroups.clear();
    int next = 0;
    for (int g = 0; g < total; ++g)
    {
        SourceGroup group;
        // Sources past the generated ones do not exist: a group that asks for them is cut.
        const int wanted = sizes != nullptr ? std::max(0, sizes[g]) : 0;
        group.totalSources = std::min(wanted, sourceTotal_ - next);
        for (int i = 0; i < group.totalSources; ++i)
        {
            // A status packs the source index and a lock flag into one int: index * 2, plus 1
            // while locked. Source 6 is 12 when free and 13 when locked.
            group.sourceStatuses.push_back((next + i) * 2);
        }
        next += group.totalSources;
        _sourceGroups.push_back(std::move(group));
    }
}

bool KSSoundEngine::validGroup(int sourceGroupId) const
{
    return sourceGroupId >= 0 && sourceGroupId < static_cast<int>(_sourceGroups.size());
}

// Picks a source in rotation and returns its index, or -1 if the group is invalid, empty or has
// none to give. Locked sources are passed over. In an ordinary group a playing source may be
// returned, and the caller then cuts its sound off; a non-interruptible group skips it.
int KSSoundEngine::takeSource(int sourceGroupId)
{
    if (!validGroup(sourceGroupId))
    {
        return -1;
    }
    SourceGroup& group = _sourceGroups[static_cast<size_t>(sourceGroupId)];
    const int total = group.totalSources;
    for (int seen = 0; seen < total; ++seen)
    {
        // With 3 sources and startIndex 2 the positions tried are 2, 0 and 1. An empty group never
        // enters the loop, so the remainder is never taken by 0.
        const int position = (group.startIndex + seen) % total;
        const int status = group.sourceStatuses[static_cast<size_t>(position)];
        if ((status & 1) != 0)
        {
            continue;
        }
        const int sourceIndex = status >> 1;
        if (group.nonInterruptible)
        {
            ALint state = AL_INITIAL;
            alGetSourcei(_sources[sourceIndex].sourceId, AL_SOURCE_STATE, &state);
            if (state == AL_PLAYING)
            {
                continue;
            }
        }
        group.currentIndex = position;
        // The next search starts after this one, so the source used longest ago tends to be reused
        // first.
        group.startIndex = (position + 1) % total;
        return sourceIndex;
    }
    return -1;
}

// Source groups don't overlap, so the first match is the only one. An index that is in no group
// changes nothing.
void KSSoundEngine::lockSource(int sourceIndex, bool locked)
{
    for (SourceGroup& group : _sourceGroups)
    {
        for (int& status : group.sourceStatuses)
        {
            if ((status >> 1) == sourceIndex)
            {
                status = sourceIndex * 2 + (locked ? 1 : 0);
                return;
            }
        }
    }
}

// Plays without handing out a KSSoundSource: the source stays unlocked, so a later call may take
// it over. The result is the OpenAL source id, kSoundNotPlayed when something is disabled or the
// sound isn't loaded, or kNoSourceAvailable when no source is found or OpenAL reports an error.
ALuint KSSoundEngine::playSound(int soundId, int sourceGroupId, float pitch, float pan, float gain, bool loop)
{
    if (!enabled_ || !functioning_ || !validateBufferId(soundId) ||
        (validGroup(sourceGroupId) && _sourceGroups[static_cast<size_t>(sourceGroupId)].blocked))
    {
        return kSoundNotPlayed;
    }
    const int sourceIndex = takeSource(sourceGroupId);
    if (sourceIndex < 0)
    {
        return kNoSourceAvailable;
    }
    const ALuint source = _sources[sourceIndex].sourceId;
    ALuint buffer = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
        buffer = _buffers[static_cast<size_t>(soundId)].bufferId;
    }
    alGetError();
    ALint state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    // OpenAL rejects a new buffer on a playing source, and takeSource may return one that is
    // playing.
    if (state == AL_PLAYING)
    {
        alSourceStop(source);
    }
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    // The source still carries the settings of its last use, so each property is written every
    // time. Pan is the x coordinate of the position.
    alSourcef(source, AL_PITCH, pitch);
    alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcef(source, AL_GAIN, gain);
    alSource3f(source, AL_POSITION, pan, 0.0f, 0.0f);
    alSourcePlay(source);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR)
    {
        lastErrorCode_ = error;
        postBadContextWhenNoneIsCurrent();
        return kNoSourceAvailable;
    }
    // Lets unloadBufferLocked find the sources that hold a buffer it is about to delete.
    _sources[sourceIndex].attachedBufferId = buffer;
    return source;
}

std::shared_ptr<KSSoundSource> KSSoundEngine::soundSourceForSound(int soundId, int sourceGroupId)
{
    if (!functioning_)
    {
        return nullptr;
    }
    const int sourceIndex = takeSource(sourceGroupId);
    if (sourceIndex < 0)
    {
        return nullptr;
    }
    auto soundSource =
        std::make_shared<KSSoundSource>(_sources[sourceIndex].sourceId, sourceIndex, shared_from_this());
    // Locks before attach, so that takeSource can't give the source away again; the lock lasts
    // until the KSSoundSource is destroyed.
    lockSource(sourceIndex, true);
    if (!soundSource->attach(soundId))
    {
        return nullptr; // its destructor unlocks the source again
    }
    // Clears what an earlier user of the source left behind.
    soundSource->setPitch(1.0f);
    soundSource->setPan(0.0f);
    soundSource->setGain(1.0f);
    soundSource->setLooping(false);
    return soundSource;
}

void KSSoundEngine::stopSound(ALuint sourceId)
{
    if (functioning_)
    {
        alSourceStop(sourceId);
    }
}

void KSSoundEngine::stopSourceGroup(int sourceGroupId)
{
    if (!functioning_ || !validGroup(sourceGroupId))
    {
        return;
    }
    for (int status : _sourceGroups[static_cast<size_t>(sourceGroupId)].sourceStatuses)
    {
        alSourceStop(_sources[status >> 1].sourceId);
    }
}

void KSSoundEngine::stopAllSounds()
{
    for (int i = 0; functioning_ && i < sourceTotal_; ++i)
    {
        alSourceStop(_sources[i].sourceId);
    }
}

void KSSoundEngine::pauseSound(ALuint sourceId)
{
    if (functioning_)
    {
        alSourcePause(sourceId);
    }
}

void KSSoundEngine::pauseAllSounds()
{
    for (int i = 0; functioning_ && i < sourceTotal_; ++i)
    {
        alSourcePause(_sources[i].sourceId);
    }
}

void KSSoundEngine::resumeSound(ALuint sourceId)
{
    if (!functioning_)
    {
        return;
    }
    ALint state = AL_INITIAL;
    alGetSourcei(sourceId, AL_SOURCE_STATE, &state);
    // alSourcePlay would restart a playing source from the beginning and start a stopped one, so
    // only a paused source is resumed.
    if (state == AL_PAUSED)
    {
        alSourcePlay(sourceId);
    }
}

void KSSoundEngine::resumeAllSounds()
{
    for (int i = 0; functioning_ && i < sourceTotal_; ++i)
    {
        resumeSound(_sources[i].sourceId);
    }
}

void KSSoundEngine::setSourceGroupNonInterruptible(int sourceGroupId, bool isNonInterruptible)
{
    if (validGroup(sourceGroupId))
    {
        _sourceGroups[static_cast<size_t>(sourceGroupId)].nonInterruptible = isNonInterruptible;
    }
}

void KSSoundEngine::setSourceGroupEnabled(int sourceGroupId, bool enabled)
{
    if (!validGroup(sourceGroupId))
    {
        return;
    }
    // Blocking makes playSound refuse the group from now on, and the stop below ends what already
    // plays. Enabling again does not restart anything.
    _sourceGroups[static_cast<size_t>(sourceGroupId)].blocked = !enabled;
    if (!enabled)
    {
        stopSourceGroup(sourceGroupId);
    }
}

bool KSSoundEngine::sourceGroupEnabled(int sourceGroupId) const
{
    return validGroup(sourceGroupId) && !_sourceGroups[static_cast<size_t>(sourceGroupId)].blocked;
}

int KSSoundEngine::bufferTotal() const
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    return static_cast<int>(_buffers.size());
}

// Grows in whole steps of kBufferTableGrowth until soundId fits: an id equal to the current total
// adds one step, an id a full step beyond it adds two. The caller holds _mutexBufferLoad, and
// soundId must not be below the total.
void KSSoundEngine::growBufferTable(int soundId)
{
    const int total = static_cast<int>(_buffers.size());
    const int growth = ((soundId - total) / kBufferTableGrowth + 1) * kBufferTableGrowth;
    _buffers.resize(static_cast<size_t>(total + growth));
    for (int i = total; i < total + growth; ++i)
    {
        BufferInfo& buffer = _buffers[static_cast<size_t>(i)];
        alGetError();
        alGenBuffers(1, &buffer.bufferId);
        buffer.state = alGetError() == AL_NO_ERROR ? kBufferEmpty : kBufferFailed;
    }
}

bool KSSoundEngine::loadBuffer(int soundId, const std::string& filePath)
{
    DecodedSound sound;
    const std::string path = KSUtilities::fullPathFromRelativePath(filePath);
    // Reading and decoding happen before the buffer lock is taken, so a slow file doesn't hold up
    // playSound on another thread. A failed read is passed on as null data, which marks the slot
    // as failed.
    if (!readSoundFile(path, sound))
    {
        return loadBufferFromData(soundId, nullptr, 0, 0, 0);
    }
    return loadBufferFromData(soundId, sound.data.data(), sound.format,
                              static_cast<ALsizei>(sound.data.size()), sound.frequency);
}

bool KSSoundEngine::loadBufferFromData(int soundId, const void* soundData, ALenum format, ALsizei size,
                                       ALsizei freq)
{
    // The mutex is recursive because initOpenAL takes it again while it is held here.
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    initOpenAL();
    if (soundId < 0 || !functioning_)
    {
        return false;
    }
    if (soundId >= static_cast<int>(_buffers.size()))
    {
        growBufferTable(soundId);
    }
    // Taken only after the table has grown, since a resize can move the entries and leave an
    // earlier reference dangling.
    BufferInfo& buffer = _buffers[static_cast<size_t>(soundId)];
    if (soundData == nullptr)
    {
        buffer.state = kBufferFailed;
        return false;
    }
    // A slot that is loaded or failed first gets a fresh buffer, which also takes the old one off
    // any source playing it.
    if (buffer.state != kBufferEmpty && !unloadBufferLocked(soundId))
    {
        return false;
    }
    alGetError();
    alBufferData(buffer.bufferId, format, soundData, size, freq);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR)
    {
        lastErrorCode_ = error;
        buffer.state = kBufferFailed;
        return false;
    }
    buffer.format = format;
    buffer.sizeInBytes = size;
    buffer.frequencyInHertz = freq;
    buffer.state = kBufferLoaded;
    return true;
}

void KSSoundEngine::loadBuffersAsynchronously(const std::vector<KSBufferLoadRequest>& loadRequests)
{
    std::lock_guard<std::mutex> lock(_engineLock);
    setAsynchLoadProgress(0.0f);
    // Each call gets its own queue, so a new list need not wait for an earlier one. The queues
    // stay in the list until the engine is destroyed, whose destructor clears them before anything
    // the loader uses goes away.
    _loadQueues.push_back(std::make_unique<oskit::NSOperationQueue>());
    _loadQueues.back()->addOperation(std::make_shared<KSAsynchBufferLoader>(loadRequests, this));
}

void KSSoundEngine::waitForAsynchronousLoads()
{
    std::lock_guard<std::mutex> lock(_engineLock);
    for (auto& queue : _loadQueues)
    {
        queue->waitUntilAllOperationsAreFinished();
    }
}

void KSSoundEngine::addAsynchLoadProgress(float step)
{
    // Adds atomically without a lock: if another thread changed the value in between, the failed
    // exchange reloads current and the sum is formed again.
    float current = asynchLoadProgress_.load();
    while (!asynchLoadProgress_.compare_exchange_weak(current, current + step))
    {
    }
}

bool KSSoundEngine::unloadBuffer(int soundId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (soundId < 0 || soundId >= static_cast<int>(_buffers.size()) || !functioning_)
    {
        return false;
    }
    return unloadBufferLocked(soundId);
}

// Empties a slot by replacing its buffer, so the slot is ready for the next load. The caller holds
// _mutexBufferLoad and has checked the id and that the engine is functioning.
bool KSSoundEngine::unloadBufferLocked(int soundId)
{
    BufferInfo& buffer = _buffers[static_cast<size_t>(soundId)];
    alGetError();
    for (int i = 0; i < sourceTotal_; ++i)
    {
        // OpenAL refuses to delete a buffer that is attached to a source, so each source holding
        // it is stopped and emptied first. Sounds playing from this buffer end here.
        if (_sources[i].attachedBufferId == buffer.bufferId)
        {
            alSourceStop(_sources[i].sourceId);
            alSourcei(_sources[i].sourceId, AL_BUFFER, 0);
            _sources[i].attachedBufferId = 0;
        }
    }
    alDeleteBuffers(1, &buffer.bufferId);
    alGenBuffers(1, &buffer.bufferId);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR)
    {
        lastErrorCode_ = error;
        buffer.state = kBufferFailed;
        return false;
    }
    buffer.state = kBufferEmpty;
    buffer.format = 0;
    buffer.sizeInBytes = 0;
    buffer.frequencyInHertz = 0;
    return true;
}

// True only for a slot in the loaded state; empty, failed and out-of-range ids are all refused.
bool KSSoundEngine::validateBufferId(int soundId) const
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    return soundId >= 0 && soundId < static_cast<int>(_buffers.size()) &&
           _buffers[static_cast<size_t>(soundId)].state == kBufferLoaded;
}

float KSSoundEngine::bufferDurationInSeconds(int soundId) const
{
    if (!validateBufferId(soundId))
    {
        return -1.0f;
    }
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    const BufferInfo& buffer = _buffers[static_cast<size_t>(soundId)];
    // The factor is 1 divided by the bytes per frame. 176,400 bytes of 16-bit stereo at 44,100 Hz
    // give 4 * 0.25 = 1 second. An unknown format gives 0, and a sound that isn't loaded gives -1.
    float factor = 0.0f;
    switch (buffer.format)
    {
    case AL_FORMAT_MONO8:
        factor = 1.0f;
        break;
    case AL_FORMAT_MONO16:
    case AL_FORMAT_STEREO8:
        factor = 0.5f;
        break;
    case AL_FORMAT_STEREO16:
        factor = 0.25f;
        break;
    default:
        break;
    }
    return buffer.frequencyInHertz > 0
               ? static_cast<float>(buffer.sizeInBytes) / static_cast<float>(buffer.frequencyInHertz) * factor
               : 0.0f;
}

ALsizei KSSoundEngine::bufferSizeInBytes(int soundId) const
{
    if (!validateBufferId(soundId))
    {
        return -1;
    }
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    return _buffers[static_cast<size_t>(soundId)].sizeInBytes;
}

ALsizei KSSoundEngine::bufferFrequencyInHertz(int soundId) const
{
    if (!validateBufferId(soundId))
    {
        return -1;
    }
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    return _buffers[static_cast<size_t>(soundId)].frequencyInHertz;
}

// While muted the listener's gain is 0, so the stored gain is returned, the one that will apply
// after unmuting.
float KSSoundEngine::masterGain() const
{
    if (mute_)
    {
        return _preMuteGain;
    }
    float gain = 0.0f;
    alGetListenerf(AL_GAIN, &gain);
    return gain;
}

void KSSoundEngine::setMasterGain(float gain)
{
    // A change made while muted, by a fade for instance, is only remembered and stays inaudible
    // until setMute(false) applies it.
    if (mute_)
    {
        _preMuteGain = gain;
        return;
    }
    alListenerf(AL_GAIN, gain);
}

void KSSoundEngine::setMute(bool mute)
{
    // Without this check a second mute would store the 0 of the first one as the gain to restore.
    if (mute == mute_)
    {
        return;
    }
    if (mute)
    {
        alGetListenerf(AL_GAIN, &_preMuteGain);
        alListenerf(AL_GAIN, 0.0f);
    }
    else
    {
        alListenerf(AL_GAIN, _preMuteGain);
    }
    mute_ = mute;
}

void KSSoundEngine::setEnabled(bool enabled)
{
    enabled_ = enabled;
    if (!enabled)
    {
        stopAllSounds();
    }
}

// KSSoundSource

KSSoundSource::KSSoundSource(ALuint sourceId, int sourceIndex,
                             const std::shared_ptr<KSSoundEngine>& soundEngine)
    : _sourceId(sourceId), _sourceIndex(sourceIndex), _engine(soundEngine)
{
}

// Gives the source back to its group. The engine is held weakly and may be gone already, in which
// case there is nothing left to unlock. The sound itself is not stopped.
KSSoundSource::~KSSoundSource()
{
    if (auto engine = _engine.lock())
    {
        engine->lockSource(_sourceIndex, false);
    }
}

// Binds a loaded sound to the source. An id that is not loaded is refused before anything is
// touched, so the current sound plays on; otherwise a playing source is stopped, as OpenAL demands
// before a change of buffer. _soundId changes only on success.
bool KSSoundSource::attach(int soundId)
{
    auto engine = _engine.lock();
    if (!engine || !engine->validateBufferId(soundId))
    {
        return false;
    }
    alGetError();
    ALint state = AL_INITIAL;
    alGetSourcei(_sourceId, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING)
    {
        alSourceStop(_sourceId);
    }
    ALuint buffer = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(engine->_mutexBufferLoad);
        buffer = engine->_buffers[static_cast<size_t>(soundId)].bufferId;
    }
    alSourcei(_sourceId, AL_BUFFER, static_cast<ALint>(buffer));
    keepError();
    if (lastError_ != AL_NO_ERROR)
    {
        return false;
    }
    engine->_sources[_sourceIndex].attachedBufferId = buffer;
    _soundId = soundId;
    return true;
}

void KSSoundSource::setSoundId(int soundId)
{
    attach(soundId);
}

// Gives -1 once the engine is gone, the same value as for a sound that isn't loaded.
float KSSoundSource::durationInSeconds() const
{
    auto engine = _engine.lock();
    return engine ? engine->bufferDurationInSeconds(_soundId) : -1.0f;
}

// Returns false when disabled or when OpenAL reports an error. On a paused source it continues; on
// a playing one it starts again from the beginning.
bool KSSoundSource::play()
{
    if (!enabled_)
    {
        return false;
    }
    alGetError();
    alSourcePlay(_sourceId);
    keepError();
    if (lastError_ != AL_NO_ERROR)
    {
        postBadContextWhenNoneIsCurrent();
        return false;
    }
    return true;
}

void KSSoundSource::pause()
{
    alGetError();
    alSourcePause(_sourceId);
    keepError();
}

void KSSoundSource::stop()
{
    alGetError();
    alSourceStop(_sourceId);
    keepError();
}

void KSSoundSource::rewind()
{
    alGetError();
    alSourceRewind(_sourceId);
    keepError();
}

float KSSoundSource::pitch() const
{
    float value = 0.0f;
    alGetError();
    alGetSourcef(_sourceId, AL_PITCH, &value);
    keepError();
    return value;
}

void KSSoundSource::setPitch(float pitch)
{
    alGetError();
    alSourcef(_sourceId, AL_PITCH, pitch);
    keepError();
}

float KSSoundSource::gain() const
{
    if (mute_)
    {
        return _preMuteGain;
    }
    float value = 0.0f;
    alGetError();
    alGetSourcef(_sourceId, AL_GAIN, &value);
    keepError();
    return value;
}

void KSSoundSource::setGain(float gain)
{
    if (mute_)
    {
        _preMuteGain = gain;
        return;
    }
    alGetError();
    alSourcef(_sourceId, AL_GAIN, gain);
    keepError();
}

float KSSoundSource::pan() const
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    alGetError();
    alGetSource3f(_sourceId, AL_POSITION, &x, &y, &z);
    keepError();
    return x;
}

// Pan is stored as the x coordinate of the source's position, which is why pan() reads it back
// from there. OpenAL places only mono sounds in space, so a stereo buffer is not moved by it.
void KSSoundSource::setPan(float pan)
{
    alGetError();
    alSource3f(_sourceId, AL_POSITION, pan, 0.0f, 0.0f);
    keepError();
}

bool KSSoundSource::looping() const
{
    ALint value = AL_FALSE;
    alGetError();
    alGetSourcei(_sourceId, AL_LOOPING, &value);
    keepError();
    return value == AL_TRUE;
}

void KSSoundSource::setLooping(bool looping)
{
    alGetError();
    alSourcei(_sourceId, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    keepError();
}

// A paused source counts as not playing.
bool KSSoundSource::isPlaying() const
{
    ALint state = AL_INITIAL;
    alGetError();
    alGetSourcei(_sourceId, AL_SOURCE_STATE, &state);
    keepError();
    return state == AL_PLAYING;
}

void KSSoundSource::setMute(bool mute)
{
    if (mute == mute_)
    {
        return;
    }
    if (mute)
    {
        // gain() has to run while mute_ is still false, or it would return the old stored value
        // instead of the source's real gain. That is why mute_ is set last.
        _preMuteGain = gain();
        alSourcef(_sourceId, AL_GAIN, 0.0f);
    }
    else
    {
        // Applies the latest gain: muted at 0.8 and set to 0.5 meanwhile, the source comes back at
        // 0.5.
        alSourcef(_sourceId, AL_GAIN, _preMuteGain);
    }
    mute_ = mute;
}

// Disabling stops the source and makes play() fail; enabling only allows play() again and starts
// nothing.
void KSSoundSource::setEnabled(bool enabled)
{
    enabled_ = enabled;
    if (!enabled)
    {
        stop();
    }
}
} // namespace kite
