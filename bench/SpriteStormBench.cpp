// The sprite storm: N = 1,000 / 5,000 / 10,000 / 20,000 sprites of one 32 x 32 alpha-blended picture,
// moving at up to 200 px/s and bouncing off the edges of a 400 x 640 view on a fixed 1/60 s step,
// through the director's frame and the real renderer; and the same sprites moved by repeated MoveBy
// actions and their reverses. In the same run a bare GLES2 batcher of our own (one buffer, one draw a
// frame) draws the same world as the floor. Every figure comes from a child process of its own (the
// allocator setting and a GL context cannot be undone), in rounds that alternate the programs, so a
// machine whose load drifts shifts them all alike; the counters are medians over the rounds:
// - frames headless (each finished with glFinish) and in the desktop window (GLX, no vsync; run under
//   xvfb-run -a where there is no display): median ms per frame, process CPU ms per frame, Kite's ratio
//   to the batcher with glibc's default allocator and with the program's setting, draw calls; and the
//   same storm with every sprite tinted and with every other one tinted, against the white one;
// - the same world in a 16 x 16 view at N = 10,000 (the CPU side: no rasterisation to speak of);
// - the engine alone with every GL call stubbed: us per sprite, draw calls, heap per sprite.
// A figure counts only when its frames were drawn and shown: the benchmark fails when the backend did
// not present every timed frame, when (read back after the timed frames) too little of a child's
// picture is covered by sprites, or when Kite drew other than one call per full vertex buffer.
// Workload and reference figures: ../shared/bench/anchors.md. KITE_STORM_ROUNDS sets the rounds (3).
#include <benchmark/benchmark.h>

#include "bench/HeadlessFrame.h"
#include "bench/StubGL.h"
#include "kite/director/Director.h"
#include "kite/platform/ios/GLViewImpl.h"
#include "kite/platform/ios/KTEAGLView.h"
#include "kite/platform/ios/KTES2Renderer.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/textures/Image.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/renderer/textures/TextureCache.h"
#include "kite/scene/Scene.h"
#include "kite/scene/actions/ActionInterval.h"
#include "kite/scene/sprites/Sprite.h"
#include "oskit/backend/AllocatorTuning.h"
#include "oskit/backend/DesktopBackend.h"
#include "oskit/backend/HeadlessBackend.h"
#include "oskit/quartzcore/CALayer.h"
#include "tests/support/ImageFixtures.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{
using namespace kite;
using kite::bench::inChild;

constexpr float kViewWidth = 400.0f;
constexpr float kViewHeight = 640.0f;
constexpr int kSide = 32;
constexpr float kHalf = kSide / 2.0f;
constexpr float kStep = 1.0f / 60.0f;
constexpr int kWarmUp = 60;
constexpr int kMeasured = 300;

enum class Screen
{
    Headless,
    Desktop,
};

enum class Mover
{
    Bounce,
    Actions,
};

// The sprites' colour: all white, all tinted, or every other one tinted.
enum class Tint
{
    None,
    All,
    Alternate,
};

int rounds()
{
    const char* text = std::getenv("KITE_STORM_ROUNDS");
    const int n = text ? std::atoi(text) : 3;
    return std::max(1, n);
}

