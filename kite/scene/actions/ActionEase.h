// Easing wrappers: an inner interval action whose progress is remapped by a curve.
#pragma once

#include "kite/scene/actions/ActionInterval.h"

namespace kite
{
// Passes its progress to the inner action unchanged; only the concrete eases copy or reverse.
class ActionEase : public ActionInterval
{
public:
    ~ActionEase() override;

    bool initWithAction(ActionInterval* action);

    ActionEase* clone() const override;
    ActionEase* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    virtual ActionInterval* getInnerAction();

protected:
    ActionEase() = default;

    ActionInterval* _inner = nullptr;
};

class EaseOut : public ActionEase
{
public:
    static EaseOut* create(ActionInterval* action, float rate);

    EaseOut* clone() const override;
    EaseOut* reverse() const override;
    void update(float t) override;

protected:
    EaseOut() = default;

    float _rate = 1.0f;
};
} // namespace kite
