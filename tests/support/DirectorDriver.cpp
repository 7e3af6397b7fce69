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
        stepWithDelta(_step);
    }
}

void DirectorDriver::stepWithDelta(float dt)
{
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
}

void DirectorGLTest::TearDown()
{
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
