// The interval actions: timing, composites and the interpolating kinds.
#include "kite/scene/actions/ActionInterval.h"

#include "kite/core/Log.h"
#include "kite/core/math/MathBase.h"
#include "kite/scene/actions/ActionInstant.h"
#include "kite/scene/node/Node.h"
#include "kite/scene/sprites/ProgressTimer.h"
// ProgressTo drives a loading bar's percentage as it does a progress timer's.
#include "kite/widgets/LoadingBar.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

namespace kite
{
namespace
{
// The shortest duration an interval action has.
constexpr float kMinimumDuration = 0.000001f;

// The last step of the create functions: a good action goes to the autorelease pool, so a caller
// that wants to keep it must retain it. One whose init failed is deleted, and a null action passes
// through as null.
template <class T> T* autoreleased(T* action, bool initialised)
{
    if (action && initialised)
    {
        action->autorelease();
        return action;
    }
    delete action;
    return nullptr;
}

// The composite of the actions up to the first null, nested from the left: ((first, a1), a2)...;
// a lone first action is paired with an extra action.
template <class Composite> Composite* chainFromLeft(FiniteTimeAction* first, FiniteTimeAction* const* further)
{
    if (first == nullptr)
    {
        return nullptr;
    }
    if (further == nullptr || further[0] == nullptr)
    {
        return Composite::createWithTwoActions(first, ExtraAction::create());
    }
    FiniteTimeAction* previous = first;
    for (size_t i = 0; further[i] != nullptr; ++i)
    {
        previous = Composite::createWithTwoActions(previous, further[i]);
        // Nothing needs freeing on this path, because the composites built so far are already
        // autoreleased.
        if (previous == nullptr)
        {
            return nullptr;
        }
    }
    // The cast holds because further[0] is not null here: the loop ran at least once, so previous
    // is a Composite made above and no longer the caller's first action.
    return static_cast<Composite*>(previous);
}
} // namespace

// ActionInterval

bool ActionInterval::initWithDuration(float duration)
{
    _duration = std::fabs(duration) <= kMinimumDuration ? kMinimumDuration : duration;
    _elapsed = 0.0f;
    _firstTick = true;
    _done = false;
    return true;
}

bool ActionInterval::isDone() const
{
    return _done;
}

void ActionInterval::step(float dt)
{
    if (_firstTick)
    {
        // The frame after the start applies the start values; its time is not counted.
        _firstTick = false;
        // Not zero, so that an action of the minimum duration reaches progress 1 and is done in
        // this very step.
        _elapsed = kMinimumDuration;
    }
    else
    {
        _elapsed += dt;
    }
    // Only the progress is clamped: with a duration of 2, an elapsed time of 0.5 gives 0.25 and
    // one of 2.3 gives 1. _elapsed keeps the excess, which RepeatForever reads to start its next
    // cycle.
    const float progress = std::max(0.0f, std::min(1.0f, _elapsed / _duration));
    update(progress);
    // Set after update, so the end values have been applied by the time isDone returns true.
    _done = _elapsed >= _duration;
}

void ActionInterval::startWithTarget(Node* target)
{
    FiniteTimeAction::startWithTarget(target);
    _elapsed = 0.0f;
    _firstTick = true;
    _done = false;
}

// DelayTime

DelayTime* DelayTime::create(float duration)
{
    auto* action = new (std::nothrow) DelayTime();
    return autoreleased(action, action && action->initWithDuration(duration));
}

// Nothing to apply: the wait exists only as a duration, counted by the base timing or by the
// composite that holds it.
void DelayTime::update(float /*t*/) {}

DelayTime* DelayTime::clone() const
{
    return DelayTime::create(_duration);
}

DelayTime* DelayTime::reverse() const
{
    return DelayTime::create(_duration);
}

// Sequence

Sequence* Sequence::createWithTwoActions(FiniteTimeAction* first, FiniteTimeAction* second)
{
    auto* sequence = new (std::nothrow) Sequence();
    return autoreleased(sequence, sequence && sequence->initWithTwoActions(first, second));
}

// The list must end with a null pointer, since that is what stops the walk through it; the create
// template appends one.
Sequence* Sequence::createWithVariableList(FiniteTimeAction* first, FiniteTimeAction* const* further)
{
    return chainFromLeft<Sequence>(first, further);
}

Sequence* Sequence::createWithVector(const RefVector<FiniteTimeAction*>& actions)
{
    auto* sequence = new (std::nothrow) Sequence();
    return autoreleased(sequence, sequence && sequence->initWithVector(actions));
}

Sequence::~Sequence()
{
    for (FiniteTimeAction*& action : _actions)
    {
        // The parts are null when init failed, because autoreleased deletes such a sequence.
        if (action)
        {
            action->release();
            action = nullptr;
        }
    }
}

bool Sequence::initWithTwoActions(FiniteTimeAction* first, FiniteTimeAction* second)
{
    if (first == nullptr || second == nullptr)
    {
        log("Sequence::initWithTwoActions error: action is nullptr!!");
        return false;
    }
    initWithDuration(first->getDuration() + second->getDuration());
    first->retain();
    second->retain();
    _actions[0] = first;
    _actions[1] = second;
    // Found once here, so isDone does not need a cast on each call.
    _secondIsInstant = dynamic_cast<ActionInstant*>(second) != nullptr;
    return true;
}

bool Sequence::initWithVector(const RefVector<FiniteTimeAction*>& actions)
{
    const ssize_t count = actions.size();
    if (count == 0)
    {
        return false;
    }
    if (count == 1)
    {
        return initWithTwoActions(actions.at(0), ExtraAction::create());
    }
    FiniteTimeAction* previous = actions.at(0);
    // Folds all but the last action into nested pairs, and this sequence then becomes the
    // outermost pair. For a, b, c, d the loop builds ((a, b), c) and the final init adds d. With
    // two actions the loop does not run.
    for (ssize_t i = 1; i < count - 1; ++i)
    {
        previous = createWithTwoActions(previous, actions.at(i));
        if (previous == nullptr)
        {
            return false;
        }
    }
    return initWithTwoActions(previous, actions.at(count - 1));
}

Sequence* Sequence::clone() const
{
    if (_actions[0] == nullptr || _actions[1] == nullptr)
    {
        return nullptr;
    }
    return Sequence::create(_actions[0]->clone(), _actions[1]->clone(), nullptr);
}

Sequence* Sequence::reverse() const
{
    if (_actions[0] == nullptr || _actions[1] == nullptr)
    {
        return nullptr;
    }
    // The parts swap places as well as being reversed: (a, b) becomes (b reversed, a reversed). If
    // either part returns null from reverse, as MoveTo does, init rejects it and the whole result
    // is null.
    return Sequence::createWithTwoActions(_actions[1]->reverse(), _actions[0]->reverse());
}

void Sequence::startWithTarget(Node* target)
{
    if (target == nullptr)
    {
        log("Sequence::startWithTarget error: target is nullptr!");
        return;
    }
    if (_actions[0] == nullptr || _actions[1] == nullptr)
    {
        log("Sequence::startWithTarget error: _actions[0] or _actions[1] is nullptr!");
        return;
    }
    if (_duration > FLT_EPSILON)
    {
        const float firstDuration = _actions[0]->getDuration();
        // The share of the total progress that belongs to the first part: 1 second followed by 3
        // seconds gives 0.25. A first part without a real duration gives 0, so the first update at
        // progress 0 or later goes straight to the second part and runs the first one through on
        // the way.
        _split = firstDuration > FLT_EPSILON ? firstDuration / _duration : 0.0f;
    }
    ActionInterval::startWithTarget(target);
    // -1 means that neither part has started. They are started by update on entering them, not
    // here.
    _last = -1;
}

void Sequence::stop()
{
    // Only the part entered last can be running, as update stops a part when it leaves it.
    if (_last != -1 && _actions[_last])
    {
        _actions[_last]->stop();
    }
    ActionInterval::stop();
}

bool Sequence::isDone() const
{
    // An instant second part may still have to run when the time is up.
    if (_secondIsInstant)
    {
        return _done && _actions[1]->isDone();
    }
    return _done;
}

// Picks the part that t falls in and rescales t to that part's own 0 to 1. With _split at 0.25, t
// = 0.1 is the first part at 0.4, and t = 0.5 is the second at 0.25 / 0.75, about 0.33. The part
// being left is finished and stopped before the new one starts.
void Sequence::update(float t)
{
    int found = 0;
    float localTime = 0.0f;
    if (t < _split)
    {
        found = 0;
        localTime = _split != 0.0f ? t / _split : 1.0f;
    }
    else
    {
        found = 1;
        // A first part that fills the whole duration makes _split 1, where the division would be 0
        // / 0. The second part then goes directly to its end.
        localTime = _split == 1.0f ? 1.0f : (t - _split) / (1.0f - _split);
    }

    if (found == 1)
    {
        if (_last == -1)
        {
            // The first part was skipped over: run it through to its end before the second.
            _actions[0]->startWithTarget(_target);
            _actions[0]->update(1.0f);
            _actions[0]->stop();
        }
        else if (_last == 0)
        {
            // Frames rarely land exactly on the split, so the first part may have stopped short,
            // say at 0.9. It is taken to its end values before the second part starts from them.
            _actions[0]->update(1.0f);
            _actions[0]->stop();
        }
    }
    else if (_last == 1)
    {
        // Time went backwards, as a reversed ease can make it.
        _actions[1]->update(0.0f);
        _actions[1]->stop();
    }

    // Interval parts are driven by update alone, so their _done stays false and they pass through
    // here. An instant part sets _done in update; without this check it would act again on each
    // further frame.
    if (found == _last && _actions[found]->isDone())
    {
        return;
    }
    if (found != _last)
    {
        // Started only on entry, so a part reads its start values from the state that the other
        // part left behind.
        _actions[found]->startWithTarget(_target);
    }
    _actions[found]->update(localTime);
    _last = found;
}

// Spawn

Spawn* Spawn::createWithTwoActions(FiniteTimeAction* first, FiniteTimeAction* second)
{
    auto* spawn = new (std::nothrow) Spawn();
    return autoreleased(spawn, spawn && spawn->initWithTwoActions(first, second));
}

Spawn* Spawn::createWithVariableList(FiniteTimeAction* first, FiniteTimeAction* const* further)
{
    return chainFromLeft<Spawn>(first, further);
}

Spawn::~Spawn()
{
    if (_one)
    {
        _one->release();
    }
    if (_two)
    {
        _two->release();
    }
}

bool Spawn::initWithTwoActions(FiniteTimeAction* first, FiniteTimeAction* second)
{
    if (first == nullptr || second == nullptr)
    {
        log("Spawn::initWithTwoActions error: action is nullptr!");
        return false;
    }
    const float firstDuration = first->getDuration();
    const float secondDuration = second->getDuration();
    initWithDuration(std::max(firstDuration, secondDuration));
    FiniteTimeAction* one = first;
    FiniteTimeAction* two = second;
    // With parts of 3 and 1 seconds, the second becomes a sequence of itself and a 2 second wait.
    // Equal lengths let update hand the same progress to both parts.
    if (firstDuration > secondDuration)
    {
        two = Sequence::createWithTwoActions(second, DelayTime::create(firstDuration - secondDuration));
    }
    else if (firstDuration < secondDuration)
    {
        one = Sequence::createWithTwoActions(first, DelayTime::create(secondDuration - firstDuration));
    }
    // Null here means that the padded sequence could not be created.
    if (one == nullptr || two == nullptr)
    {
        return false;
    }
    // Retains the padded sequence where there is one; that sequence in turn holds the original
    // action.
    one->retain();
    two->retain();
    _one = one;
    _two = two;
    return true;
}

Spawn* Spawn::clone() const
{
    if (_one == nullptr || _two == nullptr)
    {
        return nullptr;
    }
    return Spawn::createWithTwoActions(_one->clone(), _two->clone());
}

Spawn* Spawn::reverse() const
{
    if (_one == nullptr || _two == nullptr)
    {
        return nullptr;
    }
    // Padding is part of the stored action, so it is reversed too and the wait comes first. A 1
    // second part beside a 3 second one then waits 2 seconds and runs in the last one, ending
    // together with the other.
    return Spawn::createWithTwoActions(_one->reverse(), _two->reverse());
}

void Spawn::startWithTarget(Node* target)
{
    if (target == nullptr)
    {
        log("Spawn::startWithTarget error: target is nullptr!");
        return;
    }
    if (_one == nullptr || _two == nullptr)
    {
        log("Spawn::startWithTarget error: _one or _two is nullptr!");
        return;
    }
    ActionInterval::startWithTarget(target);
    _one->startWithTarget(target);
    _two->startWithTarget(target);
}

void Spawn::stop()
{
    if (_one)
    {
        _one->stop();
    }
    if (_two)
    {
        _two->stop();
    }
    ActionInterval::stop();
}

void Spawn::update(float t)
{
    if (_one)
    {
        _one->update(t);
    }
    if (_two)
    {
        _two->update(t);
    }
}

// RepeatForever

RepeatForever* RepeatForever::create(ActionInterval* action)
{
    auto* repeat = new (std::nothrow) RepeatForever();
    return autoreleased(repeat, repeat && repeat->initWithAction(action));
}

RepeatForever::~RepeatForever()
{
    if (_inner)
    {
        _inner->release();
    }
}

bool RepeatForever::initWithAction(ActionInterval* action)
{
    if (action == nullptr)
    {
        log("RepeatForever::initWithAction error:action is nullptr!");
        return false;
    }
    action->retain();
    _inner = action;
    // initWithDuration is not called, as the cycle length is read from the inner action in step.
    return true;
}

RepeatForever* RepeatForever::clone() const
{
    return _inner ? RepeatForever::create(_inner->clone()) : nullptr;
}

RepeatForever* RepeatForever::reverse() const
{
    return _inner ? RepeatForever::create(_inner->reverse()) : nullptr;
}

void RepeatForever::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _inner->startWithTarget(target);
}

