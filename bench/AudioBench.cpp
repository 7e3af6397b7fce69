// Audio speed and memory: the engine's decoder against libsndfile called directly (game-sized MP3s and a
// minute of stereo MP3, as multiples of real time), preloading the game's fourteen sounds on the four
// decode workers, and what a streaming player holds while it plays.
#include "kite/audio/AudioCache.h"
#include "kite/audio/AudioDecoder.h"
#include "kite/audio/AudioEngine.h"
#include "kite/audio/AudioEngineImpl.h"
#include "kite/audio/AudioPlayer.h"
#include "kite/director/Director.h"
#include "kite/core/Scheduler.h"
#include "oskit/openal/OpenALDevice.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{
using kite::experimental::AudioDecoder;
using kite::experimental::AudioEngine;

// Every benchmark here runs on synthesised sweeps written to a temporary folder, whose paths and
// total length sit in one shared object built on first use. The two decode functions have the same
// signature, so one timing loop can drive either of them over the same files and buffer. The
// engine benchmarks instead start asynchronous work and then poll: the main thread steps the
// scheduler, and for streaming also renders the output, until the other side has caught up. The
// loopback device has to be selected before the engine is used, and audio is shut down before the
// director goes.
constexpr int kRate = 44100;
// The cache's whole-file read step: three 0.05 s chunks.
constexpr int kReadFrames = 6615;
constexpr int kMp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;

// Writes a linear sweep from fromHz to toHz as 16-bit samples, which libsndfile encodes to the
// given format. A file that cannot be opened ends the process, so no benchmark runs on missing
// input.
void writeSound(const std::string& path, int format, int channels, double seconds, double fromHz, double toHz)
{
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    info.samplerate = kRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
    {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
        std::abort();
    }
    const auto frames = static_cast<int64_t>(seconds * kRate);
    std::vector<int16_t> samples(static_cast<size_t>(frames * channels));
    for (int64_t f = 0; f < frames; ++f)
    {
        const double t = static_cast<double>(f) / kRate;
        // The phase is the integral of a frequency that climbs linearly, hence the halved square
        // term. For 80 to 6000 Hz over 60 s, the frequency at t = 30 is 3040 Hz.
        const double phase = 2.0 * M_PI * (fromHz * t + (toHz - fromHz) * t * t / (2.0 * seconds));
        for (int c = 0; c < channels; ++c)
        {
            // Each channel sweeps at its own multiple of the pitch, so the stereo channels differ:
            // the second one ends at 12000 Hz when the first ends at 6000, still below half the
            // sample rate.
            samples[static_cast<size_t>(f * channels + c)] =
                static_cast<int16_t>(9000.0 * std::sin(phase * (c + 1)));
        }
    }
    sf_writef_short(file, samples.data(), frames);
    sf_close(file);
}

// Fourteen short sounds of 0.1 s to 1 s, as the game's, and a minute of stereo; made once per run.
struct Sounds
{
    Sounds()
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/kite-audio-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        for (int i = 0; i < 14; ++i)
        {
            shortSounds.push_back(root + "/short" + std::to_string(i) + ".mp3");
            // Lengths rise evenly from 0.1 s at i = 0 to 1.0 s at i = 13, which adds up to 7.7 s
            // in shortSeconds.
            writeSound(shortSounds.back(), kMp3, 1, 0.1 + 0.9 * i / 13.0, 300.0 + 50 * i, 2000.0);
            shortSeconds += 0.1 + 0.9 * i / 13.0;
        }
        longSound = root + "/long.mp3";
        writeSound(longSound, kMp3, 2, 60.0, 80.0, 6000.0);
        longWav = root + "/long.wav";
        writeSound(longWav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 60.0, 80.0, 6000.0);
    }
    ~Sounds() { std::filesystem::remove_all(root); }

    std::string root;
    std::vector<std::string> shortSounds;
    double shortSeconds = 0.0;
    std::string longSound;
    std::string longWav;
};

// The static is built on the first call and destroyed at process exit, which deletes the folder.
Sounds& sounds()
{
    static Sounds s;
    return s;
}

int64_t decodeDirect(const std::string& path, std::vector<int16_t>& buffer)
{
    SF_INFO info;
    // libsndfile expects the format field to be zero when opening for reading, except for raw
    // files.
    std::memset(&info, 0, sizeof(info));
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    int64_t frames = 0;
    for (;;)
    {
        // Counts frames, not samples, so the buffer needs kReadFrames times the channel count.
        const sf_count_t got = sf_readf_short(file, buffer.data(), kReadFrames);
        if (got <= 0)
        {
            break;
        }
        frames += got;
    }
    sf_close(file);
    return frames;
}

int64_t decodeWithAudioDecoder(const std::string& path, std::vector<int16_t>& buffer)
{
    AudioDecoder decoder;
    decoder.open(path.c_str());
    int64_t frames = 0;
    for (;;)
    {
        const uint32_t got = decoder.read(kReadFrames, reinterpret_cast<char*>(buffer.data()));
        if (got == 0)
        {
            break;
        }
        frames += got;
    }
    return frames;
}

