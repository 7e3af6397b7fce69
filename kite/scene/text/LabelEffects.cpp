// kite::Label's effects and drawing: shader choice, shadow, outline, glow, bold, underline, the
// system-font sprites, culling, the render commands and the visit order of text, shadow and lines.
#include "kite/scene/text/Label.h"

#include "kite/director/Director.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/textures/Texture2D.h"
#include "kite/renderer/textures/TextureAtlas.h"
#include "kite/scene/Camera.h"
#include "kite/scene/node/DrawNode.h"
#include "kite/scene/sprites/Sprite.h"
#include "kite/scene/sprites/SpriteBatchNode.h"
#include "kite/scene/text/FontAtlas.h"

#include <algorithm>

namespace kite
{
namespace
{
// Chooses how a label's text is drawn and issues the drawing. The effect methods record their
// settings and then pick a shader, apply a new font configuration or mark the content dirty; visit
// brings dirty content up to date before it draws. System-font text is shown by sprites, one for
// the text and one for its shadow. Other text goes through draw, which queues quad commands for
// bitmap fonts without a shadow and otherwise a callback to onDraw. _activeEffect holds a single
// effect, so outline and glow replace each other, while shadow, bold and underline keep their own
// state.
void setColorUniform(GLProgram* program, GLint location, const Color4F& color)
{
    // OpenGL reports a uniform the program does not have as location -1, so a shader without this
    // uniform is simply skipped.
    if (location >= 0)
    {
        program->setUniform4f(location, color.r, color.g, color.b, color.a);
    }
}

void setIntUniform(GLProgram* program, GLint location, int value)
{
    if (location >= 0)
    {
        program->setUniform1i(location, value);
    }
}
} // namespace

// Picks the program from _activeEffect, the glyph format and _shadowEnabled, so those must be up
// to date before the call. Uniform locations belong to one program and are looked up again after
// each switch; onDraw and onDrawShadow use the stored values.
void Label::updateShaderProgram()
{
    switch (_activeEffect)
    {
    case LabelEffect::NORMAL:
        // The order decides: a distance field needs its own shader even when the A8 flag is set as
        // well, and the shadow only matters for full-colour textures.
        if (_useDistanceField)
        {
            setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(
                GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL));
        }
        else if (_useA8Shader)
        {
            setGLProgramState(
                GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_LABEL_NORMAL));
        }
        else if (_shadowEnabled)
        {
            // With a shadow the label is drawn by onDraw, which uploads the matrix itself, so the
            // program must apply it. Without one, draw hands the quads to quad commands along with
            // the transform, and the NO_MVP program leaves the vertices as they come.
            setGLProgramState(GLProgramState::getOrCreateWithGLProgramNameAndTexture(
                GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR, getTexture()));
        }
        else
        {
            setGLProgramState(GLProgramState::getOrCreateWithGLProgramNameAndTexture(
                GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP, getTexture()));
        }
        break;
    case LabelEffect::OUTLINE:
        setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_LABEL_OUTLINE));
        _uniformEffectColor = getGLProgram()->getUniformLocation("u_effectColor");
        _uniformEffectType = getGLProgram()->getUniformLocation("u_effectType");
        break;
    case LabelEffect::GLOW:
        if (_useDistanceField)
        {
            setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(
                GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW));
            _uniformEffectColor = getGLProgram()->getUniformLocation("u_effectColor");
        }
        break;
    // The remaining effects are not drawn by a shader of their own, so program and locations stay
    // as they are.
    default:
        return;
    }
    if (getGLProgram())
    {
        _uniformTextColor = getGLProgram()->getUniformLocation("u_textColor");
    }
}

