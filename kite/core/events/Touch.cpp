// A tracked touch; GL-coordinate points come from the director's inverse projection.
#include "kite/core/events/Touch.h"

#include "kite/director/Director.h"

namespace kite
{
// Records a tracked touch in view coordinates and converts its points to GL coordinates on
// request, so a result follows the director's state at that moment.
Vec2 Touch::getLocation() const
{
    return Director::getInstance()->convertToGL(_point);
}

Vec2 Touch::getPreviousLocation() const
{
    return Director::getInstance()->convertToGL(_prevPoint);
}

Vec2 Touch::getStartLocation() const
{
    return Director::getInstance()->convertToGL(_startPoint);
}

void Touch::setPointInView(int id, float x, float y)
{
    setPointInView(id, x, y, 0.0f, 0.0f);
}

void Touch::setPointInView(int id, float x, float y, float force, float maxForce)
{
    _id = id;
    _prevPoint = _point;
    _point.x = x;
    _point.y = y;
    _curForce = force;
    _maxForce = maxForce;
    // The first call has no earlier point, so start and previous both take the new one: a touch
    // that begins at (10, 20) shows no movement.
    if (!_startPointCaptured)
    {
        _startPoint = _point;
        _startPointCaptured = true;
        _prevPoint = _point;
    }
}
} // namespace kite
