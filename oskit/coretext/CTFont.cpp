// Font lookup through fontconfig, faces and glyphs through FreeType (its TrueType interpreter pinned so
// glyph bitmaps do not change with the library's release), and a glyph bitmap cache per face.
#include "oskit/coretext/CTFont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_GLYPH_H
#include FT_STROKER_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace oskit
{
// One opened face, shared by every size of it; FreeType's size is switched as glyphs are asked for.
class CTFontFile
{
public:
    // Takes over the face, which the destructor closes.
    CTFontFile(FT_Face face, std::string postScript, std::string family)
        : face(face), postScriptName(std::move(postScript)), familyName(std::move(family))
    {
    }
    ~CTFontFile()
    {
        // The stroker is made only when a stroked glyph is first asked for, so it may still be
        // null.
        if (stroker != nullptr)
        {
            FT_Stroker_Done(stroker);
        }
        FT_Done_Face(face);
    }

    // Must run before a glyph is loaded for rendering, because fonts of other sizes share this
    // face and may have left theirs set. Sizes are in 1/64 pixel: 12.5 becomes 800. At 72 dpi a
    // point equals a pixel, so the value passes unchanged.
    void setPixelSize(double pixelSize)
    {
        const FT_F26Dot6 size = static_cast<FT_F26Dot6>(std::lround(pixelSize * 64));
        if (size != currentSize)
        {
            FT_Set_Char_Size(face, 0, size, 72, 72);
            currentSize = size;
        }
    }

    FT_Face face;
    std::string postScriptName;
    std::string familyName;
    // Matches no real size, so the first call to setPixelSize() sets the face.
    FT_F26Dot6 currentSize = -1;
    FT_Stroker stroker = nullptr;
    // Glyph numbers, advances and kernings do not depend on size, the last two being kept in font
    // units, so one entry serves every CTFont on this face.
    std::unordered_map<char32_t, unsigned> glyphs;
    std::unordered_map<unsigned, FT_Fixed> advances;
    // Keyed by glyph, size and stroke radius, both in 1/64 pixel. Callers get bare pointers to the
    // bitmaps, which stay valid as the map grows and last as long as this object.
    std::map<std::tuple<unsigned, long, long>, std::unique_ptr<CTGlyphBitmap>> bitmaps;
    // Keyed by glyph, size in 1/64 pixel and horizontal offset in quarter pixels.
    std::map<std::tuple<unsigned, long, long>, std::unique_ptr<CTGlyphBitmap>> positionedBitmaps;
    std::map<std::pair<unsigned, unsigned>, FT_Pos> kernings;
};

namespace
{
FT_Library library()
{
    // Made once, on first use; a failure is remembered as null, which openFile() checks for.
    static FT_Library lib = []
    {
        FT_Library made = nullptr;
        if (FT_Init_FreeType(&made) != 0)
        {
            return static_cast<FT_Library>(nullptr);
        }
        FT_UInt interpreter = TT_INTERPRETER_VERSION_35;
        FT_Property_Set(made, "truetype", "interpreter-version", &interpreter);
        return made;
    }();
    return lib;
}

std::string patternString(FcPattern* pattern, const char* object)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) == FcResultMatch && value != nullptr)
    {
        // Copied into a string, since the value belongs to the pattern and goes when the pattern
        // is destroyed.
        return reinterpret_cast<const char*>(value);
    }
    return {};
}

