// Test support for the engine's main loop: a driver that steps the director the way the display link
// does (a virtual clock at a fixed delta), and a fixture that gives each test a fresh director with
// the program's own GL view on the headless backend.
#pragma once

#include "kite/core/GLView.h"
#include "kite/platform/ios/GLViewImpl.h"
#include "tests/support/GLTestHarness.h"
#include "tests/support/HeadlessPlatform.h"

#include <functional>
#include <memory>

namespace kite::test
{
// The display link of the tests: every step advances a virtual clock by a fixed delta and runs
// one pass of the director's main loop with it.
class DirectorDriver
{
public:
    explicit DirectorDriver(float step = 1.0f / 60.0f) : _step(step) {}

    // Told before each frame whether anything can read that frame's pixels: within step(frames) only
    // the last frame can be read, since nothing runs between the others. A fixture uses it to let the
    // unread frames rasterise into a draft target (see DirectorGLTest::draftsUnreadFrames).
    void setFrameTarget(std::function<void(bool readable)> target) { _target = std::move(target); }

    void step(int frames = 1);
    void stepWithDelta(float dt);
    // Steps until the condition holds, at most maxFrames times; answers whether it held.
    bool stepUntil(const std::function<bool()>& condition, int maxFrames);

    double now() const { return _time; }
    float stepSize() const { return _step; }

private:
    void advance(float dt, bool readable);

    float _step;
    double _time = 0.0;
    std::function<void(bool)> _target;
};

// Lets a GL view's frames rasterise into a 4 x 4 colour target instead of its own colour buffer, for
// frames no one reads: the scheduler, the visits, the transforms and every GL call the engine issues stay
// real; only llvmpipe's per-pixel work, most of a frame's cost, is clipped away. The view's depth and
// stencil buffers stay attached (a framebuffer draws into the smallest of its attachments).
class FrameDraft
{
public:
    // Points the view's framebuffer at the draft target, or back at its own colour buffer. A
    // multisampled view draws into its own buffer and resolves: it is always drawn in full. The GL
    // bindings are put back as found (the engine's state cache knows them).
    void target(const GLViewImpl* view, bool drafted);
    // Draws in full again and deletes the draft target; call it while the view's context is current.
    void release(const GLViewImpl* view);

private:
    unsigned _draftColour = 0;
    // The framebuffer whose colour attachment is the draft target now, 0 when none is.
    unsigned _draftedFramebuffer = 0;
    unsigned _viewColour = 0;
};

// Ends the current director without ending the process (its pending autoreleases first), so the
// next test starts with a fresh one.
void destroyDirectorForTests();

// A fresh director with a GL view of the given frame installed, on the headless backend.
class DirectorGLTest : public GLTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The frame in pixels and the design resolution the view is given.
    virtual float viewFrameWidth() const { return 800.0f; }
    virtual float viewFrameHeight() const { return 1280.0f; }
    virtual float designWidth() const { return 800.0f; }
    virtual float designHeight() const { return 1280.0f; }

    // The view's colour buffer: what the director drew (the harness's own framebuffer is not drawn to).
    RGBAImage readFrame() const override;

    // Whether frames that no test can read (all but the last of driver().step(n)) are drafted (see
    // FrameDraft). The frame a test can read is always drawn in full.
    virtual bool draftsUnreadFrames() const { return false; }

    GLViewImpl* view() const { return _view; }
    DirectorDriver& driver() { return _driver; }
    HeadlessPlatform& platform() { return *_platform; }

private:
    void targetFrame(bool readable);

    std::unique_ptr<HeadlessPlatform> _platform;
    GLViewImpl* _view = nullptr;
    DirectorDriver _driver;
    FrameDraft _draft;
};

// A director whose frame, view and design resolution are all one stage size, so that a point is a
// pixel of the frame read back.
class PixelStageGLTest : public DirectorGLTest
{
protected:
    virtual int stageWidth() const = 0;
    virtual int stageHeight() const = 0;

    int frameWidth() const override { return stageWidth(); }
    int frameHeight() const override { return stageHeight(); }
    float viewFrameWidth() const override { return static_cast<float>(stageWidth()); }
    float viewFrameHeight() const override { return static_cast<float>(stageHeight()); }
    float designWidth() const override { return static_cast<float>(stageWidth()); }
    float designHeight() const override { return static_cast<float>(stageHeight()); }
};
} // namespace kite::test
