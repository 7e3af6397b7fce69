// kite::FontAtlas: the glyph pages of one font in one configuration (GL textures) and a letter
// definition per prepared character. TrueType atlases grow: new characters are rendered into a CPU
// copy of the current 512 x 512 page, packed in rows, and only the touched rows are uploaded.
#pragma once

#include "kite/core/base/Ref.h"

#include <cstdint>
#include <iconv.h>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kite
{
class Font;
class FontFreeType;
class Texture2D;

struct FontLetterDefinition
{
    // The cell in its page, in points.
    float U = 0.0f;
    float V = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    // From the pen to the cell's left edge, and from the line top down to the cell's top, in pixels.
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    int textureID = 0;
    // The letter takes part in layout: it has a cell, or at least an advance.
    bool validDefinition = false;
    // Pen advance in pixels.
    int xAdvance = 0;
};

class FontAtlas : public Ref
{
public:
    static constexpr int CacheTextureWidth = 512;
    static constexpr int CacheTextureHeight = 512;
    // Sent, with the atlas as user data, when a purge drops the atlas's pages and when labels
    // should fetch an atlas again.
    static const char* const CMD_PURGE_FONTATLAS;
    static const char* const CMD_RESET_FONTATLAS;

    explicit FontAtlas(Font* theFont);
    ~FontAtlas() override;

    void addLetterDefinition(char32_t utf32Char, const FontLetterDefinition& letterDefinition);
    // Copies the definition of a known character and answers its validDefinition; false (and the
    // output untouched) for an unknown one.
    bool getLetterDefinitionForChar(char32_t utf32Char, FontLetterDefinition& letterDefinition) const;
    // Renders the characters of the text that have no definition yet; true when there were any.
    bool prepareLetterDefinitions(const std::u32string& utf32Text);

    const std::unordered_map<int64_t, Texture2D*>& getTextures() const { return _atlasTextures; }
    // Retains the texture and stores it as that page.
    void addTexture(Texture2D* texture, int slot);
    Texture2D* getTexture(int slot) const;
    float getLineHeight() const { return _lineHeight; }
    void setLineHeight(float newHeight) { _lineHeight = newHeight; }

    // The TrueType font's file name without folders; empty for other fonts.
    std::string getFontName() const;
    const Font* getFont() const { return _font; }

    // TrueType atlases only: drops every page and letter, then tells the labels (the purge event,
    // then the reset event). Touches nothing of the atlas after the first event, which may end it.
    void purgeTexturesAtlas();

    // Scales every letter's cell and offsets, and truncates its advance; U, V and page stay.
    void scaleFontLetterDefinition(float scaleFactor);
    const std::unordered_map<char32_t, FontLetterDefinition>& getLetterDefinitions() const
    {
        return _letterDefinitions;
    }
    void setLetterDefinitions(const std::unordered_map<char32_t, FontLetterDefinition>& definitions)
    {
        _letterDefinitions = definitions;
    }

    // The code under which a GB2312 font finds each character: itself below 256, else its GBK
    // bytes (high, low). Characters the converter cannot take map to 0, the missing glyph.
    std::unordered_map<char32_t, unsigned int> conversionU32TOGB2312(const std::u32string& u32Text);

protected:
    void reset();
    void reinit();
    void releaseTextures();
    // The characters of the text without a definition, each once, in the order of the text.
    std::u32string findNewCharacters(const std::u32string& u32Text) const;
    // Uploads the current page's rows [fromRow, fromRow + rows) from the CPU copy.
    void uploadRows(int fromRow, int rows);
    // Uploads what is left of the current page and starts the next one, empty.
    void openNewPage(int& startY);

    std::unordered_map<int64_t, Texture2D*> _atlasTextures;
    std::unordered_map<char32_t, FontLetterDefinition> _letterDefinitions;
    float _lineHeight = 0.0f;
    Font* _font = nullptr;
    FontFreeType* _fontFreeType = nullptr;
    iconv_t _iconv = reinterpret_cast<iconv_t>(-1);
    bool _iconvFailed = false;

    int _currentPage = 0;
    std::vector<unsigned char> _currentPageData;
    int _currentPageDataSize = 0;
    float _currentPageOriginX = 0.0f;
    float _currentPageOriginY = 0.0f;
    int _letterPadding = 0;
    int _letterEdgeExtend = 2;
    int _fontAscender = 0;
    bool _antialiasEnabled = true;
    int _currentLineHeight = 0;
};
} // namespace kite
