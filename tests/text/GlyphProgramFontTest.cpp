// The "ftf" glyph-program module over fonts built in the tests: its record in the library, the face
// record and its refusals, the program decoder with its references and edits, the limits that keep a
// hostile program bounded, scaling and grid fitting, the outline, and the FreeType font drawing it.
#include "kite/scene/text/GlyphProgramFont.h"

#include "kite/scene/text/FontFreeType.h"
#include "kite/scene/text/Label.h"
#include "tests/support/GlyphProgramFace.h"
#include "tests/support/GlyphProgramFonts.h"
#include "tests/text/TextTestSupport.h"

#include FT_FONT_FORMATS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kite
{
namespace
{
using test::GlyphProgramFontDescription;
using test::glyphprogram::bytes;

// The 23-byte program: anchor (10, 10), four offsets of 2 around it, all on-curve, on anchor 0.
const std::string kSquareProgram =
    bytes({0x80, 0x01, 0x00, 0x04, 0x0A, 0x0A, 0xFE, 0xFE, 0x02, 0xFE, 0x02, 0x02,
           0xFE, 0x02, 0x00, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00});

GlyphProgramFontDescription fontOf(std::vector<std::string> programs)
{
    GlyphProgramFontDescription desc;
    desc.programs = std::move(programs);
    return desc;
}

using test::Outline;
using test::ProgramFace;

class GlyphProgramFontTest : public test::TextGLTest
{
};

TEST_F(GlyphProgramFontTest, TheModuleIsRegisteredWithItsTwoEntries)
{
    FT_Library library = FontFreeType::getFTLibrary();
    ASSERT_NE(FT_Get_Module(library, "ftf"), nullptr);
    const FT_Module_Class& module = ftf_module_class();
    // Registering it again is refused: the library holds "ftf" at this version already.
    EXPECT_NE(FT_Add_Module(library, &module), 0);
    const auto* entries = static_cast<const FTF_ModuleInterface*>(module.module_interface);
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries->faceInit, &ftf_face_init);
    EXPECT_EQ(entries->glyphLoadHook, &ftf_glyph_load_hook);
    EXPECT_STREQ(module.module_name, "ftf");
    EXPECT_EQ(module.module_flags, 0u);
    EXPECT_EQ(module.module_version, 0x10000);
    EXPECT_EQ(module.module_requires, 0x20000);
    EXPECT_EQ(module.module_size, static_cast<FT_Long>(3 * sizeof(void*)));
    EXPECT_EQ(module.module_init, nullptr);
    EXPECT_EQ(module.module_done, nullptr);
    EXPECT_EQ(module.get_interface, nullptr);
    // The default drivers still come first: a TrueType face opens as before.
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, test::kDejaVuSans.c_str(), 0, &face), 0);
    EXPECT_STREQ(FT_Get_Font_Format(face), "TrueType");
    FT_Done_Face(face);
}

TEST_F(GlyphProgramFontTest, TheFaceRecordHoldsTheHeader)
{
    GlyphProgramFontDescription desc = fontOf({"", kSquareProgram});
    desc.valueWidths = 0x21;
    desc.xOrigin = -3;
    desc.yOrigin = 5;
    desc.firstFittingSize = 10;
    desc.lastFittingSize = 12;
    desc.fitting = bytes({0x80, 0x30, 0x06});
    desc.firstFlagged = 1;
    desc.flags = bytes({0x85});
    ProgramFace program(desc);
    ASSERT_TRUE(program.opened);
    ASSERT_EQ(program.initError, 0);
    const FTF_FaceData* record = program.record();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->face, program.face);
    EXPECT_EQ(record->glyphCount, 2u);
    EXPECT_EQ(record->gridSize, 64u);
    EXPECT_EQ(record->gridShift, 6u);
    EXPECT_EQ(record->transformWidth, 2u);
    EXPECT_EQ(record->coordinateWidth, 1u);
    EXPECT_EQ(record->xOrigin, -3);
    EXPECT_EQ(record->yOrigin, 5);
    EXPECT_EQ(record->fitting, std::vector<uint8_t>({0x80, 0x30, 0x06}));
    EXPECT_EQ(record->firstFlagged, 1u);
    EXPECT_EQ(record->lastFlagged, 1u);
    EXPECT_EQ(record->flags, std::vector<uint8_t>({0x85}));
    EXPECT_EQ(record->glyphDataLength, 24u); // 23 bytes, padded to a word for short locations
    EXPECT_NE(program.face->face_flags & FTF_FaceMark, 0);
    // The face stays a scalable face that takes pixel sizes.
    EXPECT_TRUE(FT_IS_SCALABLE(program.face));
    EXPECT_EQ(FT_Set_Pixel_Sizes(program.face, 0, 20), 0);
}

