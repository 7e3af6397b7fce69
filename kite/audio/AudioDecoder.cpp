// kite::experimental::AudioDecoder over the platform's extended audio files.
#include "kite/audio/AudioDecoder.h"

#include "kite/audio/AudioLog.h"

#include <algorithm>
#include <cstring>

namespace kite::experimental
{
using namespace oskit;

// Turns a sound file into 16-bit PCM by driving one extended-audio-file handle. open() must
// succeed before the reads and seek() do any work: it fixes the output format and stores the frame
// size that later byte arithmetic depends on. read() and readExactFrames() advance the handle's
// own read position, readToEnd() drains what is left, and seek() moves it. Closing, explicitly or
// through the destructor, disposes the handle and brings the object back to its unopened state.
AudioDecoder::AudioDecoder() = default;

AudioDecoder::~AudioDecoder()
{
    close();
}

bool AudioDecoder::open(const char* path)
{
    if (path == nullptr || std::strlen(path) == 0)
    {
        audioPrint(
            "E/AudioDecoder (57): (path == nullptr || strlen(path) == 0) failed, message: Invalid path!");
        return false;
    }
    AudioFileURLRef fileURL = AudioFileURLCreateWithPath(path);
    if (fileURL == nullptr)
    {
        audioPrint(
            "E/AudioDecoder (62): (fileURL == nullptr) failed, message: Converting path to CFURLRef failed!");
        return false;
    }

    bool opened = false;
    // Runs once; `break` serves as a jump to the shared exit below, so that each failure releases
    // the URL and closes a half-opened file.
    do
    {
        OSStatus status = ExtAudioFileOpenURL(fileURL, &_file);
        if (status != noErr)
        {
            audioPrint("E/AudioDecoder (65): (status != noErr) failed, message: ExtAudioFileOpenURL FAILED, "
                       "Error = %d\n",
                       static_cast<int>(status));
            break;
        }

        AudioStreamBasicDescription fileFormat;
        uint32_t size = sizeof(fileFormat);
        status = ExtAudioFileGetProperty(_file, kExtAudioFileProperty_FileDataFormat, &size, &fileFormat);
        if (status != noErr)
        {
            audioPrint("E/AudioDecoder (72): (status != noErr) failed, message: "
                       "ExtAudioFileGetProperty(kExtAudioFileProperty_FileDataFormat) FAILED, Error = %d\n",
                       static_cast<int>(status));
            break;
        }
        if (fileFormat.mChannelsPerFrame > 2)
        {
            audioPrint("E/AudioDecoder (73): (fileFormat.mChannelsPerFrame > 2) failed, message: Unsupported "
                       "Format, channel count is greater than stereo!");
            break;
        }

        // Rate and channel count are taken over from the file, so the conversion changes the
        // sample type but neither resamples nor mixes. One 16-bit stereo frame is 4 bytes, a mono
        // frame 2.
        _clientFormat = PCM16ClientFormat(fileFormat.mSampleRate, fileFormat.mChannelsPerFrame);

        _sampleRate = static_cast<uint32_t>(_clientFormat.mSampleRate);
        _channelCount = _clientFormat.mChannelsPerFrame;
        _bytesPerFrame = _clientFormat.mBytesPerFrame;

        // Has to come before the first read: the platform converts to this format as it delivers
        // frames.
        status = ExtAudioFileSetProperty(_file, kExtAudioFileProperty_ClientDataFormat, sizeof(_clientFormat),
                                         &_clientFormat);
        if (status != noErr)
        {
            audioPrint(
                "E/AudioDecoder (92): (status != noErr) failed, message: ExtAudioFileSetProperty FAILED, "
                "Error = %d\n",
                static_cast<int>(status));
            break;
        }

        int64_t totalFrames = 0;
        size = sizeof(totalFrames);
        status = ExtAudioFileGetProperty(_file, kExtAudioFileProperty_FileLengthFrames, &size, &totalFrames);
        if (status != noErr)
        {
            audioPrint("E/AudioDecoder (98): (status != noErr) failed, message: "
                       "ExtAudioFileGetProperty(kExtAudioFileProperty_FileLengthFrames) FAILED, Error = %d\n",
                       static_cast<int>(status));
            break;
        }
        if (totalFrames <= 0)
        {
            audioPrint("E/AudioDecoder (99): (totalFrames <= 0) failed, message: Total frames is 0, it's an "
                       "invalid audio file: %s\n",
                       path);
            break;
        }
        // Frame counts are 32-bit here; a longer file is read as far as they reach.
        _totalFrames = static_cast<uint32_t>(std::min<int64_t>(totalFrames, INVALID_FRAME_INDEX - 1));
        _opened = true;
        opened = true;
    } while (false);

    AudioFileURLRelease(fileURL);
    if (!opened)
    {
        closeFile();
    }
    return opened;
}

// A single platform read, which may deliver fewer frames than asked. The buffer must hold
// framesToRead * _bytesPerFrame bytes: 2205 stereo frames need 8820.
uint32_t AudioDecoder::read(uint32_t framesToRead, char* pcmBuf)
{
    if (!isOpened())
    {
        audioPrint("E/AudioDecoder (136): (!isOpened()) failed, message: decoder isn't openned");
        return 0;
    }
    if (framesToRead == 0)
    {
        audioPrint("E/AudioDecoder (138): (framesToRead == 0) failed, message: frameToRead is 0");
        return 0;
    }
    if (framesToRead == INVALID_FRAME_INDEX)
    {
        audioPrint(
            "E/AudioDecoder (137): (framesToRead == INVALID_FRAME_INDEX) failed, message: frameToRead is "
            "INVALID_FRAME_INDEX");
        return 0;
    }
    if (pcmBuf == nullptr)
    {
        audioPrint("E/AudioDecoder (139): (pcmBuf == nullptr) failed, message: pcmBuf is nullptr");
        return 0;
    }

    AudioBufferList bufferList;
    bufferList.mNumberBuffers = 1;
    bufferList.mBuffers[0].mNumberChannels = _clientFormat.mChannelsPerFrame;
    bufferList.mBuffers[0].mDataByteSize = framesToRead * _bytesPerFrame;
    bufferList.mBuffers[0].mData = pcmBuf;

    // In and out: the request goes in, the delivered count comes back.
    uint32_t frames = framesToRead;
    if (ExtAudioFileRead(_file, &frames, &bufferList) != noErr)
    {
        // An error looks like the end of the file to the caller, so readExactFrames() stops on
        // either.
        return 0;
    }
    return frames;
}

// Repeats read() for the part still missing. With 2205 stereo frames wanted and 2000 delivered
// first, the second call asks for 205 at byte 8000; if that gives 0, the last 820 bytes are zeroed
// and 2000 is returned.
uint32_t AudioDecoder::readExactFrames(uint32_t framesToRead, char* pcmBuf)
{
    uint32_t framesRead = 0;
    while (framesRead < framesToRead)
    {
        const uint32_t got =
            read(framesToRead - framesRead, pcmBuf + static_cast<size_t>(framesRead) * _bytesPerFrame);
        // Without this exit a file that ends early would keep the loop spinning for ever.
        if (got == 0)
        {
            break;
        }
        framesRead += got;
    }
    // read() turns a null buffer away with 0 frames, so a null pointer can get this far and must
    // not be filled.
    if (framesRead < framesToRead && pcmBuf != nullptr)
    {
        std::memset(pcmBuf + static_cast<size_t>(framesRead) * _bytesPerFrame, 0,
                    static_cast<size_t>(framesToRead - framesRead) * _bytesPerFrame);
    }
    return framesRead;
}

bool AudioDecoder::readToEnd(uint64_t maxBytes, std::vector<char>& pcm, bool* truncated)
{
    if (!isOpened())
    {
        audioPrint("E/AudioDecoder: (!isOpened()) failed, message: decoder isn't openned");
        return false;
    }
    return ExtAudioFileReadToEnd(_file, maxBytes, pcm, truncated) == noErr;
}

// The offset counts frames, not bytes, and is not compared with _totalFrames; the platform's
// status decides.
bool AudioDecoder::seek(uint32_t frameOffset)
{
    if (!isOpened())
    {
        audioPrint("E/AudioDecoder (179): (!isOpened()) failed, message: decoder isn't openned");
        return false;
    }
    if (frameOffset == INVALID_FRAME_INDEX)
    {
        audioPrint(
            "E/AudioDecoder (180): (frameOffset == INVALID_FRAME_INDEX) failed, message: frameIndex is "
            "INVALID_FRAME_INDEX");
        return false;
    }
    return ExtAudioFileSeek(_file, frameOffset) == noErr;
}

void AudioDecoder::close()
{
    closeFile();
}

// May run repeatedly, as when the destructor follows close(): a null handle skips the dispose. The
// counts are cleared with the handle so that the getters report 0 instead of the last file's
// values.
void AudioDecoder::closeFile()
{
    if (_file != nullptr)
    {
        ExtAudioFileDispose(_file);
        _file = nullptr;
        _totalFrames = 0;
        _bytesPerFrame = 0;
        _sampleRate = 0;
        _channelCount = 0;
    }
    _opened = false;
}
} // namespace kite::experimental
