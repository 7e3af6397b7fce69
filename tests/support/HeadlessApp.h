// A launched program on the headless backend, as the app shell starts it: a key window holding the EAGL
// view, the GL view in the director, a scene with a backdrop colour, the main run loop on the virtual
// clock, touches injected through the backend and every presented frame kept for read-back.
#pragma once

#include "oskit/backend/HeadlessBackend.h"
#include "tests/support/GLTestHarness.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <memory>

namespace oskit
{
class UIWindow;
}

namespace kite
{
class KTEAGLView;
class Scene;
} // namespace kite

namespace kite::test
{
class HeadlessEngineApplication;

class HeadlessAppTest : public GLTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The screen in points (scale 1) and the design resolution (fixed width).
    virtual double screenWidth() const { return 400; }
    virtual double screenHeight() const { return 640; }
    // Pixels a point.
    virtual double screenScale() const { return 1; }

    // Runs the main run loop for this many seconds of the virtual clock.
    void runFor(double seconds);
    // A tap (began then ended) at window points, delivered at the next pump.
    void tap(double x, double y);
    // The last presented frame, rows from the top.
    RGBAImage presentedFrame() const;

    oskit::HeadlessBackend* backend = nullptr;
    std::shared_ptr<oskit::UIWindow> window;
    std::shared_ptr<KTEAGLView> eaglView;
    Scene* scene = nullptr;

private:
    TempDirectory _dataFolder;
    std::shared_ptr<HeadlessEngineApplication> _engine;
    std::intptr_t _nextTouch = 100;
};
} // namespace kite::test
