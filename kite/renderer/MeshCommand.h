// Mesh and primitive commands: kinds the renderer dispatches but nothing in the game creates. They
// carry no geometry of their own here, so drawing them draws nothing.
#pragma once

#include "kite/renderer/RenderCommand.h"

#include <cstdint>

namespace kite
{
class MeshCommand : public RenderCommand
{
public:
    MeshCommand();
    ~MeshCommand() override;

    void init(float globalZOrder, uint32_t materialID, const Mat4& mv, uint32_t flags);
    uint32_t getMaterialID() const { return _materialID; }

    void preBatchDraw();
    void batchDraw();
    void postBatchDraw();
    void execute();

private:
    uint32_t _materialID = 0;
    Mat4 _mv;
};

class PrimitiveCommand : public RenderCommand
{
public:
    PrimitiveCommand();
    ~PrimitiveCommand() override;

    void init(float globalZOrder, const Mat4& mv, uint32_t flags);
    void execute() const;

private:
    Mat4 _mv;
};
} // namespace kite
