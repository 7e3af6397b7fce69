// kite::experimental::AudioDecoder: opens a sound file through the platform's extended audio files and
// reads it as 16-bit signed interleaved PCM, frame by frame.
#pragma once

#include "oskit/audiotoolbox/ExtAudioFile.h"

#include <cstdint>
#include <vector>

namespace kite::experimental
{
class AudioDecoder
{
public:
    static constexpr uint32_t INVALID_FRAME_INDEX = 0xFFFFFFFFu;

    AudioDecoder();
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    bool open(const char* path);
    // Reads up to framesToRead frames at the read position; the frames delivered, 0 at the end or on error.
    uint32_t read(uint32_t framesToRead, char* pcmBuf);
    // Reads until framesToRead frames are in or the file ends; frames not delivered are zeros. The frames
    // really read.
    uint32_t readExactFrames(uint32_t framesToRead, char* pcmBuf);
    // Reads from the read position to the end of the file, appending at most maxBytes to `pcm` whatever
    // the file declares; *truncated tells whether frames were left past the cap. False on a read error
    // (what came before it stays in `pcm`).
    bool readToEnd(uint64_t maxBytes, std::vector<char>& pcm, bool* truncated);
    bool seek(uint32_t frameOffset);
    void close();
    bool isOpened() const { return _opened; }

    // The length the file declares.
    uint32_t getTotalFrames() const { return _totalFrames; }
    uint32_t getBytesPerFrame() const { return _bytesPerFrame; }
    uint32_t getSampleRate() const { return _sampleRate; }
    uint32_t getChannelCount() const { return _channelCount; }

private:
    // Disposes the file (when one is open) and clears the counts.
    void closeFile();

    bool _opened = false;
    oskit::ExtAudioFileRef _file = nullptr;
    uint32_t _totalFrames = 0;
    uint32_t _bytesPerFrame = 0;
    uint32_t _sampleRate = 0;
    uint32_t _channelCount = 0;
    oskit::AudioStreamBasicDescription _clientFormat;
};
} // namespace kite::experimental
