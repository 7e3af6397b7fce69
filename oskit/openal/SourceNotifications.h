// Source notifications: a callback per source when OpenAL has finished playing queued buffers
// (AL_BUFFERS_PROCESSED; one call for the buffers one render finished). OpenAL Soft has no such call; it is
// built on its event extension (buffer completed), AL_SOFT_events where the library has it, else the
// experimental AL_SOFTX_events of 1.19, chosen by the context's extension string. With neither, the functions
// are not offered.
#pragma once

#include <AL/al.h>

#include <cstdint>

namespace oskit
{
using SourceNotificationCallback = void (*)(ALuint source, ALuint notificationId, void* userData);
// Registers `proc` for (source, AL_BUFFERS_PROCESSED) on the current context; other notifications are
// refused with AL_INVALID_ENUM. The callback runs on the notification thread of this layer.
using AddSourceNotificationFunc = ALenum (*)(ALuint source, ALuint notificationId,
                                             SourceNotificationCallback proc, void* userData);
// Removes the registration; once it returns the callback is not running and will not run for it.
using RemoveSourceNotificationFunc = void (*)(ALuint source, ALuint notificationId,
                                              SourceNotificationCallback proc, void* userData);

class SourceNotifications
{
public:
    // The experimental extension's buffer-completed event, and the final extension's.
    static constexpr ALenum kBufferCompletedExperimental = 0x1222;
    static constexpr ALenum kBufferCompletedFinal = 0x19A4;

    // The event type that carries buffer completion, given which extensions the context names; 0 when
    // it names neither.
    static ALenum bufferCompletedEvent(bool hasFinalExtension, bool hasExperimentalExtension);

    // What alcGetProcAddress answers for the two names, for the current context: null when the context
    // names neither extension.
    static void* lookUp(const char* functionName);

    // Tests: while set, the extension string is read as if it named neither extension.
    static void setEventExtensionsHidden(bool hidden);

    // Notifications delivered so far, over the whole process.
    static uint64_t deliveredCount();

    // Forgets the registrations of a context that is going away.
    static void forgetContext(void* context);
};
} // namespace oskit