TEST_F(GlyphProgramFontTest, FacesAreRefusedOrLeftAloneByTheirHeader)
{
    struct Case
    {
        const char* name;
        GlyphProgramFontDescription desc;
        FT_Error expected;
        bool recorded;
    };
    auto with = [](auto change)
    {
        GlyphProgramFontDescription desc = fontOf({"", kSquareProgram});
        change(desc);
        return desc;
    };
    const Case cases[] = {
        {"plain format", with([](GlyphProgramFontDescription&) {}), 0, true},
        {"glyph data format 0", with([](GlyphProgramFontDescription& s) { s.glyphDataFormat = 0; }), 0,
         false},
        {"E 100, shift 6", with([](GlyphProgramFontDescription& s) { s.gridSize = 100; }), 0x97, true},
        {"E 64, shift 7", with([](GlyphProgramFontDescription& s) { s.gridShift = 7; }), 0x97, true},
        {"shift past 16 bits", with([](GlyphProgramFontDescription& s) { s.gridShift = 40; }), 0x97, true},
        {"version 2.0", with([](GlyphProgramFontDescription& s) { s.version = 0x20000; }), 4, true},
        {"no header table", with([](GlyphProgramFontDescription& s) { s.withHeaderTable = false; }),
         FT_Err_Table_Missing, true},
        {"last fitting size below the first",
         with(
             [](GlyphProgramFontDescription& s)
             {
                 s.firstFittingSize = 9;
                 s.lastFittingSize = 8;
             }),
         FT_Err_Invalid_Table, true},
        {"header cut inside the fitting table",
         with([](GlyphProgramFontDescription& s)
              { s.rawHeader = test::glyphProgramHeader(s).substr(0, 18); }),
         FT_Err_Invalid_Stream_Read, true},
        {"header cut inside the flags",
         with(
             [](GlyphProgramFontDescription& s)
             {
                 s.flags = bytes({1, 2, 3, 4});
                 s.rawHeader = test::glyphProgramHeader(s);
                 s.rawHeader.resize(s.rawHeader.size() - 1);
             }),
         FT_Err_Invalid_Stream_Read, true},
    };
    for (const Case& c : cases)
    {
        ProgramFace program(c.desc);
        ASSERT_TRUE(program.opened) << c.name;
        EXPECT_EQ(program.initError, c.expected) << c.name;
        // A refused face keeps its record until the face goes, which releases it.
        EXPECT_EQ(program.face->generic.data != nullptr, c.recorded) << c.name;
        EXPECT_EQ(program.record() != nullptr, c.recorded && c.expected == 0) << c.name;
    }

    // A face already extended by someone else is not taken over.
    ProgramFace taken(fontOf({"", kSquareProgram}));
    EXPECT_EQ(ftf_face_init(taken.face->stream, taken.face, 0, 0, nullptr), FT_Err_Too_Many_Extensions);
}

TEST_F(GlyphProgramFontTest, FontsRefusedByTheModuleMakeNoFont)
{
    GlyphProgramFontDescription bad = fontOf({"", kSquareProgram});
    bad.gridSize = 100;
    test::writeFile(dir / "bad.ttf", test::glyphProgramFont(bad));
    EXPECT_EQ(FontFreeType::create(dir / "bad.ttf", 20, GlyphCollection::DYNAMIC, nullptr), nullptr);

    GlyphProgramFontDescription plain = test::blockLetterFont();
    plain.glyphDataFormat = 0;
    test::writeFile(dir / "plain.ttf", test::glyphProgramFont(plain));
    FontFreeType* font = FontFreeType::create(dir / "plain.ttf", 20, GlyphCollection::DYNAMIC, nullptr);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(ftf_face_data(font->getFontRef()), nullptr);
    EXPECT_EQ(font->getFontRef()->generic.finalizer, nullptr);
}