// Stores the shadow and, for text already shown as a sprite, brings the shadow sprite up to date
// at once. _shadowDirty makes visit recompute the shadow transform even if the label itself has
// not moved.
void Label::enableShadow(const Color4B& shadowColor, const Size& offset, int /*blurRadius*/)
{
    _shadowDirty = true;
    _shadowEnabled = true;
    _shadowOffset = offset;
    _shadowColor3B = Color3B(shadowColor.r, shadowColor.g, shadowColor.b);
    _shadowOpacity = shadowColor.a;

    // With a rebuild pending, the text sprite is about to be out of date, so only the settings are
    // stored.
    if (!_systemFontDirty && !_contentDirty && _textSprite)
    {
        const FontDefinition fontDef = getFontDefinition();
        if (_shadowSprite)
        {
            // The colour is baked into the shadow's texture, so a new colour needs a new sprite,
            // while a new offset only moves the old one. _shadowColor4F must still hold the
            // previous colour here, which is why it is assigned after this block.
            if (floatColor(shadowColor) != _shadowColor4F)
            {
                _shadowSprite->release();
                _shadowSprite = nullptr;
                createShadowSpriteForSystemFont(fontDef);
            }
            else
            {
                _shadowSprite->setPosition(Vec2(_shadowOffset.width, _shadowOffset.height));
            }
        }
        else
        {
            createShadowSpriteForSystemFont(fontDef);
        }
    }
    _shadowColor4F = floatColor(shadowColor);

    // Bitmap labels change from quad commands to onDraw once a shadow is on, so they need the
    // program that applies the matrix.
    if (_currentLabelType == LabelType::BMFONT || _currentLabelType == LabelType::CHARMAP)
    {
        setGLProgramState(GLProgramState::getOrCreateWithGLProgramNameAndTexture(
            GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR, getTexture()));
    }
}

void Label::enableOutline(const Color4B& outlineColor, int outlineSize)
{
    // A size of zero or less cannot start an outline; it gets past this point only when an outline
    // is already active.
    if (outlineSize <= 0 && _activeEffect != LabelEffect::OUTLINE)
    {
        return;
    }
    // For TTF text the outline width is part of the font configuration, so a new width means
    // applying a new one. A new colour alone needs no rebuild, because onDraw uploads
    // _effectColorF on each draw.
    if (_currentLabelType == LabelType::TTF)
    {
        _effectColorF = floatColor(outlineColor);
        if (outlineSize > 0 && _fontConfig.outlineSize != outlineSize)
        {
            TTFConfig config = _fontConfig;
            config.outlineSize = outlineSize;
            setTTFConfig(config);
        }
    }
    else if (_effectColorF != floatColor(outlineColor) || _outlineSize != static_cast<float>(outlineSize))
    {
        // Elsewhere the outline reaches the text through getFontDefinition as a stroke rendered
        // into the texture, so a change of colour or width makes the content dirty.
        _effectColorF = floatColor(outlineColor);
        _activeEffect = LabelEffect::OUTLINE;
        _contentDirty = true;
    }
    _outlineSize = static_cast<float>(outlineSize);
}

void Label::enableGlow(const Color4B& glowColor)
{
    if (_currentLabelType != LabelType::TTF)
    {
        return;
    }
    // The glow shader works on distance fields, so glyphs without them are replaced first. The
    // outline width is cleared in the same step, as outline and glow cannot be active together.
    if (!_fontConfig.distanceFieldEnabled)
    {
        TTFConfig config = _fontConfig;
        config.outlineSize = 0;
        config.distanceFieldEnabled = true;
        setTTFConfig(config);
        _contentDirty = true;
    }
    // Set after setTTFConfig, so that glow has the last word on the effect, and before
    // updateShaderProgram, which reads it.
    _activeEffect = LabelEffect::GLOW;
    _effectColorF = floatColor(glowColor);
    updateShaderProgram();
}

void Label::enableBold()
{
    // Without this guard a second call would widen the letter spacing again.
    if (_boldEnabled)
    {
        return;
    }
    // A white shadow 0.9 points to the right, drawn in the text colour: the letters get thicker.
    enableShadow(Color4B(255, 255, 255, 255), Size(0.9f, 0), 0);
    // The thicker letters need one more unit of spacing, which takes a new layout. System-font
    // text is a single texture with no letters to space out.
    if (_currentLabelType != LabelType::STRING_TEXTURE)
    {
        _additionalKerning += 1;
        _contentDirty = true;
    }
    _boldEnabled = true;
}

void Label::enableUnderline()
{
    if (_underlineNode)
    {
        return;
    }
    _underlineNode = DrawNode::create();
    // The high z-order has visit draw the lines after the text. The label's child list keeps the
    // node alive; _underlineNode is a plain pointer and must be cleared when the child is removed,
    // as disableEffect does.
    addChildWithZOrder(_underlineNode, 100000);
    _contentDirty = true;
}

