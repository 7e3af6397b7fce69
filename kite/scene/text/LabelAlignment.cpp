// kite::Label's layout pass: pages to batch nodes, line breaking through LabelLayout, letter quads
// made with one reused sprite, letters handed out moved to their new places, and shrinking to fit.
#include "kite/scene/text/Label.h"

#include "kite/director/Director.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/renderer/textures/TextureAtlas.h"
#include "kite/scene/sprites/Sprite.h"
#include "kite/scene/sprites/SpriteBatchNode.h"
#include "kite/scene/text/FontAtlas.h"
#include "kite/scene/text/FontFNT.h"
#include "kite/scene/text/LabelLetter.h"

#include <cfloat>
#include <cmath>

namespace kite
{
namespace
{
// Label batch nodes start with room for this many letters.
constexpr ssize_t kBatchNodeCapacity = 29;
} // namespace

// A call with unchanged values leaves everything as it is. Otherwise the width also becomes the
// maximum line width, replacing any value from setMaxLineWidth, and the text is marked for a new
// layout.
void Label::setDimensions(float width, float height)
{
    if (_overflow == Overflow::RESIZE_HEIGHT)
    {
        // The height passed in is dropped before the comparison, so a call with (200, 50) stores
        // (200, 0), and repeating it changes nothing.
        height = 0;
    }
    if (height != _labelHeight || width != _labelWidth)
    {
        _labelWidth = width;
        _labelHeight = height;
        _labelDimensions = Size(width, height);
        _maxLineWidth = width;
        _contentDirty = true;
        // Shrinking lowers the actual font size, so new dimensions must start again from the
        // requested size; otherwise a label made larger would keep the small size found for the
        // old box.
        if (_overflow == Overflow::SHRINK && _requestedFontSize > 0)
        {
            restoreFontSize();
        }
    }
}

void Label::setMaxLineWidth(float maxLineWidth)
{
    // A non-zero label width takes precedence: setDimensions has already made it the line limit,
    // and the value passed here is ignored.
    if (_labelWidth == 0 && _maxLineWidth != maxLineWidth)
    {
        _maxLineWidth = maxLineWidth;
        _contentDirty = true;
    }
}

void Label::setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    if (hAlignment != _hAlignment || vAlignment != _vAlignment)
    {
        _hAlignment = hAlignment;
        _vAlignment = vAlignment;
        _contentDirty = true;
    }
}

void Label::setLineHeight(float height)
{
    if (_lineHeight != height)
    {
        // The new height reaches the layout only when alignText copies it into _layout.
        _lineHeight = height;
        _contentDirty = true;
    }
}

// Works out how much bitmap glyphs are scaled from the size their font was made at. Size 24 with a
// content scale factor of 2 and an original size of 32 gives 24 * 2 / 32 = 1.5. Other label types,
// and fonts reporting an original size of 0, keep 1.
void Label::updateBMFontScale()
{
    _bmfontScale = 1.0f;
    if (_currentLabelType == LabelType::BMFONT && _fontAtlas)
    {
        const auto* font = dynamic_cast<const FontFNT*>(_fontAtlas->getFont());
        if (font && font->getOriginalFontSize() != 0)
        {
            _bmfontScale = _bmFontSize * Director::getInstance()->getContentScaleFactor() /
                           static_cast<float>(font->getOriginalFontSize());
        }
    }
}

float Label::letterSpriteScale() const
{
    if (_currentLabelType == LabelType::BMFONT && _bmFontSize > 0)
    {
        return _bmfontScale;
    }
    // A size of zero hides the letters by scaling them to 0, while the initial -1 of _bmFontSize
    // gives the normal scale of 1.
    return std::fabs(_bmFontSize) < FLT_EPSILON ? 0.0f : 1.0f;
}

