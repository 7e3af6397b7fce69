// Reading a movie off the main thread: one thread opens the file or stream, demuxes and decodes it,
// keeps a short queue of pictures ahead of the playback position for the main thread to take when they
// are due, and feeds the sound to an OpenAL source of its own. Times are seconds from the movie's start.
#pragma once

#include "oskit/mediaplayer/MovieSoundDevice.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct AVFrame;

namespace oskit
{
class MovieDecoder
{
public:
    struct Status
    {
        // The movie is open and its first picture (or sound, for a movie without pictures) is decoded.
        bool ready = false;
        // Everything up to the end is decoded.
        bool ended = false;
        bool failed = false;
        std::string error;
        bool hasVideo = false;
        bool hasAudio = false;
        int width = 0;
        int height = 0;
        // Seconds a picture lasts (from the stream's frame rate).
        double frameInterval = 1.0 / 30.0;
        // Known once ended: when the last picture or sound is over.
        double endTime = 0;
        // The movie's length as its container states it; 0 when it does not.
        double duration = 0;
    };

    // `url` is what libavformat opens: a local path (refused unless it names a regular file), or an
    // http(s) URL when `network`. Letting go interrupts an open or read that waits, and returns at once
    // even where no interrupt reaches (a host name lookup): the thread is then left to end on its own,
    // holding nothing of the decoder, its sound or `changed`. `changed` is called from the decoding thread
    // whenever new pictures, the end or an error arrive, never once the decoder is let go.
    MovieDecoder(std::string url, bool network, std::shared_ptr<MovieSoundDevice> sound,
                 std::function<void()> changed);
    ~MovieDecoder();
    MovieDecoder(const MovieDecoder&) = delete;
    MovieDecoder& operator=(const MovieDecoder&) = delete;

    Status status() const;

    // Drops the queued pictures and sound and goes on decoding from `seconds`.
    void seekTo(double seconds);

    // Takes the pictures due by `time` out of the queue and answers the latest of them (null when none
    // is due). With `waitForDecode` it first waits, within a real-time limit, until decoding has got past
    // `time` or can go no further: on a virtual clock decoding costs no time.
    std::shared_ptr<AVFrame> takePictureDueAt(double time, bool waitForDecode);
    // The time of the next queued picture.
    std::optional<double> nextPictureTime() const;
    // Waits (within a real-time limit) until the movie is ready, has failed or is stopped.
    void waitUntilReady() const;

    // Starts, pauses or stops (rewinding what is queued) the sound.
    void setSoundPlaying(bool playing);
    // The OpenAL source of the sound (0 without sound), for tests.
    unsigned soundSource() const { return _source; }
    // Sound frames handed to OpenAL so far.
    long long queuedSoundFrames() const { return _queuedSoundFrames.load(); }

    // Pictures queued ahead at most.
    static constexpr std::size_t kMaxPictures = 8;

    // Waits (within a real-time limit) until every decoding thread left to end on its own after its
    // decoder was let go has ended; whether they all have. For tests.
    static bool waitForThreadsLetGo();

private:
    struct Picture
    {
        std::shared_ptr<AVFrame> frame;
        double time;
    };
    struct SoundChunk
    {
        std::vector<short> samples; // interleaved stereo
        double time;
    };
    struct Streams;
    struct OpenGate;
    enum class Opened
    {
        Yes,
        // Failed (and reported), or stopped while the decoder waits for the thread.
        No,
        // The decoder was let go during the open: nothing of it may be touched any more.
        LetGo,
    };

    // Answers whether the decoder was let go while the thread was still opening the source.
    bool run(OpenGate& gate);
    // Opens the source into `streams.format`: the one step that may outlast the decoder.
    Opened openInput(Streams& streams, OpenGate& gate);
    bool openStreams(Streams& streams);
    // Reads and decodes one packet; false at the end of the input or on an error.
    bool decodeNext(Streams& streams);
    void receiveFrames(Streams& streams, int streamIndex);
    void finish(Streams& streams);
    void fail(const std::string& message);
    void applySeek(Streams& streams, double seconds);
    // Unqueues what OpenAL has played and queues what is decoded; under _soundMutex.
    void feedSound();
    void rewindSound();
    // Takes `count` finished buffers off the source for reuse; under _soundMutex.
    void reclaimSoundBuffers(int count);
    // Seconds of decoded sound not yet handed to OpenAL; under _soundMutex.
    double pendingSoundSeconds() const;

    const std::string _url;
    const bool _network;
    std::shared_ptr<MovieSoundDevice> _sound;
    std::function<void()> _changed;

    mutable std::mutex _mutex;
    mutable std::condition_variable _wake;
    Status _status;
    std::deque<Picture> _pictures;
    std::optional<double> _seekTarget;
    // Pictures before this time (after a seek) are not wanted.
    double _decodedThrough = -1;
    // Shared with the thread, which may outlive the decoder; holds the flag that the decoder is stopping.
    const std::shared_ptr<OpenGate> _gate;

    std::mutex _soundMutex;
    std::deque<SoundChunk> _pendingSound;
    double _dropSoundBefore = 0;
    unsigned _source = 0;
    std::vector<unsigned> _freeBuffers;
    bool _soundPlaying = false;
    std::atomic<long long> _queuedSoundFrames{0};

    std::thread _thread;
};
} // namespace oskit
