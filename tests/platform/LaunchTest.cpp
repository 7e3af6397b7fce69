// The program's launch on the headless backend, as the app shell does it: launch order, the display
// link (rate, active-only ticks, context switches), touches from the backend to the engine in design
// units, and user defaults saved on every way out.
#include "kite/director/Director.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventListenerTouch.h"
#include "kite/core/events/Touch.h"
#include "kite/platform/ios/Application.h"
#include "kite/platform/ios/GLViewImpl.h"
#include "kite/platform/ios/KTDirectorCaller.h"
#include "kite/platform/ios/KTEAGLView.h"
#include "kite/platform/ios/KTES2Renderer.h"
#include "kite/scene/Scene.h"
#include "oskit/backend/HeadlessBackend.h"
#include "oskit/eagl/EAGLContext.h"
#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSFileManager.h"
#include "oskit/foundation/NSPropertyListSerialization.h"
#include "oskit/foundation/NSRunLoop.h"
#include "oskit/foundation/NSUserDefaults.h"
#include "oskit/quartzcore/CADisplayLink.h"
#include "oskit/uikit/UIApplication.h"
#include "oskit/uikit/UIScreen.h"
#include "tests/support/DirectorDriver.h"
#include "tests/support/GLRecorder.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace kite
{
namespace
{
using Log = std::vector<std::string>;

// Any state other than Active and Inactive comes out as "background", so the strings the tests
// compare against can only be these three.
const char* stateName(oskit::UIApplicationState state)
{
    switch (state)
    {
    case oskit::UIApplicationState::Active:
        return "active";
    case oskit::UIApplicationState::Inactive:
        return "inactive";
    default:
        return "background";
    }
}

// The engine application of these tests: the game's set-up over an empty scene.
class EngineApplication : public Application
{
public:
    // The log belongs to the fixture and is only borrowed here. TearDown destroys this object
    // while the fixture's members still exist, so the pointer stays valid for its whole life.
    explicit EngineApplication(Log* log) : _log(log) {}
    // Shell calls this before GLViewImpl::convertContextAttrs(), so the attributes must be stored
    // here and not later in applicationDidFinishLaunching.
    void initGLContextAttrs() override
    {
        GLContextAttrs attrs{8, 8, 8, 8, 24, 8, 0};
        GLView::setGLContextAttrs(attrs);
    }
    bool applicationDidFinishLaunching() override
    {
        // The state is read at the very moment the engine launches, which is how the first test
        // can tell that launch happens before the app becomes active.
        _log->push_back(std::string("launch:") +
                        stateName(oskit::UIApplication::sharedApplication()->applicationState()));
        Director* director = Director::getInstance();
        director->setAnimationInterval(1.0f / 60.0f);
        // The 400 x 640 point screen has the same shape as this design, 800/400 = 1280/640 = 2, so
        // both axes scale by two and the touch test can convert points by doubling them.
        director->getOpenGLView()->setDesignResolutionSize(800, 1280, ResolutionPolicy::FIXED_WIDTH);
        director->runWithScene(Scene::create());
        return true;
    }
    // Stopping the director here is what keeps the frame count still in the background, where the
    // display link goes on ticking.
    void applicationDidEnterBackground() override { Director::getInstance()->stopAnimation(); }
    void applicationWillEnterForeground() override { Director::getInstance()->startAnimation(); }

private:
    Log* _log;
};

// The native shell: window, EAGL view, GL view, then the engine.
class Shell : public oskit::UIApplicationDelegate
{
public:
    Shell(Log* log, oskit::HeadlessBackend* backend) : _log(log), _backend(backend) {}
    // The order matters. The attributes are set and converted before the view asks for its pixel
    // and depth formats, and the director gets its GL view before engine->run(), because
    // applicationDidFinishLaunching calls getOpenGLView() and uses the result at once.
    bool didFinishLaunchingWithOptions(oskit::UIApplication&, const oskit::NSDictionary&) override
    {
        Application* engine = Application::getInstance();
        engine->initGLContextAttrs();
        GLViewImpl::convertContextAttrs();
        window = std::make_shared<oskit::UIWindow>();
        window->initWithFrame(oskit::UIScreen::mainScreen().bounds());
        eaglView = KTEAGLView::viewWithFrame(oskit::UIScreen::mainScreen().bounds(),
                                             GLViewImpl::getPixelFormat(), GLViewImpl::getDepthFormat());
        eaglView->setMultipleTouchEnabled(true);
        window->addSubview(eaglView);
        window->makeKeyAndVisible();
        Director::getInstance()->setGLView(GLViewImpl::createWithEAGLView(eaglView));
        engine->run();
        // Written after engine->run() has returned, so a count of 0 here proves that launching the
        // engine presents nothing by itself.
        _log->push_back("presented:" + std::to_string(_backend->presentedFrameCount()));
        return true;
    }
    // The count logged here is compared with the one logged at the end of launch: going from 0 to
    // 1 places the first frame between the two callbacks.
    void applicationDidBecomeActive(oskit::UIApplication&) override
    {
        _log->push_back("active, presented:" + std::to_string(_backend->presentedFrameCount()));
    }

    std::shared_ptr<oskit::UIWindow> window;
    std::shared_ptr<KTEAGLView> eaglView;

private:
    Log* _log;
    oskit::HeadlessBackend* _backend;
};

class LaunchTest : public test::GLTest
{
protected:
    // The data directory is set before the defaults are reset, so that the defaults object used by
    // the test works on this test's own folder and carries nothing over from the previous test.
    void SetUp() override
    {
        GLTest::SetUp();
        oskit::setDataDirectory(dataFolder.path());
        oskit::NSUserDefaults::resetStandardUserDefaults();
    }

    // The director goes first, while the application and its views still exist, and the engine
    // application goes after the UIApplication that launched it. The defaults are reset before the
    // data directory is cleared, so the next test starts with neither.
    void TearDown() override
    {
        test::destroyDirectorForTests();
        oskit::UIApplication::tearDown();
        engine.reset();
        oskit::NSUserDefaults::resetStandardUserDefaults();
        oskit::setDataDirectory("");
        GLTest::TearDown();
    }

    // The engine application must exist before the launch, since Shell asks for
    // Application::getInstance() as soon as it is called.
    void launch()
    {
        engine = std::make_unique<EngineApplication>(&log);
        auto made = std::make_unique<oskit::HeadlessBackend>();
        ASSERT_TRUE(made->open({}, nullptr));
        // The plain pointer is taken before the move, because `made` is null once ownership has
        // passed to the application.
        backend = made.get();
        application =
            oskit::UIApplication::launch(std::make_unique<Shell>(&log, backend), std::move(made), nullptr);
        ASSERT_NE(application, nullptr);
    }

    // Runs the main run loop for this many seconds of the (virtual) clock.
    void runFor(double seconds)
    {
        // The deadline is worked out from the clock's present reading, so calls add up:
        // runFor(0.5) and then runFor(1.0) cover 1.5 seconds.
        oskit::NSRunLoop::mainRunLoop()->runUntilDate(oskit::HostClock::now() + seconds);
    }

    // The count is a running total that includes the frame drawn during launch, so tests that
    // measure a period take the difference of two readings.
    int frames() const { return backend->presentedFrameCount(); }

    // The saved settings file as the next process would read it.
    oskit::NSDictionary savedDefaults() const
    {
        // Reads the file itself and not the defaults object in memory, so a value shows up here
        // only once it has been written out. A file that is absent or holds no dictionary gives an
        // empty dictionary, which lets a test ask for a key before the first save.
        const auto plist = oskit::NSPropertyListSerialization::propertyListWithContentsOfFile(
            oskit::NSUserDefaults::standardUserDefaults().filePath());
        return plist && plist->isDictionary() ? plist->dictionary() : oskit::NSDictionary{};
    }

    test::TempDirectory dataFolder;
    Log log;
    std::unique_ptr<EngineApplication> engine;
    // Borrowed from the application, which took ownership in launch(). It must not be used after
    // UIApplication::tearDown().
    oskit::HeadlessBackend* backend = nullptr;
    oskit::UIApplication* application = nullptr;
};

TEST_F(LaunchTest, LaunchRunsInactiveThenALayoutPassDrawsTheFirstFrameThenTheAppBecomesActive)
{
    launch();
    // The three entries fix the order: the engine starts while inactive, nothing has been
    // presented when the launch callback ends, and one frame is out by the time the app is active.
    EXPECT_EQ(log, (Log{"launch:inactive", "presented:0", "active, presented:1"}));
    EXPECT_EQ(application->applicationState(), oskit::UIApplicationState::Active);
    EXPECT_EQ(Director::getInstance()->getTotalFrames(), 1u);

    runFor(1.0);
    // One frame from launch plus 60 from a second at 60 Hz makes 61. The tolerance of one covers a
    // refresh that falls on the edge of the period.
    EXPECT_NEAR(frames(), 61, 1);
}

// After launch as at it, a view marked for layout is laid out before the next frame: a new scale or
// frame of the engine's view resizes its render buffers, and the GL view's own scale change reaches
// the view's layout.
TEST_F(LaunchTest, ALayoutAskedForAfterLaunchRunsBeforeTheNextFrame)
{
    launch();
    auto* glView = static_cast<GLViewImpl*>(Director::getInstance()->getOpenGLView());
    ASSERT_NE(glView, nullptr);
    KTEAGLView* view = glView->getKTEAGLView();
    ASSERT_NE(view, nullptr);
    // Every later size is checked against this one, so it is copied before anything is changed.
    const oskit::CGSize before = view->renderer()->backingSize();
    ASSERT_GT(before.width, 0);

    // Twice the scale over the same points means twice the pixels each way. The buffers follow
    // only in a layout pass, hence the short run before the checks: 0.05 s is about three
    // refreshes.
    view->setContentScaleFactor(view->contentScaleFactor() * 2);
    runFor(0.05);
    EXPECT_EQ(view->renderer()->backingSize().width, before.width * 2);
    EXPECT_EQ(view->renderer()->backingSize().height, before.height * 2);
    EXPECT_EQ(view->surfaceSize().width, before.width * 2);

    const oskit::CGRect frame = view->frame();
    // Half the points at the doubled scale gives the first size again: 400 points at scale 1 and
    // 200 points at scale 2 are both 400 pixels.
    view->setFrame(oskit::CGRect{frame.origin, {frame.size.width / 2, frame.size.height / 2}});
    runFor(0.05);
    EXPECT_EQ(view->renderer()->backingSize().width, before.width);
    EXPECT_EQ(view->renderer()->backingSize().height, before.height);

    // Here the scale is set on the GL view and not on the native view. The flag is read before the
    // run loop turns, showing that the request was passed on, and again afterwards, showing that
    // the layout was done.
    glView->setContentScaleFactor(1.5f);
    EXPECT_TRUE(view->needsLayout());
    runFor(0.05);
    EXPECT_FALSE(view->needsLayout());
}

TEST_F(LaunchTest, TheDisplayLinkTicksOnlyWhileTheAppIsActive)
{
    launch();
    runFor(0.5);
    const int beforeResign = frames();
    backend->injectLifecycle(oskit::BackendLifecycle::ResignActive);
    runFor(1.0);
    EXPECT_EQ(application->applicationState(), oskit::UIApplicationState::Inactive);
    // An exact match, with no tolerance: in a whole second of inactivity not one frame may be
    // presented.
    EXPECT_EQ(frames(), beforeResign);

    backend->injectLifecycle(oskit::BackendLifecycle::BecomeActive);
    runFor(1.0);
    EXPECT_NEAR(frames() - beforeResign, 60, 1);
    // The first delta after the pause is one frame, not the length of the pause.
    EXPECT_NEAR(Director::getInstance()->getDeltaTime(), 1.0f / 60.0f, 1e-4);

    // In the background the link keeps ticking but the stopped director draws nothing.
    backend->injectLifecycle(oskit::BackendLifecycle::EnterBackground);
    // Taken after the event is injected and before the loop runs, so that any frame drawn in the
    // background would count against the test.
    const int beforeBackground = frames();
    runFor(1.0);
    EXPECT_EQ(frames(), beforeBackground);
    // Becoming active is the only event sent after the background. Frames coming back at the full
    // rate show that the stopped animation is running again.
    backend->injectLifecycle(oskit::BackendLifecycle::BecomeActive);
    runFor(1.0);
    EXPECT_NEAR(frames() - beforeBackground, 60, 1);
}

TEST_F(LaunchTest, FrameIntervalsAreWholeRefreshesAndNeverZero)
{
    launch();
    KTDirectorCaller* caller = KTDirectorCaller::sharedDirectorCaller();
    // The expected interval is seconds times 60 as a whole number, and at least 1: 0.25 x 60 = 15,
    // while 1/120 gives 0.5 and 0.0 gives 0, and both become 1. The first row matters because 1.0f
    // / 60.0f widened to double is slightly more than 1/60, about 1.00000005 refreshes, so
    // rounding up would give 2 and halve the frame rate.
    const struct
    {
        double seconds;
        int interval;
    } cases[] = {
        {static_cast<double>(1.0f / 60.0f), 1},
        {1.0 / 30.0, 2},
        {1.0 / 20.0, 3},
        {0.25, 15},
        {1.0 / 120.0, 1},
        {0.0, 1},
    };
    for (const auto& c : cases)
    {
        caller->setAnimationInterval(c.seconds);
        EXPECT_EQ(caller->interval(), c.interval) << c.seconds;
        // The caller's own number and the link's must agree, since it is the link that paces the
        // ticks.
        EXPECT_EQ(caller->displayLink()->frameInterval(), c.interval) << c.seconds;
    }

    // At 1/30 s the loop draws every second refresh.
    caller->setAnimationInterval(1.0 / 30.0);
    const int before = frames();
    runFor(1.0);
    EXPECT_NEAR(frames() - before, 30, 1);

    // Starting twice leaves one link: still 60 frames a second.
    caller->setAnimationInterval(1.0 / 60.0);
    // If a second start left the earlier link running, both would drive the director and the count
    // would rise well above 60.
    caller->startMainLoop();
    caller->startMainLoop();
    const int again = frames();
    runFor(1.0);
    EXPECT_NEAR(frames() - again, 60, 1);
}

TEST_F(LaunchTest, AnInactiveTickChangesNothing)
{
    launch();
    runFor(0.2);
    KTDirectorCaller* caller = KTDirectorCaller::sharedDirectorCaller();
    backend->injectLifecycle(oskit::BackendLifecycle::ResignActive);
    runFor(0.1);
    const double last = caller->lastDisplayTime();
    const unsigned int drawn = Director::getInstance()->getTotalFrames();
    // Called by hand because the link does not tick while the app is inactive. This tests the
    // check inside doCaller itself: it must return before touching the display time or drawing.
    caller->doCaller(*caller->displayLink());
    EXPECT_EQ(caller->lastDisplayTime(), last);
    EXPECT_EQ(Director::getInstance()->getTotalFrames(), drawn);
}

TEST_F(LaunchTest, AnotherCurrentContextIsFlushedBeforeTheViewsAndNoContextIsNeverFlushed)
{
    launch();
    runFor(0.1);
    KTDirectorCaller* caller = KTDirectorCaller::sharedDirectorCaller();
    auto other = oskit::EAGLContext::initWithAPI(oskit::EAGLRenderingAPI::OpenGLES2);
    ASSERT_NE(other, nullptr);
    const auto& viewContext =
        static_cast<KTEAGLView*>(Director::getInstance()->getOpenGLView()->getEAGLView())->context();

    // Puts a foreign context in the place of the view's own, as if other code had left it current
    // between two frames.
    ASSERT_TRUE(oskit::EAGLContext::setCurrentContext(other));
    {
        // The recorder lives only inside this block, so the count covers exactly one doCaller. The
        // one flush expected is for the foreign context, whose pending commands are flushed before
        // the switch.
        test::GLRecorder recorder;
        caller->doCaller(*caller->displayLink());
        EXPECT_EQ(recorder.count("glFlush"), 1);
    }
    EXPECT_EQ(oskit::EAGLContext::currentContext(), viewContext);

    // With no context current there is nothing to flush, so the count must be 0, yet the view's
    // context must still be made current for drawing.
    oskit::EAGLContext::setCurrentContext(nullptr);
    {
        test::GLRecorder recorder;
        caller->doCaller(*caller->displayLink());
        EXPECT_EQ(recorder.count("glFlush"), 0);
    }
    EXPECT_EQ(oskit::EAGLContext::currentContext(), viewContext);
}

TEST_F(LaunchTest, BackendTouchesReachTheEngineInDesignUnitsWithStableIdentities)
{
    launch();
    std::vector<std::string> seen;
    auto* listener = EventListenerTouchAllAtOnce::create();
    // Builds one callback for each phase. The phase letter is copied into the inner lambda because
    // this parameter is gone by the time a touch arrives, while `seen` is shared by reference so
    // that all four write to one list in order.
    auto record = [&seen](char phase)
    {
        return [&seen, phase](const std::vector<Touch*>& touches, Event*)
        {
            for (Touch* touch : touches)
            {
                const Vec2 p = touch->getLocationInView();
                // An entry reads phase, engine id, position, for example "b0@200,100". The
                // coordinates are cut to whole numbers.
                seen.push_back(std::string(1, phase) + std::to_string(touch->getId()) + "@" +
                               std::to_string(static_cast<int>(p.x)) + "," +
                               std::to_string(static_cast<int>(p.y)));
            }
        };
    };
    listener->onTouchesBegan = record('b');
    listener->onTouchesMoved = record('m');
    listener->onTouchesEnded = record('e');
    listener->onTouchesCancelled = record('c');
    Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);

    // A 400 x 640 point screen at scale 1 under an 800 x 1280 design: one point is two design units.
    using Phase = oskit::BackendTouch::Phase;
    // The backend's finger numbers 7 and 9 become engine ids 0 and 1 in the order they land.
    // Finger 9 must keep id 1 after finger 7 has lifted, which is what "m1@20,20" checks: point
    // (10, 10) doubled, under the same id.
    backend->injectTouch(7, Phase::Began, 100, 50);
    backend->injectTouch(9, Phase::Began, 200, 320);
    backend->injectTouch(7, Phase::Moved, 110, 60);
    backend->injectTouch(7, Phase::Ended, 110, 60);
    backend->injectTouch(9, Phase::Moved, 10, 10);
    runFor(0.05);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"b0@200,100", "b1@400,640", "m0@220,120", "e0@220,120", "m1@20,20"}));

    // Resigning active cancels what is still down.
    seen.clear();
    // Finger 7 has already ended, so only finger 9 is still down. Its cancel carries the last
    // position it was moved to.
    backend->injectLifecycle(oskit::BackendLifecycle::ResignActive);
    runFor(0.05);
    EXPECT_EQ(seen, (std::vector<std::string>{"c1@20,20"}));
}