void RepeatForever::step(float dt)
{
    // The inner action keeps its own time here, unlike the parts of a sequence or spawn, which
    // receive progress through update.
    _inner->step(dt);
    const float duration = _inner->getDuration();
    if (_inner->isDone() && duration > 0.0f)
    {
        // Carry the time beyond the end of this cycle into the next one.
        float overshoot = _inner->getElapsed() - duration;
        // A long frame can span several cycles. With a duration of 1 and an elapsed time of 3.25
        // the overshoot is 2.25 and becomes 0.25; the full cycles in between are skipped, not
        // played.
        if (overshoot > duration)
        {
            overshoot = std::fmod(overshoot, duration);
        }
        _inner->startWithTarget(_target);
        // The first step after a start ignores its delta time, so an empty step uses it up.
        // Without it the overshoot passed next would be lost and the cycles would drift.
        _inner->step(0.0f);
        _inner->step(overshoot);
    }
}

bool RepeatForever::isDone() const
{
    return false;
}

// RotateBy

RotateBy* RotateBy::create(float duration, float deltaAngle)
{
    return createXY(duration, deltaAngle, deltaAngle);
}

RotateBy* RotateBy::createXY(float duration, float deltaAngleX, float deltaAngleY)
{
    auto* action = new (std::nothrow) RotateBy();
    if (action && action->initWithDuration(duration))
    {
        action->_deltaAngle = Vec3(deltaAngleX, deltaAngleY, 0.0f);
    }
    // initWithDuration always returns true, so an action that is not null is fully set up at this
    // point. The other create functions that pass the same test rely on this too.
    return autoreleased(action, action != nullptr);
}

