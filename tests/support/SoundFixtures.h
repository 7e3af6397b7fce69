// Sound fixtures made in the test process: signals as interleaved 16-bit frames, written to files through
// libsndfile (MP3 through LAME), and the comparisons of rendered output with its source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kite::test
{
enum class SoundFormat
{
    WAV,
    MP3,
    OGG,
    FLAC,
    CAF,
};

// Interleaved frames: sample (frame * channels + channel).
struct Signal
{
    int rate = 44100;
    int channels = 1;
    std::vector<int16_t> samples;

    int64_t frames() const { return channels == 0 ? 0 : static_cast<int64_t>(samples.size()) / channels; }
    int16_t at(int64_t frame, int channel) const
    {
        return samples[static_cast<size_t>(frame * channels + channel)];
    }
};

// A sine of `hz`, the same in every channel.
Signal sineSignal(int64_t frames, int channels, int rate, double hz, double amplitude);
// A sweep from `fromHz` to `toHz`; channel c is scaled by 1 / (c + 1), so channels stay apart.
Signal chirpSignal(int64_t frames, int channels, int rate, double fromHz, double toHz, double amplitude);
// A sawtooth ramp of period `period` frames, offset per channel.
Signal rampSignal(int64_t frames, int channels, int rate, int period, int amplitude);

// Writes the signal; fails the test when libsndfile cannot.
void writeSound(const std::string& path, SoundFormat format, const Signal& signal);
// Reads a whole file as 16-bit frames (for comparing lossy files with what they decode to).
Signal readSound(const std::string& path);

// The lag (output frame of source frame 0) and gain that best map one source channel onto one output
// channel, searched over lags 0..maxLag on a window of the source from `skip` frames on.
struct Alignment
{
    int lag = -1;
    double gain = 0.0;
    double maxError = 1e9;
};
Alignment alignOutput(const std::vector<int16_t>& output, int outputChannels, int outputChannel,
                      const Signal& source, int sourceChannel, int maxLag, int64_t skip = 64);
// The largest |output - gain * source| with a known lag, over source frames [first, last) taken modulo
// the source length (a looping sound).
double maxErrorAt(const std::vector<int16_t>& output, int outputChannels, int outputChannel,
                  const Signal& source, int sourceChannel, int lag, double gain, int64_t first, int64_t last);
// The largest |sample| of one channel.
int peak(const std::vector<int16_t>& output, int channels, int channel);
} // namespace kite::test
