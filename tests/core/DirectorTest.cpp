// The director's main loop on a virtual clock: delta times, scene switching, the nine director
// events, pause and resume, the per-frame pool, projections, matrix stacks and teardown.
#include "kite/director/Director.h"
#include "kite/core/Scheduler.h"
#include "kite/core/base/AutoreleasePool.h"
#include "kite/core/events/EventCustom.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventListenerCustom.h"
#include "kite/core/math/Vec4.h"
#include "kite/platform/ios/Application.h"
#include "kite/scene/Scene.h"
#include "tests/support/DirectorDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kite
{
namespace
{
// An application object that keeps the frame interval the director hands over.
class IntervalRecordingApplication : public Application
{
public:
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
    void setAnimationInterval(float interval) override { lastInterval = interval; }
    float lastInterval = 0.0f;
};

// A scene that records its life-cycle calls into a shared log.
class RecordingScene : public Scene
{
public:
    // Sets the log and the name before init and before any life-cycle call can use them. The scene
    // comes back autoreleased, so a caller that needs it past the current pool must retain it or
    // hand it to the director.
    static RecordingScene* create(std::vector<std::string>* log, const std::string& name)
    {
        auto* scene = new RecordingScene();
        scene->_log = log;
        scene->_name = name;
        scene->init();
        scene->autorelease();
        return scene;
    }
    // Like the other overrides here, this calls the base first and logs afterwards, so an entry
    // means that the base step has finished.
    void onEnter() override
    {
        Scene::onEnter();
        _log->push_back(_name + ":enter");
    }
    void onEnterTransitionDidFinish() override
    {
        Scene::onEnterTransitionDidFinish();
        _log->push_back(_name + ":enterDone");
    }
    void onExitTransitionDidStart() override
    {
        Scene::onExitTransitionDidStart();
        _log->push_back(_name + ":exitStart");
    }
    void onExit() override
    {
        Scene::onExit();
        _log->push_back(_name + ":exit");
    }
    void cleanup() override
    {
        Scene::cleanup();
        _log->push_back(_name + ":cleanup");
    }

private:
    // Not owned: the log must outlive every life-cycle call on the scene, cleanup included.
    std::vector<std::string>* _log = nullptr;
    std::string _name;
};

class DirectorTest : public test::DirectorGLTest
{
protected:
    void SetUp() override
    {
        DirectorGLTest::SetUp();
        // Cached for the test body. Once a test destroys the director this pointer is stale and
        // must not be used.
        director = Director::getInstance();
    }

    // All scenes of a test write to the same log, so the order of calls between two scenes can be
    // checked as well.
    RecordingScene* scene(const std::string& name) { return RecordingScene::create(&log, name); }

    // Adds a listener for each director event that writes the event's name into the log the scenes
    // use, so events and scene calls appear interleaved. Events sent before this call are not
    // recorded, so call it after any set-up that should stay out of the log.
    void recordDirectorEvents()
    {
        for (const char* name :
             {Director::EVENT_BEFORE_UPDATE, Director::EVENT_AFTER_UPDATE, Director::EVENT_BEFORE_DRAW,
              Director::EVENT_BEFORE_SET_NEXT_SCENE, Director::EVENT_AFTER_SET_NEXT_SCENE,
              Director::EVENT_AFTER_VISIT, Director::EVENT_AFTER_DRAW, Director::EVENT_PROJECTION_CHANGED,
              Director::EVENT_RESET})
        {
            director->getEventDispatcher()->addCustomEventListener(name, [this](EventCustom* event)
                                                                   { log.push_back(event->getEventName()); });
        }
    }

    Director* director = nullptr;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

TEST_F(DirectorTest, FirstFrameHasDeltaZeroAndEntersTheSceneBeforeDrawingIt)
{
    director->runWithScene(scene("a"));
    // runWithScene only queues the scene. The switch happens inside the next frame, so there is no
    // running scene yet.
    EXPECT_EQ(director->getRunningScene(), nullptr);
    driver().step();
    // The first frame has no earlier one to measure from, so its delta is 0 and not 1/60.
    EXPECT_EQ(director->getDeltaTime(), 0.0f);
    ASSERT_NE(director->getRunningScene(), nullptr);
    EXPECT_EQ(log, (Log{"a:enter", "a:enterDone"}));

    driver().step(59);
    EXPECT_FLOAT_EQ(director->getDeltaTime(), 1.0f / 60.0f);
    // One step above and 59 here make 60 frames, each of them presented.
    EXPECT_EQ(director->getTotalFrames(), 60u);
    EXPECT_EQ(platform().presentedFrames(), 60);
}

TEST_F(DirectorTest, CallerDeltaIsClampedAtZeroButNotAbove)
{
    director->runWithScene(scene("a"));
    driver().step();
    // A negative delta becomes 0, while the 10 seconds below pass through unchanged: there is no
    // upper limit.
    driver().stepWithDelta(-0.5f);
    EXPECT_EQ(director->getDeltaTime(), 0.0f);
    driver().stepWithDelta(10.0f);
    EXPECT_EQ(director->getDeltaTime(), 10.0f);
}

TEST_F(DirectorTest, TheDirectorEventsComeInFrameOrder)
{
    director->runWithScene(scene("a"));
    recordDirectorEvents();
    driver().step();
    // The scene switch sits between before_draw and after_visit. The updates of this frame are
    // therefore over before "a" enters, and "a" is already visited and drawn in the same frame.
    EXPECT_EQ(log, (Log{"director_before_update", "director_after_update", "director_before_draw",
                        "director_before_set_next_scene", "a:enter", "a:enterDone",
                        "director_after_set_next_scene", "director_after_visit", "director_after_draw"}));

    log.clear();
    director->setProjection(Director::Projection::_2D);
    EXPECT_EQ(log, (Log{"director_projection_changed"}));

    log.clear();
    director->end();
    test::destroyDirectorForTests();
    // With no scene to follow, "a" exits without an exitStart. It is cleaned up before the reset
    // event goes out.
    EXPECT_EQ(log, (Log{"a:exit", "a:cleanup", "director_reset"}));
}

TEST_F(DirectorTest, ReplacingTwiceInOneFrameAbandonsTheFirstReplacement)
{
    director->runWithScene(scene("a"));
    driver().step();
    RecordingScene* b = scene("b");
    // The test's own reference keeps b alive after the stack drops it, so that its count can be
    // read at the end.
    b->retain();
    director->replaceScene(b);
    director->replaceScene(scene("c"));
    // No frame has run since the two calls, so b was cleaned up inside the second replaceScene. It
    // never entered, so it gets no exit calls.
    EXPECT_EQ(log, (Log{"a:enter", "a:enterDone", "b:cleanup"}));
    driver().step();
    // The old scene goes through exitStart, exit and cleanup before the new one enters, so the two
    // are never both entered.
    EXPECT_EQ(log, (Log{"a:enter", "a:enterDone", "b:cleanup", "a:exitStart", "a:exit", "a:cleanup",
                        "c:enter", "c:enterDone"}));
    // The stack let go of b when c replaced it.
    EXPECT_EQ(b->getReferenceCount(), 1u);
    b->release();
}

TEST_F(DirectorTest, ReplacingWithThePendingSceneDoesNothing)
{
    director->runWithScene(scene("a"));
    driver().step();
    RecordingScene* b = scene("b");
    director->replaceScene(b);
    // Taken after the first call, so the comparison isolates the second one, which must neither
    // retain nor release b. Treating b as its own replacement would also clean it up, and the log
    // below shows no "b:cleanup".
    const unsigned int references = b->getReferenceCount();
    director->replaceScene(b);
    EXPECT_EQ(b->getReferenceCount(), references);
    driver().step();
    EXPECT_EQ(director->getRunningScene(), b);
    EXPECT_EQ(
        log, (Log{"a:enter", "a:enterDone", "a:exitStart", "a:exit", "a:cleanup", "b:enter", "b:enterDone"}));
}

TEST_F(DirectorTest, PushedOverSceneExitsWithoutCleanupAndStaysOnTheStack)
{
    RecordingScene* a = scene("a");
    director->runWithScene(a);
    driver().step();
    director->pushScene(scene("b"));
    driver().step();
    // Unlike a replacement, a push leaves out "a:cleanup".
    EXPECT_EQ(log, (Log{"a:enter", "a:enterDone", "a:exitStart", "a:exit", "b:enter", "b:enterDone"}));
    EXPECT_EQ(a->getReferenceCount(), 1u); // held by the scene stack
}

TEST_F(DirectorTest, PauseSlowsTheLoopAndStopsUpdatesButKeepsDrawingAndSwitchingScenes)
{
    IntervalRecordingApplication application;
    // Read before the pause, because resume has to bring back exactly this value.
    const float interval = director->getAnimationInterval();
    director->runWithScene(scene("a"));
    driver().step();

    int updates = 0;
    int timers = 0;
    int posted = 0;
    int target = 0;
    director->getScheduler()->schedulePerFrame([&](float) { ++updates; }, &target, 0, false);
    director->getScheduler()->scheduleCallback([&](float) { ++timers; }, &target, 0.0f, Timer::REPEAT_FOREVER,
                                               0.0f, false, "t");
    driver().step(2);
    // The zero-interval timer spends its first frame starting and fires from the second on, so two
    // frames give two updates but one timer call.
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(timers, 1);

    director->pause();
    // Pausing twice must not save the slow 0.25 as the interval to restore. If it did, the check
    // after resume would find 0.25 instead of the original interval.
    director->pause();
    EXPECT_FLOAT_EQ(director->getAnimationInterval(), 0.25f);
    EXPECT_FLOAT_EQ(application.lastInterval, 0.25f);
    director->getScheduler()->queueFunctionForEngineThread([&] { ++posted; });
    director->replaceScene(scene("b"));
    const unsigned int frames = director->getTotalFrames();
    // Paused frames are still counted and drawn, and the queued switch to "b" goes through. The
    // per-frame update and the timer stay at 2 and 1.
    driver().step(3);
    EXPECT_EQ(director->getTotalFrames(), frames + 3);
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(timers, 1);
    // Work handed over from other threads still runs, once, as what resumes comes that way too.
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(log.back(), "b:enterDone");

    director->resume();
    EXPECT_FLOAT_EQ(director->getAnimationInterval(), interval);
    EXPECT_FLOAT_EQ(application.lastInterval, interval);
    director->getScheduler()->queueFunctionForEngineThread([&] { ++posted; });
    driver().step();
    // The time spent paused is not passed on: the first frame after resume has delta 0. The
    // per-frame update still runs in it, taking updates from 2 to 3.
    EXPECT_EQ(director->getDeltaTime(), 0.0f);
    EXPECT_EQ(updates, 3);
    EXPECT_EQ(posted, 2);

    director->resume(); // not paused: nothing changes
    EXPECT_FLOAT_EQ(director->getAnimationInterval(), interval);
    EXPECT_FALSE(director->isPaused());
}

TEST_F(DirectorTest, TimersFireWithTheirDelaysOnTheVirtualClock)
{
    director->runWithScene(scene("a"));
    driver().step();
    std::vector<double> firedAt;
    int target = 0;
    // The arguments are an interval of 0.5 s, one repeat and a delay of 1 s. One repeat means one
    // call after the first, hence two entries in firedAt.
    director->getScheduler()->scheduleCallback([&](float) { firedAt.push_back(driver().now()); }, &target,
                                               0.5f, 1, 1.0f, false, "later");
    const double scheduledAt = driver().now();
    // 120 frames are 2 s, which covers the latest accepted second call at about 1.533 s.
    driver().step(120);
    ASSERT_EQ(firedAt.size(), 2u);
    // Started by the next frame, then 1 s of delay and one 0.5 s interval, each reached within a
    // frame (the float sum of sixty 1/60 s steps may fall just short of 1 s).
    const double frame = 1.0 / 60;
    // In numbers, the first call must come between about 1.017 s and 1.033 s after scheduling, and
    // the second between about 1.517 s and 1.533 s.
    EXPECT_GE(firedAt[0] - scheduledAt, frame + 1.0 - 1e-6);
    EXPECT_LE(firedAt[0] - scheduledAt, 2 * frame + 1.0 + 1e-6);
    EXPECT_GE(firedAt[1] - scheduledAt, frame + 1.5 - 1e-6);
    EXPECT_LE(firedAt[1] - scheduledAt, 2 * frame + 1.5 + 1e-6);
}

TEST_F(DirectorTest, FunctionsPostedFromAnotherThreadRunInTheNextFrame)
{
    director->runWithScene(scene("a"));
    driver().step();
    // A default thread id stands for no thread, so the comparison below also fails if the function
    // never ran.
    std::thread::id ranOn;
    std::thread worker(
        [&]
        {
            Director::getInstance()->getScheduler()->queueFunctionForEngineThread(
                [&] { ranOn = std::this_thread::get_id(); });
        });
    // Joining first guarantees that the function is queued before the frame starts. Without it the
    // step could run too early and miss the function.
    worker.join();
    driver().step();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(director->isEngineThread());
}

TEST_F(DirectorTest, AutoreleasedObjectsDieAtTheEndOfTheFrameUnlessRetained)
{
    // Reports its life through a flag outside the object, so the flag can still be read after the
    // object is deleted.
    struct Probe : Ref
    {
        explicit Probe(bool* alive) : _alive(alive) { *_alive = true; }
        ~Probe() override { *_alive = false; }
        bool* _alive;
    };
    director->runWithScene(scene("a"));
    driver().step();
    bool droppedAlive = false;
    bool keptAlive = false;
    Probe* kept = nullptr;
    int target = 0;
    director->getScheduler()->scheduleCallback(
        [&](float)
        {
            (new Probe(&droppedAlive))->autorelease();
            kept = new Probe(&keptAlive);
            kept->autorelease();
            // The count goes from 1 at creation to 2 here. The pool's release at the end of the
            // frame brings it back to 1, the test's own reference.
            kept->retain();
        },
        &target, 0.0f, 0, 0.0f, false, "once");
    // The first step starts the timer and the second fires it. The pool is emptied at the end of
    // that second frame, before the checks.
    driver().step(2);
    EXPECT_FALSE(droppedAlive);
    // Both flags start false, so this check also proves that the callback ran.
    EXPECT_TRUE(keptAlive);
    EXPECT_EQ(kept->getReferenceCount(), 1u);
    kept->release();
    EXPECT_FALSE(keptAlive);
}

TEST_F(DirectorTest, StoppedAnimationDrawsNothingAndRestartsWithDeltaZero)
{
    director->runWithScene(scene("a"));
    driver().step(2);
    int timers = 0;
    int target = 0;
    director->getScheduler()->scheduleCallback([&](float) { ++timers; }, &target, 0.0f, Timer::REPEAT_FOREVER,
                                               0.0f, false, "t");
    director->stopAnimation();
    // Stopped steps must not raise this count. It is the baseline for the restart checks too.
    const unsigned int frames = director->getTotalFrames();
    // Stopped, the loop still runs work handed over from other threads, the start among it; timers wait.
    int posted = 0;
    director->getScheduler()->queueFunctionForEngineThread([&] { ++posted; });
    driver().step(5);
    EXPECT_EQ(director->getTotalFrames(), frames);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(timers, 0);
    // The restart is posted like any other work and runs during the next step. That step still
    // draws no frame, and only the one after it raises the count, with delta 0 so that the stopped
    // time is not passed on.
    director->getScheduler()->queueFunctionForEngineThread([&] { director->startAnimation(); });
    driver().step();
    EXPECT_TRUE(director->isValid());
    EXPECT_EQ(director->getTotalFrames(), frames);
    driver().step();
    EXPECT_EQ(director->getTotalFrames(), frames + 1);
    EXPECT_EQ(director->getDeltaTime(), 0.0f);
}

// Projections and coordinates (the 800 x 1280 design of the fixture).

Vec4 clip(const Mat4& projection, float x, float y, float z)
{
    Vec4 out;
    projection.transformVec4(Vec4(x, y, z, 1.0f), &out);
    return Vec4(out.x / out.w, out.y / out.w, out.z / out.w, 1.0f);
}

TEST_F(DirectorTest, ThreeDimensionalProjectionPutsTheEyeAtTheWindowHeightOverTheFovFactor)
{
    director->setProjection(Director::Projection::_3D);
    const float zEye = director->getZEye();
    // 1108.5125 is 1280 divided by about 1.1547, twice the tangent of 30 degrees. From that
    // distance a 60-degree vertical field of view spans exactly 1280 units at z = 0.
    EXPECT_NEAR(zEye, 1108.5125f, 1e-2f);
    const Mat4& projection = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    // The window fills the view at z = 0; the near plane is 10 in front of the eye, the far plane
    // half a window height behind the window.
    Vec4 corner = clip(projection, 800.0f, 1280.0f, 0.0f);
    EXPECT_NEAR(corner.x, 1.0f, 1e-4f);
    EXPECT_NEAR(corner.y, 1.0f, 1e-4f);
    // A point on the near plane maps to z = -1 and one on the far plane to z = 1. Both points lie
    // on the view's centre line, x = 400 and y = 640.
    EXPECT_NEAR(clip(projection, 400.0f, 640.0f, zEye - 10.0f).z, -1.0f, 1e-4f);
    EXPECT_NEAR(clip(projection, 400.0f, 640.0f, -640.0f).z, 1.0f, 1e-4f);
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW), Mat4::IDENTITY);
}

// One row of the conversion table: a view point with y counted from the top, and the expected
// point with y counted from the bottom.
struct ConversionCase
{
    Director::Projection projection;
    Vec2 view;
    Vec2 gl;
};

TEST_F(DirectorTest, ConvertToGLFlipsYInBothProjections)
{
    for (const ConversionCase& c : {ConversionCase{Director::Projection::_2D, {0, 0}, {0, 1280}},
                                    ConversionCase{Director::Projection::_2D, {800, 1280}, {800, 0}},
                                    ConversionCase{Director::Projection::_2D, {100, 200}, {100, 1080}},
                                    ConversionCase{Director::Projection::_3D, {0, 0}, {0, 1280}},
                                    ConversionCase{Director::Projection::_3D, {800, 1280}, {800, 0}}})
    {
        director->setProjection(c.projection);
        // x stays and y becomes 1280 - y, so (100, 200) gives (100, 1080). The 3D rows must agree
        // with the 2D ones, within a tolerance for the matrix arithmetic.
        const Vec2 gl = director->convertToGL(c.view);
        EXPECT_NEAR(gl.x, c.gl.x, 1e-2f) << "projection " << int(c.projection) << " at " << c.view.x;
        EXPECT_NEAR(gl.y, c.gl.y, 1e-2f) << "projection " << int(c.projection) << " at " << c.view.y;
    }
}

TEST_F(DirectorTest, CustomProjectionLeavesTheStacksAndStillAnnouncesTheChange)
{
    director->setProjection(Director::Projection::_2D);
    Mat4 marker = Mat4::IDENTITY;
    // One changed element sets the marker apart from the identity, so a stack that was reset would
    // fail the comparisons below.
    marker.m[12] = 42.0f;
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, marker);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, marker);
    // Registered after the switch to _2D, so only the CUSTOM switch can appear in the log.
    recordDirectorEvents();
    director->setProjection(Director::Projection::CUSTOM);
    EXPECT_EQ(director->getProjection(), Director::Projection::CUSTOM);
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION), marker);
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW), marker);
    EXPECT_EQ(log, (Log{"director_projection_changed"}));
}

