// The movie decoding thread: libavformat reads, libavcodec decodes, libswresample turns the sound into
// 16-bit stereo for OpenAL; pictures stay in the decoder's own format until they are shown.
#include "oskit/mediaplayer/MovieDecoder.h"

#include "oskit/foundation/NSLog.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oskit
{
namespace
{
// Sound buffers OpenAL holds at once, and the frames each carries at most.
constexpr int kSoundBuffers = 12;
constexpr std::size_t kSoundBufferFrames = 4096;
// Without pictures to pace it, decoding stays this far ahead of the sound.
constexpr double kSoundAhead = 1.0;
// With pictures, decoded sound that is not taken up (paused, or a device nobody renders) is dropped past
// this.
constexpr double kSoundBacklog = 2.0;
// Waiting for the decoder never blocks the main thread longer than this.
constexpr auto kDecodeWaitLimit = std::chrono::seconds(10);
// A stream that sends nothing for this long has failed (microseconds).
constexpr const char* kNetworkTimeout = "15000000";

std::string describe(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof(text));
    return text;
}

void freeFrame(AVFrame* frame)
{
    av_frame_free(&frame);
}

// A descriptor closed when it goes out of scope.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(int fd)
    {
        reset();
        _fd = fd;
        return *this;
    }
    int get() const { return _fd; }
    void reset()
    {
        if (_fd >= 0)
        {
            ::close(_fd);
            _fd = -1;
        }
    }

private:
    int _fd = -1;
};

// The decoding threads left to end on its own after their decoder was let go. Never freed: such a thread
// may still end while the process exits.
struct ThreadsLetGo
{
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

ThreadsLetGo& threadsLetGo()
{
    static ThreadsLetGo* const threads = new ThreadsLetGo;
    return *threads;
}

// Seconds of interleaved stereo samples at the device's rate.
double stereoSeconds(const std::vector<short>& samples)
{
    return samples.size() / 2.0 / MovieSoundDevice::kRate;
}
} // namespace

struct MovieDecoder::OpenGate
{
    std::mutex mutex;
    // The decoder is stopping (let go); libavformat's interrupt.
    std::atomic<bool> stopping{false};
    // The thread is inside the open, touching nothing of the decoder: letting go does not wait for it.
    bool opening = false;
    // The decoder was let go during the open and did not wait: the thread ends on its own.
    bool letGo = false;
};

struct MovieDecoder::Streams
{
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    int videoIndex = -1;
    int audioIndex = -1;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    double lastPictureEnd = 0;
    double lastSoundEnd = 0;

    ~Streams()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        avformat_close_input(&format);
    }

    double startOf(int index) const
    {
        const AVStream* stream = format->streams[index];
        return stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time * av_q2d(stream->time_base);
    }
};

MovieDecoder::MovieDecoder(std::string url, bool network, std::shared_ptr<MovieSoundDevice> sound,
                           std::function<void()> changed)
    : _url(std::move(url)), _network(network), _sound(std::move(sound)), _changed(std::move(changed)),
      _gate(std::make_shared<OpenGate>())
{
    // The libraries' own chatter (notices about pixel formats, skipped frames) stays off the program's
    // output; failures are reported through the player.
    static const bool quiet = []
    {
        av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    (void)quiet;
    // The thread keeps the gate for as long as it runs, even past the decoder.
    _thread = std::thread(
        [this, gate = _gate]
        {
            if (run(*gate))
            {
                ThreadsLetGo& threads = threadsLetGo();
                std::lock_guard<std::mutex> lock(threads.mutex);
                --threads.running;
                threads.ended.notify_all();
            }
        });
}

MovieDecoder::~MovieDecoder()
{
    bool letGo = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        std::lock_guard<std::mutex> gateLock(_gate->mutex);
        _gate->stopping = true;
        letGo = _gate->letGo = _gate->opening;
        if (letGo)
        {
            std::lock_guard<std::mutex> threadsLock(threadsLetGo().mutex);
            ++threadsLetGo().running;
        }
    }
    _wake.notify_all();
    if (letGo)
    {
        // Still inside an open that may wait on a peer beyond any interrupt (a host name lookup): the
        // thread ends on its own once that returns. Nothing was set up yet for the sound.
        _thread.detach();
        return;
    }
    _thread.join();
    if (_source != 0)
    {
        std::lock_guard<std::mutex> lock(_soundMutex);
        rewindSound();
        MovieSoundScope scope(_sound->context());
        alDeleteSources(1, &_source);
        alDeleteBuffers(static_cast<ALsizei>(_freeBuffers.size()), _freeBuffers.data());
    }
}

