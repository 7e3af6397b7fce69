// The platform's OpenAL device. OpenAL itself is OpenAL Soft; what this layer adds is where the default
// device plays: the desktop's own output, or, headless, an ALC_SOFT_loopback device (44.1 kHz, stereo,
// 16-bit) that a pump thread renders in real time or that tests step by hand. The engine opens its
// device and context through the calls below; every other AL call goes to OpenAL directly.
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

    // Renders the next `frames` frames of the open stepped loopback device (interleaved stereo, 16-bit).
    // Empty when no stepped loopback device with a context is open.
    static std::vector<int16_t> render(int frames);

    // Frames the pump thread has rendered since the process started.
    static uint64_t pumpedFrames();
};

// The engine's device and context calls.
ALCdevice* alcOpenDevice(const ALCchar* deviceName);
ALCboolean alcCloseDevice(ALCdevice* device);
// On a loopback device the loopback format is added to the attributes.
ALCcontext* alcCreateContext(ALCdevice* device, const ALCint* attributes);
void alcDestroyContext(ALCcontext* context);
// Besides OpenAL's own entries, answers "alSourceAddNotification" and "alSourceRemoveNotification"
// (see SourceNotifications.h).
void* alcGetProcAddress(ALCdevice* device, const ALCchar* functionName);
} // namespace oskit
