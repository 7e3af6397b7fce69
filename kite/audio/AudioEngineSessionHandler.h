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
    static bool isInterrupted() { return s_isAudioSessionInterrupted; }
    static bool isResumeOnBecomingActive() { return s_resumeOnBecomingActive; }
    static bool isPauseOnResignActive() { return s_pauseOnResignActive; }
    // Back to the state of a fresh process (tests).
    static void resetFlags();

private:
    static bool isApplicationActive();

    static bool s_isAudioSessionInterrupted;
    static bool s_resumeOnBecomingActive;
    static bool s_pauseOnResignActive;
};
} // namespace kite::experimental