bool MovieDecoder::waitForThreadsLetGo()
{
    ThreadsLetGo& threads = threadsLetGo();
    std::unique_lock<std::mutex> lock(threads.mutex);
    return threads.ended.wait_for(lock, kDecodeWaitLimit, [&] { return threads.running == 0; });
}

MovieDecoder::Status MovieDecoder::status() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _status;
}

void MovieDecoder::seekTo(double seconds)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _seekTarget = std::max(0.0, seconds);
        _pictures.clear();
        _status.ended = false;
        _decodedThrough = -1;
    }
    {
        std::lock_guard<std::mutex> lock(_soundMutex);
        rewindSound();
        _dropSoundBefore = std::max(0.0, seconds);
    }
    _wake.notify_all();
}

std::shared_ptr<AVFrame> MovieDecoder::takePictureDueAt(double time, bool waitForDecode)
{
    std::shared_ptr<AVFrame> latest;
    const auto deadline = std::chrono::steady_clock::now() + kDecodeWaitLimit;
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;)
    {
        bool took = false;
        while (!_pictures.empty() && _pictures.front().time <= time + 1e-6)
        {
            latest = std::move(_pictures.front().frame);
            _pictures.pop_front();
            took = true;
        }
        if (took)
        {
            _wake.notify_all();
        }
        if (!waitForDecode || _status.ended || _status.failed || _gate->stopping)
        {
            break;
        }
        const bool pastTime =
            _status.hasVideo ? !_pictures.empty() : (_status.ready && _decodedThrough >= time);
        if (pastTime && !_seekTarget)
        {
            break;
        }
        if (_wake.wait_until(lock, deadline) == std::cv_status::timeout)
        {
            break;
        }
    }
    return latest;
}

std::optional<double> MovieDecoder::nextPictureTime() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_pictures.empty())
    {
        return std::nullopt;
    }
    return _pictures.front().time;
}

void MovieDecoder::waitUntilReady() const
{
    std::unique_lock<std::mutex> lock(_mutex);
    _wake.wait_for(lock, kDecodeWaitLimit,
                   [this] { return _status.ready || _status.failed || _status.ended || _gate->stopping; });
}

void MovieDecoder::setSoundPlaying(bool playing)
{
    std::lock_guard<std::mutex> lock(_soundMutex);
    _soundPlaying = playing;
    if (_source == 0)
    {
        return;
    }
    MovieSoundScope scope(_sound->context());
    if (playing)
    {
        ALint queued = 0;
        alGetSourcei(_source, AL_BUFFERS_QUEUED, &queued);
        if (queued > 0)
        {
            alSourcePlay(_source);
        }
    }
    else
    {
        alSourcePause(_source);
    }
}

void MovieDecoder::rewindSound()
{
    _pendingSound.clear();
    if (_source == 0)
    {
        return;
    }
    MovieSoundScope scope(_sound->context());
    alSourceStop(_source);
    // Stopped, every queued buffer counts as processed.
    ALint queued = 0;
    alGetSourcei(_source, AL_BUFFERS_QUEUED, &queued);
    reclaimSoundBuffers(queued);
    alSourceRewind(_source);
}