RotateBy* RotateBy::create3D(float duration, const Vec3& deltaAngle3D)
{
    auto* action = new (std::nothrow) RotateBy();
    if (action && action->initWithDuration(duration))
    {
        action->_deltaAngle = deltaAngle3D;
        action->_is3D = true;
    }
    return autoreleased(action, action != nullptr);
}

RotateBy* RotateBy::clone() const
{
    // _is3D must survive the copy, because it decides which properties of the node are read and
    // written.
    return _is3D ? create3D(_duration, _deltaAngle) : createXY(_duration, _deltaAngle.x, _deltaAngle.y);
}

RotateBy* RotateBy::reverse() const
{
    return _is3D ? create3D(_duration, -_deltaAngle) : createXY(_duration, -_deltaAngle.x, -_deltaAngle.y);
}

void RotateBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (_is3D)
    {
        _startAngle = target->getRotation3D();
    }
    else
    {
        _startAngle.x = target->getRotationSkewX();
        _startAngle.y = target->getRotationSkewY();
    }
}

// Each value is computed from the stored start, not added to the node's current one, so frame
// steps do not accumulate: a start of 30 and a delta of 90 give 75 at t = 0.5.
void RotateBy::update(float t)
{
    if (_target == nullptr)
    {
        return;
    }
    if (_is3D)
    {
        _target->setRotation3D(Vec3(_startAngle.x + _deltaAngle.x * t, _startAngle.y + _deltaAngle.y * t,
                                    _startAngle.z + _deltaAngle.z * t));
    }
    else if (_startAngle.x == _startAngle.y && _deltaAngle.x == _deltaAngle.y)
    {
        // Equal starts and equal deltas keep both axes equal throughout, so a single rotation
        // covers them.
        _target->setRotation(_startAngle.x + _deltaAngle.x * t);
    }
    else
    {
        _target->setRotationSkewX(_startAngle.x + _deltaAngle.x * t);
        _target->setRotationSkewY(_startAngle.y + _deltaAngle.y * t);
    }
}

