// kite::FontFreeType: faces, glyph bitmaps, outlines, kerning, and the anti-aliased Euclidean distance
// transform behind distance-field text.
#include "kite/scene/text/FontFreeType.h"

#include "kite/director/Director.h"
#include "kite/core/Log.h"
#include "kite/core/base/Data.h"
#include "kite/core/base/Utils.h"
#include "kite/core/files/FileUtils.h"
#include "kite/core/math/MathBase.h"
#include "kite/scene/text/FontAtlas.h"
#include "kite/scene/text/GlyphProgramFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_GLYPH_H
#include FT_MODULE_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>

namespace kite
{
namespace
{
// The bytes of one font file, shared by the fonts opened under the same name. FreeType reads a
// memory face straight from this buffer without copying it, so an entry has to outlive the faces
// made from it; references counts the fonts that still need it.
struct FontData
{
    Data bytes;
    unsigned int references = 0;
};

// Main thread only, like every font.
FT_Library s_library = nullptr;
bool s_freeTypeInitialized = false;
// Raised at each start of the library and not reset by a shutdown. A font notes the value it was
// made under, so its destructor can tell whether its handles belong to the library now running.
unsigned int s_libraryGeneration = 0;
std::unordered_map<std::string, FontData>& fontDataCache()
{
    static auto* cache = new std::unordered_map<std::string, FontData>();
    return *cache;
}

// Render without the auto-hinter; distance fields are made from unhinted outlines.
constexpr FT_Int32 kGlyphLoadFlags = FT_LOAD_RENDER | FT_LOAD_NO_AUTOHINT;
constexpr FT_Int32 kDistanceFieldLoadFlags = kGlyphLoadFlags | FT_LOAD_NO_HINTING;

// Larger glyph images than this are refused: no atlas page could take them.
constexpr long kMaxGlyphPixels = 4096L * 4096L;

// Centre of the distance map's value range, and how much a pixel of distance moves a value.
constexpr double kDistanceMapCentre = 128.0;
constexpr double kDistanceMapScale = 16.0;

// The anti-aliased Euclidean distance transform (EDTAA3) of Gustavson and Strand: distances to the
// edge of an anti-aliased shape, with the sub-pixel edge position estimated from the coverage and
// the local gradient.
constexpr double kSqrt2 = 1.4142136;
constexpr double kFar = 1000000.0;

// Normalised gradient at the edge pixels of a coverage image (0 elsewhere).
void computeDistanceGradient(const double* img, int w, int h, double* gx, double* gy)
{
    for (int i = 1; i < h - 1; ++i)
    {
        for (int j = 1; j < w - 1; ++j)
        {
            const int k = i * w + j;
            if (img[k] > 0.0 && img[k] < 1.0)
            {
                // Weighted differences of the neighbours, positive where coverage grows to the
                // right (gx) or down the rows (gy). With 0 in the left column, 1 in the right one
                // and equal values above and below the pixel, the result is (3.414, 0), normalised
                // to (1, 0).
                gx[k] = -img[k - w - 1] - kSqrt2 * img[k - 1] - img[k + w - 1] + img[k - w + 1] +
                        kSqrt2 * img[k + 1] + img[k + w + 1];
                gy[k] = -img[k - w - 1] - kSqrt2 * img[k - w] - img[k - w + 1] + img[k + w - 1] +
                        kSqrt2 * img[k + w] + img[k + w + 1];
                double length = gx[k] * gx[k] + gy[k] * gy[k];
                if (length > 0.0)
                {
                    length = std::sqrt(length);
                    gx[k] /= length;
                    gy[k] /= length;
                }
            }
        }
    }
}

// Distance from a pixel's centre to the edge through it, from its coverage and edge direction.
double edgeDistance(double gx, double gy, double a)
{
    // The result is positive when the centre lies outside the shape and negative inside. For an
    // edge along an axis, or one of unknown direction, it is linear in the coverage: 0.25 gives
    // 0.25, and 0.75 gives -0.25.
    if (gx == 0.0 || gy == 0.0)
    {
        return 0.5 - a;
    }
    const double length = std::sqrt(gx * gx + gy * gy);
    if (length > 0.0)
    {
        gx /= length;
        gy /= length;
    }
    gx = std::fabs(gx);
    gy = std::fabs(gy);
    if (gx < gy)
    {
        std::swap(gx, gy);
    }
    // a1 is the area of the corner triangle cut off when the edge just reaches a pixel corner;
    // there the formula changes from a triangle to a linear strip. For gx 0.8 and gy 0.6 it is
    // 0.375: coverage 0.5 falls in the middle case and gives 0, while 0.1 falls in the first and
    // gives about 0.39.
    const double a1 = 0.5 * gy / gx;
    if (a < a1)
    {
        return 0.5 * (gx + gy) - std::sqrt(2.0 * gx * gy * a);
    }
    if (a < 1.0 - a1)
    {
        return (0.5 - a) * gx;
    }
    return -0.5 * (gx + gy) + std::sqrt(2.0 * gx * gy * (1.0 - a));
}

struct DistanceImage
{
    const double* img;
    const double* gx;
    const double* gy;
    int w;
};

// Distance from a pixel to the edge pixel that its neighbour c points at, (xi, yi) away.
double distanceAA3(const DistanceImage& image, int c, int xc, int yc, int xi, int yi)
{
    // Steps back from c by its stored offset to reach the edge pixel. With w 10, c 35 (column 5,
    // row 3) and offset (2, 1) this is 35 - 2 - 10 = 23, column 3 of row 2.
    const int closest = c - xc - yc * image.w;
    double a = image.img[closest];
    const double gx = image.gx[closest];
    const double gy = image.gy[closest];
    a = std::clamp(a, 0.0, 1.0);
    if (a == 0.0)
    {
        return kFar;
    }
    const double dx = xi;
    const double dy = yi;
    const double di = std::sqrt(dx * dx + dy * dy);
    // Away from the edge pixel the direction of travel is used as the edge direction instead of
    // the local gradient. Three pixels to the right of a pixel with coverage 0.25 the distance is
    // 3 + 0.25.
    const double df = di == 0.0 ? edgeDistance(gx, gy, a) : edgeDistance(dx, dy, a);
    return di + df;
}

// Fills dist with distances to the shape's edge by sweeping the image until nothing improves;
// distx and disty hold the offset from each pixel's nearest known edge pixel. Pixels more than
// half covered can end below 0, which makeDistanceMap cuts off. The image needs at least two
// columns, as the row ends are handled apart from the middle.
void edtaa3(const double* img, const double* gx, const double* gy, int w, int h, short* distx, short* disty,
            double* dist)
{
    const DistanceImage image{img, gx, gy, w};
    const int offsetU = -w;
    const int offsetUR = -w + 1;
    const int offsetR = 1;
    const int offsetRD = w + 1;
    const int offsetD = w;
    const int offsetDL = w - 1;
    const int offsetL = -1;
    const int offsetLU = -w - 1;
    // An improvement must exceed this, so rounding noise cannot keep the loop running.
    const double epsilon = 1e-3;

    for (int i = 0; i < w * h; ++i)
    {
        // Starting state: each pixel points at itself, the background is unreached, partly covered
        // pixels get their sub-pixel distance and full ones 0.
        distx[i] = 0;
        disty[i] = 0;
        if (img[i] <= 0.0)
        {
            dist[i] = kFar;
        }
        else if (img[i] < 1.0)
        {
            dist[i] = edgeDistance(gx[i], gy[i], img[i]);
        }
        else
        {
            dist[i] = 0.0;
        }
    }

    bool changed = false;
    double olddist = 0.0;
    // Tries the neighbour at offset `off`, whose closest edge lies (dx, dy) further from pixel i.
    auto tryNeighbour = [&](int i, int off, int dx, int dy)
    {
        // Relies on olddist, which the caller must set to dist[i] first; each win lowers it, so
        // the next neighbour has to beat the best found so far. The caller must also leave out
        // neighbours beyond the image border, since c is not checked.
        const int c = i + off;
        const int cdistx = distx[c];
        const int cdisty = disty[c];
        const int newdistx = cdistx + dx;
        const int newdisty = cdisty + dy;
        const double newdist = distanceAA3(image, c, cdistx, cdisty, newdistx, newdisty);
        if (newdist < olddist - epsilon)
        {
            distx[i] = static_cast<short>(newdistx);
            disty[i] = static_cast<short>(newdisty);
            dist[i] = newdist;
            olddist = newdist;
            changed = true;
        }
    };

    // One round carries distances down and then up. Later rounds pick up paths that change
    // direction; since each change lowers a distance by more than epsilon, the rounds come to an
    // end.
    do
    {
        changed = false;
        // Down the rows, except the first: from above and the left, then from the right.
        for (int y = 1; y < h; ++y)
        {
            int i = y * w;
            olddist = dist[i];
            // Pixels at 0 or below are on or in the shape and stay as they are. Column 0 has no
            // neighbour to the left, so just the ones above and above right are tried.
            if (olddist > 0)
            {
                tryNeighbour(i, offsetU, 0, 1);
                tryNeighbour(i, offsetUR, -1, 1);
            }
            ++i;
            for (int x = 1; x < w - 1; ++x, ++i)
            {
                olddist = dist[i];
                if (olddist <= 0)
                {
                    continue;
                }
                tryNeighbour(i, offsetL, 1, 0);
                tryNeighbour(i, offsetLU, 1, 1);
                tryNeighbour(i, offsetU, 0, 1);
                tryNeighbour(i, offsetUR, -1, 1);
            }
            olddist = dist[i];
            if (olddist > 0)
            {
                tryNeighbour(i, offsetL, 1, 0);
                tryNeighbour(i, offsetLU, 1, 1);
                tryNeighbour(i, offsetU, 0, 1);
            }
            // The second pass goes right to left, since the first could not see distances found
            // further right in the same row. It starts at the last column but one, the last having
            // no right neighbour.
            i = y * w + w - 2;
            for (int x = w - 2; x >= 0; --x, --i)
            {
                olddist = dist[i];
                if (olddist <= 0)
                {
                    continue;
                }
                tryNeighbour(i, offsetR, -1, 0);
            }
        }
        // Up the rows, except the last: from below and the right, then from the left.
        for (int y = h - 2; y >= 0; --y)
        {
            int i = y * w + w - 1;
            olddist = dist[i];
            if (olddist > 0)
            {
                tryNeighbour(i, offsetD, 0, -1);
                tryNeighbour(i, offsetDL, 1, -1);
            }
            --i;
            for (int x = w - 2; x > 0; --x, --i)
            {
                olddist = dist[i];
                if (olddist <= 0)
                {
                    continue;
                }
                tryNeighbour(i, offsetR, -1, 0);
                tryNeighbour(i, offsetRD, -1, -1);
                tryNeighbour(i, offsetD, 0, -1);
                tryNeighbour(i, offsetDL, 1, -1);
            }
            olddist = dist[i];
            if (olddist > 0)
            {
                tryNeighbour(i, offsetR, -1, 0);
                tryNeighbour(i, offsetRD, -1, -1);
                tryNeighbour(i, offsetD, 0, -1);
            }
            i = y * w + 1;
            for (int x = 1; x < w; ++x, ++i)
            {
                olddist = dist[i];
                if (olddist <= 0)
                {
                    continue;
                }
                tryNeighbour(i, offsetL, 1, 0);
            }
        }
    } while (changed);
}

// Copies `rows` rows of `rowBytes` bytes to (x, y) of a page of `pixelBytes` bytes a pixel,
// dropping whatever falls outside the page.
void blitIntoPage(unsigned char* page, int pixelBytes, int posX, int posY, const unsigned char* source,
                  long width, long rows)
{
    const long pageSize = FontFreeType::PageSize;
    // Column range of the source that lands on the page: posX -3 starts at column 3, and on a page
    // 100 wide posX 95 with width 10 ends before column 5.
    const long firstColumn = std::max(0L, -static_cast<long>(posX));
    const long lastColumn = std::min(width, pageSize - posX);
    if (lastColumn <= firstColumn)
    {
        return;
    }
    for (long row = std::max(0L, -static_cast<long>(posY)); row < rows && posY + row < pageSize; ++row)
    {
        std::memcpy(page + ((posY + row) * pageSize + posX + firstColumn) * pixelBytes,
                    source + (row * width + firstColumn) * pixelBytes,
                    static_cast<size_t>((lastColumn - firstColumn) * pixelBytes));
    }
}
} // namespace

FT_LibraryRec_* FontFreeType::getFTLibrary()
{
    if (!s_freeTypeInitialized)
    {
        if (FT_Init_FreeType(&s_library) != 0)
        {
            return nullptr;
        }
        // FreeType's default TrueType hinting changed across releases; one interpreter keeps every
        // glyph the same wherever the program runs.
        FT_UInt interpreter = TT_INTERPRETER_VERSION_35;
        FT_Property_Set(s_library, "truetype", "interpreter-version", &interpreter);
        // The glyph-program module goes last, after the defaults. The library never calls it: faces
        // of its format are decoded by this class through the module's entries.
        FT_Add_Module(s_library, &ftf_module_class());
        s_freeTypeInitialized = true;
        ++s_libraryGeneration;
    }
    return s_library;
}

void FontFreeType::shutdownFreeType()
{
    if (s_freeTypeInitialized)
    {
        // Ending the library also destroys the faces still open in it, and these read from the
        // cached bytes, so the cache is cleared afterwards. Fonts alive at this point must not be
        // asked for glyphs again.
        FT_Done_FreeType(s_library);
        s_library = nullptr;
        fontDataCache().clear();
        s_freeTypeInitialized = false;
    }
}

unsigned int FontFreeType::getCachedFontDataReferences(const std::string& fontName)
{
    auto it = fontDataCache().find(fontName);
    return it == fontDataCache().end() ? 0 : it->second.references;
}

FontFreeType* FontFreeType::create(const std::string& fontName, float fontSize, GlyphCollection glyphs,
                                   const char* customGlyphs, bool distanceFieldEnabled, float outline)
{
    auto* font = new (std::nothrow) FontFreeType(distanceFieldEnabled, outline);
    if (!font)
    {
        return nullptr;
    }
    font->_usedGlyphs = glyphs;
    if (glyphs == GlyphCollection::CUSTOM && customGlyphs)
    {
        font->_customGlyphs = customGlyphs;
    }
    if (!font->createFontObject(fontName, fontSize))
    {
        // The destructor gives back the data reference and the face that createFontObject may have
        // taken before it failed.
        delete font;
        return nullptr;
    }
    font->autorelease();
    return font;
}

FontFreeType::FontFreeType(bool distanceFieldEnabled, float outline)
    : _distanceFieldEnabled(distanceFieldEnabled)
{
    if (outline > 0)
    {
        // From points to pixels. The stroker below wants 26.6 fixed point: an outline of 2 at
        // scale 1 becomes 128.
        _outlineSize = outline * Director::getInstance()->getContentScaleFactor();
        FT_Library library = getFTLibrary();
        if (library && FT_Stroker_New(library, &_stroker) == 0)
        {
            _libraryGeneration = s_libraryGeneration;
            FT_Stroker_Set(_stroker, truncateSaturating<FT_Fixed>(_outlineSize * 64.0),
                           FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
        }
        else
        {
            // _outlineSize stays set; getGlyphBitmapWithOutline then returns false and
            // getGlyphBitmap yields no image.
            _stroker = nullptr;
        }
    }
}

FontFreeType::~FontFreeType()
{
    // After a shutdown the old face no longer exists, and a cache entry under the same name may
    // belong to newer fonts. Both are then left untouched.
    const bool ours = s_freeTypeInitialized && _libraryGeneration == s_libraryGeneration;
    if (ours)
    {
        if (_stroker)
        {
            FT_Stroker_Done(_stroker);
        }
        if (_fontRef)
        {
            FT_Done_Face(_fontRef);
        }
    }
    if (_holdsFontData && ours)
    {
        auto it = fontDataCache().find(_fontName);
        if (it != fontDataCache().end() && --it->second.references == 0)
        {
            fontDataCache().erase(it);
        }
    }
}

bool FontFreeType::createFontObject(const std::string& fontName, float fontSize)
{
    _fontName = fontName;
    FT_Library library = getFTLibrary();
    if (!library)
    {
        return false;
    }
    _libraryGeneration = s_libraryGeneration;

    // The reference is taken before the file or the face can fail, and _holdsFontData records it,
    // so the destructor can undo it. The first font under a name reads the file; later ones reuse
    // its bytes. A file that cannot be read loses its entry with the failed font, so a later
    // create reads it anew.
    FontData& entry = fontDataCache()[fontName];
    ++entry.references;
    _holdsFontData = true;
    if (entry.references == 1)
    {
        entry.bytes = FileUtils::getInstance()->getDataFromFile(fontName);
    }
    if (entry.bytes.isNull())
    {
        return false;
    }

    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, entry.bytes.getBytes(), static_cast<FT_Long>(entry.bytes.getSize()), 0,
                           &face) != 0)
    {
        return false;
    }
    // The face goes with the font from here on, whatever fails below.
    _fontRef = face;
    // Glyph-program faces get their record now; a damaged one fails like a face FreeType refuses.
    FT_Parameter locator{FT_MAKE_TAG('l', 'o', 'c', 'a'), reinterpret_cast<FT_Pointer>(&ftf_locate_glyph)};
    if (ftf_face_init(face->stream, face, 0, 1, &locator) != 0)
    {
        return false;
    }

    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0)
    {
        // Without a Unicode map, for instance in a symbol font, the first map with a known
        // encoding is taken and its encoding kept in _encoding.
        FT_CharMap found = nullptr;
        for (FT_Int i = 0; i < face->num_charmaps; ++i)
        {
            if (face->charmaps[i]->encoding != FT_ENCODING_NONE)
            {
                found = face->charmaps[i];
                break;
            }
        }
        if (!found)
        {
            return false;
        }
        _encoding = found->encoding;
        if (FT_Select_Charmap(face, found->encoding) != 0)
        {
            return false;
        }
    }

    // 26.6 fixed point: size 12 at scale 2 is 64 * 12 * 2 = 1536. At 72 dots per inch a point
    // equals a pixel, so the glyphs are 24 pixels to the em.
    const auto size =
        truncateSaturating<FT_F26Dot6>(64.0 * fontSize * Director::getInstance()->getContentScaleFactor());
    if (FT_Set_Char_Size(face, size, size, 72, 72) != 0)
    {
        return false;
    }
    // The descender is negative below the baseline, so subtracting adds it. The shift drops the
    // fraction: 1200 - (-300) = 1500 becomes 23 pixels.
    _lineHeight = static_cast<int>((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
    _fontAscender = static_cast<int>(face->size->metrics.ascender >> 6);
    return true;
}

FontAtlas* FontFreeType::createFontAtlas()
{
    if (_fontAtlas)
    {
        return _fontAtlas;
    }
    _fontAtlas = new (std::nothrow) FontAtlas(this);
    if (_fontAtlas && _usedGlyphs != GlyphCollection::DYNAMIC)
    {
        std::string glyphs;
        switch (_usedGlyphs)
        {
        case GlyphCollection::NEHE:
            for (char32_t c = 0x21; c <= 0x7E; ++c)
            {
                glyphs += static_cast<char>(c);
            }
            glyphs += ' ';
            break;
        case GlyphCollection::ASCII:
        {
            // Built directly in UTF-32: characters from 0xA1 up would not be valid UTF-8 as single
            // bytes, so this set skips the conversion below and returns by itself.
            std::u32string chars = U"\"!";
            for (char32_t c = 0x23; c <= 0x7E; ++c)
            {
                chars += c;
            }
            for (char32_t c = 0xA1; c <= 0xFE; ++c)
            {
                chars += c;
            }
            chars += U' ';
            _fontAtlas->prepareLetterDefinitions(chars);
            return _fontAtlas;
        }
        case GlyphCollection::CUSTOM:
            glyphs = _customGlyphs;
            break;
        case GlyphCollection::DYNAMIC:
            break;
        }
        std::u32string utf32;
        if (utf8ToUtf32(glyphs, utf32))
        {
            _fontAtlas->prepareLetterDefinitions(utf32);
        }
    }
    return _fontAtlas;
}

int FontFreeType::getHorizontalKerningForChars(uint64_t firstChar, uint64_t secondChar) const
{
    // Index 0 is FreeType's missing glyph, so a pair with an unknown character has no kerning.
    // Callers must have a face: _fontRef is not checked here.
    const FT_UInt glyph1 = FT_Get_Char_Index(_fontRef, static_cast<FT_ULong>(firstChar));
    if (glyph1 == 0)
    {
        return 0;
    }
    const FT_UInt glyph2 = FT_Get_Char_Index(_fontRef, static_cast<FT_ULong>(secondChar));
    if (glyph2 == 0)
    {
        return 0;
    }
    FT_Vector kerning;
    if (FT_Get_Kerning(_fontRef, glyph1, glyph2, FT_KERNING_DEFAULT, &kerning) != 0)
    {
        return 0;
    }
    return static_cast<int>(kerning.x >> 6);
}

std::unique_ptr<int[]> FontFreeType::getHorizontalKerningForTextUTF32(const std::u32string& text,
                                                                      int& outNumLetters) const
{
    if (!_fontRef || text.empty())
    {
        return nullptr;
    }
    outNumLetters = static_cast<int>(text.size());
    // Zero-filled, so a face without kerning data still gives a full array. Slot i belongs to the
    // pair of letters i - 1 and i, and slot 0 stays 0.
    std::unique_ptr<int[]> kernings(new (std::nothrow) int[text.size()]());
    if (!kernings)
    {
        return nullptr;
    }
    if (FT_HAS_KERNING(_fontRef))
    {
        for (size_t i = 1; i < text.size(); ++i)
        {
            kernings[i] = getHorizontalKerningForChars(text[i - 1], text[i]);
        }
    }
    return kernings;
}

void FontFreeType::copyCoverage(const FT_Bitmap_& bitmap, std::vector<unsigned char>& out)
{
    const long width = bitmap.width;
    const long rows = bitmap.rows;
    // The output has one byte per pixel, rows packed top down, whatever the source format; assign
    // clears what a previous glyph left.
    out.assign(static_cast<size_t>(width * rows), 0);
    const long pitch = bitmap.pitch;
    const long stride = pitch < 0 ? -pitch : pitch;
    for (long y = 0; y < rows; ++y)
    {
        // A negative pitch stores the rows bottom up.
        const unsigned char* row = bitmap.buffer + (pitch >= 0 ? y : rows - 1 - y) * stride;
        unsigned char* dest = out.data() + y * width;
        switch (bitmap.pixel_mode)
        {
        case FT_PIXEL_MODE_MONO:
            for (long x = 0; x < width; ++x)
            {
                dest[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            }
            break;
        case FT_PIXEL_MODE_GRAY2:
            for (long x = 0; x < width; ++x)
            {
                // Four pixels a byte, highest bits first; times 85 stretches 0..3 to 0..255. For x
                // 5 this is byte 1 shifted by 4.
                dest[x] = static_cast<unsigned char>(((row[x >> 2] >> (6 - 2 * (x & 3))) & 3) * 85);
            }
            break;
        case FT_PIXEL_MODE_GRAY4:
            for (long x = 0; x < width; ++x)
            {
                dest[x] = static_cast<unsigned char>(((row[x >> 1] >> (4 - 4 * (x & 1))) & 15) * 17);
            }
            break;
        case FT_PIXEL_MODE_BGRA:
            for (long x = 0; x < width; ++x)
            {
                dest[x] = row[x * 4 + 3];
            }
            break;
        case FT_PIXEL_MODE_GRAY:
        {
            // With 17 grey levels the top value is 16, so 8 becomes 127. A count of 0 or 1 is
            // treated as the full 256.
            const unsigned levels = bitmap.num_grays > 1 ? bitmap.num_grays - 1u : 255u;
            for (long x = 0; x < width; ++x)
            {
                dest[x] = levels == 255 ? row[x]
                                        : static_cast<unsigned char>(std::min(255u, row[x] * 255u / levels));
            }
            break;
        }
        default:
            // LCD and other modes are never asked for; nothing is drawn rather than garbage.
            break;
        }
    }
}

bool FontFreeType::getGlyphBitmapWithOutline(uint64_t charCode, FT_BBox_& bbox, long& outWidth,
                                             long& outHeight)
{
    if (!_stroker)
    {
        return false;
    }
    FT_Glyph glyph = nullptr;
    if (ftf_face_data(_fontRef))
    {
        FT_Pos advance = 0;
        glyph = loadProgramGlyph(charCode, FT_LOAD_NO_BITMAP, advance);
    }
    else if (FT_Load_Char(_fontRef, static_cast<FT_ULong>(charCode), FT_LOAD_NO_BITMAP) != 0 ||
             _fontRef->glyph->format != FT_GLYPH_FORMAT_OUTLINE || FT_Get_Glyph(_fontRef->glyph, &glyph) != 0)
    {
        glyph = nullptr;
    }
    if (!glyph)
    {
        return false;
    }
    bool ok = false;
    // Keeps the outer border and replaces glyph with it, freeing the unstroked one. On failure
    // glyph is still the old one, so the single FT_Done_Glyph below fits both cases.
    if (FT_Glyph_StrokeBorder(&glyph, _stroker, 0, 1) == 0 && glyph->format == FT_GLYPH_FORMAT_OUTLINE)
    {
        FT_Outline* outline = &reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
        // Grid-fitted, so the box lies on whole pixels and the shifts below lose nothing. bbox
        // keeps its place relative to the glyph origin, which getGlyphBitmap needs to line up the
        // two images.
        FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_GRIDFIT, &bbox);
        const long width = (bbox.xMax - bbox.xMin) >> 6;
        const long rows = (bbox.yMax - bbox.yMin) >> 6;
        if (width >= 0 && rows >= 0 && width * rows <= kMaxGlyphPixels)
        {
            _outlineBuffer.assign(static_cast<size_t>(width * rows), 0);
            FT_Bitmap target;
            std::memset(&target, 0, sizeof(target));
            target.rows = static_cast<unsigned int>(rows);
            target.width = static_cast<unsigned int>(width);
            target.pitch = static_cast<int>(width);
            target.buffer = _outlineBuffer.data();
            target.num_grays = 256;
            target.pixel_mode = FT_PIXEL_MODE_GRAY;
            FT_Raster_Params params;
            std::memset(&params, 0, sizeof(params));
            params.target = &target;
            params.flags = FT_RASTER_FLAG_AA;
            // The rasteriser draws relative to the bitmap's lower left corner, so the outline is
            // moved there: xMin -128 shifts it two pixels right.
            FT_Outline_Translate(outline, -bbox.xMin, -bbox.yMin);
            ok = width == 0 || rows == 0 || FT_Outline_Render(getFTLibrary(), outline, &params) == 0;
            outWidth = width;
            outHeight = rows;
        }
    }
    FT_Done_Glyph(glyph);
    return ok;
}

bool FontFreeType::loadCoverage(uint64_t charCode, int32_t flags, Rect& outRect, int& xAdvance, long& width,
                                long& rows)
{
    if (FT_Load_Char(_fontRef, static_cast<FT_ULong>(charCode), flags) != 0)
    {
        return false;
    }
    const FT_GlyphSlot slot = _fontRef->glyph;
    const FT_Glyph_Metrics& metrics = slot->metrics;
    // Metrics are 26.6, and y points up in FreeType but down in outRect: a top bearing of 640
    // gives y -10.
    outRect.origin.x = static_cast<float>(metrics.horiBearingX >> 6);
    outRect.origin.y = static_cast<float>(-(metrics.horiBearingY >> 6));
    outRect.size.width = static_cast<float>(metrics.width >> 6);
    outRect.size.height = static_cast<float>(metrics.height >> 6);
    xAdvance = static_cast<int>(metrics.horiAdvance >> 6);
    const long bitmapWidth = slot->bitmap.width;
    const long bitmapRows = slot->bitmap.rows;
    // A glyph without pixels, such as a space, or one too large still returns true with its
    // metrics; width and rows then keep the zeros getGlyphBitmap passed in.
    if (bitmapWidth > 0 && bitmapRows > 0 && slot->bitmap.buffer &&
        bitmapWidth * bitmapRows <= kMaxGlyphPixels)
    {
        // Copied out because the slot is reused by the next load, and the outline step loads the
        // same glyph again.
        copyCoverage(slot->bitmap, _glyphBuffer);
        width = bitmapWidth;
        rows = bitmapRows;
    }
    return true;
}

FT_GlyphRec_* FontFreeType::loadProgramGlyph(uint64_t charCode, int32_t flags, long& advance)
{
    // FreeType loads the glyph as an empty outline with its advance; its program gives the outline.
    const FT_ULong code = static_cast<FT_ULong>(charCode);
    if (FT_Load_Char(_fontRef, code, (flags & ~FT_LOAD_RENDER) | FT_LOAD_NO_BITMAP) != 0 ||
        _fontRef->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    {
        return nullptr;
    }
    FTF_GlyphLoad load;
    load.face = _fontRef;
    load.glyphIndex = FT_Get_Char_Index(_fontRef, code);
    load.loadFlags = flags;
    if (ftf_glyph_load_hook(&load, _fontRef->size, _fontRef->glyph, flags) != 0 || ftf_read_glyph(&load) != 0)
    {
        return nullptr;
    }
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(_fontRef->glyph, &glyph) != 0)
    {
        // load.outline has no owner until it is put into a glyph, so it must be released by hand
        // on this path.
        FT_Outline_Done(getFTLibrary(), &load.outline);
        return nullptr;
    }
    // The glyph releases its outline through the library, which allocated the decoded one too.
    FT_Outline& outline = reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
    // The copy's empty outline is freed before the decoded one takes its place. From then on the
    // glyph owns that memory, and the caller must end it with FT_Done_Glyph.
    FT_Outline_Done(getFTLibrary(), &outline);
    outline = load.outline;
    advance = load.advance;
    return glyph;
}

bool FontFreeType::loadProgramCoverage(uint64_t charCode, int32_t flags, Rect& outRect, int& xAdvance,
                                       long& width, long& rows)
{
    FT_Pos advance = 0;
    FT_Glyph glyph = loadProgramGlyph(charCode, flags, advance);
    if (!glyph)
    {
        return false;
    }
    // Refused before rendering: the rasteriser would allocate whatever the box asks for.
    FT_BBox box;
    FT_Outline_Get_CBox(&reinterpret_cast<FT_OutlineGlyph>(glyph)->outline, &box);
    // Rounds outwards to whole pixels: xMin -10 and xMax 130 give 3 - (-1) = 4 columns.
    const long boxWidth = (((box.xMax + 63) >> 6) - (box.xMin >> 6));
    const long boxRows = (((box.yMax + 63) >> 6) - (box.yMin >> 6));
    // The sides are tested before the product, and both before the render call. On success the
    // call frees the outline glyph and puts a bitmap glyph in its place; otherwise the old one is
    // still there to be freed.
    if (boxWidth > 0x7FFF || boxRows > 0x7FFF || boxWidth * boxRows > kMaxGlyphPixels ||
        FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0)
    {
        FT_Done_Glyph(glyph);
        return false;
    }
    const auto* bitmapGlyph = reinterpret_cast<FT_BitmapGlyph>(glyph);
    const FT_Bitmap& bitmap = bitmapGlyph->bitmap;
    outRect.origin.x = static_cast<float>(bitmapGlyph->left);
    outRect.origin.y = static_cast<float>(-bitmapGlyph->top);
    outRect.size.width = static_cast<float>(bitmap.width);
    outRect.size.height = static_cast<float>(bitmap.rows);
    xAdvance = static_cast<int>(advance >> 6);
    if (bitmap.width > 0 && bitmap.rows > 0 && bitmap.buffer)
    {
        copyCoverage(bitmap, _glyphBuffer);
        width = bitmap.width;
        rows = bitmap.rows;
    }
    FT_Done_Glyph(glyph);
    return true;
}

// Returns a pointer into a buffer of this font, valid until the next call and not to be freed. It
// holds one byte per pixel without an outline, two with one. For a glyph that draws nothing the
// result is null but the advance is kept, so layout still moves on; a failed load clears size and
// advance.
unsigned char* FontFreeType::getGlyphBitmap(uint64_t charCode, long& outWidth, long& outHeight, Rect& outRect,
                                            int& xAdvance)
{
    outWidth = 0;
    outHeight = 0;
    const FT_Int32 flags = _distanceFieldEnabled ? kDistanceFieldLoadFlags : kGlyphLoadFlags;
    long width = 0;
    long rows = 0;
    const bool loaded =
        _fontRef &&
        (ftf_face_data(_fontRef) ? loadProgramCoverage(charCode, flags, outRect, xAdvance, width, rows)
                                 : loadCoverage(charCode, flags, outRect, xAdvance, width, rows));
    if (!loaded)
    {
        outRect.size = Size(0, 0);
        xAdvance = 0;
        return nullptr;
    }
    if (width <= 0 || rows <= 0)
    {
        return nullptr;
    }
    outWidth = width;
    outHeight = rows;
    if (_outlineSize <= 0)
    {
        return _glyphBuffer.data();
    }

    // The outline ring and the glyph go into one two-channel image over the union of their boxes.
    FT_BBox bbox;
    long outlineWidth = 0;
    long outlineRows = 0;
    if (!getGlyphBitmapWithOutline(charCode, bbox, outlineWidth, outlineRows))
    {
        outWidth = 0;
        outHeight = 0;
        outRect.size = Size(0, 0);
        xAdvance = 0;
        return nullptr;
    }
    // Back to coordinates with y up, like bbox: origin y -10 and height 12 give a top of 10 and a
    // bottom of -2.
    const long glyphMinX = static_cast<long>(outRect.origin.x);
    const long glyphMaxX = glyphMinX + static_cast<long>(outRect.size.width);
    const long glyphMaxY = static_cast<long>(-outRect.origin.y);
    const long glyphMinY = -static_cast<long>(outRect.size.height) - static_cast<long>(outRect.origin.y);
    const long outlineMinX = bbox.xMin >> 6;
    const long outlineMaxX = bbox.xMax >> 6;
    const long outlineMinY = bbox.yMin >> 6;
    const long outlineMaxY = bbox.yMax >> 6;

    const long blendMinX = std::min(outlineMinX, glyphMinX);
    const long blendMaxY = std::max(outlineMaxY, glyphMaxY);
    const long blendWidth = std::max(outlineMaxX, glyphMaxX) - blendMinX;
    const long blendHeight = blendMaxY - std::min(outlineMinY, glyphMinY);

    outRect.origin.x = static_cast<float>(blendMinX);
    // Adding the outline size keeps the baseline where it is without an outline: a glyph top of 10
    // and an outline of 2 give blendMaxY 12 and y 2 - 12 = -10.
    outRect.origin.y = static_cast<float>(_outlineSize - static_cast<float>(blendMaxY));
    outRect.size = Size(static_cast<float>(blendWidth), static_cast<float>(blendHeight));
    outWidth = blendWidth;
    outHeight = blendHeight;
    if (blendWidth <= 0 || blendHeight <= 0 || blendWidth * blendHeight > kMaxGlyphPixels)
    {
        return nullptr;
    }
    _blendBuffer.assign(static_cast<size_t>(blendWidth * blendHeight * 2), 0);
    // Channel 0 holds the outline's coverage, channel 1 the glyph's; both clipped to the image.
    auto place =
        [&](const unsigned char* source, long sourceWidth, long sourceRows, long left, long top, int channel)
    {
        for (long y = 0; y < sourceRows; ++y)
        {
            const long row = top + y;
            if (row < 0 || row >= blendHeight)
            {
                continue;
            }
            for (long x = 0; x < sourceWidth; ++x)
            {
                const long column = left + x;
                if (column >= 0 && column < blendWidth)
                {
                    _blendBuffer[static_cast<size_t>((row * blendWidth + column) * 2 + channel)] =
                        source[y * sourceWidth + x];
                }
            }
        }
    };
    place(_outlineBuffer.data(), outlineWidth, outlineRows, outlineMinX - blendMinX, blendMaxY - outlineMaxY,
          0);
    // Rows count down from the top of the union: a glyph top of 10 under blendMaxY 12 starts at
    // row 2, and a left edge of 1 with blendMinX -1 at column 2.
    place(_glyphBuffer.data(), width, rows, glyphMinX - blendMinX, blendMaxY - glyphMaxY, 1);
    return _blendBuffer.data();
}

void FontFreeType::renderCharAt(unsigned char* dest, int posX, int posY, const unsigned char* bitmap,
                                long bitmapWidth, long bitmapHeight) const
{
    if (!dest || !bitmap || bitmapWidth <= 0 || bitmapHeight <= 0)
    {
        return;
    }
    if (_distanceFieldEnabled)
    {
        // The map is wider and higher than the bitmap by the spread on each side, and (posX, posY)
        // is the corner of that margin, not of the glyph.
        const std::vector<unsigned char> map = makeDistanceMap(bitmap, bitmapWidth, bitmapHeight);
        blitIntoPage(dest, 1, posX, posY, map.data(), bitmapWidth + 2 * DistanceMapSpread,
                     bitmapHeight + 2 * DistanceMapSpread);
    }
    else if (_outlineSize > 0)
    {
        // Two channels: the page must have two bytes a pixel here, one in the other cases.
        blitIntoPage(dest, 2, posX, posY, bitmap, bitmapWidth, bitmapHeight);
    }
    else
    {
        blitIntoPage(dest, 1, posX, posY, bitmap, bitmapWidth, bitmapHeight);
    }
}

// Runs the transform twice, on the image and on its inverse, so that each pixel has a distance
// outside and one inside the shape, then joins them into one byte. bitmap must hold one byte per
// pixel, width * height in all.
std::vector<unsigned char> FontFreeType::makeDistanceMap(const unsigned char* bitmap, long width, long height)
{
    const int outWidth = static_cast<int>(width + 2 * DistanceMapSpread);
    const int outHeight = static_cast<int>(height + 2 * DistanceMapSpread);
    const size_t pixels = static_cast<size_t>(outWidth) * static_cast<size_t>(outHeight);

    // The glyph sits in the middle, with the spread as margin on all four sides.
    std::vector<double> image(pixels, 0.0);
    for (long y = 0; y < height; ++y)
    {
        for (long x = 0; x < width; ++x)
        {
            image[static_cast<size_t>((y + DistanceMapSpread) * outWidth + x + DistanceMapSpread)] =
                bitmap[y * width + x] / 255.0;
        }
    }

    std::vector<double> gx(pixels, 0.0);
    std::vector<double> gy(pixels, 0.0);
    std::vector<short> xdist(pixels, 0);
    std::vector<short> ydist(pixels, 0);
    std::vector<double> outside(pixels, 0.0);
    std::vector<double> inside(pixels, 0.0);

    computeDistanceGradient(image.data(), outWidth, outHeight, gx.data(), gy.data());
    edtaa3(image.data(), gx.data(), gy.data(), outWidth, outHeight, xdist.data(), ydist.data(),
           outside.data());
    for (double& d : outside)
    {
        d = std::max(d, 0.0);
    }

    // computeDistanceGradient writes edge pixels only and relies on zeros elsewhere; the offset
    // arrays need no reset, since edtaa3 sets them itself.
    std::fill(gx.begin(), gx.end(), 0.0);
    std::fill(gy.begin(), gy.end(), 0.0);
    for (double& v : image)
    {
        v = 1.0 - v;
    }
    computeDistanceGradient(image.data(), outWidth, outHeight, gx.data(), gy.data());
    edtaa3(image.data(), gx.data(), gy.data(), outWidth, outHeight, xdist.data(), ydist.data(),
           inside.data());
    for (double& d : inside)
    {
        d = std::max(d, 0.0);
    }

    std::vector<unsigned char> out(pixels);
    for (size_t i = 0; i < pixels; ++i)
    {
        // The edge is 128 and the inside is brighter: 3 pixels outside gives 128 - 48 = 80, 3
        // inside gives 176. From 8 pixels outside the value is 0.
        const double value = kDistanceMapCentre - kDistanceMapScale * (outside[i] - inside[i]);
        out[i] = static_cast<unsigned char>(std::clamp(value, 0.0, 255.0));
    }
    return out;
}
} // namespace kite
