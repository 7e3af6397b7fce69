// kite::FontAtlas: letter definitions, the row packer of TrueType pages and their uploads.
#include "kite/scene/text/FontAtlas.h"

#include "kite/director/Director.h"
#include "kite/core/Log.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/scene/text/FontFreeType.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace kite
{
// Turns the characters of a text into cells on texture pages and remembers where each one landed.
// For a TrueType font, preparing a text picks out the unknown characters, maps them to the font's
// codes, draws each glyph into a CPU copy of the current page and finally uploads the changed
// rows. The row origin, row height, page number and CPU copy carry over between calls, so a later
// text continues where the last one stopped. Other fonts skip that path: their letters and
// textures are put in from outside. A purge empties the pages first and notifies listeners
// afterwards.
const char* const FontAtlas::CMD_PURGE_FONTATLAS = "__kt_PURGE_FONTATLAS";
const char* const FontAtlas::CMD_RESET_FONTATLAS = "__kt_RESET_FONTATLAS";

namespace
{
// iconv_open reports failure with this value, and the member starts with it too, so on its own it
// cannot tell "not opened yet" from "failed"; _iconvFailed does that.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
} // namespace

// The cast decides the atlas's kind for its whole life: when it gives null, the line height stays
// 0 until setLineHeight is called, and nothing is rendered on demand.
FontAtlas::FontAtlas(Font* theFont) : _font(theFont)
{
    _font->retain();
    _fontFreeType = dynamic_cast<FontFreeType*>(theFont);
    if (_fontFreeType)
    {
        // An outline widens every glyph by its ring above and below. Counted here, once, so labels
        // read the same line height before and after the first page exists, and after a purge.
        _lineHeight = static_cast<float>(_font->getFontMaxHeight()) + 2.0f * _fontFreeType->getOutlineSize();
        _fontAscender = _fontFreeType->getFontAscender();
        if (_fontFreeType->isDistanceFieldEnabled())
        {
            // The distance map spreads beyond the glyph on both sides, hence twice the spread;
            // prepareLetterDefinitions shifts the letter back by half of this padding.
            _letterPadding += 2 * FontFreeType::DistanceMapSpread;
        }
    }
}

// _fontFreeType points to the same object as _font and holds no reference of its own, so one
// release is enough.
FontAtlas::~FontAtlas()
{
    _font->release();
    releaseTextures();
    if (_iconv != kNoConverter)
    {
        iconv_close(_iconv);
    }
}

void FontAtlas::releaseTextures()
{
    for (auto& page : _atlasTextures)
    {
        page.second->release();
    }
    _atlasTextures.clear();
}

// Makes page 0 with an empty CPU copy. A pixel takes two bytes with an outline (AI88) and one
// without (A8), so a page is 524288 or 262144 bytes. The buffer size and the pixel format must
// follow the same condition.
void FontAtlas::reinit()
{
    const bool outlined = _fontFreeType && _fontFreeType->getOutlineSize() > 0;
    _currentPageDataSize = CacheTextureWidth * CacheTextureHeight * (outlined ? 2 : 1);
    _currentPageData.assign(static_cast<size_t>(_currentPageDataSize), 0);

    auto* texture = new (std::nothrow) Texture2D();
    if (!texture)
    {
        return;
    }
    texture->initWithData(_currentPageData.data(), _currentPageDataSize,
                          outlined ? Texture2D::PixelFormat::AI88 : Texture2D::PixelFormat::A8,
                          CacheTextureWidth, CacheTextureHeight, Size(CacheTextureWidth, CacheTextureHeight));
    addTexture(texture, 0);
    // addTexture took its own reference, so giving up the creation reference leaves the page map
    // as the owner.
    texture->release();
}

// Letters and packing position have to go together with the pages: a definition left behind would
// point into a dropped page, and findNewCharacters would never offer its character for rendering
// again.
void FontAtlas::reset()
{
    releaseTextures();
    _currentLineHeight = 0;
    _currentPage = 0;
    _currentPageOriginX = 0;
    _currentPageOriginY = 0;
    _letterDefinitions.clear();
    reinit();
}

void FontAtlas::purgeTexturesAtlas()
{
    if (!_fontFreeType)
    {
        return;
    }
    // The reset comes before the events, so a listener that prepares text on this atlas already
    // finds an empty page 0.
    reset();
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    // Listeners may let go of the last reference during the first event: from here on the atlas is
    // only an identity.
    void* identity = this;
    dispatcher->dispatchCustomEvent(CMD_PURGE_FONTATLAS, identity);
    dispatcher->dispatchCustomEvent(CMD_RESET_FONTATLAS, identity);
}

void FontAtlas::addLetterDefinition(char32_t utf32Char, const FontLetterDefinition& letterDefinition)
{
    _letterDefinitions[utf32Char] = letterDefinition;
}

// False has two meanings here: for an unknown character the output is untouched, while for a known
// one without cell or advance it has been overwritten.
bool FontAtlas::getLetterDefinitionForChar(char32_t utf32Char, FontLetterDefinition& letterDefinition) const
{
    auto it = _letterDefinitions.find(utf32Char);
    if (it == _letterDefinitions.end())
    {
        return false;
    }
    letterDefinition = it->second;
    return letterDefinition.validDefinition;
}

void FontAtlas::scaleFontLetterDefinition(float scaleFactor)
{
    for (auto& entry : _letterDefinitions)
    {
        FontLetterDefinition& def = entry.second;
        def.width *= scaleFactor;
        def.height *= scaleFactor;
        def.offsetX *= scaleFactor;
        def.offsetY *= scaleFactor;
        // Truncation makes scaling irreversible: an advance of 7 scaled by 1.5 becomes 10, and
        // scaling that by 2/3 gives 6.
        def.xAdvance = static_cast<int>(static_cast<float>(def.xAdvance) * scaleFactor);
    }
}

std::u32string FontAtlas::findNewCharacters(const std::u32string& u32Text) const
{
    std::u32string fresh;
    for (char32_t c : u32Text)
    {
        // A stored definition counts as known even when it is invalid, so a character without a
        // glyph is not tried again with each text. With b known, "abca" gives "ac".
        if (_letterDefinitions.find(c) == _letterDefinitions.end() && fresh.find(c) == std::u32string::npos)
        {
            fresh.push_back(c);
        }
    }
    return fresh;
}

std::unordered_map<char32_t, unsigned int> FontAtlas::conversionU32TOGB2312(const std::u32string& u32Text)
{
    std::unordered_map<char32_t, unsigned int> codes;
    // The converter is opened on first use and kept for the atlas's life. A failed open is
    // remembered, so it is not repeated for each text; characters from 256 up then get code 0.
    if (_iconv == kNoConverter && !_iconvFailed)
    {
        _iconv = iconv_open("GBK//TRANSLIT", "UTF-32LE");
        _iconvFailed = _iconv == kNoConverter;
    }
    for (char32_t c : u32Text)
    {
        if (c < 256)
        {
            codes[c] = c;
            continue;
        }
        unsigned int code = 0;
        if (!_iconvFailed)
        {
            // Each character alone: GBK codes are one or two bytes, so a shared output buffer
            // cannot be walked in step with the text.
            const unsigned char in[4] = {
                static_cast<unsigned char>(c & 0xFF), static_cast<unsigned char>((c >> 8) & 0xFF),
                static_cast<unsigned char>((c >> 16) & 0xFF), static_cast<unsigned char>((c >> 24) & 0xFF)};
            unsigned char out[8] = {};
            char* inPtr = const_cast<char*>(reinterpret_cast<const char*>(in));
            size_t inLeft = sizeof(in);
            char* outPtr = reinterpret_cast<char*>(out);
            size_t outLeft = sizeof(out);
            // Puts the converter back into its initial state, so nothing left from the previous
            // character affects this one.
            iconv(_iconv, nullptr, nullptr, nullptr, nullptr);
            const size_t result = iconv(_iconv, &inPtr, &inLeft, &outPtr, &outLeft);
            const size_t written = sizeof(out) - outLeft;
            if (result != static_cast<size_t>(-1) || written > 0)
            {
                if (written >= 2)
                {
                    // The first byte is the high one: U+4E2D converts to the bytes D6 D0 and gives
                    // 0xD6D0.
                    code = static_cast<unsigned int>(out[0]) << 8 | out[1];
                }
                else if (written == 1)
                {
                    code = out[0];
                }
            }
        }
        codes[c] = code;
    }
    return codes;
}

void FontAtlas::uploadRows(int fromRow, int rows)
{
    // Clamped to the page's end, since the caller's row count may reach past it; a count of zero
    // or less, or a page without a texture, uploads nothing.
    rows = std::min(rows, CacheTextureHeight - fromRow);
    auto it = _atlasTextures.find(_currentPage);
    if (rows <= 0 || it == _atlasTextures.end())
    {
        return;
    }
    // Dividing the buffer size by the height gives 512 or 1024 bytes a row, right for both pixel
    // formats.
    const int rowBytes = _currentPageDataSize / CacheTextureHeight;
    it->second->updateWithData(_currentPageData.data() + static_cast<size_t>(fromRow) * rowBytes, 0, fromRow,
                               CacheTextureWidth, rows);
}

void FontAtlas::openNewPage(int& startY)
{
    // Must run before the buffer is cleared and the page number moves on: uploadRows reads the CPU
    // copy and looks up the texture of _currentPage.
    uploadRows(startY, CacheTextureHeight - startY);
    _currentPageOriginX = 0;
    _currentPageOriginY = 0;
    _currentLineHeight = 0;
    // startY belongs to the caller, whose final upload must cover the new page from its top.
    startY = 0;
    std::fill(_currentPageData.begin(), _currentPageData.end(), 0);
    ++_currentPage;

    auto* texture = new (std::nothrow) Texture2D();
    if (!texture)
    {
        return;
    }
    if (_antialiasEnabled)
    {
        texture->setAntiAliasTexParameters();
    }
    else
    {
        texture->setAliasTexParameters();
    }
    // No null check is needed: the only caller, prepareLetterDefinitions, has already returned for
    // other fonts.
    const bool outlined = _fontFreeType->getOutlineSize() > 0;
    texture->initWithData(_currentPageData.data(), _currentPageDataSize,
                          outlined ? Texture2D::PixelFormat::AI88 : Texture2D::PixelFormat::A8,
                          CacheTextureWidth, CacheTextureHeight, Size(CacheTextureWidth, CacheTextureHeight));
    addTexture(texture, _currentPage);
    texture->release();
}

bool FontAtlas::prepareLetterDefinitions(const std::u32string& utf32Text)
{
    if (!_fontFreeType)
    {
        return false;
    }
    // The first page is made only when text is first prepared; after a reset the buffer is already
    // filled and this is skipped.
    if (_currentPageData.empty())
    {
        reinit();
    }

    const std::u32string fresh = findNewCharacters(utf32Text);
    if (fresh.empty())
    {
        return false;
    }
    // Character to the code the font finds its glyph under, in the order of the text.
    std::vector<std::pair<char32_t, unsigned int>> glyphCodes;
    switch (_fontFreeType->getEncoding())
    {
    case FT_ENCODING_UNICODE:
        for (char32_t c : fresh)
        {
            glyphCodes.emplace_back(c, c);
        }
        break;
    case FT_ENCODING_GB2312:
    {
        const auto codes = conversionU32TOGB2312(fresh);
        for (char32_t c : fresh)
        {
            glyphCodes.emplace_back(c, codes.at(c));
        }
        break;
    }
    default:
        break;
    }

    const float scaleFactor = Director::getInstance()->getContentScaleFactor();
    const int adjustForDistanceMap = _letterPadding / 2;
    const int adjustForExtend = _letterEdgeExtend / 2;
    // The first row to upload is the one still open from the last call, as new glyphs may join it.
    int startY = static_cast<int>(_currentPageOriginY);
    bool rendered = false;

    for (const auto& [character, glyphCode] : glyphCodes)
    {
        long bitmapWidth = 0;
        long bitmapHeight = 0;
        Rect rect;
        int xAdvance = 0;
        const unsigned char* bitmap =
            _fontFreeType->getGlyphBitmap(glyphCode, bitmapWidth, bitmapHeight, rect, xAdvance);

        FontLetterDefinition def;
        def.xAdvance = xAdvance;
        const bool hasPixels = bitmap && bitmapWidth > 0 && bitmapHeight > 0;
        // The cell holds the whole bitmap even where it is wider than the glyph's metrics.
        const float cellWidth = std::max(rect.size.width, static_cast<float>(bitmapWidth)) +
                                static_cast<float>(_letterPadding + _letterEdgeExtend);
        const float cellHeight = std::max(rect.size.height, static_cast<float>(bitmapHeight)) +
                                 static_cast<float>(_letterPadding + _letterEdgeExtend);
        const bool fitsAPage = cellWidth <= CacheTextureWidth && cellHeight <= CacheTextureHeight;
        if (hasPixels && !fitsAPage)
        {
            log("FontAtlas: the glyph of U+%04X (%.0f x %.0f pixels) is larger than a page; it gets no cell",
                static_cast<unsigned>(character), static_cast<double>(cellWidth),
                static_cast<double>(cellHeight));
        }
        if (hasPixels && fitsAPage)
        {
            def.validDefinition = true;
            def.width = cellWidth;
            def.height = cellHeight;
            // The cell starts before the glyph by half the padding and half the edge, so the
            // offsets move back by the same amount and the visible glyph stays in place.
            def.offsetX = rect.origin.x - static_cast<float>(adjustForDistanceMap + adjustForExtend);
            def.offsetY = static_cast<float>(_fontAscender) + rect.origin.y -
                          static_cast<float>(adjustForDistanceMap + adjustForExtend);

            // With an edge of 2 and no padding, a 20 x 24 bitmap takes a 22 x 26 cell. Cells then
            // start at 0, 23, 46 and so on; the 22nd starts at 483 and ends at 505, and the next
            // would end at 528, so it opens a new row.
            if (_currentPageOriginX + cellWidth > CacheTextureWidth)
            {
                _currentPageOriginY += static_cast<float>(_currentLineHeight);
                _currentLineHeight = 0;
                _currentPageOriginX = 0;
                if (_currentPageOriginY + _lineHeight +
                        static_cast<float>(_letterPadding + _letterEdgeExtend) >=
                    CacheTextureHeight)
                {
                    openNewPage(startY);
                }
            }
            // A cell taller than the rows the line height promises must still end inside the page.
            if (_currentPageOriginY + cellHeight > CacheTextureHeight)
            {
                openNewPage(startY);
            }
            _currentLineHeight = std::max(_currentLineHeight, static_cast<int>(cellHeight));

            _fontFreeType->renderCharAt(
                _currentPageData.data(), static_cast<int>(_currentPageOriginX) + adjustForExtend,
                static_cast<int>(_currentPageOriginY) + adjustForExtend, bitmap, bitmapWidth, bitmapHeight);
            rendered = true;

            def.U = _currentPageOriginX;
            def.V = _currentPageOriginY;
            def.textureID = _currentPage;
            // The extra pixel keeps neighbouring cells in a row apart.
            _currentPageOriginX += cellWidth + 1;

            // Position and size become points here, after packing has used them in pixels; offsets
            // and advance stay in pixels. At a scale factor of 2, a U of 46 is stored as 23.
            def.U /= scaleFactor;
            def.V /= scaleFactor;
            def.width /= scaleFactor;
            def.height /= scaleFactor;
        }
        else
        {
            // A glyph without a cell, such as a space, still moves the pen when it has an advance;
            // its size stays 0.
            def.validDefinition = xAdvance != 0;
            if (!hasPixels)
            {
                _currentPageOriginX += 1;
            }
        }
        // Stored even when invalid, which is what stops findNewCharacters from returning the
        // character again.
        _letterDefinitions[character] = def;
    }

    if (rendered)
    {
        // From the first touched row to the bottom of the open one: starting at 26 and ending in a
        // row at 52 that is 26 high gives 52 - 26 + 26 = 52 rows.
        uploadRows(startY, static_cast<int>(_currentPageOriginY) - startY + _currentLineHeight);
    }
    return true;
}

void FontAtlas::addTexture(Texture2D* texture, int slot)
{
    // Retaining before the old page is released keeps a texture alive when it is stored again in
    // its own slot.
    texture->retain();
    auto it = _atlasTextures.find(slot);
    if (it != _atlasTextures.end())
    {
        it->second->release();
        it->second = texture;
        return;
    }
    _atlasTextures[slot] = texture;
}

Texture2D* FontAtlas::getTexture(int slot) const
{
    auto it = _atlasTextures.find(slot);
    return it == _atlasTextures.end() ? nullptr : it->second;
}

std::string FontAtlas::getFontName() const
{
    if (!_fontFreeType)
    {
        return "";
    }
    const std::string& fontName = _fontFreeType->getFontName();
    // The backslash is tried only when there is no forward slash. For "fonts/a.ttf" the cut is 5,
    // which leaves "a.ttf".
    size_t cut = fontName.rfind('/');
    if (cut == std::string::npos)
    {
        cut = fontName.rfind('\\');
    }
    return cut == std::string::npos ? fontName : fontName.substr(cut + 1);
}
} // namespace kite