// Lays the text out in a fixed order: glyphs, a batch node per atlas page, line breaking,
// shrinking, quads, then the letters handed out. False means the quads could not be placed and
// that letters and colours were not updated in this pass.
bool Label::alignText()
{
    if (!_fontAtlas || _utf32Text.empty())
    {
        // An empty text has no lines: nothing of the previous text's layout (its underline
        // included) may outlive it.
        _layout.lettersInfo.clear();
        _layout.lengthOfString = 0;
        _layout.numberOfLines = 0;
        _layout.textDesiredHeight = 0.0f;
        _layout.linesWidth.clear();
        _layout.linesOffsetX.clear();
        _layout.contentSize = Size::ZERO;
        setContentSize(Size(0, 0));
        return true;
    }
    // This comes before the pages are read, so a page added for this text's glyphs gets its batch
    // node in the same pass.
    _fontAtlas->prepareLetterDefinitions(_utf32Text);

    const auto& textures = _fontAtlas->getTextures();
    // A node's position in _batchNodes must equal its page number, because updateQuads indexes the
    // list by textureID. With one node and three pages, pages 1 and 2 are added; a missing page
    // ends the loop so that later ones cannot shift.
    for (auto index = static_cast<int64_t>(_batchNodes.size()); index < static_cast<int64_t>(textures.size());
         ++index)
    {
        auto it = textures.find(index);
        if (it == textures.end())
        {
            break;
        }
        SpriteBatchNode* batchNode = SpriteBatchNode::createWithTexture(it->second, kBatchNodeCapacity);
        if (!batchNode)
        {
            break;
        }
        _isOpacityModifyRGB = batchNode->getTexture()->hasPremultipliedAlpha();
        _blendFunc = batchNode->getBlendFunc();
        batchNode->setAnchorPoint(Vec2(0, 1));
        batchNode->setPosition(Vec2::ZERO);
        _batchNodes.pushBack(batchNode);
    }
    if (_batchNodes.empty())
    {
        return true;
    }
    // With a single page all quads land in this node, so the text length is enough room.
    if (_batchNodes.size() == 1)
    {
        _batchNodes.at(0)->reserveQuads(static_cast<ssize_t>(_utf32Text.size()));
    }
    _reusedLetter->setBatchNode(_batchNodes.at(0));

    updateBMFontScale();
    _layout.lineHeight = _lineHeight;
    _layout.lineSpacing = _lineSpacing;
    _layout.additionalKerning = _additionalKerning;
    // The layout borrows this array and the label owns it, so the pointer has to be set again
    // before each wrap.
    _layout.horizontalKernings = _horizontalKernings.get();
    _layout.maxLineWidth = _maxLineWidth;
    _layout.labelWidth = _labelWidth;
    _layout.labelHeight = _labelHeight;
    _layout.hAlignment = _hAlignment;
    _layout.vAlignment = _vAlignment;
    _layout.enableWrap = _enableWrap;
    _layout.lineBreakWithoutSpaces = _lineBreakWithoutSpaces;
    _layout.overflow = _overflow;
    _layout.bmfontScale = _bmfontScale;
    _layout.textDesiredHeight = 0;
    _layout.linesWidth.clear();

    _layout.wrap(_fontAtlas, _utf32Text);
    _layout.computeAlignmentOffset();
    setContentSize(_layout.contentSize);

    // Height is tested on the line breaks alone, before any quads are built; width is dealt with
    // only after updateQuads fails.
    if (_overflow == Overflow::SHRINK && getRenderingFontSize() > 0 && _layout.isVerticalClamp())
    {
        shrinkLabelToContentSize([this] { return _layout.isVerticalClamp(); });
    }
    if (!updateQuads())
    {
        if (_overflow == Overflow::SHRINK)
        {
            shrinkLabelToContentSize([this] { return _layout.isHorizontalClamp(_fontAtlas); });
        }
        return false;
    }
    updateLabelLetters();
    updateColor();
    return true;
}

