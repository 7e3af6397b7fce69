// Sound fixtures through libsndfile, and output comparisons.
#include "tests/support/SoundFixtures.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kite::test
{
namespace
{
// Makes test signals as interleaved 16-bit samples, carries them to and from files through
// libsndfile, and measures how closely an output follows its source. alignOutput tries each lag,
// fits a gain and scores the pair with maxErrorAt; a test can then pass that lag and gain to
// maxErrorAt for the whole length. The sine and chirp pass through clampSample, which limits
// values before the cast so that too large an amplitude flattens instead of wrapping.
int16_t clampSample(double value)
{
    return static_cast<int16_t>(std::lround(std::clamp(value, -32768.0, 32767.0)));
}

int sndfileFormat(SoundFormat format)
{
    switch (format)
    {
    case SoundFormat::WAV:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case SoundFormat::MP3:
        return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    case SoundFormat::OGG:
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case SoundFormat::FLAC:
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case SoundFormat::CAF:
        return SF_FORMAT_CAF | SF_FORMAT_PCM_16;
    }
    return 0;
}
} // namespace

Signal sineSignal(int64_t frames, int channels, int rate, double hz, double amplitude)
{
    Signal signal{rate, channels, {}};
    signal.samples.resize(static_cast<size_t>(frames * channels));
    for (int64_t f = 0; f < frames; ++f)
    {
        const int16_t v = clampSample(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(f) / rate));
        for (int c = 0; c < channels; ++c)
        {
            signal.samples[static_cast<size_t>(f * channels + c)] = v;
        }
    }
    return signal;
}

Signal chirpSignal(int64_t frames, int channels, int rate, double fromHz, double toHz, double amplitude)
{
    Signal signal{rate, channels, {}};
    signal.samples.resize(static_cast<size_t>(frames * channels));
    const double seconds = static_cast<double>(frames) / rate;
    for (int64_t f = 0; f < frames; ++f)
    {
        const double t = static_cast<double>(f) / rate;
        // The phase is the integral of a frequency rising linearly from fromHz to toHz. From 100
        // to 300 Hz over 2 s it reaches 200 + 200 = 400 cycles, the average 200 Hz times 2 s.
        const double phase = 2.0 * M_PI * (fromHz * t + (toHz - fromHz) * t * t / (2.0 * seconds));
        for (int c = 0; c < channels; ++c)
        {
            // Each further channel is quieter, the second at half the first, so swapped or mixed
            // channels show up in a comparison.
            signal.samples[static_cast<size_t>(f * channels + c)] =
                clampSample(amplitude * std::sin(phase) / (c + 1));
        }
    }
    return signal;
}

Signal rampSignal(int64_t frames, int channels, int rate, int period, int amplitude)
{
    Signal signal{rate, channels, {}};
    signal.samples.resize(static_cast<size_t>(frames * channels));
    for (int64_t f = 0; f < frames; ++f)
    {
        for (int c = 0; c < channels; ++c)
        {
            // Channels are a third of a period apart. With period 300 and amplitude 9000, channel
            // 1 starts at position 100 with the value -3000. The ramp starts at -amplitude and
            // falls back just before reaching +amplitude; period must not be zero.
            const int64_t position = (f + c * period / 3) % period;
            signal.samples[static_cast<size_t>(f * channels + c)] =
                static_cast<int16_t>(-amplitude + 2 * amplitude * position / period);
        }
    }
    return signal;
}

void writeSound(const std::string& path, SoundFormat format, const Signal& signal)
{
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    info.samplerate = signal.rate;
    info.channels = signal.channels;
    info.format = sndfileFormat(format);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << "cannot write " << path << ": " << sf_strerror(nullptr);
    const sf_count_t written = sf_writef_short(file, signal.samples.data(), signal.frames());
    // Closed before the check, because a failing ASSERT returns from the function at once.
    sf_close(file);
    ASSERT_EQ(written, signal.frames()) << path;
}

Signal readSound(const std::string& path)
{
    SF_INFO info;
    // libsndfile wants the format field zero when it opens a file for reading, except for raw
    // data.
    std::memset(&info, 0, sizeof(info));
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    Signal signal;
    if (file == nullptr)
    {
        ADD_FAILURE() << "cannot read " << path;
        return signal;
    }
    signal.rate = info.samplerate;
    signal.channels = info.channels;
    signal.samples.resize(static_cast<size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_short(file, signal.samples.data(), info.frames);
    // Cut to the frames really read, so a short read leaves no zero samples at the end.
    signal.samples.resize(static_cast<size_t>(got * info.channels));
    sf_close(file);
    return signal;
}

double maxErrorAt(const std::vector<int16_t>& output, int outputChannels, int outputChannel,
                  const Signal& source, int sourceChannel, int lag, double gain, int64_t first, int64_t last)
{
    const int64_t outputFrames = static_cast<int64_t>(output.size()) / outputChannels;
    double worst = 0.0;
    // Stops where the output ends, so a short output is compared only as far as it goes, and an
    // empty range gives 0.
    for (int64_t f = first; f < last && f + lag < outputFrames; ++f)
    {
        // The source wraps round, which suits looped sounds: with 1000 source frames, frame 1500
        // is compared with frame 500.
        const double expected = gain * source.at(f % source.frames(), sourceChannel);
        const double got = output[static_cast<size_t>((f + lag) * outputChannels + outputChannel)];
        worst = std::max(worst, std::fabs(got - expected));
    }
    return worst;
}

Alignment alignOutput(const std::vector<int16_t>& output, int outputChannels, int outputChannel,
                      const Signal& source, int sourceChannel, int maxLag, int64_t skip)
{
    const int64_t outputFrames = static_cast<int64_t>(output.size()) / outputChannels;
    Alignment best;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        // A window is enough to find the lag; callers check the whole length with maxErrorAt.
        const int64_t last = std::min({source.frames(), outputFrames - lag, skip + 20000});
        double sxy = 0.0;
        double sxx = 0.0;
        for (int64_t f = skip; f < last; ++f)
        {
            const double x = source.at(f, sourceChannel);
            const double y = output[static_cast<size_t>((f + lag) * outputChannels + outputChannel)];
            sxy += x * y;
            sxx += x * x;
        }
        // The source is silent or the window empty, so no gain can be worked out for this lag. If
        // that holds for each lag, the default Alignment is returned.
        if (sxx == 0.0)
        {
            continue;
        }
        // The least-squares gain: an output at exactly half the source's level gives 0.5.
        const double gain = sxy / sxx;
        const double error =
            maxErrorAt(output, outputChannels, outputChannel, source, sourceChannel, lag, gain, skip, last);
        // Strictly smaller, so of two lags that fit equally well the shorter is kept.
        if (error < best.maxError)
        {
            best = Alignment{lag, gain, error};
        }
    }
    return best;
}

int peak(const std::vector<int16_t>& output, int channels, int channel)
{
    int worst = 0;
    // Starts at the wanted channel and steps over whole frames, so the other channels are not
    // looked at.
    for (size_t i = static_cast<size_t>(channel); i < output.size(); i += static_cast<size_t>(channels))
    {
        worst = std::max(worst, std::abs(static_cast<int>(output[i])));
    }
    return worst;
}
} // namespace kite::test
