// Fuzz target over sound files (built and run by scripts/fuzz.sh audio; replayed by fuzz_replay): the
// bytes are written to a scratch folder, since sound files are read by path, and read by every decoder
// path the engine has: the audio engine's decoder (open, read, seek, read exactly, read to the end), the
// audio player (which decodes the whole file into its buffer) and the sound engine's buffer load, both
// as a ".wav" name (the stored-form reader) and under another name (the decoding reader). Sound plays
// into the stepped loopback device, never a sound card.
#include "kite/audio/AudioDecoder.h"
#include "kite/audio/KSSoundEngine.h"
#include "oskit/avfoundation/AVAudioPlayer.h"
#include "oskit/openal/OpenALDevice.h"
#include "tests/fuzz/FuzzScratch.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
std::string g_wavPath;
std::string g_otherPath;
std::shared_ptr<kite::KSSoundEngine> g_soundEngine;
// Keeps the players' output device open between inputs, as the game's music player does.
std::shared_ptr<oskit::AVAudioPlayer> g_keptPlayer;

// A tenth of a second of silence as a 16-bit mono WAV file at 8 kHz.
std::string silentWav()
{
    const auto le = [](uint32_t value, int bytes)
    {
        std::string out;
        for (int i = 0; i < bytes; ++i)
        {
            out.push_back(static_cast<char>(value >> (8 * i)));
        }
        return out;
    };
    constexpr uint32_t kDataBytes = 1600;
    return "RIFF" + le(36 + kDataBytes, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) +
           le(16000, 4) + le(2, 2) + le(16, 2) + "data" + le(kDataBytes, 4) + std::string(kDataBytes, '\0');
}

unsigned touch(const char* bytes, size_t length)
{
    unsigned sum = 0;
    for (size_t i = 0; i < length; ++i)
    {
        sum += static_cast<unsigned char>(bytes[i]);
    }
    return sum;
}

void decode(const std::string& path)
{
    kite::experimental::AudioDecoder decoder;
    if (!decoder.open(path.c_str()))
    {
        return;
    }
    const uint32_t bytesPerFrame = decoder.getBytesPerFrame();
    const uint32_t total = decoder.getTotalFrames();
    constexpr uint32_t kChunk = 512;
    std::vector<char> buffer(static_cast<size_t>(kChunk) * bytesPerFrame);
    volatile unsigned sink = touch(buffer.data(), static_cast<size_t>(decoder.read(kChunk, buffer.data())) *
                                                      bytesPerFrame);
    for (uint32_t frame : {total / 2, total, total + 1, 0u, kite::experimental::AudioDecoder::INVALID_FRAME_INDEX - 1})
    {
        if (decoder.seek(frame))
        {
            const uint32_t read = decoder.readExactFrames(kChunk, buffer.data());
            sink = sink + read + touch(buffer.data(), buffer.size());
        }
    }
    decoder.seek(0);
    std::vector<char> pcm;
    bool truncated = false;
    decoder.readToEnd(1u << 20, pcm, &truncated);
    sink = sink + touch(pcm.data(), pcm.size());
    (void)sink;
}

void play(const std::string& path)
{
    long error = 0;
    const auto player = oskit::AVAudioPlayer::initWithContentsOfURL(path, &error);
    if (player == nullptr)
    {
        return;
    }
    volatile double sink = player->duration();
    player->setCurrentTime(player->duration() / 2);
    sink = sink + player->currentTime();
    (void)sink;
}

void loadIntoSoundEngine(const std::string& path)
{
    if (g_soundEngine == nullptr || !g_soundEngine->loadBuffer(1, path))
    {
        return;
    }
    volatile float sink = g_soundEngine->bufferDurationInSeconds(1) +
                          static_cast<float>(g_soundEngine->bufferSizeInBytes(1) +
                                             g_soundEngine->bufferFrequencyInHertz(1));
    (void)sink;
    g_soundEngine->unloadBuffer(1);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string folder = kite::test::fuzzScratchFolder("/tmp/kite-audio-fuzz-XXXXXX");
    g_wavPath = folder + "/fuzzed.wav";
    g_otherPath = folder + "/fuzzed.sound";
    oskit::OpenALOutput::select(oskit::AudioOutput::SteppedLoopback);
    g_soundEngine = kite::KSSoundEngine::create();
    {
        std::ofstream out(folder + "/kept.wav", std::ios::binary);
        out << silentWav();
    }
    g_keptPlayer = oskit::AVAudioPlayer::initWithContentsOfURL(folder + "/kept.wav");
    // Before the platform's OpenAL bookkeeping, made while these were, goes at exit.
    std::atexit(
        []
        {
            g_keptPlayer.reset();
            g_soundEngine.reset();
        });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const std::string& path : {g_wavPath, g_otherPath})
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    decode(g_otherPath);
    play(g_otherPath);
    loadIntoSoundEngine(g_wavPath);
    loadIntoSoundEngine(g_otherPath);
    return 0;
}