TEST_F(LaunchTest, DirtyDefaultsAreSavedPeriodicallyAndOnEnteringTheBackground)
{
    launch();
    auto& defaults = oskit::NSUserDefaults::standardUserDefaults();
    defaults.setInteger(42, "coins");
    runFor(1.0);
    EXPECT_EQ(savedDefaults().count("coins"), 0u); // not due yet
    // Seven seconds have now passed since the change. With nothing in the file after one second
    // and the value there after seven, the periodic save falls somewhere in between.
    runFor(6.0);
    EXPECT_EQ(savedDefaults().at("coins"), oskit::NSObject(oskit::NSNumber::numberWithLongLong(42)));
    EXPECT_FALSE(defaults.hasUnsavedChanges());

    defaults.setInteger(43, "coins");
    // The file is checked only 0.05 s after the event, without the long wait that the periodic
    // save needed. Each step writes a new number, so an earlier save cannot pass for this one.
    backend->injectLifecycle(oskit::BackendLifecycle::EnterBackground);
    runFor(0.05);
    EXPECT_EQ(savedDefaults().at("coins"), oskit::NSObject(oskit::NSNumber::numberWithLongLong(43)));

    defaults.setInteger(44, "coins");
    backend->injectLifecycle(oskit::BackendLifecycle::Quit);
    runFor(0.05);
    EXPECT_TRUE(application->isTerminated());
    EXPECT_EQ(savedDefaults().at("coins"), oskit::NSObject(oskit::NSNumber::numberWithLongLong(44)));
}

