// kite::experimental::AudioEngineSessionHandler: interruptions and activation against the OpenAL context.
#include "kite/audio/AudioEngineSessionHandler.h"

#include "kite/audio/AudioEngineImpl.h"
#include "kite/audio/AudioLog.h"
#include "kite/director/Director.h"
#include "oskit/avfoundation/AVAudioSession.h"
#include "oskit/uikit/UIApplication.h"

#include <AL/alc.h>

#include <atomic>

namespace kite::experimental
{
namespace
{
// The pointer is atomic because it can be replaced on one thread while another asks for the state.
// Null means that no override is installed.
std::atomic<AudioEngineSessionHandler::ApplicationActiveQuery> s_activeQuery{nullptr};
} // namespace

// True from a Began notification until the next Ended one, whatever state the application is in.
// Like the other two flags it is static, so it outlives a handler, and constructing a new one does
// not clear it.
bool AudioEngineSessionHandler::s_interrupted = false;
// Carries an Ended that arrived while the application was not active over to the next activation,
// which consumes it and does the postponed restore.
bool AudioEngineSessionHandler::s_resumeWhenActive = false;
// Carries a Began that arrived while the application was still active over to the next resign,
// which consumes it and releases the context.
bool AudioEngineSessionHandler::s_releaseOnResign = false;

void AudioEngineSessionHandler::setApplicationActiveQuery(ApplicationActiveQuery query)
{
    s_activeQuery.store(query);
}

bool AudioEngineSessionHandler::isApplicationActive()
{
    // One load into a local keeps the test and the call on the same pointer, even if null is
    // stored in between.
    if (ApplicationActiveQuery query = s_activeQuery.load())
    {
        return query();
    }
    // Before launch (and in tools without an application) the program counts as active.
    oskit::UIApplication* application = oskit::UIApplication::sharedApplication();
    return application == nullptr || application->applicationState() == oskit::UIApplicationState::Active;
}

// Clears only the flags: an installed active query stays in place, and neither the OpenAL context
// nor the director is touched.
void AudioEngineSessionHandler::resetFlags()
{
    s_interrupted = false;
    s_resumeWhenActive = false;
    s_releaseOnResign = false;
}

AudioEngineSessionHandler::AudioEngineSessionHandler()
{
    auto& center = oskit::NSNotificationCenter::defaultCenter();
    // One lambda serves all three registrations, and handleInterruption tells them apart by name.
    // It captures this, so the registrations must not outlive the handler.
    auto handle = [this](const oskit::NSNotification& notification) { handleInterruption(notification); };
    center.addObserver(this, oskit::AVAudioSessionInterruptionNotification,
                       oskit::AVAudioSession::sharedInstance(), handle);
    center.addObserver(this, oskit::UIApplicationDidBecomeActiveNotification, nullptr, handle);
    center.addObserver(this, oskit::UIApplicationWillResignActiveNotification, nullptr, handle);

    // A failure here is only logged. The observers are already registered, and the restore on
    // activation sets the category again.
    if (!oskit::AVAudioSession::sharedInstance()->setCategory(oskit::AVAudioSessionCategoryAmbient))
    {
        audioPrint("E/AudioEngine-inl (122): Fail to set audio session.");
    }
}

AudioEngineSessionHandler::~AudioEngineSessionHandler()
{
    auto& center = oskit::NSNotificationCenter::defaultCenter();
    // Each removal repeats the name and object pair used at registration, so a change to one list
    // needs the same change in the other.
    center.removeObserver(this, oskit::AVAudioSessionInterruptionNotification,
                          oskit::AVAudioSession::sharedInstance());
    center.removeObserver(this, oskit::UIApplicationDidBecomeActiveNotification, nullptr);
    center.removeObserver(this, oskit::UIApplicationWillResignActiveNotification, nullptr);
}

// Reacts according to the notification's name, the interruption type and whether the application
// is active. For example, Began while active sets s_interrupted and s_releaseOnResign; the resign
// clears the latter and releases the context; Ended while inactive clears s_interrupted and sets
// s_resumeWhenActive; the next activation clears that and makes the context current again.
void AudioEngineSessionHandler::handleInterruption(const oskit::NSNotification& notification)
{
    oskit::AVAudioSession* session = oskit::AVAudioSession::sharedInstance();
    if (notification.name == oskit::AVAudioSessionInterruptionNotification)
    {
        // The key is looked up with count before at, so a notification without a type yields null
        // here and -1 below, as does a value that is not a number.
        const oskit::NSObject* typeObject =
            notification.userInfo.count(oskit::AVAudioSessionInterruptionTypeKey)
                ? &notification.userInfo.at(oskit::AVAudioSessionInterruptionTypeKey)
                : nullptr;
        const long long type =
            typeObject != nullptr && typeObject->isNumber() ? typeObject->number().longLongValue() : -1;
        if (type == oskit::AVAudioSessionInterruptionTypeBegan)
        {
            s_interrupted = true;
            if (!isApplicationActive())
            {
                audioPrint("D/AudioEngine-inl (142): AVAudioSessionInterruptionTypeBegan, application != "
                           "UIApplicationStateActive, alcMakeContextCurrent(nullptr)");
                // A null context leaves none current, so later AL calls have nothing to act on
                // until one of the restore paths below runs.
                alcMakeContextCurrent(nullptr);
            }
            else
            {
                audioPrint("D/AudioEngine-inl (147): AVAudioSessionInterruptionTypeBegan, application == "
                           "UIApplicationStateActive, pauseOnResignActive = true");
                // The context stays current while the application is active; releasing it is left
                // to the resign notification.
                s_releaseOnResign = true;
            }
        }
        else if (type == oskit::AVAudioSessionInterruptionTypeEnded)
        {
            s_interrupted = false;
            if (!isApplicationActive())
            {
                audioPrint("D/AudioEngine-inl (175): AVAudioSessionInterruptionTypeEnded, application != "
                           "UIApplicationStateActive, resumeOnBecomingActive = true");
                s_resumeWhenActive = true;
            }
            else
            {
                audioPrint("D/AudioEngine-inl (158): AVAudioSessionInterruptionTypeEnded, application == "
                           "UIApplicationStateActive, alcMakeContextCurrent(s_ALContext)");
                long errorCode = 0;
                // The session has to be active before the context is made current. On failure the
                // context and the director stay as they are, though s_interrupted is already
                // false.
                if (!session->setActive(true, &errorCode))
                {
                    audioPrint("E/AudioEngine-inl (162): AVAudioSessionInterruptionTypeEnded, AVAudioSession "
                               "setActive fail, %d\n",
                               static_cast<int>(errorCode));
                    return;
                }
                // getALContext returns null while there is no back end, and then this call leaves
                // no context current.
                alcMakeContextCurrent(AudioEngineImpl::getALContext());
                Director* director = Director::getInstance();
                // Counterpart of the pause made when the application becomes active during an
                // interruption.
                if (director->isPaused())
                {
                    audioPrint("D/AudioEngine-inl (169): AVAudioSessionInterruptionTypeEnded, director was "
                               "paused, try to resume it.");
                    director->resume();
                }
            }
        }
        return;
    }

    if (notification.name == oskit::UIApplicationWillResignActiveNotification)
    {
        audioPrint("D/AudioEngine-inl (182): UIApplicationWillResignActiveNotification");
        // Without a pending release, resigning is only logged and the current context is left
        // alone.
        if (s_releaseOnResign)
        {
            s_releaseOnResign = false;
            audioPrint("D/AudioEngine-inl (186): UIApplicationWillResignActiveNotification, "
                       "alcMakeContextCurrent(nullptr)");
            alcMakeContextCurrent(nullptr);
        }
        return;
    }

    if (notification.name == oskit::UIApplicationDidBecomeActiveNotification)
    {
        audioPrint("D/AudioEngine-inl (192): UIApplicationDidBecomeActiveNotification");
        if (s_resumeWhenActive)
        {
            s_resumeWhenActive = false;
            audioPrint("D/AudioEngine-inl (196): UIApplicationDidBecomeActiveNotification, "
                       "alcMakeContextCurrent(s_ALContext)");
            // The order is category, then session, then context; if either of the first two steps
            // fails, the context is left untouched.
            if (!session->setCategory(oskit::AVAudioSessionCategoryAmbient))
            {
                audioPrint("E/AudioEngine-inl (200): Fail to set audio session.");
                return;
            }
            long errorCode = 0;
            if (!session->setActive(true, &errorCode))
            {
                audioPrint(
                    "E/AudioEngine-inl (205): UIApplicationDidBecomeActiveNotification, AVAudioSession "
                    "setActive fail, %d\n",
                    static_cast<int>(errorCode));
                return;
            }
            alcMakeContextCurrent(AudioEngineImpl::getALContext());
        }
        else if (s_interrupted)
        {
            audioPrint("D/AudioEngine-inl (212): Audio session is still interrupted, pause director!");
            // Began has been seen but no Ended yet, so the director is held here. An Ended that
            // arrives while the application is active resumes it once the session activates.
            Director::getInstance()->pause();
        }
    }
}
} // namespace kite::experimental
