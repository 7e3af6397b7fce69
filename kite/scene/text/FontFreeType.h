// kite::FontFreeType: a TrueType font through FreeType at one size. It answers glyph bitmaps (plain,
// with an outline ring in a second channel, or as distance fields), metrics and kerning for its font
// atlas, and writes glyphs into atlas pages. Font files are read once per name and shared.
#pragma once

#include "kite/core/math/Geometry.h"
#include "kite/scene/text/Font.h"
#include "kite/scene/text/TTFConfig.h"

#include <cstdint>
#include <string>
#include <vector>

// FreeType's handles, declared here so that users of the font need not see FreeType's headers.
struct FT_FaceRec_;
struct FT_LibraryRec_;
struct FT_StrokerRec_;
struct FT_Bitmap_;
struct FT_BBox_;
struct FT_GlyphRec_;

namespace kite
{
class FontFreeType : public Font
{
public:
    // A distance map is this many pixels wider than its glyph on each side.
    static constexpr int DistanceMapSpread = 3;
    // Atlas pages are square; every glyph write stays inside one.
    static constexpr int PageSize = 512;

    static FontFreeType* create(const std::string& fontName, float fontSize, GlyphCollection glyphs,
                                const char* customGlyphs, bool distanceFieldEnabled = false,
                                float outline = 0);
    // Ends FreeType and forgets every cached font file; the director's reset calls it after the
    // font atlas cache is purged. Fonts still alive keep their objects but no longer touch FreeType.
    static void shutdownFreeType();
    // The library, started (with the hinting interpreter pinned) on first use; null when FreeType
    // cannot start.
    static FT_LibraryRec_* getFTLibrary();
    // How many fonts hold the cached bytes of this file name (0 when none are cached).
    static unsigned int getCachedFontDataReferences(const std::string& fontName);

    FontAtlas* createFontAtlas() override;
    std::unique_ptr<int[]> getHorizontalKerningForTextUTF32(const std::u32string& text,
                                                            int& outNumLetters) const override;
    int getFontMaxHeight() const override { return _lineHeight; }

    int getHorizontalKerningForChars(uint64_t firstChar, uint64_t secondChar) const;
    // The coverage of one glyph, tightly packed one byte per pixel (two for outlined fonts: outline
    // then glyph coverage), owned by the font and valid until its next glyph call; null when the
    // glyph has no pixels. The rectangle is in pixels, y measured downwards from the baseline.
    virtual unsigned char* getGlyphBitmap(uint64_t charCode, long& outWidth, long& outHeight, Rect& outRect,
                                          int& xAdvance);
    // Writes a glyph from getGlyphBitmap into a page at (x, y): as a distance map for distance-field
    // fonts (6 pixels larger each way), two bytes a pixel for outlined fonts, else one. Clipped to
    // the page.
    void renderCharAt(unsigned char* dest, int posX, int posY, const unsigned char* bitmap, long bitmapWidth,
                      long bitmapHeight) const;
    // The signed distance map of a coverage bitmap: (width + 6) x (height + 6) bytes, the glyph
    // centred, 128 on the edge, rising inside and falling outside by 16 a pixel.
    static std::vector<unsigned char> makeDistanceMap(const unsigned char* bitmap, long width, long height);

    int getFontAscender() const { return _fontAscender; }
    // FreeType's tag of the character map in use (Unicode unless the face has no Unicode map).
    uint32_t getEncoding() const { return _encoding; }
    float getOutlineSize() const { return _outlineSize; }
    bool isDistanceFieldEnabled() const { return _distanceFieldEnabled; }
    FT_FaceRec_* getFontRef() const { return _fontRef; }
    const std::string& getFontName() const { return _fontName; }
    GlyphCollection getGlyphCollection() const { return _usedGlyphs; }

protected:
    FontFreeType(bool distanceFieldEnabled, float outline);
    ~FontFreeType() override;

    bool createFontObject(const std::string& fontName, float fontSize);
    // The stroked outline of a glyph as a coverage bitmap (into _outlineBuffer), with its
    // grid-fitted box in 26.6 units; false when the glyph has no outline.
    bool getGlyphBitmapWithOutline(uint64_t charCode, FT_BBox_& bbox, long& outWidth, long& outHeight);
    // The glyph's coverage into _glyphBuffer (width and rows stay 0 for a glyph without pixels), its
    // rectangle and advance: through FreeType, or for glyph-program faces from the decoded outline.
    bool loadCoverage(uint64_t charCode, int32_t flags, Rect& outRect, int& xAdvance, long& width,
                      long& rows);
    bool loadProgramCoverage(uint64_t charCode, int32_t flags, Rect& outRect, int& xAdvance, long& width,
                             long& rows);
    // A glyph-program face's glyph as an outline glyph (FT_Done_Glyph releases it) and its advance
    // in 26.6; null when the glyph cannot be loaded or decoded.
    FT_GlyphRec_* loadProgramGlyph(uint64_t charCode, int32_t flags, long& advance);
    // Copies FreeType's bitmap of any pixel mode and pitch into out as one byte of coverage a pixel.
    static void copyCoverage(const FT_Bitmap_& bitmap, std::vector<unsigned char>& out);

    FT_FaceRec_* _fontRef = nullptr;
    FT_StrokerRec_* _stroker = nullptr;
    // FT_ENCODING_UNICODE.
    uint32_t _encoding = 0x756E6963;
    std::string _fontName;
    bool _distanceFieldEnabled = false;
    float _outlineSize = 0.0f;
    int _lineHeight = 0;
    int _fontAscender = 0;
    FontAtlas* _fontAtlas = nullptr;
    GlyphCollection _usedGlyphs = GlyphCollection::ASCII;
    std::string _customGlyphs;
    // The library run this font's FreeType objects belong to; after a shutdown they are gone.
    unsigned int _libraryGeneration = 0;
    bool _holdsFontData = false;

    std::vector<unsigned char> _glyphBuffer;
    std::vector<unsigned char> _outlineBuffer;
    std::vector<unsigned char> _blendBuffer;
};
} // namespace kite