TEST_F(GlyphProgramFontTest, TheSquareProgramDecodesToOneShapeAndOneContour)
{
    ProgramFace program(fontOf({"", kSquareProgram}));
    ASSERT_EQ(program.initError, 0);
    FTF_ShapeList shapes;
    ASSERT_EQ(program.decode(1, shapes), 0);
    ASSERT_EQ(shapes.size(), 1u);
    const FTF_Shape& s = shapes[0];
    EXPECT_EQ(s.anchorCount, 1u);
    EXPECT_EQ(s.offsetCount, 4u);
    EXPECT_EQ(s.x, std::vector<int64_t>({10, -2, 2, 2, -2}));
    EXPECT_EQ(s.y, std::vector<int64_t>({10, -2, -2, 2, 2}));
    EXPECT_EQ(s.tags, std::vector<uint8_t>({0, 1, 1, 1, 1}));
    EXPECT_EQ(s.anchorIndices, std::vector<uint8_t>({0, 0, 0, 0}));
    EXPECT_FALSE(s.reverse);

    for (FT_UInt ppem : {10u, 20u, 33u})
    {
        Outline outline;
        ASSERT_EQ(program.outline(1, ppem, outline), 0);
        const FT_Pos p = ppem;
        const FT_Pos asc = program.face->size->metrics.ascender & ~63;
        // Anchor (10, 10) mapped; offsets scaled by the size and flipped in y only.
        const FT_Pos ax = 10 * p;
        const FT_Pos ay = asc - 10 * p;
        const std::vector<FT_Vector> expected = {{ax - 2 * p, ay + 2 * p},
                                                 {ax + 2 * p, ay + 2 * p},
                                                 {ax + 2 * p, ay - 2 * p},
                                                 {ax - 2 * p, ay - 2 * p}};
        ASSERT_EQ(outline.points.size(), 4u) << ppem;
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ(outline.points[i].x, expected[i].x) << ppem << " point " << i;
            EXPECT_EQ(outline.points[i].y, expected[i].y) << ppem << " point " << i;
            EXPECT_EQ(outline.tags[i], 1) << ppem;
        }
        EXPECT_EQ(outline.contourEnds, std::vector<short>({3}));
        // The advance: half an em in font units, 64 * ppem * advance / units per em.
        EXPECT_EQ(outline.advance, 64 * p * 512 / 1024);
    }
}

TEST_F(GlyphProgramFontTest, EmptyGlyphsAndReferencesToThemAddNothing)
{
    ProgramFace program(fontOf({"", kSquareProgram, bytes({0x41, 0x00, 0x00, 0x01, 0x01, 0x00})}));
    ASSERT_EQ(program.initError, 0);
    FTF_ShapeList shapes;
    ASSERT_EQ(program.decode(0, shapes), 0);
    EXPECT_TRUE(shapes.empty());
    // Glyph 2: a reference to the empty glyph 0, then one to the square.
    ASSERT_EQ(program.decode(2, shapes), 0);
    EXPECT_EQ(shapes.size(), 1u);
    Outline outline;
    ASSERT_EQ(program.outline(0, 20, outline), 0);
    EXPECT_TRUE(outline.points.empty());
}

TEST_F(GlyphProgramFontTest, BrokenProgramsFailAndKeepNothing)
{
    // Glyph 2 holds each program below in turn; each fails with the error given.
    GlyphProgramFontDescription desc;
    desc.programs = {"", kSquareProgram};
    struct Case
    {
        const char* name;
        std::string program;
        FT_Error expected;
    };
    std::vector<Case> cases = {
        {"bit 6 on the last record", bytes({0xC0, 0x00, 0x00, 0x00}), 0x15},
        {"a shape record cut short", kSquareProgram.substr(0, 22), 0x15},
        {"a shape header cut short", bytes({0x80, 0x01, 0x00}), 0x15},
        {"a reference without its mask", bytes({0x01, 0x01}), 0x15},
        {"a reference cut inside its values", bytes({0x01, 0x01, 0x03, 0x05}), 0x15},
        {"an edit entry cut short", bytes({0x01, 0x01, 0x80, 0x80, 0x00}), 0x15},
        {"a reference past the glyph count", bytes({0x01, 0x09, 0x00}), 0x10},
        {"a reference to itself", bytes({0x01, 0x02, 0x00}), 0x15},
        {"an offset on an anchor the shape lacks",
         bytes({0x80, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x01, 0x01}), 0x15},
    };
    for (const Case& c : cases)
    {
        desc.programs = {"", kSquareProgram, c.program};
        ProgramFace program(desc);
        ASSERT_EQ(program.initError, 0) << c.name;
        FTF_ShapeList shapes;
        EXPECT_EQ(program.decode(2, shapes), c.expected) << c.name;
        EXPECT_TRUE(shapes.empty()) << c.name;
        Outline outline;
        EXPECT_EQ(program.outline(2, 20, outline), c.expected) << c.name;
    }
    FTF_ShapeList shapes;
    ProgramFace program(desc);
    EXPECT_EQ(program.decode(5, shapes), 0x10);
}

