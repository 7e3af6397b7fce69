// The test display link and the per-test director fixture.
#include "tests/support/DirectorDriver.h"

#include "kite/director/Director.h"
#include "kite/core/base/AutoreleasePool.h"
#include "kite/platform/ios/KTEAGLView.h"
#include "kite/platform/ios/KTES2Renderer.h"
#include "oskit/backend/FrameCapture.h"

namespace kite::test
{
// Runs the director frame by frame for tests and decides which framebuffer attachment each frame
// draws into. Every stepping method ends in advance, which tells the frame target whether the
// coming frame can be read and then runs one main loop pass. When a fixture drafts unread frames,
// that callback leads through targetFrame to FrameDraft, which swaps the view's colour attachment
// only when the wanted state changes. Teardown unwinds this in order: callback, draft target,
// director, platform, then the GL context.
void DirectorDriver::step(int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        // step(3) passes false, false, true, so only the third frame is drawn as readable.
        advance(_step, i == frames - 1);
    }
}

void DirectorDriver::stepWithDelta(float dt)
{
    advance(dt, true);
}

void DirectorDriver::advance(float dt, bool readable)
{
    // The target must be chosen before the main loop runs, because the frame is drawn inside it.
    if (_target)
    {
        _target(readable);
    }
    _time += dt;
    Director::getInstance()->mainLoopWithDelta(dt);
}

bool DirectorDriver::stepUntil(const std::function<bool()>& condition, int maxFrames)
{
    for (int i = 0; i < maxFrames; ++i)
    {
        if (condition())
        {
            return true;
        }
        step();
    }
    // The condition is tested once more after the last step, so maxFrames of 2 allows three tests
    // and two steps, and 0 tests without stepping.
    return condition();
}

void destroyDirectorForTests()
{
    Director::destroyInstanceForTests();
}

void DirectorGLTest::SetUp()
{
    GLTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so this one has to stop
    // by itself.
    if (HasFatalFailure())
    {
        return;
    }
    _platform = std::make_unique<HeadlessPlatform>(viewFrameWidth(), viewFrameHeight());
    Director* director = Director::getInstance();
    _view = _platform->createGLView(viewFrameWidth(), viewFrameHeight());
    ASSERT_NE(_view, nullptr);
    director->setGLView(_view);
    _view->setDesignResolutionSize(designWidth(), designHeight(), ResolutionPolicy::FIXED_WIDTH);
    if (draftsUnreadFrames())
    {
        _driver.setFrameTarget([this](bool readable) { targetFrame(readable); });
    }
}

void DirectorGLTest::targetFrame(bool readable)
{
    _draft.target(_view, !readable);
}

void FrameDraft::target(const GLViewImpl* view, bool drafted)
{
    auto* eaglView = view != nullptr ? static_cast<KTEAGLView*>(view->getEAGLView()) : nullptr;
    if (eaglView == nullptr || eaglView->renderer()->msaaFrameBuffer() != 0)
    {
        return;
    }
    const GLuint framebuffer = eaglView->renderer()->defaultFrameBuffer();
    const GLuint colour = eaglView->renderer()->colorRenderBuffer();
    // Nothing to do when the attachment is already as wanted, so a run of drafted frames switches
    // once.
    if (drafted ? _draftedFramebuffer == framebuffer : _draftedFramebuffer == 0)
    {
        return;
    }
    GLint boundFramebuffer = 0;
    GLint boundRenderbuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &boundFramebuffer);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &boundRenderbuffer);
    if (_draftColour == 0)
    {
        // The draft storage takes the internal format of the view's own colour buffer; GL_RGBA4
        // stands only if the query writes nothing.
        GLint format = GL_RGBA4;
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
        glGenRenderbuffers(1, &_draftColour);
        glBindRenderbuffer(GL_RENDERBUFFER, _draftColour);
        glRenderbufferStorage(GL_RENDERBUFFER, static_cast<GLenum>(format), 4, 4);
    }
    // Going back uses the framebuffer and colour buffer remembered when drafting began.
    glBindFramebuffer(GL_FRAMEBUFFER, drafted ? framebuffer : _draftedFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              drafted ? _draftColour : _viewColour);
    _draftedFramebuffer = drafted ? framebuffer : 0;
    _viewColour = drafted ? colour : 0;
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(boundFramebuffer));
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(boundRenderbuffer));
}

void FrameDraft::release(const GLViewImpl* view)
{
    if (_draftColour == 0)
    {
        return;
    }
    target(view, false);
    glDeleteRenderbuffers(1, &_draftColour);
    _draftColour = 0;
    _draftedFramebuffer = 0;
}

void DirectorGLTest::TearDown()
{
    _driver.setFrameTarget(nullptr);
    // Needs the view and its context, so it comes before both are torn down.
    _draft.release(_view);
    destroyDirectorForTests();
    _view = nullptr;
    _platform.reset();
    GLTest::TearDown();
}
RGBAImage DirectorGLTest::readFrame() const
{
    RGBAImage image;
    auto* eaglView = _view != nullptr ? static_cast<KTEAGLView*>(_view->getEAGLView()) : nullptr;
    if (eaglView == nullptr)
    {
        return image;
    }
    GLint bound = 0;
    // The caller's framebuffer binding is saved here and put back after the read.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    const oskit::CapturedFrame frame = oskit::CapturedFrame::read(
        eaglView->renderer()->defaultFrameBuffer(), eaglView->getWidth(), eaglView->getHeight());
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
    image.width = frame.width;
    image.height = frame.height;
    image.pixels = frame.pixels;
    return image;
}
} // namespace kite::test
