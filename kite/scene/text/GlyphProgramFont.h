// The "ftf" font module: fonts in the TrueType container whose 'head' names glyph data format 0x4654
// carry glyph programs ('FTFH' header, 'FTFG' programs located through 'loca') instead of 'glyf'
// outlines. FreeType keeps such a face (tables, metrics, character maps, sizes) but cannot decode its
// glyphs, so the font code decodes them here into outlines in 26.6 pixels, with the format's own grid
// fitting, and renders those.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_OUTLINE_H

#include <cstdint>
#include <vector>

namespace kite
{
// The 'head' glyph data format of glyph-program fonts.
constexpr FT_Short FTF_GlyphDataFormat = 0x4654;
// Set in a face's flags once its glyph-program record is attached.
constexpr FT_Long FTF_FaceMark = FT_Long{1} << 31;
// How deep references may nest: the format allows cycles, so some bound is needed.
constexpr int FTF_MaxNesting = 16;

// Where glyph i's program lies in 'FTFG': offset and length (0 for an empty glyph), both already
// clamped to the table.
using FTF_LocateGlyph = FT_Error (*)(FT_Face face, FT_UInt glyphIndex, FT_ULong* offset, FT_ULong* length);

struct FTF_GlyphLoad;

// The two entries of the module's interface, in this order: the face hook and the glyph hook.
struct FTF_ModuleInterface
{
    FT_Error (*faceInit)(FT_Stream, FT_Face, FT_Int, FT_Int, FT_Parameter*);
    FT_Error (*glyphLoadHook)(FTF_GlyphLoad*, FT_Size, FT_GlyphSlot, FT_Int32);
};

// What a face's 'FTFH' says, attached to the face (its generic data, released by ftf_face_done).
struct FTF_FaceData
{
    FT_Face face = nullptr;
    FT_ULong version = 0;
    FT_ULong glyphCount = 0;
    unsigned gridSize = 0;  // E, grid units per em
    unsigned gridShift = 0; // E == 1 << gridShift
    unsigned valueWidths = 0;
    FT_Pos xOrigin = 0;
    FT_Pos yOrigin = 0;
    unsigned firstFittingSize = 0;
    unsigned lastFittingSize = 0;
    std::vector<uint8_t> fitting;
    FT_ULong flagCount = 0;
    FT_ULong firstFlagged = 0;
    std::vector<uint8_t> flags;
    FTF_LocateGlyph locateGlyph = nullptr;
    unsigned transformWidth = 2;  // bytes per transform value
    unsigned coordinateWidth = 2; // bytes per coordinate
    uint64_t lastFlagged = 0;
    FT_ULong glyphDataLength = 0; // of 'FTFG'
};

// One shape of a glyph: anchors, then offset points hung on them, under a transform m0..m6
// (m0..m3 and m6 in 1/64, m4 and m5 translations in 1/64 grid units).
struct FTF_Shape
{
    int64_t m[8] = {64, 0, 0, 64, 0, 0, 64, 0};
    bool reverse = false;
    unsigned anchorCount = 0; // A
    unsigned offsetCount = 0; // B
    std::vector<int64_t> x;   // A + B points: grid units while decoding, 26.6 pixels once scaled
    std::vector<int64_t> y;
    std::vector<uint8_t> tags;          // A + B
    std::vector<uint8_t> anchorIndices; // B when A > 0 and B > 0, else empty
};
using FTF_ShapeList = std::vector<FTF_Shape>;

// A transform m0..m6 as in FTF_Shape.
struct FTF_Transform
{
    int64_t m[7] = {64, 0, 0, 64, 0, 0, 64};
};

// One glyph load: filled by the caller, the glyph hook sets the glyph-data base, ftf_read_glyph the
// outline (owned by the caller after success; release with FT_Outline_Done) and the advance.
struct FTF_GlyphLoad
{
    FT_Face face = nullptr;
    FT_UInt glyphIndex = 0;
    FT_Int32 loadFlags = 0;
    FT_ULong glyphDataBase = 0;
    FT_Outline outline{};
    FT_Pos advance = 0; // 26.6
};

// The module record registered in the library (FT_Add_Module) after its default modules.
const FT_Module_Class& ftf_module_class();

// Called after a face is opened, with one parameter whose data is the glyph locator. Does nothing for
// a face of another glyph data format; otherwise reads 'FTFH' and attaches the record.
FT_Error ftf_face_init(FT_Stream stream, FT_Face face, FT_Int faceIndex, FT_Int numParams,
                       FT_Parameter* params);
// The face's generic finalizer: releases the record.
void ftf_face_done(void* face);
// Before each glyph load: 0 for a face without the record; otherwise the glyph data starts at 'FTFG'.
FT_Error ftf_glyph_load_hook(FTF_GlyphLoad* load, FT_Size size, FT_GlyphSlot slot, FT_Int32 loadFlags);
// The locator handed to ftf_face_init: 'loca', short or long, over 'FTFG'.
FT_Error ftf_locate_glyph(FT_Face face, FT_UInt glyphIndex, FT_ULong* offset, FT_ULong* length);

// The face's record, or null when the face is no glyph-program face.
FTF_FaceData* ftf_face_data(FT_Face face);

// Decodes glyph g under transform t, appending its shapes to out; on error out is left as it was.
FT_Error ftf_decode_glyph(const FTF_FaceData& record, FT_ULong glyphDataBase, FTF_ShapeList& out,
                          const FTF_Transform& t, FT_ULong g);
// Grid fitting of one scaled point (26.6) by the fitting bytes u (x) and v (y).
void ftf_fit_point(int64_t& x, int64_t& y, unsigned tag, bool primary, unsigned u, unsigned v);
// Decodes, scales and fits the glyph of the load at the face's current size into load->outline.
FT_Error ftf_read_glyph(FTF_GlyphLoad* load);
} // namespace kite
