// Playing a 640 x 360 MPEG-4 clip at 30 pictures a second with its sound: through the whole headless path
// (decoding, scaling into the movie view, compositing over the director's frame) on the virtual clock, so
// that every picture is shown and the wall time tells how many times faster than real time it plays; and
// the pictures alone, decoded and converted at their own size.
#include "bench/HeadlessFrame.h"
#include "kite/scene/Scene.h"
#include "oskit/backend/AllocatorTuning.h"
#include "oskit/foundation/HostClock.h"
#include "oskit/foundation/NSRunLoop.h"
#include "oskit/mediaplayer/MPMoviePlayerController.h"
#include "oskit/mediaplayer/MovieDecoder.h"
#include "oskit/openal/OpenALDevice.h"
#include "tests/support/MovieFixtures.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace
{
constexpr int kSeconds = 4;
constexpr int kFramesPerSecond = 30;

// The clip, written once per process into a scratch folder.
const std::string& clipPath()
{
    static const std::string path = []
    {
        char folder[] = "/tmp/kite-videobench-XXXXXX";
        const std::string made = mkdtemp(folder) != nullptr ? folder : "/tmp";
        kite::test::MovieRecipe recipe;
        recipe.width = 640;
        recipe.height = 360;
        recipe.framesPerSecond = kFramesPerSecond;
        recipe.frames = kSeconds * kFramesPerSecond;
        recipe.picture = kite::test::MovieRecipe::Picture::MovingPattern;
        recipe.soundRate = 48000;
        const std::string file = made + "/clip.mkv";
        const std::string error = kite::test::writeMovie(file, recipe);
        return error.empty() ? file : std::string();
    }();
    return path;
}

// Plays the clip to its end in the headless program; the wall time in ms, and the pictures shown.
double playThrough(int* shown)
{
    oskit::AllocatorTuning::apply();
    oskit::OpenALOutput::select(oskit::AudioOutput::PumpedLoopback);
    oskit::HostClock::setVirtual(true);
    kite::bench::HeadlessDirector headless;
    kite::Director* director = headless.director();
    director->runWithScene(kite::Scene::create());
    auto* eaglView = static_cast<kite::KTEAGLView*>(director->getOpenGLView()->getEAGLView());

    const auto url = oskit::NSURL::fileURLWithPath(clipPath());
    auto player = std::make_unique<oskit::MPMoviePlayerController>(*url);
    player->view()->setFrame(oskit::CGRectMake(0, 207, 400, 225));
    eaglView->addSubview(player->view());
    oskit::NSRunLoop* loop = oskit::NSRunLoop::mainRunLoop();
    director->mainLoopWithDelta(1.0f / 60.0f);

    const auto start = std::chrono::steady_clock::now();
    player->play();
    *shown = 0;
    const AVFrame* last = nullptr;
    while (player->playbackState() == oskit::MPMoviePlaybackState::Playing)
    {
        oskit::HostClock::advance(1.0 / 60.0);
        loop->runMode(oskit::NSDefaultRunLoopMode, oskit::HostClock::now());
        director->mainLoopWithDelta(1.0f / 60.0f);
        if (player->pictureView()->picture().get() != last)
        {
            last = player->pictureView()->picture().get();
            ++*shown;
        }
    }
    glFinish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_PlayClip640x360Headless(benchmark::State& state)
{
    if (clipPath().empty())
    {
        state.SkipWithError("the clip could not be written");
        return;
    }
    for (auto _ : state)
    {
        // In a process of its own: the director and the GL view are once per process.
        const double ms = kite::bench::inChild(
            []
            {
                int shown = 0;
                const double wall = playThrough(&shown);
                return shown == kSeconds * kFramesPerSecond ? wall : -shown - 1.0;
            });
        if (ms < 0)
        {
            state.SkipWithError("the child failed or did not show every picture");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        state.counters["times_real_time"] = kSeconds * 1000.0 / ms;
        state.counters["ms_per_picture"] = ms / (kSeconds * kFramesPerSecond);
    }
}
BENCHMARK(BM_PlayClip640x360Headless)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Decoding every picture and converting it into a 640 x 360 view's bitmap, without GL.
void BM_DecodeAndConvert640x360(benchmark::State& state)
{
    if (clipPath().empty())
    {
        state.SkipWithError("the clip could not be written");
        return;
    }
    for (auto _ : state)
    {
        oskit::MovieDecoder decoder(clipPath(), false, nullptr, [] {});
        auto view = std::make_shared<oskit::MoviePictureView>();
        view->initWithFrame(oskit::CGRectMake(0, 0, 640, 360));
        view->setScalingMode(oskit::MPMovieScalingMode::Fill);
        int shown = 0;
        for (int i = 0; i < kSeconds * kFramesPerSecond; ++i)
        {
            if (auto picture = decoder.takePictureDueAt((i + 0.5) / kFramesPerSecond, true))
            {
                view->showPicture(std::move(picture));
                view->displayIfNeeded(1.0);
                ++shown;
            }
        }
        if (shown != kSeconds * kFramesPerSecond)
        {
            state.SkipWithError("not every picture was shown");
            return;
        }
    }
    // Seconds of movie per second of wall time.
    state.counters["times_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeAndConvert640x360)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace
