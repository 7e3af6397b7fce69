// Widget test fixtures: the game's design with touches in design points through the GL view, and
// widgets that log their phases, clicks and focus events.
#pragma once

#include "kite/director/Director.h"
#include "kite/core/events/Event.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventFocus.h"
#include "kite/core/events/EventListener.h"
#include "kite/scene/Scene.h"
#include "kite/widgets/Widget.h"
#include "tests/scene/SceneTestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kite::test
{
// A widget's name, or "none".
inline std::string nameOf(const Node* node)
{
    return node ? node->getName() : std::string("none");
}

// Hears the focus events the widgets dispatch, which nothing in the engine itself listens to.
class FocusEventProbe : public EventListener
{
public:
    static FocusEventProbe* create(Log* log)
    {
        auto* probe = new FocusEventProbe();
        probe->init(Type::FOCUS, "__kt_focus_event",
                    [log](Event* event)
                    {
                        auto* focus = static_cast<EventFocus*>(event);
                        log->push_back("focus " + nameOf(focus->getWidgetLoseFocus()) + "->" +
                                       nameOf(focus->getWidgetGetFocus()));
                    });
        probe->autorelease();
        return probe;
    }
    FocusEventProbe* clone() override { return nullptr; }
};

// The game's 800 x 1280 design on a 200 x 320 frame, a running scene, and touches given in design
// points (origin bottom left).
class WidgetSceneTest : public SceneGLTest
{
protected:
    void SetUp() override
    {
        SceneGLTest::SetUp();
        if (HasFatalFailure())
        {
            return;
        }
        scene = runScene();
    }

    void TearDown() override
    {
        scene = nullptr;
        SceneGLTest::TearDown();
    }

    // A touch-enabled widget of the given size centred at (x, y), logging as "<name>.<phase>" and
    // "<name>.click"; added to `parent` (the scene when null).
    ui::Widget* loggingWidget(const std::string& name, float x, float y, float width, float height,
                              Node* parent = nullptr)
    {
        ui::Widget* widget = ui::Widget::create();
        widget->setName(name);
        widget->setContentSize(Size(width, height));
        widget->setPosition(Vec2(x, y));
        widget->setTouchEnabled(true);
        logPhasesAndClicks(widget);
        (parent ? parent : scene)->addChild(widget);
        return widget;
    }

    void logPhasesAndClicks(ui::Widget* widget)
    {
        const std::string name = widget->getName();
        widget->setTouchCallback(
            [this, name](Ref*, ui::Widget::TouchPhase phase)
            {
                static const char* const phases[] = {"began", "moved", "ended", "cancelled"};
                log.push_back(name + "." + phases[static_cast<int>(phase)]);
            });
        widget->setClickCallback([this, name](Ref*) { log.push_back(name + ".click"); });
    }

    void listenForFocusEvents()
    {
        director->getEventDispatcher()->addEventListenerWithFixedPriority(FocusEventProbe::create(&log), 1);
    }

    // Touches in design points; the view takes frame pixels from the top left (4 points a pixel).
    void touchDown(float x, float y, intptr_t id = 1) { send(&GLView::handleTouchesBegin, x, y, id); }
    void touchMove(float x, float y, intptr_t id = 1) { send(&GLView::handleTouchesMove, x, y, id); }
    void touchUp(float x, float y, intptr_t id = 1) { send(&GLView::handleTouchesEnd, x, y, id); }
    void tapAt(float x, float y, intptr_t id = 1)
    {
        touchDown(x, y, id);
        touchUp(x, y, id);
    }

    Scene* scene = nullptr;
    Log log;

private:
    void send(void (GLView::*handler)(int, intptr_t[], float[], float[]), float x, float y, intptr_t id)
    {
        float px = x / 4.0f;
        float py = (1280.0f - y) / 4.0f;
        (view()->*handler)(1, &id, &px, &py);
    }
};
} // namespace kite::test