// Rebuilds the quads of all pages with one sprite that is set up anew for each letter. The atlases
// are emptied first, even when computeQuads then fails.
bool Label::updateQuads()
{
    for (SpriteBatchNode* batchNode : _batchNodes)
    {
        batchNode->getTextureAtlas()->removeAllQuads();
    }
    std::vector<LetterQuad> quads;
    if (!_layout.computeQuads(_fontAtlas, quads))
    {
        return false;
    }
    const float scale = letterSpriteScale();
    for (const LetterQuad& quad : quads)
    {
        if (quad.textureID < 0 || quad.textureID >= _batchNodes.size())
        {
            continue;
        }
        _reusedRect = quad.textureRect;
        _reusedLetter->setTextureRectRotated(_reusedRect, false, _reusedRect.size);
        _reusedLetter->setPosition(quad.position);
        _reusedLetter->setScale(scale);
        SpriteBatchNode* batchNode = _batchNodes.at(quad.textureID);
        // The quad is appended, and its index counts within its own page: the third quad on page 1
        // gets 2, wherever the letter stands in the text. updateLabelLetters uses the stored index
        // to tie a letter sprite to its quad.
        const ssize_t index = batchNode->getTextureAtlas()->getTotalQuads();
        _layout.lettersInfo[static_cast<size_t>(quad.letterIndex)].atlasIndex = static_cast<int>(index);
        batchNode->insertSpriteQuad(_reusedLetter, index);
    }
    return true;
}

// Runs after updateQuads, since it needs the fresh atlasIndex values.
void Label::updateLabelLetters()
{
    if (_letters.empty())
    {
        return;
    }
    std::vector<int> gone;
    FontLetterDefinition def;
    const float scale = letterSpriteScale();
    for (auto& [index, sprite] : _letters)
    {
        auto* letter = static_cast<LabelLetter*>(sprite);
        if (index >= _layout.lengthOfString)
        {
            // Erasing here would invalidate the iterator of the running loop, so indices past the
            // end of the text are collected and removed afterwards.
            gone.push_back(index);
            continue;
        }
        const LetterInfo& info = _layout.lettersInfo[static_cast<size_t>(index)];
        if (info.valid)
        {
            // A no-break space is looked up as a plain space.
            _fontAtlas->getLetterDefinitionForChar(info.utf32Char == 0x00A0 ? U' ' : info.utf32Char, def);
            if (def.width <= 0.0f || def.height <= 0.0f || def.textureID >= _batchNodes.size())
            {
                letter->setLetterAtlas(nullptr, -1);
            }
            else
            {
                letter->setTexture(_fontAtlas->getTexture(def.textureID));
                const Rect rect(def.U, def.V, def.width, def.height);
                letter->setTextureRectRotated(rect, false, rect.size);
                letter->setLetterAtlas(_batchNodes.at(def.textureID)->getTextureAtlas(), info.atlasIndex);
                const size_t line = static_cast<size_t>(info.lineIndex);
                const float lineOffset =
                    line < _layout.linesOffsetX.size() ? _layout.linesOffsetX[line] : 0.0f;
                // Half the scaled glyph turns the top-left corner into the centre. With positionX
                // 10, width 20, scale 1.5 and line offset 5, x is 10 + 15 + 5 = 30.
                letter->setPosition(
                    Vec2(info.positionX + def.width / 2 * _bmfontScale + lineOffset,
                         _layout.letterOffsetY + info.positionY - def.height / 2 * _bmfontScale));
            }
        }
        else
        {
            letter->setLetterAtlas(nullptr, -1);
        }
        letter->setScale(scale);
    }
    for (int index : gone)
    {
        auto it = _letters.find(index);
        if (it != _letters.end())
        {
            Node* letter = it->second;
            _letters.erase(it);
            // The qualified call goes straight to Node's version, past Label's own override; the
            // map entry is already gone by then.
            Node::removeChild(letter, true);
        }
    }
}