double median(std::vector<double> values)
{
    if (values.empty())
    {
        return -1;
    }
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// What one child measured; -1 where it measured nothing.
struct Run
{
    double medianMs = -1;
    double cpuMsPerFrame = -1;
    double drawCalls = -1;
    double heapBytesPerSprite = -1;
    // The share of the view's pixels that are not the clear colour after the last frame.
    double coveredShare = -1;
    // Vertices (indices) the renderer drew in the last frame.
    double drawnVertices = -1;
    // Whether the backend presented every frame that was timed (and warmed up): a frame that never
    // reached the screen costs less than one that did, and must not pass for one.
    bool presentedEveryFrame = false;
};

// Frames the backend has presented so far; both backends count them.
int presentedFrames(const oskit::Backend& backend)
{
    if (const auto* desktop = dynamic_cast<const oskit::DesktopBackend*>(&backend))
    {
        return desktop->presentedFrameCount();
    }
    if (const auto* headless = dynamic_cast<const oskit::HeadlessBackend*>(&backend))
    {
        return headless->presentedFrameCount();
    }
    return -1;
}

// The share of the pixels of `framebuffer` (width x height) that are not opaque black, the clear colour
// of both programs.
double coveredShare(GLuint framebuffer, int width, int height)
{
    glFinish();
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    if (glGetError() != GL_NO_ERROR)
    {
        return -1;
    }
    size_t covered = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        covered += (pixels[i] | pixels[i + 1] | pixels[i + 2]) != 0 ? 1 : 0;
    }
    return static_cast<double>(covered) / static_cast<double>(width * height);
}

// Whether a child's frames show the storm: every timed frame presented, most of the view covered (a
// thousand 32 x 32 sprites cover nearly all of a 400 x 640 view; a 16 x 16 view sits under several),
// and, for Kite, one draw call per full vertex buffer and six indices per sprite when the whole world
// is in view.
bool drawn(const Run& run, int count, bool wholeWorldInView, bool isKite)
{
    if (!run.presentedEveryFrame || run.coveredShare < 0.5)
    {
        return false;
    }
    if (!isKite || !wholeWorldInView)
    {
        return !isKite || run.drawCalls >= 1;
    }
    const int quadsPerBuffer = Renderer::VBO_SIZE / 4;
    const double expectedCalls = (count + quadsPerBuffer - 1) / quadsPerBuffer;
    return run.drawCalls == expectedCalls && run.drawnVertices == 6.0 * count;
}

// The median frame time of the timed frames, and the process's CPU time (every thread: the driver's
// rasterisers too) per frame over all of them; and whether the backend presented each of them.
Run timeFrames(const oskit::Backend& backend, const std::function<void()>& frame)
{
    Run run;
    const int presented = presentedFrames(backend);
    const double cpu = cpuSeconds();
    run.medianMs = bench::medianFrameMs(kWarmUp, kMeasured, frame);
    run.cpuMsPerFrame = (cpuSeconds() - cpu) * 1000.0 / (kWarmUp + kMeasured);
    run.presentedEveryFrame = presented >= 0 && presentedFrames(backend) - presented == kWarmUp + kMeasured;
    return run;
}

// ---------------------------------------------------------------------------------------------
// The world: the same bodies, from the same seed, for Kite and the batcher.

struct Body
{
    float x, y, vx, vy;
};

std::vector<Body> makeBodies(int count)
{
    std::mt19937 random(20240601u);
    std::uniform_real_distribution<float> x(kHalf, kViewWidth - kHalf);
    std::uniform_real_distribution<float> y(kHalf, kViewHeight - kHalf);
    std::uniform_real_distribution<float> v(-200.0f, 200.0f);
    std::vector<Body> bodies(static_cast<size_t>(count));
    for (Body& b : bodies)
    {
        b.x = x(random);
        b.y = y(random);
        b.vx = v(random);
        b.vy = v(random);
    }
    return bodies;
}

inline void bounce(float& p, float& v, float dt, float high)
{
    p += v * dt;
    if (p < kHalf)
    {
        p = 2 * kHalf - p;
        v = -v;
    }
    else if (p > high - kHalf)
    {
        p = 2 * (high - kHalf) - p;
        v = -v;
    }
}

inline void stepBody(Body& b, float dt)
{
    bounce(b.x, b.vx, dt, kViewWidth);
    bounce(b.y, b.vy, dt, kViewHeight);
}

