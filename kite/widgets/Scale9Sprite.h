// kite::ui::Scale9Sprite, a sprite drawn whole or as a 3 x 3 grid: cap insets on the untrimmed image,
// their centre rectangle, thirds when none are given, and the insets a ".9.png" carries.
#pragma once

#include "kite/core/math/Geometry.h"
#include "kite/scene/sprites/Sprite.h"

#include <cstdint>
#include <string>

namespace kite
{
class SpriteBatchNode;
class SpriteFrame;
class Texture2D;
} // namespace kite

namespace kite::ui
{
class Scale9Sprite : public Sprite
{
public:
    enum class RenderingType : int32_t
    {
        SIMPLE = 0,
        SLICE = 1,
    };

    // A sprite without texture.
    static Scale9Sprite* createDefault();
    static Scale9Sprite* createWithInsets(const Rect& capInsets, const std::string& file);
    static Scale9Sprite* createFromFile(const std::string& file);
    static Scale9Sprite* createFromSpriteFrameName(const std::string& name);

    ~Scale9Sprite() override;

    bool init() override;
    // These keep the present insets across the new image.
    bool initWithSpriteFrameName(const std::string& name) override;
    bool initWithFile(const std::string& file) override;
    bool initWithFileRect(const std::string& file, const Rect& rect) override;

    virtual bool initWithFileRectInsets(const std::string& file, const Rect& rect, const Rect& capInsets);
    virtual bool initWithInsetsAndFile(const Rect& capInsets, const std::string& file);
    virtual bool initWithSpriteFrameInsets(SpriteFrame* frame, const Rect& capInsets);
    virtual bool initWithSpriteFrameNameInsets(const std::string& name, const Rect& capInsets);
    virtual bool initWithSpriteRotated(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets);
    virtual bool initWithSpriteRect(Sprite* sprite, const Rect& rect, const Rect& capInsets);
    virtual bool initWithSpriteFull(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset,
                                    const Size& untrimmedSize, const Rect& capInsets);
    virtual bool initWithBatchNodeRotated(SpriteBatchNode* batchNode, const Rect& rect, bool rotated,
                                          const Rect& capInsets);
    virtual bool initWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, const Rect& capInsets);
    virtual bool updateWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, bool rotated,
                                     const Rect& capInsets);
    virtual bool updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset,
                                  const Size& untrimmedSize, const Rect& capInsets);
    virtual void setSpriteFrameWithInsets(SpriteFrame* frame, const Rect& capInsets);

    // The unstretched centre, measured on the untrimmed image; zero means the middle third.
    void setCapInsets(const Rect& capInsets);
    // The insets as a rectangle on the untrimmed image.
    Rect getCapInsets() const;
    void setRenderingType(RenderingType type);
    RenderingType getRenderingType() const { return _renderingType; }
    void updateCapInsets();
    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _renderingType == RenderingType::SLICE; }
    // The size the image is stretched to: the whole of it (simple) or around its corners (slice).
    void setPreferredSize(const Size& size);
    const Size& getPreferredSize() const { return getContentSize(); }
    // Gives the target this sprite's frame, insets and look.
    void copyTo(Scale9Sprite* target) const;

    bool isNinePatch() const { return _isNinePatch; }
    float getInsetLeft() const { return _insetLeft; }
    float getInsetRight() const { return _insetRight; }
    float getInsetTop() const { return _insetTop; }
    float getInsetBottom() const { return _insetBottom; }

protected:
    Scale9Sprite() = default;

    // After every initialiser: the texture's own nine-patch insets when it has some, else the
    // requested ones.
    void setupNineSlice(Texture2D* texture, const Rect& capInsets);

    bool _isNinePatch = false;
    float _insetLeft = 0.0f;
    float _insetRight = 0.0f;
    float _insetTop = 0.0f;
    float _insetBottom = 0.0f;
    RenderingType _renderingType = RenderingType::SLICE;
};
} // namespace kite::ui
