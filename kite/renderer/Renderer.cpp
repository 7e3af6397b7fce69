// The renderer: render queues, their sorting, the batching of triangle commands into one client
// vertex/index buffer, and the GL state each queue group is drawn with.
#include "kite/renderer/Renderer.h"

#include "kite/core/Configuration.h"
#include "kite/director/Director.h"
#include "kite/core/Log.h"
#include "kite/renderer/BatchCommand.h"
#include "kite/renderer/CustomCommand.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/GroupCommand.h"
#include "kite/renderer/MeshCommand.h"
#include "kite/renderer/RenderState.h"
#include "kite/renderer/Shaders.h"
#include "kite/renderer/TrianglesCommand.h"
#include "kite/scene/Camera.h"
#include "kite/scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kite
{
// ---------------------------------------------------------------------------------------------
// RenderQueue

RenderQueue::RenderQueue() = default;

ssize_t RenderQueue::size() const
{
    ssize_t total = 0;
    for (const auto& group : _commands)
    {
        total += static_cast<ssize_t>(group.size());
    }
    return total;
}

// Stable sorts keep equal commands in the order they were added, which decides what overlaps what.
// Transparent 3D commands go from largest depth to smallest, and the two non-zero z groups by
// ascending global order. The opaque 3D and zero-order groups are left in the order of arrival.
void RenderQueue::sort()
{
    std::stable_sort(_commands[TRANSPARENT_3D].begin(), _commands[TRANSPARENT_3D].end(),
                     [](const RenderCommand* a, const RenderCommand* b)
                     { return a->getDepth() > b->getDepth(); });
    const auto byOrder = [](const RenderCommand* a, const RenderCommand* b)
    { return a->getGlobalOrder() < b->getGlobalOrder(); };
    std::stable_sort(_commands[GLOBALZ_NEG].begin(), _commands[GLOBALZ_NEG].end(), byOrder);
    std::stable_sort(_commands[GLOBALZ_POS].begin(), _commands[GLOBALZ_POS].end(), byOrder);
}

// Treats the groups as one sequence in storage order, which is not the order they are drawn in.
// With group sizes 2, 0 and 3, index 3 becomes 1 after the first group, stays 1 past the empty one
// and picks the second command of the third. Past the end the result is null.
RenderCommand* RenderQueue::operator[](ssize_t index) const
{
    for (const auto& group : _commands)
    {
        if (index < static_cast<ssize_t>(group.size()))
        {
            return group[static_cast<size_t>(index)];
        }
        index -= static_cast<ssize_t>(group.size());
    }
    return nullptr;
}

// Drops the pointers but keeps each vector's capacity for the next frame. The commands themselves
// are not deleted; the queue does not own them.
void RenderQueue::clear()
{
    for (auto& group : _commands)
    {
        group.clear();
    }
}

void RenderQueue::realloc(size_t reserveSize)
{
    for (auto& group : _commands)
    {
        // Assigning a new vector gives up the old storage, which clear() would keep, so a queue
        // that once grew large can shrink to reserveSize.
        group = std::vector<RenderCommand*>();
        group.reserve(reserveSize);
    }
}

// Asks GL itself rather than the default block, so changes made by direct GL calls are captured
// too. Blending is not part of what is saved.
void RenderQueue::saveRenderState()
{
    _isDepthEnabled = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
    _isCullEnabled = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &_isDepthWrite);
}