// The installed font whose `object` is exactly `name`; among several (a family), the one nearest to
// regular upright.
bool findFont(const char* object, const std::string& name, std::string& file, int& index)
{
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, object, reinterpret_cast<const FcChar8*>(name.c_str()));
    // Listed fonts carry only the properties named here, so `object` has to be among them for the
    // exact comparison below.
    FcObjectSet* objects =
        FcObjectSetBuild(FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, object, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    bool found = false;
    int bestScore = 0;
    for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i)
    {
        FcPattern* font = fonts->fonts[i];
        // fontconfig compares families loosely (case and blanks); the name must be the font's own.
        bool exact = false;
        FcChar8* value = nullptr;
        // A font may hold several values for one property, such as family names in different
        // languages; a match with one is enough.
        for (int n = 0; FcPatternGetString(font, object, n, &value) == FcResultMatch; ++n)
        {
            exact = exact || name == reinterpret_cast<const char*>(value);
        }
        if (!exact)
        {
            continue;
        }
        // These values stand when a font does not state the property, so it counts as regular,
        // upright and of normal width.
        int weight = FC_WEIGHT_REGULAR;
        int slant = FC_SLANT_ROMAN;
        int width = FC_WIDTH_NORMAL;
        FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(font, FC_SLANT, 0, &slant);
        FcPatternGetInteger(font, FC_WIDTH, 0, &width);
        // Distance from regular upright, lower being better: a regular face scores 0, a regular
        // italic 100 and an upright bold 120. On a tie the font listed first stays.
        const int score = std::abs(weight - FC_WEIGHT_REGULAR) + std::abs(slant) + std::abs(width - 100);
        if (!found || score < bestScore)
        {
            found = true;
            bestScore = score;
            file = patternString(font, FC_FILE);
            index = 0;
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
        }
    }
    if (fonts != nullptr)
    {
        FcFontSetDestroy(fonts);
    }
    return found && !file.empty();
}

// Looks in two caches: byName spares a repeated name the fontconfig search, and byFile makes
// different names of one face share a single CTFontFile with its glyph caches. byFile holds the
// strong reference, so an opened face stays open after its last CTFont is gone. Failed names are
// not remembered and are searched again.
std::shared_ptr<CTFontFile> openFile(const std::string& name)
{
    static std::unordered_map<std::string, std::weak_ptr<CTFontFile>> byName;
    if (auto it = byName.find(name); it != byName.end())
    {
        if (auto open = it->second.lock())
        {
            return open;
        }
    }
    static std::map<std::pair<std::string, int>, std::shared_ptr<CTFontFile>> byFile;
    if (!FcInit() || library() == nullptr)
    {
        return nullptr;
    }
    std::string file;
    int index = 0;
    // The most specific kind of name is tried first; a family name, which can match many fonts,
    // comes last.
    if (!findFont(FC_POSTSCRIPT_NAME, name, file, index) && !findFont(FC_FULLNAME, name, file, index) &&
        !findFont(FC_FAMILY, name, file, index))
    {
        return nullptr;
    }
    // Creates an empty entry for a new file. If opening fails the entry stays empty, and the next
    // request tries again.
    auto& shared = byFile[{file, index}];
    if (!shared)
    {
        FT_Face face = nullptr;
        if (FT_New_Face(library(), file.c_str(), index, &face) != 0)
        {
            return nullptr;
        }
        // FreeType returns null for a face without a PostScript name; the name is then left empty.
        const char* postScript = FT_Get_Postscript_Name(face);
        shared = std::make_shared<CTFontFile>(face, postScript != nullptr ? postScript : "",
                                              face->family_name != nullptr ? face->family_name : "");
    }
    byName[name] = shared;
    return shared;
}
} // namespace

// A size of zero or less is replaced by kDefaultSize.
CTFont::CTFont(std::shared_ptr<CTFontFile> file, double size)
    : _file(std::move(file)), _size(size > 0 ? size : kDefaultSize)
{
}

std::shared_ptr<CTFont> CTFont::createWithName(const std::string& name, double size)
{
    if (name.empty())
    {
        return nullptr;
    }
    std::shared_ptr<CTFontFile> file = openFile(name);
    return file ? std::make_shared<CTFont>(std::move(file), size) : nullptr;
}

std::shared_ptr<CTFont> CTFont::systemFont(double size)
{
    return createWithName(systemFontFamily(), size);
}

std::shared_ptr<CTFont> CTFont::copyWithSize(double size) const
{
    // Both fonts share the file, so glyphs cached through one serve the other.
    return std::make_shared<CTFont>(_file, size);
}

const std::string& CTFont::postScriptName() const
{
    return _file->postScriptName;
}

const std::string& CTFont::familyName() const
{
    return _file->familyName;
}

