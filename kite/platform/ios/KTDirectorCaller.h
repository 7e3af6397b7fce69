// The display-link caller: once per display refresh (or every n refreshes), while the application is
// active, makes the view's GL context current and runs one pass of the director's main loop with the
// time since the previous refresh.
#pragma once

#include <memory>

namespace oskit
{
class CADisplayLink;
}

namespace kite
{
class KTDirectorCaller
{
public:
    static KTDirectorCaller* sharedDirectorCaller();
    // Stops the loop and deletes the shared caller.
    static void destroy();

    // (Re)creates the display link with the current frame interval, in the current run loop.
    void startMainLoop();
    void stopMainLoop();
    // The frame interval becomes the whole number of 1/60 s refreshes in `seconds`, at least 1, and the
    // display link is rebuilt with it.
    void setAnimationInterval(double seconds);
    // One tick of the display link.
    void doCaller(oskit::CADisplayLink& displayLink);
    void initLastDisplayTime();

    int interval() const { return _interval; }
    void setInterval(int interval) { _interval = interval; }
    bool isAppActive() const { return _isAppActive; }
    double lastDisplayTime() const { return _lastDisplayTime; }
    oskit::CADisplayLink* displayLink() const { return _displayLink.get(); }

private:
    KTDirectorCaller();
    ~KTDirectorCaller();
    void appDidBecomeActive();
    void appDidBecomeInactive();
    void scheduleDisplayLink();

    std::shared_ptr<oskit::CADisplayLink> _displayLink;
    int _interval = 1;
    bool _isAppActive = false;
    double _lastDisplayTime = 0;
};
} // namespace kite
