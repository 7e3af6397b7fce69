// kite::AtlasNode: a node drawing equal tiles cut from one texture through a texture atlas of quads,
// which a subclass fills (the character-map label); drawn through the renderer's batching.
#pragma once

#include "kite/core/base/Types.h"
#include "kite/renderer/QuadCommand.h"
#include "kite/scene/node/Node.h"
#include "kite/scene/node/TextureProtocol.h"

#include <sys/types.h>

namespace kite
{
class Texture2D;
class TextureAtlas;

class AtlasNode : public Node, public TextureProtocol
{
public:
    AtlasNode() = default;
    ~AtlasNode() override;

    // Fails for a null texture, a tile size that is not positive, or an atlas that cannot be made.
    bool initWithTexture(Texture2D* texture, int tileWidth, int tileHeight, int itemsToRender);

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    // With opacity premultiplied, the colour given is kept as is and the node's colour is it times
    // the displayed opacity.
    void setColor(const Color3B& color) override;
    const Color3B& getColor() const override;
    void setOpacity(uint8_t opacity) override;
    void setOpacityModifyRGB(bool value) override;
    bool isOpacityModifyRGB() const override;

    virtual void updateAtlasValues();
    Texture2D* getTexture() const override;
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    void setIgnoreContentScaleFactor(bool ignore) { _ignoreContentScaleFactor = ignore; }
    int getItemsPerRow() const { return _itemsPerRow; }
    int getItemsPerColumn() const { return _itemsPerColumn; }
    ssize_t getQuadsToDraw() const { return _quadsToDraw; }

protected:
    void calculateMaxItems();
    void updateBlendFunc();

    int _itemsPerRow = 0;
    int _itemsPerColumn = 0;
    int _itemWidth = 0;
    int _itemHeight = 0;
    Color3B _colorUnmodified;
    TextureAtlas* _textureAtlas = nullptr;
    bool _isOpacityModifyRGB = false;
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    ssize_t _quadsToDraw = 0;
    bool _ignoreContentScaleFactor = false;
    QuadCommand _quadCommand;
};
} // namespace kite