// Undoes one effect, or all of them by calling itself for each. Shadow, glow, outline and bold
// check that they are on before touching shared state, so switching off an effect twice does no
// harm; ALL relies on this, since BOLD asks for SHADOW to go once more.
void Label::disableEffect(LabelEffect effect)
{
    switch (effect)
    {
    case LabelEffect::NORMAL:
        break;
    case LabelEffect::OUTLINE:
        if (_activeEffect == LabelEffect::OUTLINE)
        {
            if (_currentLabelType == LabelType::TTF)
            {
                TTFConfig config = _fontConfig;
                config.outlineSize = 0;
                // The configuration is applied while the outline is still the active effect; the
                // effect is reset to NORMAL afterwards, for the other label types too.
                setTTFConfig(config);
            }
            _activeEffect = LabelEffect::NORMAL;
            _contentDirty = true;
        }
        break;
    case LabelEffect::SHADOW:
        if (_shadowEnabled)
        {
            _shadowEnabled = false;
            if (_shadowSprite)
            {
                _shadowSprite->release();
                _shadowSprite = nullptr;
            }
            // Runs after _shadowEnabled is cleared, because the NORMAL case reads it: a bitmap
            // label returns to the NO_MVP program here, in step with draw returning to quad
            // commands.
            updateShaderProgram();
        }
        break;
    case LabelEffect::GLOW:
        if (_activeEffect == LabelEffect::GLOW)
        {
            // The distance-field glyphs stay in the configuration, so the shader chosen next is
            // the plain distance-field one and no new layout is needed.
            _activeEffect = LabelEffect::NORMAL;
            updateShaderProgram();
        }
        break;
    // The configuration forgets a style switched off, so applying it again (a new outline, an atlas
    // purge) does not bring the style back.
    case LabelEffect::ITALICS:
        setRotationSkewX(0);
        _fontConfig.italics = false;
        break;
    case LabelEffect::BOLD:
        _fontConfig.bold = false;
        if (_boldEnabled)
        {
            _boldEnabled = false;
            _additionalKerning -= 1;
            _contentDirty = true;
            // Bold is drawn by means of the shadow, so the shadow goes with it.
            disableEffect(LabelEffect::SHADOW);
        }
        break;
    case LabelEffect::UNDERLINE:
        _fontConfig.underline = false;
        if (_underlineNode)
        {
            removeChild(_underlineNode, true);
            _underlineNode = nullptr;
        }
        break;
    case LabelEffect::STRIKETHROUGH:
        _fontConfig.strikethrough = false;
        _strikethroughEnabled = false;
        // The strike line is drawn on the underline's node, so removing that node removes the
        // line.
        disableEffect(LabelEffect::UNDERLINE);
        break;
    case LabelEffect::ALL:
        for (LabelEffect each :
             {LabelEffect::SHADOW, LabelEffect::GLOW, LabelEffect::OUTLINE, LabelEffect::ITALICS,
              LabelEffect::BOLD, LabelEffect::UNDERLINE, LabelEffect::STRIKETHROUGH})
        {
            disableEffect(each);
        }
        break;
    }
}

// Collects the label's current settings for rendering the text into a texture. The shadow is
// switched off here because it is a sprite of its own; otherwise it would be drawn twice.
FontDefinition Label::getFontDefinition() const
{
    FontDefinition def;
    def._fontName = _systemFont;
    if (_fontAtlas && !_fontAtlas->getFontName().empty())
    {
        def._fontName = _fontAtlas->getFontName();
    }
    def._fontSize = static_cast<int>(_systemFontSize);
    def._alignment = _hAlignment;
    def._vertAlignment = _vAlignment;
    def._lineSpacing = _lineSpacing;
    def._dimensions = Size(_labelWidth, _labelHeight);
    def._fontFillColor = Color3B(_textColor.r, _textColor.g, _textColor.b);
    def._fontAlpha = _textColor.a;
    def._shadow._shadowEnabled = false;
    def._enableWrap = _enableWrap;
    def._overflow = static_cast<int>(_overflow);
    if (_activeEffect == LabelEffect::OUTLINE && _outlineSize > 0)
    {
        def._stroke._strokeEnabled = true;
        def._stroke._strokeSize = _outlineSize;
        // Float channels go back to bytes by cutting off the fraction: 0.5 * 255 = 127.5 becomes
        // 127.
        def._stroke._strokeColor =
            Color3B(static_cast<uint8_t>(_effectColorF.r * 255), static_cast<uint8_t>(_effectColorF.g * 255),
                    static_cast<uint8_t>(_effectColorF.b * 255));
        def._stroke._strokeAlpha = static_cast<uint8_t>(_effectColorF.a * 255);
    }
    return def;
}

