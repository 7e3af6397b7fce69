// kite::SpriteBatchNode: draws every sprite below it, all sharing its texture, with one batch command.
// It keeps one quad per descendant sprite in a texture atlas, in drawing order; the sprites keep their
// own quads up to date there. Labels also insert letter quads directly.
#pragma once

#include "kite/core/base/Types.h"
#include "kite/renderer/BatchCommand.h"
#include "kite/scene/node/Node.h"
#include "kite/scene/node/TextureProtocol.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace kite
{
class Sprite;
class Texture2D;
class TextureAtlas;

class SpriteBatchNode : public Node, public TextureProtocol
{
public:
    // Used when the requested capacity is not positive.
    static constexpr ssize_t DEFAULT_CAPACITY = 29;

    // Autoreleased; null for a null texture or an atlas that cannot be made (more than 16,384 quads).
    static SpriteBatchNode* createWithTexture(Texture2D* texture, ssize_t capacity = DEFAULT_CAPACITY);

    ~SpriteBatchNode() override;

    std::string getDescription() const override;
    // Takes only sprites drawing with this node's texture, whose subtrees are such sprites too and fit
    // in the atlas (at most 16,384 quads); anything else is refused with a log line.
    void addChildWithTag(Node* child, int localZOrder, int tag) override;
    void addChildWithName(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void reorderChild(Node* child, int localZOrder) override;
    // Sorts and renumbers the whole subtree in drawing order when something was added or reordered.
    void sortAllChildren() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    // Draws the atlas; the sprites below are not visited one by one.
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    bool init() override;

    Texture2D* getTexture() const override;
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    bool initWithTexture(Texture2D* texture, ssize_t capacity = DEFAULT_CAPACITY);
    void updateBlendFunc();

    // Puts the sprite and its subtree at the end of the atlas, parent first.
    void appendSprite(Sprite* sprite);
    // Takes the sprite and its subtree out of the atlas; nothing for a sprite not below this node.
    void detachSprite(Sprite* sprite);
    // Grows the atlas to hold at least `quads` quads.
    void reserveQuads(ssize_t quads);
    // Inserts the sprite's quad at the index without making it a child (a label's letters).
    void insertSpriteQuad(Sprite* sprite, ssize_t index);

    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    // Every sprite of the subtree; the one at position i has atlas index i.
    const std::vector<Sprite*>& getDescendants() const { return _descendants; }

    // Whether the sprite may join: see addChildWithTag. Logs the reason when not.
    bool acceptsSprite(const Sprite* sprite, const char* caller) const;

protected:
    SpriteBatchNode() = default;

    // (capacity + 1) * 4 / 3 quads, at most 16,384; false, with a log line, when it cannot grow.
    bool growAtlas();
    // Gives the sprite and its subtree consecutive atlas indices in drawing order from `index`.
    void assignAtlasIndices(Sprite* sprite, ssize_t& index);
    void takeAtlasIndex(Sprite* sprite, ssize_t& index);
    // Counts the sprites of the subtree; false when a node of it is no sprite of this texture.
    bool countBatchableSubtree(const Sprite* sprite, ssize_t& count, const char* caller) const;

    TextureAtlas* _textureAtlas = nullptr;
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    BatchCommand _batchCommand;
    std::vector<Sprite*> _descendants;

    friend class Sprite;
};
} // namespace kite