TEST_F(DirectorTest, MatrixStacksPushCopiesAndIgnoreUnknownTypes)
{
    Mat4 moved = Mat4::IDENTITY;
    moved.m[13] = 5.0f;
    for (auto type : {MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION,
                      MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE})
    {
        // Held by value, so that loading a new matrix cannot change the value to compare with.
        const Mat4 before = director->getMatrix(type);
        director->pushMatrix(type);
        // A push duplicates the top, so the current matrix looks the same. The load then
        // overwrites only the duplicate, and the pop brings the first one back.
        EXPECT_EQ(director->getMatrix(type), before);
        director->loadMatrix(type, moved);
        EXPECT_EQ(director->getMatrix(type), moved);
        director->popMatrix(type);
        EXPECT_EQ(director->getMatrix(type), before);
    }
    const auto unknown = static_cast<MATRIX_STACK_TYPE>(7);
    const Mat4 modelView = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->pushMatrix(unknown);
    director->loadMatrix(unknown, moved);
    director->popMatrix(unknown);
    // For an unknown type getMatrix answers with the model-view matrix, which the three calls have
    // left as it was. The projection stack also keeps its depth of 1.
    EXPECT_EQ(director->getMatrix(unknown), modelView);
    EXPECT_EQ(director->getProjectionStackCount(), 1u);
}