void MovieDecoder::reclaimSoundBuffers(int count)
{
    for (int i = 0; i < count; ++i)
    {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(_source, 1, &buffer);
        _freeBuffers.push_back(buffer);
    }
}

double MovieDecoder::pendingSoundSeconds() const
{
    double seconds = 0;
    for (const SoundChunk& pending : _pendingSound)
    {
        seconds += stereoSeconds(pending.samples);
    }
    return seconds;
}

void MovieDecoder::feedSound()
{
    if (_source == 0)
    {
        return;
    }
    ALint processed = 0;
    alGetSourcei(_source, AL_BUFFERS_PROCESSED, &processed);
    reclaimSoundBuffers(processed);
    std::vector<short> samples;
    while (!_freeBuffers.empty() && !_pendingSound.empty())
    {
        samples.clear();
        while (!_pendingSound.empty() && samples.size() / 2 < kSoundBufferFrames)
        {
            const auto& chunk = _pendingSound.front().samples;
            samples.insert(samples.end(), chunk.begin(), chunk.end());
            _pendingSound.pop_front();
        }
        const ALuint buffer = _freeBuffers.back();
        _freeBuffers.pop_back();
        alBufferData(buffer, AL_FORMAT_STEREO16, samples.data(),
                     static_cast<ALsizei>(samples.size() * sizeof(short)), MovieSoundDevice::kRate);
        alSourceQueueBuffers(_source, 1, &buffer);
        _queuedSoundFrames += static_cast<long long>(samples.size() / 2);
    }
    ALint state = AL_STOPPED;
    alGetSourcei(_source, AL_SOURCE_STATE, &state);
    ALint queued = 0;
    alGetSourcei(_source, AL_BUFFERS_QUEUED, &queued);
    // Starts the sound once something is queued, and again after it ran dry.
    if (_soundPlaying && state != AL_PLAYING && queued > 0)
    {
        alSourcePlay(_source);
    }
}

void MovieDecoder::fail(const std::string& message)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_gate->stopping)
        {
            return;
        }
        _status.failed = true;
        _status.error = message;
    }
    NSLog("MediaPlayer: %s", message.c_str());
    _wake.notify_all();
    _changed();
}

MovieDecoder::Opened MovieDecoder::openInput(Streams& streams, OpenGate& gate)
{
    streams.format = avformat_alloc_context();
    if (streams.format == nullptr)
    {
        fail("out of memory opening a movie");
        return Opened::No;
    }
    // A blocked read (a silent server) gives up as soon as the player goes.
    streams.format->interrupt_callback.callback = [](void* opaque) -> int
    { return static_cast<OpenGate*>(opaque)->stopping.load() ? 1 : 0; };
    streams.format->interrupt_callback.opaque = &gate;

    AVDictionary* options = nullptr;
    std::string target = _url;
    FileDescriptor localFile;
    if (_network)
    {
        // A stream may only reach the web; https checks the server's certificate against the system's.
        av_dict_set(&options, "protocol_whitelist", "http,https,tcp,tls", 0);
        av_dict_set(&options, "rw_timeout", kNetworkTimeout, 0);
        av_dict_set(&options, "tls_verify", "1", 0);
    }
    else
    {
        // A path is only ever a regular local file, even when it looks like a URL. Anything else (a FIFO,
        // a device) could block the open for ever, where no interrupt reaches: the path is opened here
        // without waiting, checked, and the reader opens that very file through its descriptor, so the
        // path cannot be swapped in between.
        localFile = ::open(_url.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat info;
        if (localFile.get() < 0 || ::fstat(localFile.get(), &info) != 0)
        {
            const int error = AVERROR(errno);
            av_dict_free(&options);
            fail("cannot open the movie (" + describe(error) + ")");
            return Opened::No;
        }
        if (!S_ISREG(info.st_mode))
        {
            av_dict_free(&options);
            fail("cannot open the movie (not a regular file)");
            return Opened::No;
        }
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        target = "file:/proc/self/fd/" + std::to_string(localFile.get());
    }
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        if (gate.stopping)
        {
            av_dict_free(&options);
            return Opened::No;
        }
        // A stream's open may wait where no interrupt reaches (a host name lookup); a local file's does not,
        // and the decoder waits for it.
        gate.opening = _network;
    }
    // From here until the gate closes again the decoder may be gone: only locals and the gate are used.
    AVFormatContext* format = streams.format;
    const int opened = avformat_open_input(&format, target.c_str(), nullptr, &options);
    av_dict_free(&options);
    localFile.reset();
    streams.format = opened < 0 ? nullptr : format; // a failed open frees the context
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.opening = false;
        if (gate.letGo)
        {
            return Opened::LetGo;
        }
    }
    if (opened < 0)
    {
        fail("cannot open the movie (" + describe(opened) + ")");
        return Opened::No;
    }
    return Opened::Yes;
}

