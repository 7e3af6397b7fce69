// kite::Label, the engine's text node: a UTF-8 string in a TrueType font (glyphs in a shared font
// atlas), a bitmap font, a character map, or the platform's system font rendered as one texture.
// Atlas-based labels draw one quad per letter from sprite batch nodes, one per atlas page; letters
// can be fetched as sprites. Effects: shadow, outline, glow, bold, italics, underline, strikethrough.
#pragma once

#include "kite/core/base/RefVector.h"
#include "kite/core/base/Types.h"
#include "kite/core/math/Geometry.h"
#include "kite/core/math/Mat4.h"
#include "kite/renderer/CustomCommand.h"
#include "kite/renderer/QuadCommand.h"
#include "kite/renderer/textures/FontDefinition.h"
#include "kite/scene/node/BlendProtocol.h"
#include "kite/scene/node/Node.h"
#include "kite/scene/text/LabelLayout.h"
#include "kite/scene/text/LabelProtocol.h"
#include "kite/scene/text/TTFConfig.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kite
{
class DrawNode;
class EventListenerCustom;
class FontAtlas;
class Sprite;
class SpriteBatchNode;
class Texture2D;

enum class LabelEffect : int32_t
{
    NORMAL = 0,
    OUTLINE = 1,
    SHADOW = 2,
    GLOW = 3,
    ITALICS = 4,
    BOLD = 5,
    UNDERLINE = 6,
    STRIKETHROUGH = 7,
    ALL = 8,
};

class Label : public Node, public LabelProtocol, public BlendProtocol
{
public:
    enum class LabelType : int32_t
    {
        TTF = 0,
        BMFONT = 1,
        CHARMAP = 2,
        STRING_TEXTURE = 3,
    };
    using Overflow = LabelOverflow;

    // Texts longer than this many characters are cut to it.
    static constexpr int kMaxStringLength = 16384;

    // Null when the font file does not exist. A file FreeType cannot open still gives a label, in
    // the reset state (callers rely on getting one), and a log line.
    static Label* createWithTTF(const std::string& text, const std::string& fontFilePath, float fontSize,
                                const Size& dimensions = Size(0, 0),
                                TextHAlignment hAlignment = TextHAlignment::LEFT,
                                TextVAlignment vAlignment = TextVAlignment::TOP);

    explicit Label(TextHAlignment hAlignment = TextHAlignment::LEFT,
                   TextVAlignment vAlignment = TextVAlignment::TOP);
    ~Label() override;

    bool initWithTTF(const std::string& text, const std::string& fontFilePath, float fontSize,
                     const Size& dimensions);

    virtual bool setTTFConfig(const TTFConfig& ttfConfig);
    virtual const TTFConfig& getTTFConfig() const { return _fontConfig; }
    virtual bool setBMFontFilePath(const std::string& bmfontFilePath, const Vec2& imageOffset = Vec2::ZERO,
                                   float fontSize = 0);
    virtual bool setCharMapFile(const std::string& charMapFile, int itemWidth, int itemHeight,
                                int startCharMap);
    virtual bool setCharMapTexture(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    virtual bool setCharMapPlist(const std::string& plistFile);
    virtual void setSystemFontName(const std::string& systemFont);
    virtual const std::string& getSystemFontName() const { return _systemFont; }
    virtual void setSystemFontSize(float fontSize);
    virtual float getSystemFontSize() const { return _systemFontSize; }
    virtual void requestSystemFontRefresh() { _systemFontDirty = true; }
    void setString(const std::string& text) override;
    const std::string& getString() const override { return _utf8Text; }
    virtual void setTextColor(const Color4B& color);
    virtual void enableShadow(const Color4B& shadowColor = Color4B(0, 0, 0, 255),
                              const Size& offset = Size(2, -2), int blurRadius = 0);
    virtual void enableOutline(const Color4B& outlineColor, int outlineSize = -1);
    virtual void enableGlow(const Color4B& glowColor);
    virtual void disableAllEffects() { disableEffect(LabelEffect::ALL); }
    virtual void disableEffect(LabelEffect effect);
    virtual void updateContent();
    // The letter at the index as a sprite (made on first request, a child of the label); null for
    // letters without a quad, for system-font labels and for indices outside the text.
    virtual Sprite* getLetter(int letterIndex);
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blendFunc) override;
    virtual void setFontDefinition(const FontDefinition& textDefinition);
    virtual void setFontAtlas(FontAtlas* atlas, bool distanceFieldEnabled = false, bool useA8Shader = false);
    virtual bool alignText();
    virtual void updateShaderProgram();

    std::string getDescription() const override;
    void setGlobalZOrder(float globalZOrder) override;
    const Size& getContentSize() const override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    Rect getBoundingBox() const override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void setOpacityModifyRGB(bool isOpacityModifyRGB) override;
    bool isOpacityModifyRGB() const override { return _isOpacityModifyRGB; }
    void setCameraMask(unsigned short mask, bool applyChildren = true) override;
    void updateColor() override;

    // Layout.
    void setDimensions(float width, float height);
    const Size& getDimensions() const { return _labelDimensions; }
    void setMaxLineWidth(float maxLineWidth);
    float getMaxLineWidth() const { return _maxLineWidth; }
    void setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment);
    TextHAlignment getHorizontalAlignment() const { return _hAlignment; }
    TextVAlignment getVerticalAlignment() const { return _vAlignment; }
    void setLineHeight(float height);
    float getLineHeight() const { return _lineHeight; }
    void setOverflow(Overflow overflow) { _overflow = overflow; }
    Overflow getOverflow() const { return _overflow; }

    LabelType getLabelType() const { return _currentLabelType; }
    LabelEffect getLabelEffectType() const { return _activeEffect; }
    FontAtlas* getFontAtlas() const { return _fontAtlas; }
    // The first page of the atlas; null without one.
    Texture2D* getTexture() const;
    int getStringNumLines();
    int getStringLength();
    const Color4B& getTextColor() const { return _textColor; }
    const Color4F& getEffectColor() const { return _effectColorF; }
    bool isShadowEnabled() const { return _shadowEnabled; }
    const Size& getShadowOffset() const { return _shadowOffset; }
    float getOutlineSize() const { return _outlineSize; }
    float getAdditionalKerning() const { return _additionalKerning; }
    bool isBold() const { return _boldEnabled; }
    DrawNode* getUnderlineNode() const { return _underlineNode; }
    const RefVector<SpriteBatchNode*>& getBatchNodes() const { return _batchNodes; }
    // The system-font rendering and its shadow, when the label is one.
    Sprite* getTextSprite() const { return _textSprite; }
    Sprite* getShadowSprite() const { return _shadowSprite; }
    const LabelLayout& getLayout() const { return _layout; }

    FontDefinition getFontDefinition() const;

protected:
    // Each byte over 255.
    static Color4F floatColor(const Color4B& color)
    {
        return Color4F(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f);
    }

    void reset();
    // Takes a character-map atlas from the cache; null (nothing found) resets the label.
    bool useCharMapAtlas(FontAtlas* atlas);
    bool setTTFConfigInternal(const TTFConfig& ttfConfig);
    void computeHorizontalKernings(const std::u32string& stringToRender);
    void createSpriteForSystemFont(const FontDefinition& fontDefinition);
    // The system-font text and shadow sprites.
    void releaseTextSprites();
    void createShadowSpriteForSystemFont(const FontDefinition& fontDefinition);
    void enableBold();
    void enableUnderline();
    void updateUnderline();
    float getRenderingFontSize() const;
    void scaleFontSizeDown(float fontSize);
    void restoreFontSize();
    void updateBMFontScale();
    float letterSpriteScale() const;
    bool updateQuads();
    void updateLabelLetters();
    void shrinkLabelToContentSize(const std::function<bool()>& lambda);
    // Gives the atlas back to the cache (or lets it go when the cache no longer knows it).
    void releaseFontAtlas();
    // Letters lose their quads before the batch nodes that hold them go.
    void detachLetters();
    // The label's own colour as every quad gets it.
    Color4B quadColor() const;

    void onDraw(const Mat4& transform);
    void onDrawShadow(GLProgram* glProgram, const Color4F& shadowColor);
    void drawSelf(bool visibleByCamera, Renderer* renderer, uint32_t flags);
    void drawBatchNodes();

    void onPurgeAtlas(void* atlas);
    void onResetAtlas(void* atlas);

    LabelType _currentLabelType = LabelType::STRING_TEXTURE;
    bool _contentDirty = false;
    std::u32string _utf32Text;
    std::string _utf8Text;
    std::string _bmFontPath;
    TTFConfig _fontConfig;
    // The configuration's custom glyphs, owned here.
    std::string _customGlyphs;
    float _outlineSize = 0.0f;
    bool _systemFontDirty = false;
    std::string _systemFont = "Helvetica";
    float _systemFontSize = 12.0f;
    Sprite* _textSprite = nullptr;
    Sprite* _shadowSprite = nullptr;
    FontAtlas* _fontAtlas = nullptr;
    // The atlas a purge took, kept only to recognise the reset event that follows it.
    void* _purgedAtlas = nullptr;
    RefVector<SpriteBatchNode*> _batchNodes;
    Sprite* _reusedLetter = nullptr;
    Rect _reusedRect;
    float _lineHeight = 0.0f;
    float _lineSpacing = 0.0f;
    float _additionalKerning = 0.0f;
    std::unique_ptr<int[]> _horizontalKernings;
    bool _lineBreakWithoutSpaces = false;
    float _maxLineWidth = 0.0f;
    Size _labelDimensions;
    float _labelWidth = 0.0f;
    float _labelHeight = 0.0f;
    TextHAlignment _hAlignment = TextHAlignment::LEFT;
    TextVAlignment _vAlignment = TextVAlignment::TOP;
    // The line-breaking results: letter records, line widths and offsets, clipping band.
    LabelLayout _layout;
    LabelEffect _activeEffect = LabelEffect::NORMAL;
    Color4F _effectColorF = Color4F(0, 0, 0, 1);
    Color4B _textColor = Color4B(255, 255, 255, 255);
    Color4F _textColorF = Color4F(1, 1, 1, 1);
    // Bitmap-font and character-map text, a command for each MAX_QUADS letters.
    std::vector<std::unique_ptr<QuadCommand>> _quadCommands;
    CustomCommand _customCommand;
    Mat4 _drawTransform;
    Mat4 _shadowTransform;
    GLint _uniformEffectColor = -1;
    GLint _uniformEffectType = -1;
    GLint _uniformTextColor = -1;
    bool _useDistanceField = false;
    bool _useA8Shader = false;
    bool _shadowDirty = false;
    bool _shadowEnabled = false;
    Size _shadowOffset;
    Color4F _shadowColor4F = Color4F(0, 0, 0, 0);
    Color3B _shadowColor3B = Color3B(0, 0, 0);
    uint8_t _shadowOpacity = 0;
    bool _blendFuncDirty = false;
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    bool _insideBounds = true;
    bool _isOpacityModifyRGB = false;
    std::unordered_map<int, Sprite*> _letters;
    EventListenerCustom* _purgeTextureListener = nullptr;
    EventListenerCustom* _resetTextureListener = nullptr;
    bool _enableWrap = true;
    float _bmFontSize = -1.0f;
    float _bmfontScale = 1.0f;
    Overflow _overflow = Overflow::NONE;
    float _requestedFontSize = 0.0f;
    bool _boldEnabled = false;
    DrawNode* _underlineNode = nullptr;
    bool _strikethroughEnabled = false;
};
} // namespace kite
