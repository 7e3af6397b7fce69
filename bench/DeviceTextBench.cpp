// The device's text renderer and the native views: a 20-character line at 48 px against the same glyphs
// rasterised by FreeType directly, a 200-word wrapped paragraph, and what native views cost a headless
// 400 x 640 frame (an unchanged view is never redrawn; two composited views against none), once the frame
// is checked to hold the views' pixels.
#include "bench/HeadlessFrame.h"
#include "bench/ShownViews.h"
#include "kite/platform/ios/Device.h"
#include "kite/scene/Layer.h"
#include "kite/scene/Scene.h"
#include "oskit/backend/AllocatorTuning.h"
#include "oskit/uikit/UILabel.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <cstring>
#include <string>

namespace
{
const char* const kLine = "Kites fly high today"; // 20 characters
const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

kite::FontDefinition lineDefinition()
{
    kite::FontDefinition definition;
    definition._fontSize = 48;
    return definition;
}

void BM_DeviceTextLine48px(benchmark::State& state)
{
    const kite::FontDefinition definition = lineDefinition();
    for (auto _ : state)
    {
        int width = 0;
        int height = 0;
        bool premultiplied = false;
        kite::Data data = kite::Device::renderTextToBitmap(kLine, definition, kite::Device::TextAlign::CENTER,
                                                           width, height, premultiplied);
        benchmark::DoNotOptimize(data.getBytes());
    }
}
BENCHMARK(BM_DeviceTextLine48px)->Unit(benchmark::kMicrosecond);

// The same glyphs through FreeType alone: load, render and blend each into an RGBA bitmap of the line.
void BM_FreeTypeDirectLine48px(benchmark::State& state)
{
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    FT_UInt interpreter = TT_INTERPRETER_VERSION_35;
    FT_Property_Set(library, "truetype", "interpreter-version", &interpreter);
    FT_Face face = nullptr;
    if (FT_New_Face(library, kDejaVuSans, 0, &face) != 0)
    {
        state.SkipWithError("no DejaVu Sans");
        return;
    }
    FT_Set_Char_Size(face, 0, 48 * 64, 72, 72);
    const int width = 520;
    const int height = 56;
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    for (auto _ : state)
    {
        std::memset(pixels.data(), 0, pixels.size());
        long pen = 0;
        for (const char* c = kLine; *c != 0; ++c)
        {
            if (FT_Load_Char(face, static_cast<unsigned char>(*c), FT_LOAD_RENDER) != 0)
            {
                continue;
            }
            const FT_GlyphSlot glyph = face->glyph;
            const int x0 = static_cast<int>(pen >> 6) + glyph->bitmap_left;
            const int y0 = 45 - glyph->bitmap_top;
            for (unsigned row = 0; row < glyph->bitmap.rows; ++row)
            {
                for (unsigned col = 0; col < glyph->bitmap.width; ++col)
                {
                    const int x = x0 + static_cast<int>(col);
                    const int y = y0 + static_cast<int>(row);
                    if (x < 0 || y < 0 || x >= width || y >= height)
                    {
                        continue;
                    }
                    const unsigned char a = glyph->bitmap.buffer[row * glyph->bitmap.pitch + col];
                    unsigned char* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
                    for (int k = 0; k < 4; ++k)
                    {
                        p[k] = static_cast<unsigned char>(a + p[k] * (255 - a) / 255);
                    }
                }
            }
            pen += glyph->advance.x;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeDirectLine48px)->Unit(benchmark::kMicrosecond);

void BM_DeviceTextParagraph200Words(benchmark::State& state)
{
    std::string paragraph;
    const char* words[] = {"kite",  "wind", "string", "tail", "sky",
                           "cloud", "lift", "drift",  "soar", "breeze"};
    for (int i = 0; i < 200; ++i)
    {
        paragraph += words[(i * 7) % 10];
        paragraph += i % 17 == 16 ? ". " : " ";
    }
    kite::FontDefinition definition;
    definition._fontSize = 24;
    definition._dimensions = kite::Size(600, 0);
    for (auto _ : state)
    {
        int width = 0;
        int height = 0;
        bool premultiplied = false;
        kite::Data data = kite::Device::renderTextToBitmap(
            paragraph.c_str(), definition, kite::Device::TextAlign::TOP_LEFT, width, height, premultiplied);
        benchmark::DoNotOptimize(data.getBytes());
    }
}
BENCHMARK(BM_DeviceTextParagraph200Words)->Unit(benchmark::kMillisecond);

// What one child measured; -1 where it measured nothing, and what went wrong when anything did.
struct ViewFrames
{
    double medianMs = -1;
    double redrawsPerFrame = -1;
    char error[200] = {};
};

// Frames of the headless director with `views` native labels over the GL view; the median frame in ms,
// and the bitmaps redrawn over the timed frames.
ViewFrames measureNativeViews(int views)
{
    oskit::AllocatorTuning::apply();
    kite::bench::HeadlessDirector headless;
    kite::Director* director = headless.director();
    // A frame with something in it, as a game's always has: a backdrop over the whole screen.
    kite::Scene* scene = kite::Scene::create();
    scene->addChild(kite::LayerColor::createWithColorAndSize(kite::Color4B(40, 90, 70, 255), 800, 1280));
    director->runWithScene(scene);
    auto* eaglView = static_cast<kite::KTEAGLView*>(director->getOpenGLView()->getEAGLView());
    std::vector<std::shared_ptr<oskit::UILabel>> labels;
    for (int i = 0; i < views; ++i)
    {
        auto label = std::make_shared<oskit::UILabel>();
        label->initWithFrame(oskit::CGRectMake(20, 40 + i * 60, 300, 40));
        label->setText("Native view " + std::to_string(i));
        label->setBackgroundColor(oskit::UIColor::colorWithWhite(1, 0.8));
        eaglView->addSubview(label);
        labels.push_back(label);
    }
    director->mainLoopWithDelta(1.0f / 60.0f);
    ViewFrames measured;
    // What a player sees: each label's bitmap over the frame drawn without the labels.
    const auto drawFrame = [director] { director->mainLoopWithDelta(1.0f / 60.0f); };
    for (const auto& label : labels)
    {
        label->setHidden(true);
    }
    const oskit::CapturedFrame under = kite::bench::keptFrame(headless.backend(), drawFrame);
    for (const auto& label : labels)
    {
        label->setHidden(false);
    }
    const oskit::CapturedFrame shown = kite::bench::keptFrame(headless.backend(), drawFrame);
    if (shown.width != 400 || shown.height != 640)
    {
        kite::bench::copyText(measured.error, "the frame is not 400 x 640 pixels");
        return measured;
    }
    for (int i = 0; i < views; ++i)
    {
        const std::string wrong = kite::bench::checkShown(under, shown, *labels[i], 20, 40 + i * 60, 300, 40);
        if (!wrong.empty())
        {
            kite::bench::copyText(measured.error, "label " + std::to_string(i) + ": " + wrong);
            return measured;
        }
    }
    const auto before = oskit::UIView::displayCount();
    const int frames = 200;
    measured.medianMs = kite::bench::medianFrameMs(20, frames,
                                                   [director]
                                                   {
                                                       director->mainLoopWithDelta(1.0f / 60.0f);
                                                       glFinish();
                                                   });
    measured.redrawsPerFrame = static_cast<double>(oskit::UIView::displayCount() - before) / (frames + 20);
    return measured;
}

void BM_NativeViewsFrame(benchmark::State& state)
{
    const int views = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        // The measurement in a process of its own: the director and the GL view are once per process.
        const ViewFrames measured =
            kite::bench::inChild<ViewFrames>([views] { return measureNativeViews(views); });
        if (measured.error[0] != '\0')
        {
            state.SkipWithError(measured.error);
            return;
        }
        if (measured.medianMs < 0 || measured.redrawsPerFrame < 0)
        {
            state.SkipWithError("the measuring child failed");
            return;
        }
        state.SetIterationTime(measured.medianMs / 1000.0);
        state.counters["median_ms_per_frame"] = measured.medianMs;
        state.counters["redraws_per_frame"] = measured.redrawsPerFrame;
    }
}
BENCHMARK(BM_NativeViewsFrame)->Arg(0)->Arg(2)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
