// kite::experimental::AudioEngineSessionHandler: keeps the OpenAL context in step with audio-session
// interruptions and with the application becoming active or resigning.
#pragma once

#include "oskit/foundation/NSNotificationCenter.h"

namespace kite::experimental
{
class AudioEngineSessionHandler
{
public:
    // Whether the application is active: the application object's state, active while there is none.
    // Tests give their own answer in its place (null restores the application's).
    using ApplicationActiveQuery = bool (*)();
    static void setApplicationActiveQuery(ApplicationActiveQuery query);

    // Observes the session's interruptions and the application's activation, and sets the ambient category.
    AudioEngineSessionHandler();
    // Removes the three observers.
    ~AudioEngineSessionHandler();
    AudioEngineSessionHandler(const AudioEngineSessionHandler&) = delete;
    AudioEngineSessionHandler& operator=(const AudioEngineSessionHandler&) = delete;

    void handleInterruption(const oskit::NSNotification& notification);

    // The three interruption flags of the process.
    static bool isInterrupted() { return s_interrupted; }
    static bool isResumeOnBecomingActive() { return s_resumeWhenActive; }
    static bool isPauseOnResignActive() { return s_releaseOnResign; }
    // Back to the state of a fresh process (tests).
    static void resetFlags();

private:
    static bool isApplicationActive();

    static bool s_interrupted;
    static bool s_resumeWhenActive;
    static bool s_releaseOnResign;
};
} // namespace kite::experimental
