// Actions that run over a duration: the interval base with its timing, the wait, the composites
// (sequence, spawn, repeat forever) and the moves, scales, rotations, fades and progress bars.
#pragma once

#include "kite/core/base/RefVector.h"
#include "kite/core/math/Vec2.h"
#include "kite/core/math/Vec3.h"
#include "kite/scene/actions/Action.h"

#include <cstdint>

namespace kite
{
class ActionInterval : public FiniteTimeAction
{
public:
    // Durations within 0.000001 of zero become 0.000001, so progress never divides by zero.
    bool initWithDuration(float duration);

    float getElapsed() const { return _elapsed; }

    ActionInterval* clone() const override { return nullptr; }
    ActionInterval* reverse() const override { return nullptr; }
    bool isDone() const override;
    void step(float dt) override;
    // Rewinds: a restarted action runs from its beginning.
    void startWithTarget(Node* target) override;

protected:
    ActionInterval() = default;

    float _elapsed = 0.0f;
    bool _firstTick = true;
    bool _done = false;
};

class DelayTime : public ActionInterval
{
public:
    static DelayTime* create(float duration);

    void update(float t) override;
    DelayTime* clone() const override;
    DelayTime* reverse() const override;

protected:
    DelayTime() = default;
};

// Two parts one after the other; longer chains nest from the left: ((a1, a2), a3).
class Sequence : public ActionInterval
{
public:
    static Sequence* createWithTwoActions(FiniteTimeAction* first, FiniteTimeAction* second);
    // The actions up to the first null; a single action is completed with an extra action.
    template <class... Rest> static Sequence* create(FiniteTimeAction* first, Rest... rest)
    {
        FiniteTimeAction* const further[] = {static_cast<FiniteTimeAction*>(rest)..., nullptr};
        return createWithVariableList(first, further);
    }
    static Sequence* createWithVariableList(FiniteTimeAction* first, FiniteTimeAction* const* further);
    static Sequence* createWithVector(const RefVector<FiniteTimeAction*>& actions);

    ~Sequence() override;

    bool initWithTwoActions(FiniteTimeAction* first, FiniteTimeAction* second);
    bool initWithVector(const RefVector<FiniteTimeAction*>& actions);

    Sequence* clone() const override;
    Sequence* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    bool isDone() const override;
    void update(float t) override;

protected:
    Sequence() = default;

    FiniteTimeAction* _actions[2] = {nullptr, nullptr};
    float _split = 0.0f;
    int _last = -1;
    // Whether the second part is an instant action; the parts never change after init.
    bool _secondIsInstant = false;
};

// Two parts at once, the shorter one padded with a wait so both last the spawn's duration.
class Spawn : public ActionInterval
{
public:
    static Spawn* createWithTwoActions(FiniteTimeAction* first, FiniteTimeAction* second);
    template <class... Rest> static Spawn* create(FiniteTimeAction* first, Rest... rest)
    {
        FiniteTimeAction* const further[] = {static_cast<FiniteTimeAction*>(rest)..., nullptr};
        return createWithVariableList(first, further);
    }
    static Spawn* createWithVariableList(FiniteTimeAction* first, FiniteTimeAction* const* further);

    ~Spawn() override;

    bool initWithTwoActions(FiniteTimeAction* first, FiniteTimeAction* second);

    Spawn* clone() const override;
    Spawn* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

protected:
    Spawn() = default;

    FiniteTimeAction* _one = nullptr;
    FiniteTimeAction* _two = nullptr;
};

// Restarts its inner action whenever it ends, carrying the time beyond the end into the next
// cycle. Never done: only removal ends it.
class RepeatForever : public ActionInterval
{
public:
    static RepeatForever* create(ActionInterval* action);

    ~RepeatForever() override;

    bool initWithAction(ActionInterval* action);
    ActionInterval* getInnerAction() const { return _inner; }

    RepeatForever* clone() const override;
    RepeatForever* reverse() const override;
    void startWithTarget(Node* target) override;
    void step(float dt) override;
    bool isDone() const override;

protected:
    RepeatForever() = default;

    ActionInterval* _inner = nullptr;
};

class RotateBy : public ActionInterval
{
public:
    static RotateBy* create(float duration, float deltaAngle);
    static RotateBy* createXY(float duration, float deltaAngleX, float deltaAngleY);
    static RotateBy* create3D(float duration, const Vec3& deltaAngle3D);

    RotateBy* clone() const override;
    RotateBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    RotateBy() = default;

    bool _is3D = false;
    Vec3 _deltaAngle;
    Vec3 _startAngle;
};

// Stackable: moves and direct position changes made meanwhile add up.
class MoveBy : public ActionInterval
{
public:
    static MoveBy* create(float duration, const Vec2& deltaPosition);
    static MoveBy* create3D(float duration, const Vec3& deltaPosition);

    MoveBy* clone() const override;
    MoveBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    MoveBy() = default;
    using ActionInterval::initWithDuration;
    bool initWithDuration(float duration, const Vec3& deltaPosition);

    Vec3 _positionDelta;
    Vec3 _startPosition;
    Vec3 _previousPosition;
};

class MoveTo : public MoveBy
{
public:
    static MoveTo* create(float duration, const Vec2& position);
    static MoveTo* create3D(float duration, const Vec3& position);

    MoveTo* clone() const override;
    MoveTo* reverse() const override;
    void startWithTarget(Node* target) override;

protected:
    MoveTo() = default;

    Vec3 _endPosition;
};

class ScaleTo : public ActionInterval
{
public:
    static ScaleTo* create(float duration, float scale);
    // Scale Z goes to 1.
    static ScaleTo* createXY(float duration, float scaleX, float scaleY);
    static ScaleTo* createXYZ(float duration, float scaleX, float scaleY, float scaleZ);

    ScaleTo* clone() const override;
    ScaleTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    ScaleTo() = default;

    float _startScaleX = 1.0f;
    float _startScaleY = 1.0f;
    float _startScaleZ = 1.0f;
    float _endScaleX = 1.0f;
    float _endScaleY = 1.0f;
    float _endScaleZ = 1.0f;
    float _deltaX = 0.0f;
    float _deltaY = 0.0f;
    float _deltaZ = 0.0f;
};

class FadeTo : public ActionInterval
{
public:
    static FadeTo* create(float duration, uint8_t opacity);

    FadeTo* clone() const override;
    FadeTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    FadeTo() = default;

    uint8_t _toOpacity = 0;
    uint8_t _fromOpacity = 0;
};

// Drives the percentage of a loading bar or a progress timer; any other node is left alone.
class ProgressTo : public ActionInterval
{
public:
    static ProgressTo* create(float duration, float percent);

    ProgressTo* clone() const override;
    ProgressTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    ProgressTo() = default;

    float _to = 0.0f;
    float _from = 0.0f;
};
} // namespace kite