// The picture, as a PNG file: a disc with a soft edge (its alpha is real) over a colour ramp.
std::string writeSpritePicture()
{
    test::Bytes rgba(static_cast<size_t>(kSide * kSide * 4));
    for (int y = 0; y < kSide; ++y)
    {
        for (int x = 0; x < kSide; ++x)
        {
            const float d = std::hypot(static_cast<float>(x) - 15.5f, static_cast<float>(y) - 15.5f);
            const float a = std::clamp(15.5f - d, 0.0f, 1.0f);
            unsigned char* p = &rgba[static_cast<size_t>((y * kSide + x) * 4)];
            p[0] = static_cast<unsigned char>(80 + x * 5);
            p[1] = static_cast<unsigned char>(200 - y * 4);
            p[2] = 180;
            p[3] = static_cast<unsigned char>(a * 255.0f);
        }
    }
    const test::Bytes png = test::encodeRgbaPng(kSide, kSide, rgba);
    char path[] = "/tmp/kite-storm-XXXXXX.png";
    const int fd = mkstemps(path, 4);
    if (fd < 0)
    {
        return std::string();
    }
    const bool written = write(fd, png.data(), png.size()) == static_cast<ssize_t>(png.size());
    close(fd);
    return written ? std::string(path) : std::string();
}

// ---------------------------------------------------------------------------------------------
// Screens

// The backend in force, opened on a view of width x height pixels; null (with a message) when it
// cannot open.
std::unique_ptr<oskit::Backend> openScreen(Screen screen, int width, int height)
{
    std::unique_ptr<oskit::Backend> backend;
    if (screen == Screen::Headless)
    {
        backend = std::make_unique<oskit::HeadlessBackend>();
    }
    else
    {
        backend = std::make_unique<oskit::DesktopBackend>();
    }
    oskit::BackendScreenRequest request;
    request.widthPoints = width;
    request.heightPoints = height;
    request.scale = 1;
    std::string error;
    if (!backend->open(request, &error))
    {
        std::fprintf(stderr, "SpriteStormBench: no %s screen: %s\n",
                     screen == Screen::Headless ? "headless" : "desktop", error.c_str());
        return nullptr;
    }
    oskit::Backend::setCurrent(backend.get());
    return backend;
}

// No vsync and no frame cap: frames run as fast as they can.
void unpace(Screen screen)
{
    if (screen == Screen::Desktop)
    {
        SDL_GL_SetSwapInterval(0);
    }
}

void setUpChild(bool tunedAllocator)
{
    if (tunedAllocator)
    {
        oskit::AllocatorTuning::apply();
    }
    setenv("LP_NUM_THREADS", "4", 0);
}

// ---------------------------------------------------------------------------------------------
// Kite

// Moves every sprite by its body once a frame (a per-frame update of the director's scheduler).
class BodyMover : public Node
{
public:
    BodyMover(std::vector<Body> bodies, std::vector<Sprite*> sprites)
        : _bodies(std::move(bodies)), _sprites(std::move(sprites))
    {
    }
    void onEnter() override
    {
        Node::onEnter();
        scheduleUpdate();
    }
    void update(float dt) override
    {
        for (size_t i = 0; i < _bodies.size(); ++i)
        {
            Body& b = _bodies[i];
            stepBody(b, dt);
            _sprites[i]->setPositionXY(b.x, b.y);
        }
    }

private:
    std::vector<Body> _bodies;
    std::vector<Sprite*> _sprites;
};