void Label::setFontDefinition(const FontDefinition& textDefinition)
{
    _systemFont = textDefinition._fontName;
    _systemFontSize = static_cast<float>(textDefinition._fontSize);
    _hAlignment = textDefinition._alignment;
    _vAlignment = textDefinition._vertAlignment;
    setDimensions(textDefinition._dimensions.width, textDefinition._dimensions.height);
    const Color3B& fill = textDefinition._fontFillColor;
    setTextColor(Color4B(fill.r, fill.g, fill.b, textDefinition._fontAlpha));
    if (textDefinition._stroke._strokeEnabled && textDefinition._stroke._strokeSize > 0)
    {
        const Color3B& stroke = textDefinition._stroke._strokeColor;
        enableOutline(Color4B(stroke.r, stroke.g, stroke.b, textDefinition._stroke._strokeAlpha),
                      static_cast<int>(textDefinition._stroke._strokeSize));
    }
    if (textDefinition._shadow._shadowEnabled)
    {
        // The shadow is black, and only its strength comes from the definition: an opacity of 0.5
        // gives alpha 127.
        enableShadow(Color4B(0, 0, 0, static_cast<uint8_t>(255 * textDefinition._shadow._shadowOpacity)),
                     textDefinition._shadow._shadowOffset,
                     static_cast<int>(textDefinition._shadow._shadowBlur));
    }
}

// Renders the whole text into one texture and shows it with a sprite. _textSprite is overwritten
// without a release, so the caller must have let go of an earlier sprite first. If the texture or
// the sprite cannot be made, the method returns early and the label's content size stays as it
// was.
void Label::createSpriteForSystemFont(const FontDefinition& fontDefinition)
{
    _currentLabelType = LabelType::STRING_TEXTURE;
    auto* texture = new (std::nothrow) Texture2D();
    if (!texture)
    {
        return;
    }
    texture->initWithString(_utf8Text.c_str(), fontDefinition);
    _textSprite = Sprite::createWithTexture(texture);
    // Gives up the creation reference; from here on the texture lives as long as the sprite holds
    // it.
    texture->release();
    if (!_textSprite)
    {
        return;
    }
    // The sprite is not a child of the label, so camera mask, global order, blending, colour and
    // opacity are passed on by hand.
    _textSprite->setCameraMask(getCameraMask());
    _textSprite->setGlobalZOrder(getGlobalZOrder());
    _textSprite->setAnchorPoint(Vec2::ZERO);
    setContentSize(_textSprite->getContentSize());
    if (_blendFuncDirty)
    {
        _textSprite->setBlendFunc(_blendFunc);
    }
    // Keeps the sprite beyond the autorelease pool, as no parent holds it. This reference has to
    // be released when the sprite is dropped.
    _textSprite->retain();
    _textSprite->updateDisplayedColor(_displayedColor);
    _textSprite->updateDisplayedOpacity(_displayedOpacity);
}

