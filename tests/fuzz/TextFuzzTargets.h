// The fuzz entry points of the text code, shared by the libFuzzer targets (scripts/fuzz.sh) and the
// suite's seed runs: the bitmap-font description parser (text or binary, as the bytes say), and
// font files through FontFreeType::create and the preparation of glyphs (plain, distance field and
// outlined) into an atlas. The font entry needs a director; GL may be stubbed.
#pragma once

#include "kite/core/base/AutoreleasePool.h"
#include "kite/scene/text/FontAtlas.h"
#include "kite/scene/text/FontFNT.h"
#include "kite/scene/text/FontFreeType.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace kite::test
{
// Parses from memory what a file would hold.
class FuzzedBMFontConfiguration : public BMFontConfiguration
{
public:
    FuzzedBMFontConfiguration() = default;
};

inline int bmFontFuzzOneInput(const uint8_t* data, size_t size)
{
    auto* configuration = new FuzzedBMFontConfiguration();
    const std::string contents(reinterpret_cast<const char*>(data), size);
    auto characters = configuration->parseConfigContents(contents, "/fuzz/font.fnt");
    volatile float sink = 0;
    if (characters)
    {
        for (const auto& [code, def] : configuration->_fontDefDictionary)
        {
            sink = sink + def.rect.size.width + static_cast<float>(def.xAdvance + code);
        }
        for (unsigned int code : *characters)
        {
            sink = sink +
                   static_cast<float>(configuration->_kerningDictionary.count(uint64_t{code} << 32 | code));
        }
    }
    (void)sink;
    configuration->release();
    return 0;
}

// The font is written to `path` first: fonts are read by name, as the program reads them.
inline int fontFuzzOneInput(const uint8_t* data, size_t size, const std::string& path)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    struct Variant
    {
        bool distanceField;
        float outline;
    };
    for (const Variant variant : {Variant{false, 0}, Variant{true, 0}, Variant{false, 1}})
    {
        FontFreeType* font = FontFreeType::create(path, 24, GlyphCollection::DYNAMIC, nullptr,
                                                  variant.distanceField, variant.outline);
        if (!font)
        {
            continue;
        }
        FontAtlas* atlas = font->createFontAtlas();
        if (atlas)
        {
            atlas->prepareLetterDefinitions(U"AV Kite\u00E9\u4E2D\U0001F600");
            int count = 0;
            font->getHorizontalKerningForTextUTF32(U"AVAV", count);
            atlas->release();
        }
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
    return 0;
}
} // namespace kite::test
