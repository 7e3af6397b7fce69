// One tracked touch: its slot id and its start, current and previous points in view coordinates.
#pragma once

#include "kite/core/base/Ref.h"
#include "kite/core/math/Vec2.h"

namespace kite
{
class Touch : public Ref
{
public:
    Touch() = default;

    // The current and previous points in GL coordinates (origin bottom left, design units).
    Vec2 getLocation() const;
    Vec2 getPreviousLocation() const;
    Vec2 getStartLocation() const;

    // Points in view coordinates (origin top left, design units).
    Vec2 getLocationInView() const { return _point; }
    Vec2 getPreviousLocationInView() const { return _prevPoint; }
    Vec2 getStartLocationInView() const { return _startPoint; }

    void setPointInView(int id, float x, float y);
    void setPointInView(int id, float x, float y, float force, float maxForce);

    int getId() const { return _id; }
    float getCurrentForce() const { return _curForce; }
    float getMaxForce() const { return _maxForce; }

private:
    int _id = 0;
    bool _startPointCaptured = false;
    Vec2 _startPoint;
    Vec2 _point;
    Vec2 _prevPoint;
    float _curForce = 0.0f;
    float _maxForce = 0.0f;
};
} // namespace kite