// Makes the shadow from the finished text sprite, so createSpriteForSystemFont has to run first.
// As there, an old _shadowSprite is not released here; enableShadow does so before calling.
void Label::createShadowSpriteForSystemFont(const FontDefinition& fontDefinition)
{
    if (!_textSprite)
    {
        return;
    }
    if (!fontDefinition._stroke._strokeEnabled && fontDefinition._fontFillColor == _shadowColor3B &&
        fontDefinition._fontAlpha == _shadowOpacity)
    {
        // Looks the same as the text: the same texture serves.
        _shadowSprite = Sprite::createWithTexture(_textSprite->getTexture());
    }
    else
    {
        // Only colours and alphas differ from the text's definition. Font, size, wrapping and
        // stroke width stay the same, so the shadow has the text's outline and line breaks.
        FontDefinition shadowDefinition = fontDefinition;
        shadowDefinition._fontFillColor = _shadowColor3B;
        shadowDefinition._fontAlpha = _shadowOpacity;
        shadowDefinition._stroke._strokeColor = _shadowColor3B;
        shadowDefinition._stroke._strokeAlpha = _shadowOpacity;
        auto* texture = new (std::nothrow) Texture2D();
        if (!texture)
        {
            return;
        }
        texture->initWithString(_utf8Text.c_str(), shadowDefinition);
        _shadowSprite = Sprite::createWithTexture(texture);
        texture->release();
    }
    if (!_shadowSprite)
    {
        return;
    }
    _shadowSprite->setCameraMask(getCameraMask());
    _shadowSprite->setGlobalZOrder(getGlobalZOrder());
    if (_blendFuncDirty)
    {
        _shadowSprite->setBlendFunc(_blendFunc);
    }
    _shadowSprite->setAnchorPoint(Vec2::ZERO);
    // Text and shadow are both anchored at their lower left corner, so the offset alone is the
    // distance between them.
    _shadowSprite->setPosition(Vec2(_shadowOffset.width, _shadowOffset.height));
    _shadowSprite->retain();
    _shadowSprite->updateDisplayedColor(_displayedColor);
    _shadowSprite->updateDisplayedOpacity(_displayedOpacity);
}

// Redraws the lines from the current layout, or from the sprite's size for system-font text.
// _underlineNode must exist. Clearing first keeps lines of an earlier layout from piling up.
void Label::updateUnderline()
{
    _underlineNode->clear();
    if (_fontAtlas && _layout.numberOfLines > 0)
    {
        const float charHeight = _layout.textDesiredHeight / static_cast<float>(_layout.numberOfLines);
        _underlineNode->setLineWidth(charHeight / 6);
        const Color4F color =
            floatColor(Color4B(_displayedColor.r, _displayedColor.g, _displayedColor.b, 255));
        for (int i = 0; i < _layout.numberOfLines; ++i)
        {
            const size_t line = static_cast<size_t>(i);
            // Stops when the layout has fewer offsets or widths than lines, instead of reading
            // past the end.
            if (line >= _layout.linesOffsetX.size() || line >= _layout.linesWidth.size())
            {
                break;
            }
            float y = static_cast<float>(_layout.numberOfLines - i - 1) * charHeight;
            if (_strikethroughEnabled)
            {
                y += charHeight / 2;
            }
            const float x = _layout.linesOffsetX[line];
            _underlineNode->drawLine(Vec2(x, y), Vec2(x + _layout.linesWidth[line], y), color);
        }
    }
    else if (_textSprite)
    {
        const Size size = _textSprite->getContentSize();
        _underlineNode->setLineWidth(size.height / 6);
        const float y = _strikethroughEnabled ? size.height / 2 : 0.0f;
        const Color3B& shown = _textSprite->getDisplayedColor();
        _underlineNode->drawLine(Vec2(0, y), Vec2(size.width, y),
                                 floatColor(Color4B(shown.r, shown.g, shown.b, 255)));
    }
}