TEST_F(LaunchTest, DefaultsWrittenJustBeforeExitAreSaved)
{
    const std::string folder = dataFolder.path();
    // The block runs in a child process, so the parent's memory never sees the 7 and only the file
    // can carry it over. Nothing is launched and no run loop turns: std::exit, which runs exit
    // handlers and static destructors, is the only occasion for the save.
    EXPECT_EXIT(
        {
            oskit::setDataDirectory(folder);
            oskit::NSUserDefaults::resetStandardUserDefaults();
            oskit::NSUserDefaults::standardUserDefaults().setInteger(7, "pos");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Drops the defaults object the parent already holds, so that the value is read from what the
    // child wrote.
    oskit::NSUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(oskit::NSUserDefaults::standardUserDefaults().integerForKey("pos"), 7);
}

// A process that launches headless, writes a setting and runs until a signal ends it.
void runUntilSignalled(const std::string& folder, int readyPipe)
{
    class Writer : public oskit::UIApplicationDelegate
    {
    public:
        explicit Writer(int pipe) : _pipe(pipe) {}
        bool didFinishLaunchingWithOptions(oskit::UIApplication&, const oskit::NSDictionary&) override
        {
            // The setting is made before the ready byte is sent. The parent sends its signal only
            // after reading that byte, so the signal cannot arrive before there is something to
            // save.
            oskit::NSUserDefaults::standardUserDefaults().setInteger(5, "sound");
            const char ready = 'r';
            [[maybe_unused]] ssize_t written = write(_pipe, &ready, 1);
            return true;
        }

    private:
        int _pipe;
    };
    // A forked child inherits the parent's data directory and defaults, so both are replaced
    // before the app starts.
    oskit::setDataDirectory(folder);
    oskit::NSUserDefaults::resetStandardUserDefaults();
    auto backend = std::make_unique<oskit::HeadlessBackend>();
    backend->open({}, nullptr);
    // _Exit keeps the child from ever returning into the test runner it was forked from. It also
    // skips exit handlers, and a normal return would end the process with an exit code, which the
    // parent's WIFSIGNALED check rejects.
    std::_Exit(oskit::UIApplicationMain(std::make_unique<Writer>(readyPipe), std::move(backend)));
}

TEST_F(LaunchTest, SigintAndSigtermSaveTheDefaultsAndEndTheProcessByTheSignal)
{
    for (int signal : {SIGINT, SIGTERM})
    {
        // A new folder for each signal, so the 5 saved under SIGINT cannot satisfy the check for
        // SIGTERM.
        test::TempDirectory folder;
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            close(fds[0]);
            runUntilSignalled(folder.path(), fds[1]);
        }
        // The parent gives up its copy of the write end. If the child died before writing, read()
        // would then return 0 and fail the assertion instead of blocking for ever.
        close(fds[1]);
        char ready = 0;
        ASSERT_EQ(read(fds[0], &ready, 1), 1);
        close(fds[0]);
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The process has to die of the signal itself and not exit with a code of its own, so that
        // whoever started it sees the true cause.
        EXPECT_TRUE(WIFSIGNALED(status)) << signal;
        EXPECT_EQ(WTERMSIG(status), signal);

        // Points the parent at the child's folder and drops its own defaults, so the 5 can only
        // come from the file.
        oskit::setDataDirectory(folder.path());
        oskit::NSUserDefaults::resetStandardUserDefaults();
        EXPECT_EQ(oskit::NSUserDefaults::standardUserDefaults().integerForKey("sound"), 5) << signal;
    }
}
} // namespace
} // namespace kite
