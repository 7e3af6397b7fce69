// Fonts: a face found by its exact PostScript, full or family name through fontconfig, at a point size,
// with the metrics, glyphs and advances text layout needs and the glyph coverage bitmaps drawing needs
// (filled, or stroked through FreeType's stroker). The system font is DejaVu Sans here.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace oskit
{
class CTFontFile;

// A glyph's coverage (one byte a pixel, rows from the top) and where it sits from the pen position on the
// baseline: `left` pixels right, `top` pixels up to its first row.
struct CTGlyphBitmap
{
    int left = 0;
    int top = 0;
    int width = 0;
    int rows = 0;
    std::vector<std::uint8_t> coverage;
};

class CTFont
{
public:
    // The size taken when a font is asked for at size 0 or less.
    static constexpr double kDefaultSize = 12;

    // The font whose PostScript name, full name or family name is exactly `name` (tried in that order),
    // at `size` points; null when no installed font has that name.
    static std::shared_ptr<CTFont> createWithName(const std::string& name, double size);
    static std::shared_ptr<CTFont> systemFont(double size);
    static const char* systemFontFamily() { return "DejaVu Sans"; }
    std::shared_ptr<CTFont> copyWithSize(double size) const;

    double pointSize() const { return _size; }
    const std::string& postScriptName() const;
    const std::string& familyName() const;

    // Metrics in points for the size.
    double ascent() const;
    double descent() const;
    double leading() const;
    double lineHeight() const { return ascent() + descent() + leading(); }

    // Glyph 0 (the missing glyph) when the face has none for the character.
    unsigned glyphForCharacter(char32_t character) const;
    // Unhinted advance in points.
    double advance(unsigned glyph) const;

    // The glyph at `pixelSize` pixels per em, filled, or stroked along its outline with `strokeRadius`
    // pixels on each side when that is above 0. Cached; null when FreeType cannot render it.
    const CTGlyphBitmap* glyphBitmap(unsigned glyph, double pixelSize, double strokeRadius) const;
    // The glyph for text placed by its unhinted advances: hinted only up and down (across, its shape and
    // bearing stay those the advances were measured with) and drawn `subpixelX` pixels (0 to 1, kept to
    // a quarter) right of the whole pixel its pen position rounds down to. Cached; null when FreeType
    // cannot render it.
    const CTGlyphBitmap* positionedGlyphBitmap(unsigned glyph, double pixelSize, double subpixelX) const;
    // The pair adjustment between two glyphs in points (negative brings them closer); 0 when the face
    // has no kerning for the pair.
    double kerning(unsigned left, unsigned right) const;

    CTFont(std::shared_ptr<CTFontFile> file, double size);

private:
    std::shared_ptr<CTFontFile> _file;
    double _size;
};
} // namespace oskit
