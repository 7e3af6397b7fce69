// STAND-IN: delete when the real progress timer lands (kite/scene/ProgressTimer.h). Only the
// percentage that the progress action reads and drives, 0 to 100.
#pragma once

#include "kite/scene/node/Node.h"

#include <algorithm>
#include <new>

namespace kite
{
class ProgressTimer : public Node
{
public:
    static ProgressTimer* create()
    {
        auto* timer = new (std::nothrow) ProgressTimer();
        if (timer && timer->init())
        {
            timer->autorelease();
            return timer;
        }
        delete timer;
        return nullptr;
    }

    float getPercentage() const { return _percentage; }
    void setPercentage(float percentage)
    {
        if (percentage != _percentage)
        {
            _percentage = std::clamp(percentage, 0.0f, 100.0f);
        }
    }

protected:
    ProgressTimer() = default;

    float _percentage = 0.0f;
};
} // namespace kite
