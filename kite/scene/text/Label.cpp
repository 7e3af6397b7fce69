// kite::Label: creation, fonts, text, letters as sprites, colour, and the answers to atlas purges.
#include "kite/scene/text/Label.h"

#include "kite/director/Director.h"
#include "kite/core/Log.h"
#include "kite/core/base/Utils.h"
#include "kite/core/events/EventCustom.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventListenerCustom.h"
#include "kite/core/files/FileUtils.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/renderer/textures/TextureAtlas.h"
#include "kite/scene/node/DrawNode.h"
#include "kite/scene/sprites/Sprite.h"
#include "kite/scene/sprites/SpriteBatchNode.h"
#include "kite/scene/text/FontAtlas.h"
#include "kite/scene/text/FontAtlasCache.h"
#include "kite/scene/text/FontFNT.h"
#include "kite/scene/text/LabelLetter.h"

#include <cfloat>
#include <cmath>
#include <new>

namespace kite
{
// The returned label is autoreleased, so a caller that keeps it must retain it. Null comes back
// when the allocation fails or the font file does not exist; a file that exists but cannot be
// opened as a font still gives a label, because initWithTTF returns true then.
Label* Label::createWithTTF(const std::string& text, const std::string& fontFilePath, float fontSize,
                            const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    auto* label = new (std::nothrow) Label(hAlignment, vAlignment);
    if (label && label->initWithTTF(text, fontFilePath, fontSize, dimensions))
    {
        label->autorelease();
        return label;
    }
    delete label;
    return nullptr;
}

// reset() has to run before the alignments are stored, since it puts both back to LEFT and TOP and
// replaces _layout, which keeps its own copy of them.
Label::Label(TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    setAnchorPoint(Vec2(0.5f, 0.5f));
    reset();
    _hAlignment = hAlignment;
    _vAlignment = vAlignment;
    _layout.hAlignment = hAlignment;
    _layout.vAlignment = vAlignment;

    // Both callbacks capture the bare this pointer, so the destructor has to take the listeners
    // out of the dispatcher before the label's memory goes.
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    _purgeTextureListener = EventListenerCustom::create(
        FontAtlas::CMD_PURGE_FONTATLAS, [this](EventCustom* event) { onPurgeAtlas(event->getUserData()); });
    dispatcher->addEventListenerWithFixedPriority(_purgeTextureListener, 1);
    // Held here too: the director's reset may drop the dispatcher's reference before the label goes.
    _purgeTextureListener->retain();
    _resetTextureListener = EventListenerCustom::create(
        FontAtlas::CMD_RESET_FONTATLAS, [this](EventCustom* event) { onResetAtlas(event->getUserData()); });
    dispatcher->addEventListenerWithFixedPriority(_resetTextureListener, 2);
    _resetTextureListener->retain();
}

// Teardown goes from users to owners: child letters first, then the batch nodes whose atlases they
// draw from, then the font atlas. The base class version of the child removal is called, so
// _letters is cleared by hand.
Label::~Label()
{
    _horizontalKernings.reset();
    if (_fontAtlas)
    {
        Node::removeAllChildrenWithCleanup(true);
        _letters.clear();
        if (_reusedLetter)
        {
            _reusedLetter->release();
            _reusedLetter = nullptr;
        }
        _batchNodes.clear();
        releaseFontAtlas();
    }
    // Asking for an existing director avoids creating a new one during shutdown. The release below
    // balances the constructor's retain and is due whether or not a dispatcher is left.
    Director* director = Director::getInstanceIfExists();
    for (EventListenerCustom* listener : {_purgeTextureListener, _resetTextureListener})
    {
        if (director && director->getEventDispatcher())
        {
            director->getEventDispatcher()->removeEventListener(listener);
        }
        listener->release();
    }
    if (_textSprite)
    {
        _textSprite->release();
    }
    if (_shadowSprite)
    {
        _shadowSprite->release();
    }
    // A purge leaves the label without a font atlas but still holding _reusedLetter, so the block
    // at the top is skipped and the reference is dropped here.
    if (_reusedLetter)
    {
        _reusedLetter->release();
    }
}

// False means that the file does not exist. When the font fails to open, setTTFConfig has already
// reset the label, and neither the dimensions nor the text are applied.
bool Label::initWithTTF(const std::string& text, const std::string& fontFilePath, float fontSize,
                        const Size& dimensions)
{
    if (!FileUtils::getInstance()->isFileExist(fontFilePath))
    {
        return false;
    }
    TTFConfig ttfConfig(fontFilePath, fontSize, GlyphCollection::DYNAMIC);
    if (setTTFConfig(ttfConfig))
    {
        setDimensions(dimensions.width, dimensions.height);
        setString(text);
    }
    else
    {
        // Callers count on a label whenever the file exists; the failure must not pass unseen.
        log("Label: the font %s cannot be opened; the label shows nothing", fontFilePath.c_str());
    }
    return true;
}

// Harmless without an atlas, and the pointer is null afterwards, so the paths that drop the atlas
// can call it without checking first.
void Label::releaseFontAtlas()
{
    if (_fontAtlas)
    {
        // The cache drops the reference this label took; an atlas it no longer knows (after a purge)
        // is still this label's to let go.
        if (!FontAtlasCache::releaseFontAtlas(_fontAtlas))
        {
            _fontAtlas->release();
        }
        _fontAtlas = nullptr;
    }
}

// Cuts the link from each letter to its quad while keeping the letter in _letters and among the
// children. It must run before _batchNodes is cleared, because the letters refer to texture
// atlases held by those batch nodes. The cast relies on getLetter storing LabelLetter objects in
// the map.
void Label::detachLetters()
{
    for (auto& [index, letter] : _letters)
    {
        static_cast<LabelLetter*>(letter)->setLetterAtlas(nullptr, -1);
    }
}

// Brings the label back to an empty system-font label, text included. The font setters call it
// when their atlas cannot be had, so a failed font change also loses the string, colours and
// dimensions. The two event listeners stay registered.
void Label::reset()
{
    releaseTextSprites();
    Node::removeAllChildrenWithCleanup(true);
    if (_reusedLetter)
    {
        _reusedLetter->release();
        _reusedLetter = nullptr;
    }
    _letters.clear();
    _batchNodes.clear();
    _layout.lettersInfo.clear();
    releaseFontAtlas();
    // Forgetting the purged atlas makes a reset event that arrives later pass this label by.
    _purgedAtlas = nullptr;

    _currentLabelType = LabelType::STRING_TEXTURE;
    _activeEffect = LabelEffect::NORMAL;
    _contentDirty = false;
    _utf32Text.clear();
    _utf8Text.clear();
    _bmFontPath.clear();
    _fontConfig = TTFConfig();
    _customGlyphs.clear();
    _outlineSize = 0.0f;
    _systemFontDirty = false;
    _systemFont = "Helvetica";
    _systemFontSize = 12.0f;
    _lineHeight = 0.0f;
    _lineSpacing = 0.0f;
    _additionalKerning = 0.0f;
    _horizontalKernings.reset();
    _lineBreakWithoutSpaces = false;
    _maxLineWidth = 0.0f;
    _labelDimensions = Size(0, 0);
    _labelWidth = 0.0f;
    _labelHeight = 0.0f;
    _hAlignment = TextHAlignment::LEFT;
    _vAlignment = TextVAlignment::TOP;
    _layout = LabelLayout();

    _effectColorF = Color4F(0, 0, 0, 1);
    _textColor = Color4B(255, 255, 255, 255);
    _textColorF = Color4F(1, 1, 1, 1);
    setColor(Color3B::WHITE);

    _uniformEffectColor = -1;
    _uniformEffectType = -1;
    _uniformTextColor = -1;
    _useDistanceField = false;
    _useA8Shader = false;
    _shadowDirty = false;
    _shadowEnabled = false;
    _blendFuncDirty = false;
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    _insideBounds = true;
    _isOpacityModifyRGB = false;
    _enableWrap = true;
    _bmFontSize = -1.0f;
    _bmfontScale = 1.0f;
    _overflow = Overflow::NONE;
    _requestedFontSize = 0.0f;
    _boldEnabled = false;
    // The node was removed with the other children above, so the pointer must not outlive it.
    _underlineNode = nullptr;
    _strikethroughEnabled = false;
    // Undoes the slant that an italic font configuration sets.
    setRotationSkewX(0);
}

// Stores the text and marks the content dirty; the layout waits for updateContent. Text equal to
// the current one costs nothing. If the conversion to UTF-32 fails, _utf32Text keeps its former
// value.
void Label::setString(const std::string& text)
{
    if (text == _utf8Text)
    {
        return;
    }
    _utf8Text = text;
    _contentDirty = true;
    std::u32string utf32;
    if (utf8ToUtf32(_utf8Text, utf32))
    {
        _utf32Text = std::move(utf32);
    }
    // The cap counts code points and shortens the UTF-32 copy alone. _utf8Text stays whole, so
    // setting the same long text again is still recognised as unchanged.
    if (_utf32Text.size() > static_cast<size_t>(kMaxStringLength))
    {
        log("Error: Label text is too long %d > %d and it will be truncated!",
            static_cast<int>(_utf32Text.size()), kMaxStringLength);
        _utf32Text.resize(static_cast<size_t>(kMaxStringLength));
    }
}

// The requested size is kept apart from _fontConfig.fontSize, so code that calls
// setTTFConfigInternal directly can load another size without losing it. On failure reset() puts
// it back to 0.
bool Label::setTTFConfig(const TTFConfig& ttfConfig)
{
    _requestedFontSize = ttfConfig.fontSize;
    return setTTFConfigInternal(ttfConfig);
}

bool Label::setTTFConfigInternal(const TTFConfig& ttfConfig)
{
    // The custom glyphs are the caller's text: the label keeps its own copy for later rebuilds.
    TTFConfig config = ttfConfig;
    // The copy is taken before anything else changes because the incoming pointer may point into
    // this label's own _customGlyphs, as it does when onResetAtlas passes the stored configuration
    // back. Both reset() and the move below would alter that buffer.
    std::string customGlyphs = ttfConfig.customGlyphs ? ttfConfig.customGlyphs : "";
    config.customGlyphs = nullptr;
    FontAtlas* newAtlas = FontAtlasCache::getFontAtlasTTF(&ttfConfig);
    if (!newAtlas)
    {
        reset();
        return false;
    }
    // The type is set before setFontAtlas, which for other types picks the effect and updates the
    // shader itself. For TTF that waits until the outline size has been looked at below.
    _currentLabelType = LabelType::TTF;
    setFontAtlas(newAtlas, ttfConfig.distanceFieldEnabled, true);

    _customGlyphs = std::move(customGlyphs);
    _fontConfig = config;
    // The parameter's pointer is tested for null but not read, since its buffer may be gone after
    // the move. The stored pointer refers to the label's own string and has to be set again
    // whenever that string changes.
    _fontConfig.customGlyphs = ttfConfig.customGlyphs ? _customGlyphs.c_str() : nullptr;
    // An outline excludes the distance field and the A8 shader, so the flags that setFontAtlas has
    // just set are taken back here, before the shader is chosen.
    if (_fontConfig.outlineSize > 0)
    {
        _fontConfig.distanceFieldEnabled = false;
        _useDistanceField = false;
        _useA8Shader = false;
        _activeEffect = LabelEffect::OUTLINE;
    }
    else
    {
        _activeEffect = LabelEffect::NORMAL;
    }
    updateShaderProgram();

    // Styles are switched on here but not off: a false flag leaves what an earlier configuration
    // set, and reset() is what clears it.
    if (ttfConfig.italics)
    {
        setRotationSkewX(12);
    }
    if (ttfConfig.bold)
    {
        enableBold();
    }
    if (ttfConfig.underline)
    {
        enableUnderline();
    }
    if (ttfConfig.strikethrough && !_strikethroughEnabled)
    {
        enableUnderline();
        _strikethroughEnabled = true;
    }
    return true;
}

// Takes a reference of its own to the new atlas and gives up the old one. Passing the current
// atlas returns early, leaving the layout and the shader flags as they are, though a pending
// change to the system font is still cancelled. A null atlas leaves the label without one.
void Label::setFontAtlas(FontAtlas* atlas, bool distanceFieldEnabled, bool useA8Shader)
{
    if (atlas)
    {
        _systemFontDirty = false;
    }
    if (atlas == _fontAtlas)
    {
        return;
    }
    if (atlas)
    {
        atlas->retain();
    }
    if (_fontAtlas)
    {
        // The order matters: letters let go of the batch nodes' atlases, then the batch nodes go,
        // then the font atlas behind them.
        detachLetters();
        _batchNodes.clear();
        releaseFontAtlas();
    }
    _fontAtlas = atlas;
    _purgedAtlas = nullptr;

    // Made on demand, because updateContent drops this sprite when the label changes to the system
    // font. The anchor (0, 1) is the top left corner.
    if (!_reusedLetter)
    {
        _reusedLetter = Sprite::createEmpty();
        _reusedLetter->setOpacityModifyRGB(_isOpacityModifyRGB);
        _reusedLetter->retain();
        _reusedLetter->setAnchorPoint(Vec2(0, 1));
    }
    if (_fontAtlas)
    {
        // The new font's line height replaces one set by the caller; onResetAtlas saves and
        // restores it for that reason.
        _lineHeight = _fontAtlas->getLineHeight();
        _contentDirty = true;
        _systemFontDirty = false;
    }
    _useDistanceField = distanceFieldEnabled;
    _useA8Shader = useA8Shader;
    if (_currentLabelType != LabelType::TTF)
    {
        _activeEffect = LabelEffect::NORMAL;
        updateShaderProgram();
    }
}

// A fontSize of 0 takes the font's own size divided by the content scale factor: an original size
// of 32 at factor 2 gives 16. A positive size is used as given, and a negative one leaves
// _bmFontSize unchanged.
bool Label::setBMFontFilePath(const std::string& bmfontFilePath, const Vec2& imageOffset, float fontSize)
{
    FontAtlas* newAtlas = FontAtlasCache::getFontAtlasFNT(bmfontFilePath, imageOffset);
    if (!newAtlas)
    {
        reset();
        return false;
    }
    const auto* font = dynamic_cast<const FontFNT*>(newAtlas->getFont());
    if (std::fabs(fontSize) < FLT_EPSILON && font)
    {
        _bmFontSize = static_cast<float>(font->getOriginalFontSize()) /
                      Director::getInstance()->getContentScaleFactor();
    }
    if (fontSize > 0.0f)
    {
        _bmFontSize = fontSize;
    }
    _bmFontPath = bmfontFilePath;
    _currentLabelType = LabelType::BMFONT;
    setFontAtlas(newAtlas);
    return true;
}

bool Label::setCharMapFile(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    return useCharMapAtlas(
        FontAtlasCache::getFontAtlasCharMap(charMapFile, itemWidth, itemHeight, startCharMap));
}

bool Label::setCharMapTexture(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    return useCharMapAtlas(FontAtlasCache::getFontAtlasCharMap(texture, itemWidth, itemHeight, startCharMap));
}

bool Label::setCharMapPlist(const std::string& plistFile)
{
    return useCharMapAtlas(FontAtlasCache::getFontAtlasCharMap(plistFile));
}

// Nulls the pointers as well, because getLetter and the setters read a non-null _textSprite as a
// sign that the text is drawn as one sprite.
void Label::releaseTextSprites()
{
    if (_textSprite)
    {
        _textSprite->release();
        _textSprite = nullptr;
    }
    if (_shadowSprite)
    {
        _shadowSprite->release();
        _shadowSprite = nullptr;
    }
}

// Common end of the three character map setters. The type must be CHARMAP before setFontAtlas
// runs, so that the effect and shader are set there.
bool Label::useCharMapAtlas(FontAtlas* atlas)
{
    if (!atlas)
    {
        reset();
        return false;
    }
    _currentLabelType = LabelType::CHARMAP;
    setFontAtlas(atlas);
    return true;
}

// The change is lazy: a font atlas stays in place until updateContent drops it, and getLetter
// returns null meanwhile. A name equal to the stored one changes nothing, not even the label type.
void Label::setSystemFontName(const std::string& systemFont)
{
    if (systemFont != _systemFont)
    {
        _systemFont = systemFont;
        _currentLabelType = LabelType::STRING_TEXTURE;
        _systemFontDirty = true;
    }
}

void Label::setSystemFontSize(float fontSize)
{
    if (_systemFontSize != fontSize)
    {
        _systemFontSize = fontSize;
        _requestedFontSize = fontSize;
        _currentLabelType = LabelType::STRING_TEXTURE;
        _systemFontDirty = true;
    }
}

// System-font text has to be built again to show a new colour, hence the dirty flag. For the other
// types the colour is just stored, without a new layout.
void Label::setTextColor(const Color4B& color)
{
    if (_currentLabelType == LabelType::STRING_TEXTURE && _textColor != color)
    {
        _contentDirty = true;
    }
    _textColor = color;
    _textColorF = floatColor(color);
}

// Needs a font atlas; updateContent calls it on that branch alone. It must see the same capped
// text that alignText then lays out, so that the kernings match the letters.
void Label::computeHorizontalKernings(const std::u32string& stringToRender)
{
    _horizontalKernings.reset();
    int letterCount = 0;
    _horizontalKernings =
        _fontAtlas->getFont()->getHorizontalKerningForTextUTF32(stringToRender, letterCount);
}

// Does the work that the setters put off, and the getters call it when they find the content
// dirty. With a font atlas it decodes and lays out letters; without one it builds a sprite of the
// whole text, plus a shadow if enabled.
void Label::updateContent()
{
    // Dropping the atlas here is what sends the code below into the system-font branch.
    if (_systemFontDirty)
    {
        if (_fontAtlas)
        {
            detachLetters();
            _batchNodes.clear();
            if (_reusedLetter)
            {
                _reusedLetter->release();
                _reusedLetter = nullptr;
            }
            releaseFontAtlas();
        }
        _systemFontDirty = false;
    }
    releaseTextSprites();

    bool updateFinished = true;
    if (_fontAtlas)
    {
        std::u32string utf32;
        if (utf8ToUtf32(_utf8Text, utf32))
        {
            _utf32Text = std::move(utf32);
        }
        // The same cap as setString: a long text must not come back whole here.
        if (_utf32Text.size() > static_cast<size_t>(kMaxStringLength))
        {
            _utf32Text.resize(static_cast<size_t>(kMaxStringLength));
        }
        computeHorizontalKernings(_utf32Text);
        updateFinished = alignText();
    }
    else
    {
        const FontDefinition fontDef = getFontDefinition();
        createSpriteForSystemFont(fontDef);
        if (_shadowEnabled)
        {
            createShadowSpriteForSystemFont(fontDef);
        }
    }
    if (_underlineNode)
    {
        updateUnderline();
    }
    // An alignText that reports false leaves the content dirty, so the next getter or update tries
    // again.
    if (updateFinished)
    {
        _contentDirty = false;
    }
}

// Gives the sprite for one letter, creating it on first request and returning the same one
// afterwards. Null means system-font text, an index outside the laid out text, or a letter without
// a valid place in the atlas. The call may run a full layout first.
Sprite* Label::getLetter(int letterIndex)
{
    if (_systemFontDirty || _currentLabelType == LabelType::STRING_TEXTURE)
    {
        return nullptr;
    }
    if (_contentDirty)
    {
        updateContent();
    }
    if (_textSprite || !_fontAtlas || letterIndex < 0 || letterIndex >= _layout.lengthOfString ||
        static_cast<size_t>(letterIndex) >= _layout.lettersInfo.size())
    {
        return nullptr;
    }
    const LetterInfo& info = _layout.lettersInfo[static_cast<size_t>(letterIndex)];
    if (!info.valid || info.atlasIndex < 0)
    {
        return nullptr;
    }
    auto it = _letters.find(letterIndex);
    if (it != _letters.end())
    {
        return it->second;
    }

    // A no-break space (U+00A0) is looked up as an ordinary space. Glyphs without an area get a
    // letter with no texture.
    FontLetterDefinition def;
    _fontAtlas->getLetterDefinitionForChar(info.utf32Char == 0x00A0 ? U' ' : info.utf32Char, def);
    LabelLetter* letter = nullptr;
    if (def.width <= 0.0f || def.height <= 0.0f)
    {
        letter = LabelLetter::create();
    }
    else
    {
        // The scale has to be current before it enters the position below.
        updateBMFontScale();
        const Rect rect(def.U, def.V, def.width, def.height);
        letter = LabelLetter::createWithTexture(_fontAtlas->getTexture(def.textureID), rect);
        if (letter && def.textureID >= 0 && def.textureID < _batchNodes.size())
        {
            letter->setLetterAtlas(_batchNodes.at(def.textureID)->getTextureAtlas(), info.atlasIndex);
        }
        if (letter)
        {
            const size_t line = static_cast<size_t>(info.lineIndex);
            const float lineOffset = line < _layout.linesOffsetX.size() ? _layout.linesOffsetX[line] : 0.0f;
            // The layout stores the top left corner, while the sprite is placed by its centre.
            // With width 20, height 24, scale 1, position (30, 50), line offset 5 and vertical
            // offset 3, the letter lands at (30 + 10 + 5, 50 - 12 + 3) = (45, 41).
            letter->setPosition(Vec2(info.positionX + def.width / 2 * _bmfontScale + lineOffset,
                                     info.positionY - def.height / 2 * _bmfontScale + _layout.letterOffsetY));
            letter->setOpacity(_realOpacity);
        }
    }
    if (!letter)
    {
        return nullptr;
    }
    letter->setScale(letterSpriteScale());
    // The label owns the letter as a child; the map entry takes no reference, so removeChild has
    // to erase it.
    addChild(letter);
    _letters[letterIndex] = letter;
    return letter;
}

void Label::setBlendFunc(const BlendFunc& blendFunc)
{
    _blendFunc = blendFunc;
    _blendFuncDirty = true;
    if (_textSprite)
    {
        _textSprite->setBlendFunc(blendFunc);
        if (_shadowSprite)
        {
            _shadowSprite->setBlendFunc(blendFunc);
        }
    }
}

Texture2D* Label::getTexture() const
{
    return _fontAtlas ? _fontAtlas->getTexture(0) : nullptr;
}

// For system-font text this counts newlines, not lines made by wrapping: "a\nb" gives 2, "a\n"
// also gives 2, and an empty text gives 0.
int Label::getStringNumLines()
{
    if (_contentDirty)
    {
        updateContent();
    }
    if (_currentLabelType == LabelType::STRING_TEXTURE)
    {
        return _utf8Text.empty() ? 0
                                 : static_cast<int>(std::count(_utf8Text.begin(), _utf8Text.end(), '\n')) + 1;
    }
    return _layout.numberOfLines;
}

// The length is in code points, not bytes, and without an atlas it is at most kMaxStringLength.
int Label::getStringLength()
{
    if (_contentDirty)
    {
        updateContent();
    }
    return _fontAtlas ? _layout.lengthOfString : static_cast<int>(_utf32Text.size());
}

std::string Label::getDescription() const
{
    return formatString("<Label | Tag = %d, Label = >", _tag) + _utf8Text;
}

void Label::setGlobalZOrder(float globalZOrder)
{
    Node::setGlobalZOrder(globalZOrder);
    if (_textSprite)
    {
        _textSprite->setGlobalZOrder(globalZOrder);
        if (_shadowSprite)
        {
            _shadowSprite->setGlobalZOrder(globalZOrder);
        }
    }
}

// Reading the size can trigger a layout, so this const method may change the label, and the
// returned reference shows later layouts too.
const Size& Label::getContentSize() const
{
    if (_systemFontDirty || _contentDirty)
    {
        const_cast<Label*>(this)->updateContent();
    }
    return _contentSize;
}

Rect Label::getBoundingBox() const
{
    // Called for its side effect: the size must be up to date before the base class computes the
    // box.
    getContentSize();
    return Node::getBoundingBox();
}

// The label's own pointers are dropped first, since the base call may destroy the child. A removed
// letter is created anew by the next getLetter for its index.
void Label::removeChild(Node* child, bool cleanup)
{
    if (child && child == _underlineNode)
    {
        _underlineNode = nullptr;
    }
    for (auto it = _letters.begin(); it != _letters.end(); ++it)
    {
        if (it->second == child)
        {
            _letters.erase(it);
            break;
        }
    }
    Node::removeChild(child, cleanup);
}

void Label::removeAllChildrenWithCleanup(bool cleanup)
{
    Node::removeAllChildrenWithCleanup(cleanup);
    _letters.clear();
    // The line went with the children.
    _underlineNode = nullptr;
}

// The base call comes first because it computes _displayedOpacity, which is then passed on as the
// parent value.
void Label::updateDisplayedOpacity(uint8_t parentOpacity)
{
    Node::updateDisplayedOpacity(parentOpacity);
    if (_textSprite)
    {
        _textSprite->updateDisplayedOpacity(_displayedOpacity);
        if (_shadowSprite)
        {
            _shadowSprite->updateDisplayedOpacity(_displayedOpacity);
        }
    }
    for (auto& [index, letter] : _letters)
    {
        letter->updateDisplayedOpacity(_displayedOpacity);
    }
}

void Label::updateDisplayedColor(const Color3B& parentColor)
{
    Node::updateDisplayedColor(parentColor);
    if (_textSprite)
    {
        _textSprite->updateDisplayedColor(_displayedColor);
    }
    if (_shadowSprite)
    {
        _shadowSprite->updateDisplayedColor(_displayedColor);
    }
    if (_underlineNode)
    {
        // The line takes the new colour when it is drawn again.
        _contentDirty = true;
    }
    for (auto& [index, letter] : _letters)
    {
        letter->updateDisplayedColor(_displayedColor);
    }
}

void Label::setOpacityModifyRGB(bool isOpacityModifyRGB)
{
    if (isOpacityModifyRGB != _isOpacityModifyRGB)
    {
        _isOpacityModifyRGB = isOpacityModifyRGB;
        updateColor();
    }
}

void Label::setCameraMask(unsigned short mask, bool applyChildren)
{
    Node::setCameraMask(mask, applyChildren);
    if (_textSprite)
    {
        _textSprite->setCameraMask(mask, applyChildren);
    }
    if (_shadowSprite)
    {
        _shadowSprite->setCameraMask(mask, applyChildren);
    }
}

// With opacity modifying RGB the colour is premultiplied: a red of 200 at opacity 128 becomes 200
// * 128 / 255 = 100, rounded down. Alpha stays 128 either way.
Color4B Label::quadColor() const
{
    Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    if (_isOpacityModifyRGB)
    {
        color.r = static_cast<uint8_t>(color.r * _displayedOpacity / 255.0f);
        color.g = static_cast<uint8_t>(color.g * _displayedOpacity / 255.0f);
        color.b = static_cast<uint8_t>(color.b * _displayedOpacity / 255.0f);
    }
    return color;
}

// Writes one colour to the four corners of every quad in place, without a new layout. This also
// overwrites any colour given to a single letter's quad.
void Label::updateColor()
{
    if (_batchNodes.empty())
    {
        return;
    }
    const Color4B color = quadColor();
    for (SpriteBatchNode* batchNode : _batchNodes)
    {
        TextureAtlas* textureAtlas = batchNode->getTextureAtlas();
        const ssize_t count = textureAtlas->getTotalQuads();
        V3F_C4B_T2F_Quad* quads = textureAtlas->getQuads();
        for (ssize_t i = 0; i < count; ++i)
        {
            quads[i].bl.colors = color;
            quads[i].br.colors = color;
            quads[i].tl.colors = color;
            quads[i].tr.colors = color;
        }
    }
}

// Reacts only when this TTF label uses the atlas being purged. The letter sprites survive without
// texture or quad, so pointers the application holds to them stay usable until the atlas is
// rebuilt.
void Label::onPurgeAtlas(void* atlas)
{
    if (!_fontAtlas || _currentLabelType != LabelType::TTF || atlas != _fontAtlas)
    {
        return;
    }
    for (auto& [index, letter] : _letters)
    {
        letter->setTexture(nullptr);
    }
    detachLetters();
    _batchNodes.clear();
    releaseFontAtlas();
    // Only an identity from here on: the reset event that follows names the same atlas.
    _purgedAtlas = atlas;
}

void Label::onResetAtlas(void* atlas)
{
    if (!_purgedAtlas || _currentLabelType != LabelType::TTF || atlas != _purgedAtlas)
    {
        return;
    }
    _purgedAtlas = nullptr;
    const float lineHeight = _lineHeight;
    // A copy is needed because setTTFConfig writes to _fontConfig while still reading its
    // parameter.
    const TTFConfig config = _fontConfig;
    setTTFConfig(config);
    // If the font cannot be loaded again, reset() has made this a STRING_TEXTURE label, and the
    // old line height no longer applies.
    if (_currentLabelType != LabelType::STRING_TEXTURE)
    {
        setLineHeight(lineHeight);
    }
    // The indices are collected first because getLetter can change _letters while it works. The
    // first call also runs the pending layout; after a failed reload the map is empty and nothing
    // happens.
    std::vector<int> indices;
    for (auto& [index, letter] : _letters)
    {
        indices.push_back(index);
    }
    for (int index : indices)
    {
        getLetter(index);
    }
}
} // namespace kite