// MoveBy

MoveBy* MoveBy::create(float duration, const Vec2& deltaPosition)
{
    // A delta of 0 on Z leaves the depth out of the move.
    return create3D(duration, Vec3(deltaPosition.x, deltaPosition.y, 0.0f));
}

MoveBy* MoveBy::create3D(float duration, const Vec3& deltaPosition)
{
    auto* action = new (std::nothrow) MoveBy();
    return autoreleased(action, action && action->initWithDuration(duration, deltaPosition));
}

bool MoveBy::initWithDuration(float duration, const Vec3& deltaPosition)
{
    ActionInterval::initWithDuration(duration);
    _positionDelta = deltaPosition;
    return true;
}

MoveBy* MoveBy::clone() const
{
    return MoveBy::create3D(_duration, _positionDelta);
}

MoveBy* MoveBy::reverse() const
{
    return MoveBy::create3D(_duration, -_positionDelta);
}

void MoveBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Both begin at the node's position, so the first update sees no outside movement unless
    // something moved the node after the start.
    _previousPosition = _startPosition = target->getPosition3D();
}

void MoveBy::update(float t)
{
    if (_target == nullptr)
    {
        return;
    }
    // Whatever moved the node since the last update (another move, a setter) stays in effect.
    const Vec3 current = _target->getPosition3D();
    // Shifts the start by whatever others added. For a move of 100 along X from 0, t = 0.25 writes
    // 25. If a setter then makes it 35, the start becomes 10, and t = 0.5 writes 60 instead of 50.
    _startPosition = _startPosition + (current - _previousPosition);
    const Vec3 position = _startPosition + _positionDelta * t;
    _target->setPosition3D(position);
    // Must hold the position just written; otherwise the next update would take this action's own
    // movement for an outside change and count it twice.
    _previousPosition = position;
}