// The decoder is a template argument. `seconds` must be the total length of `paths`, since one
// iteration decodes them all: ten iterations over a 60 s file taking 2 s give 600 / 2 = 300.
template <int64_t (*Decode)(const std::string&, std::vector<int16_t>&)>
void decodeFiles(benchmark::State& state, const std::vector<std::string>& paths, double seconds)
{
    // Room for two channels, the most any of these files has; it is allocated once, outside the
    // timed loop.
    std::vector<int16_t> buffer(kReadFrames * 2);
    for (auto _ : state)
    {
        for (const std::string& path : paths)
        {
            benchmark::DoNotOptimize(Decode(path, buffer));
        }
    }
    // Seconds of sound decoded per second of wall time.
    state.counters["x_realtime"] =
        benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DecodeGameSized_Sndfile(benchmark::State& state)
{
    decodeFiles<decodeDirect>(state, sounds().shortSounds, sounds().shortSeconds);
}
void BM_DecodeGameSized_AudioDecoder(benchmark::State& state)
{
    decodeFiles<decodeWithAudioDecoder>(state, sounds().shortSounds, sounds().shortSeconds);
}
void BM_DecodeMinuteStereo_Sndfile(benchmark::State& state)
{
    decodeFiles<decodeDirect>(state, {sounds().longSound}, 60.0);
}
void BM_DecodeMinuteStereo_AudioDecoder(benchmark::State& state)
{
    decodeFiles<decodeWithAudioDecoder>(state, {sounds().longSound}, 60.0);
}
BENCHMARK(BM_DecodeGameSized_Sndfile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeGameSized_AudioDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMinuteStereo_Sndfile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMinuteStereo_AudioDecoder)->Unit(benchmark::kMillisecond);

// The engine over the stepped loopback device, with a director for its scheduler.
struct Engine
{
    Engine()
    {
        oskit::OpenALOutput::select(oskit::AudioOutput::SteppedLoopback);
        scheduler = kite::Director::getInstance()->getScheduler();
    }
    ~Engine()
    {
        AudioEngine::shutdown();
        kite::Director::destroyInstanceForTests();
    }
    // Yields so worker threads can run, then steps the scheduler with a zero delta so that no
    // scheduled time passes. There is no timeout: a condition that never turns true spins forever.
    template <typename Condition> void runUntil(Condition condition)
    {
        while (!condition())
        {
            std::this_thread::yield();
            scheduler->update(0.0f);
        }
    }
    kite::Scheduler* scheduler = nullptr;
};

void BM_PreloadFourteenSounds(benchmark::State& state)
{
    Engine engine;
    for (auto _ : state)
    {
        state.PauseTiming();
        // A fresh back end each time: its caches would otherwise answer at once.
        AudioEngine::shutdown();
        state.ResumeTiming();
        int loaded = 0;
        for (const std::string& path : sounds().shortSounds)
        {
            // The callback counts failed loads too, as it ignores its flag. It holds a reference
            // to a local, so the wait for all 14 must finish before the iteration ends.
            AudioEngine::preload(path, [&loaded](bool) { ++loaded; });
        }
        engine.runUntil([&] { return loaded == 14; });
    }
}
// Real time, because the decoding happens on other threads and the main thread's CPU time would
// not measure it.
BENCHMARK(BM_PreloadFourteenSounds)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// Streams 20 s of the minute of stereo (argument 0: MP3, 1: WAV) and reports the heap it took at its start
// (its buffers, and the streaming thread's decoder) and what it grew by after that.
void BM_StreamingPlayerMemory(benchmark::State& state)
{
    // One arena, so the heap figures include what the streaming and decode threads allocate.
    mallopt(M_ARENA_MAX, 1);
    Engine engine;
    const std::string& path = state.range(0) == 0 ? sounds().longSound : sounds().longWav;
    bool ready = false;
    AudioEngine::preload(path, [&](bool) { ready = true; });
    engine.runUntil([&] { return ready; });
    kite::experimental::AudioEngineImpl* impl = AudioEngine::getImpl();
    // Four bytes per frame: two channels of 16-bit samples, as both long files are stereo.
    const uint32_t chunkBytes = impl->findCache(path)->getChunkFrames() * 4;

    for (auto _ : state)
    {
        malloc_trim(0);
        const size_t before = heapInUse();
        const int id = AudioEngine::play2d(path);
        kite::experimental::AudioPlayer* player = impl->findPlayer(id);
        engine.runUntil([&] { return player->isReady(); });
        auto renderSeconds = [&](double seconds)
        {
            // Twenty chunks to the second, so 1 s renders 20 chunks and 19 s renders 380.
            for (int chunk = 0; chunk < static_cast<int>(seconds * 20); ++chunk)
            {
                oskit::OpenALOutput::render(static_cast<int>(chunkBytes / 4));
                // Starts non-zero so the source is queried at least once. Waiting for zero lets
                // the streaming thread take back each played buffer before more is rendered.
                ALint processed = 1;
                while (processed != 0)
                {
                    std::this_thread::yield();
                    alGetSourcei(player->getSource(), AL_BUFFERS_PROCESSED, &processed);
                }
            }
        };
        renderSeconds(1.0);
        const size_t started = heapInUse();
        // Together with the first second this plays 20 s of a 60 s sound, so the player is still
        // mid-stream when its refill count is read.
        renderSeconds(19.0);
        const size_t later = heapInUse();
        state.counters["chunk_bytes"] = chunkBytes;
        state.counters["three_chunks_plus_scratch"] = 4.0 * chunkBytes;
        // Converted before subtracting, because an unsigned difference would wrap if the heap had
        // shrunk.
        state.counters["heap_at_start"] = static_cast<double>(started) - static_cast<double>(before);
        state.counters["heap_growth_19s"] = static_cast<double>(later) - static_cast<double>(started);
        state.counters["refills"] = static_cast<double>(player->getRefillCount());
        AudioEngine::shutdown();
    }
}
// One iteration per argument: the engine pointer and the preloaded cache are obtained before the
// loop, and its body ends by shutting the engine down.
BENCHMARK(BM_StreamingPlayerMemory)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace
