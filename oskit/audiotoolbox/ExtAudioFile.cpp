// Extended audio files over libsndfile, and the scripted files of the tests.
#include "oskit/audiotoolbox/ExtAudioFile.h"
#include "oskit/audiotoolbox/PropertyValue.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

namespace oskit
{
// Reads sound files as interleaved 16-bit PCM, either through libsndfile or from a script
// registered for the path, which replaces the file on disk. A caller makes a URL, opens it, sets
// the client format, then reads or seeks, and finally disposes of the file; a read before the
// client format is set is refused. Opening picks the source, and reading and seeking branch on
// that choice. The script table and the open counts are shared by all callers under one mutex,
// while an open file has no lock of its own.
struct AudioFileURL
{
    std::string path;
};

struct ExtAudioFileObject
{
    // Exactly one of the two is set.
    SNDFILE* sndfile = nullptr;
    // Shared ownership keeps the script alive for this file even after the table entry is replaced
    // or cleared.
    std::shared_ptr<const ExtAudioFileScript> script;

    AudioStreamBasicDescription fileFormat;
    // The length reported to callers. For a scripted file it may differ from the number of frames
    // that reads really deliver.
    int64_t declaredFrames = 0;
    int64_t position = 0; // scripted files only; libsndfile keeps its own
    // A flag is enough, because only one client format is accepted for a given file and it follows
    // from the file format.
    bool hasClientFormat = false;
};

namespace
{
// Guards both maps below.
std::mutex s_scriptsMutex;
std::map<std::string, std::shared_ptr<const ExtAudioFileScript>> s_scripts;
std::map<std::string, int> s_openCounts;

bool isValidUtf8(const char* text)
{
    // Bytes are taken as unsigned so that the mask and range comparisons work for values of 0x80
    // and above.
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0)
    {
        int extra = 0;
        uint32_t value = 0;
        if (*p < 0x80)
        {
            ++p;
            continue;
        }
        if ((*p & 0xE0) == 0xC0)
        {
            extra = 1;
            value = *p & 0x1F;
        }
        else if ((*p & 0xF0) == 0xE0)
        {
            extra = 2;
            value = *p & 0x0F;
        }
        else if ((*p & 0xF8) == 0xF0)
        {
            extra = 3;
            value = *p & 0x07;
        }
        else
        {
            // A continuation byte in lead position, such as 0x80, ends up here, as do 0xF8 and
            // above.
            return false;
        }
        ++p;
        for (int i = 0; i < extra; ++i, ++p)
        {
            // The terminating zero fails this test too, so a sequence cut short at the end of the
            // text never reads past it.
            if ((*p & 0xC0) != 0x80)
            {
                return false;
            }
            // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 130 and ends as
            // 8364, which is 0x20AC.
            value = (value << 6) | (*p & 0x3F);
        }
        // Smallest value that needs each sequence length, indexed by the number of continuation
        // bytes. Anything lower is an overlong form: C0 80 decodes to 0, below 0x80, and is
        // refused. Surrogates and values above 0x10FFFF are refused as well.
        static const uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (value < kSmallest[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        {
            return false;
        }
    }
    return true;
}

AudioFormatID formatIdOf(int sndfileFormat)
{
    // FLAC keeps PCM subtypes; the container says what it is.
    if ((sndfileFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
    {
        return kAudioFormatFLAC;
    }
    switch (sndfileFormat & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return kAudioFormatLinearPCM;
    case SF_FORMAT_MPEG_LAYER_III:
        return kAudioFormatMPEGLayer3;
    case SF_FORMAT_VORBIS:
        return kAudioFormatVorbis;
    default:
        break;
    }
    return kAudioFormatUnknownCoded;
}

AudioStreamBasicDescription describe(double sampleRate, uint32_t channels, AudioFormatID formatId)
{
    AudioStreamBasicDescription format;
    format.mSampleRate = sampleRate;
    format.mFormatID = formatId;
    format.mChannelsPerFrame = channels;
    format.mFramesPerPacket = 1;
    // Linear PCM is described as 16-bit whatever width the file stores, since that is the form
    // reads deliver. A 24-bit stereo file therefore shows 4 bytes a frame. For coded formats the
    // width and frame size are not filled in.
    if (formatId == kAudioFormatLinearPCM)
    {
        format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
        format.mBitsPerChannel = 16;
        format.mBytesPerFrame = 2 * channels;
        format.mBytesPerPacket = format.mBytesPerFrame;
    }
    return format;
}

// The one client format reads can deliver for this file.
bool isAcceptedClientFormat(const AudioStreamBasicDescription& client,
                            const AudioStreamBasicDescription& file)
{
    // These flags must both be present, and float and big-endian must be absent. There is no
    // resampling or channel mixing in the read path, so rate and channel count must equal the
    // file's.
    const AudioFormatFlags required = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    return client.mFormatID == kAudioFormatLinearPCM && (client.mFormatFlags & required) == required &&
           (client.mFormatFlags & (kAudioFormatFlagIsFloat | kAudioFormatFlagIsBigEndian)) == 0 &&
           client.mBitsPerChannel == 16 && client.mChannelsPerFrame == file.mChannelsPerFrame &&
           client.mBytesPerFrame == 2 * file.mChannelsPerFrame && client.mFramesPerPacket == 1 &&
           client.mBytesPerPacket == client.mBytesPerFrame && client.mSampleRate == file.mSampleRate;
}
} // namespace

AudioFileURLRef AudioFileURLCreateWithPath(const char* utf8Path)
{
    if (utf8Path == nullptr || utf8Path[0] == '\0' || !isValidUtf8(utf8Path))
    {
        return nullptr;
    }
    // The caller owns the result and gives it back through AudioFileURLRelease.
    return new AudioFileURL{utf8Path};
}

void AudioFileURLRelease(AudioFileURLRef url)
{
    delete url;
}

const std::string& AudioFileURLPath(AudioFileURLRef url)
{
    // The URL must not be null, and the reference lasts only as long as the URL does.
    return url->path;
}

OSStatus ExtAudioFileOpenURL(AudioFileURLRef url, ExtAudioFileRef* outFile)
{
    if (outFile == nullptr)
    {
        return kExtAudioFileError_InvalidFile;
    }
    *outFile = nullptr;
    if (url == nullptr)
    {
        return kExtAudioFileError_OpenFailed;
    }

    std::shared_ptr<const ExtAudioFileScript> script;
    {
        // The lock covers only the lookup; the copied pointer stays valid afterwards, and opening
        // a file on disk does not hold up other callers.
        std::lock_guard<std::mutex> lock(s_scriptsMutex);
        auto found = s_scripts.find(url->path);
        if (found != s_scripts.end())
        {
            script = found->second;
        }
    }

    auto file = std::make_unique<ExtAudioFileObject>();
    if (script)
    {
        // A script can make the open fail with a status of its own; such an attempt is not
        // counted.
        if (script->openStatus != noErr)
        {
            return script->openStatus;
        }
        file->script = script;
        file->declaredFrames = script->declaredFrames;
        file->fileFormat = describe(script->sampleRate, script->channels, kAudioFormatLinearPCM);
    }
    else
    {
        SF_INFO info;
        std::memset(&info, 0, sizeof(info));
        file->sndfile = sf_open(url->path.c_str(), SFM_READ, &info);
        if (file->sndfile == nullptr)
        {
            return kExtAudioFileError_OpenFailed;
        }
        file->declaredFrames = info.frames;
        file->fileFormat =
            describe(info.samplerate, static_cast<uint32_t>(info.channels), formatIdOf(info.format));
    }
    {
        // Reached only after a successful open, so failed attempts leave the count alone.
        std::lock_guard<std::mutex> lock(s_scriptsMutex);
        ++s_openCounts[url->path];
    }
    *outFile = file.release();
    return noErr;
}

OSStatus ExtAudioFileGetProperty(ExtAudioFileRef file, ExtAudioFilePropertyID property, uint32_t* ioSize,
                                 void* outData)
{
    if (file == nullptr)
    {
        return kExtAudioFileError_InvalidFile;
    }
    if (ioSize == nullptr || outData == nullptr)
    {
        return kExtAudioFileError_InvalidPropertySize;
    }
    switch (property)
    {
    case kExtAudioFileProperty_FileDataFormat:
        return detail::copyPropertyValue<AudioStreamBasicDescription>(file->fileFormat, ioSize, outData,
                                                                      kExtAudioFileError_InvalidPropertySize);
    case kExtAudioFileProperty_FileLengthFrames:
        return detail::copyPropertyValue<int64_t>(file->declaredFrames, ioSize, outData,
                                                  kExtAudioFileError_InvalidPropertySize);
    default:
        return kExtAudioFileError_InvalidProperty;
    }
}

OSStatus ExtAudioFileSetProperty(ExtAudioFileRef file, ExtAudioFilePropertyID property, uint32_t size,
                                 const void* data)
{
    if (file == nullptr)
    {
        return kExtAudioFileError_InvalidFile;
    }
    if (property != kExtAudioFileProperty_ClientDataFormat)
    {
        return kExtAudioFileError_InvalidProperty;
    }
    if (data == nullptr || size != sizeof(AudioStreamBasicDescription))
    {
        return kExtAudioFileError_InvalidPropertySize;
    }
    AudioStreamBasicDescription client;
    // Copied out because the caller's untyped pointer need not be aligned for the struct.
    std::memcpy(&client, data, sizeof(client));
    // A refused format leaves an earlier accepted one in force.
    if (!isAcceptedClientFormat(client, file->fileFormat))
    {
        return kExtAudioFileError_InvalidDataFormat;
    }
    file->hasClientFormat = true;
    return noErr;
}

OSStatus ExtAudioFileRead(ExtAudioFileRef file, uint32_t* ioNumberFrames, AudioBufferList* ioData)
{
    if (file == nullptr)
    {
        return kExtAudioFileError_InvalidFile;
    }
    if (ioNumberFrames == nullptr || ioData == nullptr || ioData->mNumberBuffers != 1 ||
        ioData->mBuffers[0].mData == nullptr)
    {
        return kExtAudioFileError_ReadFailed;
    }
    if (!file->hasClientFormat)
    {
        return kExtAudioFileError_NoClientFormat;
    }
    const uint32_t channels = file->fileFormat.mChannelsPerFrame;
    const uint32_t bytesPerFrame = 2 * channels;
    // The buffer size limits the read as well as the requested count: 4096 bytes of stereo hold
    // 1024 frames.
    const uint32_t capacity = ioData->mBuffers[0].mDataByteSize / bytesPerFrame;
    const uint32_t wanted = std::min(*ioNumberFrames, capacity);
    auto* out = static_cast<int16_t*>(ioData->mBuffers[0].mData);

    int64_t delivered = 0;
    if (file->script)
    {
        const ExtAudioFileScript& script = *file->script;
        // Called on every scripted read, even at the end of the data, and without the script mutex
        // held, so the callback may use the script functions.
        if (script.beforeRead)
        {
            script.beforeRead();
        }
        // With 100 frames to deliver and the position at 90, a request for 64 gets 10. A seek may
        // have gone beyond the delivered frames; the negative remainder then becomes 0.
        delivered = std::clamp<int64_t>(script.deliveredFrames - file->position, 0, wanted);
        for (int64_t f = 0; f < delivered; ++f)
        {
            for (uint32_t c = 0; c < channels; ++c)
            {
                // A script without a sample function delivers silence.
                out[f * channels + c] = script.sample ? script.sample(file->position + f, c) : 0;
            }
        }
        file->position += delivered;
    }
    else
    {
        // libsndfile converts the stored samples to 16-bit here and counts in frames, not single
        // samples.
        delivered = sf_readf_short(file->sndfile, out, wanted);
        if (delivered < 0)
        {
            *ioNumberFrames = 0;
            return kExtAudioFileError_ReadFailed;
        }
    }
    *ioNumberFrames = static_cast<uint32_t>(delivered);
    // The size field changes from capacity to bytes delivered, so a caller reusing the list must
    // restore it before the next read. At the end of the data both counts are 0 and the status is
    // still noErr.
    ioData->mBuffers[0].mDataByteSize = static_cast<uint32_t>(delivered) * bytesPerFrame;
    return noErr;
}

OSStatus ExtAudioFileSeek(ExtAudioFileRef file, int64_t frameOffset)
{
    if (file == nullptr)
    {
        return kExtAudioFileError_InvalidFile;
    }
    if (frameOffset < 0)
    {
        return kExtAudioFileError_SeekFailed;
    }
    if (file->script)
    {
        // The larger of the two lengths is the limit, so a seek to the declared end works even
        // when fewer frames are delivered; reads from there return nothing.
        if (frameOffset > std::max(file->script->deliveredFrames, file->script->declaredFrames))
        {
            return kExtAudioFileError_SeekFailed;
        }
        file->position = frameOffset;
        return noErr;
    }
    // Landing on any frame other than the requested one counts as failure.
    return sf_seek(file->sndfile, frameOffset, SEEK_SET) == frameOffset ? noErr
                                                                        : kExtAudioFileError_SeekFailed;
}

OSStatus ExtAudioFileDispose(ExtAudioFileRef file)
{
    if (file == nullptr)
    {
        return kExtAudioFileError_InvalidFile;
    }
    // Scripted files have no libsndfile handle; deleting the object drops their share of the
    // script.
    if (file->sndfile != nullptr)
    {
        sf_close(file->sndfile);
    }
    delete file;
    return noErr;
}

AudioStreamBasicDescription PCM16ClientFormat(double sampleRate, uint32_t channels)
{
    // Builds exactly the layout that isAcceptedClientFormat demands, provided the rate and channel
    // count are those of the file.
    AudioStreamBasicDescription format{};
    format.mSampleRate = sampleRate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    format.mBytesPerPacket = 2 * channels;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = 2 * channels;
    format.mChannelsPerFrame = channels;
    format.mBitsPerChannel = 16;
    return format;
}

OSStatus ExtAudioFileReadToEnd(ExtAudioFileRef file, uint64_t maxBytes, std::vector<char>& pcm,
                               bool* truncated)
{
    // Frames a step reads at most.
    constexpr uint32_t kStepFrames = 16384;
    if (truncated != nullptr)
    {
        *truncated = false;
    }
    if (file == nullptr)
    {
        return kExtAudioFileError_InvalidFile;
    }
    // The client format must already be set, or the first read fails. Reading starts at the
    // current position and appends to pcm, whose earlier contents stay.
    const uint32_t channels = file->fileFormat.mChannelsPerFrame;
    const uint32_t bytesPerFrame = 2 * channels;
    // Guards the division below against a file with no channels.
    if (bytesPerFrame == 0)
    {
        return kExtAudioFileError_InvalidDataFormat;
    }
    // Rounded down so that only whole frames are kept: a limit of 10 bytes in stereo allows 2
    // frames, or 8 bytes.
    const uint64_t maxFrames = maxBytes / bytesPerFrame;
    std::vector<char> step(static_cast<size_t>(kStepFrames) * bytesPerFrame);
    uint64_t frames = 0;
    for (;;)
    {
        // Rebuilt on each pass because a read overwrites the buffer's size with what it delivered.
        AudioBufferList list;
        list.mNumberBuffers = 1;
        list.mBuffers[0].mNumberChannels = channels;
        list.mBuffers[0].mDataByteSize = static_cast<uint32_t>(step.size());
        list.mBuffers[0].mData = step.data();
        uint32_t got = kStepFrames;
        if (const OSStatus status = ExtAudioFileRead(file, &got, &list); status != noErr)
        {
            // Frames appended by earlier steps remain in pcm.
            return status;
        }
        if (got == 0)
        {
            return noErr;
        }
        // The frames kept never exceed the limit, so the subtraction cannot wrap. With a limit of
        // 20000, the first full step keeps 16384 and the second 3616.
        const uint64_t kept = std::min<uint64_t>(got, maxFrames - frames);
        pcm.insert(pcm.end(), step.data(), step.data() + kept * bytesPerFrame);
        frames += kept;
        // Truncation is reported only when a frame was really dropped. Data that exactly fills the
        // limit goes round once more, gets 0 frames and ends normally. After a truncated read the
        // file position lies beyond the last kept frame.
        if (kept < got)
        {
            if (truncated != nullptr)
            {
                *truncated = true;
            }
            return noErr;
        }
    }
}

void ExtAudioFileSetScript(const std::string& path, ExtAudioFileScript script)
{
    std::lock_guard<std::mutex> lock(s_scriptsMutex);
    // Replaces an earlier script for the same path; files already open keep the one they started
    // with.
    s_scripts[path] = std::make_shared<const ExtAudioFileScript>(std::move(script));
}

void ExtAudioFileClearScripts()
{
    std::lock_guard<std::mutex> lock(s_scriptsMutex);
    s_scripts.clear();
    s_openCounts.clear();
}

int ExtAudioFileOpenCount(const std::string& path)
{
    std::lock_guard<std::mutex> lock(s_scriptsMutex);
    auto found = s_openCounts.find(path);
    // Counts successful opens since the last clear, not files still open: disposing of a file does
    // not lower it.
    return found == s_openCounts.end() ? 0 : found->second;
}
} // namespace oskit
