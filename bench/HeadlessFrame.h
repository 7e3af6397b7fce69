// What the whole-frame benchmarks share: the director on the headless backend at 400 x 640, a batch of
// quads in one draw, the median of timed frames, and measuring in a child process (mallopt and stubbed
// GL cannot be undone). Header only: every source file in bench/ is a benchmark of its own.
#pragma once

#include "kite/director/Director.h"
#include "kite/platform/ios/GLViewImpl.h"
#include "kite/platform/ios/KTEAGLView.h"
#include "kite/platform/ios/KTES2Renderer.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/QuadCommand.h"
#include "kite/renderer/Renderer.h"
#include "kite/scene/node/Node.h"
#include "oskit/backend/HeadlessBackend.h"
#include "oskit/quartzcore/CALayer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kite::bench
{
// The director running in a 400 x 640 headless view of the 800 x 1280 design, llvmpipe on four threads
// unless the environment says otherwise. The view, and with it the GL context, lasts as long as this.
class HeadlessDirector
{
public:
    HeadlessDirector()
    {
        setenv("LP_NUM_THREADS", "4", 0);
        _backend.open(oskit::BackendScreenRequest{}, nullptr);
        oskit::Backend::setCurrent(&_backend);
        _view = KTEAGLView::viewWithFrame(oskit::CGRectMake(0, 0, 400, 640), oskit::kEAGLColorFormatRGBA8,
                                          GL_DEPTH24_STENCIL8_OES);
        _view->renderer()->resizeFromLayer(static_cast<oskit::CAEAGLLayer*>(_view->layer()));
        GLViewImpl* glView = GLViewImpl::createWithEAGLView(_view);
        director()->setGLView(glView);
        glView->setDesignResolutionSize(800, 1280, ResolutionPolicy::FIXED_WIDTH);
        // The run loop's layout pass, which sizes the view's surface: native views are drawn at its size.
        _view->setNeedsLayout();
        _view->layoutIfNeeded();
    }
    HeadlessDirector(const HeadlessDirector&) = delete;
    HeadlessDirector& operator=(const HeadlessDirector&) = delete;

    Director* director() const { return Director::getInstance(); }
    oskit::HeadlessBackend& backend() { return _backend; }

private:
    oskit::HeadlessBackend _backend;
    std::shared_ptr<KTEAGLView> _view;
};

// The median time in ms of `measured` frames run after `warmUp` untimed ones.
inline double medianFrameMs(int warmUp, int measured, const std::function<void()>& frame)
{
    std::vector<double> times;
    for (int i = 0; i < warmUp + measured; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        frame();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (i >= warmUp)
        {
            times.push_back(ms);
        }
    }
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

// Runs `measure` in a child process and hands back what it answered: `failed` (T's defaults unless given)
// when no child could be had, or it died before answering.
template <class T> T inChild(const std::function<T()>& measure, T failed = T{})
{
    static_assert(std::is_trivially_copyable_v<T>, "the answer crosses a pipe");
    int fds[2];
    if (pipe(fds) != 0)
    {
        return failed;
    }
    const pid_t child = fork();
    if (child == 0)
    {
        close(fds[0]);
        const T answer = measure();
        [[maybe_unused]] ssize_t written = write(fds[1], &answer, sizeof(answer));
        _exit(0);
    }
    close(fds[1]);
    T result = failed;
    T answer{};
    if (read(fds[0], &answer, sizeof(answer)) == static_cast<ssize_t>(sizeof(answer)))
    {
        result = answer;
    }
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return result;
}

// A single figure measured in a child process; -1 when no child could be had.
inline double inChild(const std::function<double()>& measure)
{
    return inChild<double>(measure, -1);
}

// Quads drawn as one quad command over a small square texture of one grey: the renderer's cheapest way
// to fill an area.
class QuadBatch : public Node
{
public:
    QuadBatch(std::vector<V3F_C4B_T2F_Quad> quads, int textureSide, unsigned char grey,
              const BlendFunc& blend)
        : _quads(std::move(quads)), _blend(blend)
    {
        glGenTextures(1, &_texture);
        glBindTexture(GL_TEXTURE_2D, _texture);
        std::vector<unsigned char> pixels(static_cast<size_t>(textureSide) * textureSide * 4, grey);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, textureSide, textureSide, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        _state = GLProgramState::getOrCreateWithGLProgramName("ShaderPositionTextureColor_noMVP");
    }

    // A side x side square whose lower-left corner is (x, y), the whole texture on it.
    static V3F_C4B_T2F_Quad square(float x, float y, float side, const Color4B& colour)
    {
        return {{Vec3(x, y + side, 0), colour, Tex2F(0, 0)},
                {Vec3(x, y, 0), colour, Tex2F(0, 1)},
                {Vec3(x + side, y + side, 0), colour, Tex2F(1, 0)},
                {Vec3(x + side, y, 0), colour, Tex2F(1, 1)}};
    }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override
    {
        _command.init(0.0f, _texture, _state, _blend, _quads.data(), _quads.size(), transform, flags);
        renderer->addCommand(&_command);
    }

private:
    std::vector<V3F_C4B_T2F_Quad> _quads;
    BlendFunc _blend;
    GLuint _texture = 0;
    GLProgramState* _state = nullptr;
    QuadCommand _command;
};
} // namespace kite::bench