bool MovieDecoder::openStreams(Streams& streams)
{
    AVFormatContext* format = streams.format;
    if (const int found = avformat_find_stream_info(format, nullptr); found < 0)
    {
        fail("cannot read the movie's streams (" + describe(found) + ")");
        return false;
    }

    auto openCodec = [&](AVMediaType type, int& index) -> AVCodecContext*
    {
        const AVCodec* codec = nullptr;
        index = av_find_best_stream(format, type, -1, -1, &codec, 0);
        if (index < 0 || codec == nullptr)
        {
            index = -1;
            return nullptr;
        }
        AVCodecContext* context = avcodec_alloc_context3(codec);
        if (context == nullptr ||
            avcodec_parameters_to_context(context, format->streams[index]->codecpar) < 0 ||
            avcodec_open2(context, codec, nullptr) < 0)
        {
            avcodec_free_context(&context);
            index = -1;
            return nullptr;
        }
        return context;
    };
    streams.video = openCodec(AVMEDIA_TYPE_VIDEO, streams.videoIndex);
    streams.audio = openCodec(AVMEDIA_TYPE_AUDIO, streams.audioIndex);
    if (streams.video == nullptr && streams.audio == nullptr)
    {
        fail("the movie has no picture or sound that can be decoded");
        return false;
    }
    if (streams.audio != nullptr)
    {
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&streams.resampler, &stereo, AV_SAMPLE_FMT_S16, MovieSoundDevice::kRate,
                                &streams.audio->ch_layout, streams.audio->sample_fmt,
                                streams.audio->sample_rate, 0, nullptr) < 0 ||
            swr_init(streams.resampler) < 0)
        {
            NSLog("MediaPlayer: the movie's sound cannot be converted; it plays silent");
            avcodec_free_context(&streams.audio);
            streams.audioIndex = -1;
        }
    }
    streams.packet = av_packet_alloc();
    streams.frame = av_frame_alloc();
    if (streams.packet == nullptr || streams.frame == nullptr)
    {
        fail("out of memory opening a movie");
        return false;
    }

    if (streams.audio != nullptr && _sound)
    {
        std::lock_guard<std::mutex> lock(_soundMutex);
        alGetError();
        alGenSources(1, &_source);
        ALuint buffers[kSoundBuffers] = {};
        alGenBuffers(kSoundBuffers, buffers);
        if (alGetError() != AL_NO_ERROR)
        {
            NSLog("MediaPlayer: no OpenAL source for the movie's sound; it plays silent");
            _source = 0;
        }
        else
        {
            _freeBuffers.assign(buffers, buffers + kSoundBuffers);
            alSourcei(_source, AL_SOURCE_RELATIVE, AL_TRUE);
        }
    }

    std::lock_guard<std::mutex> lock(_mutex);
    _status.hasVideo = streams.video != nullptr;
    _status.hasAudio = streams.audio != nullptr;
    if (streams.video != nullptr)
    {
        _status.width = streams.video->width;
        _status.height = streams.video->height;
        const AVRational rate = av_guess_frame_rate(format, format->streams[streams.videoIndex], nullptr);
        if (rate.num > 0 && rate.den > 0)
        {
            _status.frameInterval = av_q2d(av_inv_q(rate));
        }
    }
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
    {
        _status.duration = format->duration / static_cast<double>(AV_TIME_BASE);
    }
    return true;
}

