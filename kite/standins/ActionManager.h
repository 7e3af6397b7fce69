// STAND-IN: delete when the real action manager lands (kite/scene/ActionManager.h). The director
// only creates it and schedules its per-frame update first.
#pragma once

#include "kite/core/base/Ref.h"

namespace kite
{
class ActionManager : public Ref
{
public:
    ActionManager() = default;
    void update(float /*dt*/) {}
};
} // namespace kite
