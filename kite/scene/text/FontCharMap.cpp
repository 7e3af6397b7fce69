// kite::FontCharMap: the three ways to make a character-map font, and its fixed atlas.
#include "kite/scene/text/FontCharMap.h"

#include "kite/core/Log.h"
#include "kite/core/base/Value.h"
#include "kite/core/files/FileUtils.h"
#include "kite/director/Director.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/renderer/textures/TextureCache.h"
#include "kite/scene/text/FontAtlas.h"

#include <cstdint>
#include <new>

namespace kite
{
namespace
{
// Far more cells than any real map has; a huge image of tiny cells would otherwise make millions.
constexpr int64_t kMaxCells = 65536;
// The highest code point Unicode defines.
constexpr int64_t kLastCodePoint = 0x10FFFF;

// A missing key reads as 0, which createWithFile refuses when it is the cell's width or height; as
// first character, 0 is accepted.
int intValue(const ValueMap& map, const char* key)
{
    auto it = map.find(key);
    return it == map.end() ? 0 : it->second.asInt();
}
} // namespace

FontCharMap* FontCharMap::createWithPlist(const std::string& plistFile)
{
    FileUtils* files = FileUtils::getInstance();
    const std::string path = files->fullPathForFilename(plistFile);
    if (path.empty())
    {
        return nullptr;
    }
    const size_t slash = path.rfind('/');
    // The slash stays in the folder, so the texture name can be appended directly; the image is
    // thus looked for beside the plist.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const ValueMap dict = files->getValueMapFromFile(plistFile);

    auto it = dict.find("textureFilename");
    const std::string textureFile = folder + (it == dict.end() ? std::string() : it->second.asString());
    return createWithFile(textureFile, intValue(dict, "itemWidth"), intValue(dict, "itemHeight"),
                          intValue(dict, "firstChar"));
}

FontCharMap* FontCharMap::createWithFile(const std::string& charMapFile, int itemWidth, int itemHeight,
                                         int startCharMap)
{
    // Checked before the image is loaded, so a bad cell size costs no texture. A failed load is
    // left to createWithTexture, which refuses a null texture.
    if (itemWidth <= 0 || itemHeight <= 0)
    {
        return nullptr;
    }
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(charMapFile);
    return createWithTexture(texture, itemWidth, itemHeight, startCharMap);
}

FontCharMap* FontCharMap::createWithTexture(Texture2D* texture, int itemWidth, int itemHeight,
                                            int startCharMap)
{
    if (!texture || itemWidth <= 0 || itemHeight <= 0)
    {
        return nullptr;
    }
    auto* font = new (std::nothrow) FontCharMap(texture, itemWidth, itemHeight, startCharMap);
    if (!font)
    {
        return nullptr;
    }
    // The caller gets no reference of its own. An atlas made from the font retains it in its
    // constructor, and that keeps the font alive beyond the autorelease pool.
    font->autorelease();
    return font;
}

// Null tells the caller there is no kerning; outNumLetters is left as it was.
std::unique_ptr<int[]> FontCharMap::getHorizontalKerningForTextUTF32(const std::u32string& /*text*/,
                                                                     int& /*outNumLetters*/) const
{
    return nullptr;
}

// All letters are defined at once, with no rendering later, and the new atlas is handed over with
// its creation reference.
FontAtlas* FontCharMap::createFontAtlas()
{
    auto* atlas = new (std::nothrow) FontAtlas(this);
    if (!atlas)
    {
        return nullptr;
    }
    const Size textureSize = _texture->getContentSizeInPixels();
    // Truncation drops partial cells at the bottom and right edges: an image 130 pixels wide with
    // cells of 16 has 8 columns.
    const int rows = static_cast<int>(textureSize.height / static_cast<float>(_itemHeight));
    const int columns = static_cast<int>(textureSize.width / static_cast<float>(_itemWidth));
    atlas->setLineHeight(static_cast<float>(_itemHeight));

    const float scaleFactor = Director::getInstance()->getContentScaleFactor();
    // One definition serves for all cells, as only U and V differ. The cell's size is in points,
    // but the advance stays in pixels, as FontLetterDefinition expects.
    FontLetterDefinition def;
    def.width = static_cast<float>(_itemWidth) / scaleFactor;
    def.height = static_cast<float>(_itemHeight) / scaleFactor;
    def.textureID = 0;
    def.validDefinition = true;
    def.xAdvance = _itemWidth;

    // Cells whose code is no character (below 0 or past U+10FFFF) get no letter; nor do the cells past
    // the bound, counted row by row.
    const int64_t cells = static_cast<int64_t>(rows > 0 ? rows : 0) * (columns > 0 ? columns : 0);
    const int64_t kept = cells < kMaxCells ? cells : kMaxCells;
    int64_t noCharacter = 0;
    for (int64_t cell = 0; cell < kept; ++cell)
    {
        // Computed in 64 bits, so a start near the int limit cannot overflow. A start of -3 skips
        // cells 0 to 2 and gives cell 3 the code 0.
        const int64_t code = static_cast<int64_t>(_mapStartChar) + cell;
        if (code < 0 || code > kLastCodePoint)
        {
            ++noCharacter;
            continue;
        }
        // Columns cannot be 0 here, because the cell count would then be 0 and the loop would not
        // run. With 8 columns, 16 x 32 cells and a start of 32, cell 9 is code 41 in row 1, column
        // 1, at pixel (16, 32).
        const int row = static_cast<int>(cell / columns);
        const int column = static_cast<int>(cell % columns);
        def.U = static_cast<float>(_itemWidth * column) / scaleFactor;
        def.V = static_cast<float>(_itemHeight * row) / scaleFactor;
        atlas->addLetterDefinition(static_cast<char32_t>(code), def);
    }
    // The two losses do not overlap, since codes are checked only for the kept cells: 300 x 300
    // cells starting at 0 lose 90000 - 65536 = 24464 to the bound and none to their codes.
    if (kept < cells || noCharacter > 0)
    {
        log("FontCharMap: %lld of the %lld cells (%d x %d) get no letter: %lld past the first %lld, "
            "%lld with codes outside U+0000 to U+10FFFF",
            static_cast<long long>(cells - kept + noCharacter), static_cast<long long>(cells), columns, rows,
            static_cast<long long>(cells - kept), static_cast<long long>(kMaxCells),
            static_cast<long long>(noCharacter));
    }
    // Page 0 matches the textureID given to each letter, and the atlas takes its own reference to
    // the texture.
    atlas->addTexture(_texture, 0);
    return atlas;
}
} // namespace kite
