// kite_synth_sounds OUT_DIR: synthesises the game's sound effects (fixed seeds, so every run writes the
// same samples) and encodes them as 44.1 kHz mono MP3 through libsndfile.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace
{
// Builds each effect as samples and writes it as an MP3. main walks the table from sounds(): an
// entry's make mixes tone and whoosh voices into a zeroed Buffer, finish fades and scales the
// result, and writeMp3 encodes it. Voices add to the buffer, so they can overlap, and amplitudes
// within one recipe count only relative to each other because finish sets the peak. Seeds advance
// in table order, so inserting or moving an entry changes the noise of those after it.
constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

using Buffer = std::vector<double>;

class Random
{
public:
    // Zero is replaced because the shifts and XORs in next() would keep a zero state at zero for
    // good.
    explicit Random(uint32_t seed) : _state(seed ? seed : 1) {}
    // Uniform in [-1, 1).
    double next()
    {
        _state ^= _state << 13;
        _state ^= _state >> 17;
        _state ^= _state << 5;
        // The state is never zero and spans 32 bits; dividing by 2^31 and taking off 1 centres it,
        // so a state of 2^31 gives 0.
        return static_cast<double>(_state) / 2147483648.0 - 1.0;
    }
    // Maps next() linearly onto lo up to hi: for range(1500, 3200), a draw of 0 gives 2350.
    double range(double lo, double hi) { return lo + (next() + 1.0) * 0.5 * (hi - lo); }

private:
    uint32_t _state;
};

int samples(double seconds)
{
    // Rounding keeps a product that lands just below a whole number from losing a sample; 0.15 s
    // gives 6615.
    return static_cast<int>(std::lround(seconds * kRate));
}

// A pitched voice: exponential glide from f0 to f1, short linear attack, exponential decay, and a few
// harmonics (weights) for colour.
void tone(Buffer& out, double start, double length, double f0, double f1, double amplitude, double attack,
          double decay, std::vector<double> harmonics = {1.0})
{
    const int first = samples(start);
    const int count = samples(length);
    double phase = 0.0;
    // A voice running past the end of the buffer is cut there, so recipes need not fit exactly.
    for (int i = 0; i < count && first + i < static_cast<int>(out.size()); ++i)
    {
        const double t = static_cast<double>(i) / kRate;
        // Equal times multiply the pitch by equal ratios: halfway from 480 to 960 Hz it is about
        // 679, not 720. Both frequencies must be above zero.
        const double f = f0 * std::pow(f1 / f0, t / length);
        // The phase is summed step by step because the frequency changes; computing it from t and
        // the current f alone would give the wrong pitch during a glide.
        phase += 2.0 * kPi * f / kRate;
        double v = 0.0;
        // Index 0 weighs the fundamental, so {1.0, 0.25} adds the octave above at a quarter of its
        // strength.
        for (size_t h = 0; h < harmonics.size(); ++h)
            v += harmonics[h] * std::sin(phase * static_cast<double>(h + 1));
        // The decay already runs during the attack, and every decay seconds it falls to about 37
        // percent. attack must be above zero, or the first sample would be 0 / 0.
        const double env = std::min(1.0, t / attack) * std::exp(-t / decay);
        out[first + i] += amplitude * env * v;
    }
}

// Noise through a band-pass whose centre glides from c0 to c1: whooshes and swishes. The envelope rises
// for `attack` seconds and falls to silence at the end.
void whoosh(Buffer& out, Random& random, double start, double length, double c0, double c1, double amplitude,
            double attack, double q = 2.5)
{
    const int first = samples(start);
    const int count = samples(length);
    double low = 0.0;
    double band = 0.0;
    for (int i = 0; i < count && first + i < static_cast<int>(out.size()); ++i)
    {
        const double t = static_cast<double>(i) / kRate;
        const double centre = c0 * std::pow(c1 / c0, t / length);
        // Tuning factor of a state-variable filter, recomputed per sample to follow the glide; a
        // centre of 1000 Hz gives about 0.142.
        const double f = 2.0 * std::sin(kPi * centre / kRate);
        const double x = random.next();
        // The order of these updates is part of the filter: low uses the previous band, high uses
        // the new low, and band then takes in high. A larger q damps band less and narrows the
        // noise around the centre.
        low += f * band;
        const double high = x - low - band / q;
        band += f * high;
        // The fall is squared: with attack 0.12 and length 0.25, the level at 0.185 s is 0.5
        // squared, or 0.25. length must exceed attack for the fall to exist.
        const double env = t < attack ? t / attack : std::pow(1.0 - (t - attack) / (length - attack), 2.0);
        out[first + i] += amplitude * env * band;
    }
}

// Scaled to the given peak, with short fades at both ends so no sound starts or stops with a click.
std::vector<float> finish(Buffer buffer, double targetPeak)
{
    // Normally 132 samples; the limit of a quarter of the buffer keeps the two fades apart in a
    // very short sound.
    const int fade = std::min<int>(samples(0.003), static_cast<int>(buffer.size()) / 4);
    for (int i = 0; i < fade; ++i)
    {
        // At i = 0 the factor is 0, so the first and last samples become exactly zero.
        buffer[i] *= static_cast<double>(i) / fade;
        buffer[buffer.size() - 1 - i] *= static_cast<double>(i) / fade;
    }
    // Measured after the fades, so the samples actually written reach the target peak.
    double peak = 0.0;
    for (double v : buffer)
        peak = std::max(peak, std::fabs(v));
    // A silent buffer stays silent instead of being divided by zero.
    const double gain = peak > 0.0 ? targetPeak / peak : 0.0;
    std::vector<float> out(buffer.size());
    for (size_t i = 0; i < buffer.size(); ++i)
        out[i] = static_cast<float>(buffer[i] * gain);
    return out;
}

const std::vector<double> kBell = {1.0, 0.35, 0.12, 0.05};
// Only odd harmonics have weight, as in a square wave, but they fall off faster than its 1/3, 1/5
// and 1/7, which softens the tone.
const std::vector<double> kSquarish = {1.0, 0.0, 0.3, 0.0, 0.15, 0.0, 0.07};

struct Sound
{
    const char* name;
    double seconds;
    double peak; // linear; frequent small sounds and the buzz of a wrong answer stay quieter
    std::function<void(Buffer&, Random&)> make;
};

// The table is built on the first call and shared by later ones, so the returned reference stays
// valid.
const std::vector<Sound>& sounds()
{
    static const std::vector<Sound> list = {
        {"Click", 0.07, 0.6,
         [](Buffer& b, Random& r)
         {
             tone(b, 0, 0.07, 1900, 1100, 0.8, 0.001, 0.012);
             whoosh(b, r, 0, 0.02, 3000, 2000, 0.5, 0.001, 1.0);
         }},
        {"Letter_Add", 0.15, 0.6,
         [](Buffer& b, Random&) {
             tone(b, 0, 0.15, 480, 960, 0.9, 0.003, 0.045, {1.0, 0.25});
         }},
        {"Letter_Remove", 0.15, 0.6,
         [](Buffer& b, Random&) {
             tone(b, 0, 0.15, 900, 420, 0.9, 0.003, 0.045, {1.0, 0.25});
         }},
        {"Correct", 1.0, 0.794,
         [](Buffer& b, Random& r)
         {
             const double notes[] = {523.25, 659.25, 783.99, 1046.50};
             // Notes enter 90 ms apart and all ring until the end of the second: the third starts
             // at 0.18 and lasts 0.82.
             for (int i = 0; i < 4; ++i)
                 tone(b, i * 0.09, 1.0 - i * 0.09, notes[i], notes[i], 0.6, 0.004, 0.28, kBell);
             // Starts at 0.36 = 4 * 0.09, so it continues the run as a quieter fifth note.
             tone(b, 0.36, 0.64, 1318.51, 1318.51, 0.35, 0.01, 0.25, kBell);
             whoosh(b, r, 0.3, 0.6, 6000, 9000, 0.15, 0.05, 4.0);
         }},
        {"Incorrect", 0.5, 0.5,
         [](Buffer& b, Random&)
         {
             tone(b, 0, 0.2, 233.08, 220.0, 0.6, 0.005, 0.12, kSquarish);
             // Begins exactly where the first note ends, so the two do not overlap.
             tone(b, 0.2, 0.3, 185.0, 164.81, 0.7, 0.005, 0.14, kSquarish);
         }},
        {"LettersAppear", 0.55, 0.794,
         [](Buffer& b, Random& r)
         {
             for (int i = 0; i < 7; ++i)
             {
                 const double f = r.range(1500, 3200);
                 // The random shift is at most 20 ms, so the last note starts by 0.38 s and ends
                 // by 0.52, inside the 0.55 s buffer.
                 tone(b, i * 0.06 + r.range(0, 0.02), 0.14, f, f * 1.05, 0.45, 0.002, 0.04, {1.0, 0.2});
             }
         }},
        {"Guess_Window_Appear", 0.35, 0.794,
         [](Buffer& b, Random& r)
         {
             whoosh(b, r, 0, 0.35, 400, 2600, 1.0, 0.2);
             tone(b, 0, 0.35, 320, 760, 0.25, 0.08, 0.2);
         }},
        {"Window_Disappear", 0.3, 0.794,
         [](Buffer& b, Random& r)
         {
             // Mirrors the appearing window: the noise glides down instead of up and peaks early,
             // at 0.06 s instead of 0.2.
             whoosh(b, r, 0, 0.3, 2400, 380, 1.0, 0.06);
             tone(b, 0, 0.3, 700, 300, 0.25, 0.01, 0.12);
         }},
        {"Power_ExposeLetter", 0.75, 0.794,
         [](Buffer& b, Random& r)
         {
             const double notes[] = {783.99, 987.77, 1174.66, 1567.98, 1975.53};
             for (int i = 0; i < 5; ++i)
                 tone(b, i * 0.06, 0.75 - i * 0.06, notes[i], notes[i], 0.45, 0.003, 0.16, kBell);
             whoosh(b, r, 0.05, 0.6, 5000, 10000, 0.25, 0.1, 5.0);
         }},
        {"Power_RemoveLetters", 0.6, 0.794,
         [](Buffer& b, Random& r)
         {
             whoosh(b, r, 0, 0.45, 1800, 250, 1.2, 0.01, 1.2);
             tone(b, 0, 0.6, 820, 180, 0.45, 0.005, 0.16, {1.0, 0.3});
         }},
        {"CoinFly", 0.45, 0.794,
         [](Buffer& b, Random& r)
         {
             whoosh(b, r, 0, 0.4, 900, 3200, 0.8, 0.25, 3.0);
             // The ping enters at 0.3 s, when the whoosh has passed its peak at 0.25 and is
             // falling.
             tone(b, 0.3, 0.15, 2637.02, 2637.02, 0.25, 0.002, 0.05, kBell);
         }},
        {"Coin_Plus", 0.4, 0.794,
         [](Buffer& b, Random&)
         {
             tone(b, 0, 0.08, 987.77, 987.77, 0.45, 0.002, 0.2, kSquarish);
             // Enters 5 ms before the first note stops, which leaves no gap between them.
             tone(b, 0.075, 0.325, 1318.51, 1318.51, 0.5, 0.002, 0.12, kSquarish);
         }},
        {"SideBar_Open", 0.25, 0.794,
         [](Buffer& b, Random& r) { whoosh(b, r, 0, 0.25, 600, 2200, 1.0, 0.12, 2.0); }},
        {"SideBar_Close", 0.25, 0.794,
         [](Buffer& b, Random& r) { whoosh(b, r, 0, 0.25, 2200, 600, 1.0, 0.05, 2.0); }},
    };
    return list;
}

bool writeMp3(const std::string& path, const std::vector<float>& data)
{
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
    {
        std::cerr << path << ": " << sf_strerror(nullptr) << "\n";
        return false;
    }
    int mode = SF_BITRATE_MODE_CONSTANT;
    // Both encoder settings must be made before the first samples are written.
    sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof(mode));
    double level = 0.5; // about 128 kbit/s
    sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof(level));
    // The count is in frames; with one channel a frame is one sample, so it compares directly with
    // data.size().
    const sf_count_t written = sf_writef_float(file, data.data(), static_cast<sf_count_t>(data.size()));
    const bool ok = written == static_cast<sf_count_t>(data.size());
    sf_close(file);
    return ok;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: kite_synth_sounds OUT_DIR\n";
        return 2;
    }
    uint32_t seed = 0x4B495445; // one fixed seed per sound, derived in list order
    for (const Sound& sound : sounds())
    {
        Random random(seed);
        // Unsigned overflow wraps by definition, so the sequence is the same on every platform.
        // The seed also advances for recipes that ignore their Random, so adding noise to one of
        // them leaves the other sounds unchanged.
        seed = seed * 1664525u + 1013904223u;
        Buffer buffer(static_cast<size_t>(samples(sound.seconds)), 0.0);
        sound.make(buffer, random);
        // The first failure ends the run; files already written stay in the folder.
        if (!writeMp3(std::string(argv[1]) + "/" + sound.name + ".mp3",
                      finish(std::move(buffer), sound.peak)))
            return 1;
    }
    std::cout << "sounds: " << sounds().size() << " files\n";
    return 0;
}