Scene* makeStorm(Mover mover, int count, Texture2D* texture, Tint tint = Tint::None)
{
    Scene* scene = Scene::create();
    std::vector<Body> bodies = makeBodies(count);
    std::vector<Sprite*> sprites;
    sprites.reserve(static_cast<size_t>(count));
    std::mt19937 random(7u);
    std::uniform_real_distribution<float> seconds(0.5f, 1.5f);
    for (const Body& b : bodies)
    {
        Sprite* sprite = Sprite::createWithTexture(texture);
        if (tint == Tint::All || (tint == Tint::Alternate && sprites.size() % 2 == 1))
        {
            sprite->setColor(Color3B(255, 200, 120));
        }
        scene->addChild(sprite);
        sprites.push_back(sprite);
        if (mover == Mover::Bounce)
        {
            sprite->setPositionXY(b.x, b.y);
            continue;
        }
        // Out along the body's velocity for 0.5 to 1.5 s and back, from a start that keeps the whole
        // path on screen.
        const float t = seconds(random);
        const Vec2 offset(b.vx * t, b.vy * t);
        const float x =
            std::clamp(b.x, kHalf - std::min(offset.x, 0.0f), kViewWidth - kHalf - std::max(offset.x, 0.0f));
        const float y =
            std::clamp(b.y, kHalf - std::min(offset.y, 0.0f), kViewHeight - kHalf - std::max(offset.y, 0.0f));
        sprite->setPositionXY(x, y);
        MoveBy* out = MoveBy::create(t, offset);
        sprite->runAction(RepeatForever::create(Sequence::createWithTwoActions(out, out->reverse())));
    }
    if (mover == Mover::Bounce)
    {
        auto* driver = new BodyMover(std::move(bodies), std::move(sprites));
        driver->init();
        scene->addChild(driver);
        driver->release();
    }
    return scene;
}

// The director on a view of the 400 x 640 design (shrunk to the view when the view is smaller), with
// the picture's texture sampled without filtering.
struct KiteScreen
{
    std::unique_ptr<oskit::Backend> backend;
    std::shared_ptr<KTEAGLView> view;
    Texture2D* texture = nullptr;

    bool open(Screen screen, int width, int height, const std::string& picture)
    {
        backend = openScreen(screen, width, height);
        if (!backend)
        {
            return false;
        }
        view = KTEAGLView::viewWithFrame(oskit::CGRectMake(0, 0, width, height), oskit::kEAGLColorFormatRGBA8,
                                         GL_DEPTH24_STENCIL8_OES);
        if (!view)
        {
            return false;
        }
        view->renderer()->resizeFromLayer(static_cast<oskit::CAEAGLLayer*>(view->layer()));
        unpace(screen);
        Director* director = Director::getInstance();
        GLViewImpl* glView = GLViewImpl::createWithEAGLView(view);
        director->setGLView(glView);
        glView->setDesignResolutionSize(kViewWidth, kViewHeight, ResolutionPolicy::EXACT_FIT);
        director->setAnimationInterval(kStep);
        texture = director->getTextureCache()->addImage(picture);
        if (texture)
        {
            texture->setAliasTexParameters();
        }
        return texture != nullptr;
    }
};

// Whole frames through the director: input, update, draw, present; headless frames end in glFinish.
Run measureKite(Screen screen, Mover mover, int count, bool tunedAllocator, int width, int height,
                Tint tint = Tint::None)
{
    setUpChild(tunedAllocator);
    const std::string picture = writeSpritePicture();
    KiteScreen kite;
    if (picture.empty() || !kite.open(screen, width, height, picture))
    {
        return Run();
    }
    unlink(picture.c_str());
    Director* director = Director::getInstance();
    director->runWithScene(makeStorm(mover, count, kite.texture, tint));
    Run run = timeFrames(*kite.backend,
                         [director, screen]
                         {
                             director->mainLoopWithDelta(kStep);
                             if (screen == Screen::Headless)
                             {
                                 glFinish();
                             }
                         });
    run.drawCalls = static_cast<double>(director->getRenderer()->getDrawnBatches());
    run.drawnVertices = static_cast<double>(director->getRenderer()->getDrawnVertices());
    run.coveredShare = coveredShare(kite.view->renderer()->defaultFrameBuffer(), width, height);
    return run;
}

