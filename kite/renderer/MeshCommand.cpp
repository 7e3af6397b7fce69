// Mesh and primitive commands: dispatched by the renderer, carrying no geometry in this engine.
#include "kite/renderer/MeshCommand.h"

namespace kite
{
MeshCommand::MeshCommand()
{
    _type = Type::MESH_COMMAND;
}

MeshCommand::~MeshCommand() = default;

// The base init sets the order, 3D flag and depth. The material id is what the renderer compares
// to let consecutive meshes share one run.
void MeshCommand::init(float globalZOrder, uint32_t materialID, const Mat4& mv, uint32_t flags)
{
    RenderCommand::init(globalZOrder, mv, flags);
    _materialID = materialID;
    _mv = mv;
}

void MeshCommand::preBatchDraw() {}

void MeshCommand::batchDraw() {}

void MeshCommand::postBatchDraw() {}

// The path for a mesh that skips batching: a complete run of its own. For batched meshes the
// renderer calls the three steps itself, with one preBatchDraw and one postBatchDraw around
// several batchDraw calls.
void MeshCommand::execute()
{
    preBatchDraw();
    batchDraw();
    postBatchDraw();
}

PrimitiveCommand::PrimitiveCommand()
{
    _type = Type::PRIMITIVE_COMMAND;
}

PrimitiveCommand::~PrimitiveCommand() = default;

void PrimitiveCommand::init(float globalZOrder, const Mat4& mv, uint32_t flags)
{
    RenderCommand::init(globalZOrder, mv, flags);
    _mv = mv;
}

void PrimitiveCommand::execute() const {}
} // namespace kite
