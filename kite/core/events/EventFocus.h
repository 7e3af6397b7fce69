// The focus-change event of the UI widgets.
#pragma once

#include "kite/core/events/Event.h"

namespace kite
{
namespace ui
{
// Pairs the widget that loses focus with the one that gains it, as raw pointers it neither retains
// nor releases.
class Widget;
}

class EventFocus : public Event
{
public:
    // The losing widget comes first; both parameters share one type, so swapped arguments still
    // compile.
    EventFocus(ui::Widget* widgetLoseFocus, ui::Widget* widgetGetFocus)
        : Event(Type::FOCUS), _widgetGetFocus(widgetGetFocus), _widgetLoseFocus(widgetLoseFocus)
    {
    }

    ui::Widget* getWidgetGetFocus() const { return _widgetGetFocus; }
    ui::Widget* getWidgetLoseFocus() const { return _widgetLoseFocus; }

protected:
    ui::Widget* _widgetGetFocus;
    ui::Widget* _widgetLoseFocus;
};
} // namespace kite