// The engine's own work with every GL call stubbed: the update or the actions, visit, draw and
// batching (the vertices copied into a mapped buffer of our own). The heap the storm adds is measured
// with GL already stubbed, so no driver allocation is counted.
Run measureEngineOnly(Mover mover, int count)
{
    setUpChild(true);
    const std::string picture = writeSpritePicture();
    KiteScreen kite;
    if (picture.empty() ||
        !kite.open(Screen::Headless, static_cast<int>(kViewWidth), static_cast<int>(kViewHeight), picture))
    {
        return Run();
    }
    unlink(picture.c_str());
    Director* director = Director::getInstance();
    director->runWithScene(Scene::create());
    director->mainLoopWithDelta(kStep);
    static std::vector<unsigned char> mapped(static_cast<size_t>(Renderer::VBO_SIZE) * sizeof(V3F_C4B_T2F));
    bench::installStubGL(mapped.data());
    director->mainLoopWithDelta(kStep);

    const size_t heapBefore = heapInUse();
    director->replaceScene(makeStorm(mover, count, kite.texture));
    director->mainLoopWithDelta(kStep);
    director->mainLoopWithDelta(kStep);
    const size_t heapAfter = heapInUse();

    Run run = timeFrames(*kite.backend, [director] { director->mainLoopWithDelta(kStep); });
    run.drawCalls = static_cast<double>(director->getRenderer()->getDrawnBatches());
    run.drawnVertices = static_cast<double>(director->getRenderer()->getDrawnVertices());
    // No pixels with GL stubbed: the draws the renderer issued stand for them, and nothing is shown.
    run.coveredShare = 1;
    run.presentedEveryFrame = true;
    run.heapBytesPerSprite = static_cast<double>(heapAfter - heapBefore) / count;
    return run;
}

// ---------------------------------------------------------------------------------------------
// The bare batcher: the same bodies, two triangles each in one vertex buffer filled and drawn with one
// call a frame, into a colour buffer presented as Kite's is.

const char* const kBatcherVertexShader = R"(
attribute vec2 a_position;
attribute vec2 a_texCoord;
uniform vec2 u_scale;
varying vec2 v_texCoord;
void main()
{
    v_texCoord = a_texCoord;
    gl_Position = vec4(a_position * u_scale - 1.0, 0.0, 1.0);
}
)";

const char* const kBatcherFragmentShader = R"(
precision mediump float;
uniform sampler2D u_texture;
varying vec2 v_texCoord;
void main()
{
    gl_FragColor = texture2D(u_texture, v_texCoord);
}
)";

GLuint compileShader(GLenum kind, const char* source)
{
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

Run measureBatcher(Screen screen, int count, bool tunedAllocator, int width, int height)
{
    setUpChild(tunedAllocator);
    const std::string picture = writeSpritePicture();
    std::unique_ptr<oskit::Backend> backend = openScreen(screen, width, height);
    if (picture.empty() || !backend)
    {
        return Run();
    }
    std::string error;
    std::unique_ptr<oskit::BackendGLContext> context = backend->createContext(&error);
    if (!context || !context->makeCurrent())
    {
        std::fprintf(stderr, "SpriteStormBench: no context for the batcher: %s\n", error.c_str());
        return Run();
    }
    unpace(screen);

    GLuint framebuffer = 0;
    GLuint colour = 0;
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);

    const GLuint program = glCreateProgram();
    glAttachShader(program, compileShader(GL_VERTEX_SHADER, kBatcherVertexShader));
    glAttachShader(program, compileShader(GL_FRAGMENT_SHADER, kBatcherFragmentShader));
    glBindAttribLocation(program, 0, "a_position");
    glBindAttribLocation(program, 1, "a_texCoord");
    glLinkProgram(program);
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "u_scale"), 2.0f / kViewWidth, 2.0f / kViewHeight);
    glUniform1i(glGetUniformLocation(program, "u_texture"), 0);

    // The picture as Kite loads it: decoded and premultiplied.
    auto* image = new Image();
    const bool decoded = image->initWithImageFile(picture);
    unlink(picture.c_str());
    if (!decoded)
    {
        image->release();
        return Run();
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image->getWidth(), image->getHeight(), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, image->getData());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    image->release();

    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    struct Vertex
    {
        float x, y, u, v;
    };
    std::vector<Body> bodies = makeBodies(count);
    std::vector<Vertex> vertices(static_cast<size_t>(count) * 6);
    oskit::BackendGLContext& current = *context;
    Run run = timeFrames(
        *backend,
        [&]
        {
            Vertex* out = vertices.data();
            for (Body& b : bodies)
            {
                stepBody(b, kStep);
                const float x0 = b.x - kHalf, x1 = b.x + kHalf, y0 = b.y - kHalf, y1 = b.y + kHalf;
                out[0] = {x0, y0, 0, 1};
                out[1] = {x1, y0, 1, 1};
                out[2] = {x0, y1, 0, 0};
                out[3] = {x1, y0, 1, 1};
                out[4] = {x1, y1, 1, 0};
                out[5] = {x0, y1, 0, 0};
                out += 6;
            }
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            glViewport(0, 0, width, height);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            glUseProgram(program);
            glBindTexture(GL_TEXTURE_2D, texture);
            glBindBuffer(GL_ARRAY_BUFFER, buffer);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)),
                         vertices.data(), GL_STREAM_DRAW);
            glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
            glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                  reinterpret_cast<void*>(2 * sizeof(float)));
            glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
            backend->present(current, framebuffer, width, height);
            if (screen == Screen::Headless)
            {
                glFinish();
            }
        });
    run.coveredShare = coveredShare(framebuffer, width, height);
    return run;
}