void RenderQueue::restoreRenderState()
{
    RenderState::StateBlock* defaults = RenderState::StateBlock::defaultState;
    if (_isCullEnabled)
    {
        glEnable(GL_CULL_FACE);
    }
    else
    {
        glDisable(GL_CULL_FACE);
    }
    if (_isDepthEnabled)
    {
        glEnable(GL_DEPTH_TEST);
    }
    else
    {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(_isDepthWrite);
    // The direct calls above bypass the default block; without this update a later
    // StateBlock::bind would compare against stale values and skip a change that is needed.
    if (defaults)
    {
        defaults->setCullFace(_isCullEnabled);
        defaults->setDepthTest(_isDepthEnabled);
        defaults->setDepthWrite(_isDepthWrite == GL_TRUE);
    }
}

// ---------------------------------------------------------------------------------------------
// Renderer

namespace
{
// Commands live inside their nodes, all over the heap: the one that comes a few commands later is
// fetched while this one is processed. Its first 256 bytes cover a triangles command and the quad
// that a sprite keeps right behind it.
constexpr size_t kCommandPrefetchDistance = 6;
inline void prefetchCommand(const RenderCommand* command)
{
    const char* bytes = reinterpret_cast<const char*>(command);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + 64);
    __builtin_prefetch(bytes + 128);
    __builtin_prefetch(bytes + 192);
    __builtin_prefetch(bytes + 255);
}

bool vaoSupported()
{
    return Configuration::getInstance()->supportsVertexArrayObject();
}

// The GL state a queue group is drawn with, mirrored into the default render state.
void applyGroupState(bool depthTest, bool depthWrite, bool blend, bool cullFace)
{
    if (depthTest)
    {
        glEnable(GL_DEPTH_TEST);
    }
    else
    {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(depthWrite ? GL_TRUE : GL_FALSE);
    if (blend)
    {
        glEnable(GL_BLEND);
    }
    else
    {
        glDisable(GL_BLEND);
    }
    // GL_BLEND changed behind the cache: without this, a material that asks for blending off
    // while the cache already believes it off would be drawn blended.
    GLStateCache::noteBlendingSet(blend);
    if (cullFace)
    {
        glEnable(GL_CULL_FACE);
    }
    else
    {
        glDisable(GL_CULL_FACE);
    }
    // The block has to follow every direct change above, because StateBlock::bindNoRestore skips
    // states that it already records at the wanted value.
    if (RenderState::StateBlock* defaults = RenderState::StateBlock::defaultState)
    {
        defaults->setDepthTest(depthTest);
        defaults->setDepthWrite(depthWrite);
        defaults->setBlend(blend);
        defaults->setCullFace(cullFace);
    }
}
} // namespace

Renderer::Renderer()
{
    _groupCommandManager = new GroupCommandManager(this);
    // Queue 0 is the main queue, created on the next line. Group commands get their ids from
    // createRenderQueue, so theirs start at 1.
    _commandGroupStack.push_back(0);
    _renderGroups.emplace_back();
    _verts = new V3F_C4B_T2F[VBO_SIZE];
    _indices = new GLushort[INDEX_VBO_SIZE];
    // Allocated with malloc because queueTriangles grows it with realloc. The records start
    // uninitialised; each is filled in when its batch is opened.
    _triBatchesToDraw =
        static_cast<TriBatchToDraw*>(std::malloc(sizeof(TriBatchToDraw) * _triBatchesToDrawCapacity));
}

Renderer::~Renderer()
{
    _renderGroups.clear();
    _groupCommandManager->release();
    // GL objects exist only if initGLView ran; without it there is nothing to delete.
    if (_glViewAssigned)
    {
        glDeleteBuffers(2, _buffersVBO);
        if (_buffersVAO)
        {
            glDeleteVertexArraysOES(1, &_buffersVAO);
            // GL falls back to object 0 when the bound vertex array object is deleted, so the
            // cache is brought to 0 as well.
            GLStateCache::bindVAO(0);
        }
    }
    std::free(_triBatchesToDraw);
    delete[] _verts;
    delete[] _indices;
}

// Must run with a current GL context. Until it has, render() draws nothing and merely empties the
// queues.
void Renderer::initGLView()
{
    setupBuffer();
    _glViewAssigned = true;
}

void Renderer::setupBuffer()
{
    if (vaoSupported())
    {
        setupVBOAndVAO();
    }
    else
    {
        setupVBO();
    }
}

// The pointers are byte offsets into the buffer bound to GL_ARRAY_BUFFER, so the vertex buffer
// must be bound before this call. Position lies at 0, colour at 12 and texture coordinates at 16
// of a 24-byte vertex. Colour bytes are normalised, so 255 reaches the shader as 1.0.
void Renderer::setVertexAttribPointers()
{
    const GLsizei stride = sizeof(V3F_C4B_T2F);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, vertices)));
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, colors)));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, texCoords)));
}

