// The default OpenAL device: the desktop's output, or a loopback device pumped in real time or stepped.
#include "oskit/openal/OpenALDevice.h"

#include "oskit/foundation/NSLog.h"
#include "oskit/foundation/ProcessEnvironment.h"
#include "oskit/openal/SourceNotifications.h"

#include <AL/alext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace oskit
{
namespace
{
// A loopback device and the pump that renders it when it is not stepped.
struct Loopback
{
    bool stepped = false;
    int rate = OpenALOutput::kLoopbackRate;
    ALCcontext* context = nullptr;
    std::thread pump;
    bool stopPump = false;
    std::condition_variable pumpWakeUp;
};

std::mutex s_mutex;
AudioOutput s_output = AudioOutput::System;
bool s_unavailable = false;
bool s_reportedNoDevice = false;
std::map<ALCdevice*, Loopback> s_loopbacks;
std::atomic<uint64_t> s_pumpedFrames{0};
std::atomic<double> s_mixerOutputRate{0.0};

// Without a sound device, every attempt to open the output makes OpenAL Soft and ALSA print their
// reasons (nine lines a try), and the engine tries again at each sound it is asked to play. The
// program says once that it is silent instead. OpenAL Soft reads its log level from the environment
// when it first starts, so the level is set here, while the process has one thread; the user's own
// setting wins, and child processes never see ours.
struct QuietOpenAL
{
    QuietOpenAL() { ProcessEnvironment::setForThisProcessOnly("ALSOFT_LOGLEVEL", "0"); }
} s_quietOpenAL;

// ALSA (which OpenAL Soft loads when it looks for the output) prints through its error handler; the
// quiet one keeps the last message of the thread for the one line the program writes.
thread_local char s_lastSoundLibraryError[256];

void keepSoundLibraryError(const char* /*file*/, int /*line*/, const char* /*function*/, int /*error*/,
                           const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(s_lastSoundLibraryError, sizeof(s_lastSoundLibraryError), format, args);
    va_end(args);
}

// Installs the quiet handler in the ALSA library OpenAL Soft would load (looked up at run time: the
// program does not link ALSA). Called with s_mutex held.
void quietALSA()
{
    static bool done = false;
    if (done)
    {
        return;
    }
    done = true;
    // Kept loaded for the life of the process, so the handler stays in place.
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (alsa == nullptr)
    {
        return;
    }
    using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetErrorHandler = int (*)(ErrorHandler);
    if (auto set = reinterpret_cast<SetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
    {
        set(keepSoundLibraryError);
    }
}

void setMixerRate(ALdouble rate)
{
    OpenALOutput::setMixerOutputRate(rate);
}

LPALCLOOPBACKOPENDEVICESOFT loopbackOpen()
{
    return reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        ::alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
}

LPALCRENDERSAMPLESSOFT renderSamples()
{
    static const auto render =
        reinterpret_cast<LPALCRENDERSAMPLESSOFT>(::alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    return render;
}

// Renders in 10 ms blocks on the wall clock; what it renders goes nowhere.
void pumpLoop(ALCdevice* device, Loopback* loopback)
{
    const int blockFrames = std::max(1, loopback->rate / 100);
    std::vector<int16_t> block(static_cast<size_t>(blockFrames) * OpenALOutput::kLoopbackChannels);
    auto next = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(s_mutex);
    while (!loopback->stopPump)
    {
        lock.unlock();
        renderSamples()(device, block.data(), blockFrames);
        s_pumpedFrames.fetch_add(blockFrames, std::memory_order_relaxed);
        lock.lock();
        next += std::chrono::milliseconds(10);
        const auto now = std::chrono::steady_clock::now();
        if (next < now - std::chrono::milliseconds(100))
        {
            // Fell far behind (a stalled machine): catch up from now instead of rendering a burst.
            next = now;
        }
        loopback->pumpWakeUp.wait_until(lock, next, [loopback] { return loopback->stopPump; });
    }
}

// Stops the pump of the device; called with the lock held, which it drops while joining.
void stopPump(std::unique_lock<std::mutex>& lock, Loopback& loopback)
{
    if (!loopback.pump.joinable())
    {
        return;
    }
    loopback.stopPump = true;
    loopback.pumpWakeUp.notify_all();
    std::thread pump = std::move(loopback.pump);
    lock.unlock();
    pump.join();
    lock.lock();
    loopback.stopPump = false;
}
// A program that ends with a pumped device still open stops its pump before the statics it uses go.
struct PumpStopper
{
    ~PumpStopper()
    {
        std::unique_lock<std::mutex> lock(s_mutex);
        for (auto& [device, loopback] : s_loopbacks)
        {
            stopPump(lock, loopback);
        }
    }
} s_pumpStopper;
} // namespace

void OpenALOutput::select(AudioOutput output)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_output = output;
}

AudioOutput OpenALOutput::selected()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_output;
}

void OpenALOutput::setDeviceUnavailable(bool unavailable)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_unavailable = unavailable;
}

std::vector<int16_t> OpenALOutput::render(int frames)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (frames <= 0)
    {
        return {};
    }
    std::vector<int16_t> out;
    std::vector<int16_t> block;
    for (auto& [device, loopback] : s_loopbacks)
    {
        if (!loopback.stepped || loopback.context == nullptr)
        {
            continue;
        }
        block.assign(static_cast<size_t>(frames) * kLoopbackChannels, 0);
        renderSamples()(device, block.data(), frames);
        if (out.empty())
        {
            out.swap(block);
            continue;
        }
        for (size_t i = 0; i < out.size(); ++i)
        {
            out[i] = static_cast<int16_t>(std::clamp(out[i] + block[i], -32768, 32767));
        }
    }
    return out;
}

