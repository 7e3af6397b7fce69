// Buffer-processed notifications per source, on OpenAL Soft's buffer-completed event.
#include "oskit/openal/SourceNotifications.h"

#include <AL/alc.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace oskit
{
namespace
{
// The event extension's entry points. Its header is not shipped with 1.19, so they are declared here
// from the extension's description; both forms of the extension share them.
using EventProc = void (*)(ALenum eventType, ALuint object, ALuint param, ALsizei length,
                           const ALchar* message, void* userParam);
using EventControlFunc = void (*)(ALsizei count, const ALenum* types, ALboolean enable);
using EventCallbackFunc = void (*)(EventProc callback, void* userParam);

struct Registration
{
    ALCcontext* context;
    ALuint source;
    SourceNotificationCallback proc;
    void* userData;
};

std::mutex s_mutex;
std::condition_variable s_changed;
int s_inFlight = 0;
std::vector<Registration> s_registrations;
// The contexts whose buffer-completed events are on, with the event type in use there.
std::map<ALCcontext*, ALenum> s_eventTypes;
// Completed buffers reported by OpenAL, waiting for the dispatcher: (context, source).
std::vector<std::pair<ALCcontext*, ALuint>> s_pending;
std::thread s_dispatcher;
bool s_stopDispatcher = false;
std::atomic<bool> s_hidden{false};
// Set at exit: OpenAL's event thread may outlive this layer's statics.
std::atomic<bool> s_closed{false};
std::atomic<uint64_t> s_delivered{0};

ALenum currentEventType()
{
    if (s_hidden.load() || alcGetCurrentContext() == nullptr)
    {
        return 0;
    }
    return SourceNotifications::bufferCompletedEvent(alIsExtensionPresent("AL_SOFT_events") == AL_TRUE,
                                                     alIsExtensionPresent("AL_SOFTX_events") == AL_TRUE);
}

// OpenAL calls this on its event thread while holding its own event lock, so it only queues: the callbacks
// run on the dispatcher, where they may take locks that are also held around AL calls without any chance
// of a cycle through OpenAL's locks.
void onEvent(ALenum eventType, ALuint object, ALuint, ALsizei, const ALchar*, void* userParam)
{
    auto* context = static_cast<ALCcontext*>(userParam);
    if (s_closed.load())
    {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        auto type = s_eventTypes.find(context);
        if (type == s_eventTypes.end() || type->second != eventType)
        {
            return;
        }
        s_pending.emplace_back(context, object);
    }
    s_changed.notify_all();
}

void dispatchLoop()
{
    // Both lists keep their storage from one batch to the next: dispatching allocates nothing once warm.
    std::vector<std::pair<ALCcontext*, ALuint>> batch;
    struct Target
    {
        SourceNotificationCallback proc;
        void* userData;
        ALuint source;
    };
    std::vector<Target> targets;
    std::unique_lock<std::mutex> lock(s_mutex);
    for (;;)
    {
        s_changed.wait(lock, [] { return s_stopDispatcher || !s_pending.empty(); });
        if (s_stopDispatcher)
        {
            return;
        }
        batch.swap(s_pending);
        targets.clear();
        for (const auto& [context, source] : batch)
        {
            for (const Registration& r : s_registrations)
            {
                if (r.context == context && r.source == source)
                {
                    targets.push_back(Target{r.proc, r.userData, source});
                }
            }
        }
        batch.clear();
        if (targets.empty())
        {
            continue;
        }
        ++s_inFlight;
        lock.unlock();
        for (const Target& target : targets)
        {
            target.proc(target.source, AL_BUFFERS_PROCESSED, target.userData);
            s_delivered.fetch_add(1, std::memory_order_relaxed);
        }
        lock.lock();
        --s_inFlight;
        s_changed.notify_all();
    }
}

// Stops the dispatcher once nothing is registered; called with the lock held, which it drops to join.
void stopDispatcherIfIdle(std::unique_lock<std::mutex>& lock)
{
    if (!s_registrations.empty() || !s_dispatcher.joinable())
    {
        return;
    }
    s_stopDispatcher = true;
    s_changed.notify_all();
    std::thread dispatcher = std::move(s_dispatcher);
    lock.unlock();
    dispatcher.join();
    lock.lock();
    s_stopDispatcher = false;
    s_pending.clear();
}

// A program that ends with registrations left still stops its dispatcher before the statics it uses go.
struct DispatcherStopper
{
    ~DispatcherStopper()
    {
        s_closed.store(true);
        std::unique_lock<std::mutex> lock(s_mutex);
        s_registrations.clear();
        s_eventTypes.clear();
        stopDispatcherIfIdle(lock);
    }
} s_dispatcherStopper;

void switchEvents(ALenum type, bool on)
{
    auto control = reinterpret_cast<EventControlFunc>(alGetProcAddress("alEventControlSOFT"));
    auto callback = reinterpret_cast<EventCallbackFunc>(alGetProcAddress("alEventCallbackSOFT"));
    if (control == nullptr || callback == nullptr)
    {
        return;
    }
    if (on)
    {
        callback(onEvent, alcGetCurrentContext());
        control(1, &type, AL_TRUE);
    }
    else
    {
        control(1, &type, AL_FALSE);
        callback(nullptr, nullptr);
    }
}

ALenum addNotification(ALuint source, ALuint notificationId, SourceNotificationCallback proc, void* userData)
{
    if (notificationId != AL_BUFFERS_PROCESSED)
    {
        return AL_INVALID_ENUM;
    }
    if (proc == nullptr)
    {
        return AL_INVALID_VALUE;
    }
    ALCcontext* context = alcGetCurrentContext();
    const ALenum type = currentEventType();
    if (context == nullptr || type == 0)
    {
        return AL_INVALID_OPERATION;
    }
    if (alIsSource(source) != AL_TRUE)
    {
        return AL_INVALID_NAME;
    }
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        first = s_eventTypes.emplace(context, type).second;
        s_registrations.push_back(Registration{context, source, proc, userData});
        if (!s_dispatcher.joinable())
        {
            s_dispatcher = std::thread(dispatchLoop);
        }
    }
    if (first)
    {
        switchEvents(type, true);
    }
    return AL_NO_ERROR;
}

void removeNotification(ALuint source, ALuint notificationId, SourceNotificationCallback proc, void* userData)
{
    // With no current context (an interruption released it) the registration goes from every context.
    ALCcontext* context = alcGetCurrentContext();
    ALenum lastType = 0;
    {
        std::unique_lock<std::mutex> lock(s_mutex);
        std::erase_if(s_registrations,
                      [&](const Registration& r)
                      {
                          return (context == nullptr || r.context == context) && r.source == source &&
                                 notificationId == AL_BUFFERS_PROCESSED && r.proc == proc &&
                                 r.userData == userData;
                      });
        s_changed.wait(lock, [] { return s_inFlight == 0; });
        if (context != nullptr)
        {
            bool remaining = false;
            for (const Registration& r : s_registrations)
            {
                remaining = remaining || r.context == context;
            }
            auto type = s_eventTypes.find(context);
            if (!remaining && type != s_eventTypes.end())
            {
                lastType = type->second;
                s_eventTypes.erase(type);
            }
        }
        stopDispatcherIfIdle(lock);
    }
    if (lastType != 0)
    {
        switchEvents(lastType, false);
    }
}
} // namespace