// MoveTo

MoveTo* MoveTo::create(float duration, const Vec2& position)
{
    // The end position has Z 0, so a node at another depth is moved to 0 along with X and Y.
    return create3D(duration, Vec3(position.x, position.y, 0.0f));
}

MoveTo* MoveTo::create3D(float duration, const Vec3& position)
{
    auto* action = new (std::nothrow) MoveTo();
    if (action && action->initWithDuration(duration))
    {
        action->_endPosition = position;
    }
    return autoreleased(action, action != nullptr);
}

MoveTo* MoveTo::clone() const
{
    return MoveTo::create3D(_duration, _endPosition);
}

MoveTo* MoveTo::reverse() const
{
    // The position to return to is known only once the action has started on a node, so there is
    // no reverse. Composites that contain this action get null from their own reverse as well.
    return nullptr;
}

void MoveTo::startWithTarget(Node* target)
{
    MoveBy::startWithTarget(target);
    // Worked out at each start, so a restarted action heads for the same end from wherever the
    // node is. The update is inherited from MoveBy, so outside movement during the run also shifts
    // the point of arrival.
    _positionDelta = _endPosition - target->getPosition3D();
}

// ScaleTo

ScaleTo* ScaleTo::create(float duration, float scale)
{
    return createXYZ(duration, scale, scale, scale);
}

