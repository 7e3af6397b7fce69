// Extended audio files: open a sound file (MP3, WAV, OGG, FLAC, CAF) by URL, ask its format and length,
// and read it as 16-bit signed interleaved PCM, over libsndfile. Only that client format is offered:
// no sample-rate or channel conversion. Tests can script a file ("declares N frames, delivers M").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace oskit
{
using OSStatus = int32_t;
constexpr OSStatus noErr = 0;

// Failures of this layer; the engine only ever prints them.
constexpr OSStatus kExtAudioFileError_OpenFailed = -50001;
constexpr OSStatus kExtAudioFileError_InvalidProperty = -50002;
constexpr OSStatus kExtAudioFileError_InvalidPropertySize = -50003;
constexpr OSStatus kExtAudioFileError_InvalidDataFormat = -50004;
constexpr OSStatus kExtAudioFileError_ReadFailed = -50005;
constexpr OSStatus kExtAudioFileError_SeekFailed = -50006;
constexpr OSStatus kExtAudioFileError_InvalidFile = -50007;
constexpr OSStatus kExtAudioFileError_NoClientFormat = -50008;

using AudioFormatID = uint32_t;
constexpr AudioFormatID kAudioFormatLinearPCM = 1;
constexpr AudioFormatID kAudioFormatMPEGLayer3 = 2;
constexpr AudioFormatID kAudioFormatVorbis = 3;
constexpr AudioFormatID kAudioFormatFLAC = 4;
// Any other coded format libsndfile reads.
constexpr AudioFormatID kAudioFormatUnknownCoded = 5;

using AudioFormatFlags = uint32_t;
constexpr AudioFormatFlags kAudioFormatFlagIsSignedInteger = 1u << 0;
constexpr AudioFormatFlags kAudioFormatFlagIsPacked = 1u << 1;
constexpr AudioFormatFlags kAudioFormatFlagIsFloat = 1u << 2;
constexpr AudioFormatFlags kAudioFormatFlagIsBigEndian = 1u << 3;

struct AudioStreamBasicDescription
{
    double mSampleRate = 0;
    AudioFormatID mFormatID = 0;
    AudioFormatFlags mFormatFlags = 0;
    uint32_t mBytesPerPacket = 0;
    uint32_t mFramesPerPacket = 0;
    uint32_t mBytesPerFrame = 0;
    uint32_t mChannelsPerFrame = 0;
    uint32_t mBitsPerChannel = 0;
    uint32_t mReserved = 0;
};

struct AudioBuffer
{
    uint32_t mNumberChannels = 0;
    uint32_t mDataByteSize = 0;
    void* mData = nullptr;
};

// One interleaved buffer is all this layer reads into.
struct AudioBufferList
{
    uint32_t mNumberBuffers = 0;
    AudioBuffer mBuffers[1];
};

// A file URL made from a path read as UTF-8.
struct AudioFileURL;
using AudioFileURLRef = AudioFileURL*;
// Null for a null or empty path, or one that is not valid UTF-8.
AudioFileURLRef AudioFileURLCreateWithPath(const char* utf8Path);
void AudioFileURLRelease(AudioFileURLRef url);
// The path the URL was made from (this layer's own readers open it).
const std::string& AudioFileURLPath(AudioFileURLRef url);

struct ExtAudioFileObject;
using ExtAudioFileRef = ExtAudioFileObject*;

using ExtAudioFilePropertyID = uint32_t;
// AudioStreamBasicDescription of the file's own data (read only).
constexpr ExtAudioFilePropertyID kExtAudioFileProperty_FileDataFormat = 1;
// AudioStreamBasicDescription the reads deliver: 16-bit signed packed interleaved PCM at the file's
// rate and channel count is the only one accepted.
constexpr ExtAudioFilePropertyID kExtAudioFileProperty_ClientDataFormat = 2;
// int64_t: the length the file declares, in frames (read only).
constexpr ExtAudioFilePropertyID kExtAudioFileProperty_FileLengthFrames = 3;

OSStatus ExtAudioFileOpenURL(AudioFileURLRef url, ExtAudioFileRef* outFile);
OSStatus ExtAudioFileGetProperty(ExtAudioFileRef file, ExtAudioFilePropertyID property, uint32_t* ioSize,
                                 void* outData);
OSStatus ExtAudioFileSetProperty(ExtAudioFileRef file, ExtAudioFilePropertyID property, uint32_t size,
                                 const void* data);
// Reads up to *ioNumberFrames frames (bounded by the buffer's byte size) at the read position;
// *ioNumberFrames becomes the frames delivered, 0 at the end of the file.
OSStatus ExtAudioFileRead(ExtAudioFileRef file, uint32_t* ioNumberFrames, AudioBufferList* ioData);
// Moves the read position; the end of the file itself is a valid position, beyond it is not.
OSStatus ExtAudioFileSeek(ExtAudioFileRef file, int64_t frameOffset);
OSStatus ExtAudioFileDispose(ExtAudioFileRef file);

// Reads from the read position to the end of the stream in steps, appending the frames (client format) to
// `pcm`, never beyond `maxBytes` of them: the length the file declares sizes nothing, so a damaged header
// that states billions of frames costs no more than what really decodes. *truncated (when given) tells
// whether frames were left past the cap. A read error ends the reading with that status; what was read
// before it stays in `pcm`.
OSStatus ExtAudioFileReadToEnd(ExtAudioFileRef file, uint64_t maxBytes, std::vector<char>& pcm,
                               bool* truncated = nullptr);

// Packed signed 16-bit linear PCM at the given rate and channel count: the client format both audio
// stacks read their files in.
AudioStreamBasicDescription PCM16ClientFormat(double sampleRate, uint32_t channels);

// A scripted file for tests: what the file declares and what reads really give can differ.
struct ExtAudioFileScript
{
    double sampleRate = 44100;
    uint32_t channels = 1;
    int64_t declaredFrames = 0;
    int64_t deliveredFrames = 0;
    // The value of one sample; silence when empty.
    std::function<int16_t(int64_t frame, uint32_t channel)> sample;
    // Runs on the reading thread before every read (lets a test hold a decode at a known point).
    std::function<void()> beforeRead;
    // Opening fails with this status when it is not noErr.
    OSStatus openStatus = noErr;
};

// Opening `path` opens the script instead (the path need not exist). Any thread.
void ExtAudioFileSetScript(const std::string& path, ExtAudioFileScript script);
void ExtAudioFileClearScripts();
// How many times `path` was opened successfully, real or scripted.
int ExtAudioFileOpenCount(const std::string& path);
} // namespace oskit