TEST_F(GlyphProgramFontTest, ReferencesNestSixteenDeepAndNoDeeper)
{
    // Glyph i refers to glyph i + 1; the last is the square.
    auto chain = [](int references)
    {
        GlyphProgramFontDescription desc;
        desc.programs.push_back("");
        for (int i = 1; i <= references; ++i)
        {
            desc.programs.push_back(bytes({0x01, i + 1, 0x00}));
        }
        desc.programs.push_back(kSquareProgram);
        return desc;
    };
    ProgramFace sixteen(chain(16));
    FTF_ShapeList shapes;
    EXPECT_EQ(sixteen.decode(1, shapes), 0);
    EXPECT_EQ(shapes.size(), 1u);
    ProgramFace seventeen(chain(17));
    shapes.clear();
    EXPECT_EQ(seventeen.decode(1, shapes), 0x15);

    // Four references a level, sixteen levels: the budget ends it long before 4^16 decodes.
    GlyphProgramFontDescription fan;
    fan.programs.push_back("");
    for (int i = 1; i <= 16; ++i)
    {
        std::string program;
        for (int r = 0; r < 4; ++r)
        {
            program += bytes({r < 3 ? 0x41 : 0x01, i + 1, 0x00});
        }
        fan.programs.push_back(program);
    }
    fan.programs.push_back(kSquareProgram);
    ProgramFace fanned(fan);
    shapes.clear();
    EXPECT_EQ(fanned.decode(1, shapes), 0x15);
}

TEST_F(GlyphProgramFontTest, TransformsThatOverflowFail)
{
    // Transform values two bytes wide: each level scales by 32767 / 64, so seven levels pass 2^63.
    GlyphProgramFontDescription desc;
    desc.valueWidths = 0x21;
    desc.programs.push_back("");
    for (int i = 1; i <= 8; ++i)
    {
        desc.programs.push_back(bytes({0x01, i + 1, 0x01, 0x7F, 0xFF}));
    }
    desc.programs.push_back(kSquareProgram);
    ProgramFace program(desc);
    ASSERT_EQ(program.initError, 0);
    FTF_ShapeList shapes;
    EXPECT_EQ(program.decode(1, shapes), 0x15);
    // Two levels compose fine, and the scaled square still fits.
    shapes.clear();
    EXPECT_EQ(program.decode(7, shapes), 0);
    Outline outline;
    EXPECT_EQ(program.outline(7, 20, outline), 0);
    // Five levels compose, but the scaling to pixels overflows.
    EXPECT_EQ(program.outline(4, 2000, outline), 0x15);
}

// A shape of one anchor and `offsets` offset points (coordinate width 1, anchor indices 0).
std::string manyOffsets(unsigned offsets)
{
    std::string r =
        bytes({0x80, 0x01, static_cast<int>(offsets >> 8), static_cast<int>(offsets & 0xFF), 0, 0});
    for (unsigned i = 0; i < offsets; ++i)
    {
        r += bytes({static_cast<int>(i % 7), static_cast<int>(i % 5)});
    }
    r += '\0';
    r += std::string(offsets, '\x01');
    r += std::string(offsets, '\0');
    return r;
}

