// Touch locations.
#include "oskit/uikit/UITouch.h"

#include "oskit/uikit/UIView.h"

namespace oskit
{
// Keeps a touch's last two locations in window coordinates and converts them to a view on request;
// the first update puts its location in both, so a new touch shows no movement.
void UITouch::update(UITouchPhase phase, const CGPoint& windowLocation, double timestamp, double force,
                     double maximumForce)
{
    _previousLocation = _hasLocation ? _location : windowLocation;
    _location = windowLocation;
    _hasLocation = true;
    _phase = phase;
    _timestamp = timestamp;
    _force = force;
    _maximumForce = maximumForce;
}

// A null view falls back to the touch's own; without either, the window coordinates come back
// unchanged.
CGPoint UITouch::locationInView(const UIView* view) const
{
    const UIView* target = view != nullptr ? view : _view;
    return target != nullptr ? target->convertPointFromWindow(_location) : _location;
}

CGPoint UITouch::previousLocationInView(const UIView* view) const
{
    const UIView* target = view != nullptr ? view : _view;
    return target != nullptr ? target->convertPointFromWindow(_previousLocation) : _previousLocation;
}
} // namespace oskit
