// The EAGL view and its renderer: the GL each configuration records when it sets up and presents, the
// surface size, layout, and touches handed to the GL view in surface pixels.
#include "kite/director/Director.h"
#include "kite/core/GLView.h"
#include "kite/platform/ios/KTEAGLView.h"
#include "kite/platform/ios/KTES2Renderer.h"
#include "oskit/quartzcore/CALayer.h"
#include "oskit/uikit/UITouch.h"
#include "tests/support/DirectorDriver.h"
#include "tests/support/GLRecorder.h"
#include "tests/support/HeadlessPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

namespace kite
{
namespace
{
using test::GLCall;
using test::GLRecorder;

// A GL view that only records the touches it is handed.
class RecordingGLView : public GLView
{
public:
    void end() override { release(); }
    bool isOpenGLReady() override { return true; }
    void swapBuffers() override {}
    void setIMEKeyboardState(bool) override {}
    void handleTouchesBegin(int num, intptr_t ids[], float xs[], float ys[]) override
    {
        record('b', num, ids, xs, ys);
    }
    void handleTouchesMoveWithForce(int num, intptr_t ids[], float xs[], float ys[], float fs[],
                                    float ms[]) override
    {
        record('m', num, ids, xs, ys);
        forces.assign(fs, fs + num);
        maxForces.assign(ms, ms + num);
    }
    void handleTouchesEnd(int num, intptr_t ids[], float xs[], float ys[]) override
    {
        record('e', num, ids, xs, ys);
    }
    void handleTouchesCancel(int num, intptr_t ids[], float xs[], float ys[]) override
    {
        record('c', num, ids, xs, ys);
    }

    struct Call
    {
        char phase;
        std::vector<intptr_t> ids;
        std::vector<float> xs;
        std::vector<float> ys;
    };
    std::vector<Call> calls;
    std::vector<float> forces;
    std::vector<float> maxForces;

private:
    void record(char phase, int num, intptr_t ids[], float xs[], float ys[])
    {
        calls.push_back({phase, {ids, ids + num}, {xs, xs + num}, {ys, ys + num}});
    }
};

class EAGLViewTest : public test::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        platform = std::make_unique<test::HeadlessPlatform>(320, 480);
    }
    void TearDown() override
    {
        test::destroyDirectorForTests();
        platform.reset();
        GLTest::TearDown();
    }

    std::shared_ptr<KTEAGLView> makeView(GLenum depthFormat, bool multiSampling = false, unsigned samples = 0)
    {
        return KTEAGLView::viewWithFrame(oskit::CGRectMake(0, 0, 320, 480), oskit::kEAGLColorFormatRGBA8,
                                         depthFormat, false, nullptr, multiSampling, samples);
    }

    static std::vector<std::string> framebufferCalls(const GLRecorder& recorder)
    {
        std::vector<std::string> names;
        for (const std::string& name : recorder.names())
        {
            if (name == "glBlitFramebuffer" || name == "glDiscardFramebufferEXT" ||
                name == "glInvalidateFramebuffer")
            {
                names.push_back(name == "glInvalidateFramebuffer"   ? "discard"
                                : name == "glDiscardFramebufferEXT" ? "discard"
                                                                    : "blit");
            }
        }
        return names;
    }

    std::unique_ptr<test::HeadlessPlatform> platform;
};

TEST_F(EAGLViewTest, WithoutDepthOrMultisamplingPresentingDiscardsNothing)
{
    auto view = makeView(0);
    ASSERT_NE(view, nullptr);
    view->layoutSubviews();
    GLRecorder recorder;
    view->swapBuffers();
    EXPECT_TRUE(framebufferCalls(recorder).empty());
    EXPECT_EQ(platform->presentedFrames(), 1);
}