void Renderer::setupVBOAndVAO()
{
    glGenVertexArraysOES(1, &_buffersVAO);
    GLStateCache::bindVAO(_buffersVAO);

    glGenBuffers(2, _buffersVBO);
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    // These enables are the VAO's own state, not the default VAO's that the cache tracks.
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    setVertexAttribPointers();

    // The element buffer binding is stored in the vertex array object, so it is made while that
    // object is bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(GLushort) * INDEX_VBO_SIZE, _indices, GL_STATIC_DRAW);

    // The vertex array object is unbound first: clearing the element buffer while it was still
    // bound would remove the index buffer from it.
    GLStateCache::bindVAO(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Without vertex array objects there is nowhere to store the attribute set-up, so
// drawBatchedTriangles repeats it for every flush.
void Renderer::setupVBO()
{
    glGenBuffers(2, _buffersVBO);
}

void Renderer::logInvalidCommand(int renderQueueID)
{
    log("Renderer::addCommand: invalid command or render queue %d", renderQueueID);
}

void Renderer::pushGroup(int renderQueueID)
{
    _commandGroupStack.push_back(renderQueueID);
}

void Renderer::popGroup()
{
    // The main queue stays at the bottom whatever the callers do.
    if (_commandGroupStack.size() > 1)
    {
        _commandGroupStack.pop_back();
    }
}

// The id is the queue's index in _renderGroups, so queues must not be removed or reordered while
// ids are in use. Released ids are reused by GroupCommandManager instead.
int Renderer::createRenderQueue()
{
    _renderGroups.emplace_back();
    return static_cast<int>(_renderGroups.size()) - 1;
}

void Renderer::render()
{
    _isRendering = true;
    if (_glViewAssigned)
    {
        // All queues are sorted up front because nested ones are reached from inside
        // visitRenderQueue, which does not sort.
        for (auto& queue : _renderGroups)
        {
            queue.sort();
        }
        visitRenderQueue(_renderGroups[0]);
    }
    // Runs even when nothing was drawn; otherwise commands would pile up until the view is ready.
    clean();
    _isRendering = false;
}

void Renderer::clean()
{
    for (auto& queue : _renderGroups)
    {
        queue.clear();
    }
    _pendingTriangleCommands = 0;
    _filledVertex = 0;
    _filledIndex = 0;
    // Forgotten without postBatchDraw. Commands belong to their nodes, so a pointer kept into the
    // next frame could outlive its command.
    _lastBatchedMeshCommand = nullptr;
}

void Renderer::clear()
{
    // glClear obeys the depth mask, so with writes off the depth buffer would keep its old
    // contents.
    glDepthMask(GL_TRUE);
    glClearColor(_clearColor.r, _clearColor.g, _clearColor.b, _clearColor.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDepthMask(GL_FALSE);
    if (RenderState::StateBlock* defaults = RenderState::StateBlock::defaultState)
    {
        defaults->setDepthWrite(false);
    }
}

void Renderer::setDepthTest(bool enable)
{
    RenderState::StateBlock* defaults = RenderState::StateBlock::defaultState;
    if (enable)
    {
        glClearDepthf(1.0f);
        glEnable(GL_DEPTH_TEST);
        // GL_LEQUAL lets a later command at the same depth draw over an earlier one, so flat 2D
        // content still layers in queue order.
        glDepthFunc(GL_LEQUAL);
        if (defaults)
        {
            defaults->setDepthTest(true);
            defaults->setDepthFunction(GL_LEQUAL);
        }
    }
    else
    {
        glDisable(GL_DEPTH_TEST);
        if (defaults)
        {
            defaults->setDepthTest(false);
        }
    }
    // Read by applyGroupState's caller for the 2D groups, where it controls both depth test and
    // depth write; the GL calls above alone would be overridden at the next group.
    _isDepthTestFor2D = enable;
}

// Draws one queue, group by group, and recurses when a group command names another queue. The save
// and restore around it mean that a nested queue hands depth test, depth write and culling back to
// the outer group as it found them.
void Renderer::visitRenderQueue(RenderQueue& queue)
{
    queue.saveRenderState();

    // Negative global order comes first, then 3D content, then zero and positive order, so
    // ordinary 2D commands land on top of the 3D ones.
    static const RenderQueue::QUEUE_GROUP order[] = {RenderQueue::GLOBALZ_NEG, RenderQueue::OPAQUE_3D,
                                                     RenderQueue::TRANSPARENT_3D, RenderQueue::GLOBALZ_ZERO,
                                                     RenderQueue::GLOBALZ_POS};
    for (RenderQueue::QUEUE_GROUP group : order)
    {
        auto& commands = queue.getSubQueue(group);
        if (commands.empty())
        {
            continue;
        }
        switch (group)
        {
        case RenderQueue::OPAQUE_3D:
            // Opaque 3D tests and writes depth, so nearer surfaces win whatever the order, and
            // needs no blending.
            applyGroupState(true, true, false, true);
            break;
        case RenderQueue::TRANSPARENT_3D:
            // Transparent 3D is still hidden by opaque geometry but writes no depth, so one
            // transparent surface does not block another; the sort supplies their order.
            applyGroupState(true, false, true, true);
            break;
        default:
            applyGroupState(_isDepthTestFor2D, _isDepthTestFor2D, true, false);
            break;
        }
        // Indexed: a custom command may queue more work into this very group.
        for (size_t i = 0; i < commands.size(); ++i)
        {
            if (i + kCommandPrefetchDistance < commands.size())
            {
                prefetchCommand(commands[i + kCommandPrefetchDistance]);
            }
            processRenderCommand(commands[i]);
        }
        // Pending triangles are drawn with whatever state GL has at that moment, so they must go
        // out before the next group or the restore changes it.
        flush();
    }

    queue.restoreRenderState();
}

// Triangles are only collected here and drawn at a later flush. Before a command of another known
// kind runs, what is pending is flushed, which keeps the drawing in queue order. Unknown types are
// ignored.
void Renderer::processRenderCommand(RenderCommand* command)
{
    switch (command->getType())
    {
    case RenderCommand::Type::TRIANGLES_COMMAND:
    {
        // Closes an open mesh run, so those meshes finish before any later triangles.
        flush3D();
        auto* cmd = static_cast<TrianglesCommand*>(command);
        const int vertCount = cmd->getVertexCount();
        const int indexCount = cmd->getIndexCount();
        if (vertCount < 0 || indexCount < 0 || vertCount > VBO_SIZE || indexCount > INDEX_VBO_SIZE)
        {
            // Larger than the batch buffers: drawing it would write past them.
            log("Renderer: a triangles command of %d vertices and %d indices exceeds the batch buffers (%d, "
                "%d); "
                "skipped",
                vertCount, indexCount, VBO_SIZE, INDEX_VBO_SIZE);
            return;
        }
        // When the command does not fit behind the pending ones, those are drawn first. That
        // resets both fill counts to 0, and the size check above has already shown that the
        // command fits in empty buffers.
        if (_filledVertex + vertCount > VBO_SIZE || _filledIndex + indexCount > INDEX_VBO_SIZE)
        {
            drawBatchedTriangles();
        }
        queueTriangles(cmd);
        break;
    }
    case RenderCommand::Type::MESH_COMMAND:
    {
        flush2D();
        auto* cmd = static_cast<MeshCommand*>(command);
        // A mesh with the same material as the open run adds just its batchDraw. Three such meshes
        // in a row give preBatchDraw, three times batchDraw, and one postBatchDraw when flush3D
        // closes the run.
        if (!cmd->isSkipBatching() && _lastBatchedMeshCommand &&
            _lastBatchedMeshCommand->getMaterialID() == cmd->getMaterialID())
        {
            cmd->batchDraw();
        }
        else
        {
            flush3D();
            if (cmd->isSkipBatching())
            {
                cmd->execute();
            }
            else
            {
                cmd->preBatchDraw();
                cmd->batchDraw();
                _lastBatchedMeshCommand = cmd;
            }
        }
        break;
    }
    case RenderCommand::Type::GROUP_COMMAND:
    {
        // The nested queue sets its own GL state, so work collected for this group has to be drawn
        // before it.
        flush();
        const int id = static_cast<GroupCommand*>(command)->getRenderQueueID();
        // An id with no matching queue is skipped, and the rest of the group still draws.
        if (id >= 0 && id < static_cast<int>(_renderGroups.size()))
        {
            visitRenderQueue(_renderGroups[static_cast<size_t>(id)]);
        }
        break;
    }
    case RenderCommand::Type::CUSTOM_COMMAND:
        // A custom command may issue GL calls of its own, so everything queued before it must
        // already be on screen and no mesh run may be left open.
        flush();
        static_cast<CustomCommand*>(command)->execute();
        break;
    case RenderCommand::Type::BATCH_COMMAND:
        flush();
        static_cast<BatchCommand*>(command)->execute();
        break;
    case RenderCommand::Type::PRIMITIVE_COMMAND:
        flush();
        static_cast<PrimitiveCommand*>(command)->execute();
        break;
    default:
        break;
    }
}

// The order of the two calls does not matter: a triangles command closes the mesh run first and a
// mesh command draws the pending triangles first, so at most one kind is pending.
void Renderer::flush()
{
    flush2D();
    flush3D();
}

void Renderer::flush2D()
{
    drawBatchedTriangles();
}

void Renderer::flush3D()
{
    if (_lastBatchedMeshCommand)
    {
        _lastBatchedMeshCommand->postBatchDraw();
        _lastBatchedMeshCommand = nullptr;
    }
}

// Appends one command to the batch arrays, with vertices moved by its model-view matrix and
// indices shifted to their new place. The caller must have checked that both fit. Returns true if
// every vertex colour is opaque white, which programStateForBatch uses to pick a cheaper program.
bool Renderer::fillVerticesAndIndices(const TrianglesCommand* cmd)
{
    // Colours are ANDed together, so a single cleared bit in any vertex stays cleared and the
    // final comparison fails. A command without vertices leaves all bits set and counts as white.
    uint32_t colours = 0xFFFFFFFFu;
    const int vertexOffset = _filledVertex;
    const int vertCount = cmd->getVertexCount();
    const V3F_C4B_T2F* __restrict src = cmd->getVertices();
    V3F_C4B_T2F* __restrict dst = _verts + vertexOffset;

    if (src && vertCount > 0)
    {
        // Copy and transform in one pass: this loop is most of the renderer's time per frame.
        // Column by column, each lane computes ((x m0 + y m4) + z m8) + m12 in that order, so the
        // result is bit for bit the scalar one (and nothing is fused: -ffp-contract=off).
        using Float4 = float __attribute__((vector_size(16)));
        // The matrix is stored by columns: m[0] to m[3] scale with x and m[12] to m[14] are the
        // translation. With no rotation, scale 1 and translation (10, 20, 0), the vertex (2, 3, 0)
        // becomes (12, 23, 0).
        const float* m = cmd->getModelView().m;
        Float4 c0, c1, c2, c3;
        std::memcpy(&c0, m, sizeof(Float4));
        std::memcpy(&c1, m + 4, sizeof(Float4));
        std::memcpy(&c2, m + 8, sizeof(Float4));
        std::memcpy(&c3, m + 12, sizeof(Float4));
        static_assert(sizeof(V3F_C4B_T2F) == 24 && offsetof(V3F_C4B_T2F, colors) == 12,
                      "the vertex is 3 floats, then 12 bytes of colour and texture coordinates");
        for (int i = 0; i < vertCount; ++i)
        {
            const float x = src[i].vertices.x, y = src[i].vertices.y, z = src[i].vertices.z;
            const Float4 p = ((c0 * x + c1 * y) + c2 * z) + c3;
            unsigned char tail[12];
            // Colour and texture coordinates are carried over as raw bytes; memcpy avoids
            // alignment and aliasing trouble.
            std::memcpy(tail, &src[i].colors, sizeof(tail));
            uint32_t colour;
            std::memcpy(&colour, tail, sizeof(colour));
            colours &= colour;
            // All four lanes go out at once (the fourth lands on the colour, written right after):
            // no lane shuffling and no round trip through the stack.
            auto* out = reinterpret_cast<unsigned char*>(dst + i);
            std::memcpy(out, &p, sizeof(p));
            std::memcpy(out + 12, tail, sizeof(tail));
        }
    }

    const int indexCount = cmd->getIndexCount();
    const unsigned short* __restrict indices = cmd->getIndices();
    GLushort* __restrict out = _indices + _filledIndex;
    if (indices)
    {
        // Indices count from the command's own first vertex, but the batch shares one vertex
        // array. With 8 vertices already filled, 0, 1, 2, 3, 2, 1 becomes 8, 9, 10, 11, 10, 9.
        const auto offset = static_cast<unsigned short>(vertexOffset);
        if (indexCount == 6)
        {
            // One quad, the usual case: straight-line code instead of a vectorised loop's set-up.
            for (int i = 0; i < 6; ++i)
            {
                out[i] = static_cast<GLushort>(indices[i] + offset);
            }
        }
        else
        {
            for (int i = 0; i < indexCount; ++i)
            {
                out[i] = static_cast<GLushort>(indices[i] + offset);
            }
        }
    }
    else
    {
        // Without an index array all indices become 0, giving triangles of no area that draw
        // nothing, while the index count still advances and later batch offsets stay right.
        std::memset(out, 0, sizeof(GLushort) * static_cast<size_t>(indexCount));
    }
    _filledVertex += vertCount;
    _filledIndex += indexCount;
    return colours == 0xFFFFFFFFu;
}

// The vertices are transformed and the batch records extended as each command is processed
// rather than when the batch is drawn: nothing runs in between that could change the node's data,
// and the command is then read once per frame instead of twice.
void Renderer::queueTriangles(const TrianglesCommand* cmd)
{
    const bool first = _pendingTriangleCommands == 0;
    if (first)
    {
        // _batchesTotal is the index of the open record, not a count: 0 means that one batch is
        // being filled.
        _batchesTotal = 0;
        // The field is wider than the 32-bit material id, so -1 matches no material.
        _prevMaterialID = -1;
        _triBatchesToDraw[0] = {nullptr, 0, 0, true};
    }
    const bool opaqueWhite = fillVerticesAndIndices(cmd);

    const uint32_t materialID = cmd->getMaterialID();
    const int indexCount = cmd->getIndexCount();
    // A command joins the open batch if it allows batching and either starts the flush or has the
    // same material as the one before. Only neighbours merge: materials A, A, B, A make three
    // batches, because reordering would change what overlaps what.
    if (!cmd->isSkipBatching() && (first || static_cast<int64_t>(materialID) == _prevMaterialID))
    {
        TriBatchToDraw& batch = _triBatchesToDraw[_batchesTotal];
        batch.indicesToDraw += indexCount;
        batch.cmd = cmd;
        // One coloured or translucent vertex rules out the texture-only program for the whole
        // batch.
        batch.opaqueWhite = batch.opaqueWhite && opaqueWhite;
        _prevMaterialID = materialID;
    }
    else
    {
        if (!first)
        {
            const TriBatchToDraw& previous = _triBatchesToDraw[_batchesTotal];
            ++_batchesTotal;
            // Each batch starts where the previous one ends, counted in indices: after a batch at
            // offset 0 with 12 indices, the next starts at 12. For the first command the offset
            // was set to 0 above.
            _triBatchesToDraw[_batchesTotal].offset = previous.offset + previous.indicesToDraw;
        }
        _triBatchesToDraw[_batchesTotal].cmd = cmd;
        _triBatchesToDraw[_batchesTotal].indicesToDraw = indexCount;
        _triBatchesToDraw[_batchesTotal].opaqueWhite = opaqueWhite;
        // A command that skips batching leaves -1 behind, so the next one cannot join it even with
        // an equal material.
        _prevMaterialID = cmd->isSkipBatching() ? -1 : static_cast<int64_t>(materialID);
    }
    ++_pendingTriangleCommands;

    // Grows as soon as the last slot is in use, so the next command always finds room to open a
    // record. With a capacity of 100 this happens when record 99 is open, and the list becomes
    // 140.
    if (_batchesTotal + 1 >= _triBatchesToDrawCapacity)
    {
        const int capacity = static_cast<int>(_triBatchesToDrawCapacity * 1.4);
        auto* grown =
            static_cast<TriBatchToDraw*>(std::realloc(_triBatchesToDraw, sizeof(TriBatchToDraw) * capacity));
        // A failed realloc leaves the old block intact, so the pointer is replaced only after
        // success.
        if (!grown)
        {
            // Every record so far is valid: draw them now rather than lose them.
            log("Renderer: cannot grow the batch list to %d entries; drawing what is pending", capacity);
            drawBatchedTriangles();
            return;
        }
        _triBatchesToDraw = grown;
        _triBatchesToDrawCapacity = capacity;
    }
}

// Uploads the collected vertices and indices once, then issues one draw call per batch record.
// Afterwards the fill counts are 0 and the next triangles command starts again at record 0. With
// nothing pending it touches no GL state, so it is cheap to call before each state change.
void Renderer::drawBatchedTriangles()
{
    if (_pendingTriangleCommands == 0)
    {
        return;
    }
    const int batchesTotal = _batchesTotal;

    Configuration* conf = Configuration::getInstance();
    const bool useVAO = conf->supportsVertexArrayObject() && _buffersVAO != 0;
    const GLsizeiptr vertexBytes = static_cast<GLsizeiptr>(sizeof(V3F_C4B_T2F)) * _filledVertex;
    if (useVAO)
    {
        GLStateCache::bindVAO(_buffersVAO);
        glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        // Orphan the old storage so the driver need not wait for the previous frame's draws.
        glBufferData(GL_ARRAY_BUFFER, vertexBytes, nullptr, GL_STATIC_DRAW);
        void* mapped =
            conf->supportsMapBuffer() ? glMapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES) : nullptr;
        if (mapped)
        {
            std::memcpy(mapped, _verts, static_cast<size_t>(vertexBytes));
            glUnmapBufferOES(GL_ARRAY_BUFFER);
        }
        else
        {
            glBufferData(GL_ARRAY_BUFFER, vertexBytes, _verts, GL_STATIC_DRAW);
        }
        // The vertex array object remembers the buffer through its attribute pointers, so
        // unbinding it here does not affect the draws below.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    else
    {
        glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        glBufferData(GL_ARRAY_BUFFER, vertexBytes, _verts, GL_DYNAMIC_DRAW);
        // This also binds vertex array object 0, whose attributes are then pointed at the vertex
        // buffer bound above.
        GLStateCache::enableVertexAttribs(GLStateCache::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
        setVertexAttribPointers();
    }

    // On the first path the vertex array object is still bound, so this binding is stored in it;
    // on the other it is plain context state, cleared after the draws.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(GLushort)) * _filledIndex, _indices,
                 GL_STATIC_DRAW);

    // The bound is inclusive because batchesTotal is the index of the last record.
    for (int i = 0; i <= batchesTotal; ++i)
    {
        const TriBatchToDraw& batch = _triBatchesToDraw[i];
        if (i < batchesTotal)
        {
            // Interleaved materials draw one command per call: fetch the next one's material early.
            __builtin_prefetch(_triBatchesToDraw[i + 1].cmd);
        }
        batch.cmd->useMaterialWith(programStateForBatch(batch));
        // GL wants the start in bytes, while offset counts indices of two bytes each: offset 12
        // becomes 24.
        glDrawElements(GL_TRIANGLES, batch.indicesToDraw, GL_UNSIGNED_SHORT,
                       reinterpret_cast<GLvoid*>(static_cast<uintptr_t>(sizeof(GLushort)) * batch.offset));
        _drawnBatches++;
        _drawnVertices += batch.indicesToDraw;
    }

    if (useVAO)
    {
        // Unbinding the object is enough here, as the index buffer binding goes with it. It also
        // lets code that draws from client arrays work afterwards.
        GLStateCache::bindVAO(0);
    }
    else
    {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        // Left bound, these buffers would make GL read later client-side pointers as offsets into
        // them.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }

    _pendingTriangleCommands = 0;
    _filledVertex = 0;
    _filledIndex = 0;
    // Programs may be replaced between flushes (a context reload, a cache purge).
    _textureOnlyLookedUp = false;
}

namespace
{
// The default sprite program without the vertex colour: for vertices that are all opaque white it
// gives the same pixels, and software GL rasterises it on a much faster path.
const char* const kTextureOnlyProgramKey = "ShaderPositionTexture_noMVP";

// Takes the program from the cache or builds and registers it there. Null means that it could not
// be made, and the batch then keeps its own program.
GLProgramState* textureOnlyProgramState()
{
    GLProgramCache* cache = GLProgramCache::getInstance();
    GLProgram* program = cache->getGLProgram(kTextureOnlyProgramKey);
    if (!program)
    {
        program = new (std::nothrow) GLProgram();
        if (!program)
        {
            return nullptr;
        }
        const shaders::Source source = shaders::positionTextureNoMVP();
        const bool built = program->initWithByteArrays(source.vert, source.frag) && program->link();
        if (built)
        {
            program->updateUniforms();
            cache->addGLProgram(program, kTextureOnlyProgramKey);
        }
        // Gives back the reference taken by new. After a failed build the program was never put in
        // the cache, so this lets it go.
        program->release();
        if (!built)
        {
            return nullptr;
        }
    }
    return GLProgramState::getOrCreateWithGLProgram(program);
}
} // namespace

GLProgramState* Renderer::programStateForBatch(const TriBatchToDraw& batch)
{
    GLProgramState* own = batch.cmd->getGLProgramState();
    // Only the plain sprite program qualifies: any other program (a grey-scale image, an alpha
    // test for a stencil) is the caller's and is drawn as set; a separate alpha texture needs the
    // default program too.
    if (!batch.opaqueWhite || !own || batch.cmd->getAlphaTextureID() != 0)
    {
        return own;
    }
    // Looked up at most once per flush, and only if a batch gets this far; drawBatchedTriangles
    // clears the flag at its end.
    if (!_textureOnlyLookedUp)
    {
        _plainSpriteProgram =
            GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
        _textureOnlyState = textureOnlyProgramState();
        _textureOnlyLookedUp = true;
    }
    // Programs are compared by pointer, so the swap applies only to the cached default sprite
    // program itself, not to another program built from the same source.
    if (_textureOnlyState && own->getGLProgram() == _plainSpriteProgram)
    {
        return _textureOnlyState;
    }
    return own;
}

// Tells whether a node's box of the given size can touch the visible area. It tests the projected
// centre against the visible rectangle widened by the box's half extents, which is cheaper than
// projecting four corners.
bool Renderer::checkVisibility(const Mat4& transform, const Size& size)
{
    Director* director = Director::getInstance();
    Scene* scene = director->getRunningScene();
    Camera* visiting = Camera::getVisitingCamera();
    // Only the default camera culls.
    if (!scene || visiting != scene->getDefaultCamera())
    {
        return true;
    }

    Rect visibleRect(director->getVisibleOrigin(), director->getVisibleSize());

    const float hx = size.width / 2;
    const float hy = size.height / 2;
    Vec3 v3p;
    // The centre of the box in node space, carried through the transform.
    transform.transformVectorXYZW(hx, hy, 0.0f, 1.0f, &v3p);
    const Vec2 v2p = visiting->projectGL(v3p);

    const float* m = transform.m;
    // Half extents of the upright rectangle around the transformed box; two corners are enough,
    // since the other two mirror them. A 100 by 50 box turned by 90 degrees has hx 50 and hy 25
    // and gives 25 across and 50 up.
    const float wshw = std::max(std::fabs(hx * m[0] + hy * m[4]), std::fabs(hx * m[0] - hy * m[4]));
    const float wshh = std::max(std::fabs(hx * m[1] + hy * m[5]), std::fabs(hx * m[1] - hy * m[5]));

    // Moving each edge outwards by the half extent turns an overlap test into a point test. If the
    // view spans 0 to 480 and the half width is 25, centres from -25 to 505 pass, so a box centred
    // at -20 still draws.
    visibleRect.origin.x -= wshw;
    visibleRect.origin.y -= wshh;
    visibleRect.size.width += wshw * 2;
    visibleRect.size.height += wshh * 2;
    return visibleRect.containsPoint(v2p);
}
} // namespace kite