void OpenALOutput::setMixerOutputRate(double rate)
{
    s_mixerOutputRate.store(rate > 0.0 ? rate : 0.0);
}

double OpenALOutput::mixerOutputRate()
{
    return s_mixerOutputRate.load();
}

uint64_t OpenALOutput::pumpedFrames()
{
    return s_pumpedFrames.load(std::memory_order_relaxed);
}

ALCdevice* alcOpenDevice(const ALCchar* deviceName)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_unavailable)
    {
        return nullptr;
    }
    if (s_output == AudioOutput::System)
    {
        quietALSA();
        s_lastSoundLibraryError[0] = '\0';
        ALCdevice* device = ::alcOpenDevice(deviceName);
        if (device == nullptr && !s_reportedNoDevice)
        {
            s_reportedNoDevice = true;
            const std::string reason = s_lastSoundLibraryError[0] != '\0'
                                           ? std::string(" (") + s_lastSoundLibraryError + ")"
                                           : std::string();
            NSLog("oskit: no audio output device could be opened%s; the program stays silent and keeps "
                  "trying quietly",
                  reason.c_str());
        }
        return device;
    }
    LPALCLOOPBACKOPENDEVICESOFT open = loopbackOpen();
    ALCdevice* device = open ? open(nullptr) : nullptr;
    if (device == nullptr)
    {
        NSLog("oskit: the OpenAL loopback device could not be opened; the program stays silent");
        return nullptr;
    }
    s_loopbacks[device].stepped = s_output == AudioOutput::SteppedLoopback;
    return device;
}

ALCboolean alcCloseDevice(ALCdevice* device)
{
    {
        std::unique_lock<std::mutex> lock(s_mutex);
        auto found = s_loopbacks.find(device);
        if (found != s_loopbacks.end())
        {
            stopPump(lock, found->second);
            s_loopbacks.erase(device);
        }
    }
    return ::alcCloseDevice(device);
}

ALCcontext* alcCreateContext(ALCdevice* device, const ALCint* attributes)
{
    std::unique_lock<std::mutex> lock(s_mutex);
    const int mixerRate = static_cast<int>(std::lround(s_mixerOutputRate.load()));
    auto found = s_loopbacks.find(device);
    if (found == s_loopbacks.end())
    {
        lock.unlock();
        bool namesFrequency = false;
        std::vector<ALCint> withRate;
        for (const ALCint* a = attributes; a != nullptr && a[0] != 0; a += 2)
        {
            namesFrequency = namesFrequency || a[0] == ALC_FREQUENCY;
            withRate.push_back(a[0]);
            withRate.push_back(a[1]);
        }
        if (mixerRate <= 0 || namesFrequency)
        {
            return ::alcCreateContext(device, attributes);
        }
        withRate.push_back(ALC_FREQUENCY);
        withRate.push_back(mixerRate);
        withRate.push_back(0);
        return ::alcCreateContext(device, withRate.data());
    }

    // The loopback format comes first; the caller's attributes follow, except the three it fixes.
    const int rate = mixerRate > 0 ? mixerRate : OpenALOutput::kLoopbackRate;
    std::vector<ALCint> merged = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                  ALC_SHORT_SOFT,           ALC_FREQUENCY,   rate};
    for (const ALCint* a = attributes; a != nullptr && a[0] != 0; a += 2)
    {
        if (a[0] != ALC_FORMAT_CHANNELS_SOFT && a[0] != ALC_FORMAT_TYPE_SOFT && a[0] != ALC_FREQUENCY)
        {
            merged.push_back(a[0]);
            merged.push_back(a[1]);
        }
    }
    merged.push_back(0);
    ALCcontext* context = ::alcCreateContext(device, merged.data());
    Loopback& loopback = found->second;
    if (context != nullptr && loopback.context == nullptr)
    {
        loopback.context = context;
        loopback.rate = rate;
        if (!loopback.stepped)
        {
            loopback.pump = std::thread(pumpLoop, device, &loopback);
        }
    }
    return context;
}

void alcDestroyContext(ALCcontext* context)
{
    {
        std::unique_lock<std::mutex> lock(s_mutex);
        for (auto& [device, loopback] : s_loopbacks)
        {
            if (loopback.context == context)
            {
                stopPump(lock, loopback);
                loopback.context = nullptr;
                break;
            }
        }
    }
    SourceNotifications::forgetContext(context);
    ::alcDestroyContext(context);
}

void* alcGetProcAddress(ALCdevice* device, const ALCchar* functionName)
{
    if (functionName != nullptr && (std::strcmp(functionName, "alSourceAddNotification") == 0 ||
                                    std::strcmp(functionName, "alSourceRemoveNotification") == 0))
    {
        return SourceNotifications::lookUp(functionName);
    }
    if (functionName != nullptr && std::strcmp(functionName, "alcMacOSXMixerOutputRate") == 0)
    {
        return reinterpret_cast<void*>(&setMixerRate);
    }
    return ::alcGetProcAddress(device, functionName);
}
} // namespace oskit