TEST_F(EAGLViewTest, DepthAloneIsDiscardedAfterEachFrame)
{
    auto view = makeView(GL_DEPTH_COMPONENT16);
    ASSERT_NE(view, nullptr);
    view->layoutSubviews();
    GLRecorder recorder;
    view->swapBuffers();
    EXPECT_EQ(framebufferCalls(recorder), (std::vector<std::string>{"discard"}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(EAGLViewTest, DepthStencilIsAttachedAsBothDepthAndStencil)
{
    auto view = makeView(GL_DEPTH24_STENCIL8_OES);
    ASSERT_NE(view, nullptr);
    GLRecorder recorder;
    view->layoutSubviews();
    const GLuint depth = static_cast<KTES2Renderer*>(view->renderer())->depthBuffer();
    ASSERT_NE(depth, 0u);
    const auto calls = recorder.calls();
    const GLCall asDepth{"glFramebufferRenderbuffer",
                         {GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth}};
    const GLCall asStencil{"glFramebufferRenderbuffer",
                           {GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth}};
    EXPECT_EQ(std::count(calls.begin(), calls.end(), asDepth), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), asStencil), 1);
    EXPECT_EQ(view->surfaceSize().width, 320);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
}

TEST_F(EAGLViewTest, FourSampleMultisamplingResolvesByOneBlitThenDiscards)
{
    auto view = makeView(GL_DEPTH24_STENCIL8_OES, true, 4);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(static_cast<KTES2Renderer*>(view->renderer())->samplesToUse(), 4u);
    view->layoutSubviews();
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    GLRecorder recorder;
    view->swapBuffers();
    EXPECT_EQ(framebufferCalls(recorder), (std::vector<std::string>{"blit", "discard"}));
    const auto calls = recorder.calls();
    const GLCall blit{"glBlitFramebuffer", {0, 0, 320, 480, 0, 0, 320, 480, GL_COLOR_BUFFER_BIT, GL_NEAREST}};
    EXPECT_EQ(std::count(calls.begin(), calls.end(), blit), 1);
    // The next frame draws into the multisampled framebuffer again.
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), view->renderer()->msaaFrameBuffer());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(EAGLViewTest, SurfaceSizeTruncatesTheBoundsBeforeScaling)
{
    auto view = makeView(0);
    ASSERT_NE(view, nullptr);
    view->setFrame(oskit::CGRectMake(0, 0, 375, 667.5));
    view->setContentScaleFactor(2);
    EXPECT_EQ(view->getWidth(), 750);
    EXPECT_EQ(view->getHeight(), 1334);
}

TEST_F(EAGLViewTest, LayoutWhileTheAnimationIsStoppedKeepsTheOldBuffers)
{
    auto view = makeView(GL_DEPTH24_STENCIL8_OES);
    ASSERT_NE(view, nullptr);
    view->layoutSubviews();
    EXPECT_EQ(view->surfaceSize().height, 480);
    const int presented = platform->presentedFrames();

    Director::getInstance()->stopAnimation();
    view->setFrame(oskit::CGRectMake(0, 0, 160, 240));
    view->layoutSubviews();
    EXPECT_EQ(view->surfaceSize().height, 480);
    EXPECT_EQ(platform->presentedFrames(), presented);

    Director::getInstance()->startAnimation();
    view->layoutSubviews();
    EXPECT_EQ(view->surfaceSize().height, 240);
    EXPECT_EQ(platform->presentedFrames(), presented); // no GL view installed: nothing presents
}

class EAGLViewTouchTest : public EAGLViewTest
{
protected:
    void SetUp() override
    {
        EAGLViewTest::SetUp();
        recording = new RecordingGLView();
        Director::getInstance()->setGLView(recording);
        recording->release();
        view = makeView(0);
        ASSERT_NE(view, nullptr);
    }

    std::set<oskit::UITouch*> touchesAt(int count, double x, double y, oskit::UITouchPhase phase)
    {
        std::set<oskit::UITouch*> set;
        for (int i = 0; i < count; ++i)
        {
            auto touch = std::make_unique<oskit::UITouch>();
            touch->setView(view.get());
            touch->update(phase, {x + i, y}, 0, 0.5, 6.5);
            set.insert(touch.get());
            owned.push_back(std::move(touch));
        }
        return set;
    }

    RecordingGLView* recording = nullptr;
    std::shared_ptr<KTEAGLView> view;
    std::vector<std::unique_ptr<oskit::UITouch>> owned;
};

TEST_F(EAGLViewTouchTest, AtMostTenTouchesOfOneCallPassInEnumerationOrder)
{
    const auto touches = touchesAt(12, 10, 20, oskit::UITouchPhase::Began);
    view->touchesBegan(touches, nullptr);
    ASSERT_EQ(recording->calls.size(), 1u);
    std::vector<intptr_t> expected;
    for (oskit::UITouch* touch : touches)
    {
        if (expected.size() < 10)
        {
            expected.push_back(reinterpret_cast<intptr_t>(touch));
        }
    }
    EXPECT_EQ(recording->calls[0].ids, expected);
}

TEST_F(EAGLViewTouchTest, PositionsArriveInSurfacePixelsAndMovesCarryForce)
{
    view->setContentScaleFactor(3);
    view->touchesBegan(touchesAt(1, 100, 200, oskit::UITouchPhase::Began), nullptr);
    view->touchesMoved(touchesAt(1, 100, 200, oskit::UITouchPhase::Moved), nullptr);
    view->touchesEnded(touchesAt(1, 100, 200, oskit::UITouchPhase::Ended), nullptr);
    view->touchesCancelled(touchesAt(1, 100, 200, oskit::UITouchPhase::Cancelled), nullptr);
    ASSERT_EQ(recording->calls.size(), 4u);
    std::string phases;
    for (const auto& call : recording->calls)
    {
        phases += call.phase;
        EXPECT_EQ(call.xs, (std::vector<float>{300}));
        EXPECT_EQ(call.ys, (std::vector<float>{600}));
    }
    EXPECT_EQ(phases, "bmec");
    EXPECT_EQ(recording->forces, (std::vector<float>{0.5f}));
    EXPECT_EQ(recording->maxForces, (std::vector<float>{6.5f}));
}
} // namespace
} // namespace kite
