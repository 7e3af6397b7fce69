// Actions that act once, in the first step after they start: calling a function and removing
// the target from its parent.
#pragma once

#include "kite/scene/actions/Action.h"

#include <functional>

namespace kite
{
class ActionInstant : public FiniteTimeAction
{
public:
    ActionInstant* clone() const override { return nullptr; }
    ActionInstant* reverse() const override { return nullptr; }
    bool isDone() const override;
    // Applies the end (progress 1) whatever the delta time.
    void step(float dt) override;
    void startWithTarget(Node* target) override;

protected:
    ActionInstant() = default;

    bool _done = false;
};

// A member function of a target object that takes no arguments.
using SEL_CallFunc = void (Ref::*)();

class CallFunc : public ActionInstant
{
public:
    static CallFunc* create(const std::function<void()>& function);

    ~CallFunc() override;

    bool initWithFunction(const std::function<void()>& function);
    // Retains the object whose member function a copy calls.
    bool initWithTarget(Ref* selectorTarget);

    CallFunc* clone() const override;
    CallFunc* reverse() const override;
    void update(float t) override;
    virtual void execute();

protected:
    CallFunc() = default;

    Ref* _selectorTarget = nullptr;
    SEL_CallFunc _callFunc = nullptr;
    std::function<void()> _function;
};

class RemoveSelf : public ActionInstant
{
public:
    static RemoveSelf* create(bool cleanup = true);

    RemoveSelf* clone() const override;
    RemoveSelf* reverse() const override;
    void update(float t) override;

protected:
    RemoveSelf() = default;

    bool _cleanup = true;
};
} // namespace kite