void MovieDecoder::receiveFrames(Streams& streams, int streamIndex)
{
    const bool isVideo = streamIndex == streams.videoIndex;
    AVCodecContext* codec = isVideo ? streams.video : streams.audio;
    const AVStream* stream = streams.format->streams[streamIndex];
    const double timeBase = av_q2d(stream->time_base);
    const double start = streams.startOf(streamIndex);
    while (avcodec_receive_frame(codec, streams.frame) == 0)
    {
        const int64_t stamp = streams.frame->best_effort_timestamp;
        if (isVideo)
        {
            const double time = stamp == AV_NOPTS_VALUE ? streams.lastPictureEnd : stamp * timeBase - start;
            double interval = 0;
            {
                std::lock_guard<std::mutex> lock(_mutex);
                interval = _status.frameInterval;
            }
            const double length =
                streams.frame->pkt_duration > 0 ? streams.frame->pkt_duration * timeBase : interval;
            streams.lastPictureEnd = std::max(streams.lastPictureEnd, time + length);
            AVFrame* kept = av_frame_alloc();
            if (kept != nullptr)
            {
                av_frame_move_ref(kept, streams.frame);
                std::lock_guard<std::mutex> lock(_mutex);
                if (!_seekTarget)
                {
                    _pictures.push_back(Picture{std::shared_ptr<AVFrame>(kept, freeFrame), time});
                    _decodedThrough = std::max(_decodedThrough, time);
                    _status.ready = true;
                }
                else
                {
                    freeFrame(kept);
                }
            }
            _wake.notify_all();
            _changed();
        }
        else
        {
            const int capacity = swr_get_out_samples(streams.resampler, streams.frame->nb_samples);
            SoundChunk chunk;
            chunk.samples.resize(static_cast<std::size_t>(std::max(capacity, 0)) * 2);
            auto* out = reinterpret_cast<uint8_t*>(chunk.samples.data());
            const int converted = swr_convert(streams.resampler, &out, capacity,
                                              const_cast<const uint8_t**>(streams.frame->extended_data),
                                              streams.frame->nb_samples);
            if (converted > 0)
            {
                chunk.samples.resize(static_cast<std::size_t>(converted) * 2);
                chunk.time = stamp == AV_NOPTS_VALUE ? streams.lastSoundEnd : stamp * timeBase - start;
                const double end = chunk.time + converted / static_cast<double>(MovieSoundDevice::kRate);
                streams.lastSoundEnd = std::max(streams.lastSoundEnd, end);
                bool wanted = false;
                {
                    std::lock_guard<std::mutex> lock(_mutex);
                    wanted = !_seekTarget;
                    if (wanted)
                    {
                        _decodedThrough = std::max(_decodedThrough, end);
                        if (!_status.hasVideo)
                        {
                            _status.ready = true;
                        }
                    }
                }
                std::lock_guard<std::mutex> lock(_soundMutex);
                if (wanted && end > _dropSoundBefore)
                {
                    _pendingSound.push_back(std::move(chunk));
                    // Sound nobody takes up is not kept without bound while the pictures go on.
                    double backlog = pendingSoundSeconds();
                    while (_status.hasVideo && backlog > kSoundBacklog && _pendingSound.size() > 1)
                    {
                        backlog -= stereoSeconds(_pendingSound.front().samples);
                        _pendingSound.pop_front();
                    }
                }
            }
            av_frame_unref(streams.frame);
        }
    }
}

