// kite::ui::WidgetHold: keeps a widget alive for the length of a scope in which its own callbacks may
// remove it.
#pragma once

#include "kite/core/base/Ref.h"

namespace kite::ui
{
class WidgetHold
{
public:
    explicit WidgetHold(Ref* ref) : _ref(ref) { _ref->retain(); }
    ~WidgetHold() { _ref->release(); }
    WidgetHold(const WidgetHold&) = delete;
    WidgetHold& operator=(const WidgetHold&) = delete;

private:
    Ref* _ref;
};
} // namespace kite::ui
