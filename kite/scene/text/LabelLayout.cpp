// kite::LabelLayout: tokens, the line-breaking walk, alignment offsets and clipping. The pen moves in
// pixels; positions are recorded in points (divided by the content scale factor).
#include "kite/scene/text/LabelLayout.h"

#include "kite/director/Director.h"
#include "kite/core/base/Utils.h"
#include "kite/scene/text/FontAtlas.h"

#include <algorithm>

namespace kite
{
namespace
{
// Breaks a text into lines and turns its letters into clipped, aligned cells. wrap comes first: it
// walks the text token by token and fills the letter records, line widths, content size and
// clipping band. computeAlignmentOffset reads those results to get an x offset per line and one y
// offset for the block. computeQuads adds both offsets to the recorded positions and cuts each
// cell to the band, so it needs the other two to have run for the same text and settings. The
// methods share the public fields and keep nothing else between calls.
constexpr char32_t kNewline = U'\n';
constexpr char32_t kCarriageReturn = U'\r';
// A backspace keeps the pen where it is for the letter after it.
constexpr char32_t kKeepPenForNextLetter = U'\b';
constexpr char32_t kNoBreakSpace = 0x00A0;

// The definition layout uses for a character: the no-break space is measured as a space.
bool letterDefinition(const FontAtlas* atlas, char32_t character, FontLetterDefinition& def)
{
    return atlas->getLetterDefinitionForChar(character == kNoBreakSpace ? U' ' : character, def);
}

float contentScaleFactor()
{
    return Director::getInstance()->getContentScaleFactor();
}
} // namespace

int LabelLayout::getFirstCharLen(const std::u32string& /*text*/, int /*startIndex*/, int /*textLen*/) const
{
    return 1;
}

// Measures the word from x = 0, as if it opened a line, whatever the pen position in wrap. A word
// wider than maxLineWidth is therefore cut at the last letter that fits, and the rest becomes the
// next token.
int LabelLayout::getFirstWordLen(const FontAtlas* atlas, const std::u32string& text, int startIndex,
                                 int textLen) const
{
    const float scaleFactor = contentScaleFactor();
    int length = 0;
    float nextLetterX = 0.0f;
    for (int index = startIndex; index < textLen; ++index)
    {
        const char32_t character = text[static_cast<size_t>(index)];
        if (character == kNewline)
        {
            break;
        }
        // The non-breaking test comes first, so a character it accepts stays inside the word even
        // if it also counts as a space or as CJK.
        if (!isUnicodeNonBreaking(character) && (isUnicodeSpace(character) || isCJKUnicode(character)))
        {
            break;
        }
        FontLetterDefinition def;
        if (!letterDefinition(atlas, character, def))
        {
            break;
        }
        if (maxLineWidth > 0.0f)
        {
            const float letterX = (nextLetterX + def.offsetX * bmfontScale) / scaleFactor;
            if (letterX + def.width * bmfontScale > maxLineWidth)
            {
                break;
            }
        }
        // The pen is cut to whole pixels after each letter, while wrap keeps the fraction. With
        // xAdvance 21, bmfontScale 0.5 and no kerning, two letters bring it to 10 and then 20, not
        // 21.
        nextLetterX = static_cast<float>(static_cast<int>(static_cast<float>(def.xAdvance) * bmfontScale +
                                                          additionalKerning + nextLetterX));
        ++length;
    }
    // Whatever cannot start a word is a token of its own.
    if (length == 0 && startIndex < textLen)
    {
        // wrap advances its index by this length, so a zero here would keep it on the same
        // character forever.
        length = 1;
    }
    return length;
}

void LabelLayout::recordLetterInfo(const Vec2& point, char32_t utf32Char, int letterIndex, int lineIndex,
                                   const FontLetterDefinition& def)
{
    // The vector grows but does not shrink for a shorter text. Records past lengthOfString may be
    // left from an earlier wrap, which is why the reading loops stop at that length.
    if (static_cast<size_t>(letterIndex) >= lettersInfo.size())
    {
        lettersInfo.resize(static_cast<size_t>(letterIndex) + 1);
    }
    LetterInfo& info = lettersInfo[static_cast<size_t>(letterIndex)];
    info.lineIndex = lineIndex;
    info.utf32Char = utf32Char;
    info.valid = def.validDefinition;
    info.positionX = point.x;
    info.positionY = point.y;
    info.atlasIndex = -1;
}

// Keeps the record index equal to the text index for characters that draw nothing. Line and
// position are not reset here, so check valid before reading them.
void LabelLayout::recordPlaceholderInfo(int letterIndex, char32_t utf32Char)
{
    if (static_cast<size_t>(letterIndex) >= lettersInfo.size())
    {
        lettersInfo.resize(static_cast<size_t>(letterIndex) + 1);
    }
    LetterInfo& info = lettersInfo[static_cast<size_t>(letterIndex)];
    info.utf32Char = utf32Char;
    info.valid = false;
}

void LabelLayout::wrap(const FontAtlas* atlas, const std::u32string& text)
{
    // Without a maximum width no line can overflow, so words need no measuring and single
    // characters serve as tokens.
    wrap(atlas, text,
         maxLineWidth > 0.0f && !lineBreakWithoutSpaces ? Breaking::BY_WORD : Breaking::BY_CHARACTER);
}

void LabelLayout::wrap(const FontAtlas* atlas, const std::u32string& text, Breaking breaking)
{
    const int textLen = static_cast<int>(text.size());
    lengthOfString = textLen;
    const float scaleFactor = contentScaleFactor();
    const float lineSpacingInPixels = lineSpacing * scaleFactor;
    // The step is in pixels, like the pen. A line height of 40, spacing of 5 points and scale
    // factor of 2 give 40 + 10 = 50 pixels, or 25 points.
    const float lineStep = lineHeight * bmfontScale + lineSpacingInPixels;

    float nextTokenX = 0.0f;
    float nextTokenY = 0.0f;
    int lineIndex = 0;
    float lineRight = 0.0f;
    float trailingSpaceWidth = 0.0f;
    float highestY = 0.0f;
    float lowestY = 0.0f;
    // Lives outside the token loop because, when breaking by character, a backspace is a token of
    // its own and must still affect the letter in the next token.
    bool letterMovesPen = true;
    linesWidth.clear();

    FontLetterDefinition def;
    for (int index = 0; index < textLen;)
    {
        const char32_t character = text[static_cast<size_t>(index)];
        if (character == kNewline)
        {
            // A line ended by a newline keeps its trailing spaces in its width; a line ended by
            // wrapping has them subtracted.
            linesWidth.push_back(lineRight);
            ++lineIndex;
            nextTokenX = 0.0f;
            nextTokenY -= lineStep;
            recordPlaceholderInfo(index, character);
            ++index;
            lineRight = 0.0f;
            // Spaces before a newline belong to the line they end, never to the next one.
            trailingSpaceWidth = 0.0f;
            continue;
        }

        const int tokenLen = breaking == Breaking::BY_WORD ? getFirstWordLen(atlas, text, index, textLen)
                                                           : getFirstCharLen(text, index, textLen);
        // The token works on copies of the line's state, which are written back only once the
        // whole token is placed. A token that has to move to the next line thus leaves no trace in
        // the width or the vertical extremes.
        float tokenHighestY = highestY;
        float tokenLowestY = lowestY;
        float tokenRight = lineRight;
        float nextLetterX = nextTokenX;
        float tokenTrailingSpaceWidth = trailingSpaceWidth;
        bool newLine = false;

        for (int inToken = 0; inToken < tokenLen; ++inToken)
        {
            const int letterIndex = index + inToken;
            const char32_t letter = text[static_cast<size_t>(letterIndex)];
            if (letter == kKeepPenForNextLetter)
            {
                letterMovesPen = false;
                recordPlaceholderInfo(letterIndex, letter);
                continue;
            }
            // These characters take no width: the pen stays put and the next letter follows
            // directly.
            if (letter == kCarriageReturn || !letterDefinition(atlas, letter, def))
            {
                recordPlaceholderInfo(letterIndex, letter);
                continue;
            }

            const float letterX = (nextLetterX + def.offsetX * bmfontScale) / scaleFactor;
            // The nextTokenX test lets a token at the start of a line stay there even if it is too
            // wide; without it the same token would be retried on new lines without end. Spaces
            // may hang over the edge instead of wrapping.
            if (enableWrap && maxLineWidth > 0.0f && nextTokenX > 0.0f &&
                letterX + def.width * bmfontScale > maxLineWidth && !isUnicodeSpace(letter) && letterMovesPen)
            {
                // With a maximum of 100 and letters and spaces 20 wide, "aaa bbb" reaches 80 after
                // the space. The second b would end at 120, so the first line is stored as 80 - 20
                // = 60 and "bbb" is placed again from x = 0.
                linesWidth.push_back(lineRight - trailingSpaceWidth);
                trailingSpaceWidth = 0.0f;
                newLine = true;
                break;
            }
            const Vec2 position(letterX, (nextTokenY - def.offsetY * bmfontScale) / scaleFactor);
            recordLetterInfo(position, letter, letterIndex, lineIndex, def);

            if (letterMovesPen)
            {
                float advance = 0.0f;
                // The kerning between this letter and the next is added to this letter's advance;
                // the last letter has no successor and gets none.
                if (horizontalKernings && letterIndex < textLen - 1)
                {
                    advance = static_cast<float>(horizontalKernings[letterIndex + 1]);
                }
                advance += static_cast<float>(def.xAdvance) * bmfontScale + additionalKerning;
                nextLetterX += advance;
                tokenRight = nextLetterX / scaleFactor;
                if (isUnicodeSpace(letter))
                {
                    tokenTrailingSpaceWidth += advance / scaleFactor;
                }
                else
                {
                    // Only spaces at the very end of a line count as trailing, so a visible letter
                    // clears the sum.
                    tokenTrailingSpaceWidth = 0.0f;
                }
            }
            letterMovesPen = true;

            tokenHighestY = std::max(tokenHighestY, position.y);
            tokenLowestY = std::min(tokenLowestY, position.y - def.height * bmfontScale);
        }

        if (newLine)
        {
            // The same token again, from the start of the next line.
            ++lineIndex;
            nextTokenX = 0.0f;
            nextTokenY -= lineStep;
            lineRight = 0.0f;
            // The index has not moved, so the records already written for this token are
            // overwritten with their new line and position.
            continue;
        }
        nextTokenX = nextLetterX;
        lineRight = tokenRight;
        trailingSpaceWidth = tokenTrailingSpaceWidth;
        highestY = tokenHighestY;
        lowestY = tokenLowestY;
        index += tokenLen;
    }

    float longestLine = 0.0f;
    if (linesWidth.empty())
    {
        // A text that stays on one line keeps its trailing spaces in the width, unlike the last
        // line of several. An empty text also comes here and yields one line of width 0.
        linesWidth.push_back(lineRight);
        longestLine = lineRight;
    }
    else
    {
        linesWidth.push_back(lineRight - trailingSpaceWidth);
        for (float width : linesWidth)
        {
            longestLine = std::max(longestLine, width);
        }
    }

    numberOfLines = lineIndex + 1;
    // Spacing counts between lines only. Two lines of height 40 at scale factor 2 with spacing 5
    // give 40 + 5 = 45 points.
    textDesiredHeight = static_cast<float>(numberOfLines) * lineHeight * bmfontScale / scaleFactor;
    if (numberOfLines > 1)
    {
        textDesiredHeight += static_cast<float>(numberOfLines - 1) * lineSpacing;
    }

    contentSize = Size(labelWidth, labelHeight);
    if (labelWidth <= 0.0f)
    {
        contentSize.width = longestLine;
    }
    if (labelHeight <= 0.0f)
    {
        contentSize.height = textDesiredHeight;
    }

    tailoredTopY = contentSize.height;
    // Glyphs may reach above the first line or below the last. The band widens by that overshoot
    // so they are not cut: with a desired height of 40 and a lowest point of -43, the bottom
    // becomes -3.
    if (highestY > 0.0f)
    {
        tailoredTopY = contentSize.height + highestY;
    }
    tailoredBottomY = 0.0f;
    if (lowestY < -textDesiredHeight)
    {
        tailoredBottomY = textDesiredHeight + lowestY;
    }
}

// Needs the line widths, content size and desired height from wrap. In a content width of 200, a
// line of 60 is shifted by 70 when centred and by 140 when right-aligned; a line wider than the
// content gets a negative shift.
void LabelLayout::computeAlignmentOffset()
{
    linesOffsetX.clear();
    switch (hAlignment)
    {
    case TextHAlignment::LEFT:
        linesOffsetX.assign(static_cast<size_t>(std::max(numberOfLines, 0)), 0.0f);
        break;
    case TextHAlignment::CENTER:
        for (float lineWidth : linesWidth)
        {
            linesOffsetX.push_back((contentSize.width - lineWidth) * 0.5f);
        }
        break;
    case TextHAlignment::RIGHT:
        for (float lineWidth : linesWidth)
        {
            linesOffsetX.push_back(contentSize.width - lineWidth);
        }
        break;
    }

    switch (vAlignment)
    {
    case TextVAlignment::TOP:
        letterOffsetY = contentSize.height;
        break;
    case TextVAlignment::CENTER:
        // Recorded y runs downwards from 0, so this offset is where the top of the text goes.
        // Content 100 high and text 40 high give 70, and the text spans 70 down to 30.
        letterOffsetY = (contentSize.height + textDesiredHeight) / 2.0f;
        break;
    case TextVAlignment::BOTTOM:
        letterOffsetY = textDesiredHeight;
        break;
    }
}

bool LabelLayout::isHorizontalClamped(float letterPositionX, int lineIndex) const
{
    const bool letterOverClamp = letterPositionX > contentSize.width || letterPositionX < 0.0f;
    if (!enableWrap)
    {
        return letterOverClamp;
    }
    const float lineWidth = static_cast<size_t>(lineIndex) < linesWidth.size()
                                ? linesWidth[static_cast<size_t>(lineIndex)]
                                : 0.0f;
    // A letter can stick out of a wrapped label only harmlessly unless its line is too wide, so
    // both conditions must hold.
    return lineWidth > contentSize.width && letterOverClamp;
}

bool LabelLayout::isHorizontalClamp(const FontAtlas* atlas) const
{
    if (labelWidth <= 0.0f)
    {
        return false;
    }
    FontLetterDefinition def;
    for (int ctr = 0; ctr < lengthOfString && static_cast<size_t>(ctr) < lettersInfo.size(); ++ctr)
    {
        const LetterInfo& info = lettersInfo[static_cast<size_t>(ctr)];
        if (!info.valid)
        {
            continue;
        }
        letterDefinition(atlas, info.utf32Char, def);
        const float px = info.positionX + def.width / 2.0f * bmfontScale;
        if (isHorizontalClamped(px, info.lineIndex))
        {
            return true;
        }
    }
    return false;
}

bool LabelLayout::computeQuads(const FontAtlas* atlas, std::vector<LetterQuad>& quads) const
{
    quads.clear();
    FontLetterDefinition def;
    for (int ctr = 0; ctr < lengthOfString && static_cast<size_t>(ctr) < lettersInfo.size(); ++ctr)
    {
        const LetterInfo& info = lettersInfo[static_cast<size_t>(ctr)];
        if (!info.valid)
        {
            continue;
        }
        letterDefinition(atlas, info.utf32Char, def);
        Rect rect(def.U, def.V, def.width, def.height);
        float py = info.positionY + letterOffsetY;

        if (labelHeight > 0.0f)
        {
            if (py > tailoredTopY)
            {
                // Cutting the top moves the texture origin down by the same amount. With the
                // band's top at 100, a cell at 104 and 20 high loses 4: it starts at 100 and shows
                // the lower 16.
                const float clipTop = py - tailoredTopY;
                rect.origin.y += clipTop;
                rect.size.height -= clipTop;
                py -= clipTop;
            }
            if (py - def.height * bmfontScale < tailoredBottomY)
            {
                // What remains is the part above the band's bottom. A cell starting at 5 with the
                // bottom at 0 keeps 5; one starting below the bottom gets 0 and is dropped further
                // down.
                rect.size.height = py < tailoredBottomY ? 0.0f : py - tailoredBottomY;
            }
        }

        const size_t line = static_cast<size_t>(info.lineIndex);
        const float lineOffset = line < linesOffsetX.size() ? linesOffsetX[line] : 0.0f;
        const float px = info.positionX + def.width / 2.0f * bmfontScale + lineOffset;
        if (labelWidth > 0.0f && overflow != LabelOverflow::NONE &&
            overflow != LabelOverflow::RESIZE_HEIGHT && isHorizontalClamped(px, info.lineIndex))
        {
            if (overflow == LabelOverflow::SHRINK && contentSize.width > def.width)
            {
                // quads then holds just the letters before this one, so a caller must not take it
                // as the complete text.
                return false;
            }
            // A clamped letter is dropped whole, not cut at the edge: zero width fails the size
            // test below.
            rect.size.width = 0.0f;
        }

        if (rect.size.height > 0.0f && rect.size.width > 0.0f)
        {
            LetterQuad quad;
            quad.letterIndex = ctr;
            quad.textureID = def.textureID;
            quad.textureRect = rect;
            quad.position = Vec2(info.positionX + lineOffset, py);
            quads.push_back(quad);
        }
    }
    return true;
}
} // namespace kite
