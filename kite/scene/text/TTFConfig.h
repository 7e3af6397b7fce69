// What a TrueType label asks of its font: file, size, which glyphs to prepare up front, distance
// field or outline, and the style flags that the label applies itself.
#pragma once

#include <cstdint>
#include <string>

namespace kite
{
// Which characters a TrueType atlas prepares when it is made.
enum class GlyphCollection : int32_t
{
    // None: characters are added as labels need them.
    DYNAMIC = 0,
    // The printable ASCII characters, then a space.
    NEHE = 1,
    // The printable ASCII and Latin-1 characters, then a space.
    ASCII = 2,
    // The configuration's custom glyphs.
    CUSTOM = 3,
};

struct TTFConfig
{
    TTFConfig(const std::string& filePath = "", float size = 12,
              GlyphCollection glyphCollection = GlyphCollection::DYNAMIC,
              const char* customGlyphCollection = nullptr, bool useDistanceField = false, int outline = 0,
              bool useItalics = false, bool useBold = false, bool useUnderline = false,
              bool useStrikethrough = false)
        : fontFilePath(filePath), fontSize(size), glyphs(glyphCollection),
          customGlyphs(customGlyphCollection), distanceFieldEnabled(useDistanceField), outlineSize(outline),
          italics(useItalics), bold(useBold), underline(useUnderline), strikethrough(useStrikethrough)
    {
    }

    std::string fontFilePath;
    float fontSize;
    GlyphCollection glyphs;
    // UTF-8 text, read only with CUSTOM; not owned.
    const char* customGlyphs;
    bool distanceFieldEnabled;
    int outlineSize;
    bool italics;
    bool bold;
    bool underline;
    bool strikethrough;
};
} // namespace kite