TEST_F(DirectorTest, ZeroWindowSizeLeavesTheProjectionUnchanged)
{
    director->setProjection(Director::Projection::_2D);
    auto* other = platform().createGLView(0, 0);
    // The test's own reference keeps this view alive until the director has been given the
    // fixture's view again. Releasing it comes last for that reason.
    other->retain();
    director->setGLView(other); // design size 0 x 0
    director->setProjection(Director::Projection::_3D);
    // The refused call leaves the stored projection type alone too, so it still reads _2D and not
    // _3D.
    EXPECT_EQ(director->getProjection(), Director::Projection::_2D);
    director->setGLView(view());
    other->release();
}

TEST_F(DirectorTest, ManyDirectorsRunOneAfterAnotherInOneProcess)
{
    Director* first = director;
    first->runWithScene(scene("a"));
    driver().step(3);
    // From here on first and director must not be used. The check that no instance exists has to
    // come before getInstance, which creates the next one.
    test::destroyDirectorForTests();
    EXPECT_EQ(Director::getInstanceIfExists(), nullptr);

    Director* second = Director::getInstance();
    auto* freshView = platform().createGLView(800, 1280);
    // SetUp ran for the first director only, so the test gives the second one its own view and
    // design size before any scene runs.
    second->setGLView(freshView);
    freshView->setDesignResolutionSize(800, 1280, ResolutionPolicy::FIXED_WIDTH);
    second->runWithScene(scene("b"));
    driver().step(2);
    // The count starts again from 0 for the new director, so it is 2 and not 5.
    EXPECT_EQ(second->getTotalFrames(), 2u);
    EXPECT_EQ(log.back(), "b:enterDone");
}

TEST_F(DirectorTest, EndingTheDirectorEndsTheProcessWithStatusZero)
{
    // In this style gtest starts the test binary afresh for the child process instead of only
    // forking, which matters when the parent may have other threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The body runs in the child process, so the director of this process is not ended. end by
    // itself returns, as the event order test shows, and it is the following step that exits with
    // status 0.
    EXPECT_EXIT(
        {
            director->runWithScene(scene("a"));
            driver().step();
            director->end();
            driver().step();
            std::exit(3); // not reached: the purge ends the process
        },
        ::testing::ExitedWithCode(0), "");
}
} // namespace
} // namespace kite