void Label::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (_batchNodes.empty() || _layout.lengthOfString <= 0)
    {
        return;
    }
    Camera* camera = Camera::getVisitingCamera();
    const bool transformUpdated = (flags & FLAGS_TRANSFORM_DIRTY) != 0;
    // The visibility result is reused only for the default camera while neither the label's
    // transform nor the camera's view has changed. Another camera sees a different area, so the
    // stored answer would not hold for it.
    if (!camera || camera != Camera::getDefaultCamera() || transformUpdated ||
        camera->isViewProjectionUpdated())
    {
        _insideBounds = renderer->checkVisibility(transform, _contentSize);
    }
    if (!_insideBounds)
    {
        return;
    }

    if (!_shadowEnabled &&
        (_currentLabelType == LabelType::BMFONT || _currentLabelType == LabelType::CHARMAP))
    {
        for (auto& [index, letter] : _letters)
        {
            // Brings the letters' quads in the atlas up to date before the commands below point
            // into it.
            letter->updateTransform();
        }
        // One quad command holds at most MAX_QUADS quads: longer texts take several, in order.
        TextureAtlas* textureAtlas = _batchNodes.at(0)->getTextureAtlas();
        const ssize_t total = textureAtlas->getTotalQuads();
        // Rounds up: if a command held 100 quads, 250 quads would give 349 / 100 = 3 commands with
        // 100, 100 and 50 quads. No quads give no command.
        const ssize_t commands = (total + QuadCommand::MAX_QUADS - 1) / QuadCommand::MAX_QUADS;
        while (static_cast<ssize_t>(_quadCommands.size()) < commands)
        {
            // The list only grows and its commands are used again in later frames. Each is
            // allocated on its own, so growing the list does not move a command whose address the
            // renderer was given.
            _quadCommands.push_back(std::make_unique<QuadCommand>());
        }
        V3F_C4B_T2F_Quad* quads = textureAtlas->getQuads();
        for (ssize_t i = 0; i < commands; ++i)
        {
            const ssize_t first = i * QuadCommand::MAX_QUADS;
            const ssize_t count = std::min<ssize_t>(QuadCommand::MAX_QUADS, total - first);
            QuadCommand& command = *_quadCommands[static_cast<size_t>(i)];
            command.init(_globalZOrder, textureAtlas->getTexture()->getName(), getGLProgramState(),
                         _blendFunc, quads + first, count, transform, flags);
            renderer->addCommand(&command);
        }
    }
    else
    {
        _customCommand.init(_globalZOrder, transform, flags);
        // The transform waits in the label: a callback holding only the label needs no allocation.
        _drawTransform = transform;
        // The callback holds the bare label pointer, so the label must still exist when the
        // renderer runs it.
        _customCommand.func = [this] { onDraw(_drawTransform); };
        renderer->addCommand(&_customCommand);
    }
}

void Label::drawBatchNodes()
{
    for (SpriteBatchNode* batchNode : _batchNodes)
    {
        batchNode->getTextureAtlas()->drawQuads();
    }
}

// Draws shadow first, then text, so the text covers it. The program must be in use before any
// uniform is set.
void Label::onDraw(const Mat4& transform)
{
    GLProgram* program = getGLProgram();
    program->use();
    GLStateCache::blendFunc(_blendFunc.src, _blendFunc.dst);
    if (_shadowEnabled)
    {
        onDrawShadow(program, _boldEnabled ? _textColorF : _shadowColor4F);
    }
    // onDrawShadow leaves the shadow's matrix and its colours behind, so the matrix, the letters
    // and the text colour are all set again for the text itself.
    program->setBuiltinUniformsWithMatrix(transform);
    for (auto& [index, letter] : _letters)
    {
        letter->updateTransform();
    }
    if (_currentLabelType == LabelType::TTF)
    {
        if (_activeEffect == LabelEffect::OUTLINE)
        {
            // The ring first, under the glyphs.
            setIntUniform(program, _uniformEffectType, 1);
            setColorUniform(program, _uniformEffectColor, _effectColorF);
            drawBatchNodes();
            // Back to type 0 before the last draw, or the glyphs would come out as a second ring.
            setIntUniform(program, _uniformEffectType, 0);
        }
        else if (_activeEffect == LabelEffect::GLOW)
        {
            setColorUniform(program, _uniformEffectColor, _effectColorF);
        }
        setColorUniform(program, _uniformTextColor, _textColorF);
    }
    drawBatchNodes();
}

