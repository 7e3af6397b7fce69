// kite::Sprite: the node that draws a rectangle (or a polygon mesh) cut out of a texture, with trimmed
// and rotated frames, horizontal flipping, stretching to its content size and nine-slice stretching
// around a centre rectangle. Alone it queues one triangles command a frame; below a sprite batch node
// it only keeps its quad up to date in the batch node's texture atlas.
#pragma once

#include "kite/core/base/Types.h"
#include "kite/core/math/Geometry.h"
#include "kite/core/math/Mat4.h"
#include "kite/renderer/TrianglesCommand.h"
#include "kite/scene/node/Node.h"
#include "kite/scene/node/TextureProtocol.h"
#include "kite/scene/sprites/PolygonInfo.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace kite
{
class SpriteBatchNode;
class SpriteFrame;
class Texture2D;
class TextureAtlas;

class Sprite : public Node, public TextureProtocol
{
public:
    // The atlas index of a sprite that has no quad in a batch node's atlas.
    static constexpr ssize_t INDEX_NOT_INITIALIZED = -1;
    // The texture cache key of the shared 2 x 2 white texture that stands in for a missing texture.
    static const char* const WHITE_TEXTURE_KEY;

    enum class DrawMode : int32_t
    {
        QUAD = 0,
        POLYGON = 1,
        SLICE_9 = 2,
        BATCHED_QUAD = 3,
    };

    // Each returns the sprite autoreleased, or null when its initialiser fails.
    static Sprite* createWithTexture(Texture2D* texture);
    static Sprite* createWithTextureRect(Texture2D* texture, const Rect& rect, bool rotated = false);
    static Sprite* createFromFile(const std::string& filename);
    static Sprite* createWithSpriteFrame(SpriteFrame* spriteFrame);
    // The frame registered in the sprite-frame cache under the name (aliases followed).
    static Sprite* createWithSpriteFrameName(const std::string& spriteFrameName);
    // The shared 2 x 2 white texture and an empty rectangle.
    static Sprite* createEmpty();

    ~Sprite() override;

    // Node
    std::string getDescription() const override;
    void setScaleX(float scaleX) override;
    void setScaleY(float scaleY) override;
    void setScale(float scale) override;
    void setScaleXY(float scaleX, float scaleY) override;
    void setPosition(const Vec2& position) override;
    void setPositionXY(float x, float y) override;
    void setPositionZ(float positionZ) override;
    void setSkewX(float skewX) override;
    void setSkewY(float skewY) override;
    void setAnchorPoint(const Vec2& anchorPoint) override;
    // Stretches the quad (or the nine slices) to the new size.
    void setContentSize(const Size& contentSize) override;
    void setVisible(bool visible) override;
    void setRotation(float rotation) override;
    void setRotationSkewX(float rotationX) override;
    void setRotationSkewY(float rotationY) override;
    void setIgnoreAnchorPointForPosition(bool ignore) override;
    // Below a batch node only sprites drawing with the batch node's texture are taken.
    void addChildWithTag(Node* child, int localZOrder, int tag) override;
    void addChildWithName(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void reorderChild(Node* child, int localZOrder) override;
    void sortAllChildren() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    // Batched: writes the quad with its final vertices into the atlas, then does the same for children.
    void updateTransform() override;
    void setOpacityModifyRGB(bool modify) override;
    bool isOpacityModifyRGB() const override;
    bool init() override;
    void updateColor() override;

    // Batching
    virtual SpriteBatchNode* getBatchNode() const;
    virtual void setBatchNode(SpriteBatchNode* batchNode);

    // Texture and rectangle (points)
    virtual void setTextureByFile(const std::string& filename);
    // Null stands for the shared 2 x 2 white texture.
    void setTexture(Texture2D* texture) override;
    Texture2D* getTexture() const override;
    virtual void setTextureRect(const Rect& rect);
    virtual void setTextureRectRotated(const Rect& rect, bool rotated, const Size& untrimmedSize);
    virtual void setVertexRect(const Rect& rect);

    // Nine-slice centre: normalized 0..1 with y from the top, or in points.
    virtual void setCenterRectNormalized(const Rect& rect);
    virtual Rect getCenterRectNormalized() const;
    virtual void setCenterRect(const Rect& rectInPoints);
    virtual Rect getCenterRect() const;

    // Frames
    virtual void setSpriteFrameByName(const std::string& spriteFrameName);
    virtual void setSpriteFrame(SpriteFrame* spriteFrame);
    virtual void setSpriteFrameAlias(SpriteFrame* spriteFrame);
    virtual bool isFrameDisplayed(SpriteFrame* spriteFrame) const;
    // The frame shown; without one, a new autoreleased frame describing what the sprite shows.
    virtual SpriteFrame* getSpriteFrame() const;
    virtual SpriteFrame* getSpriteFrameAliasA() const;
    virtual SpriteFrame* getSpriteFrameAliasB() const;
    virtual void setDisplayFrameWithAnimationName(const std::string& animationName, ssize_t frameIndex);

    virtual bool isDirty() const { return _dirty; }
    virtual void setDirty(bool dirty) { _dirty = dirty; }

    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    virtual bool initWithTexture(Texture2D* texture);
    // Loads the polygon's image and draws the polygon's mesh.
    virtual bool initWithPolygon(const PolygonInfo& polygon);
    virtual bool initWithTextureRect(Texture2D* texture, const Rect& rect);
    virtual bool initWithTextureRotated(Texture2D* texture, const Rect& rect, bool rotated);
    virtual bool initWithSpriteFrame(SpriteFrame* spriteFrame);
    virtual bool initWithSpriteFrameName(const std::string& spriteFrameName);
    virtual bool initWithFile(const std::string& filename);
    virtual bool initWithFileRect(const std::string& filename, const Rect& rect);

    virtual void setTextureCoords(const Rect& rect);
    virtual void setTextureCoordsOf(const Rect& rect, V3F_C4B_T2F_Quad* quad);
    virtual void setVertexCoords(const Rect& rect, V3F_C4B_T2F_Quad* quad);
    virtual void updateBlendFunc();
    virtual void setReorderChildDirtyRecursively();
    virtual void setDirtyRecursively(bool value);
    virtual void applyFlipX();
    virtual void applyFlipY();

    // Non-virtual
    void setStretchEnabled(bool enabled);
    bool isStretchEnabled() const { return _stretchEnabled; }
    void setFlippedX(bool flippedX);
    bool isFlippedX() const { return _flippedX; }
    bool isFlippedY() const { return _flippedY; }

    DrawMode getDrawMode() const { return _drawMode; }
    const Rect& getTextureRect() const { return _rect; }
    bool isTextureRectRotated() const { return _rectRotated; }
    const Size& getUntrimmedSize() const { return _untrimmedSize; }
    const Vec2& getUnflippedOffset() const { return _unflippedOffset; }
    // Lower-left of the drawn rectangle inside the content box.
    const Vec2& getOffsetPosition() const { return _offsetPosition; }
    const Vec2& getStretchFactor() const { return _stretchFactor; }
    const V3F_C4B_T2F_Quad& getQuad() const { return _quad; }
    const PolygonInfo& getPolygonInfo() const { return _polygon; }
    ssize_t getAtlasIndex() const { return _atlasIndex; }
    void setAtlasIndex(ssize_t atlasIndex) { _atlasIndex = atlasIndex; }
    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    void setTextureAtlas(TextureAtlas* textureAtlas) { _textureAtlas = textureAtlas; }
    // The file or sprite-frame name the sprite was made from; type 0 an image file, 1 a frame name.
    const std::string& getResourceName() const { return _fileName; }
    int getResourceType() const { return _fileType; }

protected:
    Sprite();

    // Content size over untrimmed size, or the stretch of the nine-slice centre; 0 where nothing
    // can stretch.
    void updateStretchFactor();
    // Rebuilds the quad, or the nine slices, from the rectangles, the flags and the stretch factor.
    void updatePoly();
    // Mirrors the sprite along one axis (x or y of its vertices) within its content extent.
    void applyFlip(float Vec3::*axis, float extent);
    // Corner pieces 0, 2, 6 and 8 hold every vertex of the 4 x 4 nine-slice grid.
    void storeSliceCorners(int piece, const V3F_C4B_T2F_Quad& quad);
    void freeSliceArrays();
    // What every transform setter does after the node's own.
    void markTransformChanged()
    {
        if (!_recursiveDirty)
        {
            _recursiveDirty = true;
            setDirty(true);
            if (!_children.empty())
            {
                setDirtyRecursively(true);
            }
        }
    }
    // Whether a node may join this sprite while it is batched (a sprite of the batch's texture).
    bool acceptsBatchedChild(Node* child, const char* caller) const;

    // What every draw reads or writes, and the renderer reads right after, side by side: the fields
    // that decide the command, the command, and the quad its vertices usually are.
    Texture2D* _texture = nullptr;
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    bool _insideBounds = true;
    bool _dirty = false;
    bool _recursiveDirty = false;
    bool _hiddenByAncestor = false;
    bool _opacityModifyRGB = false;
    bool _flippedX = false;
    bool _flippedY = false;
    TrianglesCommand _trianglesCommand;
    V3F_C4B_T2F_Quad _quad{};
    PolygonInfo _polygon;

    TextureAtlas* _textureAtlas = nullptr;
    ssize_t _atlasIndex = INDEX_NOT_INITIALIZED;
    SpriteBatchNode* _batchNode = nullptr;
    Mat4 _transformToBatch;
    SpriteFrame* _spriteFrame = nullptr;
    Rect _rect;
    // Bottom-based.
    Rect _centerRectNormalized = Rect(0.0f, 0.0f, 1.0f, 1.0f);
    DrawMode _drawMode = DrawMode::QUAD;
    bool _rectRotated = false;
    bool _stretchEnabled = true;
    // 0 an image file, 1 a sprite-frame name.
    uint8_t _fileType = 0;
    Vec2 _stretchFactor = Vec2(1.0f, 1.0f);
    Size _untrimmedSize;
    Vec2 _offsetPosition;
    Vec2 _unflippedOffset;
    // The 4 x 4 grid the nine slices share and their triangles; only while in SLICE_9.
    struct SliceMesh
    {
        V3F_C4B_T2F vertices[16];
        unsigned short indices[54];
    };
    SliceMesh* _slices = nullptr;
    std::string _fileName;

    friend class SpriteBatchNode;
};
} // namespace kite
