// Entry point of the Kite program. Until the game and its window land, it starts the engine headless
// and runs its main loop over an empty scene for one second of frames, then says what it did.
#include "kite/core/Director.h"
#include "kite/core/GLView.h"
#include "kite/renderer/GLFunctions.h"
#include "kite/scene/Scene.h"
#include "kite/standins/GLViewImpl.h"
#include "oskit/eagl/HeadlessGLContext.h"

#include <cstdio>
#include <string>

int main(int, char**)
{
    constexpr int kFrameWidth = 400;
    constexpr int kFrameHeight = 640;
    std::string error;
    auto context = oskit::HeadlessGLContext::create(kFrameWidth, kFrameHeight, &error);
    if (!context)
    {
        std::fprintf(stderr, "Kite: could not create a GL context: %s\n", error.c_str());
        return 1;
    }
    kite::gl::loadExtensions(oskit::HeadlessGLContext::getProcAddress);

    kite::Director* director = kite::Director::getInstance();
    kite::GLViewImpl* view = kite::GLViewImpl::create(kFrameWidth, kFrameHeight);
    if (!view)
    {
        std::fprintf(stderr, "Kite: out of memory creating the view\n");
        return 1;
    }
    director->setGLView(view);
    view->setDesignResolutionSize(800.0f, 1280.0f, kite::ResolutionPolicy::FIXED_WIDTH);
    director->setAnimationInterval(1.0f / 60.0f);
    director->runWithScene(kite::Scene::create());

    constexpr int kFrames = 60;
    for (int i = 0; i < kFrames; ++i)
    {
        director->mainLoopWithDelta(1.0f / 60.0f);
    }
    std::printf("Kite: the engine ran %d frames headless on %s. The game and its window are not built yet.\n",
                kFrames, context->renderer().c_str());
    return 0;
}
