// kite::Action, the base of everything that animates a node: bound to one target, stepped once per
// frame by the action manager, and applying its progress from 0 to 1. Also the finite-time base
// and the empty action that completes a one-action sequence or spawn.
#pragma once

#include "kite/core/base/Ref.h"

#include <cstdint>
#include <string>

namespace kite
{
class Node;

// What can make a copy of itself.
class Clonable
{
public:
    virtual Clonable* copy() const = 0;
    virtual ~Clonable() = default;
};

class Action : public Ref, public Clonable
{
public:
    static constexpr int INVALID_TAG = -1;

    ~Action() override;

    virtual std::string getDescription() const;
    // A new, autoreleased, not started action equal to this one; null when the kind cannot copy.
    virtual Action* clone() const;
    // A new action running backwards; null when the kind cannot reverse.
    virtual Action* reverse() const;
    virtual bool isDone() const;
    // Binds the action to the node; kinds capture their start values here.
    virtual void startWithTarget(Node* target);
    // Unbinds it (the start target stays).
    virtual void stop();
    // Advances by the frame's delta time and applies the resulting progress.
    virtual void step(float dt);
    // Applies progress t, from 0 (start) to 1 (end).
    virtual void update(float t);

    Clonable* copy() const override { return clone(); }

    Node* getTarget() const { return _target; }
    void setTarget(Node* target) { _target = target; }
    // The node the action was last started on.
    Node* getStartTarget() const { return _startTarget; }
    void setStartTarget(Node* startTarget) { _startTarget = startTarget; }
    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }
    uint32_t getFlags() const { return _flags; }
    void setFlags(uint32_t flags) { _flags = flags; }

protected:
    Action();

    Node* _startTarget = nullptr;
    Node* _target = nullptr;
    int _tag = INVALID_TAG;
    uint32_t _flags = 0;
    int _scriptType = 0;
};

// An action with a duration in seconds.
class FiniteTimeAction : public Action
{
public:
    float getDuration() const { return _duration; }
    void setDuration(float duration) { _duration = duration; }

    FiniteTimeAction* clone() const override { return nullptr; }
    FiniteTimeAction* reverse() const override { return nullptr; }

protected:
    FiniteTimeAction() = default;

    float _duration = 0.0f;
};

// Does nothing and is done from the start; fills the second place of a sequence or spawn made
// from a single action.
class ExtraAction : public FiniteTimeAction
{
public:
    static ExtraAction* create();

    ExtraAction* clone() const override;
    ExtraAction* reverse() const override;
    void update(float t) override;
    void step(float dt) override;

protected:
    ExtraAction() = default;
};
} // namespace kite
