// The fuzz entry of glyph-program fonts, shared by the libFuzzer target (scripts/fuzz.sh) and the
// suite's seed run, over inputs that describe a font (glyphProgramFontFromInput). Each glyph is read
// straight through the module at two sizes and unscaled, and the FreeType font draws the letters
// mapped to them, plain and outlined.
#pragma once

#include "kite/core/base/AutoreleasePool.h"
#include "kite/scene/text/FontAtlas.h"
#include "kite/scene/text/FontFreeType.h"
#include "kite/scene/text/GlyphProgramFont.h"
#include "tests/support/GlyphProgramFace.h"
#include "tests/support/GlyphProgramFonts.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace kite::test
{
// The font is also written to `path`: the FreeType font reads fonts by name.
inline int glyphProgramFuzzOneInput(const uint8_t* data, size_t size, const std::string& path)
{
    const std::string fontBytes = glyphProgramFontFromInput(data, size);
    {
        const ProgramFace program(fontBytes);
        if (program.opened && program.initError == 0 && program.record())
        {
            for (FT_UInt glyph = 0; glyph < static_cast<FT_UInt>(program.face->num_glyphs); ++glyph)
            {
                for (FT_Int32 flags : {FT_Int32{0}, FT_Int32{FT_LOAD_NO_SCALE}})
                {
                    for (FT_UInt ppem : {7u, 24u})
                    {
                        Outline outline;
                        program.outline(glyph, ppem, outline, flags);
                        if (flags & FT_LOAD_NO_SCALE)
                        {
                            break;
                        }
                    }
                }
            }
        }
    }

    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(fontBytes.data(), static_cast<std::streamsize>(fontBytes.size()));
    }
    for (float outline : {0.0f, 1.0f})
    {
        FontFreeType* font =
            FontFreeType::create(path, 20, GlyphCollection::DYNAMIC, nullptr, false, outline);
        if (font)
        {
            FontAtlas* atlas = font->createFontAtlas();
            if (atlas)
            {
                atlas->prepareLetterDefinitions(U"ABCDEFGHIJKLMNOP");
                atlas->release();
            }
        }
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
    return 0;
}

} // namespace kite::test
