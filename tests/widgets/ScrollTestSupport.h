// Shared fixture of the scroll widgets' tests: the widget scene with a hand-moved clock, a scroll view
// placed in it, drags made of timed moves through the GL view, and the scroll events written into the
// log by name.
#pragma once

#include "kite/widgets/ScrollView.h"
#include "tests/support/TestClock.h"
#include "tests/widgets/WidgetTestSupport.h"

#include <string>

namespace kite::test
{
inline std::string scrollEventName(ui::ScrollView::EventType type)
{
    static const char* const names[] = {
        "to-top",      "to-bottom",    "to-left", "to-right", "scrolling", "bounce-top", "bounce-bottom",
        "bounce-left", "bounce-right", "moved",   "began",    "ended",     "auto-ended"};
    return names[static_cast<int>(type)];
}

class ScrollSceneTest : public WidgetSceneTest
{
protected:
    // Writes every scroll event the view raises into the log.
    void logScrollEvents(ui::ScrollView* view)
    {
        view->addEventListener([this](Ref*, ui::ScrollView::EventType type)
                               { log.push_back(scrollEventName(type)); });
    }

    // A scroll view of the given size at (200, 400) with its container sized, in the scene.
    ui::ScrollView* makeScrollView(Size view, Size inner,
                                   ui::ScrollView::Direction direction = ui::ScrollView::Direction::VERTICAL)
    {
        ui::ScrollView* scroll = ui::ScrollView::create();
        scroll->setDirection(direction);
        scroll->setContentSize(view);
        scroll->setInnerContainerSize(inner);
        scroll->setPosition(Vec2(200, 400));
        scene->addChild(scroll);
        return scroll;
    }

    // A drag from `from` to `to` in `moves` equal moves, the clock advanced by `interval` before each;
    // released at `to` (no further time) unless `release` is false.
    void drag(Vec2 from, Vec2 to, int moves, double interval, bool release = true)
    {
        touchDown(from.x, from.y);
        for (int i = 1; i <= moves; ++i)
        {
            clock.advance(interval);
            const Vec2 point = from + (to - from) * (static_cast<float>(i) / moves);
            touchMove(point.x, point.y);
        }
        if (release)
        {
            touchUp(to.x, to.y);
        }
    }

    // Half a millisecond past a whole one, so that whole-millisecond steps read back exactly.
    TestClock clock{1.0e9 + 0.0005};
};
} // namespace kite::test
