// kite::DrawNode: filled polygons with an optional outline, lines and points built on the CPU, each
// kind in a growable vertex buffer with its own GL buffer and render command.
#pragma once

#include "kite/core/base/Types.h"
#include "kite/core/math/Mat4.h"
#include "kite/core/math/Vec2.h"
#include "kite/renderer/CustomCommand.h"
#include "kite/renderer/GLFunctions.h"
#include "kite/scene/node/Node.h"

#include <cstdint>

namespace kite
{
class DrawNode : public Node
{
public:
    static DrawNode* create(float defaultLineWidth = 2.0f);

    bool init() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    // Fewer than three points draw nothing; outline edges whose corners cannot be mitred (a point
    // repeated, an edge that turns straight back) are left out.
    void drawPolygon(const Vec2* vertices, int count, const Color4F& fillColor, float borderWidth,
                     const Color4F& borderColor);
    void drawLine(const Vec2& from, const Vec2& to, const Color4F& color);
    void clear();

    void setLineWidth(float width) { _lineWidth = width; }
    float getLineWidth() const { return _lineWidth; }
    void setIsolated(bool isolated) { _isolated = isolated; }
    bool isIsolated() const { return _isolated; }
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blendFunc) { _blendFunc = blendFunc; }

    virtual void onDraw(const Mat4& transform, uint32_t flags);
    virtual void onDrawGLLine(const Mat4& transform, uint32_t flags);
    virtual void onDrawGLPoint(const Mat4& transform, uint32_t flags);

    // Vertex counts and capacities of the three buffers, for diagnostics and tests.
    int getTriangleVertexCount() const { return _bufferCount; }
    int getTriangleCapacity() const { return _bufferCapacity; }
    int getLineVertexCount() const { return _bufferCountGLLine; }
    int getLineCapacity() const { return _bufferCapacityGLLine; }
    int getPointVertexCount() const { return _bufferCountGLPoint; }
    int getPointCapacity() const { return _bufferCapacityGLPoint; }
    const V2F_C4B_T2F* getTriangleVertices() const { return _buffer; }

protected:
    explicit DrawNode(float lineWidth = 2.0f);
    ~DrawNode() override;

    void ensureCapacity(int count);
    void ensureCapacityGLPoint(int count);
    void ensureCapacityGLLine(int count);
    void setupBuffer();

    GLuint _vao = 0;
    GLuint _vbo = 0;
    GLuint _vaoGLPoint = 0;
    GLuint _vboGLPoint = 0;
    GLuint _vaoGLLine = 0;
    GLuint _vboGLLine = 0;

    int _bufferCapacity = 0;
    int _bufferCount = 0;
    V2F_C4B_T2F* _buffer = nullptr;

    int _bufferCapacityGLPoint = 0;
    int _bufferCountGLPoint = 0;
    V2F_C4B_T2F* _bufferGLPoint = nullptr;

    int _bufferCapacityGLLine = 0;
    int _bufferCountGLLine = 0;
    V2F_C4B_T2F* _bufferGLLine = nullptr;

    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    CustomCommand _customCommand;
    CustomCommand _customCommandGLPoint;
    CustomCommand _customCommandGLLine;

    bool _dirty = false;
    bool _dirtyGLPoint = false;
    bool _dirtyGLLine = false;
    bool _isolated = false;

    float _lineWidth = 2.0f;
    float _defaultLineWidth = 2.0f;

private:
    // What the queued commands draw with: the transform and flags of the last draw. Kept here so the
    // commands' callbacks are bound once, not rebuilt (and allocated) every frame.
    Mat4 _drawTransform;
    uint32_t _drawFlags = 0;
};
} // namespace kite
