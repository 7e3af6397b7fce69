// The base of every render command: its kind, global z order and 3D sorting facts.
#pragma once

#include "kite/core/math/Mat4.h"

#include <cstdint>

namespace kite
{
class RenderCommand
{
public:
    enum class Type : int32_t
    {
        UNKNOWN_COMMAND = 0,
        CUSTOM_COMMAND = 2,
        BATCH_COMMAND = 3,
        GROUP_COMMAND = 4,
        MESH_COMMAND = 5,
        PRIMITIVE_COMMAND = 6,
        TRIANGLES_COMMAND = 7,
    };

    // Node flag that marks a node drawn in 3D.
    static constexpr uint32_t FLAGS_RENDER_AS_3D = 8;

    virtual ~RenderCommand();

    // Stores the order; the 3D flag and camera depth come from the node flags.
    void init(float globalZOrder, const Mat4& modelViewTransform, uint32_t flags);

    Type getType() const { return _type; }
    float getGlobalOrder() const { return _globalOrder; }
    void setGlobalOrder(float order) { _globalOrder = order; }
    bool isTransparent() const { return _isTransparent; }
    void setTransparent(bool isTransparent) { _isTransparent = isTransparent; }
    bool isSkipBatching() const { return _skipBatching; }
    void setSkipBatching(bool value) { _skipBatching = value; }
    bool is3D() const { return _is3D; }
    void set3D(bool value) { _is3D = value; }
    float getDepth() const { return _depth; }
    void setDepth(float depth) { _depth = depth; }

    RenderCommand(const RenderCommand&) = delete;
    RenderCommand& operator=(const RenderCommand&) = delete;

protected:
    RenderCommand() = default;

    Type _type = Type::UNKNOWN_COMMAND;
    float _globalOrder = 0.0f;
    bool _isTransparent = true;
    bool _skipBatching = false;
    bool _is3D = false;
    float _depth = 0.0f;
};
} // namespace kite
