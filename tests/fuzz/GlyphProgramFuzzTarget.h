// The fuzz entry of glyph-program fonts, shared by the libFuzzer target (scripts/fuzz.sh) and the
// suite's seed run, over inputs that describe a font (glyphProgramFontFromInput). Each glyph is read
// straight through the module at two sizes and unscaled, and the FreeType font draws the letters
// mapped to them, plain and outlined.
#pragma once

#include "kite/core/base/AutoreleasePool.h"
#include "kite/scene/text/FontAtlas.h"
#include "kite/scene/text/FontFreeType.h"
#include "kite/scene/text/GlyphProgramFont.h"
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
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(FontFreeType::getFTLibrary(), reinterpret_cast<const FT_Byte*>(fontBytes.data()),
                           static_cast<FT_Long>(fontBytes.size()), 0, &face) == 0)
    {
        FT_Parameter locator{FT_MAKE_TAG('l', 'o', 'c', 'a'),
                             reinterpret_cast<FT_Pointer>(&ftf_locate_glyph)};
        if (ftf_face_init(face->stream, face, 0, 1, &locator) == 0 && ftf_face_data(face))
        {
            for (FT_UInt glyph = 0; glyph < static_cast<FT_UInt>(face->num_glyphs); ++glyph)
            {
                for (FT_Int32 flags : {FT_Int32{0}, FT_Int32{FT_LOAD_NO_SCALE}})
                {
                    for (FT_UInt ppem : {7u, 24u})
                    {
                        if (FT_Set_Pixel_Sizes(face, ppem, ppem) != 0)
                        {
                            continue;
                        }
                        FTF_GlyphLoad load;
                        load.face = face;
                        load.glyphIndex = glyph;
                        load.loadFlags = flags;
                        if (ftf_glyph_load_hook(&load, face->size, face->glyph, flags) == 0 &&
                            ftf_read_glyph(&load) == 0)
                        {
                            FT_BBox box;
                            FT_Outline_Get_CBox(&load.outline, &box);
                            FT_Outline_Done(FontFreeType::getFTLibrary(), &load.outline);
                        }
                        if (flags & FT_LOAD_NO_SCALE)
                        {
                            break;
                        }
                    }
                }
            }
        }
        FT_Done_Face(face);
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