ALenum SourceNotifications::bufferCompletedEvent(bool hasFinalExtension, bool hasExperimentalExtension)
{
    if (hasFinalExtension)
    {
        return kBufferCompletedFinal;
    }
    if (hasExperimentalExtension)
    {
        return kBufferCompletedExperimental;
    }
    return 0;
}

void* SourceNotifications::lookUp(const char* functionName)
{
    if (functionName == nullptr || currentEventType() == 0)
    {
        return nullptr;
    }
    if (std::strcmp(functionName, "alSourceAddNotification") == 0)
    {
        return reinterpret_cast<void*>(static_cast<AddSourceNotificationFunc>(addNotification));
    }
    if (std::strcmp(functionName, "alSourceRemoveNotification") == 0)
    {
        return reinterpret_cast<void*>(static_cast<RemoveSourceNotificationFunc>(removeNotification));
    }
    return nullptr;
}

void SourceNotifications::setEventExtensionsHidden(bool hidden)
{
    s_hidden.store(hidden);
}

uint64_t SourceNotifications::deliveredCount()
{
    return s_delivered.load(std::memory_order_relaxed);
}

void SourceNotifications::forgetContext(void* context)
{
    std::unique_lock<std::mutex> lock(s_mutex);
    std::erase_if(s_registrations, [context](const Registration& r) { return r.context == context; });
    s_eventTypes.erase(static_cast<ALCcontext*>(context));
    s_changed.wait(lock, [] { return s_inFlight == 0; });
    stopDispatcherIfIdle(lock);
}
} // namespace oskit