// Draws the letters once with the shadow's matrix. TTF text takes its colour from uniforms, so
// these are enough; other text carries its colour in the quads and has to be recoloured and then
// restored.
void Label::onDrawShadow(GLProgram* program, const Color4F& shadowColor)
{
    if (_currentLabelType == LabelType::TTF)
    {
        if (_activeEffect == LabelEffect::OUTLINE)
        {
            setIntUniform(program, _uniformEffectType, 2);
            setColorUniform(program, _uniformEffectColor, shadowColor);
        }
        else
        {
            setColorUniform(program, _uniformTextColor, shadowColor);
            if (_activeEffect == LabelEffect::GLOW)
            {
                setColorUniform(program, _uniformEffectColor, shadowColor);
            }
        }
        program->setBuiltinUniformsWithMatrix(_shadowTransform);
        for (auto& [index, letter] : _letters)
        {
            letter->updateTransform();
        }
        drawBatchNodes();
        return;
    }
    // The shadow borrows the label's colour for one draw and gives it back: nothing about the label
    // changes, so the colour changes must not leave a layout due (the underline would ask for one).
    const bool contentDirtyBefore = _contentDirty;
    const Color3B oldColor = _realColor;
    const uint8_t oldOpacity = _displayedOpacity;
    // Scales the shadow's alpha by the label's opacity: alpha 0.5 on an opaque label gives 127.
    // The field is written directly, so the label's own opacity setting is not touched.
    _displayedOpacity = static_cast<uint8_t>(shadowColor.a * (oldOpacity / 255.0f) * 255);
    setColor(Color3B(static_cast<uint8_t>(shadowColor.r * 255), static_cast<uint8_t>(shadowColor.g * 255),
                     static_cast<uint8_t>(shadowColor.b * 255)));
    program->setBuiltinUniformsWithMatrix(_shadowTransform);
    for (auto& [index, letter] : _letters)
    {
        letter->updateTransform();
    }
    drawBatchNodes();
    _displayedOpacity = oldOpacity;
    setColor(oldColor);
    _contentDirty = contentDirtyBefore;
}

// Draws the text alone, without children, between the two passes over them in visit. The shadow
// sprite comes first so that it lies beneath; the text sprite is visited whatever visibleByCamera
// says.
void Label::drawSelf(bool visibleByCamera, Renderer* renderer, uint32_t flags)
{
    if (_textSprite)
    {
        if (_shadowSprite)
        {
            _shadowSprite->visit(renderer, _modelViewTransform, flags);
        }
        _textSprite->visit(renderer, _modelViewTransform, flags);
    }
    else if (visibleByCamera && !_utf8Text.empty())
    {
        draw(renderer, _modelViewTransform, flags);
    }
}

void Label::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible || (_utf8Text.empty() && _children.empty()))
    {
        return;
    }
    // Comes before the transform and the culling, because a rebuild can change the content size,
    // which draw uses for its visibility check.
    if (_systemFontDirty || _contentDirty)
    {
        updateContent();
    }
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);

    // Recomputed only if the shadow was changed or the label's flags are dirty. If the text is
    // empty, _shadowDirty stays set until there is something to draw.
    if (!_utf8Text.empty() && _shadowEnabled && (_shadowDirty || (flags & FLAGS_DIRTY_MASK)))
    {
        // The shadow's transform is the label's own, moved by the offset. Only the cached transform
        // is invalidated around the move, so the next frame does not see a moved label.
        _position.x += _shadowOffset.width;
        _position.y += _shadowOffset.height;
        _transformDirty = _inverseDirty = true;
        _shadowTransform = transform(parentTransform);
        _position.x -= _shadowOffset.width;
        _position.y -= _shadowOffset.height;
        _transformDirty = _inverseDirty = true;
        // Called for its side effect: it fills the cache again from the restored position. A label
        // at (100, 50) with offset (2, -2) gets its shadow at (102, 48) and is itself back at
        // (100, 50).
        getNodeToParentTransform();
        _shadowDirty = false;
    }

    const bool visibleByCamera = isVisitableByVisitingCamera();
    // Leaves before the matrix is pushed, so push and pop stay paired. A label with children goes
    // on even when the camera does not see it, since they are visited in their own right.
    if (_children.empty() && !_textSprite && !visibleByCamera)
    {
        return;
    }

    _director->pushModelViewMatrix(_modelViewTransform);
    if (!_children.empty())
    {
        sortAllChildren();
        // Relies on the sorted order: the first pass returns the index where it stopped, and the
        // second goes on from there once the text is drawn.
        const ssize_t front = visitChildrenBehind(_children, renderer, flags);
        drawSelf(visibleByCamera, renderer, flags);
        visitChildrenFrom(_children, front, renderer, flags);
    }
    else
    {
        drawSelf(visibleByCamera, renderer, flags);
    }
    _director->popModelViewMatrix();
}
} // namespace kite
