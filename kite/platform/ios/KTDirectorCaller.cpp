// The display-link caller.
#include "kite/platform/ios/KTDirectorCaller.h"

#include "kite/director/Director.h"
#include "kite/core/GLView.h"
#include "kite/platform/ios/KTEAGLView.h"
#include "kite/renderer/GLFunctions.h"
#include "oskit/eagl/EAGLContext.h"
#include "oskit/foundation/NSNotificationCenter.h"
#include "oskit/foundation/NSRunLoop.h"
#include "oskit/quartzcore/CADisplayLink.h"
#include "oskit/quartzcore/HostTime.h"
#include "oskit/uikit/UIApplication.h"

namespace kite
{
namespace
{
// Filled on the first request and nulled by destroy(), so a request after destroy() builds a fresh
// caller with an interval of 1 and new observers.
KTDirectorCaller* s_sharedCaller = nullptr;

// Ticks times numer/denom are nanoseconds, and 1e9 turns them into seconds: 24,000,000 ticks at
// 125/3 make 1 s. Converting to double first keeps the product from overflowing an integer. This
// is the clock display link timestamps use, so the two can be subtracted.
double hostSeconds()
{
    oskit::mach_timebase_info_data_t timebase{};
    oskit::mach_timebase_info(&timebase);
    return static_cast<double>(oskit::mach_absolute_time()) * timebase.numer / timebase.denom / 1e9;
}
} // namespace

KTDirectorCaller* KTDirectorCaller::sharedDirectorCaller()
{
    if (s_sharedCaller == nullptr)
    {
        s_sharedCaller = new KTDirectorCaller();
    }
    return s_sharedCaller;
}

void KTDirectorCaller::destroy()
{
    if (s_sharedCaller != nullptr)
    {
        // The link's callback captures the caller, so the link has to be invalidated before the
        // object goes.
        s_sharedCaller->stopMainLoop();
        delete s_sharedCaller;
        s_sharedCaller = nullptr;
    }
}

KTDirectorCaller::KTDirectorCaller()
{
    oskit::UIApplication* application = oskit::UIApplication::sharedApplication();
    // The notifications report changes only. Without reading the state here, a caller made in an
    // already active application would skip its ticks until the next activation.
    _isAppActive =
        application != nullptr && application->applicationState() == oskit::UIApplicationState::Active;
    auto& center = oskit::NSNotificationCenter::defaultCenter();
    center.addObserver(this, oskit::UIApplicationDidBecomeActiveNotification, nullptr,
                       [this](const oskit::NSNotification&) { appDidBecomeActive(); });
    center.addObserver(this, oskit::UIApplicationWillResignActiveNotification, nullptr,
                       [this](const oskit::NSNotification&) { appDidBecomeInactive(); });
    _interval = 1;
}

KTDirectorCaller::~KTDirectorCaller()
{
    oskit::NSNotificationCenter::defaultCenter().removeObserver(this);
}

void KTDirectorCaller::appDidBecomeActive()
{
    // Moves the time base forward, so that the time spent inactive does not reach the game as one
    // huge delta.
    initLastDisplayTime();
    _isAppActive = true;
}

void KTDirectorCaller::appDidBecomeInactive()
{
    _isAppActive = false;
}

void KTDirectorCaller::startMainLoop()
{
    // Dropping the old link first keeps two links from ticking the same director.
    stopMainLoop();
    scheduleDisplayLink();
}

void KTDirectorCaller::stopMainLoop()
{
    if (_displayLink)
    {
        _displayLink->invalidate();
        _displayLink.reset();
    }
}

// The fraction is cut off: 0.05 s gives 3 refreshes, 0.04 s (2.4) gives 2. A stopped loop is
// started by this call too.
void KTDirectorCaller::setAnimationInterval(double seconds)
{
    stopMainLoop();
    // An interval below one refresh would truncate to 0 refreshes: the link runs every refresh instead.
    const int frames = static_cast<int>(seconds * 60);
    _interval = frames < 1 ? 1 : frames;
    scheduleDisplayLink();
}

// The interval is read only here, so a value given to setInterval() counts from the next time the
// link is built.
void KTDirectorCaller::scheduleDisplayLink()
{
    _displayLink =
        oskit::CADisplayLink::displayLinkWithTarget([this](oskit::CADisplayLink& link) { doCaller(link); });
    _displayLink->setFrameInterval(_interval);
    _displayLink->addToRunLoop(oskit::NSRunLoop::currentRunLoop(), oskit::NSDefaultRunLoopMode);
}

void KTDirectorCaller::initLastDisplayTime()
{
    // Pretends the last tick was one interval ago: with an interval of 2, a tick right now would
    // report about 0.033 s.
    _lastDisplayTime = hostSeconds() - _interval / 60.0;
}

void KTDirectorCaller::doCaller(oskit::CADisplayLink& displayLink)
{
    if (!_isAppActive)
    {
        return;
    }
    Director* director = Director::getInstance();
    GLView* glView = director->getOpenGLView();
    auto* eaglView = glView != nullptr ? static_cast<KTEAGLView*>(glView->getEAGLView()) : nullptr;
    if (eaglView == nullptr)
    {
        return;
    }
    const std::shared_ptr<oskit::EAGLContext>& context = eaglView->context();
    const std::shared_ptr<oskit::EAGLContext> current = oskit::EAGLContext::currentContext();
    if (current != context)
    {
        // Flushing with no context current would be a call into nothing.
        if (current)
        {
            glFlush();
        }
        oskit::EAGLContext::setCurrentContext(context);
    }
    // The early returns leave the last time alone, so after ticks without a view the next delta
    // covers the skipped ones as well.
    const double delta = displayLink.timestamp() - _lastDisplayTime;
    _lastDisplayTime = displayLink.timestamp();
    director->mainLoopWithDelta(static_cast<float>(delta));
}
} // namespace kite