double CTFont::ascent() const
{
    // Scales font units to the font's size: 1900 units of a 2048-unit em at size 16 give about
    // 14.84.
    return _file->face->ascender * _size / _file->face->units_per_EM;
}

double CTFont::descent() const
{
    // FreeType counts the descender as negative below the baseline; the sign is turned so that the
    // result is normally positive.
    return -_file->face->descender * _size / _file->face->units_per_EM;
}

double CTFont::leading() const
{
    const FT_Face face = _file->face;
    // The line gap is what the line height has beyond ascender and descender. A height of 2500
    // with 1900 and -500 leaves 100 units, about 0.78 at size 16 and 2048 units per em; a smaller
    // height gives 0 rather than a negative gap.
    return std::max(0, face->height - (face->ascender - face->descender)) * _size / face->units_per_EM;
}

unsigned CTFont::glyphForCharacter(char32_t character) const
{
    auto [it, added] = _file->glyphs.try_emplace(character, 0);
    if (added)
    {
        // Characters the font lacks give glyph 0, which is cached like any other answer.
        it->second = FT_Get_Char_Index(_file->face, character);
    }
    return it->second;
}

double CTFont::advance(unsigned glyph) const
{
    auto [it, added] = _file->advances.try_emplace(glyph, 0);
    if (added)
    {
        FT_Fixed units = 0;
        // Unscaled advances are free of hinting and grow in proportion to size: 1024 units of 2048
        // at size 16 give 8. If the call fails, units stays 0 and the glyph takes no width.
        FT_Get_Advance(_file->face, glyph, FT_LOAD_NO_SCALE, &units);
        it->second = units;
    }
    return static_cast<double>(it->second) * _size / _file->face->units_per_EM;
}

