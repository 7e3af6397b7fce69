// The text system's own CPU cost with every GL call stubbed out: the first use of a glyph (FreeType
// renders it, the atlas packs it into its page and uploads the touched rows), plain and as a
// distance field; a frame of 200 labels whose texts stay (no layout may run); and setting a new text
// of 20 characters on a label and laying it out.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

#include "bench/StubGL.h"
#include "kite/core/Configuration.h"
#include "kite/director/Director.h"
#include "kite/core/base/AutoreleasePool.h"
#include "kite/renderer/Renderer.h"
#include "kite/scene/Scene.h"
#include "kite/scene/text/FontAtlas.h"
#include "kite/scene/text/FontFreeType.h"
#include "kite/scene/text/Label.h"

namespace
{
const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Fixture
{
    Fixture()
    {
        kite::bench::installStubGL();
        // Textures get names, so the atlas's uploads go as far as the (stubbed) GL call.
        kite::bench::nameStubTextures();
        kite::Configuration::Overrides overrides;
        overrides.maxTextureSize = 4096;
        kite::Configuration::setOverrides(overrides);
        kite::Director::getInstance();
    }
};

void ensureFixture()
{
    static Fixture fixture;
}

// Every character the font has a glyph for, from "!" up to the end of the basic plane.
std::vector<char32_t> charactersOf(kite::FontFreeType* font)
{
    std::vector<char32_t> characters;
    for (char32_t c = 0x21; c < 0xFFFF; ++c)
    {
        if (FT_Get_Char_Index(font->getFontRef(), c) != 0 && c != 0x3000)
        {
            characters.push_back(c);
        }
    }
    return characters;
}

// Argument: 1 for distance-field glyphs. Each iteration prepares one character the atlas has not
// seen; when the font's characters run out a fresh atlas is made outside the timing.
void BM_FirstUseOfA48PixelGlyph(benchmark::State& state)
{
    ensureFixture();
    const bool distanceField = state.range(0) != 0;
    kite::FontFreeType* font =
        kite::FontFreeType::create(kDejaVuSans, 48, kite::GlyphCollection::DYNAMIC, nullptr, distanceField);
    font->retain();
    const std::vector<char32_t> characters = charactersOf(font);
    auto* atlas = new kite::FontAtlas(font);
    size_t next = 0;
    std::u32string text(1, U' ');
    for (auto _ : state)
    {
        if (next == characters.size())
        {
            state.PauseTiming();
            atlas->release();
            atlas = new kite::FontAtlas(font);
            next = 0;
            state.ResumeTiming();
        }
        text[0] = characters[next++];
        benchmark::DoNotOptimize(atlas->prepareLetterDefinitions(text));
    }
    state.counters["pages"] = static_cast<double>(atlas->getTextures().size());
    atlas->release();
    font->release();
}
BENCHMARK(BM_FirstUseOfA48PixelGlyph)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Counts the layout passes of all labels of its kind.
class CountingLabel : public kite::Label
{
public:
    static CountingLabel* create(const std::string& text)
    {
        auto* label = new CountingLabel();
        label->autorelease();
        label->setTTFConfig(kite::TTFConfig(kDejaVuSans, 20));
        label->setString(text);
        return label;
    }
    bool alignText() override
    {
        ++layouts;
        return kite::Label::alignText();
    }
    static inline long layouts = 0;
};

// 20 characters, different for every number.
std::string twentyCharacters(int n)
{
    std::string text = "Kite label no. " + std::to_string(100000 + n).substr(1);
    text.resize(20, '!');
    return text;
}

// A scene of 200 labels, each shown once before timing, rendered frame after frame unchanged.
void BM_FrameOf200StaticLabels(benchmark::State& state)
{
    ensureFixture();
    kite::Director* director = kite::Director::getInstance();
    kite::Renderer* renderer = director->getRenderer();
    renderer->initGLView();
    kite::Scene* scene = kite::Scene::create();
    scene->retain();
    for (int i = 0; i < 200; ++i)
    {
        CountingLabel* label = CountingLabel::create(twentyCharacters(i));
        label->setPosition(
            kite::Vec2(100.0f + static_cast<float>(i % 4) * 150, 20.0f + static_cast<float>(i / 4) * 24));
        scene->addChild(label);
    }
    scene->onEnter();
    scene->onEnterTransitionDidFinish();
    scene->render(renderer, kite::Mat4::IDENTITY, nullptr);
    kite::PoolManager::getInstance()->getCurrentPool()->clear();

    CountingLabel::layouts = 0;
    long frames = 0;
    for (auto _ : state)
    {
        scene->render(renderer, kite::Mat4::IDENTITY, nullptr);
        ++frames;
    }
    state.counters["layouts_per_frame"] =
        static_cast<double>(CountingLabel::layouts) / static_cast<double>(frames);
    scene->onExit();
    scene->release();
}
BENCHMARK(BM_FrameOf200StaticLabels)->Unit(benchmark::kMicrosecond);

// One label takes a new 20-character text and lays it out; its letters are in the atlas already.
void BM_NewTwentyCharacterTextSetAndLaidOut(benchmark::State& state)
{
    ensureFixture();
    std::vector<std::string> texts;
    for (int i = 0; i < 64; ++i)
    {
        texts.push_back(twentyCharacters(i * 7919));
    }
    CountingLabel* label = CountingLabel::create(texts[0]);
    label->retain();
    for (const std::string& text : texts)
    {
        label->setString(text);
        label->updateContent();
    }
    size_t next = 0;
    for (auto _ : state)
    {
        next = (next + 1) % texts.size();
        label->setString(texts[next]);
        label->updateContent();
    }
    label->release();
}
BENCHMARK(BM_NewTwentyCharacterTextSetAndLaidOut)->Unit(benchmark::kMicrosecond);
} // namespace
