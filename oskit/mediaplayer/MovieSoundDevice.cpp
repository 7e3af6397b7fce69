// Opening the movies' shared OpenAL device through the platform's device calls, and the per-thread context.
#include "oskit/mediaplayer/MovieSoundDevice.h"

#include "oskit/foundation/NSLog.h"
#include "oskit/openal/OpenALDevice.h"

#include <mutex>

namespace oskit
{
namespace
{
using SetThreadContext = ALCboolean (*)(ALCcontext*);
using GetThreadContext = ALCcontext* (*)();

std::mutex s_mutex;
// Held weakly, so the players' own pointers decide how long the device stays open; after the last
// one goes, the next acquire opens a new one.
std::weak_ptr<MovieSoundDevice> s_shared;

// The per-thread context calls of ALC_EXT_thread_local_context; null when the library lacks them.
SetThreadContext setThreadContext()
{
    // Looked up once, on the first call, and the answer is kept for the life of the process, null
    // included.
    static const auto set =
        alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context")
            ? reinterpret_cast<SetThreadContext>(::alcGetProcAddress(nullptr, "alcSetThreadContext"))
            : nullptr;
    return set;
}

GetThreadContext getThreadContext()
{
    static const auto get =
        alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context")
            ? reinterpret_cast<GetThreadContext>(::alcGetProcAddress(nullptr, "alcGetThreadContext"))
            : nullptr;
    return get;
}
} // namespace

std::shared_ptr<MovieSoundDevice> MovieSoundDevice::acquire()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    // Looking up and opening happen under one lock, so two players starting together cannot open
    // two devices.
    if (auto shared = s_shared.lock())
    {
        return shared;
    }
    // Both calls are needed, since MovieSoundScope reads the thread's context before it replaces
    // it. Checking before the open leaves nothing to close here.
    if (setThreadContext() == nullptr || getThreadContext() == nullptr)
    {
        NSLog("MediaPlayer: OpenAL offers no per-thread contexts; movies play without sound");
        return nullptr;
    }
    std::shared_ptr<MovieSoundDevice> device(new MovieSoundDevice());
    device->_device = oskit::alcOpenDevice(nullptr);
    if (device->_device == nullptr)
    {
        return nullptr;
    }
    // Should this fail, the early return drops `device`, and its destructor closes what was
    // opened.
    device->_context = oskit::alcCreateContext(device->_device, nullptr);
    if (device->_context == nullptr)
    {
        NSLog("MediaPlayer: no OpenAL context for movie sound; movies play without sound");
        return nullptr;
    }
    // Stored only once device and context both exist, so a failure is not remembered and the next
    // acquire tries again.
    s_shared = device;
    return device;
}

MovieSoundDevice::~MovieSoundDevice()
{
    if (_context != nullptr)
    {
        // The context goes before its device, because OpenAL refuses to close a device that still
        // has contexts.
        oskit::alcDestroyContext(_context);
    }
    if (_device != nullptr)
    {
        oskit::alcCloseDevice(_device);
    }
}

MovieSoundScope::MovieSoundScope(ALCcontext* context)
{
    if (context != nullptr && setThreadContext() != nullptr)
    {
        // Read before the switch, or the thread's earlier context would be lost; null means it had
        // none of its own.
        _previous = getThreadContext()();
        _set = setThreadContext()(context) == ALC_TRUE;
    }
}

MovieSoundScope::~MovieSoundScope()
{
    // Nothing is put back when the switch did not happen, as with a null context.
    if (_set)
    {
        setThreadContext()(_previous);
    }
}
} // namespace oskit
