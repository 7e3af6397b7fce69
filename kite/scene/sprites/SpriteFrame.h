// kite::SpriteFrame: one image inside a texture: the rectangle it occupies, whether it is stored
// rotated, how it was trimmed, and optionally a polygon mesh, an anchor point and a nine-slice centre.
#pragma once

#include "kite/core/base/Ref.h"
#include "kite/core/math/Geometry.h"
#include "kite/core/math/Vec2.h"
#include "kite/scene/actions/Action.h"
#include "kite/scene/sprites/PolygonInfo.h"

#include <string>

namespace kite
{
class Texture2D;

class SpriteFrame : public Ref, public Clonable
{
public:
    // Rectangle, offset and untrimmed size in texture pixels; autoreleased, null on failure.
    static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rectInPixels, bool rotated,
                                          const Vec2& offsetInPixels, const Size& untrimmedSizeInPixels);

    ~SpriteFrame() override;

    bool initWithTexture(Texture2D* texture, const Rect& rectInPixels, bool rotated,
                         const Vec2& offsetInPixels, const Size& untrimmedSizeInPixels);

    // A new autoreleased frame on the same texture and geometry, with a copy of the polygon; the
    // anchor point and centre rectangle are not carried over.
    virtual SpriteFrame* clone() const;
    Clonable* copy() const override { return clone(); }

    // The frame's texture; for a frame without one but with a texture file name, the texture cache's
    // texture of that file (loaded when needed, not kept by the frame); else null.
    Texture2D* getTexture() const;

    // In points (pixels divided by the director's content scale factor).
    const Rect& getRect() const { return _rect; }
    const Vec2& getOffset() const { return _offset; }
    const Size& getUntrimmedSize() const { return _untrimmedSize; }
    // As given, in texture pixels.
    const Rect& getRectInPixels() const { return _rectInPixels; }
    const Vec2& getOffsetInPixels() const { return _offsetInPixels; }
    const Size& getUntrimmedSizeInPixels() const { return _untrimmedSizeInPixels; }
    bool isRotated() const { return _rotated; }

    // Unset (NaN) until a sheet or a caller gives one.
    const Vec2& getAnchorPoint() const { return _anchorPoint; }
    void setAnchorPoint(const Vec2& anchorPoint) { _anchorPoint = anchorPoint; }
    bool hasAnchorPoint() const { return _anchorPoint.x == _anchorPoint.x; }

    // Nine-slice centre in points, y from the top; unset (NaN) unless given.
    const Rect& getCenterRect() const { return _centerRect; }
    void setCenterRect(const Rect& centerRect) { _centerRect = centerRect; }
    bool hasCenterRect() const { return _centerRect.origin.x == _centerRect.origin.x; }

    const PolygonInfo& getPolygonInfo() const { return _polygonInfo; }
    // Keeps a copy that owns its arrays.
    void setPolygonInfo(const PolygonInfo& polygonInfo) { _polygonInfo = polygonInfo; }
    bool hasPolygonInfo() const { return _polygonInfo.triangles.vertCount != 0; }

protected:
    SpriteFrame();

    Vec2 _offset;
    Vec2 _anchorPoint;
    Size _untrimmedSize;
    Rect _rectInPixels;
    bool _rotated = false;
    Rect _rect;
    Rect _centerRect;
    Vec2 _offsetInPixels;
    Size _untrimmedSizeInPixels;
    Texture2D* _texture = nullptr;
    // Where the texture comes from when none is set; empty for frames made on a texture.
    std::string _textureFilename;
    PolygonInfo _polygonInfo;
};
} // namespace kite