const CTGlyphBitmap* CTFont::glyphBitmap(unsigned glyph, double pixelSize, double strokeRadius) const
{
    const long sizeKey = std::lround(pixelSize * 64);
    // A radius that rounds to 0 in 1/64 pixel, such as 0.005, is treated as a plain fill.
    const long strokeKey = strokeRadius > 0 ? std::lround(strokeRadius * 64) : 0;
    // The slot is filled only at the end, so a glyph that fails to load or render leaves it empty
    // and is tried again on the next call.
    auto& slot = _file->bitmaps[{glyph, sizeKey, strokeKey}];
    if (slot)
    {
        return slot.get();
    }
    CTFontFile& file = *_file;
    file.setPixelSize(pixelSize);
    // Embedded bitmaps are ignored so that the glyph comes from its outline, which the stroker
    // needs.
    if (FT_Load_Glyph(file.face, glyph, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0)
    {
        return nullptr;
    }
    auto bitmap = std::make_unique<CTGlyphBitmap>();
    // Copies the rows tightly packed, dropping FreeType's padding: with a width of 5 and a pitch
    // of 8, 5 bytes of each row are kept. The copy is needed because the source belongs to the
    // face or to a glyph freed below.
    auto copy = [&](const FT_Bitmap& source, int left, int top)
    {
        bitmap->left = left;
        bitmap->top = top;
        bitmap->width = static_cast<int>(source.width);
        bitmap->rows = static_cast<int>(source.rows);
        bitmap->coverage.resize(static_cast<size_t>(bitmap->width) * bitmap->rows);
        for (int row = 0; row < bitmap->rows; ++row)
        {
            std::memcpy(bitmap->coverage.data() + static_cast<size_t>(row) * bitmap->width,
                        source.buffer + static_cast<long>(row) * source.pitch, bitmap->width);
        }
    };
    if (strokeKey == 0)
    {
        if (FT_Render_Glyph(file.face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        {
            return nullptr;
        }
        copy(file.face->glyph->bitmap, file.face->glyph->bitmap_left, file.face->glyph->bitmap_top);
    }
    else
    {
        if (file.stroker == nullptr && FT_Stroker_New(library(), &file.stroker) != 0)
        {
            return nullptr;
        }
        FT_Stroker_Set(file.stroker, strokeKey, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
        FT_Glyph outline = nullptr;
        // Takes a copy of the loaded glyph, which must be released with FT_Done_Glyph on every
        // path from here.
        if (FT_Get_Glyph(file.face->glyph, &outline) != 0)
        {
            return nullptr;
        }
        // The final 1 makes FreeType free the old glyph and put the stroked one in its place. On
        // failure the old one is still held, hence the release before returning.
        if (outline->format == FT_GLYPH_FORMAT_OUTLINE && FT_Glyph_Stroke(&outline, file.stroker, 1) != 0)
        {
            FT_Done_Glyph(outline);
            return nullptr;
        }
        if (FT_Glyph_To_Bitmap(&outline, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0)
        {
            FT_Done_Glyph(outline);
            return nullptr;
        }
        // The cast holds because the successful conversion above left a bitmap glyph in `outline`.
        const auto* rendered = reinterpret_cast<FT_BitmapGlyph>(outline);
        copy(rendered->bitmap, rendered->left, rendered->top);
        FT_Done_Glyph(outline);
    }
    slot = std::move(bitmap);
    return slot.get();
}

const CTGlyphBitmap* CTFont::positionedGlyphBitmap(unsigned glyph, double pixelSize, double subpixelX) const
{
    const long sizeKey = std::lround(pixelSize * 64);
    // Rounds the offset to a quarter pixel, so each glyph and size has at most four bitmaps. 0.3
    // gives phase 1; 0.9 would round to 4 and is held at 3, since a whole pixel is not a phase.
    const long phase = std::clamp(std::lround(subpixelX * 4), 0L, 3L);
    auto& slot = _file->positionedBitmaps[{glyph, sizeKey, phase}];
    if (slot)
    {
        return slot.get();
    }
    CTFontFile& file = *_file;
    file.setPixelSize(pixelSize);
    // Light hinting adjusts the outline vertically only, so it does not undo the horizontal shift
    // applied next.
    if (FT_Load_Glyph(file.face, glyph, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) != 0)
    {
        return nullptr;
    }
    FT_GlyphSlot loaded = file.face->glyph;
    if (loaded->format == FT_GLYPH_FORMAT_OUTLINE)
    {
        // Outline units are 1/64 pixel, so one phase is 16 of them; the shift must come before
        // rendering to change the coverage.
        FT_Outline_Translate(&loaded->outline, phase * 16, 0);
    }
    if (FT_Render_Glyph(loaded, FT_RENDER_MODE_NORMAL) != 0)
    {
        return nullptr;
    }
    auto bitmap = std::make_unique<CTGlyphBitmap>();
    bitmap->left = loaded->bitmap_left;
    bitmap->top = loaded->bitmap_top;
    bitmap->width = static_cast<int>(loaded->bitmap.width);
    bitmap->rows = static_cast<int>(loaded->bitmap.rows);
    // Packed like the copy in glyphBitmap(), since the next glyph loaded on this face reuses the
    // slot's buffer.
    bitmap->coverage.resize(static_cast<size_t>(bitmap->width) * bitmap->rows);
    for (int row = 0; row < bitmap->rows; ++row)
    {
        std::memcpy(bitmap->coverage.data() + static_cast<size_t>(row) * bitmap->width,
                    loaded->bitmap.buffer + static_cast<long>(row) * loaded->bitmap.pitch, bitmap->width);
    }
    slot = std::move(bitmap);
    return slot.get();
}

double CTFont::kerning(unsigned left, unsigned right) const
{
    if (!FT_HAS_KERNING(_file->face))
    {
        return 0;
    }
    // A pair whose lookup fails keeps the 0 set here and is not asked for again.
    auto [it, added] = _file->kernings.try_emplace({left, right}, 0);
    if (added)
    {
        FT_Vector delta{0, 0};
        if (FT_Get_Kerning(_file->face, left, right, FT_KERNING_UNSCALED, &delta) == 0)
        {
            it->second = delta.x;
        }
    }
    // Font units to the font's size: -100 units of 2048 at size 16 move the pair about 0.78
    // closer.
    return static_cast<double>(it->second) * _size / _file->face->units_per_EM;
}
} // namespace oskit