bool MovieDecoder::decodeNext(Streams& streams)
{
    const int read = av_read_frame(streams.format, streams.packet);
    if (read == AVERROR_EOF)
    {
        finish(streams);
        return false;
    }
    if (read < 0)
    {
        fail("the movie cannot be read on (" + describe(read) + ")");
        return false;
    }
    const int index = streams.packet->stream_index;
    AVCodecContext* codec = index == streams.videoIndex   ? streams.video
                            : index == streams.audioIndex ? streams.audio
                                                          : nullptr;
    // A damaged packet is skipped, as players do; the pictures after it go on.
    if (codec != nullptr && avcodec_send_packet(codec, streams.packet) == 0)
    {
        av_packet_unref(streams.packet);
        receiveFrames(streams, index);
    }
    av_packet_unref(streams.packet);
    return true;
}

void MovieDecoder::finish(Streams& streams)
{
    for (int index : {streams.videoIndex, streams.audioIndex})
    {
        if (index >= 0)
        {
            avcodec_send_packet(index == streams.videoIndex ? streams.video : streams.audio, nullptr);
            receiveFrames(streams, index);
        }
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _status.ended = true;
        _status.ready = true;
        _status.endTime = std::max(streams.lastPictureEnd, streams.lastSoundEnd);
    }
    _wake.notify_all();
    _changed();
}

void MovieDecoder::applySeek(Streams& streams, double seconds)
{
    const int64_t start = streams.format->start_time == AV_NOPTS_VALUE ? 0 : streams.format->start_time;
    const int64_t target = start + static_cast<int64_t>(seconds * AV_TIME_BASE);
    if (av_seek_frame(streams.format, -1, target, AVSEEK_FLAG_BACKWARD) < 0)
    {
        // Some streams cannot seek; a rewind to the start can still reopen nothing, so it goes on.
        NSLog("MediaPlayer: the movie cannot seek to %.3f s", seconds);
    }
    for (AVCodecContext* codec : {streams.video, streams.audio})
    {
        if (codec != nullptr)
        {
            avcodec_flush_buffers(codec);
        }
    }
    streams.lastPictureEnd = seconds;
    streams.lastSoundEnd = seconds;
    {
        std::lock_guard<std::mutex> lock(_soundMutex);
        rewindSound();
        _dropSoundBefore = seconds;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    _pictures.clear();
    _status.ended = false;
    _decodedThrough = -1;
}

bool MovieDecoder::run(OpenGate& gate)
{
    Streams streams;
    if (const Opened opened = openInput(streams, gate); opened != Opened::Yes)
    {
        return opened == Opened::LetGo;
    }
    MovieSoundScope scope(_sound ? _sound->context() : nullptr);
    if (!openStreams(streams))
    {
        return false;
    }
    for (;;)
    {
        std::optional<double> seek;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_gate->stopping)
            {
                return false;
            }
            seek = _seekTarget;
        }
        if (seek)
        {
            applySeek(streams, *seek);
            std::lock_guard<std::mutex> lock(_mutex);
            if (_seekTarget == seek)
            {
                _seekTarget.reset();
            }
        }
        double pendingSeconds = 0;
        {
            std::lock_guard<std::mutex> lock(_soundMutex);
            feedSound();
            pendingSeconds = pendingSoundSeconds();
        }
        bool wanted = false;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            wanted = !_status.ended && !_status.failed && !_seekTarget &&
                     (_status.hasVideo ? _pictures.size() < kMaxPictures : pendingSeconds < kSoundAhead);
        }
        if (wanted)
        {
            if (!decodeNext(streams) && status().failed)
            {
                return false;
            }
            continue;
        }
        // Waits for room in the queue, a seek or the end; the sound is topped up meanwhile.
        std::unique_lock<std::mutex> lock(_mutex);
        _wake.wait_for(lock, std::chrono::milliseconds(10),
                       [this]
                       {
                           return _gate->stopping || _seekTarget ||
                                  (_status.hasVideo && !_status.ended && _pictures.size() < kMaxPictures);
                       });
    }
}
} // namespace oskit
