// One full frame headless at 400 x 640: the director's main loop over 1,000 textured quads, drawn by
// llvmpipe and presented through the headless backend, with glibc's default allocator settings and with
// the program's (mallopt). Each setting runs in a fresh child process, since mallopt cannot be undone.
// Reported: median ms per frame over 300 frames after 60 warm-up frames.
#include <benchmark/benchmark.h>

#include "kite/core/Director.h"
#include "kite/platform/ios/GLViewImpl.h"
#include "kite/platform/ios/KTEAGLView.h"
#include "kite/platform/ios/KTES2Renderer.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/QuadCommand.h"
#include "kite/renderer/Renderer.h"
#include "kite/scene/Scene.h"
#include "oskit/backend/AllocatorTuning.h"
#include "oskit/backend/HeadlessBackend.h"
#include "oskit/quartzcore/CALayer.h"

#include <algorithm>
#include <chrono>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
class QuadField : public kite::Node
{
public:
    QuadField()
    {
        const kite::Color4B white(255, 255, 255, 255);
        for (int i = 0; i < 1000; ++i)
        {
            const float x = static_cast<float>((i * 37) % 780);
            const float y = static_cast<float>((i * 53) % 1260);
            _quads.push_back({{kite::Vec3(x, y + 20, 0), white, kite::Tex2F(0, 0)},
                              {kite::Vec3(x, y, 0), white, kite::Tex2F(0, 1)},
                              {kite::Vec3(x + 20, y + 20, 0), white, kite::Tex2F(1, 0)},
                              {kite::Vec3(x + 20, y, 0), white, kite::Tex2F(1, 1)}});
        }
        glGenTextures(1, &_texture);
        glBindTexture(GL_TEXTURE_2D, _texture);
        std::vector<unsigned char> pixels(32 * 32 * 4, 200);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        _state = kite::GLProgramState::getOrCreateWithGLProgramName("ShaderPositionTextureColor_noMVP");
    }
    void visit(kite::Renderer* renderer, const kite::Mat4& transform, uint32_t flags) override
    {
        _command.init(0.0f, _texture, _state, kite::BlendFunc::ALPHA_PREMULTIPLIED, _quads.data(),
                      _quads.size(), transform, flags);
        renderer->addCommand(&_command);
    }

private:
    std::vector<kite::V3F_C4B_T2F_Quad> _quads;
    GLuint _texture = 0;
    kite::GLProgramState* _state = nullptr;
    kite::QuadCommand _command;
};

// Runs in the child: the median frame time in ms.
double measureFrames(bool tuned)
{
    if (tuned)
    {
        oskit::AllocatorTuning::apply();
    }
    setenv("LP_NUM_THREADS", "4", 0);
    oskit::HeadlessBackend backend;
    oskit::BackendScreenRequest screen;
    backend.open(screen, nullptr);
    oskit::Backend::setCurrent(&backend);
    auto view = kite::KTEAGLView::viewWithFrame(oskit::CGRectMake(0, 0, 400, 640),
                                                oskit::kEAGLColorFormatRGBA8, GL_DEPTH24_STENCIL8_OES);
    view->renderer()->resizeFromLayer(static_cast<oskit::CAEAGLLayer*>(view->layer()));
    kite::Director* director = kite::Director::getInstance();
    kite::GLViewImpl* glView = kite::GLViewImpl::createWithEAGLView(view);
    director->setGLView(glView);
    glView->setDesignResolutionSize(800, 1280, kite::ResolutionPolicy::FIXED_WIDTH);
    kite::Scene* scene = kite::Scene::create();
    auto* field = new QuadField();
    scene->addChild(field);
    field->release();
    director->runWithScene(scene);

    std::vector<double> times;
    for (int frame = 0; frame < 360; ++frame)
    {
        const auto start = std::chrono::steady_clock::now();
        director->mainLoopWithDelta(1.0f / 60.0f);
        glFinish();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (frame >= 60)
        {
            times.push_back(ms);
        }
    }
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

void BM_FullFrame1000Quads(benchmark::State& state)
{
    const bool tuned = state.range(0) == 1;
    double median = 0;
    for (auto _ : state)
    {
        int fds[2];
        if (pipe(fds) != 0)
        {
            state.SkipWithError("pipe");
            return;
        }
        const pid_t child = fork();
        if (child == 0)
        {
            close(fds[0]);
            const double ms = measureFrames(tuned);
            [[maybe_unused]] ssize_t written = write(fds[1], &ms, sizeof(ms));
            _exit(0);
        }
        close(fds[1]);
        [[maybe_unused]] ssize_t got = read(fds[0], &median, sizeof(median));
        close(fds[0]);
        waitpid(child, nullptr, 0);
        state.SetIterationTime(median / 1000.0);
    }
    state.counters["median_ms_per_frame"] = median;
    state.SetLabel(tuned ? "mallopt" : "default allocator");
}
BENCHMARK(BM_FullFrame1000Quads)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
} // namespace
