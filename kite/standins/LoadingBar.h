// STAND-IN: delete when the real loading bar lands (kite/widgets/LoadingBar.h). Only the percent
// that the progress action drives: 0 to 100, a new bar full.
#pragma once

#include "kite/scene/node/ProtectedNode.h"

#include <algorithm>
#include <new>

namespace kite::ui
{
class LoadingBar : public ProtectedNode
{
public:
    static LoadingBar* create()
    {
        auto* bar = new (std::nothrow) LoadingBar();
        if (bar && bar->init())
        {
            bar->autorelease();
            return bar;
        }
        delete bar;
        return nullptr;
    }

    float getPercent() const { return _percent; }
    void setPercent(float percent) { _percent = std::clamp(percent, 0.0f, 100.0f); }

protected:
    LoadingBar() = default;

    float _percent = 100.0f;
};
} // namespace kite::ui
