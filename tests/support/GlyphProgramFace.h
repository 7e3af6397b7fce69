// A glyph-program face opened from font bytes with the module's record attached, as the FreeType font
// does it, and the outlines the module reads from it.
#pragma once

#include "kite/scene/text/FontFreeType.h"
#include "kite/scene/text/GlyphProgramFont.h"
#include "tests/support/GlyphProgramFonts.h"

#include <string>
#include <vector>

namespace kite::test
{
// A glyph's outline as the module reads it, copied out, with its advance (26.6).
struct Outline
{
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contourEnds;
    FT_Pos advance = 0;
};

// The face is closed with the object; `opened` and `initError` tell how far it got.
class ProgramFace
{
public:
    explicit ProgramFace(const GlyphProgramFontDescription& desc) : ProgramFace(glyphProgramFont(desc)) {}
    explicit ProgramFace(std::string fontBytes) : _bytes(std::move(fontBytes))
    {
        opened =
            FT_New_Memory_Face(FontFreeType::getFTLibrary(), reinterpret_cast<const FT_Byte*>(_bytes.data()),
                               static_cast<FT_Long>(_bytes.size()), 0, &face) == 0;
        if (opened)
        {
            FT_Parameter locator{FT_MAKE_TAG('l', 'o', 'c', 'a'),
                                 reinterpret_cast<FT_Pointer>(&ftf_locate_glyph)};
            initError = ftf_face_init(face->stream, face, 0, 1, &locator);
        }
    }
    ~ProgramFace()
    {
        if (face)
        {
            FT_Done_Face(face);
        }
    }
    ProgramFace(const ProgramFace&) = delete;
    ProgramFace& operator=(const ProgramFace&) = delete;

    FTF_FaceData* record() const { return ftf_face_data(face); }

    FT_Error decode(FT_ULong glyph, FTF_ShapeList& shapes) const
    {
        return ftf_decode_glyph(*record(), 0, shapes, FTF_Transform{}, glyph);
    }

    // The outline of a glyph at ppem pixels (FT_Set_Pixel_Sizes), or the error.
    FT_Error outline(FT_UInt glyph, FT_UInt ppem, Outline& out, FT_Int32 flags = 0) const
    {
        if (FT_Error error = FT_Set_Pixel_Sizes(face, ppem, ppem))
        {
            return error;
        }
        FTF_GlyphLoad load;
        load.face = face;
        load.glyphIndex = glyph;
        load.loadFlags = flags;
        if (FT_Error error = ftf_glyph_load_hook(&load, face->size, face->glyph, flags))
        {
            return error;
        }
        if (FT_Error error = ftf_read_glyph(&load))
        {
            return error;
        }
        out.points.assign(load.outline.points, load.outline.points + load.outline.n_points);
        out.tags.assign(load.outline.tags, load.outline.tags + load.outline.n_points);
        out.contourEnds.assign(load.outline.contours, load.outline.contours + load.outline.n_contours);
        out.advance = load.advance;
        FT_Outline_Done(FontFreeType::getFTLibrary(), &load.outline);
        return 0;
    }

    FT_Face face = nullptr;
    bool opened = false;
    FT_Error initError = -1;

private:
    std::string _bytes;
};

} // namespace kite::test
