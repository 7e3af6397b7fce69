// The text system's own CPU cost with every GL call stubbed out: the first use of a glyph (FreeType
// renders it, the atlas packs it into its page and uploads the touched rows), plain and as a
// distance field.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

#include "bench/StubGL.h"
#include "kite/core/Configuration.h"
#include "kite/core/Director.h"
#include "kite/scene/text/FontAtlas.h"
#include "kite/scene/text/FontFreeType.h"

namespace
{
const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Fixture
{
    Fixture()
    {
        kite::bench::installStubGL();
        // Textures get names, so the atlas's uploads go as far as the (stubbed) GL call.
        kite::gl::table().GenTextures = [](GLsizei n, GLuint* names)
        {
            static GLuint next = 1;
            for (GLsizei i = 0; i < n; ++i)
                names[i] = next++;
        };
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
} // namespace
