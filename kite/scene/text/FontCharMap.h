// kite::FontCharMap: a font cut from one image as a grid of equal cells, the cell in row r and
// column c showing the start character plus r times the columns plus c.
#pragma once

#include "kite/scene/text/Font.h"

#include <string>

namespace kite
{
class Texture2D;

class FontCharMap : public Font
{
public:
    // From a property list naming the image ("textureFilename", relative to the list's folder) and
    // the cells ("itemWidth", "itemHeight", "firstChar"). Null when the image does not load or a
    // cell has no size.
    static FontCharMap* createWithPlist(const std::string& plistFile);
    static FontCharMap* createWithFile(const std::string& charMapFile, int itemWidth, int itemHeight,
                                       int startCharMap);
    // Null for a null texture or a cell without size.
    static FontCharMap* createWithTexture(Texture2D* texture, int itemWidth, int itemHeight,
                                          int startCharMap);

    FontAtlas* createFontAtlas() override;
    // Character maps have no kerning.
    std::unique_ptr<int[]> getHorizontalKerningForTextUTF32(const std::u32string& text,
                                                            int& outNumLetters) const override;

protected:
    FontCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
        : _texture(texture), _mapStartChar(startCharMap), _itemWidth(itemWidth), _itemHeight(itemHeight)
    {
    }

    // Not retained: the atlas made from the font holds it.
    Texture2D* _texture;
    int _mapStartChar;
    int _itemWidth;
    int _itemHeight;
};
} // namespace kite