float Label::getRenderingFontSize() const
{
    switch (_currentLabelType)
    {
    case LabelType::TTF:
        return _fontConfig.fontSize;
    case LabelType::STRING_TEXTURE:
        return _systemFontSize;
    case LabelType::BMFONT:
        return _bmFontSize;
    case LabelType::CHARMAP:
        return _textSprite ? 0.0f : _lineHeight * _bmfontScale;
    }
    return 0.0f;
}

// Searches for the first size at which the condition no longer holds, going down one unit at a
// time, and then applies it through scaleFontSizeDown. The search only scales glyph measurements
// and wraps again. It needs a font atlas.
void Label::shrinkLabelToContentSize(const std::function<bool()>& lambda)
{
    const float fontSize = getRenderingFontSize();
    // This is a copy, because the atlas's own definitions are overwritten during the search.
    const auto letterDefinitions = _fontAtlas->getLetterDefinitions();
    const float originalLineHeight = _lineHeight;
    int i = 0;
    bool shrunk = false;
    while (lambda())
    {
        ++i;
        const float newFontSize = fontSize - static_cast<float>(i);
        if (newFontSize <= 0)
        {
            break;
        }
        const float scale = newFontSize / fontSize;
        // Each try starts from the original definitions so that scales do not multiply. From size
        // 20, the third try uses 17 / 20 = 0.85, and a line height of 24 becomes 20.4.
        _fontAtlas->setLetterDefinitions(letterDefinitions);
        _fontAtlas->scaleFontLetterDefinition(scale);
        _lineHeight = originalLineHeight * scale;
        _layout.lineHeight = _lineHeight;
        _layout.wrap(_fontAtlas, _utf32Text);
        _layout.computeAlignmentOffset();
        shrunk = true;
    }
    _lineHeight = originalLineHeight;
    _layout.lineHeight = _lineHeight;
    // The atlas can be shared with other labels, so the trial measurements must not remain in it.
    _fontAtlas->setLetterDefinitions(letterDefinitions);
    if (shrunk && fontSize - static_cast<float>(i) >= 0)
    {
        scaleFontSizeDown(fontSize - static_cast<float>(i));
    }
}

void Label::scaleFontSizeDown(float fontSize)
{
    bool shouldUpdateContent = true;
    switch (_currentLabelType)
    {
    case LabelType::TTF:
    {
        TTFConfig config = _fontConfig;
        config.fontSize = fontSize;
        setTTFConfigInternal(config);
        break;
    }
    case LabelType::BMFONT:
        if (std::fabs(fontSize) < FLT_EPSILON)
        {
            // A search from a whole-number size can end at exactly 0. The font is then loaded at
            // 0.1 and updateContent is not called here; the text just stays marked as dirty.
            fontSize = 0.1f;
            shouldUpdateContent = false;
        }
        setBMFontFilePath(_bmFontPath, Vec2::ZERO, fontSize);
        _contentDirty = true;
        break;
    case LabelType::STRING_TEXTURE:
        setSystemFontSize(fontSize);
        break;
    case LabelType::CHARMAP:
        break;
    }
    if (shouldUpdateContent)
    {
        updateContent();
    }
}

// Undoes earlier shrinking by loading the font at _requestedFontSize, which the caller checks is
// above zero. Unlike scaleFontSizeDown it does not call updateContent itself. Character maps have
// no size to restore.
void Label::restoreFontSize()
{
    switch (_currentLabelType)
    {
    case LabelType::TTF:
    {
        TTFConfig config = _fontConfig;
        config.fontSize = _requestedFontSize;
        setTTFConfigInternal(config);
        break;
    }
    case LabelType::BMFONT:
        setBMFontFilePath(_bmFontPath, Vec2::ZERO, _requestedFontSize);
        _contentDirty = true;
        break;
    case LabelType::STRING_TEXTURE:
        setSystemFontSize(_requestedFontSize);
        break;
    case LabelType::CHARMAP:
        break;
    }
}
} // namespace kite
