// Touches and touch events: one UITouch object lives from a finger's landing to its lifting, so its
// address is the touch's identity; an event carries the touches of one delivery.
#pragma once

#include "oskit/coregraphics/CGGeometry.h"

#include <set>

namespace oskit
{
class UIView;
class UIWindow;

enum class UITouchPhase
{
    Began,
    Moved,
    Stationary,
    Ended,
    Cancelled,
};

class UITouch
{
public:
    UITouchPhase phase() const { return _phase; }
    double timestamp() const { return _timestamp; }
    // The location in the view's coordinates (the touch's own view when null).
    CGPoint locationInView(const UIView* view) const;
    CGPoint previousLocationInView(const UIView* view) const;
    double force() const { return _force; }
    double maximumPossibleForce() const { return _maximumForce; }
    UIView* view() const { return _view; }
    int tapCount() const { return 1; }

    // Set by the application as the touch moves (locations in window coordinates).
    void update(UITouchPhase phase, const CGPoint& windowLocation, double timestamp, double force,
                double maximumForce);
    void setView(UIView* view) { _view = view; }

private:
    UITouchPhase _phase = UITouchPhase::Began;
    double _timestamp = 0;
    CGPoint _location;
    CGPoint _previousLocation;
    bool _hasLocation = false;
    double _force = 0;
    double _maximumForce = 0;
    UIView* _view = nullptr;
};

class UIEvent
{
public:
    explicit UIEvent(std::set<UITouch*> touches, double timestamp)
        : _touches(std::move(touches)), _timestamp(timestamp)
    {
    }
    const std::set<UITouch*>& allTouches() const { return _touches; }
    double timestamp() const { return _timestamp; }

private:
    std::set<UITouch*> _touches;
    double _timestamp;
};
} // namespace oskit
