// The test display link, the test GL view and the per-test director fixture.
#include "tests/support/DirectorDriver.h"

#include "kite/core/base/AutoreleasePool.h"
#include "kite/core/Director.h"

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
    Director* director = Director::getInstance();
    _view = TestGLView::create(viewFrameWidth(), viewFrameHeight());
    director->setGLView(_view);
    _view->setDesignResolutionSize(designWidth(), designHeight(), ResolutionPolicy::FIXED_WIDTH);
}

void DirectorGLTest::TearDown()
{
    destroyDirectorForTests();
    _view = nullptr;
    GLTest::TearDown();
}
} // namespace kite::test