// ---------------------------------------------------------------------------------------------
// Benchmarks

void reportFrames(benchmark::State& state, Screen screen, int width, int height)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        std::vector<double> batcher, batcherCpu, batcherTuned, kite, kiteCpu, kiteDefault, actions;
        std::vector<double> tinted, alternate, tintedRatio, alternateRatio;
        double draws = -1;
        double actionDraws = -1;
        double tintedDraws = -1;
        double alternateDraws = -1;
        for (int round = 0; round < rounds(); ++round)
        {
            const Run b = inChild<Run>([&] { return measureBatcher(screen, count, false, width, height); });
            const Run bt = inChild<Run>([&] { return measureBatcher(screen, count, true, width, height); });
            const Run k =
                inChild<Run>([&] { return measureKite(screen, Mover::Bounce, count, true, width, height); });
            const Run kd =
                inChild<Run>([&] { return measureKite(screen, Mover::Bounce, count, false, width, height); });
            const Run a =
                inChild<Run>([&] { return measureKite(screen, Mover::Actions, count, true, width, height); });
            const Run t = inChild<Run>(
                [&] { return measureKite(screen, Mover::Bounce, count, true, width, height, Tint::All); });
            const Run alt = inChild<Run>(
                [&]
                { return measureKite(screen, Mover::Bounce, count, true, width, height, Tint::Alternate); });
            if (b.medianMs <= 0 || bt.medianMs <= 0 || k.medianMs <= 0 || kd.medianMs <= 0 ||
                a.medianMs <= 0 || t.medianMs <= 0 || alt.medianMs <= 0)
            {
                state.SkipWithError("a measuring child failed (see its message)");
                return;
            }
            const bool whole =
                width == static_cast<int>(kViewWidth) && height == static_cast<int>(kViewHeight);
            if (!drawn(b, count, whole, false) || !drawn(bt, count, whole, false) ||
                !drawn(k, count, whole, true) || !drawn(kd, count, whole, true) ||
                !drawn(a, count, whole, true) || !drawn(t, count, whole, true) ||
                !drawn(alt, count, whole, true))
            {
                state.SkipWithError(
                    "a measuring child's frames were not all presented or do not show the storm");
                return;
            }
            batcher.push_back(b.medianMs);
            batcherCpu.push_back(b.cpuMsPerFrame);
            batcherTuned.push_back(bt.medianMs);
            kite.push_back(k.medianMs);
            kiteCpu.push_back(k.cpuMsPerFrame);
            kiteDefault.push_back(kd.medianMs);
            actions.push_back(a.medianMs);
            tinted.push_back(t.medianMs);
            alternate.push_back(alt.medianMs);
            // Ratios within a round: the runs it compares shared the machine's load.
            tintedRatio.push_back(t.medianMs / k.medianMs);
            alternateRatio.push_back(alt.medianMs / k.medianMs);
            draws = k.drawCalls;
            actionDraws = a.drawCalls;
            tintedDraws = t.drawCalls;
            alternateDraws = alt.drawCalls;
        }
        const double kiteMs = median(kite);
        const double batcherMs = median(batcher);
        state.SetIterationTime(kiteMs / 1000.0);
        state.counters["batcher_ms"] = batcherMs;
        state.counters["batcher_tuned_ms"] = median(batcherTuned);
        state.counters["batcher_cpu_ms"] = median(batcherCpu);
        state.counters["kite_ms"] = kiteMs;
        state.counters["kite_cpu_ms"] = median(kiteCpu);
        state.counters["kite_default_alloc_ms"] = median(kiteDefault);
        state.counters["kite_actions_ms"] = median(actions);
        state.counters["ratio"] = kiteMs / batcherMs;
        state.counters["ratio_actions"] = median(actions) / batcherMs;
        state.counters["ratio_to_tuned"] = kiteMs / median(batcherTuned);
        state.counters["draw_calls"] = draws;
        state.counters["draw_calls_actions"] = actionDraws;
        state.counters["kite_tinted_ms"] = median(tinted);
        state.counters["kite_alternate_ms"] = median(alternate);
        state.counters["tinted_to_white"] = median(tintedRatio);
        state.counters["alternate_to_white"] = median(alternateRatio);
        state.counters["draw_calls_tinted"] = tintedDraws;
        state.counters["draw_calls_alternate"] = alternateDraws;
    }
}

