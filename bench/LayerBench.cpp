// A frame of 1,000 colour layers against an empty scene and 1,000 quads in one draw: whole headless frames
// (llvmpipe, presented) and the engine's own share (GL stubbed); median ms per frame, each in a child.
#include <benchmark/benchmark.h>

#include "bench/StubGL.h"
#include "kite/core/Director.h"
#include "kite/core/base/AutoreleasePool.h"
#include "kite/platform/ios/GLViewImpl.h"
#include "kite/platform/ios/KTEAGLView.h"
#include "kite/platform/ios/KTES2Renderer.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/QuadCommand.h"
#include "kite/renderer/Renderer.h"
#include "kite/scene/Layer.h"
#include "kite/scene/Scene.h"
#include "oskit/backend/AllocatorTuning.h"
#include "oskit/backend/HeadlessBackend.h"
#include "oskit/quartzcore/CALayer.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kCount = 1000;
constexpr int kWarmUp = 60;
constexpr int kMeasured = 300;

enum Content
{
    EMPTY = 0,
    COLOUR_LAYERS = 1,
    BATCHED_QUADS = 2,
};

const char* const kContentNames[] = {"empty scene", "1,000 colour layers", "1,000 quads in one draw"};

// Where the i-th of the thousand lies: spread over the 800 x 1280 design.
kite::Vec2 place(int i)
{
    return kite::Vec2(static_cast<float>((i * 37) % 760), static_cast<float>((i * 53) % 1240));
}

// 1,000 translucent 40 x 40 squares as one quad command: the renderer's cheapest way to fill the same
// area.
class QuadField : public kite::Node
{
public:
    QuadField()
    {
        const kite::Color4B colour(200, 120, 40, 200);
        for (int i = 0; i < kCount; ++i)
        {
            const kite::Vec2 p = place(i);
            _quads.push_back({{kite::Vec3(p.x, p.y + 40, 0), colour, kite::Tex2F(0, 0)},
                              {kite::Vec3(p.x, p.y, 0), colour, kite::Tex2F(0, 1)},
                              {kite::Vec3(p.x + 40, p.y + 40, 0), colour, kite::Tex2F(1, 0)},
                              {kite::Vec3(p.x + 40, p.y, 0), colour, kite::Tex2F(1, 1)}});
        }
        glGenTextures(1, &_texture);
        glBindTexture(GL_TEXTURE_2D, _texture);
        std::vector<unsigned char> pixels(2 * 2 * 4, 255);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        _state = kite::GLProgramState::getOrCreateWithGLProgramName("ShaderPositionTextureColor_noMVP");
    }
    void draw(kite::Renderer* renderer, const kite::Mat4& transform, uint32_t flags) override
    {
        _command.init(0.0f, _texture, _state, kite::BlendFunc::ALPHA_NON_PREMULTIPLIED, _quads.data(),
                      _quads.size(), transform, flags);
        renderer->addCommand(&_command);
    }

private:
    std::vector<kite::V3F_C4B_T2F_Quad> _quads;
    GLuint _texture = 0;
    kite::GLProgramState* _state = nullptr;
    kite::QuadCommand _command;
};

kite::Scene* makeScene(Content content)
{
    kite::Scene* scene = kite::Scene::create();
    if (content == COLOUR_LAYERS)
    {
        for (int i = 0; i < kCount; ++i)
        {
            kite::LayerColor* layer =
                kite::LayerColor::createWithColorAndSize(kite::Color4B(40, 120 + i % 100, 200, 200), 40, 40);
            layer->setPosition(place(i));
            scene->addChild(layer);
        }
    }
    else if (content == BATCHED_QUADS)
    {
        auto* field = new QuadField();
        scene->addChild(field);
        field->release();
    }
    return scene;
}

// The median over 300 frames after 60 warm-up frames.
double medianMs(const std::function<void()>& frame)
{
    std::vector<double> times;
    for (int i = 0; i < kWarmUp + kMeasured; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        frame();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (i >= kWarmUp)
        {
            times.push_back(ms);
        }
    }
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

// In the child: a whole frame through the director at 400 x 640, llvmpipe and the headless present, with
// the program's allocator settings (which, like the stubbed GL below, cannot be undone: hence children).
double measureFullFrame(Content content)
{
    oskit::AllocatorTuning::apply();
    setenv("LP_NUM_THREADS", "4", 0);
    oskit::HeadlessBackend backend;
    backend.open(oskit::BackendScreenRequest{}, nullptr);
    oskit::Backend::setCurrent(&backend);
    auto view = kite::KTEAGLView::viewWithFrame(oskit::CGRectMake(0, 0, 400, 640),
                                                oskit::kEAGLColorFormatRGBA8, GL_DEPTH24_STENCIL8_OES);
    view->renderer()->resizeFromLayer(static_cast<oskit::CAEAGLLayer*>(view->layer()));
    kite::Director* director = kite::Director::getInstance();
    kite::GLViewImpl* glView = kite::GLViewImpl::createWithEAGLView(view);
    director->setGLView(glView);
    glView->setDesignResolutionSize(800, 1280, kite::ResolutionPolicy::FIXED_WIDTH);
    director->runWithScene(makeScene(content));
    return medianMs(
        [director]
        {
            director->mainLoopWithDelta(1.0f / 60.0f);
            glFinish();
        });
}

// In the child: the scene's render passes (visit, queue, sort, execute) with every GL call stubbed.
double measureEngineOnly(Content content)
{
    kite::bench::installStubGL();
    kite::Director* director = kite::Director::getInstance();
    kite::Renderer* renderer = director->getRenderer();
    renderer->initGLView();
    kite::Scene* scene = makeScene(content);
    scene->retain();
    scene->onEnter();
    scene->onEnterTransitionDidFinish();
    kite::PoolManager::getInstance()->getCurrentPool()->clear();
    return medianMs([&] { scene->render(renderer, kite::Mat4::IDENTITY, nullptr); });
}

// Runs `measure` in a child process and hands back its median.
double inChild(const std::function<double()>& measure)
{
    int fds[2];
    if (pipe(fds) != 0)
    {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0)
    {
        close(fds[0]);
        const double ms = measure();
        [[maybe_unused]] ssize_t written = write(fds[1], &ms, sizeof(ms));
        _exit(0);
    }
    close(fds[1]);
    double median = -1;
    [[maybe_unused]] ssize_t got = read(fds[0], &median, sizeof(median));
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return median;
}

void report(benchmark::State& state, double median)
{
    const auto content = static_cast<Content>(state.range(0));
    if (median < 0)
    {
        state.SkipWithError("the measuring child failed");
        return;
    }
    state.SetIterationTime(median / 1000.0);
    state.counters["median_ms_per_frame"] = median;
    state.SetLabel(kContentNames[content]);
}

void BM_FullFrameHeadless(benchmark::State& state)
{
    const auto content = static_cast<Content>(state.range(0));
    for (auto _ : state)
    {
        report(state, inChild([content] { return measureFullFrame(content); }));
    }
}
BENCHMARK(BM_FullFrameHeadless)
    ->Arg(EMPTY)
    ->Arg(COLOUR_LAYERS)
    ->Arg(BATCHED_QUADS)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_EngineOnly(benchmark::State& state)
{
    const auto content = static_cast<Content>(state.range(0));
    for (auto _ : state)
    {
        report(state, inChild([content] { return measureEngineOnly(content); }));
    }
}
BENCHMARK(BM_EngineOnly)
    ->Arg(EMPTY)
    ->Arg(COLOUR_LAYERS)
    ->Arg(BATCHED_QUADS)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMicrosecond);
} // namespace
