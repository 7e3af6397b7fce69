// Display links: call an action once per display refresh (or every n refreshes) from the run loop they
// were added to, with the time stamp of the refresh. The refresh period is the backend's.
#pragma once

#include "oskit/foundation/NSRunLoop.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace oskit
{
class CADisplayLink : public NSRunLoopSource, public std::enable_shared_from_this<CADisplayLink>
{
public:
    using Action = std::function<void(CADisplayLink&)>;

    static std::shared_ptr<CADisplayLink> displayLinkWithTarget(Action action);
    ~CADisplayLink() override;

    // Schedules the link; the first call comes one frame interval later.
    void addToRunLoop(NSRunLoop* runLoop, const std::string& mode);
    // Removes it from every run loop; it never fires again.
    void invalidate();
    bool isValid() const { return _valid; }

    int frameInterval() const { return _frameInterval; }
    // Values below 1 count as 1.
    void setFrameInterval(int interval);
    bool isPaused() const { return _paused; }
    void setPaused(bool paused);

    // The refresh that the current call stands for, and the one after it (seconds of host time).
    double timestamp() const { return _timestamp; }
    double targetTimestamp() const { return _timestamp + duration() * _frameInterval; }
    // One refresh of the display.
    double duration() const;

    // NSRunLoopSource
    double nextFireDate() const override;
    void perform() override;

private:
    explicit CADisplayLink(Action action) : _action(std::move(action)) {}
    // A hidden screen has no refreshes: the link waits, and its next call stands for the first refresh
    // after the screen shows again.
    static bool displayRefreshes();

    Action _action;
    std::vector<std::pair<NSRunLoop*, std::string>> _runLoops;
    int _frameInterval = 1;
    bool _paused = false;
    bool _valid = true;
    double _timestamp = 0;
    double _nextFire = 0;
};
} // namespace oskit
