// kite::LabelLayout: the line breaking and alignment of an atlas-based label. From a UTF-32 text and
// a font atlas's letter definitions it makes a record per letter (place, line, validity), the width
// and offset of every line, the content size, the vertical clipping band, and the letter cells the
// label turns into quads.
#pragma once

#include "kite/core/math/Geometry.h"
#include "kite/core/math/Vec2.h"
#include "kite/renderer/textures/FontDefinition.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kite
{
class FontAtlas;
struct FontLetterDefinition;

// How a label treats text that does not fit its dimensions.
enum class LabelOverflow : int32_t
{
    NONE = 0,
    CLAMP = 1,
    SHRINK = 2,
    RESIZE_HEIGHT = 3,
};

struct LetterInfo
{
    char32_t utf32Char = 0;
    // The letter has a definition that takes part in layout.
    bool valid = false;
    // Top-left of the letter's cell in points; y from the top of the first line, so lines below
    // are negative.
    float positionX = 0.0f;
    float positionY = 0.0f;
    // The letter's quad in its page's batch, or -1 without one.
    int atlasIndex = -1;
    int lineIndex = 0;
};

// One letter cell to draw: the part of its page it shows (points) and where its top-left goes.
struct LetterQuad
{
    int letterIndex = 0;
    int textureID = 0;
    Rect textureRect;
    Vec2 position;
};

class LabelLayout
{
public:
    // Which rule measures the next token: a word (or one breaking character), or one character.
    enum class Breaking
    {
        BY_WORD,
        BY_CHARACTER,
    };

    // Breaks the text into lines (by word when a maximum line width is set and breaking without
    // spaces is off, else by character) and sets the letter records, line widths, line count,
    // desired height, content size and clipping band.
    void wrap(const FontAtlas* atlas, const std::u32string& text);
    void wrap(const FontAtlas* atlas, const std::u32string& text, Breaking breaking);
    void computeAlignmentOffset();
    // The cells of the valid letters that are left after clipping. False, at once, when a letter
    // falls outside a shrinking label that a smaller font could still fit.
    bool computeQuads(const FontAtlas* atlas, std::vector<LetterQuad>& quads) const;

    // The text is taller than the content.
    bool isVerticalClamp() const { return textDesiredHeight > contentSize.height; }
    // Some valid letter lies beyond the content width (with wrapping on, only on lines wider than it).
    bool isHorizontalClamp(const FontAtlas* atlas) const;

    int getFirstWordLen(const FontAtlas* atlas, const std::u32string& text, int startIndex,
                        int textLen) const;
    int getFirstCharLen(const std::u32string& text, int startIndex, int textLen) const;

    // Inputs, in the label's units: line height in pixels, spacing, widths and dimensions in points.
    float lineHeight = 0.0f;
    float lineSpacing = 0.0f;
    float additionalKerning = 0.0f;
    // One value a letter (pixels), element i between letters i - 1 and i; not owned, may be null.
    const int* horizontalKernings = nullptr;
    float maxLineWidth = 0.0f;
    float labelWidth = 0.0f;
    float labelHeight = 0.0f;
    TextHAlignment hAlignment = TextHAlignment::LEFT;
    TextVAlignment vAlignment = TextVAlignment::TOP;
    bool enableWrap = true;
    bool lineBreakWithoutSpaces = false;
    LabelOverflow overflow = LabelOverflow::NONE;
    float bmfontScale = 1.0f;

    // Results.
    std::vector<LetterInfo> lettersInfo;
    int lengthOfString = 0;
    int numberOfLines = 0;
    float textDesiredHeight = 0.0f;
    std::vector<float> linesWidth;
    std::vector<float> linesOffsetX;
    float letterOffsetY = 0.0f;
    float tailoredTopY = 0.0f;
    float tailoredBottomY = 0.0f;
    Size contentSize;

private:
    void recordLetterInfo(const Vec2& point, char32_t utf32Char, int letterIndex, int lineIndex,
                          const FontLetterDefinition& def);
    void recordPlaceholderInfo(int letterIndex, char32_t utf32Char);
    bool isHorizontalClamped(float letterPositionX, int lineIndex) const;
};
} // namespace kite
