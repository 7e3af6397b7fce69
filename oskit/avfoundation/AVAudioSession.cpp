// The audio session stand-in.
#include "oskit/avfoundation/AVAudioSession.h"

#include "oskit/foundation/NSNotificationCenter.h"

namespace oskit
{
// Keeps one process-wide session whose setters record what they are given unless a test has armed
// a failure. A failing setter leaves the stored value alone and uses up one armed failure; once
// none is left it succeeds again. Interruptions go straight out through the default notification
// centre and change no state here.
const std::string AVAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
const std::string AVAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
const std::string AVAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
const std::string AVAudioSessionCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";
const std::string AVAudioSessionInterruptionNotification = "AVAudioSessionInterruptionNotification";
const std::string AVAudioSessionInterruptionTypeKey = "AVAudioSessionInterruptionTypeKey";

AVAudioSession::AVAudioSession()
{
    reset();
}

AVAudioSession* AVAudioSession::sharedInstance()
{
    static AVAudioSession session;
    return &session;
}

bool AVAudioSession::setCategory(const std::string& category, long* errorCode)
{
    if (_categoryFailure != 0)
    {
        if (errorCode != nullptr)
        {
            *errorCode = _categoryFailure;
        }
        _categoryFailure = 0;
        return false;
    }
    _category = category;
    return true;
}

bool AVAudioSession::setActive(bool active, long* errorCode)
{
    ++_setActiveCalls;
    if (_activeFailures > 0)
    {
        if (errorCode != nullptr)
        {
            *errorCode = _activeFailure;
        }
        // With `times` 2 the count goes 2, 1, 0 and the third call succeeds; the code is kept
        // until the last failure has reported it.
        if (--_activeFailures == 0)
        {
            _activeFailure = 0;
        }
        return false;
    }
    _active = active;
    return true;
}

void AVAudioSession::postInterruption(AVAudioSessionInterruptionType type)
{
    NSNotificationCenter::defaultCenter().postNotificationName(
        AVAudioSessionInterruptionNotification, this,
        NSDictionary{{AVAudioSessionInterruptionTypeKey, NSNumber::numberWithUnsignedLongLong(type)}});
}

// The constructor runs this too, so a new field needs its starting value here, or one test's
// setting would carry over into the next.
void AVAudioSession::reset()
{
    _category = AVAudioSessionCategorySoloAmbient;
    _active = false;
    _categoryFailure = 0;
    _activeFailure = 0;
    _activeFailures = 0;
    _setActiveCalls = 0;
    _otherAudioPlaying = false;
    _route = AVAudioSessionRouteDescription{{AVAudioSessionPortDescription{"Speaker"}}};
}
} // namespace oskit