ScaleTo* ScaleTo::createXY(float duration, float scaleX, float scaleY)
{
    return createXYZ(duration, scaleX, scaleY, 1.0f);
}

ScaleTo* ScaleTo::createXYZ(float duration, float scaleX, float scaleY, float scaleZ)
{
    auto* action = new (std::nothrow) ScaleTo();
    if (action && action->initWithDuration(duration))
    {
        action->_endScaleX = scaleX;
        action->_endScaleY = scaleY;
        action->_endScaleZ = scaleZ;
    }
    return autoreleased(action, action != nullptr);
}

ScaleTo* ScaleTo::clone() const
{
    return ScaleTo::createXYZ(_duration, _endScaleX, _endScaleY, _endScaleZ);
}

ScaleTo* ScaleTo::reverse() const
{
    return nullptr;
}

void ScaleTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _startScaleX = target->getScaleX();
    _startScaleY = target->getScaleY();
    _startScaleZ = target->getScaleZ();
    // The differences are fixed at the start. A scale set by other code during the run is
    // overwritten by the next update, unlike a position under MoveBy.
    _deltaX = _endScaleX - _startScaleX;
    _deltaY = _endScaleY - _startScaleY;
    _deltaZ = _endScaleZ - _startScaleZ;
}

void ScaleTo::update(float t)
{
    if (_target == nullptr)
    {
        return;
    }
    _target->setScaleX(_startScaleX + _deltaX * t);
    _target->setScaleY(_startScaleY + _deltaY * t);
    _target->setScaleZ(_startScaleZ + _deltaZ * t);
}

// FadeTo

FadeTo* FadeTo::create(float duration, uint8_t opacity)
{
    auto* action = new (std::nothrow) FadeTo();
    if (action && action->initWithDuration(duration))
    {
        action->_toOpacity = opacity;
    }
    return autoreleased(action, action != nullptr);
}

FadeTo* FadeTo::clone() const
{
    return FadeTo::create(_duration, _toOpacity);
}

FadeTo* FadeTo::reverse() const
{
    return nullptr;
}

void FadeTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Read at each start, so the fade begins at the opacity the node has then.
    _fromOpacity = target->getOpacity();
}

void FadeTo::update(float t)
{
    if (_target == nullptr)
    {
        return;
    }
    // The subtraction is done in int, so fading down works although both ends are unsigned: from
    // 200 to 50 the difference is -150, and t = 0.5 gives 125.
    const float opacity = _fromOpacity + (_toOpacity - _fromOpacity) * t;
    _target->setOpacity(truncateSaturating<uint8_t>(opacity));
}

// ProgressTo

ProgressTo* ProgressTo::create(float duration, float percent)
{
    auto* action = new (std::nothrow) ProgressTo();
    if (action && action->initWithDuration(duration))
    {
        action->_to = percent;
    }
    return autoreleased(action, action != nullptr);
}

ProgressTo* ProgressTo::clone() const
{
    return ProgressTo::create(_duration, _to);
}

ProgressTo* ProgressTo::reverse() const
{
    return nullptr;
}

void ProgressTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Only loading bars and progress timers have a percentage; any other node keeps its state.
    if (auto* bar = dynamic_cast<ui::LoadingBar*>(target))
    {
        // The later updates measure from this value, so a bar that is already part full continues
        // from there.
        _from = bar->getPercent();
    }
    else if (auto* timer = dynamic_cast<ProgressTimer*>(target))
    {
        _from = timer->getPercentage();
    }
}

void ProgressTo::update(float t)
{
    if (_target == nullptr)
    {
        return;
    }
    // Going from 20 to 80, t = 0.5 gives 50. The casts below repeat those of startWithTarget
    // because only the plain node pointer is kept, and both places must cover the same types.
    const float percent = _from + (_to - _from) * t;
    if (auto* bar = dynamic_cast<ui::LoadingBar*>(_target))
    {
        bar->setPercent(percent);
    }
    else if (auto* timer = dynamic_cast<ProgressTimer*>(_target))
    {
        timer->setPercentage(percent);
    }
}
} // namespace kite
