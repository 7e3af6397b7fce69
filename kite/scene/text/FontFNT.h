// Bitmap fonts: kite::BMFontConfiguration parses a font description (text or binary) once per file
// name into glyph rectangles, advances and kerning pairs; kite::FontFNT is the font made from one,
// whose atlas is its glyph sheet.
#pragma once

#include "kite/core/base/Ref.h"
#include "kite/core/math/Geometry.h"
#include "kite/core/math/Vec2.h"
#include "kite/scene/text/Font.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

namespace kite
{
struct BMFontDef
{
    uint32_t charID = 0;
    // Pixels in the sheet.
    Rect rect;
    short xOffset = 0;
    short yOffset = 0;
    short xAdvance = 0;
};

struct BMFontPadding
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class BMFontConfiguration : public Ref
{
public:
    // Null when the file gives no character set (missing, empty, or text starting with a zero byte).
    static BMFontConfiguration* create(const std::string& fntFile);
    ~BMFontConfiguration() override;

    std::string getDescription() const;
    const std::string& getAtlasName() const { return _atlasName; }
    const std::set<unsigned int>* getCharacterSet() const { return _characterSet.get(); }

    // Parses a whole file, text or binary. Null only when there is nothing to parse.
    std::unique_ptr<std::set<unsigned int>> parseConfigFile(const std::string& controlFile);
    // The same over a file's contents; page names are resolved against the file's name.
    std::unique_ptr<std::set<unsigned int>> parseConfigContents(const std::string& contents,
                                                                const std::string& controlFile);
    std::unique_ptr<std::set<unsigned int>> parseBinaryConfigFile(const unsigned char* data, size_t size,
                                                                  const std::string& controlFile);

    std::unordered_map<uint32_t, BMFontDef> _fontDefDictionary;
    int _commonHeight = 0;
    BMFontPadding _padding;
    std::string _atlasName;
    // Key (first << 32) | second.
    std::unordered_map<uint64_t, int> _kerningDictionary;
    int _fontSize = 0;

protected:
    BMFontConfiguration() = default;
    bool loadFromFile(const std::string& fntFile);

    void parseInfoArguments(const char* line);
    void parseCommonArguments(const char* line);
    void parseImageFileName(const char* line, const std::string& fntFile);
    // False when the record has no id; the fields read go into the dictionary under the id.
    bool parseCharacterDefinition(const char* line, unsigned int& charID);
    void parseKerningEntry(const char* line);

    std::unique_ptr<std::set<unsigned int>> _characterSet;
};

// The configuration cached for that exact file name, else a newly parsed one, then cached.
BMFontConfiguration* loadBMFontConfiguration(const std::string& fntFile);

class FontFNT : public Font
{
public:
    // Null without a configuration or when its glyph sheet cannot be loaded. The offset is in pixels.
    static FontFNT* create(const std::string& fntFilePath, const Vec2& imageOffset = Vec2::ZERO);
    // Releases every cached configuration; the next request parses again.
    static void purgeCachedData();

    FontAtlas* createFontAtlas() override;
    std::unique_ptr<int[]> getHorizontalKerningForTextUTF32(const std::u32string& text,
                                                            int& outNumLetters) const override;
    int getHorizontalKerningForChars(char32_t firstChar, char32_t secondChar) const;

    // The size the sheet was made for, and the size asked for (which scales the atlas).
    int getOriginalFontSize() const;
    void setFontSize(float fontSize) { _fontSize = fontSize; }
    float getFontSize() const { return _fontSize; }
    const BMFontConfiguration* getConfiguration() const { return _configuration; }

protected:
    FontFNT(BMFontConfiguration* config, const Vec2& imageOffset);
    ~FontFNT() override;

    BMFontConfiguration* _configuration;
    // In points.
    Vec2 _imageOffset;
    float _fontSize;
};
} // namespace kite