void BM_StormHeadless(benchmark::State& state)
{
    reportFrames(state, Screen::Headless, static_cast<int>(kViewWidth), static_cast<int>(kViewHeight));
}
BENCHMARK(BM_StormHeadless)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_StormDesktopWindow(benchmark::State& state)
{
    if (!oskit::DesktopBackend::displayAvailable())
    {
        state.SkipWithError("no X display: run under xvfb-run -a");
        return;
    }
    reportFrames(state, Screen::Desktop, static_cast<int>(kViewWidth), static_cast<int>(kViewHeight));
}
BENCHMARK(BM_StormDesktopWindow)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The same world in a 16 x 16 view: rasterisation and present drop out, leaving the engine and the
// driver's work on the calling thread.
void BM_StormCPUSide(benchmark::State& state)
{
    reportFrames(state, Screen::Headless, 16, 16);
}
BENCHMARK(BM_StormCPUSide)->Arg(10000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The engine alone, GL stubbed.
void BM_StormEngineOnly(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const auto mover = static_cast<Mover>(state.range(1));
    for (auto _ : state)
    {
        std::vector<double> ms;
        Run last;
        for (int round = 0; round < rounds(); ++round)
        {
            last = inChild<Run>([&] { return measureEngineOnly(mover, count); });
            if (last.medianMs <= 0)
            {
                state.SkipWithError("the measuring child failed");
                return;
            }
            if (!drawn(last, count, true, true))
            {
                state.SkipWithError("the engine did not draw the storm");
                return;
            }
            ms.push_back(last.medianMs);
        }
        const double frameMs = median(ms);
        state.SetIterationTime(frameMs / 1000.0);
        state.counters["us_per_sprite"] = frameMs * 1000.0 / count;
        state.counters["draw_calls"] = last.drawCalls;
        state.counters["heap_bytes_per_sprite"] = last.heapBytesPerSprite;
        state.SetLabel(mover == Mover::Bounce ? "moved by an update" : "moved by actions");
    }
}
BENCHMARK(BM_StormEngineOnly)
    ->ArgsProduct({{1000, 5000, 10000, 20000},
                   {static_cast<int>(Mover::Bounce), static_cast<int>(Mover::Actions)}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
} // namespace