TEST_F(GlyphProgramFontTest, ShapesAndOutlinesStayWithinTheirCounts)
{
    GlyphProgramFontDescription desc;
    desc.longLocations = true;
    // 1: 65,535 offsets; 2: the same with an insert; 3 and 4: outlines of 32,767 and 32,768 points.
    desc.programs = {"", manyOffsets(65535), bytes({0x01, 0x01, 0x80, 0x00, 0x01, 0xC1, 0x00, 0x00}),
                     manyOffsets(32767), manyOffsets(32768)};
    ProgramFace program(desc);
    ASSERT_EQ(program.initError, 0);
    FTF_ShapeList shapes;
    EXPECT_EQ(program.decode(1, shapes), 0);
    EXPECT_EQ(shapes.at(0).offsetCount, 65535u);
    shapes.clear();
    EXPECT_EQ(program.decode(2, shapes), 0x15);
    Outline outline;
    EXPECT_EQ(program.outline(3, 10, outline), 0);
    EXPECT_EQ(outline.points.size(), 32767u);
    EXPECT_EQ(program.outline(4, 10, outline), 0x15);
}

TEST_F(GlyphProgramFontTest, EditsChangeTheBorrowedShapes)
{
    // Glyph 1: the square; glyph 2: a reference to it and a second shape (anchor (0, 0), two offsets),
    // so glyph 3's edits can pick shape 0 or 1 of what glyph 2 produced.
    const std::string twoShapes =
        bytes({0x41, 0x01, 0x00}) + test::shapeRecord({{0, 0, 1}}, {{1, 1, 1}, {3, 3, 0}}, false);
    struct Case
    {
        const char* name;
        std::string edits; // after the reference's mask byte 0x80
        unsigned shape;
        std::vector<int64_t> x;
        std::vector<int64_t> y;
        std::vector<uint8_t> tags;
        std::vector<uint8_t> anchors;
        bool reverse;
        int64_t m0;
        int64_t m6;
    };
    const std::vector<int64_t> sx = {10, -2, 2, 2, -2};
    const std::vector<int64_t> sy = {10, -2, -2, 2, 2};
    const std::vector<uint8_t> st = {0, 1, 1, 1, 1};
    const std::vector<uint8_t> sa = {0, 0, 0, 0};
    const Case cases[] = {
        {"toggle reverse", bytes({0x00, 0x10}), 0, sx, sy, st, sa, true, 64, 64},
        {"m0 edit composes on the shape", bytes({0x00, 0x40, 0x80}), 0, sx, sy, st, sa, false, -128, 64},
        {"m6 to 0", bytes({0x00, 0xC0, 0x00}), 0, sx, sy, st, sa, false, 64, 0},
        {"masked m0 and m6", bytes({0x00, 0xE0, 0x41, 0x20, 0x10}), 0, sx, sy, st, sa, false, 32, 16},
        {"collapse the first offset onto the next",
         bytes({0x00, 0x01, 0x01}),
         0,
         {10, 2, 2, 2, -2},
         {10, -2, -2, 2, 2},
         st,
         sa,
         false,
         64,
         64},
        {"collapse a later offset onto the previous",
         bytes({0x00, 0x01, 0x03}),
         0,
         {10, -2, 2, 2, -2},
         {10, -2, -2, -2, 2},
         st,
         sa,
         false,
         64,
         64},
        {"collapse an anchor: nothing", bytes({0x00, 0x01, 0x00}), 0, sx, sy, st, sa, false, 64, 64},
        {"set tag", bytes({0x00, 0x02, 0x50, 0x42}), 0, sx, sy, {1, 1, 0, 1, 1}, sa, false, 64, 64},
        {"move x and y, x only, y only, both",
         bytes({0x00, 0x04, 0x81, 3, 4, 0x92, 5, 0xA3, 6, 0xB4, 7}),
         0,
         {10, 1, 7, 2, 5},
         {10, 2, -2, 8, 9},
         st,
         sa,
         false,
         64,
         64},
        {"insert after an offset",
         bytes({0x00, 0x01, 0xD2, 7, 8}),
         0,
         {10, -2, 2, 7, 2, -2},
         {10, -2, -2, 8, 2, 2},
         {0, 1, 1, 1, 1, 1},
         {0, 0, 0, 0, 0},
         false,
         64,
         64},
        {"edits past the shapes are skipped", bytes({0x05, 0x10}), 0, sx, sy, st, sa, false, 64, 64},
        {"two-byte shape index",
         bytes({0x41, 0x00, 0x10}),
         1,
         {0, 1, 3},
         {0, 1, 3},
         {1, 1, 0},
         {0, 0},
         true,
         64,
         64},
        {"two entries",
         bytes({0x80, 0x10, 0x01, 0x10}),
         1,
         {0, 1, 3},
         {0, 1, 3},
         {1, 1, 0},
         {0, 0},
         true,
         64,
         64},
        {"insert after the last offset takes the first's anchor",
         bytes({0x01, 0x01, 0xC2, 9, 9}),
         1,
         {0, 1, 3, 9},
         {0, 1, 3, 9},
         {1, 1, 0, 0},
         {0, 0, 0},
         false,
         64,
         64},
        {"two-byte point index",
         bytes({0x01, 0x09, 0x82, 0x00, 5, 5}),
         1,
         {0, 1, 8},
         {0, 1, 8},
         {1, 1, 0},
         {0, 0},
         false,
         64,
         64},
    };
    for (const Case& c : cases)
    {
        GlyphProgramFontDescription desc;
        desc.programs = {"", kSquareProgram, twoShapes, bytes({0x01, 0x02, 0x80}) + c.edits};
        ProgramFace program(desc);
        ASSERT_EQ(program.initError, 0) << c.name;
        FTF_ShapeList shapes;
        ASSERT_EQ(program.decode(3, shapes), 0) << c.name;
        ASSERT_EQ(shapes.size(), 2u) << c.name;
        const FTF_Shape& s = shapes[c.shape];
        EXPECT_EQ(s.x, c.x) << c.name;
        EXPECT_EQ(s.y, c.y) << c.name;
        EXPECT_EQ(s.tags, c.tags) << c.name;
        EXPECT_EQ(s.anchorIndices, c.anchors) << c.name;
        EXPECT_EQ(s.offsetCount, s.x.size() - s.anchorCount) << c.name;
        EXPECT_EQ(s.reverse, c.reverse) << c.name;
        EXPECT_EQ(s.m[0], c.m0) << c.name;
        EXPECT_EQ(s.m[6], c.m6) << c.name;
    }
}

