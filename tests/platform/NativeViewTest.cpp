// Native views over the GL view in a launched headless program: labels composited over the engine's
// frame with their alpha, redrawn only when changed; touches to the topmost native view, else the GL
// view, and a view that leaves its window ends the touches it holds; and the alert box, which takes every
// touch until "OK" closes it.
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventListenerTouch.h"
#include "kite/director/Director.h"
#include "kite/platform/ios/Device.h"
#include "kite/platform/ios/KTEAGLView.h"
#include "oskit/uikit/NativeViewCompositor.h"
#include "oskit/uikit/UIAlertView.h"
#include "oskit/uikit/UILabel.h"
#include "tests/support/HeadlessApp.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kite
{
namespace
{
// A view that counts the touches it is given.
class TouchCountingView : public oskit::UIView
{
public:
    void touchesBegan(const std::set<oskit::UITouch*>& touches, oskit::UIEvent*) override
    {
        // Counts fingers and not calls: one call with two touches in the set adds two.
        began += static_cast<int>(touches.size());
    }
    int began = 0;
};

// A view that writes each phase it hears into a log that outlives it, and runs `onBegan` when a touch
// lands on it.
class TouchLoggingView : public oskit::UIView
{
public:
    TouchLoggingView(std::string name, std::shared_ptr<std::vector<std::string>> log)
        : _name(std::move(name)), _log(std::move(log))
    {
    }
    void touchesBegan(const std::set<oskit::UITouch*>&, oskit::UIEvent*) override
    {
        // Logged before the handler runs, so whatever the handler causes, such as another view's
        // cancel, comes after this entry.
        write("began");
        // The handler is optional, and calling an empty std::function would throw.
        if (onBegan)
        {
            onBegan();
        }
    }
    void touchesMoved(const std::set<oskit::UITouch*>&, oskit::UIEvent*) override { write("moved"); }
    void touchesEnded(const std::set<oskit::UITouch*>&, oskit::UIEvent*) override { write("ended"); }
    void touchesCancelled(const std::set<oskit::UITouch*>&, oskit::UIEvent*) override { write("cancelled"); }
    std::function<void()> onBegan;

private:
    void write(const char* phase) { _log->push_back(_name + " " + phase); }
    std::string _name;
    std::shared_ptr<std::vector<std::string>> _log;
};

class NativeViewTest : public test::HeadlessAppTest
{
protected:
    void SetUp() override
    {
        HeadlessAppTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function. Without this check
        // the lines below would use a director and views that may not have been set up.
        if (HasFatalFailure())
        {
            return;
        }
        // The list of shown alerts is static and outlives a test, so it is emptied for the alert
        // test to find exactly one.
        oskit::UIAlertView::clearShownAlerts();
        auto* listener = EventListenerTouchOneByOne::create();
        // Counts the touches that get past the native views to the engine. Returning true claims
        // the touch.
        listener->onTouchBegan = [this](Touch*, Event*)
        {
            ++sceneTouches;
            return true;
        };
        Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
    }

    // The label becomes a subview of the GL view, and the returned pointer lets the test change it
    // later.
    std::shared_ptr<oskit::UILabel> addLabel(const std::string& text, double x, double y, double w, double h)
    {
        auto label = std::make_shared<oskit::UILabel>();
        label->initWithFrame(oskit::CGRectMake(x, y, w, h));
        label->setText(text);
        label->setTextColor(oskit::UIColor::whiteColor());
        eaglView->addSubview(label);
        return label;
    }

    int sceneTouches = 0;
};

TEST_F(NativeViewTest, VisibleSubviewsAreCompositedOverTheEngineFrameWithTheirAlpha)
{
    auto solid = std::make_shared<oskit::UIView>();
    // Covers x 10 to 39 and y 20 to 59. The pixel checks use the edges: (39, 59) is the last one
    // inside, (40, 60) the first one outside.
    solid->initWithFrame(oskit::CGRectMake(10, 20, 30, 40));
    solid->setBackgroundColor(oskit::UIColor::colorWithRed(1, 0, 0, 1));
    eaglView->addSubview(solid);
    auto faded = std::make_shared<oskit::UIView>();
    faded->initWithFrame(oskit::CGRectMake(100, 20, 30, 40));
    faded->setBackgroundColor(oskit::UIColor::colorWithRed(0, 0, 1, 1));
    // The fade is set on the view while its colour stays opaque, so the blend checked below must
    // come from the view's alpha.
    faded->setAlpha(0.5);
    eaglView->addSubview(faded);
    auto hidden = std::make_shared<oskit::UIView>();
    hidden->initWithFrame(oskit::CGRectMake(200, 20, 30, 40));
    hidden->setBackgroundColor(oskit::UIColor::whiteColor());
    hidden->setHidden(true);
    eaglView->addSubview(hidden);
    runFor(0.05);

    const test::RGBAImage frame = presentedFrame();
    ASSERT_EQ(frame.width, 400);
    // Pixels are packed with red in the top byte and alpha in the lowest, so this is opaque red,
    // and 0x285A46FF is the backdrop (40, 90, 70).
    EXPECT_EQ(frame.at(10, 20), 0xFF0000FFu);
    EXPECT_EQ(frame.at(39, 59), 0xFF0000FFu);
    EXPECT_EQ(frame.at(40, 60), 0x285A46FFu) << "the engine's backdrop around it";
    EXPECT_EQ(frame.at(9, 19), 0x285A46FFu);
    // Half blue over the backdrop (40, 90, 70).
    const std::uint32_t blended = frame.at(110, 30);
    // Half of blue (0, 0, 255) plus half of the backdrop (40, 90, 70) is (20, 45, 162.5). The
    // tolerance of one allows for either rounding of the last value.
    EXPECT_NEAR(static_cast<int>(blended >> 24), 20, 1);
    EXPECT_NEAR(static_cast<int>((blended >> 16) & 0xFF), 45, 1);
    EXPECT_NEAR(static_cast<int>((blended >> 8) & 0xFF), 163, 1);
    EXPECT_EQ(frame.at(210, 30), 0x285A46FFu) << "a hidden view shows nothing";
}

TEST_F(NativeViewTest, AnUnchangedViewIsNotRedrawnAndAChangedOneOnce)
{
    auto label = addLabel("Native label", 20, 100, 200, 30);
    runFor(0.05);
    // The count is shared by all views, so it is read after the label's first drawing and only its
    // growth is checked.
    const auto drawn = oskit::UIView::displayCount();
    const int frames = backend->presentedFrameCount();
    runFor(0.2);
    // At 60 Hz, 0.2 s is about twelve frames. More than five proves that frames kept coming,
    // without which an unchanged draw count would mean nothing.
    EXPECT_GT(backend->presentedFrameCount(), frames + 5);
    EXPECT_EQ(oskit::UIView::displayCount(), drawn);
    // The label was still part of the latest frame although it was not drawn again.
    EXPECT_EQ(eaglView->nativeViewCompositor()->lastComposited().size(), 1u);

    label->setText("Changed");
    runFor(0.2);
    // One redraw in about twelve frames: the change is drawn once and then reused.
    EXPECT_EQ(oskit::UIView::displayCount(), drawn + 1);
}

TEST_F(NativeViewTest, TouchesGoToTheTopmostVisibleNativeViewElseToTheGLView)
{
    auto lower = std::make_shared<TouchCountingView>();
    lower->initWithFrame(oskit::CGRectMake(0, 0, 100, 100));
    eaglView->addSubview(lower);
    auto upper = std::make_shared<TouchCountingView>();
    upper->initWithFrame(oskit::CGRectMake(50, 50, 100, 100));
    eaglView->addSubview(upper);

    // The two views overlap from 50 to 99 on both axes. (75, 75) lies in both and goes to `upper`,
    // which was added later, (25, 25) lies only in `lower`, and (300, 300) lies in neither and so
    // reaches the scene.
    tap(75, 75);
    tap(25, 25);
    tap(300, 300);
    runFor(0.05);
    EXPECT_EQ(upper->began, 1);
    EXPECT_EQ(lower->began, 1);
    EXPECT_EQ(sceneTouches, 1);

    // A hidden view is passed over in the search, so the same point now finds the view beneath it.
    upper->setHidden(true);
    tap(75, 75);
    runFor(0.05);
    EXPECT_EQ(upper->began, 1);
    EXPECT_EQ(lower->began, 2);
}

TEST_F(NativeViewTest, AViewLeavingItsWindowHearsItsTouchesCancelledAndNothingMoreOfThem)
{
    using Phase = oskit::BackendTouch::Phase;
    struct Views
    {
        std::shared_ptr<oskit::UIView> first;
        std::shared_ptr<oskit::UIView> second;
        std::shared_ptr<TouchLoggingView> held;
        std::shared_ptr<TouchLoggingView> other;
    };
    struct Case
    {
        const char* name;
        // What happens while a finger is down on "held" (at 50, 50), then the touches delivered after
        // it; the test then lets go of every view it holds, so only the view hierarchy keeps them.
        std::function<void(Views&)> act;
        std::vector<oskit::BackendTouch> then;
        std::vector<std::string> heard;
    };
    // The third case puts both events in one delivery: finger 2 lands on `other`, whose handler
    // removes `first`, and finger 1's move must then be dropped, so no "held moved" appears. In
    // the last case the view stays in the window under a new parent, so its finger keeps reporting
    // to it and nothing is cancelled.
    const Case cases[] = {
        {"the view removed",
         [](Views& v) { v.held->removeFromSuperview(); },
         {},
         {"held began", "held cancelled"}},
        {"its superview removed",
         [](Views& v) { v.first->removeFromSuperview(); },
         {},
         {"held began", "held cancelled"}},
        {"removed by a handler while its finger's move waits in the same delivery",
         [](Views& v) { v.other->onBegan = [&v] { v.first->removeFromSuperview(); }; },
         {{2, Phase::Began, 300, 300}, {1, Phase::Moved, 55, 55}},
         {"held began", "other began", "held cancelled", "other ended"}},
        {"moved to another view of the window",
         [](Views& v) { v.second->addSubview(v.held); },
         {},
         {"held began", "held moved", "held ended"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto log = std::make_shared<std::vector<std::string>>();
        Views views;
        // `first` sits at the top and `second` 400 points lower, so in the last case `held` moves
        // out from under the finger and must still hear the move and the end.
        for (auto* container : {&views.first, &views.second})
        {
            *container = std::make_shared<oskit::UIView>();
            (*container)->initWithFrame(oskit::CGRectMake(0, container == &views.first ? 0 : 400, 200, 200));
            eaglView->addSubview(*container);
        }
        views.held = std::make_shared<TouchLoggingView>("held", log);
        views.held->initWithFrame(oskit::CGRectMake(0, 0, 100, 100));
        views.first->addSubview(views.held);
        views.other = std::make_shared<TouchLoggingView>("other", log);
        views.other->initWithFrame(oskit::CGRectMake(250, 250, 100, 100));
        eaglView->addSubview(views.other);

        backend->injectTouch(1, Phase::Began, 50, 50);
        runFor(0.05);
        c.act(views);
        if (!c.then.empty())
        {
            backend->injectTouches(c.then);
            runFor(0.05);
        }
        // Releases the test's own references while finger 1 is still down. A removed view may be
        // destroyed here, so the events that follow must not reach it.
        views = Views{};
        backend->injectTouch(1, Phase::Moved, 60, 60);
        backend->injectTouch(1, Phase::Ended, 60, 60);
        // Finger 2 lands only in the third case. In the others this end has no beginning and must
        // log nothing.
        backend->injectTouch(2, Phase::Ended, 300, 300);
        runFor(0.05);
        EXPECT_EQ(*log, c.heard);
        // The count is not reset between cases, so it must stay at 0 through the whole table.
        EXPECT_EQ(sceneTouches, 0) << "the finger was never the game's";
        // Loops over a copy, because removing a child changes the list of subviews being walked.
        for (const auto& child : std::vector<std::shared_ptr<oskit::UIView>>(eaglView->subviews()))
        {
            child->removeFromSuperview();
        }
    }
}

TEST_F(NativeViewTest, TheAlertBoxTakesEveryTouchUntilOKClosesIt)
{
    showMessageBox("Please accept the terms to go on.", "Terms");
    ASSERT_EQ(oskit::UIAlertView::shownAlerts().size(), 1u);
    auto box = oskit::UIAlertBoxView::presented();
    ASSERT_NE(box, nullptr);
    runFor(0.05);
    EXPECT_TRUE(
        test::matchesGolden(presentedFrame(), "nativeview_alert_over_scene", test::GoldenTolerance::text()));

    // Anywhere but the button: nothing reaches the scene, and the alert stays.
    tap(20, 20);
    tap(200, 320);
    runFor(0.05);
    EXPECT_EQ(sceneTouches, 0);
    EXPECT_NE(oskit::UIAlertBoxView::presented(), nullptr);

    // The frame is copied first because the box is released on the next line. Holding on to it
    // would keep the view alive after the alert has closed.
    const oskit::CGRect ok = box->buttonFrame(0);
    box.reset();
    tap(ok.origin.x + ok.size.width / 2, ok.origin.y + ok.size.height / 2);
    runFor(0.05);
    // The tap that closes the alert is used up by it and must not also count as a touch on the
    // scene.
    EXPECT_EQ(sceneTouches, 0);
    EXPECT_EQ(oskit::UIAlertBoxView::presented(), nullptr);

    // The same point that the alert blocked before now reaches the scene.
    tap(200, 320);
    runFor(0.05);
    EXPECT_EQ(sceneTouches, 1);
    EXPECT_EQ(presentedFrame().at(200, 320), 0x285A46FFu) << "the alert is gone from the screen";
}

TEST_F(NativeViewTest, AnAlertControllerRunsTheTappedActionsHandler)
{
    std::vector<std::string> tapped;
    auto alert = oskit::UIAlertController::alertControllerWithTitle("Rate", std::nullopt);
    alert->addAction({"Later", oskit::UIAlertActionStyle::Cancel,
                      [&](const oskit::UIAlertAction& a) { tapped.push_back(a.title); }});
    alert->addAction({"Rate now", oskit::UIAlertActionStyle::Default,
                      [&](const oskit::UIAlertAction& a) { tapped.push_back(a.title); }});
    alert->present();
    // Buttons are numbered in the order the actions were added, so index 1 is "Rate now".
    const oskit::CGRect second = oskit::UIAlertBoxView::presented()->buttonFrame(1);
    tap(second.origin.x + 10, second.origin.y + 10);
    runFor(0.05);
    // Exactly one entry: only the tapped action's handler runs, and it runs once.
    EXPECT_EQ(tapped, std::vector<std::string>{"Rate now"});
    EXPECT_EQ(oskit::UIAlertBoxView::presented(), nullptr);
}
} // namespace
} // namespace kite
