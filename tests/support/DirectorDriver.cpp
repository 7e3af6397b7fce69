// The test display link and the per-test director fixture.
#include "tests/support/DirectorDriver.h"

#include "kite/director/Director.h"
#include "kite/core/base/AutoreleasePool.h"
#include "kite/platform/ios/KTEAGLView.h"
#include "kite/platform/ios/KTES2Renderer.h"
#include "oskit/backend/FrameCapture.h"

namespace kite::test
{
void DirectorDriver::step(int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        advance(_step, i == frames - 1);
    }
}

void DirectorDriver::stepWithDelta(float dt)
{
    advance(dt, true);
}

void DirectorDriver::advance(float dt, bool readable)
{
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
    return condition();
}

void destroyDirectorForTests()
{
    Director::destroyInstanceForTests();
}

void DirectorGLTest::SetUp()
{
    GLTest::SetUp();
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
    auto* eaglView = _view != nullptr ? static_cast<KTEAGLView*>(_view->getEAGLView()) : nullptr;
    // A multisampled view draws into its own buffer and resolves: it is always drawn in full.
    if (eaglView == nullptr || eaglView->renderer()->msaaFrameBuffer() != 0)
    {
        return;
    }
    const GLuint framebuffer = eaglView->renderer()->defaultFrameBuffer();
    const GLuint colour = eaglView->renderer()->colorRenderBuffer();
    if (readable ? _draftedFramebuffer == 0 : _draftedFramebuffer == framebuffer)
    {
        return;
    }
    // The engine's GL state cache knows these bindings: they are put back as found.
    GLint boundFramebuffer = 0;
    GLint boundRenderbuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &boundFramebuffer);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &boundRenderbuffer);
    if (_draftColour == 0)
    {
        GLint format = GL_RGBA4;
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
        glGenRenderbuffers(1, &_draftColour);
        glBindRenderbuffer(GL_RENDERBUFFER, _draftColour);
        // A framebuffer's drawable area is the smallest of its attachments, so the view's depth and
        // stencil buffers may stay attached: the rasteriser clips every draw to these few pixels.
        glRenderbufferStorage(GL_RENDERBUFFER, static_cast<GLenum>(format), 4, 4);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, readable ? _draftedFramebuffer : framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              readable ? _viewColour : _draftColour);
    _draftedFramebuffer = readable ? 0 : framebuffer;
    _viewColour = readable ? 0 : colour;
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(boundFramebuffer));
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(boundRenderbuffer));
}

void DirectorGLTest::TearDown()
{
    _driver.setFrameTarget(nullptr);
    if (_draftColour != 0)
    {
        targetFrame(true);
        glDeleteRenderbuffers(1, &_draftColour);
        _draftColour = 0;
        _draftedFramebuffer = 0;
    }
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
