// kite::Font, the base of the font kinds a font atlas is made from (TrueType, bitmap font,
// character map): each makes its atlas and answers per-letter kerning for a text.
#pragma once

#include "kite/core/base/Ref.h"

#include <memory>
#include <string>

namespace kite
{
class FontAtlas;

class Font : public Ref
{
public:
    // A new atlas (or, for fonts that keep theirs, the one they made), or null.
    virtual FontAtlas* createFontAtlas() = 0;
    // One kerning value in pixels per letter of the text, element i being the adjustment between
    // letters i - 1 and i (element 0 is 0); null when the font has none or the text is empty.
    virtual std::unique_ptr<int[]> getHorizontalKerningForTextUTF32(const std::u32string& text,
                                                                    int& outNumLetters) const = 0;
    virtual int getFontMaxHeight() const { return 0; }
};
} // namespace kite
