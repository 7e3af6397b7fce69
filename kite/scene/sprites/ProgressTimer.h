// kite::ProgressTimer: shows part of a sprite by a percentage, as a clockwise sweep from twelve o'clock
// around a midpoint (radial) or as a bar growing from a midpoint along one or both axes. It builds its
// own small vertex list from the sprite's quad and draws it with the sprite's texture and blending.
#pragma once

#include "kite/core/base/Types.h"
#include "kite/core/math/Vec2.h"
#include "kite/renderer/CustomCommand.h"
#include "kite/scene/node/Node.h"

#include <cstdint>

namespace kite
{
class Sprite;

class ProgressTimer : public Node
{
public:
    enum class Type : int32_t
    {
        RADIAL = 0,
        BAR = 1,
    };

    // Autoreleased; null for a null sprite.
    static ProgressTimer* create(Sprite* sprite);

    ~ProgressTimer() override;

    bool initWithSprite(Sprite* sprite);

    void setAnchorPoint(const Vec2& anchorPoint) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    // Colour and opacity are the sprite's.
    uint8_t getOpacity() const override;
    void setOpacity(uint8_t opacity) override;
    const Color3B& getColor() const override;
    void setColor(const Color3B& color) override;
    void updateColor() override;

    Type getType() const { return _type; }
    // A new type shows nothing until the percentage changes.
    void setType(Type type);
    float getPercentage() const { return _percentage; }
    // Clamped to 0..100; the same value again rebuilds nothing.
    void setPercentage(float percentage);
    Sprite* getSprite() const { return _sprite; }
    // Null is ignored.
    void setSprite(Sprite* sprite);
    // Fractions of the sprite, each clamped to 0..1.
    const Vec2& getMidpoint() const { return _midpoint; }
    void setMidpoint(const Vec2& midpoint);
    // Bar only: 0 keeps an axis at full size, 1 lets the percentage drive it fully.
    const Vec2& getBarChangeRate() const { return _barChangeRate; }
    void setBarChangeRate(const Vec2& barChangeRate) { _barChangeRate = barChangeRate; }
    bool isReverseDirection() const { return _reverseDirection; }

    int getVertexCount() const { return _vertexDataCount; }
    const V2F_C4B_T2F* getVertexData() const { return _vertexData; }

protected:
    ProgressTimer() = default;

    void updateProgress();
    void updateRadial();
    void updateBar();
    // Alpha points are fractions (x, y) of the sprite, mapped through its quad.
    Tex2F alphaPointToTexCoord(const Vec2& alpha) const;
    Vec2 alphaPointToVertex(const Vec2& alpha) const;
    // Corners clockwise from the top right: (1, 1), (1, 0), (0, 0), (0, 1).
    static Vec2 radialBoundaryCorner(int index);
    // Replaces the vertex list with `count` vertices (none when 0); false when it cannot be had.
    bool resizeVertexData(int count);
    void onDraw(const Mat4& transform, uint32_t flags);

    Type _type = Type::RADIAL;
    Vec2 _midpoint;
    Vec2 _barChangeRate;
    float _percentage = 0.0f;
    Sprite* _sprite = nullptr;
    int _vertexDataCount = 0;
    V2F_C4B_T2F* _vertexData = nullptr;
    CustomCommand _customCommand;
    bool _reverseDirection = false;
    Mat4 _drawTransform;
    uint32_t _drawFlags = 0;
};
} // namespace kite
