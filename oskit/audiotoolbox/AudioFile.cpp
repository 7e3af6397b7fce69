// Stored-form audio files over libsndfile's raw reads.
#include "oskit/audiotoolbox/AudioFile.h"
#include "oskit/audiotoolbox/PropertyValue.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace oskit
{
// Opens a sound file with libsndfile, describes how its samples are stored and hands those bytes
// out unconverted. Opening works out the stored format and the data length once and keeps both in
// the handle; property queries answer from them, and reads use the frame size to turn a byte
// position into the frame position a seek needs. A format without a fixed frame size still opens,
// but its length is 0 and reads fail. The caller owns the handle and must close it exactly once.
struct AudioFileObject
{
    SNDFILE* sndfile = nullptr;
    AudioStreamBasicDescription format;
    uint64_t dataBytes = 0;
};

namespace
{
// The stored form of libsndfile's format word; frames of a coded format have no fixed size.
AudioStreamBasicDescription storedFormat(const SF_INFO& info)
{
    AudioStreamBasicDescription format;
    format.mSampleRate = info.samplerate;
    format.mChannelsPerFrame = static_cast<uint32_t>(info.channels);
    format.mFramesPerPacket = 1;
    uint32_t bits = 0;
    AudioFormatFlags flags = kAudioFormatFlagIsPacked;
    format.mFormatID = kAudioFormatLinearPCM;
    switch (info.format & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_PCM_U8:
        bits = 8;
        break;
    case SF_FORMAT_PCM_S8:
        bits = 8;
        flags |= kAudioFormatFlagIsSignedInteger;
        break;
    case SF_FORMAT_PCM_16:
        bits = 16;
        flags |= kAudioFormatFlagIsSignedInteger;
        break;
    case SF_FORMAT_PCM_24:
        bits = 24;
        flags |= kAudioFormatFlagIsSignedInteger;
        break;
    case SF_FORMAT_PCM_32:
        bits = 32;
        flags |= kAudioFormatFlagIsSignedInteger;
        break;
    case SF_FORMAT_FLOAT:
        bits = 32;
        flags |= kAudioFormatFlagIsFloat;
        break;
    case SF_FORMAT_DOUBLE:
        bits = 64;
        flags |= kAudioFormatFlagIsFloat;
        break;
    case SF_FORMAT_ULAW:
        format.mFormatID = kAudioFormatULaw;
        bits = 8;
        break;
    case SF_FORMAT_ALAW:
        format.mFormatID = kAudioFormatALaw;
        bits = 8;
        break;
    // The width stays 0 here, so the frame size below also becomes 0; reads take that as the sign
    // that the data cannot be addressed by byte.
    default:
        format.mFormatID = kAudioFormatUnknownCoded;
        flags = 0;
        break;
    }
    const int endian = info.format & SF_FORMAT_ENDMASK;
    const int container = info.format & SF_FORMAT_TYPEMASK;
    // SF_ENDIAN_FILE means the container's own default order, which is big-endian for AIFF.
    const bool bigEndian =
        endian == SF_ENDIAN_BIG || (endian == SF_ENDIAN_FILE && container == SF_FORMAT_AIFF);
    // One-byte samples have no byte order, so 8-bit data never carries the flag.
    if (bigEndian && bits > 8 && format.mFormatID == kAudioFormatLinearPCM)
    {
        flags |= kAudioFormatFlagIsBigEndian;
    }
    format.mFormatFlags = flags;
    format.mBitsPerChannel = bits;
    // 16-bit stereo gives 16 / 8 * 2 = 4 bytes a frame.
    format.mBytesPerFrame = bits / 8 * format.mChannelsPerFrame;
    format.mBytesPerPacket = format.mBytesPerFrame;
    return format;
}
} // namespace

OSStatus AudioFileOpenURL(AudioFileURLRef url, AudioFilePermissions permissions, AudioFileTypeID,
                          AudioFileID* outFile)
{
    if (outFile == nullptr)
    {
        return kAudioFileUnspecifiedError;
    }
    *outFile = nullptr;
    if (url == nullptr || permissions != kAudioFileReadPermission)
    {
        return kAudioFileUnspecifiedError;
    }
    SF_INFO info;
    // libsndfile wants the format field zeroed before a file is opened for reading.
    std::memset(&info, 0, sizeof(info));
    SNDFILE* sndfile = sf_open(AudioFileURLPath(url).c_str(), SFM_READ, &info);
    if (sndfile == nullptr)
    {
        return kAudioFileInvalidFileError;
    }
    auto file = std::make_unique<AudioFileObject>();
    file->sndfile = sndfile;
    file->format = storedFormat(info);
    // Widened to 64 bits before multiplying: 44100 frames of 4 bytes make 176400. Coded formats
    // and empty files get 0.
    file->dataBytes = file->format.mBytesPerFrame > 0 && info.frames > 0
                          ? static_cast<uint64_t>(info.frames) * file->format.mBytesPerFrame
                          : 0;
    *outFile = file.release();
    return noErr;
}

OSStatus AudioFileGetProperty(AudioFileID file, AudioFilePropertyID property, uint32_t* ioDataSize,
                              void* outData)
{
    if (file == nullptr)
    {
        return kAudioFileInvalidFileError;
    }
    if (ioDataSize == nullptr || outData == nullptr)
    {
        return kAudioFileBadPropertySizeError;
    }
    switch (property)
    {
    case kAudioFilePropertyDataFormat:
        return detail::copyPropertyValue<AudioStreamBasicDescription>(file->format, ioDataSize, outData,
                                                                      kAudioFileBadPropertySizeError);
    case kAudioFilePropertyAudioDataByteCount:
        return detail::copyPropertyValue<uint64_t>(file->dataBytes, ioDataSize, outData,
                                                   kAudioFileBadPropertySizeError);
    default:
        return kAudioFileUnsupportedPropertyError;
    }
}

OSStatus AudioFileReadBytes(AudioFileID file, bool, int64_t startingByte, uint32_t* ioNumBytes,
                            void* outBuffer)
{
    if (file == nullptr)
    {
        return kAudioFileInvalidFileError;
    }
    if (ioNumBytes == nullptr || outBuffer == nullptr)
    {
        return kAudioFileUnspecifiedError;
    }
    const uint32_t frameBytes = file->format.mBytesPerFrame;
    // Only whole frames of uncoded data can be found by their byte position.
    if (frameBytes == 0 || startingByte < 0 || startingByte % frameBytes != 0)
    {
        *ioNumBytes = 0;
        return kAudioFilePositionError;
    }
    // The exact end counts as past the data, and a length of 0 ends every read here.
    if (static_cast<uint64_t>(startingByte) >= file->dataBytes)
    {
        *ioNumBytes = 0;
        return kAudioFileEndOfFileError;
    }
    // libsndfile seeks in frames, so byte 400 of 4-byte frames is frame 100. Seeking on each call
    // makes reads independent of where the last one stopped.
    if (sf_seek(file->sndfile, startingByte / frameBytes, SEEK_SET) < 0)
    {
        *ioNumBytes = 0;
        return kAudioFilePositionError;
    }
    const uint64_t left = file->dataBytes - static_cast<uint64_t>(startingByte);
    // Raw reads must cover whole frames, so the count is cut to what is left and rounded down: 10
    // bytes asked with 4-byte frames reads 8. A request smaller than one frame succeeds with 0
    // bytes.
    const sf_count_t wanted =
        static_cast<sf_count_t>(std::min<uint64_t>(*ioNumBytes, left) / frameBytes * frameBytes);
    const sf_count_t read = sf_read_raw(file->sndfile, outBuffer, wanted);
    if (read < 0)
    {
        *ioNumBytes = 0;
        return kAudioFileUnspecifiedError;
    }
    *ioNumBytes = static_cast<uint32_t>(read);
    return noErr;
}

OSStatus AudioFileClose(AudioFileID file)
{
    if (file == nullptr)
    {
        return kAudioFileInvalidFileError;
    }
    sf_close(file->sndfile);
    delete file;
    return noErr;
}
} // namespace oskit