TEST_F(GlyphProgramFontTest, HiddenAndReversedShapesInTheOutline)
{
    // 2: the square again with its reverse flag toggled; 3: with m6 set to 0.
    GlyphProgramFontDescription desc =
        fontOf({"", kSquareProgram, bytes({0x01, 0x01, 0x80, 0x00, 0x10}),
                bytes({0x41, 0x01, 0x80, 0x00, 0xC0, 0x00, 0x01, 0x01, 0x00})});
    ProgramFace program(desc);
    Outline forward;
    Outline reversed;
    Outline hidden;
    ASSERT_EQ(program.outline(1, 20, forward), 0);
    ASSERT_EQ(program.outline(2, 20, reversed), 0);
    ASSERT_EQ(program.outline(3, 20, hidden), 0);
    ASSERT_EQ(reversed.points.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(reversed.points[i].x, forward.points[3 - i].x);
        EXPECT_EQ(reversed.points[i].y, forward.points[3 - i].y);
    }
    EXPECT_EQ(reversed.contourEnds, std::vector<short>({3}));
    // Only the second, unedited square is left.
    EXPECT_EQ(hidden.points.size(), 4u);
}

TEST_F(GlyphProgramFontTest, FittingPointsToThePixelGrid)
{
    struct Case
    {
        int64_t x, y;
        unsigned tag;
        bool primary;
        unsigned u, v;
        int64_t fx, fy;
    };
    const Case cases[] = {
        {70, 70, 0, false, 0x80, 0x80, 96, 96},     // mode 2: every point to the pixel centre
        {70, 70, 0, true, 0x40, 0x40, 96, 96},      // mode 1: primary points to the centre
        {70, 70, 3, false, 0x40, 0x40, 70, 70},     // ...offsets stay
        {100, 100, 1, false, 0x30, 0x06, 128, 100}, // snap where tag bit 0 (x) is set
        {100, 100, 2, false, 0x30, 0x06, 100, 128}, // and tag bit 1 (y)
        {90, 90, 3, false, 0x30, 0x06, 64, 64},     // snapping rounds to the nearest pixel
        {90, 90, 3, false, 0x28, 0x05, 96, 96},     // mode 1 with the enable bit centres
        {90, 90, 3, false, 0x10, 0x02, 90, 90},     // without the enable bit nothing
        {-10, -70, 3, true, 0x30, 0x06, 0, -64},
    };
    for (const Case& c : cases)
    {
        int64_t x = c.x;
        int64_t y = c.y;
        ftf_fit_point(x, y, c.tag, c.primary, c.u, c.v);
        EXPECT_EQ(x, c.fx) << std::hex << c.u << " " << c.v << " tag " << c.tag;
        EXPECT_EQ(y, c.fy) << std::hex << c.u << " " << c.v << " tag " << c.tag;
    }

    // Two squares, the first anchor fitting in x (tag 1), the second not (tag 0).
    const std::string fitted = bytes({0xC0, 0x01, 0x00, 0x04, 0x0B, 0x0B, 0xFD, 0xFD, 0x03, 0xFD, 0x03, 0x03,
                                      0xFD, 0x03, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}) +
                               bytes({0x80, 0x01, 0x00, 0x04, 0x0B, 0x0B, 0xFD, 0xFD, 0x03, 0xFD, 0x03, 0x03,
                                      0xFD, 0x03, 0x00, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00});
    GlyphProgramFontDescription desc = fontOf({"", fitted});
    desc.firstFittingSize = 9;
    desc.lastFittingSize = 10;
    desc.fitting = bytes({0x80, 0x30});
    ProgramFace program(desc);
    Outline plain;
    desc.fitting = bytes({0x00, 0x00});
    ProgramFace unfitted(desc);
    ASSERT_EQ(unfitted.outline(1, 10, plain), 0);
    // Size 9 (and any below, clamped) uses 0x80: anchor and offsets on pixel centres, so every point
    // of both squares lands on a whole pixel.
    for (FT_UInt ppem : {9u, 5u})
    {
        Outline outline;
        ASSERT_EQ(program.outline(1, ppem, outline), 0);
        for (const FT_Vector& p : outline.points)
        {
            EXPECT_EQ(p.x & 63, 0) << ppem;
        }
    }
    // Size 10 (and above) uses 0x30: only the first square, whose anchor has tag bit 0, is snapped.
    Outline outline;
    ASSERT_EQ(program.outline(1, 14, outline), 0);
    Outline plain14;
    ASSERT_EQ(unfitted.outline(1, 14, plain14), 0);
    ASSERT_EQ(outline.points.size(), 8u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(outline.points[i].x & 63, 0) << i;
        EXPECT_EQ(outline.points[4 + i].x, plain14.points[4 + i].x) << i;
        EXPECT_EQ(outline.points[4 + i].y, plain14.points[4 + i].y) << i;
    }
    // The no-scale flag skips fitting and measures in em / 64 units.
    Outline unscaled;
    ASSERT_EQ(program.outline(1, 14, unscaled, FT_LOAD_NO_SCALE), 0);
    EXPECT_EQ(unscaled.points[4].x, (64 * 16 * 11 >> 6) + (64 * 16 * -3 >> 6));
}

