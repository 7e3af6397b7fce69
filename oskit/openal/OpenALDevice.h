// The platform's OpenAL device. OpenAL itself is OpenAL Soft; what this layer adds is where the default
// device plays: the desktop's own output, or, headless, an ALC_SOFT_loopback device (stereo, 16-bit, at
// 44.1 kHz unless a mixer output rate is set) that a pump thread renders in real time or that tests step
// by hand. The engine opens its device and context through the calls below; every other AL call goes to
// OpenAL directly. The platform's mixer-output-rate call has no OpenAL Soft counterpart: it is kept here
// and becomes ALC_FREQUENCY of the contexts created afterwards.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>
#include <vector>

namespace oskit
{
enum class AudioOutput
{
    // The desktop's default output device.
    System,
    // A loopback device rendered in real time by a thread of its own; nothing is heard.
    PumpedLoopback,
    // A loopback device that renders only when a test asks (OpenALOutput::render).
    SteppedLoopback,
};

class OpenALOutput
{
public:
    static constexpr int kLoopbackRate = 44100;
    static constexpr int kLoopbackChannels = 2;

    // Chooses what the next opened default device is. The program picks it at start (System with a
    // desktop, PumpedLoopback headless); System until then.
    static void select(AudioOutput output);
    static AudioOutput selected();

    // While set, opening the default device fails as it does on a machine without a sound device.
    static void setDeviceUnavailable(bool unavailable);

    // Renders the next `frames` frames of the open stepped loopback devices (interleaved stereo, 16-bit),
    // mixed as the system mixes the outputs of several programs. Empty when no stepped loopback device
    // with a context is open.
    static std::vector<int16_t> render(int frames);

    // The mixer output rate in hertz that contexts created from now on mix at (0: the device's own);
    // what "alcMacOSXMixerOutputRate" sets. Process-wide, as on the device.
    static void setMixerOutputRate(double rate);
    static double mixerOutputRate();

    // Frames the pump thread has rendered since the process started.
    static uint64_t pumpedFrames();
};

// The engine's device and context calls.
ALCdevice* alcOpenDevice(const ALCchar* deviceName);
ALCboolean alcCloseDevice(ALCdevice* device);
// On a loopback device the loopback format is added to the attributes; a mixer output rate, when one is
// set and the attributes name no frequency, is added as ALC_FREQUENCY (on a loopback device it is the
// loopback rate).
ALCcontext* alcCreateContext(ALCdevice* device, const ALCint* attributes);
void alcDestroyContext(ALCcontext* context);
// The platform's mixer-output-rate entry: void (ALdouble rate).
using MixerOutputRateFunc = void (*)(ALdouble rate);
// Besides OpenAL's own entries, answers "alSourceAddNotification" and "alSourceRemoveNotification"
// (see SourceNotifications.h) and "alcMacOSXMixerOutputRate" (a MixerOutputRateFunc).
void* alcGetProcAddress(ALCdevice* device, const ALCchar* functionName);
} // namespace oskit