TEST_F(GlyphProgramFontTest, FlaggedGlyphsOverrideTheFittingAtSmallSizes)
{
    // The square with an anchor that fits both ways, and a fitting table that fits nothing.
    std::string square = kSquareProgram;
    square[14] = 0x03;
    GlyphProgramFontDescription desc = fontOf({"", square, square});
    desc.fitting = bytes({0x00});
    // Glyph 1: bit 7, t = 12 (y to pixel centres up to 12 pixels); glyph 2: bit 6, t = 12 (x).
    desc.firstFlagged = 1;
    desc.flags = bytes({0x80 | 12, 0x40 | 12});
    ProgramFace program(desc);
    GlyphProgramFontDescription plainDesc = desc;
    plainDesc.flags.clear();
    ProgramFace plain(plainDesc);
    for (FT_UInt ppem : {10u, 12u, 13u})
    {
        const bool small = ppem <= 12;
        for (FT_UInt glyph : {1u, 2u})
        {
            Outline fitted;
            Outline unfitted;
            ASSERT_EQ(program.outline(glyph, ppem, fitted), 0);
            ASSERT_EQ(plain.outline(glyph, ppem, unfitted), 0);
            ASSERT_EQ(fitted.points.size(), 4u);
            for (size_t i = 0; i < 4; ++i)
            {
                const FT_Vector& p = fitted.points[i];
                const FT_Vector& q = unfitted.points[i];
                // Anchor and offset both centred: their sum is a whole pixel.
                if (small && glyph == 1)
                {
                    EXPECT_EQ(p.y & 63, 0) << ppem;
                    EXPECT_EQ(p.x, q.x) << ppem;
                }
                else if (small && glyph == 2)
                {
                    EXPECT_EQ(p.x & 63, 0) << ppem;
                    EXPECT_EQ(p.y, q.y) << ppem;
                }
                else
                {
                    EXPECT_EQ(p.x, q.x) << ppem;
                    EXPECT_EQ(p.y, q.y) << ppem;
                    EXPECT_NE(p.x & 63, 0) << ppem;
                }
            }
        }
    }
}

TEST_F(GlyphProgramFontTest, TheFreeTypeFontDrawsAndStrokesProgramGlyphs)
{
    test::writeFile(dir / "blocks.ttf", test::glyphProgramFont(test::blockLetterFont()));
    FontFreeType* font = FontFreeType::create(dir / "blocks.ttf", 32, GlyphCollection::DYNAMIC, nullptr);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(ftf_face_data(font->getFontRef()), nullptr);
    // FreeType alone gives the empty glyph with its advance.
    ASSERT_EQ(FT_Load_Char(font->getFontRef(), 'I', FT_LOAD_NO_BITMAP), 0);
    EXPECT_EQ(font->getFontRef()->glyph->outline.n_points, 0);

    long width = 0;
    long height = 0;
    Rect rect;
    int advance = 0;
    const unsigned char* bitmap = font->getGlyphBitmap('I', width, height, rect, advance);
    ASSERT_NE(bitmap, nullptr);
    // "I" is a stem 8 grid units wide from 10 to 52 (the baseline) at 32 pixels an em of 64 units.
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 21);
    EXPECT_EQ(rect.origin.x, 4);
    EXPECT_EQ(rect.origin.y, -21);
    EXPECT_EQ(advance, 12);
    for (long i = 0; i < width * height; ++i)
    {
        EXPECT_EQ(bitmap[i], 255) << i;
    }
    // A space has an advance and no pixels.
    EXPECT_EQ(font->getGlyphBitmap(' ', width, height, rect, advance), nullptr);
    EXPECT_EQ(advance, 12);
    EXPECT_EQ(width, 0);

    FontFreeType* outlined =
        FontFreeType::create(dir / "blocks.ttf", 32, GlyphCollection::DYNAMIC, nullptr, false, 1);
    ASSERT_NE(outlined, nullptr);
    ASSERT_NE(outlined->getGlyphBitmap('I', width, height, rect, advance), nullptr);
    // The ring adds about the stroke radius on every side.
    EXPECT_GE(width, 4 + 2);
    EXPECT_GE(height, 21 + 2);
}
class GlyphProgramLabelGoldenTest : public test::TextGoldenGLTest<256, 128>
{
protected:
    test::TempDirectory dir;
};

TEST_F(GlyphProgramLabelGoldenTest, BlockLetterLabels)
{
    const std::string path = dir / "blocks.ttf";
    test::writeFile(path, test::glyphProgramFont(test::blockLetterFont()));
    auto add = [&](const std::string& text, float x, float y, float size)
    {
        auto* label = new Label();
        label->autorelease();
        label->setTTFConfig(TTFConfig(path, size));
        label->setString(text);
        label->setAnchorPoint(Vec2(0, 0.5f));
        label->setPosition(Vec2(x, y));
        scene->addChild(label);
        return label;
    };
    add("KITE", 8, 102, 36);
    add("TALL OAK", 8, 62, 20)->setTextColor(Color4B(255, 200, 80, 255));
    add("LOOK", 8, 24, 26)->enableOutline(Color4B(220, 40, 40, 255), 2);
    add("A", 200, 90, 48);
    driver().step(2);
    EXPECT_TRUE(frameMatchesGolden("text_glyph_program_labels", test::GoldenTolerance::text()));
}
} // namespace
} // namespace kite
